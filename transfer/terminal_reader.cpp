#include "transfer/terminal_reader.h"

#include <QRegularExpression>

namespace tarnwick::ftp {

namespace {
// Made before main: the reader also runs at exit (see the header).
// The client's questions as it prints them: "Name (HOST:USER): ",
// "Password:", "Account:", a confirmation "WHAT NAME [anpqy?]? " and
// "... Retry (y/n)? ".
const QRegularExpression kQuestion(QStringLiteral(
    "^(?:Name \\(.*\\): ?|Password: ?|Account: ?|.* \\[anpqy\\?\\]\\? ?|.*\\(y/n\\)\\? ?)$"));
}

void TerminalReader::reset()
{
    m_open = 0;
    m_data = false;
}

OutputLine TerminalReader::read(const QString &raw)
{
    OutputLine line = readLine(raw);
    if (m_open != 0) {
        // Only the same code and a space ends it; the client's own line
        // with a code ends it too: the connection is gone. Neither follows
        // a prompt, which the client prints once a reply has ended: a
        // prompt before it is the server's text.
        const bool ends = !line.prompted && ((line.code == m_open && line.final) || (line.code != 0 && saidByClient(line)));
        if (ends) {
            m_open = 0;
            if (opensData(line))
                m_data = true;
            else if (line.code >= 200)
                m_data = false;
            return line;
        }
        OutputLine text;
        text.raw = raw;
        text.text = raw;
        text.code = m_open;
        text.final = false;
        text.kind = OutputLine::Kind::ReplyText;
        return text;
    }
    if (line.prompted)
        m_data = false;
    if (line.kind == OutputLine::Kind::Reply) {
        if (!line.final) {
            m_open = line.code;
        } else if (opensData(line)) {
            m_data = true;
        } else if (line.code >= 200) {
            m_data = false;
        }
        return line;
    }
    if (line.kind == OutputLine::Kind::Client && m_data && !line.prompted)
        line.kind = OutputLine::Kind::Data;
    return line;
}

QString TerminalReader::clientQuestion(const QString &partial)
{
    QString last = partial;
    while (last.endsWith(QLatin1Char('\r')))
        last.chop(1);
    last = last.mid(last.lastIndexOf(QLatin1Char('\r')) + 1);
    if (last.isEmpty() || !kQuestion.match(last).hasMatch())
        return {};
    return last.trimmed();
}

QString TerminalReader::questionText(const QString &question)
{
    QString why;
    if (question.startsWith(QLatin1String("Password")))
        why = QStringLiteral("The server asked for a password, and the bookmark gives none the client could send.");
    else if (question.startsWith(QLatin1String("Name")))
        why = QStringLiteral("The client has no user name to log in with.");
    else if (question.startsWith(QLatin1String("Account")))
        why = QStringLiteral("The server asked for an account besides the user name and password, which Tarnwick "
                             "does not give.");
    else
        why = QStringLiteral("The client wanted a confirmation that Tarnwick does not give.");
    return QStringLiteral("The ftp client asked \"") + question + QStringLiteral("\" and waited for a typed answer. ")
        + why + QStringLiteral(" Nothing was typed into it, and the step was given up.");
}

}
