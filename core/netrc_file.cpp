#include "core/netrc_file.h"

#include "platform/own_files.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnwick {

FtpAccount FtpAccount::fromBookmarkCells(const QStringList &cells)
{
    auto at = [&cells](int i) { return i < cells.size() ? cells[i] : QString(); };
    return {at(1), at(2), at(3), at(5), at(6)};
}

namespace ftp {

namespace {
QByteArray netrcQuoted(const QString &value)
{
    QByteArray v = value.toUtf8();
    v.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + v + '"';
}
}

QByteArray netrcText(const FtpAccount &account)
{
    const QByteArray login = " login " + netrcQuoted(account.user) + " password " + netrcQuoted(account.password);
    const QByteArray fallback = "default" + login + '\n';
    // A host name may be longer than the client reads a netrc value (it
    // would give up on the whole file); the default entry carries the
    // login alone then.
    if (account.server.toUtf8().size() > kNetrcTokenLimit)
        return fallback;
    return "machine " + netrcQuoted(account.server) + login + '\n' + fallback;
}

}

namespace {
// Never destroyed: whatever runs at exit may still ask for it.
QString &netrcFolder()
{
    static QString *folder = new QString;
    return *folder;
}

const QString kNetrcPrefix = QStringLiteral("tarnwick-netrc-");

// The files written and not yet removed; never destroyed, so that
// removeAllNow() can still read it at exit.
std::vector<NetrcFile *> &written()
{
    static auto *all = new std::vector<NetrcFile *>;
    return *all;
}

// The folder exists, is ours, is no link and lets no one else in. 0 or
// the errno that says why not.
int makePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return errno;
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (st.st_uid != ::geteuid())
        return EPERM;
    return (st.st_mode & 077) == 0 || ::chmod(name.constData(), S_IRWXU) == 0 ? 0 : errno;
}
}

void NetrcFile::setFolder(const QString &folder)
{
    netrcFolder() = folder;
}

QString NetrcFile::folder()
{
    if (!netrcFolder().isEmpty())
        return netrcFolder();
    return QDir::tempPath() + QStringLiteral("/tarnwick-netrc-") + QString::number(::geteuid());
}

bool NetrcFile::isFileName(const QString &name)
{
    // QTemporaryFile puts six letters in place of the XXXXXX.
    static const QRegularExpression pattern(QStringLiteral("^") + kNetrcPrefix + QStringLiteral("[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

void NetrcFile::removeAllNow()
{
    for (NetrcFile *file : written())
        ::unlink(file->m_encodedPath.constData());
}

NetrcFile::NetrcFile() = default;

NetrcFile::~NetrcFile()
{
    remove();
}

bool NetrcFile::write(const FtpAccount &account)
{
    remove();
    m_error.clear();
    const QString where = folder();
    if (const int error = makePrivateFolder(where)) {
        m_error = where + QLatin1Char('\n') + own_files::reason(error);
        return false;
    }
    // QTemporaryFile creates the file with owner-only permissions.
    auto file = std::make_unique<QTemporaryFile>(where + QLatin1Char('/') + kNetrcPrefix + QStringLiteral("XXXXXX"));
    if (!file->open()) {
        m_error = where + QLatin1Char('\n') + file->errorString();
        return false;
    }
    const QByteArray text = ftp::netrcText(account);
    const bool ok = file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file->write(text) == text.size() && file->flush();
    if (!ok)
        m_error = file->fileName() + QLatin1Char('\n') + file->errorString();
    file->close();
    if (!ok)
        return false;
    m_file = std::move(file);
    m_encodedPath = QFile::encodeName(m_file->fileName());
    written().push_back(this);
    return true;
}

QString NetrcFile::path() const
{
    return m_file ? m_file->fileName() : QString();
}

void NetrcFile::remove()
{
    if (m_file)
        std::erase(written(), this);
    m_file.reset();  // QTemporaryFile removes the file
}

}
