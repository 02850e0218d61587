#include "core/app.h"

#include "platform/prompter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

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
App::~App() = default;

QByteArray App::databaseKey()
{
    const QByteArray fromEnv = qgetenv("TARNWICK_DB_KEY");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Files created before the key became a setting open with this one.
    return QStringLiteral("Wd4&Qθm!Zr7Kλ#Tn2Pφ?Lxβ=HsJω+Gvπ%μδ").toUtf8();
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

bool App::makeDataFolder()
{
    dFdr = dataFolderPath(AppTitle);
    dFdr2 = dFdr + "/Preferences.txt";
    dFdr3 = dFdr + "/More.txt";
    if (QFileInfo(dFdr).isDir())
        return true;
    if (!QDir().mkpath(dFdr))
        return false;
    for (const QString &path : {dFdr2, dFdr3}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

bool App::Event_Open()
{
    autoQuit = true;
    QApplication::setQuitOnLastWindowClosed(true);
    AppTitle = QStringLiteral("Tarnwick");

    if (!makeDataFolder()) {
        prompter().msgBox("The data folder cannot be created:" + kEndOfLine + kEndOfLine + dFdr);
        Quit(0);
        return false;
    }

    m_db = std::make_unique<Database>();
    myDB2 = m_db.get();
    const QString file = dFdr + "/Tarnwick";
    if (QFileInfo::exists(file)) {
        if (!myDB2->open(file, databaseKey())) {
            DisplayDatabaseError(false);
            Quit(0);
            return false;
        }
    } else if (!CreateDatabaseFile2()) {
        return false;
    }

    ReadSettings();
    return true;
}

bool App::CreateDatabaseFile2()
{
    const QString file = dFdr + "/Tarnwick";
    bool ok = myDB2->create(file, databaseKey());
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
