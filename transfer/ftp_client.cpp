#include "transfer/ftp_client.h"

#include "transfer/remote_folder.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace tarnwick {

namespace ftp {

namespace {
const QString kPromptText = QStringLiteral("ftp> ");

// The lines of a put are also read at exit (put_at_exit.h), when the
// function-local statics made after the exit handler are already gone:
// these are made before main, so they outlive it.
const QRegularExpression kMeterRate(QStringLiteral("\\s\\d+\\.\\d+ \\S*B/s"));
// A transfer cut short leaves its meter's last states (the terminal's
// carriage returns are gone by now) before the line that says why.
const QRegularExpression kMeterLeft(QStringLiteral(
    "^(?:\\s*(?:\\d{1,3}% \\|[^|]*\\|[^|%]*?(?:ETA|- stalled -)"
    "|\\d+(?: [KMGTPEZY]i?B)?\\s+\\d+\\.\\d\\d [KMGTPEZY]?i?B/s))+\\s*"));
// "550 bytes received in ..." is the client's count, not a reply.
const QRegularExpression kCountLine(QStringLiteral("^\\d+ bytes? (?:received|sent) in "));
const QRegularExpression kReceivedLine(QStringLiteral("^(\\d+) bytes? received in "));
const QRegularExpression kSentLine(QStringLiteral("^(\\d+) bytes? sent in "));
// The two lines the client prints with a reply's code when it gives a
// connection up itself; a cut put's reason is credited at exit too.
const QRegularExpression kClientsOwnReply(QStringLiteral(
    "^421 Service not available, remote server (?:timed out\\. Connection closed|has closed connection)\\.?$"));
const QRegularExpression kShellLine(QStringLiteral("^(?:/bin/)?sh: "));
}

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

bool isPort(const QString &port)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch())
        return false;
    const int n = port.toInt();
    return n >= 1 && n <= 65535;
}

namespace {
bool isIpv6(const QString &text)
{
    // No zone ("%eth0"): it is no part of the address, and a URL would need
    // it encoded.
    static const QRegularExpression shape(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    QHostAddress address;
    return text.contains(QLatin1Char(':')) && shape.match(text).hasMatch() && address.setAddress(text)
        && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isIpv4(const QString &text)
{
    // Dotted decimal only: the resolver reads "010.1.1.1" as octal and
    // "10.1" as 10.0.0.1.
    static const QRegularExpression quad(QStringLiteral(
        "^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
    return quad.match(text).hasMatch();
}

bool isHostName(const QString &text)
{
    QString name = text;
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    // A number as the resolver reads one in an IPv4 address: decimal,
    // octal ("010") or hexadecimal ("0x7f").
    static const QRegularExpression number(QStringLiteral("^(?:[0-9]+|0[xX][0-9A-Fa-f]*)$"));
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString &l : labels) {
        if (!label.match(l).hasMatch())
            return false;
    }
    // A name that ends in such a number is an address in another form
    // ("1.2.3", "300.1.1.1", "0x7f000001", "1.0x7f"): the resolver would
    // read it as one, or fail. No top-level domain looks so.
    return !number.match(labels.last()).hasMatch();
}

int utf8Length(const QString &text)
{
    return int(text.toUtf8().size());
}
}

bool isHost(const QString &host)
{
    if (host.startsWith(QLatin1Char('[')))
        return host.endsWith(QLatin1Char(']')) && isIpv6(host.mid(1, host.size() - 2));
    return isIpv6(host) || isIpv4(host) || isHostName(host);
}

int typedLength(const QString &line)
{
    return utf8Length(line);
}

QString fieldProblem(const FtpAccount &account)
{
    const QString tokenRule = QStringLiteral(" bytes long, and the ftp client takes at most %1 (a character beyond ASCII "
                                             "takes two bytes or more).")
                                  .arg(kNetrcTokenLimit);
    if (account.server.isEmpty())
        return QStringLiteral("No server is given: it must be a host name (letters, digits, hyphens and dots), an "
                              "IPv4 address or an IPv6 address.");
    if (!isHost(account.server))
        return QStringLiteral("The server '") + account.server
            + QStringLiteral("' is not a host name (letters, digits, hyphens and dots), an IPv4 address or an IPv6 "
                             "address.");
    if (!isPort(account.port))
        return QStringLiteral("The port '") + account.port + QStringLiteral("' is not a number from 1 to 65535.");
    // Without one the client asks at its own prompt, where nothing may be
    // typed: the program's next line would be taken as the answer.
    if (account.user.isEmpty())
        return QStringLiteral("No user name is given: the ftp client would ask for one at its own prompt, where "
                              "Tarnwick types nothing.");
    if (account.password.isEmpty())
        return QStringLiteral("No password is given: the ftp client would ask for it at its own prompt, where "
                              "Tarnwick types nothing.");
    if (const int n = utf8Length(account.user); n > kNetrcTokenLimit)
        return QStringLiteral("The user name is ") + QString::number(n) + tokenRule;
    if (const int n = utf8Length(account.password); n > kNetrcTokenLimit)
        return QStringLiteral("The password is ") + QString::number(n) + tokenRule;
    return {};
}

QString refusal(const QString &bookmarkName, const FtpAccount &account, const QString &remote,
                const QStringList &locals)
{
    if (const QString refused = refusal(account, QStringList{remote} + locals); !refused.isEmpty())
        return refused;
    if (const QString problem = fieldProblem(account); !problem.isEmpty())
        return QStringLiteral("The connection bookmark '") + bookmarkName + QStringLiteral("' cannot be used. ")
            + problem + QStringLiteral("\n\nNothing was sent to the server. Please correct the bookmark with Edit.");

    const QString lineRule = QStringLiteral(" bytes long, and a terminal passes at most %1 bytes in one line (every "
                                            "character but a letter or digit is typed with a backslash before it, "
                                            "and one beyond ASCII takes two bytes or more).\n\nNothing was sent to "
                                            "the server.")
                                 .arg(kLineLimit);
    const QString folder = folderOf(remote);
    const QString name = remote.mid(folder.size());
    if (!folder.isEmpty()) {
        if (const int n = typedLength(cdLine(folder)); n > kLineLimit)
            return QStringLiteral("The folder of the connection bookmark '") + bookmarkName
                + QStringLiteral("' is too long for the ftp client: the line that opens it would be ")
                + QString::number(n) + lineRule;
    }
    // Every other line an upload, a fetch or a delete may type; the
    // temporary name is as long whatever its digits.
    const QString temporary = temporaryName(name);
    QStringList lines{invocationLine(account), invocationLine(account, false, stallSeconds()),
                      sizeLine(name), deleteLine(name), modtimeLine(name), listLine(name, true),
                      listLine(temporary, true), chmodLine(07777, name), chmodLine(07777, temporary),
                      renameLine(temporary, name), deleteLine(temporary)};
    for (const QString &local : locals)
        lines << getLine(name, local) << putLine(local, name) << putLine(local, temporary);
    int longest = 0;
    for (const QString &line : lines)
        longest = std::max(longest, typedLength(line));
    if (longest > kLineLimit)
        return QStringLiteral("A file name or path is too long for the ftp client: the line that names it would be ")
            + QString::number(longest) + lineRule;
    return {};
}

namespace {
// An IPv6 literal's colons would run into the port's: a URL holds it in
// brackets.
QString urlHost(const QString &server)
{
    QHostAddress address;
    if (!server.startsWith(QLatin1Char('[')) && address.setAddress(server)
        && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + server + QLatin1Char(']');
    return server;
}
}

QString invocationLine(const FtpAccount &account, bool alwaysPassive, int replyWaitSeconds)
{
    QString command;
    if (alwaysPassive || account.mode == QLatin1String("0"))
        command = QStringLiteral("ftp ");
    else if (account.mode == QLatin1String("1"))
        command = QStringLiteral("ftp -A ");
    else
        return {};
    // "-v": the progress meter too, which a terminal named "dumb" (the
    // palette's) would not get; it is a transfer's sign of progress.
    command += QStringLiteral("-v ");
    if (replyWaitSeconds > 0)
        command += QStringLiteral("-q ") + QString::number(replyWaitSeconds) + QLatin1Char(' ');
    const QString url = QStringLiteral("ftp://") + QString::fromLatin1(QUrl::toPercentEncoding(account.user))
        + QLatin1Char('@') + urlHost(account.server) + QLatin1Char(':') + account.port;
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

QString renameLine(const QString &from, const QString &to)
{
    return QStringLiteral("rename ") + escapeArgument(from) + QLatin1Char(' ') + escapeArgument(to);
}

QString sizeLine(const QString &remote)
{
    return QStringLiteral("quote SIZE ") + escapeArgument(remote);
}

QString meterPosition(const QString &partialLine)
{
    // "\r 45% |****    |  9216       3.00 KiB/s    00:02 ETA"
    QStringView last(partialLine);
    while (last.endsWith(QLatin1Char('\r')))
        last.chop(1);
    last = last.mid(last.lastIndexOf(QLatin1Char('\r')) + 1);
    const QRegularExpressionMatch m = kMeterRate.match(last);
    return m.hasMatch() ? last.left(m.capturedStart()).trimmed().toString() : QString();
}

bool atPrompt(const QString &partialLine)
{
    return partialLine.endsWith(kPromptText);
}

int stallSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TARNWICK_FTP_STALL_SECONDS", &ok);
    return ok && seconds >= 1 && seconds <= 3600 ? seconds : 600;
}

int downloadStallSeconds()
{
    return std::min(stallSeconds(), 60);
}

QString temporaryName(const QString &remote)
{
    const QString folder = remote.left(remote.lastIndexOf(QLatin1Char('/')) + 1);
    return folder + QStringLiteral(".htupload-%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

namespace {
const QString &kPrompt = kPromptText;

// Texts of the client's own failure lines (never of a server's reply).
const QStringList kClientErrors{
    QStringLiteral("Not connected."),
    QStringLiteral("Can't connect"),
    QStringLiteral("Login failed"),
    QStringLiteral("Lost connection"),
    QStringLiteral("transfer aborted"),
    QStringLiteral("Writing `"),
    QStringLiteral("Reading `"),
    QStringLiteral("Can't open `"),
    QStringLiteral("Can't access `"),
    QStringLiteral("Can't stat `"),
    QStringLiteral("No such file or directory"),
    QStringLiteral("Permission denied"),
    QStringLiteral("No space left on device"),
    QStringLiteral("Disk quota exceeded"),
    QStringLiteral("File too large"),
    QStringLiteral("Read-only file system"),
    QStringLiteral("Input/output error"),
    QStringLiteral("Connection refused"),
    QStringLiteral("Connection reset"),
    QStringLiteral("Broken pipe"),
    QStringLiteral("Invalid suffix"),
};
}

bool OutputLine::isFailureReply(bool probesPossible) const
{
    if (!final || code < 400 || code > 599)
        return false;
    // "Command not understood": the client's probes of optional commands
    // (EPSV, SIZE...) get it and the client carries on.
    return !(probesPossible && code >= 500 && code <= 504);
}

OutputLine readLine(const QString &line)
{
    OutputLine out;
    out.raw = line;
    QStringView rest(line);
    while (rest.startsWith(kPrompt)) {
        rest = rest.mid(kPrompt.size());
        out.prompted = true;
    }
    if (const QRegularExpressionMatch m = kMeterLeft.match(rest.toString()); m.hasMatch()) {
        rest = rest.mid(m.capturedLength());
        while (rest.startsWith(kPrompt)) {
            rest = rest.mid(kPrompt.size());
            out.prompted = true;
        }
    }
    out.text = rest.toString();
    if (kCountLine.match(out.text).hasMatch()) {
        out.kind = OutputLine::Kind::Count;
        return out;
    }
    if (rest.size() >= 4 && rest[0].isDigit() && rest[1].isDigit() && rest[2].isDigit()
        && (rest[3] == QLatin1Char(' ') || rest[3] == QLatin1Char('-'))) {
        out.code = rest.left(3).toInt();
        out.final = rest[3] == QLatin1Char(' ');
    } else if (rest.size() == 3 && rest[0].isDigit() && rest[1].isDigit() && rest[2].isDigit()) {
        out.code = rest.toInt();
        out.final = true;
    }
    if (out.code != 0)
        out.kind = OutputLine::Kind::Reply;
    return out;
}

bool isClientError(const OutputLine &line)
{
    if (line.code != 0)
        return false;
    // Names the files; a path may hold any text.
    if (line.text.startsWith(QLatin1String("local: ")) && line.text.contains(QLatin1String(" remote: ")))
        return false;
    for (const QString &error : kClientErrors) {
        if (line.text.contains(error, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool saidByClient(const OutputLine &line)
{
    if (line.code == 0)
        return true;
    return kClientsOwnReply.match(line.text).hasMatch();
}

namespace {
// What a box quotes of a line: its end, where it is long. A meter the
// client redrew a thousand times on one line (its carriage returns gone)
// ends in what cut it.
constexpr qsizetype kQuotedChars = 400;

QString lastOf(const QString &text)
{
    if (text.size() <= kQuotedChars)
        return text;
    QStringView end = QStringView(text).right(kQuotedChars);
    if (const qsizetype blank = end.indexOf(QLatin1Char(' ')); blank >= 0 && blank < kQuotedChars / 2)
        end = end.mid(blank + 1);
    return QStringLiteral("\u2026") + end.toString();
}
}

QString reasonText(const QString &line)
{
    const OutputLine said = readLine(line);
    if (!saidByClient(said))
        return QStringLiteral("The server answered: ") + lastOf(said.text);
    if (kShellLine.match(said.text).hasMatch())
        return QStringLiteral("The shell reported: ") + lastOf(said.text);
    return QStringLiteral("The ftp client reported: ") + lastOf(said.text);
}

bool isLoginReply(const OutputLine &line)
{
    // A reply's last line: the text inside a reply is no login.
    return line.final && line.code != 0 && (line.code == 230 || line.text.contains(kLoggedIn, Qt::CaseInsensitive));
}

bool failedOneAddress(const OutputLine &line)
{
    static const QRegularExpression oneAddress(QStringLiteral(
        "^ftp: Can't (?:connect to|create socket for connection to|set socket non-blocking for connect to"
        "|\\w+ socket flags for connect to) `[^`]*': "));
    return line.code == 0 && oneAddress.match(line.text).hasMatch();
}

bool endsLoginAttempt(const OutputLine &line)
{
    if (line.code != 0)
        return false;
    // The client's warnings all start with its name; anything the shell
    // says means the client did not even start.
    if (line.text.startsWith(QLatin1String("ftp: "))) {
        static const QRegularExpression defaults(QStringLiteral("; using defaults$"));
        return !failedOneAddress(line) && !defaults.match(line.text).hasMatch();
    }
    return kShellLine.match(line.text).hasMatch() || line.text == QLatin1String("Not connected.")
        || line.text.startsWith(QLatin1String("Login failed"));
}

namespace {
bool saysMissing(const QString &text)
{
    static const QRegularExpression missing(
        QStringLiteral("no such file|not found|not exist|doesn't exist|cannot find|can't find"),
        QRegularExpression::CaseInsensitiveOption);
    return missing.match(text).hasMatch();
}

bool saysRefused(const QString &text)
{
    static const QRegularExpression denied(QStringLiteral("denied|permission|not allowed|forbidden|not readable"),
                                           QRegularExpression::CaseInsensitiveOption);
    return denied.match(text).hasMatch();
}
}

bool setsUpData(const OutputLine &line)
{
    return line.final && (line.code == 227 || line.code == 229 || line.code == 200);
}

SizeAnswer readSize(const OutputLine &line, bool prompted)
{
    if (!prompted || !line.final || line.code < 200)
        return {};
    if (line.code == 213) {
        bool ok = false;
        const qint64 n = line.text.mid(4).trimmed().toLongLong(&ok);
        return {Existence::Exists, ok && n >= 0 ? n : -1};
    }
    if (line.code != 550)
        return {Existence::Unknown};
    // Servers stat the name in the current folder, so a file nobody may
    // read is still found, and a stat fails only for a name that is not
    // there (or is no file). ProFTPD says "No such file or directory",
    // pure-ftpd "Can't check for file existence", vsftpd "Could not get
    // file size." and pyftpdlib "... is not retrievable."; a denial (a
    // server's rule for that name) is none of these.
    static const QRegularExpression missing(QStringLiteral("could not get file size|is not retrievable|can.t check for file existence"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (isNotFoundReply(line) || missing.match(line.text).hasMatch())
        return {Existence::Missing};
    return {Existence::Unknown};
}

bool opensData(const OutputLine &line)
{
    return line.final && (line.code == 150 || line.code == 125);
}

bool endsSession(const OutputLine &line)
{
    return line.final && (line.code == 421 || line.code == 221);
}

bool isNotFoundReply(const OutputLine &line)
{
    if (!line.final || line.code != 550)
        return false;
    // "No such file or directory" and a denial in one reply leave it open.
    return saysMissing(line.text) && !saysRefused(line.text);
}

bool isUnclearRefusal(const OutputLine &line)
{
    return line.final && line.code == 550 && !saysMissing(line.text) && !saysRefused(line.text);
}

bool refusesFolder(const OutputLine &line)
{
    return line.final && line.code == 550;
}

QString folderRefusal(const QString &folder, const QString &reply)
{
    // A file of that name is no folder either.
    static const QRegularExpression noFolder(QStringLiteral("not a directory"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString text = readLine(reply).text;
    const bool missing = (saysMissing(text) || noFolder.match(text).hasMatch()) && !saysRefused(text);
    return QStringLiteral("The folder '") + folder
        + (missing ? QStringLiteral("' cannot be found on ") : QStringLiteral("' cannot be found or opened on "));
}

qint64 bytesReported(const OutputLine &line, bool received)
{
    if (line.code != 0)
        return -1;
    const QRegularExpressionMatch m = (received ? kReceivedLine : kSentLine).match(line.text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

}

}
