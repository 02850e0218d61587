// What the kept copies cost: the data folder's part of a start (the record
// file's name cleared, the start's message, the links tidied) and of an
// Access (the fetched file judged beside the record and the copies, and
// what Access tells), with 1, 20 and 200 copies of one site's file of 8 MB
// each. The newest, which the record names, was cut mid-line; the older
// ones are earlier versions of the same file, so each begins the same way.
//
// Time is per start or Access; peak_MiB is the process's resident
// high-water mark during the runs (reset before them), rise_MiB what the
// runs added to what the process held before them.
//
// Targets: with 200 copies, a start within 1 s, an Access within 1.2 times
// that with one copy, and a peak no higher than with one copy plus one
// copy's size.
#include "core/pending_writes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace tarnwick;

namespace {
constexpr qint64 kCopyBytes = 8 * 1000 * 1000;

const pending_writes::Record kSite{"My Site", "ftp.example", "21", "me", "www/.htaccess"};

// The site's file as an upload wrote it, `version` addresses added at its
// end: about 8 MB.
QByteArray version(int added)
{
    QByteArray out = "\n<Files 403.shtml>\norder allow,deny\nallow from all\n</Files>\n";
    out.reserve(kCopyBytes + 64 * 1024);
    for (qint64 i = 0; out.size() < kCopyBytes; ++i)
        out += "deny from 10." + QByteArray::number(i >> 16 & 255) + '.' + QByteArray::number(i >> 8 & 255) + '.'
            + QByteArray::number(i & 255) + '\n';
    for (int i = 0; i < added; ++i)
        out += "deny from 192.0.2." + QByteArray::number(i % 256) + '\n';
    return out;
}

// A kB figure from /proc/self/status.
double statusMiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) / 1024.0;
    }
    return -1;
}

// The high-water mark starts again from what the process holds now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Folder
{
    std::unique_ptr<QTemporaryDir> dir;
    QByteArray fetched;
};

// A data folder of `copies` kept copies, made once per count: the record
// names the newest, and the older ones are dated an hour apart by their
// names, as runs an hour apart would have kept them.
const Folder &folderOf(int copies)
{
    static std::map<int, Folder> made;
    if (const auto it = made.find(copies); it != made.end())
        return it->second;
    Folder &f = made[copies];
    f.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/bench_kept_copies-XXXXXX");
    const QString folder = f.dir->path();
    QByteArray newest;
    for (int i = 0; i < copies; ++i) {
        newest = version(i);
        pending_writes::Record added;
        if (!pending_writes::add(folder, kSite, newest, &added).isEmpty())
            return f;
        if (i + 1 == copies)
            break;
        // Older by its name: the date is not part of what it hashes.
        const qsizetype at = QStringLiteral("htaccess-kept-").size();
        const QString stamp = QDateTime::fromString(added.copy.mid(at, 15), "yyyyMMdd-HHmmss")
                                  .addSecs(-3600 * (copies - i))
                                  .toString("yyyyMMdd-HHmmss");
        QFile::rename(folder + "/" + added.copy, folder + "/" + added.copy.left(at) + stamp + added.copy.mid(at + 15));
    }
    // Cut inside a line, halfway.
    f.fetched = newest.left(newest.size() / 2);
    if (f.fetched.endsWith('\n'))
        f.fetched.chop(2);
    return f;
}

void BM_Start(benchmark::State &state)
{
    const Folder &f = folderOf(int(state.range(0)));
    const QString folder = f.dir->path();
    const double before = statusMiB("VmRSS");
    resetPeak();
    for (auto _ : state) {
        const QString cleared = pending_writes::clearName(folder);
        const QString told = pending_writes::message(folder, cleared);
        pending_writes::tidy(folder);
        benchmark::DoNotOptimize(told.size());
    }
    const double peak = statusMiB("VmHWM");
    state.counters["peak_MiB"] = peak;
    state.counters["rise_MiB"] = peak - before;
}
BENCHMARK(BM_Start)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Access(benchmark::State &state)
{
    const Folder &f = folderOf(int(state.range(0)));
    const QString folder = f.dir->path();
    const double before = statusMiB("VmRSS");
    resetPeak();
    for (auto _ : state) {
        const pending_writes::Comparison found = pending_writes::compare(folder, kSite, f.fetched);
        const QString told = pending_writes::accessText(folder, found);
        if (found.kind != pending_writes::Fetched::Cut || found.asked) {
            state.SkipWithError("the cut was not found");
            return;
        }
        benchmark::DoNotOptimize(told.size());
    }
    const double peak = statusMiB("VmHWM");
    state.counters["peak_MiB"] = peak;
    state.counters["rise_MiB"] = peak - before;
}
BENCHMARK(BM_Access)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5);
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
