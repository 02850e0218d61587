#pragma once

// The password of a connection waits in a private netrc file that the
// palette's shell names in NETRC, never in a command line. Start-up owns the
// folder these files go to and removes what an earlier run left there.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryFile;

namespace tarnwick {

// One connection as a bookmark holds it; the values are used as stored.
struct FtpAccount
{
    QString server;
    QString user;
    QString password;
    QString port;
    QString mode;  // "0" passive, "1" active; anything else starts no client

    // From the cells of a bookmark cache row (1 Server, 2 UserID, 3 Password,
    // 5 Port, 6 Mode).
    static FtpAccount fromBookmarkCells(const QStringList &cells);
};

namespace ftp {

// The longest value (login, password, machine) the client reads from its
// netrc file, in UTF-8 bytes; a longer one stops it ("Token in .netrc too
// long") before it logs in.
inline constexpr int kNetrcTokenLimit = 99;

// The netrc entries for the account: a machine entry for the server and a
// default entry (so the client finds the password also when it names the
// host differently), every value quoted; the default entry alone for a
// host name longer than kNetrcTokenLimit.
QByteArray netrcText(const FtpAccount &account);

}

// A private temporary netrc file (mode 0600, in a folder only its owner may
// enter) holding one account's password; removed by remove() or when the
// object goes.
class NetrcFile
{
public:
    // The folder new files go to (the application's private netrc folder);
    // until set, a per-user folder in the temporary folder.
    static void setFolder(const QString &folder);
    static QString folder();
    // True for the names this class gives its files: the only files a
    // clean-up of the folder may remove.
    static bool isFileName(const QString &name);
    // Removes every file still written, by system calls alone: for a
    // process that ends through exit() with its windows open (Qt ends it
    // so when the X display is lost).
    static void removeAllNow();

    NetrcFile();
    ~NetrcFile();
    NetrcFile(const NetrcFile &) = delete;
    NetrcFile &operator=(const NetrcFile &) = delete;

    // Writes the account; false when the file could not be written whole,
    // and then error() names the folder or file and the system's reason.
    bool write(const FtpAccount &account);
    QString error() const { return m_error; }
    QString path() const;  // empty when no file exists
    void remove();

private:
    std::unique_ptr<QTemporaryFile> m_file;
    QByteArray m_encodedPath;  // the file's path as removeAllNow() gives it to the system
    QString m_error;
};

}
