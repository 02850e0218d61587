// An Upload in a web root of 100,000 names against one of three, side by
// side in one run, on real FTP servers on 127.0.0.1 (run as root: the
// servers change user). The fetch before each upload is not timed.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The folder gets names - 1 filler entries, and the counter reports names. Only the upload is
// timed: the fetch and the added address are paused out. A failed fetch is caught only at the
// first timed check.
void BM_UploadInFolder(benchmark::State &state, FtpServer::Kind kind)
{
    const int names = int(state.range(0));
    FtpServer server;
    StartedApp run;
    if (!openSite(server, {kind}) || !fillFolder(server.root() + "/www", names - 1)) {
        state.SkipWithError("the FTP server did not start");
        return;
    }
    Window1 *w = Window1::existing();
    int address = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool fetched = fetch(w);
        // ++address % 250 runs 1 to 249 and then 0, so each round lists an address the previous
        // round did not add.
        addAddress(w, QStringLiteral("192.0.2.%1").arg(++address % 250));
        state.ResumeTiming();
        if (!fetched || !upload(w)) {
            state.SkipWithError("the upload failed");
            return;
        }
    }
    state.counters["names"] = names;
}

}

// BENCHMARK_CAPTURE registers the one function once per server kind, named after it, and each is
// run with 3 and with 100,000 names.
BENCHMARK_CAPTURE(BM_UploadInFolder, pure_ftpd, FtpServer::Kind::PureFtpd)
    ->Arg(3)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_UploadInFolder, vsftpd, FtpServer::Kind::Vsftpd)
    ->Arg(3)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // A default is filled in only where the variable is unset or empty, so a caller's own setting
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TARNWICK_SOURCE_DIR"))
        qputenv("TARNWICK_SOURCE_DIR", TARNWICK_SOURCE_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("TARNWICK_VSFTPD"))
        qputenv("TARNWICK_VSFTPD", TARNWICK_VSFTPD_DEFAULT);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
