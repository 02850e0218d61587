#include "transfer/access_file_builder.h"

#include "transfer/access_file_parser.h"

#include <QStringDecoder>

namespace tarnwick::access_file {

std::optional<QByteArray> lineEnd(const QString &serverOs)
{
    if (serverOs.isEmpty() || serverOs == QLatin1String("0"))
        return QByteArray("\n");
    if (serverOs == QLatin1String("1"))
        return QByteArray("\r");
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

QStringList buildLines(const QString &switch403, const QStringList &carriedOver, const QStringList &addresses)
{
    QStringList lines = ruleHeader(switch403);
    // The bare pair would override a file's own Order and Allow lines.
    const bool bare = switch403.isEmpty() || switch403 == QLatin1String("0");
    if (bare && hasOwnOrderOrAllow(carriedOver))
        lines = {QString()};
    lines.reserve(lines.size() + carriedOver.size() + addresses.size());
    for (const QString &line : carriedOver)
        lines.append(line.trimmed());
    for (const QString &address : addresses)
        lines.append(QStringLiteral("deny from ") + address.trimmed());
    return lines;
}

QString decodeText(const QByteArray &bytes, bool *latin1)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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
    for (const QString &line : lines) {
        out.append(latin1 ? line.trimmed().toLatin1() : line.trimmed().toUtf8());
        out.append(*end);
    }
    return out;
}

QByteArray build(const QString &switch403, const QStringList &carriedOver, const QStringList &addresses,
                 const QString &serverOs)
{
    return encodeLines(buildLines(switch403, carriedOver, addresses), serverOs);
}

}
