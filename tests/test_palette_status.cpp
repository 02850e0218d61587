// A transfer palette's status is read whole, however long: it goes on as
// many lines as it takes and the palette grows around it, inside the
// screen, with the reason under it. The statuses come from real failures
// against a real server.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/text_recorder.h"
#include "support/upload_fixture.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

QString describe(const QRect &r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString withoutBlanks(QString text)
{
    return text.remove(' ');
}

bool ownedByRoot(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), 0, 0) == 0;
}

}

class PaletteStatusTest : public UploadSiteTest
{
    Q_OBJECT

    // Runs the command to its failure; the palette that ran it.
    QPointer<FtpPalette> failCommand(const QString &command)
    {
        Window1 *w = Window1::existing();
        if (command == "Access") {
            w->ToolItemAccess_Action();
            return Window4::existing();
        }
        if (command == "Delete") {
            run->prompts->yesNoAnswers = {true};
            w->_FTPDelete_Action();
            return Window8::existing();
        }
        if (command == "Upload") {
            // Fetched while the site's file can still be written.
            const bool fetched = fetch(w);
            if (!fetched || !ownedByRoot(www() + "/.htaccess") || !ownedByRoot(www()))
                return nullptr;
            addAddress(w, "192.0.2.44");
            w->UploadBevel1_Action();
            return Window7::existing();
        }
        const QString file = run->home.path() + "/index.html";
        if (!writeFile(file, "<p>new</p>\n"))
            return nullptr;
        run->prompts->fileAnswers = {file};
        w->_FTPUpload2_Action();
        return Window9::existing();
    }

private slots:
    void cleanup() { endSite(); }

    void statusReadWhole_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");  // the bookmark's
        QTest::addColumn<bool>("readOnly");  // www/ and its file the server's user cannot write
        QTest::addColumn<QString>("status");
        QTest::newRow("Access, folder missing")
            << "Access" << "public_htm/www/" << false << "The folder 'public_htm/www/' cannot be found on 127.0.0.1";
        QTest::newRow("Upload, file not writable")
            << "Upload" << "www/" << false << "Failing to upload htaccess, the site's file is unchanged: 127.0.0.1";
        QTest::newRow("Upload File, folder not writable")
            << "Upload File" << "www/" << true
            << "Failing to upload the selected file, the site's file is unchanged: 127.0.0.1";
        // Short enough for one line: the palette keeps its height for it.
        QTest::newRow("Delete, folder not writable")
            << "Delete" << "www/" << true << "Failing to delete htaccess at 127.0.0.1";
    }

    void statusReadWhole()
    {
        QFETCH(QString, command);
        QFETCH(QString, path);
        QFETCH(bool, readOnly);
        QFETCH(QString, status);
        QVERIFY(startSite());
        if (readOnly) {
            QVERIFY(ownedByRoot(www() + "/.htaccess"));
            QVERIFY(ownedByRoot(www()));
        }
        chooseSiteBookmark(Window1::existing(), server->port(), server->user(), kSitePassword, path);
        QPointer<FtpPalette> p = failCommand(command);
        QVERIFY(p);
        const int designHeight = p->height();
        QTRY_VERIFY_WITH_TIMEOUT(!p || p->conversationOver(), kSiteWaitMs);
        QVERIFY(p);
        QCOMPARE(p->StaticText1->text(), status);
        QLabel *statusLine = p->StaticText1;
        QLabel *reason = p->ReasonText1;
        QVERIFY(reason->isVisible());

        // Every word of the status drawn, inside its label, in the palette.
        QTRY_COMPARE_WITH_TIMEOUT(withoutBlanks(drawnLines(statusLine).lines.join(QString())), withoutBlanks(status),
                                  5000);
        const DrawnLines shown = drawnLines(statusLine);
        QVERIFY2(shown.inside, qPrintable(shown.lines.join(" | ") + " in " + describe(statusLine->geometry())));
        const bool wider = QFontMetrics(statusLine->font()).horizontalAdvance(status) > statusLine->width();
        QCOMPARE(shown.lines.size() > 1, wider);
        QVERIFY2(p->rect().contains(statusLine->geometry()), qPrintable(describe(statusLine->geometry())));
        // The reason under it, whole too; the palette around both.
        QVERIFY2(reason->geometry().top() > statusLine->geometry().bottom(),
                 qPrintable(describe(reason->geometry()) + " under " + describe(statusLine->geometry())));
        QVERIFY2(p->rect().contains(reason->geometry()), qPrintable(describe(reason->geometry())));
        const DrawnLines why = drawnLines(reason);
        QVERIFY(why.inside);
        QCOMPARE(withoutBlanks(why.lines.join(QString())), withoutBlanks(reason->text()));
        QVERIFY(p->height() > designHeight);
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_VERIFY2_WITH_TIMEOUT(free.contains(p->frameGeometry()), qPrintable(describe(p->frameGeometry())), 5000);
    }
};

QTEST_MAIN(PaletteStatusTest)
#include "test_palette_status.moc"
