#pragma once

// How a desktop session ends a running program: at a logout the program,
// the shell it runs its ftp client in and the client each get SIGTERM, and
// a SIGHUP follows 0.1 s later.

#include <QProcess>
#include <QString>

namespace tarnwick::test {

// The parent of a process (a client's own shell); -1 where it is not known.
int parentOf(int pid);
// The logout, for the program and its one client of `clientUrl`
// ("127.0.0.1:PORT"); false where there is not exactly one such client.
bool logOut(QProcess &program, const QString &clientUrl);

}
