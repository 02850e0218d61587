#include "transfer/access_file_parser.h"

#include "core/address_rule.h"

#include <QHash>

#include <algorithm>

namespace tarnwick {

namespace {

// Words of a text, split at any white space.
QList<QStringView> words(QStringView text)
{
    QList<QStringView> out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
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
        && (trimmed.size() == word.size() || trimmed.at(word.size()).isSpace());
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

QString collapsed(QStringView text)
{
    return text.toString().simplified().toLower();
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
    const QList<QStringView> ws = words(rest);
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
        const QStringView t = QStringView(whole).trimmed();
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
            while (end < t.size() && !t.at(end).isSpace() && t.at(end) != QLatin1Char('>'))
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
    return address.trimmed().toLower();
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

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LineInfo &info = infos[i];
        if (header[i] || info.kind == Kind::Blank)
            continue;
        QStringView rest;
        QStringList hosts;
        // A rule that goes on over several lines stays as written.
        if (placeOf(info) == Place::Top && info.kind == Kind::Directive && !continuesLine(lines[i])
            && denyRule(info.text, &rest) && hostsOf(rest, &hosts)) {
            out.addresses.append(hosts);
            continue;
        }
        // A section's rule stays in its section; the build writes back there
        // the hosts of it that are still listed.
        if (sectionRule(lines[i], info, &hosts))
            for (const QString &host : std::as_const(hosts))
                if (isRow(placeOf(info), host))
                    out.addresses.append(host);
        out.carried.append(lines[i]);
    }

    // The bare pair is the upload's only where the build would write it back.
    if (!pair.isEmpty() && hasOwnOrderOrAllow(out.carried))
        out.carried = pair + out.carried;
    return out;
}

QStringList placeSectionHosts(const QStringList &carried, QStringList *addresses)
{
    const QList<LineInfo> infos = analyse(carried);
    QList<QStringList> rules(carried.size());
    QList<bool> isRule(carried.size(), false);
    for (qsizetype i = 0; i < carried.size(); ++i)
        isRule[i] = sectionRule(carried[i], infos[i], &rules[i]);
    if (!isRule.contains(true))
        return carried;

    QHash<QString, qsizetype> listed;
    for (const QString &address : std::as_const(*addresses))
        ++listed[addressKey(address)];
    QHash<QString, qsizetype> taken;
    QStringList out;
    out.reserve(carried.size());
    for (qsizetype i = 0; i < carried.size(); ++i) {
        if (!isRule[i]) {
            out.append(carried[i]);
            continue;
        }
        const QStringList &hosts = rules[i];
        QStringList kept;
        for (const QString &host : std::as_const(hosts)) {
            if (!isRow(placeOf(infos[i]), host)) {
                kept.append(host);
                continue;
            }
            const QString key = addressKey(host);
            qsizetype &left = listed[key];
            if (left > 0) {
                --left;
                ++taken[key];
                kept.append(host);
            }
        }
        if (kept.size() == hosts.size())
            out.append(carried[i]);
        else if (!kept.isEmpty())
            out.append(QStringLiteral("deny from ") + kept.join(QLatin1Char(' ')));
    }
    if (!taken.isEmpty()) {
        QStringList rest;
        rest.reserve(addresses->size());
        for (const QString &address : std::as_const(*addresses)) {
            const auto it = taken.find(addressKey(address));
            if (it != taken.end() && *it > 0)
                --*it;
            else
                rest.append(address);
        }
        *addresses = rest;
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
