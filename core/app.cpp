#include "core/app.h"

#include "platform/prompter.h"
#include "transfer/ftp_client.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {
std::unique_ptr<App> &appSlot()
{
    static std::unique_ptr<App> a;
    return a;
}

const char *const kCreateStatements[] = {
    "create table Booksmarks (ID Integer NOT NULL PRIMARY KEY, Name Text, Server Text, UserID Text, Password Text, "
    "Path Text, Port Text, Mode Text, x1 Text, x2 Text, theDate Date, theTime Timestamp)",
    "create table IPs (ID Integer NOT NULL PRIMARY KEY, IPNum Text, Year Text, Month Text, Day Text, Notes Text, "
    "x1 Text, x2 Text, theDate Date, theTime Timestamp)",
    "create table kreate (ID Integer NOT NULL PRIMARY KEY, x1 Text, x2 Text, x3 Text, x4 Text, x5 Text, "
    "theDate Date, theTime Timestamp)",
    "create table DefaultBK (ID Integer NOT NULL PRIMARY KEY, Name Text, Server Text, UserID Text, Password Text, "
    "Path Text, Port Text, Mode Text, x01 Text, x02 Text, x03 Text, x04 Text, x05 Text, x06 Text, x07 Text, "
    "x08 Text, x09 Text, x10 Text)",
};

const QString kEndOfLine = QStringLiteral("\n");

const QStringList kTables = {"Booksmarks", "IPs", "kreate", "DefaultBK"};

QByteArray &takenKey()
{
    static QByteArray key;
    return key;
}

// Best effort: a file or folder someone else made stays as it is.
void setMode(const QString &path, mode_t mode)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) == 0 && !S_ISLNK(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) != mode)
        ::chmod(name.constData(), mode);
}
}

App *app()
{
    return appSlot().get();
}

void setApp(std::unique_ptr<App> a)
{
    appSlot() = std::move(a);
}

App::App() = default;

App::~App()
{
    // The netrc folder lies in this run's data folder, which is now free.
    if (m_lock)
        NetrcFile::setFolder(QString());
}

QByteArray App::databaseKey()
{
    const QByteArray fromEnv = qgetenv("TARNWICK_DB_KEY");
    if (!fromEnv.isEmpty())
        return fromEnv;
    if (!takenKey().isEmpty())
        return takenKey();
    // Files created before the key became a setting open with this one.
    return QStringLiteral("Wd4&Qθm!Zr7Kλ#Tn2Pφ?Lxβ=HsJω+Gvπ%μδ").toUtf8();
}

void App::takeKeyFromEnvironment()
{
    if (char *value = ::getenv("TARNWICK_DB_KEY")) {
        if (*value)
            takenKey() = QByteArray(value);
        // The text stays in the process's initial environment block, which
        // /proc shows: blank it there too.
        std::memset(value, 0, std::strlen(value));
    }
    qunsetenv("TARNWICK_DB_KEY");
}

QString App::lockFilePath(const QString &dataFolder)
{
    return dataFolder + "/Tarnwick.lock";
}

QString App::netrcFolderPath(const QString &dataFolder)
{
    return dataFolder + "/netrc";
}

QString App::dataFolderPath(const QString &appTitle)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + appTitle;
}

void App::Quit(int code)
{
    m_quitRequested = true;
    QCoreApplication::exit(code);
}

void App::Event_Close()
{
    Quit(0);
}

bool App::_FileNew_Action()
{
    Event_NewDocument();
    return false;
}

bool App::makeDataFolder(bool *newFolder)
{
    dFdr = dataFolderPath(AppTitle);
    dFdr2 = dFdr + "/Preferences.txt";
    dFdr3 = dFdr + "/More.txt";
    *newFolder = !QFileInfo(dFdr).isDir();
    if (!*newFolder)
        return true;
    // The database holds every FTP password: no other user may look inside.
    return QDir().mkpath(QFileInfo(dFdr).absolutePath())
        && QDir().mkdir(dFdr, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool App::lockDataFolder()
{
    m_lock = std::make_unique<QLockFile>(lockFilePath(dFdr));
    // Held for the whole run, however long: only a dead holder's lock is taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() == QLockFile::LockFailedError)
        prompter().msgBox("Tarnwick is already running with this data folder:" + kEndOfLine + kEndOfLine + dFdr);
    else
        prompter().msgBox("The data folder cannot be locked:" + kEndOfLine + kEndOfLine + dFdr);
    m_lock.reset();
    return false;
}

bool App::createSettingsFiles()
{
    for (const QString &path : {dFdr2, dFdr3}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
    }
    return true;
}

void App::tightenAndTidy()
{
    setMode(dFdr, S_IRWXU);
    for (const char *name : {"Tarnwick", "Preferences.txt", "More.txt", "htaccess.txt"})
        setMode(dFdr + "/" + name, S_IRUSR | S_IWUSR);
    const QString netrc = netrcFolderPath(dFdr);
    QDir().mkpath(netrc);
    setMode(netrc, S_IRWXU);
    // Only this run uses the folder (the lock says so): what is in it was
    // left by a run that ended without removing its files.
    const QFileInfoList left = QDir(netrc).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : left)
        QFile::remove(file.filePath());
    NetrcFile::setFolder(netrc);
}

bool App::hasAllTables()
{
    const std::optional<RecordSet> found = myDB2->select("SELECT name FROM sqlite_master WHERE type='table'");
    if (!found) {
        DisplayDatabaseError(false);
        return false;
    }
    QStringList names;
    for (int r = 0; r < found->rowCount(); ++r)
        names << found->value(r, 0);
    QStringList missing;
    for (const QString &table : kTables)
        if (!names.contains(table, Qt::CaseInsensitive))
            missing << table;
    if (missing.isEmpty())
        return true;
    prompter().msgBox("Database Error" + kEndOfLine + kEndOfLine + "The database file lacks the table(s) " +
                      missing.join(", ") + ":" + kEndOfLine + kEndOfLine + dFdr + "/Tarnwick");
    return false;
}

bool App::Event_Open()
{
    autoQuit = true;
    QApplication::setQuitOnLastWindowClosed(true);
    AppTitle = QStringLiteral("Tarnwick");

    bool newFolder = false;
    if (!makeDataFolder(&newFolder)) {
        prompter().msgBox("The data folder cannot be created:" + kEndOfLine + kEndOfLine + dFdr);
        Quit(0);
        return false;
    }
    // Before any file of the folder is touched.
    if (!lockDataFolder()) {
        Quit(0);
        return false;
    }
    if (newFolder && !createSettingsFiles()) {
        prompter().msgBox("The data folder cannot be created:" + kEndOfLine + kEndOfLine + dFdr);
        Quit(0);
        return false;
    }
    tightenAndTidy();

    m_db = std::make_unique<Database>();
    myDB2 = m_db.get();
    const QString file = dFdr + "/Tarnwick";
    const QFileInfo info(file);
    // A crash or a full disk during creation leaves an empty file: it holds
    // nothing, so it is made anew as a missing one is.
    if (info.isFile() && !info.isSymLink() && info.size() == 0)
        QFile::remove(file);
    if (QFileInfo::exists(file)) {
        if (!myDB2->open(file, databaseKey())) {
            DisplayDatabaseError(false);
            Quit(0);
            return false;
        }
        // An open file without its tables would fail every later action.
        if (!hasAllTables()) {
            myDB2->close();
            Quit(0);
            return false;
        }
    } else if (!CreateDatabaseFile2()) {
        return false;
    }
    setMode(file, S_IRUSR | S_IWUSR);

    ReadSettings();
    return true;
}

bool App::CreateDatabaseFile2()
{
    const QString file = dFdr + "/Tarnwick";
    bool ok = myDB2->create(file, databaseKey());
    // Private before the first page (and its journal, which takes the file's mode) is written.
    if (ok)
        setMode(file, S_IRUSR | S_IWUSR);
    // The whole schema and the default row go in one transaction, so a failed
    // step leaves no half-made database behind.
    ok = ok && myDB2->begin();
    for (const char *statement : kCreateStatements)
        ok = ok && myDB2->execute(QString::fromUtf8(statement));
    ok = ok && myDB2->insert("DefaultBK", {{"Name", "Default"},
                                            {"Server", ""},
                                            {"UserID", ""},
                                            {"Password", ""},
                                            {"Path", "public_html/"},
                                            {"Port", "21"},
                                            {"Mode", "0"},
                                            {"x01", ""},
                                            {"x02", ""},
                                            {"x03", ""},
                                            {"x04", ""},
                                            {"x05", ""},
                                            {"x06", ""},
                                            {"x07", ""},
                                            {"x08", ""},
                                            {"x09", ""},
                                            {"x10", ""}});
    ok = ok && myDB2->commit();
    if (ok)
        return true;
    myDB2->rollback();
    myDB2->close();
    if (QFileInfo(file).isFile() && !QFileInfo(file).isSymLink())
        QFile::remove(file);
    prompter().msgBox("Database Error" + kEndOfLine + kEndOfLine + "There was an error when creating a database.");
    Quit(0);
    return false;
}

void App::DisplayDatabaseError(bool rollback)
{
    prompter().msgBox("Database Error: " + QString::number(myDB2->errorCode()) + kEndOfLine + kEndOfLine +
                      myDB2->errorMessage());
    if (rollback)
        myDB2->rollback();
}

void App::DisplayDatabaseError2(bool rollback)
{
    DisplayDatabaseError(rollback);
}

}
