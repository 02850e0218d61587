#include "transfer/access_file_builder.h"

#include "core/address_rule.h"
#include "transfer/access_file_parser.h"

#include <QStringDecoder>

namespace tarnwick::access_file {

std::optional<QByteArray> lineEnd(const QString &serverOs)
{
    // Apache ends lines at LF on a Mac too; a file of CR line ends is one
    // line to it.
    if (serverOs.isEmpty() || serverOs == QLatin1String("0") || serverOs == QLatin1String("1"))
        return QByteArray("\n");
    if (serverOs == QLatin1String("2"))
        return QByteArray("\r\n");
    return std::nullopt;
}

bool isValidServerOs(const QString &serverOs)
{
    return lineEnd(serverOs).has_value();
}

QStringList ruleHeader(const QString &switch403)
{
    if (switch403.isEmpty() || switch403 == QLatin1String("0"))
        return {QString(), QStringLiteral("order allow,deny"), QStringLiteral("allow from all")};
    if (switch403 == QLatin1String("1"))
        return {QString(), QStringLiteral("<Files 403.shtml>"), QStringLiteral("order allow,deny"),
                QStringLiteral("allow from all"), QStringLiteral("</Files>")};
    return {};
}

namespace {

QString withoutLineEnd(const QString &line)
{
    qsizetype n = line.size();
    while (n > 0 && (line.at(n - 1) == QLatin1Char('\n') || line.at(n - 1) == QLatin1Char('\r')))
        --n;
    return line.left(n);
}

// The lines as they go to the server. Apache reads the lines of a directive
// that goes on over several lines as one, blanks and all, so those go as they
// came; so does a line whose trimmed text would end in a backslash, which
// would join the next line to it. Every other line loses the blanks Apache
// skips at its ends, and only those: any other character is part of it.
QStringList forServer(const QStringList &lines)
{
    QStringList out;
    out.reserve(lines.size());
    bool joined = false;
    for (const QString &line : lines) {
        const QStringView trimmed = apacheTrimmed(line);
        const bool continues = continuesLine(line);
        if (joined || continues || trimmed.endsWith(QLatin1Char('\\')))
            out.append(withoutLineEnd(line));
        else if (trimmed.size() == line.size())
            out.append(line);  // shared, not copied: most lines have nothing to trim
        else
            out.append(trimmed.toString());
        joined = continues;
    }
    return out;
}

}

QStringList buildLines(const QString &switch403, const QStringList &fetchedCarried, const QStringList &listed,
                       const QStringList &rules)
{
    QStringList addresses;
    const QStringList carriedOver = placeSectionHosts(fetchedCarried, listed, rules, &addresses);
    QStringList lines = ruleHeader(switch403);
    // The bare pair would override a file's own Order and Allow lines.
    const bool bare = switch403.isEmpty() || switch403 == QLatin1String("0");
    if (bare && hasOwnOrderOrAllow(carriedOver))
        lines = {QString()};
    lines.reserve(lines.size() + carriedOver.size() + addresses.size());
    lines.append(forServer(carriedOver));
    // A file that ends inside such a directive: the empty line ends it where
    // the file did, not in the first deny line.
    if (!carriedOver.isEmpty() && continuesLine(carriedOver.constLast()))
        lines.append(QString());
    const QLatin1StringView deny("deny from ");
    for (const QString &address : addresses) {
        const QStringView trimmed = apacheTrimmed(address);
        QString line;
        line.reserve(deny.size() + trimmed.size());
        line.append(deny).append(trimmed);
        lines.append(std::move(line));
    }
    return lines;
}

QString decodeText(const QByteArray &bytes, bool *latin1)
{
    // A byte order mark is kept: to Apache it is the start of the first word.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    const bool notUtf8 = utf8.hasError();
    if (latin1)
        *latin1 = notUtf8;
    return notUtf8 ? QString::fromLatin1(bytes) : text;
}

QByteArray encodeLines(const QStringList &lines, const QString &serverOs, bool latin1)
{
    const std::optional<QByteArray> end = lineEnd(serverOs);
    if (!end)
        return {};
    QByteArray out;
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + end->size();
    out.reserve(size);
    for (const QString &line : forServer(lines)) {
        out.append(latin1 ? line.toLatin1() : line.toUtf8());
        out.append(*end);
    }
    return out;
}

QByteArray build(const QString &switch403, const QStringList &carriedOver, const QStringList &addresses,
                 const QString &serverOs, const QStringList &rules)
{
    return encodeLines(buildLines(switch403, carriedOver, addresses, rules), serverOs);
}

}
