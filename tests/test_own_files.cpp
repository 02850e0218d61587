// The program's files are its own: a symbolic link standing where one of
// them belongs (put there by hand, a sync tool or a restore) is removed and
// replaced, never followed, so what it leads to (a folder of keys, any file
// of the user's) survives byte for byte. Checked at start and at every write
// of a run: the fetch's download, the upload's rebuilt file, the settings.
#include "core/app.h"
#include "core/preferences_window.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/fetch_palette.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
constexpr int kWaitMs = 30000;

struct Entry
{
    mode_t mode = 0;
    QByteArray bytes;
    bool operator==(const Entry &o) const { return mode == o.mode && bytes == o.bytes; }
};

// Every entry directly in the folder, links not followed.
QMap<QString, Entry> contents(const QString &folder)
{
    QMap<QString, Entry> out;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot)) {
        const QString path = folder + "/" + name;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            out[name] = {mode_t(st.st_mode), S_ISREG(st.st_mode) ? readFile(path) : QByteArray()};
    }
    return out;
}

bool isLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t lstatMode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// A folder of the user's that a link may lead to: a key, a hidden file, a
// note, and a file named as the program names its netrc files.
QString makeVictim(const QString &where)
{
    const QString folder = where + "/keys";
    const bool ok = QDir().mkpath(folder) && writeFile(folder + "/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\nx\n")
        && writeFile(folder + "/.hidden", "hidden\n") && writeFile(folder + "/notes.txt", "my notes\n")
        && writeFile(folder + "/tarnwick-netrc-Ab12Cd", "not the program's\n")
        && ::chmod(QFile::encodeName(folder + "/id_rsa").constData(), 0600) == 0
        && ::chmod(QFile::encodeName(folder + "/notes.txt").constData(), 0644) == 0;
    return ok ? folder : QString();
}

// Replaces whatever stands at path with a link to target.
bool placeLink(const QString &target, const QString &path)
{
    if (QFileInfo(path).isDir() && !isLink(path))
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    return QFile::link(target, path);
}
}

class OwnFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void linksFoundAtStartAreReplaced_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");  // in the victim folder; empty: the folder itself
        QTest::addColumn<bool>("real");  // a real entry stands there after the start
        // Emptied at every start: the whole folder was once deleted through it.
        QTest::newRow("netrc folder") << "netrc" << "" << true;
        QTest::newRow("database") << "Tarnwick" << "notes.txt" << true;
        QTest::newRow("database journal") << "Tarnwick-journal" << "notes.txt" << false;
        QTest::newRow("settings file") << "Preferences.txt" << "notes.txt" << false;
        QTest::newRow("second settings file") << "More.txt" << "notes.txt" << false;
        QTest::newRow("working copy") << "htaccess.txt" << "id_rsa" << false;
        QTest::newRow("site file compared by an upload") << "htaccess-site.txt" << "id_rsa" << false;
        QTest::newRow("lock file") << "Tarnwick.lock" << "notes.txt" << true;
    }

    void linksFoundAtStartAreReplaced()
    {
        QFETCH(QString, name);
        QFETCH(QString, target);
        QFETCH(bool, real);
        StartedApp run;
        QVERIFY(run.started);
        const QString folder = run.home.dataFolder();
        QVERIFY(writeFile(Window1::existing()->workingCopyPath(), "deny from 10.0.0.1\n"));
        shutDown();
        const QString victim = makeVictim(run.home.path());
        QVERIFY(!victim.isEmpty());
        const QMap<QString, Entry> before = contents(victim);
        const QString path = folder + "/" + name;
        QVERIFY(placeLink(target.isEmpty() ? victim : victim + "/" + target, path));

        QVERIFY(startUp());
        QCOMPARE(run.prompts->messages(), QStringList());
        QCOMPARE(contents(victim), before);
        QVERIFY(!isLink(path));
        QCOMPARE(QFileInfo::exists(path), real);
        if (real)
            QCOMPARE(lstatMode(path) & 0777, mode_t(QFileInfo(path).isDir() ? 0700 : 0600));
        // The database, made anew or kept, works.
        QVERIFY(app()->myDB2->select("SELECT Name FROM DefaultBK").has_value());
    }

    // The whole folder moved by its user to another place and linked back:
    // used as it is; the place it leads to keeps its own mode, while what
    // lies in it is handled as in a real folder.
    void dataFolderLinkLeadingToAFolderIsUsed()
    {
        StartedApp run;
        QVERIFY(run.started);
        const QString folder = run.home.dataFolder();
        QVERIFY(app()->myDB2->execute("UPDATE DefaultBK SET Server=?", {"moved.example"}));
        shutDown();
        const QString moved = run.home.path() + "/other-disk/Tarnwick";
        QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
        QVERIFY(QDir().rename(folder, moved));
        QVERIFY(::chmod(QFile::encodeName(moved).constData(), 0750) == 0);
        QVERIFY(QFile::link(moved, folder));
        const QString victim = makeVictim(run.home.path());
        QVERIFY(!victim.isEmpty());
        const QMap<QString, Entry> before = contents(victim);
        QVERIFY(placeLink(victim + "/notes.txt", moved + "/Preferences.txt"));

        QVERIFY(startUp());
        QCOMPARE(run.prompts->messages(), QStringList());
        QCOMPARE(app()->myDB2->select("SELECT Server FROM DefaultBK")->value(0, 0), QString("moved.example"));
        QVERIFY(isLink(folder));
        QCOMPARE(lstatMode(moved) & 0777, mode_t(0750));
        QVERIFY(!QFileInfo::exists(moved + "/Preferences.txt"));
        QCOMPARE(contents(victim), before);
    }

    // With a link where the netrc folder belongs, every transfer once failed
    // ("The login details could not be written"); the start replaces it.
    void transfersWorkAfterANetrcLink()
    {
        StartedApp run(false);
        const QString folder = run.home.dataFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString victim = makeVictim(run.home.path());
        QVERIFY(!victim.isEmpty());
        const QMap<QString, Entry> before = contents(victim);
        QVERIFY(QFile::link(victim, App::netrcFolderPath(folder)));
        QVERIFY(run.start());

        FtpServer server;
        QVERIFY(openSite(server));
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        QCOMPARE(readFile(w->workingCopyPath()), kSiteFile);
        QCOMPARE(run.prompts->messages(), QStringList());
        QCOMPARE(contents(victim), before);
        QVERIFY(!isLink(App::netrcFolderPath(folder)));
    }

    // A link put in place of a file while the program runs: the next write
    // of that file replaces the link with a real private file.
    void writesDuringARunReplaceALink_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("upload's rebuilt working copy") << "upload";
        QTest::newRow("fetch's download") << "fetch";
        QTest::newRow("settings on Close") << "settings";
    }

    void writesDuringARunReplaceALink()
    {
        QFETCH(QString, write);
        StartedApp run;
        QVERIFY(run.started);
        const QString victim = makeVictim(run.home.path());
        QVERIFY(!victim.isEmpty());
        FtpServer server;
        QVERIFY(openSite(server));
        Window1 *w = Window1::existing();
        if (write != "settings")
            QVERIFY(fetch(w));

        const QString path = write == "settings" ? app()->dFdr2 : w->workingCopyPath();
        const QMap<QString, Entry> before = contents(victim);
        QVERIFY(placeLink(victim + "/notes.txt", path));

        if (write == "upload") {
            w->Listbox1->addRow({"198.51.100.9", "", "", "", "", ""});
            w->UploadBevel1_Action();
            QPointer<Window7> upload = Window7::existing();
            QVERIFY(upload);
            QTRY_VERIFY_WITH_TIMEOUT(upload.isNull() || upload->conversationOver(), kWaitMs);
            if (upload)
                qInfo().noquote() << upload->OutputField1->toPlainText();
            QVERIFY(upload.isNull());
            const QByteArray uploaded = readFile(server.root() + "/www/.htaccess");
            QVERIFY(uploaded.endsWith("deny from 198.51.100.9\n"));
            QCOMPARE(readFile(path), uploaded);
        } else if (write == "fetch") {
            QVERIFY(fetch(w));
            QCOMPARE(readFile(path), kSiteFile);
        } else {
            WindowP::instance()->CloseButton1_Action();
            QCOMPARE(readFile(path).count('\n'), 8);
        }
        QCOMPARE(run.prompts->messages(), QStringList());
        QCOMPARE(contents(victim), before);
        QVERIFY(!isLink(path));
        QCOMPARE(lstatMode(path) & 0777, mode_t(0600));
    }
};

QTEST_MAIN(OwnFilesTest)
#include "test_own_files.moc"
