#pragma once

#include "platform/prompter.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tarnwick::test {

// A private HOME and XDG_DATA_HOME for one test case, so the data folder and
// every file the application writes stay inside it.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    QString path() const { return m_dir.path(); }
    QString dataFolder() const;  // where the application keeps its files
    QString databasePath() const { return dataFolder() + "/Tarnwick"; }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldXdg;
};

// A started application in a private home with a scripted Prompter; shut
// down again at the end of the scope.
class StartedApp
{
public:
    StartedApp();  // starts at once
    explicit StartedApp(bool start);
    ~StartedApp();
    bool start();

    TestHome home;
    ScriptedPrompterGuard prompts;
    bool started = false;
};

QByteArray readFile(const QString &path);
// The command lines of the processes this test started and of theirs
// (orphans included): what else runs on the machine is none of its business.
QStringList ownCommandLines();
// Those of them whose command line holds `part` (the ftp client of a
// server's port: "127.0.0.1:PORT").
QList<int> processIds(const QString &part);
bool writeFile(const QString &path, const QByteArray &bytes);
// A port on 127.0.0.1 that nothing listens on; 0 when none could be found.
int closedPort();

}
