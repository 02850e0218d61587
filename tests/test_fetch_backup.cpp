// The dated backup copy of the downloaded access file.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "support/test_env.h"

#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>
#include <QtTest>

using namespace tarnwick;

namespace {
// CRLF line endings and non-ASCII text, so the byte-for-byte comparisons below also catch any
// line-ending or encoding conversion made while copying.
const QByteArray kCopy = "\r\ndeny from 10.0.0.1\r\n# Grüße\r\n";
}

class TestFetchBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stampAndCopy_data();
    void stampAndCopy();
    void noCreatesNothing();
    void missingWorkingCopy();
    void noExportFolderMeansDesktop_data();
    void noExportFolderMeansDesktop();
    void existingCopyIsReplaced();
    void failedFolderIsReported();
    void failedCopyIsReported();

private:
    // A new started program for each test function, released in cleanup, so each test gets its own
    // home folder, working copy and scripted prompts.
    std::unique_ptr<test::StartedApp> m_run;
    Window1 *w = nullptr;
    QString m_export;
};

void TestFetchBackup::init()
{
    m_run = std::make_unique<test::StartedApp>();
    QVERIFY(m_run->started);
    w = Window1::existing();
    // Each test starts with kCopy as the downloaded working copy, which the backup copies.
    QVERIFY(test::writeFile(w->workingCopyPath(), kCopy));
    m_export = m_run->home.path() + "/exports";
    QVERIFY(QDir().mkpath(m_export));
    // The preferences field holding the export folder; the backup folder is made inside whatever
    // path it holds.
    WindowP::instance()->DefaultField1->setText(m_export);
}

void TestFetchBackup::cleanup()
{
    m_run.reset();
}

void TestFetchBackup::stampAndCopy_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("folder");
    // The folder is named from the clock as year, month, day, a dash, then hour, minute, second,
    // each zero-padded: 9:15:03 on 4 July 2024 gives 20240704-091503.
    QTest::newRow("midnight") << QDateTime(QDate(2024, 2, 1), QTime(0, 0, 0)) << "20240201-000000";
    QTest::newRow("year end") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)) << "20231231-235959";
    QTest::newRow("padded") << QDateTime(QDate(2024, 7, 4), QTime(9, 15, 3)) << "20240704-091503";
}

void TestFetchBackup::stampAndCopy()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, folder);
    // A fixed clock makes the folder name known in advance.
    Clock::setFixed(now);
    // One scripted "yes" for the single question asked.
    m_run->prompts->yesNoAnswers = {true};
    w->AskButton1_Action();
    QCOMPARE(m_run->prompts->asked.size(), size_t(1));
    QCOMPARE(m_run->prompts->asked[0].text, QString("Save a duplicate of this htaccess file?"));
    QCOMPARE(m_run->prompts->asked[0].detail, QString("It is advisable that you keep the original copy."));
    // Exactly one folder appears in the export folder, named from the fixed time.
    QCOMPARE(QDir(m_export).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{folder});
    QCOMPARE(test::readFile(m_export + "/" + folder + "/htaccess.txt"), kCopy);
    // The working copy is still there and unchanged after the backup.
    QCOMPARE(test::readFile(w->workingCopyPath()), kCopy);
}

void TestFetchBackup::noCreatesNothing()
{
    m_run->prompts->yesNoAnswers = {false};
    w->AskButton1_Action();
    // Answering no creates nothing, and no prompt follows the yes/no question.
    QVERIFY(QDir(m_export).isEmpty());
    QCOMPARE(m_run->prompts->kinds(), QStringList{"yesno"});
}

void TestFetchBackup::missingWorkingCopy()
{
    QFile::remove(w->workingCopyPath());
    m_run->prompts->yesNoAnswers = {true};
    w->AskButton1_Action();
    // With no working copy the error is reported and no dated folder is left behind.
    QCOMPARE(m_run->prompts->messages(), QStringList{"An error has occurred. Error - 0002"});
    QVERIFY(QDir(m_export).isEmpty());
}

void TestFetchBackup::noExportFolderMeansDesktop_data()
{
    QTest::addColumn<QString>("exportFolder");
    QTest::newRow("empty") << "";
    QTest::newRow("missing") << "/nonexistent/tarnwick-exports";
}

void TestFetchBackup::noExportFolderMeansDesktop()
{
    QFETCH(QString, exportFolder);
    // An empty path and a path that does not exist both send the backup to the desktop.
    WindowP::instance()->DefaultField1->setText(exportFolder);
    Clock::setFixed(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    m_run->prompts->yesNoAnswers = {true};
    w->AskButton1_Action();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The desktop lies inside the test's home folder, so this backup never lands on a real
    // desktop.
    QVERIFY(desktop.startsWith(m_run->home.path()));
    QCOMPARE(test::readFile(desktop + "/20240102-030405/htaccess.txt"), kCopy);
    QVERIFY(m_run->prompts->messages().isEmpty());
}

void TestFetchBackup::existingCopyIsReplaced()
{
    Clock::setFixed(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    QVERIFY(QDir().mkpath(m_export + "/20240102-030405"));
    // The old file is longer than kCopy: if the copy were written over it in place, its tail would
    // remain and the comparison below would fail.
    QVERIFY(test::writeFile(m_export + "/20240102-030405/htaccess.txt", "older and longer content"));
    m_run->prompts->yesNoAnswers = {true};
    w->AskButton1_Action();
    QCOMPARE(test::readFile(m_export + "/20240102-030405/htaccess.txt"), kCopy);
    QVERIFY(m_run->prompts->messages().isEmpty());
}

void TestFetchBackup::failedFolderIsReported()
{
    Clock::setFixed(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    // A file where the backup folder should go.
    QVERIFY(test::writeFile(m_export + "/20240102-030405", "in the way"));
    m_run->prompts->yesNoAnswers = {true};
    w->AskButton1_Action();
    QCOMPARE(m_run->prompts->messages(),
             QStringList{"The backup folder could not be created: " + m_export + "/20240102-030405"});
    // The file in the way is left as it was.
    QCOMPARE(test::readFile(m_export + "/20240102-030405"), QByteArray("in the way"));
}

void TestFetchBackup::failedCopyIsReported()
{
    Clock::setFixed(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    // A folder where the copy should go.
    const QString target = m_export + "/20240102-030405/htaccess.txt";
    // mkpath makes a directory at the exact path the copy should be written to.
    QVERIFY(QDir().mkpath(target));
    m_run->prompts->yesNoAnswers = {true};
    w->AskButton1_Action();
    QCOMPARE(m_run->prompts->messages(),
             QStringList{"The backup copy could not be written: " + target + "\nFilename refers to a directory"});
    // The directory in the way is not removed.
    QVERIFY(QFileInfo(target).isDir());
}

QTEST_MAIN(TestFetchBackup)
#include "test_fetch_backup.moc"
