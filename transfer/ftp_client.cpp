#include "transfer/ftp_client.h"

#include <QDir>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

FtpAccount FtpAccount::fromBookmarkCells(const QStringList &cells)
{
    auto at = [&cells](int i) { return i < cells.size() ? cells[i] : QString(); };
    return {at(1), at(2), at(3), at(5), at(6)};
}

namespace ftp {

QString shellQuote(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString escapeArgument(const QString &value)
{
    QString out;
    out.reserve(value.size() * 2);
    for (const QChar c : value) {
        const ushort u = c.unicode();
        const bool plain = u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (!plain)
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

QString refusal(const FtpAccount &account, const QStringList &otherValues)
{
    QStringList values{account.server, account.user, account.password, account.port};
    values += otherValues;
    for (const QString &v : values) {
        if (hasControlCharacters(v))
            return kControlCharacterMessage;
    }
    return {};
}

QString invocationLine(const FtpAccount &account, bool alwaysPassive)
{
    QString command;
    if (alwaysPassive || account.mode == QLatin1String("0"))
        command = QStringLiteral("ftp ");
    else if (account.mode == QLatin1String("1"))
        command = QStringLiteral("ftp -A ");
    else
        return {};
    const QString url = QStringLiteral("ftp://") + QString::fromLatin1(QUrl::toPercentEncoding(account.user))
        + QLatin1Char('@') + account.server + QLatin1Char(':') + account.port;
    return command + shellQuote(url);
}

QString getLine(const QString &remote, const QString &local)
{
    return QStringLiteral("get ") + escapeArgument(remote) + QLatin1Char(' ') + escapeArgument(local);
}

QString putLine(const QString &local, const QString &remote)
{
    return QStringLiteral("put ") + escapeArgument(local) + QLatin1Char(' ') + escapeArgument(remote);
}

QString deleteLine(const QString &remote)
{
    return QStringLiteral("delete ") + escapeArgument(remote);
}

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
    return "machine " + netrcQuoted(account.server) + login + "\ndefault" + login + '\n';
}

}

namespace {
QString &netrcFolder()
{
    static QString folder;
    return folder;
}

// The folder exists, is ours, is no link and lets no one else in.
bool makePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(name.constData(), S_IRWXU) == 0;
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

NetrcFile::NetrcFile() = default;

NetrcFile::~NetrcFile()
{
    remove();
}

bool NetrcFile::write(const FtpAccount &account)
{
    remove();
    const QString where = folder();
    if (!makePrivateFolder(where))
        return false;
    // QTemporaryFile creates the file with owner-only permissions.
    auto file = std::make_unique<QTemporaryFile>(where + QStringLiteral("/tarnwick-netrc-XXXXXX"));
    if (!file->open())
        return false;
    const QByteArray text = ftp::netrcText(account);
    const bool ok = file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file->write(text) == text.size() && file->flush();
    file->close();
    if (!ok)
        return false;
    m_file = std::move(file);
    return true;
}

QString NetrcFile::path() const
{
    return m_file ? m_file->fileName() : QString();
}

void NetrcFile::remove()
{
    m_file.reset();  // QTemporaryFile removes the file
}

}
