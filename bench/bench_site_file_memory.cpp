// What reading a site file costs in memory: the working copy read into the
// list as a finished fetch reads it (its text, its lines, the parsed rules,
// the list's rows), for files of growing size up to the largest the program
// reads. Peak memory is the process's own high-water mark (ru_maxrss):
// sizes run smallest first, so each one's peak is its own. A file one byte
// over the limit is refused unread, and costs nothing.
//
// The limit's choice: the peak grows about 38 bytes for each byte of the
// file (50,000 rules, 1.1 MB: 72 MB; 370,000 rules, 8.2 MB: 341 MB), so
// the largest file read keeps the program well under 1 GB, where a 100 MB
// file would take some 4 GB.
#include "core/preferences_window.h"
#include "core/site_file_limit.h"
#include "main_window/main_window.h"
#include "support/test_env.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// `rules` deny lines of distinct addresses, about 22 bytes each, after a
// few lines a site's file carries.
QByteArray siteFile(qint64 rules)
{
    QByteArray out = "# the site's rules\nErrorDocument 403 /403.shtml\norder allow,deny\nallow from all\n";
    out.reserve(rules * 24 + out.size());
    for (qint64 i = 0; i < rules; ++i)
        out += "deny from 10." + QByteArray::number(i >> 16 & 255) + '.' + QByteArray::number(i >> 8 & 255) + '.'
            + QByteArray::number(i & 255) + '\n';
    return out;
}

double peakMegabytes()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_ReadSiteFile(benchmark::State &state)
{
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText(QStringLiteral("0"));
    QByteArray bytes = siteFile(state.range(0));
    const qint64 size = bytes.size();
    const bool read = size <= site_file::kLargestBytes;
    {
        QFile file(w->workingCopyPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
            state.SkipWithError("the working copy could not be written");
            return;
        }
    }
    bytes = QByteArray();
    for (auto _ : state) {
        w->PushButton1_Action();
        benchmark::DoNotOptimize(w->Listbox1->listCount());
    }
    if (read && w->Listbox1->listCount() != state.range(0)) {
        state.SkipWithError("the list does not hold every rule");
        return;
    }
    state.counters["bytes"] = double(size);
    state.counters["rows"] = read ? double(w->Listbox1->listCount()) : 0.0;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["limit_bytes"] = double(site_file::kLargestBytes);
    state.SetLabel(read ? "read" : "refused unread");
}

}

// 50,000 rules: 1.1 MB; 370,000: just under the limit; 400,000: over it.
BENCHMARK(BM_ReadSiteFile)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(370000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StartedApp run;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
