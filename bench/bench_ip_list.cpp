// Filling the IP list and reformatting every date must grow linearly with
// the number of addresses.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "platform/window_registry.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <vector>

using namespace tarnwick;

namespace {
std::vector<QStringList> makeRows(int n)
{
    std::vector<QStringList> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const QString address = QString("10.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255);
        // Every tenth row is undated, as rows fresh from a download are.
        const bool dated = i % 10 != 0;
        rows.push_back({address, QString(), QString("notes %1").arg(i), dated ? QString::number(2000 + i % 25) : "",
                        dated ? QString::number(1 + i % 12) : "", dated ? QString::number(1 + i % 28) : ""});
    }
    return rows;
}

Window1 *mainWindow()
{
    registry::setDeferOpen(true);  // the window without the application's start-up
    Window1 *w = Window1::instance();
    registry::setDeferOpen(false);
    w->Timer1->stop();
    w->Timer2->stop();
    w->Timer3->stop();
    w->resize(580, 360);
    w->show();
    WindowP::instance()->FormatField1->setText("2");
    WindowP::instance()->FormatField2->setText("/");
    return w;
}

// Fresh rows each time, as the parser of a downloaded file makes them, then
// every date formatted.
void BM_FillAndReformat(benchmark::State &state)
{
    Window1 *w = mainWindow();
    const int n = int(state.range(0));
    for (auto _ : state) {
        w->Listbox1->listModel()->setRows(makeRows(n));
        w->UpdateButton3_Action();
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(w->Listbox1->cell(n - 1, 1));
    state.SetComplexityN(n);
}
BENCHMARK(BM_FillAndReformat)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Reformatting alone, as choosing another date format does.
void BM_Reformat(benchmark::State &state)
{
    Window1 *w = mainWindow();
    const int n = int(state.range(0));
    w->Listbox1->listModel()->setRows(makeRows(n));
    for (auto _ : state) {
        w->UpdateButton3_Action();
        QApplication::processEvents();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_Reformat)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    registry::destroyAll();
    return 0;
}
