#include "core/app.h"

#include "core/netrc_file.h"
#include "core/pending_writes.h"
#include "platform/instance_lock.h"
#include "platform/own_files.h"
#include "platform/prompter.h"
#include "platform/stop_guard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {
// Never destroyed at exit: a process ended by exit() from inside the event
// loop (the X display lost) never ran shutDown, and the application object
// reaches statics that may be gone by then.
App *&appSlot()
{
    static App *a = nullptr;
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

// The program's own entries of the data folder (the database with its
// journals, the settings files, the working copy, the copy of the site's
// file an upload compares); pending_writes names one more.
const char *const kOwnFiles[] = {"Tarnwick",        "Tarnwick-journal", "Tarnwick-wal",     "Tarnwick-shm",
                                 "Preferences.txt", "More.txt",         "htaccess.txt",     "htaccess-site.txt"};

// Makes the folder and any missing parents as mkdir -p does; 0 or the errno.
int makePath(const QByteArray &path, mode_t mode)
{
    if (::mkdir(path.constData(), mode) == 0)
        return 0;
    int error = errno;
    if (error == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash > 0 && (error = makePath(path.left(slash), 0777)) != 0)
            return error;
        if (::mkdir(path.constData(), mode) == 0)
            return 0;
        error = errno;
    }
    struct stat st;
    if (error == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    return error;
}

QString failure(const QString &heading, const QString &path, const QString &reason)
{
    return heading + kEndOfLine + kEndOfLine + path + kEndOfLine + reason;
}
}

App *app()
{
    return appSlot();
}

void setApp(std::unique_ptr<App> a)
{
    // As a unique_ptr's reset: the new one is in place while the old one goes.
    App *old = std::exchange(appSlot(), a.release());
    delete old;
}

void quitOnceFinished()
{
    // Cut, a direct put would leave the site a broken file, and a check
    // not made may leave the web server locked out.
    if (stop_guard::finishing()) {
        QTimer::singleShot(100, qApp, &quitOnceFinished);
        return;
    }
    // What that upload went on to do (its tidying) stops now.
    stop_guard::stopAll();
    if (App *a = app())
        a->Quit(0);
    else
        QCoreApplication::exit(0);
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

QString App::downloadFileTemplate(const QString &dataFolder)
{
    return dataFolder + "/htaccess-download-XXXXXX";
}

QString App::siteCopyPath(const QString &dataFolder)
{
    return dataFolder + "/htaccess-site.txt";
}

bool App::isDownloadFileName(const QString &name)
{
    // QTemporaryFile puts six letters or digits in place of the XXXXXX.
    static const QRegularExpression pattern(QStringLiteral("^htaccess-download-[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

bool App::isListingFileName(const QString &name)
{
    // Where the client writes a folder's listing while it arrives.
    static const QRegularExpression pattern(QStringLiteral("^listing-[0-9a-f]{8}\\.txt$"));
    return pattern.match(name).hasMatch();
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

bool App::makeDataFolder(bool *newFolder, QString *reason)
{
    dFdr = dataFolderPath(AppTitle);
    dFdr2 = dFdr + "/Preferences.txt";
    dFdr3 = dFdr + "/More.txt";
    *newFolder = false;
    const QByteArray name = QFile::encodeName(dFdr);
    struct stat st;
    if (::lstat(name.constData(), &st) == 0) {
        // A link here is the user's own move of the whole folder: used when
        // it leads to a folder, which is not changed itself; what lies in it
        // is handled as in a real one.
        if (S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) != 0) {
            *reason = own_files::reason(errno);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            *reason = own_files::reason(ENOTDIR);
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        *reason = own_files::reason(errno);
        return false;
    }
    // The database holds every FTP password: no other user may look inside.
    if (const int error = makePath(name, S_IRWXU)) {
        *reason = own_files::reason(error);
        return false;
    }
    *newFolder = true;
    return true;
}

bool App::lockDataFolder()
{
    m_lock = std::make_unique<InstanceLock>();
    switch (m_lock->lock(lockFilePath(dFdr))) {
    case InstanceLock::State::Locked:
        return true;
    case InstanceLock::State::HeldByAnother:
        prompter().msgBox("Tarnwick is already running with this data folder:" + kEndOfLine + kEndOfLine + dFdr);
        break;
    case InstanceLock::State::Failed:
        prompter().msgBox(failure("The data folder cannot be locked:", dFdr, m_lock->reason()));
        break;
    }
    m_lock.reset();
    return false;
}

QString App::createSettingsFiles()
{
    for (const QString &path : {dFdr2, dFdr3}) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd < 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            return own_files::reason(error);
        }
        ::close(fd);
    }
    return {};
}

void App::tightenAndTidy()
{
    // Before any of them is opened: a link would lead the write elsewhere.
    // What stood at the record file's name and cannot be used is set aside
    // and told at start, so that every direct put can go at once.
    m_recordNameCleared = pending_writes::clearName(dFdr);
    QStringList own;
    for (const char *name : kOwnFiles)
        own << dFdr + "/" + name;
    own << pending_writes::path(dFdr);
    for (const QString &file : own)
        own_files::removeLink(file);
    own_files::tighten(dFdr);
    for (const QString &file : own)
        own_files::tighten(file);
    own_files::tighten(lockFilePath(dFdr));
    // Only this run uses the folder (the lock says so): the netrc files in it
    // were left by a run that ended without removing them. Nothing else in
    // it is ours to remove. Gone even when the database then fails to open.
    own_files::removeNamedFiles(netrcFolderPath(dFdr), &NetrcFile::isFileName);
    // So is a download a run that ended mid-fetch left cut, and an Upload's
    // copy of the site's file. The folder itself may be the user's link:
    // "/." opens what it leads to.
    const QString siteCopy = QFileInfo(siteCopyPath(dFdr)).fileName();
    own_files::removeNamedFiles(dFdr + "/.", [&siteCopy](const QString &name) {
        return App::isDownloadFileName(name) || App::isListingFileName(name) || name == siteCopy;
    });
    // And the copies of direct puts whose record went, or never came.
    pending_writes::tidy(dFdr);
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
    QString reason;
    if (!makeDataFolder(&newFolder, &reason)) {
        prompter().msgBox(failure("The data folder cannot be created:", dFdr, reason));
        Quit(0);
        return false;
    }
    // Before any file of the folder is touched.
    if (!lockDataFolder()) {
        Quit(0);
        return false;
    }
    if (newFolder && !(reason = createSettingsFiles()).isEmpty()) {
        prompter().msgBox(failure("The data folder cannot be created:", dFdr, reason));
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
    own_files::tighten(file);
    // Made only for a run that goes on: a failed start leaves no empty folder.
    const QString netrc = netrcFolderPath(dFdr);
    own_files::makePrivateFolder(netrc);
    NetrcFile::setFolder(netrc);

    ReadSettings();
    return true;
}

bool App::CreateDatabaseFile2()
{
    const QString file = dFdr + "/Tarnwick";
    const auto report = [this, &file](const QString &reason) {
        prompter().msgBox("Database Error" + kEndOfLine + kEndOfLine
                          + failure("There was an error when creating a database:", file, reason));
        Quit(0);
        return false;
    };
    // Made here, private before the first page (and its journal, which takes
    // the file's mode) is written; SQLite's own attempt would report the
    // errno of its read-only retry, not why the file could not be made.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return report(own_files::reason(errno));
    ::close(fd);
    // An empty file opens as a new database.
    bool ok = myDB2->open(file, databaseKey());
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
    // Before the rollback and close set errors of their own.
    const QString reason =
        myDB2->systemError() != 0 ? own_files::reason(myDB2->systemError()) : myDB2->errorMessage();
    myDB2->rollback();
    myDB2->close();
    if (QFileInfo(file).isFile() && !QFileInfo(file).isSymLink())
        QFile::remove(file);
    return report(reason);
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
