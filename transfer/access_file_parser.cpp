#include "transfer/access_file_parser.h"

namespace tarnwick {

namespace {

bool isSpace(QChar c)
{
    return c.isSpace();
}

// The words of a text, split at any white space.
QList<QStringView> words(QStringView text)
{
    QList<QStringView> out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || isSpace(text.at(i));
        if (space && start >= 0) {
            out.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return out;
}

bool startsWithWord(QStringView trimmed, QLatin1StringView word)
{
    return trimmed.startsWith(word, Qt::CaseInsensitive)
        && (trimmed.size() == word.size() || isSpace(trimmed.at(word.size())));
}

// "deny from" at the start of the directive; the rest when it is one.
bool denyRule(QStringView trimmed, QStringView *rest)
{
    if (!startsWithWord(trimmed, QLatin1StringView("deny")))
        return false;
    QStringView after = trimmed.mid(4).trimmed();
    if (!startsWithWord(after, QLatin1StringView("from")))
        return false;
    *rest = after.mid(4);
    return true;
}

QString collapsed(QStringView trimmed)
{
    return trimmed.toString().simplified().toLower();
}

bool isSectionStart(QStringView trimmed)
{
    return trimmed.startsWith(QLatin1Char('<')) && !trimmed.startsWith(QLatin1StringView("</"))
        && trimmed.endsWith(QLatin1Char('>'));
}

// A section opened by the user; the 403 page block is the builder's own.
bool isUserSectionStart(QStringView trimmed)
{
    return isSectionStart(trimmed) && collapsed(trimmed) != QLatin1String("<files 403.shtml>");
}

}

ParsedAccessFile parseAccessFile(const QStringList &lines)
{
    ParsedAccessFile out;
    // Depth of the user's own sections (<Files x>, <Limit GET>, <IfModule m>
    // ...): their rules apply only inside them, so they are carried over as
    // they stand; a "deny from all" lifted out of one would shut the site.
    int sectionDepth = 0;
    for (const QString &line : lines) {
        const QStringView trimmed = QStringView(line).trimmed();
        if (sectionDepth > 0 || isUserSectionStart(trimmed)) {
            if (trimmed.startsWith(QLatin1StringView("</")))
                --sectionDepth;
            else if (isSectionStart(trimmed))
                ++sectionDepth;
            out.carried.append(line);
            continue;
        }
        QStringView rest;
        if (denyRule(trimmed, &rest)) {
            const qsizetype hash = rest.indexOf(QLatin1Char('#'));
            if (hash >= 0)
                rest = rest.left(hash);
            // A repeated "deny from" inside the rule separates addresses.
            const QList<QStringView> ws = words(rest);
            for (qsizetype i = 0; i < ws.size(); ++i) {
                if (i + 1 < ws.size() && ws[i].compare(QLatin1StringView("deny"), Qt::CaseInsensitive) == 0
                    && ws[i + 1].compare(QLatin1StringView("from"), Qt::CaseInsensitive) == 0) {
                    ++i;
                    continue;
                }
                out.addresses.append(ws[i].toString());
            }
            continue;
        }
        if (startsWithWord(trimmed, QLatin1StringView("order"))
            || trimmed.contains(QLatin1StringView("order allow"), Qt::CaseInsensitive)
            || trimmed.contains(QLatin1StringView("allow from all"), Qt::CaseInsensitive))
            continue;
        out.carried.append(line);
    }

    // Blank lines go, except a blank first line (the header's leading empty line).
    QStringList kept;
    kept.reserve(out.carried.size());
    for (qsizetype i = 0; i < out.carried.size(); ++i) {
        if (i == 0 || !QStringView(out.carried[i]).trimmed().isEmpty())
            kept.append(out.carried[i]);
    }

    // The 403 page block the builder writes around its header.
    QStringList result;
    result.reserve(kept.size());
    bool inBlock = false;
    for (const QString &row : kept) {
        const QStringView t = QStringView(row).trimmed();
        if (!inBlock && collapsed(t) == QLatin1String("<files 403.shtml>")) {
            inBlock = true;
            continue;
        }
        if (inBlock && collapsed(t) == QLatin1String("</files>")) {
            inBlock = false;
            continue;
        }
        result.append(row);
    }
    out.carried = std::move(result);
    return out;
}

QStringList splitFetchedLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n || lines.isEmpty())
        lines.append(text.mid(start));
    return lines;
}

}
