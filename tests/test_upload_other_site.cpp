// A list Accessed from one bookmark, uploaded to another bookmark's site:
// that site's file is replaced whole. The Upload fetches it first and asks,
// naming both bookmarks and what that file holds that the list does not;
// Enter answers No. No leaves that file as it was; Yes replaces it whole.
#include "core/app.h"
#include "core/pending_writes.h"
#include "main_window/main_window.h"
#include "platform/database.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "transfer/upload_palettes.h"

#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// Both bookmarks log in with these, and the FtpServer is started with the same pair.
const QString kUser = "site user";
const QString kPassword = "secret pw";
const QString kAdded = "192.0.2.62";
constexpr int kWaitMs = 30000;
// The own site holds only the rule the list already has. The copy site repeats that rule and adds
// a header line and a capitalised Deny rule, which the question must count as 1 rule and 1 other
// line that the list lacks.
const QByteArray kOwnSite = "deny from 10.1.1.1\n";
const QByteArray kCopySite = "deny from 10.1.1.1\nHeader set X-Copy-Site \"yes\"\nDeny from 100.100.100.100\n";

// Both bookmarks use the same local server and port and differ only in name and path, so only the
// path tells the two sites apart.
void storeBookmark(const QString &name, const QString &path, int port)
{
    QVERIFY(app()->myDB2->insert("Booksmarks", {{"Name", name},
                                                {"Server", "127.0.0.1"},
                                                {"UserID", kUser},
                                                {"Password", kPassword},
                                                {"Path", path},
                                                {"Port", QString::number(port)},
                                                {"Mode", "0"},
                                                {"theDate", "1/2/24"},
                                                {"theTime", "10:00:00 AM"}}));
}
}

class UploadOtherSiteTest : public QObject
{
    Q_OBJECT
private slots:
    void theQuestionSaysWhatIsReplaced_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    void theQuestionSaysWhatIsReplaced()
    {
        QFETCH(bool, yes);
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword));
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        QVERIFY(QDir().mkpath(server.root() + "/copy"));
        QVERIFY(server.putFile("www/.htaccess", kOwnSite));
        QVERIFY(server.putFile("copy/.htaccess", kCopySite));
        const QString copySite = server.root() + "/copy/.htaccess";

        StartedApp run;
        Window1 *w = Window1::existing();
        storeBookmark("Own site", "www/", server.port());
        storeBookmark("Copy site", "copy/", server.port());
        w->UpdateButton1_Action();
        w->PopupMenu1->setCurrentIndex(w->PopupMenu1->findText("Own site"));
        // Access on "Own site" runs a real fetch. The test waits for listFromCompletedFetch before
        // it adds kAdded, so the upload has a change to put.
        w->ToolItemAccess_Action();
        QTRY_VERIFY_WITH_TIMEOUT(w->listFromCompletedFetch, kWaitMs);
        w->Listbox1->addRow({kAdded, "", "", "", "", ""});

        w->PopupMenu1->setCurrentIndex(w->PopupMenu1->findText("Copy site"));
        // yesNoAnswers scripts the single answer that the question takes.
        run.prompts->yesNoAnswers = {yes};
        w->UploadBevel1_Action();
        QTRY_VERIFY_WITH_TIMEOUT(run.prompts->kinds().contains("yesno"), kWaitMs);
        QCOMPARE(run.prompts->kinds(), QStringList{"yesno"});
        const ScriptedPrompter::Asked asked = run.prompts->asked.front();
        QCOMPARE(asked.text, QString("The IP list was downloaded from 'Own site'. Upload it to 'Copy site', replacing "
                                     "the htaccess file there?"));
        // The detail names the remote path and the byte count of the fetched copy-site file, then
        // the counts of what would be lost. After the colon, each lost line follows on its own
        // line.
        QVERIFY2(asked.detail.startsWith(QString("The htaccess file of 'Copy site' (copy/.htaccess, %1 bytes) will "
                                                 "be replaced whole by the file built from this list. It holds 1 rule "
                                                 "and 1 other line that the list does not, and they would be lost:\n")
                                             .arg(kCopySite.size())),
                 qPrintable(asked.detail));
        QVERIFY2(asked.detail.contains("\nHeader set X-Copy-Site \"yes\"") &&
                     asked.detail.contains("\nDeny from 100.100.100.100"),
                 qPrintable(asked.detail));
        // "default No" records that the question was shown with No as its default.
        QCOMPARE(asked.extra, QString("default No"));

        // Waits until no transfer runs before it checks the outcome of either answer.
        QTRY_VERIFY_WITH_TIMEOUT(!Window7::existing() || !Window7::existing()->transferInProgress(), kWaitMs);
        if (!yes) {
            QTRY_VERIFY_WITH_TIMEOUT(!Window7::existing(), kWaitMs);
            QCOMPARE(readFile(copySite), kCopySite);
            // Nothing of it is left on record, nor kept.
            QCOMPARE(pending_writes::read(run.home.dataFolder()).size(), 0);
            QCOMPARE(QDir(run.home.dataFolder()).entryList({"htaccess-backup-*", "uploads-begun*"}), QStringList());
        } else {
            // After Yes, the copy site's file equals the working copy: kAdded is in it and the
            // X-Copy-Site header is gone.
            QTRY_VERIFY_WITH_TIMEOUT(readFile(copySite) == readFile(w->workingCopyPath()) && !Window7::existing(),
                                     kWaitMs);
            QVERIFY(readFile(copySite).contains("deny from " + kAdded.toLatin1()));
            QVERIFY(!readFile(copySite).contains("X-Copy-Site"));
            // The list is now that site's.
            QCOMPARE(w->fetchedBookmarkId, w->Listbox0.cell(w->PopupMenu1->findText("Copy site") - 1, 11));
        }
        QCOMPARE(run.prompts->messages(), QStringList());
        // Either way, the own site's file keeps its original bytes.
        QCOMPARE(readFile(server.root() + "/www/.htaccess"), kOwnSite);
    }

    // The question's real dialog: Enter is No.
    void enterAnswersNo()
    {
        // The final true argument builds the real question box. The check shows that No is its
        // default button, so Enter answers No.
        const auto box = QtPrompter::yesNoBox(nullptr, "Upload?", "It replaces the file.", true);
        QVERIFY(box->defaultButton() == box->button(QMessageBox::No));
    }
};

QTEST_MAIN(UploadOtherSiteTest)
#include "test_upload_other_site.moc"
