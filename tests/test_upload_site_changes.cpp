// Upload against a real FTP server while others change the site: a file
// changed on the server since the fetch is never replaced, and stopped,
// restarted or crashed uploads leave no temporary files behind.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/fetch_palette.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace tarnwick;
using namespace tarnwick::test;

Q_DECLARE_METATYPE(FtpServer::Kind)

class UploadSiteChangesTest : public UploadSiteTest
{
    Q_OBJECT

private slots:
    void cleanup() { endSite(); }

    void changedSiteFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("changed");
        QTest::addColumn<bool>("sameTime");
        QTest::newRow("rule appended") << kSiteFile + "deny from 203.0.113.5\n" << false;
        // Same size, same modification time: only the bytes tell.
        QTest::newRow("same size, same second") << QByteArray(kSiteFile).replace("10.1.2.3", "10.1.2.4") << true;
        QTest::newRow("emptied") << QByteArray() << false;
    }

    // What someone else wrote to the site's file after the fetch survives
    // Upload, the user is told, and the next fetch brings it into the list.
    void changedSiteFileIsKept()
    {
        QFETCH(QByteArray, changed);
        QFETCH(bool, sameTime);
        QVERIFY(startSite());
        const QString live = www() + "/.htaccess";
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        struct stat before;
        QVERIFY(::stat(QFile::encodeName(live).constData(), &before) == 0);
        QVERIFY(server->putFile("www/.htaccess", changed));
        if (sameTime) {
            const utimbuf times{before.st_atime, before.st_mtime};
            QVERIFY(::utime(QFile::encodeName(live).constData(), &times) == 0);
        }
        QVERIFY(!upload(w));
        Window7 *palette = Window7::existing();
        QCOMPARE(palette->StaticText1->text(),
                 QString("Not uploading htaccess, the site's file changed since the download: 127.0.0.1"));
        QCOMPARE(run->prompts->messages(), QStringList{kChangedMessage});
        QCOMPARE(readFile(live), changed);
        QCOMPARE(filesIn(www()), QStringList{".htaccess"});
        QVERIFY(!QFileInfo::exists(w->siteCopyPath()));
        palette->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Fetched again, the list holds both, and Upload keeps both.
        run->prompts->clear();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QVERIFY(upload(w));
        QCOMPARE(run->prompts->messages(), QStringList());
        const QByteArray now = readFile(live);
        for (const QByteArray &line : changed.split('\n'))
            if (line.startsWith("deny from"))
                QVERIFY2(now.contains(line), now.constData());
        QVERIFY(now.contains("deny from 192.0.2.9"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A second Upload without a fetch replaces what the first wrote.
        addAddress(w, "192.0.2.10");
        QVERIFY(upload(w));
        QVERIFY(readFile(live).contains("deny from 192.0.2.10"));
    }

    void leftoversDoNotPileUp_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QString>("how");
        QTest::newRow("pure-ftpd, restarted") << FtpServer::Kind::PureFtpd << "restart";
        QTest::newRow("pure-ftpd, stopped") << FtpServer::Kind::PureFtpd << "stop";
        QTest::newRow("pure-ftpd, server killed") << FtpServer::Kind::PureFtpd << "kill";
        QTest::newRow("pyftpdlib, restarted") << FtpServer::Kind::Pyftpdlib << "restart";
        QTest::newRow("pyftpdlib, stopped") << FtpServer::Kind::Pyftpdlib << "stop";
    }

    // A restarted, stopped or crashed upload, then one good Upload: only
    // the site's file is left in the folder, with the new rules.
    void leftoversDoNotPileUp()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QString, how);
        // Slow enough to act while the data flows.
        const bool pure = kind != FtpServer::Kind::Pyftpdlib;
        QVERIFY(startSite(kind, pure ? QStringList{"-T", "50"} : QStringList(), pure ? 0 : 50000));
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        std::vector<QStringList> rows;
        for (int i = 0; i < 10000; ++i)  // about 200 KB
            rows.push_back({QStringLiteral("10.9.%1.%2").arg(i / 256).arg(i % 256), "", "", "", "", ""});
        w->Listbox1->listModel()->setRows(std::move(rows));

        w->UploadBevel1_Action();
        QPointer<Window7> palette = Window7::existing();
        QVERIFY(palette);
        const QString temporary = palette->temporaryName();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(www() + "/" + temporary).size() > 0, kSiteWaitMs);
        if (how == "restart") {
            w->UploadBevel1_Action();
            QCOMPARE(Window7::existing(), palette.data());
            QVERIFY(palette->temporaryName() != temporary);
        } else if (how == "stop") {
            run->prompts->yesNoAnswers = {true};
            palette->close();
            QCOMPARE(run->prompts->asked.back().detail, QString("The file on the server stays as it was."));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!palette);
            // The server still answers: the stop deleted its temporary file.
            QCOMPARE(filesIn(www()), QStringList{".htaccess"});
        } else {
            server->kill();
            QTRY_VERIFY_WITH_TIMEOUT(palette->failed(), kSiteWaitMs);
            QVERIFY(QFileInfo::exists(www() + "/" + temporary));
            // Until nothing can be writing it any more (another copy of the
            // program may be), the next upload leaves it.
            QVERIFY(setModified(www() + "/" + temporary, QDateTime::currentDateTime().addSecs(-2 * 3600)));
            QVERIFY(server->restart());
            site.choose();
            palette->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCOMPARE(readFile(www() + "/.htaccess"), kSiteFile);
        if (how != "restart")
            QVERIFY(upload(w));
        else
            QVERIFY(finished(palette));
        QCOMPARE(readFile(www() + "/.htaccess"), readFile(w->workingCopyPath()));
        QCOMPARE(filesIn(www()), QStringList{".htaccess"});
    }
};

QTEST_MAIN(UploadSiteChangesTest)
#include "test_upload_site_changes.moc"
