// An Upload against a server that sends at 20 KB/s, in a folder of 1,000
// names beside .htaccess (its listing alone takes seconds), next to a plain
// put of the same file by the ftp client in the same run: what the
// comparison get and the listings cost on a slow line. The fetch before
// each upload is not timed. Run as root: the server changes user.
#include "core/netrc_file.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/ftp_client.h"
#include "transfer/remote_folder.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

constexpr int kBytesPerSecond = 20000;
constexpr int kNames = 1000;

bool openSlowSite(FtpServer &server)
{
    return openSite(server, {FtpServer::Kind::Pyftpdlib, 0, kBytesPerSecond})
        && fillFolder(server.root() + "/www", kNames);
}

void BM_UploadOnSlowLine(benchmark::State &state)
{
    FtpServer server;
    StartedApp run;
    if (!openSlowSite(server)) {
        state.SkipWithError("the FTP server did not start");
        return;
    }
    Window1 *w = Window1::existing();
    int address = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool fetched = fetch(w);
        addAddress(w, QStringLiteral("192.0.2.%1").arg(++address % 250));
        state.ResumeTiming();
        if (!fetched || !upload(w)) {
            state.SkipWithError("the upload failed");
            return;
        }
    }
    state.counters["names"] = kNames + 1;
}

// The same file (the working copy an Upload sends) by one "put" and no
// more, the client run as the palettes run it.
void BM_PlainPutOnSlowLine(benchmark::State &state)
{
    FtpServer server;
    StartedApp run;
    if (!openSlowSite(server)) {
        state.SkipWithError("the FTP server did not start");
        return;
    }
    Window1 *w = Window1::existing();
    if (!fetch(w)) {
        state.SkipWithError("the fetch failed");
        return;
    }
    addAddress(w, QStringLiteral("192.0.2.1"));
    if (!upload(w)) {
        state.SkipWithError("the upload failed");
        return;
    }
    const QString local = QFileInfo(w->workingCopyPath()).absoluteFilePath();
    const FtpAccount account{QStringLiteral("127.0.0.1"), server.user(), kSitePassword,
                             QString::number(server.port()), QStringLiteral("0")};
    NetrcFile netrc;
    if (!netrc.write(account)) {
        state.SkipWithError("no netrc file");
        return;
    }
    for (auto _ : state) {
        QProcess ftp;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NETRC"), netrc.path());
        ftp.setProcessEnvironment(env);
        ftp.start(QStringLiteral("ftp"), {QStringLiteral("-v"), QStringLiteral("ftp://") + server.user() + QStringLiteral("@127.0.0.1:")
                                              + QString::number(server.port())});
        ftp.write((ftp::cdLine(QStringLiteral("www/")) + QLatin1Char('\n') + ftp::putLine(local, QStringLiteral(".htaccess"))
                   + QStringLiteral("\nquit\n"))
                      .toUtf8());
        ftp.closeWriteChannel();
        if (!ftp.waitForFinished(60000) || !ftp.readAllStandardOutput().contains("226")) {
            state.SkipWithError("the put failed");
            return;
        }
    }
}

}

BENCHMARK(BM_UploadOnSlowLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PlainPutOnSlowLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TARNWICK_SOURCE_DIR"))
        qputenv("TARNWICK_SOURCE_DIR", TARNWICK_SOURCE_DIR_DEFAULT);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
