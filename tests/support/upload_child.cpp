/*
 * Drives an upload inside a child copy of the test program and lets the parent test wait for it.
 * The child side stores the site bookmark, puts the main window in the state a finished fetch
 * leaves (or runs a real Access), starts Upload, then polls every 20 ms for the upload palette to
 * reach the chosen put stage and prints "transferring" on stdout. Set-up problems print "set-up
 * failed" instead. The parent side, childTransferring, starts the child and reads its stdout until
 * that word appears or the child ends, so the two processes talk only through those printed lines.
 */
#include "support/upload_child.h"

#include "main_window/main_window.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/fetch_palette.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <vector>

namespace tarnwick::test {

namespace {
// Prints "transferring" once the upload's put reaches `put`.
void reportTransferring(Window1 *w, TransferPalette::Stage put)
{
    // The timer is a child of the window, so it goes away with it; it stops itself after printing,
    // so the line appears at most once per call.
    auto *poll = new QTimer(w);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, put] {
        Window7 *p = Window7::existing();
        // Needs both the wanted stage and a transfer in progress; while no palette exists yet, or
        // after it closed, the tick just waits for the next one.
        if (p && p->stage() == put && p->transferInProgress()) {
            // Flushed at once because stdout to a pipe is buffered, and the parent reads it while
            // the child still runs.
            std::printf("transferring\n");
            std::fflush(stdout);
            poll->stop();
        }
    });
    poll->start(20);
}

void setUpFailed()
{
    std::printf("set-up failed\n");
    std::fflush(stdout);
}
}

void startChildUpload(Window1 *w, int port, const QString &user, const QString &password, int addresses,
                      TransferPalette::Stage put)
{
    const bool stored = storeSiteBookmark(w, port, user, password);
    const bool written = writeFile(w->workingCopyPath(), "as fetched\n");
    std::vector<QStringList> rows;
    for (int i = 0; i < addresses; ++i)
        rows.push_back({QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256), "", "", "", "", ""});
    w->Listbox1->listModel()->setRows(std::move(rows));
    // With the rows above, these give the window the state a completed fetch leaves, without
    // talking to the server.
    w->DoneField1.store("2");
    w->listFromCompletedFetch = true;
    // The window state is filled in even when set-up failed; only the upload is skipped.
    if (!stored || !written) {
        setUpFailed();
        return;
    }
    w->UploadBevel1_Action();
    reportTransferring(w, put);
}

void startChildFetchedUpload(Window1 *w, int port, const QString &user, const QString &password,
                             const QString &address, TransferPalette::Stage put)
{
    if (!storeSiteBookmark(w, port, user, password)) {
        setUpFailed();
        return;
    }
    // A real Access against the server; the timer below waits for it to complete.
    w->ToolItemAccess_Action();
    auto *fetched = new QTimer(w);
    QObject::connect(fetched, &QTimer::timeout, fetched, [fetched, w, address, put] {
        Window4 *palette = Window4::existing();
        // Checked first: once the fetch has completed, the palette no longer matters. A palette
        // that is gone or failed before that means the fetch did not complete.
        if (w->listFromCompletedFetch) {
            fetched->stop();
            w->Listbox1->addRow({address, "", "", "", "", ""});
            w->UploadBevel1_Action();
            reportTransferring(w, put);
        } else if (!palette || palette->failed()) {
            fetched->stop();
            setUpFailed();
        }
    });
    fetched->start(20);
}

bool childTransferring(QProcess &child, const QStringList &arguments, QByteArray *out, int waitMs)
{
    // Stderr is forwarded to the test's own output; only stdout is collected into out.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child is this same executable, with "--child" placed before the caller's arguments.
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + arguments);
    (void)QTest::qWaitFor(
        [&] {
            *out += child.readAllStandardOutput();
            // Output accumulates across polls, so a word split over two reads is still found.
            return out->contains("transferring") || child.state() == QProcess::NotRunning;
        },
        waitMs);
    // A timeout and an early exit both give false; out holds whatever was read either way.
    return out->contains("transferring");
}

}
