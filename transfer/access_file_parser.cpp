#include "transfer/access_file_parser.h"

#include "core/address_rule.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tarnwick {

namespace {

// Words and trimming are Apache's own throughout: only its blanks separate
// words, so "1.2.3.4<U+00A0>5.6.7.8" is one word (a host name to Apache),
// never two addresses.
bool startsWithWord(QStringView trimmed, QLatin1StringView word)
{
    return trimmed.startsWith(word, Qt::CaseInsensitive)
        && (trimmed.size() == word.size() || isApacheBlank(trimmed.at(word.size())));
}

// "deny from" at the start of the directive; the rest when it is one.
bool denyRule(QStringView trimmed, QStringView *rest)
{
    if (!startsWithWord(trimmed, QLatin1StringView("deny")))
        return false;
    QStringView after = apacheTrimmed(trimmed.mid(4));
    if (!startsWithWord(after, QLatin1StringView("from")))
        return false;
    *rest = after.mid(4);
    return true;
}

// An access rule Apache refuses, and the whole file with it: a strict
// beginning of one ("d", "deny fro", "allow fr", "order" alone, as a cut
// leaves it), a Deny or Allow without "from" or hosts, an Allow of an
// address Apache cannot read, or an Order it does not know. A Deny naming
// such an address is listed instead, for the owner to see.
bool refusedRule(QStringView trimmed)
{
    const QList<QStringView> ws = apacheWords(trimmed);
    if (ws.isEmpty())
        return false;
    const QString first = ws[0].toString().toLower();
    for (const QLatin1StringView rule : {QLatin1StringView("deny"), QLatin1StringView("allow"),
                                        QLatin1StringView("order")}) {
        if (first.size() < rule.size() && rule.startsWith(first))
            return ws.size() == 1;
    }
    if (first == QLatin1String("order")) {
        static const QStringList orders{"allow,deny", "deny,allow", "mutual-failure"};
        return ws.size() != 2 || !orders.contains(ws[1].toString().toLower());
    }
    if (first != QLatin1String("deny") && first != QLatin1String("allow"))
        return false;
    if (ws.size() < 3 || ws[1].compare(QLatin1StringView("from"), Qt::CaseInsensitive) != 0)
        return true;
    if (first == QLatin1String("allow")) {
        for (qsizetype i = 2; i < ws.size(); ++i) {
            if (ws[i].startsWith(QLatin1Char('#')))
                break;
            if (isAddressShaped(ws[i]) && !apacheReadsAddress(ws[i]))
                return true;
        }
    }
    return false;
}

QString collapsed(QStringView text)
{
    QStringList parts;
    for (QStringView w : apacheWords(text))
        parts.append(w.toString());
    return parts.join(QLatin1Char(' ')).toLower();
}

bool isHostName(QStringView w)
{
    bool letter = false;
    QStringView name = w.startsWith(QLatin1Char('.')) ? w.mid(1) : w;
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.contains(QLatin1StringView("..")))
        return false;
    for (QChar c : name) {
        if (c.unicode() > 127)
            return false;
        if (c.isLetter())
            letter = true;
        else if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return false;
    }
    return letter;
}

// A word of a deny rule that names hosts: an address, a range or a host
// name, readable or not. "all", "env=..." and anything else Apache would not
// take for a host are rules, never rows of the list.
bool isHost(QStringView w)
{
    if (w.compare(QLatin1StringView("all"), Qt::CaseInsensitive) == 0
        || w.startsWith(QLatin1StringView("env="), Qt::CaseInsensitive))
        return false;
    return isAddressShaped(w) || isHostName(w);
}

// The hosts a deny rule names, or false when it names anything else.
bool hostsOf(QStringView rest, QStringList *hosts)
{
    // Apache refuses a trailing comment; what precedes it is what was meant.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest = rest.left(hash);
    const QList<QStringView> ws = apacheWords(rest);
    QStringList out;
    for (qsizetype i = 0; i < ws.size(); ++i) {
        // A repeated "deny from" inside the rule separates hosts.
        if (i + 1 < ws.size() && ws[i].compare(QLatin1StringView("deny"), Qt::CaseInsensitive) == 0
            && ws[i + 1].compare(QLatin1StringView("from"), Qt::CaseInsensitive) == 0) {
            ++i;
            continue;
        }
        if (!isHost(ws[i]))
            return false;
        out.append(ws[i].toString());
    }
    *hosts = out;
    return true;
}

// Sections with a configuration of their own: Apache lets their access
// rules replace the folder's for what they match, so nothing inside them
// belongs to the folder's own rules.
bool isOwnContext(const QString &name)
{
    static const QStringList names{"files", "filesmatch", "if", "elseif", "else", "directory", "directorymatch",
                                   "location", "locationmatch", "virtualhost"};
    return names.contains(name);
}

// Where a deny rule's hosts can be rows: the top level, a top-level <Limit>
// or a top-level <LimitExcept>.
enum class Place { Top, Limit, LimitExcept, Other };

enum class Kind { Blank, Comment, Continued, Open, Close, Directive };

struct LineInfo
{
    Kind kind = Kind::Blank;
    QStringList sections;  // enclosing sections, outermost first, lower case
    QString text;          // the directive as Apache reads it, trimmed; joined lines included
};

QStringView withoutLineEnd(QStringView line)
{
    while (!line.isEmpty() && (line.back() == QLatin1Char('\n') || line.back() == QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// Classifies every line and names the sections around it. A directive that
// goes on over several lines is classified by its joined text; the lines it
// joins are Continued.
QList<LineInfo> analyse(const QStringList &lines)
{
    QList<LineInfo> out;
    out.reserve(lines.size());
    QStringList stack;
    bool continued = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        LineInfo info;
        info.sections = stack;
        const bool joined = continued;
        continued = continuesLine(lines[i]);
        if (joined) {
            info.kind = Kind::Continued;
            out.append(info);
            continue;
        }
        QString whole;
        for (qsizetype k = i; k < lines.size(); ++k) {
            const QStringView part = withoutLineEnd(lines[k]);
            if (!continuesLine(lines[k])) {
                whole += part;
                break;
            }
            whole += part.chopped(1);
        }
        const QStringView t = apacheTrimmed(whole);
        info.text = t.toString();
        if (t.isEmpty())
            info.kind = Kind::Blank;
        else if (t.startsWith(QLatin1Char('#')))
            info.kind = Kind::Comment;
        else if (t.startsWith(QLatin1StringView("</"))) {
            info.kind = Kind::Close;
            if (!stack.isEmpty())
                stack.removeLast();
            info.sections = stack;
        } else if (t.startsWith(QLatin1Char('<'))) {
            info.kind = Kind::Open;
            qsizetype end = 1;
            while (end < t.size() && !isApacheBlank(t.at(end)) && t.at(end) != QLatin1Char('>'))
                ++end;
            stack.append(t.mid(1, end - 1).toString().toLower());
        } else {
            info.kind = Kind::Directive;
        }
        out.append(info);
    }
    return out;
}

Place placeOf(const LineInfo &info)
{
    if (info.sections.isEmpty())
        return Place::Top;
    if (info.sections.size() == 1 && info.sections[0] == QLatin1String("limit"))
        return Place::Limit;
    if (info.sections.size() == 1 && info.sections[0] == QLatin1String("limitexcept"))
        return Place::LimitExcept;
    return Place::Other;
}

// Whether a host word of a deny rule is a row of the list. Hosts of a
// <LimitExcept> are refused only for the methods it does not name, which a
// row written back anywhere else would not keep, so only a word that takes
// the whole file down is listed there, for the owner to remove.
bool isRow(Place place, QStringView word)
{
    return place == Place::Top || place == Place::Limit || (place == Place::LimitExcept && !apacheReadsAddress(word));
}

// The hosts of a deny rule in a top-level section, when the line is one:
// a whole directive on one line, naming hosts only.
bool sectionRule(const QString &line, const LineInfo &info, QStringList *hosts)
{
    QStringView rest;
    const Place place = placeOf(info);
    return (place == Place::Limit || place == Place::LimitExcept) && info.kind == Kind::Directive
        && !continuesLine(line) && denyRule(info.text, &rest) && hostsOf(rest, hosts);
}

QString addressKey(const QString &address)
{
    return apacheTrimmed(address).toString().toLower();
}

// The methods a rule of a top-level section refuses, in words, from the
// section's opening line; empty where it refuses every method.
QString methodsOf(Place place, const QString &opening)
{
    if (place != Place::Limit && place != Place::LimitExcept)
        return {};
    QString named = opening;
    if (named.endsWith(QLatin1Char('>')))
        named.chop(1);
    const QList<QStringView> ws = apacheWords(named);
    QStringList methods;
    for (qsizetype i = 1; i < ws.size(); ++i)
        methods.append(ws[i].toString());
    const QString list = methods.join(QLatin1StringView(", "));
    return place == Place::Limit ? QStringLiteral("Refused for %1 only, by its rule in %2").arg(list, opening)
                                 : QStringLiteral("Refused for every method but %1, by its rule in %2")
                                       .arg(list, opening);
}

bool parseLink(const QString &link, qsizetype *line, qsizetype *word)
{
    const qsizetype dot = link.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    bool okLine = false, okWord = false;
    *line = QStringView(link).left(dot).toLongLong(&okLine);
    *word = QStringView(link).mid(dot + 1).toLongLong(&okWord);
    return okLine && okWord && *line >= 0 && *word >= 0;
}

QString shiftedLink(const QString &link, qsizetype by)
{
    qsizetype line = 0, word = 0;
    return parseLink(link, &line, &word) ? sectionRuleLink(line + by, word) : link;
}

bool inOwnContext(const LineInfo &info)
{
    for (const QString &s : info.sections)
        if (isOwnContext(s))
            return true;
    return false;
}

}

bool continuesLine(QStringView line)
{
    // Apache joins only at a backslash right before the line end, however
    // many backslashes precede it; a blank after it ends the directive.
    return withoutLineEnd(line).endsWith(QLatin1Char('\\'));
}

bool hasOwnOrderOrAllow(const QStringList &lines)
{
    const QList<LineInfo> infos = analyse(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (infos[i].kind != Kind::Directive || inOwnContext(infos[i]))
            continue;
        const QStringView t = infos[i].text;
        if (startsWithWord(t, QLatin1StringView("order")) || startsWithWord(t, QLatin1StringView("allow")))
            return true;
    }
    return false;
}

ParsedAccessFile parseAccessFile(const QStringList &lines)
{
    ParsedAccessFile out;
    const QList<LineInfo> infos = analyse(lines);

    // The rule header the upload writes, at the top of the file.
    QList<qsizetype> nonBlank;
    for (qsizetype i = 0; i < lines.size() && nonBlank.size() < 6; ++i)
        if (infos[i].kind != Kind::Blank)
            nonBlank.append(i);
    const auto matches = [&](qsizetype from, std::initializer_list<const char *> texts) {
        qsizetype k = from;
        for (const char *text : texts) {
            if (k >= nonBlank.size() || collapsed(lines[nonBlank[k]]) != QLatin1String(text))
                return false;
            ++k;
        }
        return true;
    };
    QList<bool> header(lines.size(), false);
    qsizetype top = 0;
    if (matches(0, {"<files 403.shtml>", "order allow,deny", "allow from all", "</files>"})) {
        for (qsizetype k = 0; k < 4; ++k)
            header[nonBlank[k]] = true;
        top = 4;
    }
    QStringList pair;
    if (matches(top, {"order allow,deny", "allow from all"})) {
        for (qsizetype k = top; k < top + 2; ++k) {
            header[nonBlank[k]] = true;
            pair.append(lines[nonBlank[k]]);
        }
    }

    QString section;  // the opening line of the top-level section the line is in
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LineInfo &info = infos[i];
        if (info.kind == Kind::Open && info.sections.isEmpty())
            section = info.text;
        if (header[i] || info.kind == Kind::Blank)
            continue;
        QStringView rest;
        QStringList hosts;
        // Never written back: Apache refuses the whole file for it.
        if (info.kind == Kind::Directive && !continuesLine(lines[i]) && refusedRule(info.text)) {
            out.dropped.append({i + 1, info.text});
            continue;
        }
        // A rule that goes on over several lines stays as written.
        if (placeOf(info) == Place::Top && info.kind == Kind::Directive && !continuesLine(lines[i])
            && denyRule(info.text, &rest) && hostsOf(rest, &hosts)) {
            // With no host Apache refuses the whole file; the build leaves
            // it out, and the user is told so.
            if (hosts.isEmpty())
                out.dropped.append({i + 1, info.text});
            for (const QString &host : std::as_const(hosts)) {
                out.addresses.append(host);
                out.methods.append(QString());
                out.rules.append(QString());
            }
            continue;
        }
        // A section's rule stays in its section; the build writes back there
        // the hosts of it whose rows are still listed.
        if (sectionRule(lines[i], info, &hosts)) {
            const QString methods = methodsOf(placeOf(info), section);
            for (qsizetype k = 0; k < hosts.size(); ++k) {
                if (!isRow(placeOf(info), hosts[k]))
                    continue;
                out.addresses.append(hosts[k]);
                out.methods.append(methods);
                out.rules.append(sectionRuleLink(out.carried.size(), k));
            }
        }
        out.carried.append(lines[i]);
    }

    // The bare pair is the upload's only where the build would write it back.
    if (!pair.isEmpty() && hasOwnOrderOrAllow(out.carried)) {
        out.carried = pair + out.carried;
        for (QString &rule : out.rules)
            if (!rule.isEmpty())
                rule = shiftedLink(rule, pair.size());
    }
    return out;
}

QString sectionRuleLink(qsizetype line, qsizetype word)
{
    return QString::number(line) + QLatin1Char('.') + QString::number(word);
}

QStringList placeSectionHosts(const QStringList &carried, const QStringList &addresses, const QStringList &rules,
                              QStringList *topLevel)
{
    const QList<LineInfo> infos = analyse(carried);
    QList<QStringList> hosts(carried.size());
    QList<bool> isRule(carried.size(), false);
    for (qsizetype i = 0; i < carried.size(); ++i)
        isRule[i] = sectionRule(carried[i], infos[i], &hosts[i]);

    // The hosts still listed, by their rule's line and their place in it. A
    // link that names no such host, or one of another address, is no link:
    // its row goes to the top level as any row added.
    QHash<qsizetype, QSet<qsizetype>> listed;
    topLevel->clear();
    for (qsizetype r = 0; r < addresses.size(); ++r) {
        qsizetype line = -1, word = -1;
        if (parseLink(rules.value(r), &line, &word) && line < carried.size() && isRule[line]
            && word < hosts[line].size() && isRow(placeOf(infos[line]), hosts[line][word])
            && addressKey(hosts[line][word]) == addressKey(addresses[r]) && !listed[line].contains(word)) {
            listed[line].insert(word);
            continue;
        }
        topLevel->append(addresses[r]);
    }

    QStringList out;
    out.reserve(carried.size());
    for (qsizetype i = 0; i < carried.size(); ++i) {
        if (!isRule[i]) {
            out.append(carried[i]);
            continue;
        }
        const QStringList &words = hosts[i];
        const QSet<qsizetype> kept = listed.value(i);
        QStringList left;
        for (qsizetype k = 0; k < words.size(); ++k)
            if (!isRow(placeOf(infos[i]), words[k]) || kept.contains(k))
                left.append(words[k]);
        if (left.size() == words.size())
            out.append(carried[i]);
        else if (!left.isEmpty())
            out.append(QStringLiteral("deny from ") + left.join(QLatin1Char(' ')));
    }
    return out;
}

QStringList splitFetchedLines(const QString &text)
{
    // Apache ends a line at LF alone; a CR before it belongs to the line end
    // and a CR anywhere else is a blank inside the line. A file with no LF at
    // all is one an earlier "Mac" upload wrote with CR line ends: its lines
    // are read as they were meant, and the upload writes them so Apache
    // reads them.
    const QChar end = text.contains(QLatin1Char('\n')) ? QLatin1Char('\n') : QLatin1Char('\r');
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) != end)
            continue;
        qsizetype stop = i;
        if (end == QLatin1Char('\n') && stop > start && text.at(stop - 1) == QLatin1Char('\r'))
            --stop;
        lines.append(text.mid(start, stop - start));
        start = i + 1;
    }
    if (start < n || lines.isEmpty())
        lines.append(text.mid(start));
    return lines;
}

}
