#pragma once

#include "platform/database.h"

#include <QString>
#include <memory>

namespace tarnwick {

class InstanceLock;
class MenuBar;

// The application object: the state every window reaches.
class App
{
public:
    App();
    ~App();

    QString dFdr;  // the data folder
    QString dFdr2;  // "Preferences.txt"
    QString AppTitle;
    QString MyText01, MyText02, MyText03, MyText04, MyText05;
    QString dFdr3;  // "More.txt"
    Database *myDB2 = nullptr;
    QString MyText06, MyText07, MyText08;

    MenuBar *menuBar = nullptr;
    bool autoQuit = false;

    void Event_Close();
    // The start-up work; false when it failed and the application quits.
    bool Event_Open();
    void Event_NewDocument() {}
    bool _FileNew_Action();
    void DisplayDatabaseError(bool rollback);
    void DisplayDatabaseError2(bool rollback);

    // Reads the settings file into the settings model.
    void ReadSettings();

    void Quit(int code = 0);
    bool quitRequested() const { return m_quitRequested; }
    // What the start set aside from the record file's name of direct puts,
    // as told (pending_writes::clearName); empty: nothing.
    QString recordNameCleared() const { return m_recordNameCleared; }

    // The key of the data database: TARNWICK_DB_KEY when set.
    static QByteArray databaseKey();
    // Moves the key setting out of the process environment into memory, so
    // that no child process inherits it; databaseKey() still finds it.
    static void takeKeyFromEnvironment();
    // The lock file that keeps a second Tarnwick off the same data folder.
    static QString lockFilePath(const QString &dataFolder);
    // Where the palettes' netrc files go: a private folder inside the data folder.
    static QString netrcFolderPath(const QString &dataFolder);
    static QString dataFolderPath(const QString &appTitle);
    // A fetch writes the site's file under a name of its own in the data
    // folder ("htaccess-download-" and six letters or digits) and moves it
    // over the working copy only once it is whole. The pattern for
    // QTemporaryFile, and whether a name is one of these: the only names a
    // start-up clean-up of the folder removes.
    static QString downloadFileTemplate(const QString &dataFolder);
    static bool isDownloadFileName(const QString &name);
    static bool isListingFileName(const QString &name);
    // The copy of the site's file an Upload compares with the fetched one;
    // a run that ended mid-upload may have left it cut, and the next start
    // removes it.
    static QString siteCopyPath(const QString &dataFolder);

private:
    bool CreateDatabaseFile2();
    // Makes sure the folder exists (private) and sets newFolder when it had
    // to be made; the system's reason when it cannot.
    bool makeDataFolder(bool *newFolder, QString *reason);
    bool lockDataFolder();
    // The empty settings files of a new folder; the reason when they cannot be made.
    QString createSettingsFiles();
    // Replaces links standing where the program's files belong, makes the
    // data folder and its files private to their owner and removes netrc
    // files that an earlier run could not.
    void tightenAndTidy();
    bool hasAllTables();

    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<Database> m_db;
    bool m_quitRequested = false;
    QString m_recordNameCleared;
};

// The accessor every window uses; null before start-up.
App *app();
void setApp(std::unique_ptr<App> a);
// Quits once no work that must finish runs (stop_guard::finishing: a direct
// put over a site's file, the check of what it left), then stops the rest.
void quitOnceFinished();

}
