// The merge of stored profiles into the IP list and the Save of the list,
// for N listed rows against N stored profiles.
#include "core/app.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {
QString address(int i)
{
    return QString("10.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255);
}

// A started application in a throw-away home.
struct Session
{
    // The directory is removed only after the destructor body has run shutDown, because members
    // are destroyed after the body. The application therefore shuts down while its temporary home
    // still exists.
    QTemporaryDir home;
    ScriptedPrompterGuard prompts;
    Session()
    {
        // HOME and XDG_DATA_HOME are set before startUp is called in the body.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/xdg").toUtf8());
        startUp();
    }
    ~Session() { shutDown(); }
};

void storeProfiles(int n)
{
    Database *db = app()->myDB2;
    // All n inserts go in one transaction. Day cycles through 1 to 28, so every stored date is a
    // real day of January 2020.
    db->begin();
    for (int i = 0; i < n; ++i)
        db->insert("IPs", Record{{"IPNum", address(i)},
                                 {"Year", "2020"},
                                 {"Month", "1"},
                                 {"Day", QString::number(1 + i % 28)},
                                 {"Notes", "stored " + QString::number(i)}});
    db->commit();
}

// Stored profiles hold addresses 0 to n-1. For odd i the address is n - i, which falls in 1..n-1
// and is stored. For even i it is n + i, which is n or more and is stored nowhere. With n = 4 the
// addresses are 4, 3, 6, 1.
std::vector<QStringList> listedRows(int n)
{
    std::vector<QStringList> rows;
    rows.reserve(size_t(n));
    // Half of the listed addresses are stored, in reverse order.
    for (int i = 0; i < n; ++i)
        rows.push_back({address(i % 2 ? n - i : n + i), "", "listed", "2024", "3", "7"});
    return rows;
}

void BM_Merge(benchmark::State &state)
{
    const int n = int(state.range(0));
    Session session;
    storeProfiles(n);
    Window1 *w = Window1::existing();
    for (auto _ : state) {
        // The rows are replaced outside the timed part, so each timed merge starts from unmerged
        // rows and only UpdateButton4_Action is measured.
        state.PauseTiming();
        w->Listbox1->listModel()->setRows(listedRows(n));
        state.ResumeTiming();
        w->UpdateButton4_Action();
    }
    state.SetComplexityN(n);
}

void BM_Save(benchmark::State &state)
{
    const int n = int(state.range(0));
    Session session;
    storeProfiles(n);
    Window1 *w = Window1::existing();
    w->Listbox1->listModel()->setRows(listedRows(n));
    for (auto _ : state) {
        // Untimed, so every timed save meets the same table.
        state.PauseTiming();
        app()->myDB2->execute("DELETE FROM IPs WHERE theDate IS NOT NULL");  // the last save's inserts
        state.ResumeTiming();
        w->SaveBevel1_Action();  // half updates, half inserts
    }
    state.SetComplexityN(n);
}
}

// Complexity() without an argument lets the library pick the best-fitting curve instead of
// assuming linear growth.
BENCHMARK(BM_Merge)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

int main(int argc, char **argv)
{
    // Forced offscreen even when the variable is already set, unlike the other benchmark mains.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
