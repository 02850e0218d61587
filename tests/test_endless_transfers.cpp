// Every transfer has an end: against a server that never ends one thing
// (a download, a listing, a reply's lines, one line), and files larger than
// the program reads. The data folder is a small tmpfs and a watch kills a
// feeding server past 768 MB of this process's memory, so a failing row can
// take neither the machine's disk nor its memory.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/endless_ftpd.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/tmpfs_mount.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

#include <sys/resource.h>

using namespace tarnwick;

namespace {

constexpr qint64 kMB = 1024 * 1024;
// Each row's end comes within the reply wait (3 s here, and 5 s more):
// the wait is far longer, for a failing row's sake only.
constexpr int kWaitMs = 90000;
constexpr qint64 kMemoryBound = 1024 * kMB;
constexpr qint64 kKillFeedAt = 768 * kMB;
const QString kHost = QStringLiteral("127.0.0.1");

}

class EndlessTransfersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endlessServer_data();
    void endlessServer();
    void largeLocalFile_data();
    void largeLocalFile();
};

void EndlessTransfersTest::initTestCase()
{
    qputenv("TARNWICK_FTP_STALL_SECONDS", "3");
    // A last guard for the machine: no allocation past a few GB of address
    // space more than this process has now.
    QFile status(QStringLiteral("/proc/self/statm"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const qint64 pages = status.readAll().split(' ').value(0).toLongLong();
    struct rlimit limit = {rlim_t(pages * ::sysconf(_SC_PAGESIZE) + 4096 * kMB),
                           rlim_t(pages * ::sysconf(_SC_PAGESIZE) + 4096 * kMB)};
    QVERIFY(::setrlimit(RLIMIT_AS, &limit) == 0);
}

void EndlessTransfersTest::endlessServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("reason");  // what the reason under the status says

    const QString download = QStringLiteral("Failing to download htaccess from ") + kHost;
    const QString connect = QStringLiteral("Failing to connect ") + kHost;
    const QString unchanged = QStringLiteral("Failing to upload htaccess, the site's file is unchanged: ") + kHost;
    QTest::newRow("SIZE 26 bytes, then data without end")
        << "endless-download" << false << download
        << QStringList{"announced 26 bytes", "but sent more", "Nothing of it was kept"};
    QTest::newRow("no SIZE, then data without end")
        << "unsized-download" << false << download
        << QStringList{"announced no size", "sent more than the largest file Tarnwick reads", "8,388,608 bytes"};
    QTest::newRow("SIZE 2 GB") << "huge-size" << false << download
                               << QStringList{"2,147,483,648 bytes", "8,388,608 bytes", "Nothing was downloaded"};
    QTest::newRow("220- greeting lines without end")
        << "endless-greeting" << false << connect << QStringList{"line after line", "220-Welcome"};
    QTest::newRow("one greeting line without end")
        << "endless-line" << false << connect << QStringList{"one line", "without ending it"};
    QTest::newRow("150- lines without end after RETR")
        << "endless-150" << false << download << QStringList{"line after line", "150-Opening"};
    QTest::newRow("LIST without end during an Upload")
        << "endless-list" << true << unchanged << QStringList{"listing went on past 8 MB"};
    // The Upload fetches the site's file again to compare it with the one
    // the list was read from.
    QTest::newRow("SIZE 26 bytes, then data without end, in an Upload's comparison")
        << "endless-download" << true << unchanged
        << QStringList{"sent more of the site's file than the 26 bytes it announced"};
}

// The transfer ends well within the reply wait and a margin, says what
// came, and leaves the data folder small, the list as it was and the
// memory low.
void EndlessTransfersTest::endlessServer()
{
    QFETCH(QString, mode);
    QFETCH(bool, upload);
    QFETCH(QString, status);
    QFETCH(QStringList, reason);

    test::EndlessFtpd server;
    QVERIFY(server.start(mode));
    test::MemoryWatch memory(kKillFeedAt, server.pid());
    test::StartedApp run(false);
    test::TmpfsMount data;
    QVERIFY(data.mount(run.home.dataFolder(), 32 * 1024));
    QVERIFY(run.start());
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    test::chooseSiteBookmark(w, server.port(), "site", "secret");

    QElapsedTimer timer;
    timer.start();
    QPointer<FtpPalette> palette;
    QString download;
    if (upload) {
        test::setFetchedList(w, 10);
        if (mode == "endless-download")
            w->fetchedSiteFile = QByteArray("deny from 10.0.0.1\n1234567");
        w->UploadBevel1_Action();
        palette = Window7::existing();
        QVERIFY(palette);
        QTRY_VERIFY_WITH_TIMEOUT(!palette || static_cast<Window7 *>(palette.data())->failed(), kWaitMs);
    } else {
        w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
        w->ToolItemAccess_Action();
        palette = Window4::existing();
        QVERIFY(palette);
        download = w->downloadPath();
        QTRY_VERIFY_WITH_TIMEOUT(!palette || static_cast<Window4 *>(palette.data())->failed(), kWaitMs);
    }
    const qint64 took = timer.elapsed();
    QVERIFY(palette);
    qInfo("ended after %lld ms, peak memory %lld MB: %s", took, memory.peakBytes() / kMB,
          qPrintable(palette->ReasonText1->text()));
    const QString transcript = palette->OutputField1->toPlainText().right(2000);
    QVERIFY2(!memory.fired(), "the memory grew past 768 MB");
    QVERIFY2(memory.peakBytes() < kMemoryBound, qPrintable(QString::number(memory.peakBytes() / kMB) + " MB"));
    QVERIFY2(test::folderBytes(run.home.dataFolder()) < 16 * kMB,
             qPrintable(QString::number(test::folderBytes(run.home.dataFolder()))));
    QCOMPARE(palette->StaticText1->text(), status);
    const QString said = palette->ReasonText1->text();
    for (const QString &part : reason)
        QVERIFY2(said.contains(part), qPrintable(said + "\n---\n" + transcript));
    QVERIFY(!said.contains("Nothing came"));
    QVERIFY(!palette->shellRunning());
    // Within the reply wait and its margin (8 s here), with room for a
    // busy machine; the download rows at once.
    QVERIFY2(took < 40000, qPrintable(QString::number(took)));
    if (mode == "huge-size")
        QVERIFY2(!transcript.contains("150 "), qPrintable(transcript));
    if (upload) {
        QCOMPARE(w->DoneField2.text(), QString());
    } else {
        QVERIFY(!w->fetchRunning());
        QVERIFY(!w->listFromCompletedFetch);
        QCOMPARE(w->Listbox1->listCount(), 1);
        QCOMPARE(w->Listbox1->cell(0, 0), QString("10.1.1.1"));
        QVERIFY(!QFile::exists(download));
        QVERIFY(!QFile::exists(w->workingCopyPath()));
    }
}

void EndlessTransfersTest::largeLocalFile_data()
{
    QTest::addColumn<bool>("workingCopy");  // else: picked for Upload Backup
    QTest::addColumn<qint64>("size");
    QTest::newRow("working copy of 100 MB") << true << 100 * kMB;
    QTest::newRow("working copy of 600 MB") << true << 600 * kMB;
    QTest::newRow("Upload Backup of 100 MB") << false << 100 * kMB;
    QTest::newRow("Upload Backup of 600 MB") << false << 600 * kMB;
}

// A file larger than the program reads is refused unread where it enters,
// saying both sizes: the working copy stays as it is, nothing is uploaded,
// the memory stays low. The files are sparse: they take no disk.
void EndlessTransfersTest::largeLocalFile()
{
    QFETCH(bool, workingCopy);
    QFETCH(qint64, size);
    test::MemoryWatch memory(kKillFeedAt, 0);
    test::StartedApp run;
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    test::chooseSiteBookmark(w, test::closedPort(), "site", "secret");
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    const QString path = workingCopy ? w->workingCopyPath() : run.home.path() + "/backup.htaccess";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
    }
    if (workingCopy) {
        w->PushButton1_Action();
    } else {
        run.prompts->fileAnswers.push_back(path);
        w->_FTPUpload_Action();
        QVERIFY(!Window9::existing());
    }
    QCOMPARE(run.prompts->messages().size(), 1);
    const QString message = run.prompts->messages().first();
    qInfo("%s", qPrintable(message));
    QVERIFY2(message.contains(QLocale(QLocale::English).toString(size) + " bytes"), qPrintable(message));
    QVERIFY2(message.contains("8,388,608 bytes"), qPrintable(message));
    QCOMPARE(QFileInfo(path).size(), size);
    QCOMPARE(w->Listbox1->listCount(), 1);
    QCOMPARE(w->Listbox1->cell(0, 0), QString("10.1.1.1"));
    QVERIFY2(memory.peakBytes() < kMemoryBound, qPrintable(QString::number(memory.peakBytes() / kMB) + " MB"));
}

QTEST_MAIN(EndlessTransfersTest)
#include "test_endless_transfers.moc"
