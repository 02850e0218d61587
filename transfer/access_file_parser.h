#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// A line of the fetched file the build leaves out although it is no rule
// the upload wrote: an access rule Apache refuses, and the whole file with
// it (a "deny from" that names no host, a rule cut short such as "deny fro",
// an unknown Order).
struct DroppedLine
{
    qsizetype number = 0;  // from 1, in the fetched lines
    QString text;          // trimmed
};

// What a downloaded .htaccess gives: the denied hosts, in file order, and
// the lines to carry over into the rebuilt file.
struct ParsedAccessFile
{
    QStringList addresses;
    QStringList carried;  // as fetched, line end included
    // For each address, the rule it was read from: empty for the top level,
    // else sectionRuleLink() of its rule in `carried` and its place there.
    QStringList rules;
    // For each address, the methods its rule refuses, in words, where its
    // rule refuses only some; empty for the top level, which refuses all.
    QStringList methods;
    QList<DroppedLine> dropped;
};

// Parses fetched lines (each may end in a line end). Letter case is ignored.
// Words are split and trimmed at Apache's blanks alone (isApacheBlank): a
// word holding any other character, a no-break space say, names no host of
// the list, and a line that starts with one is no directive of ours.
// Apache must decide every request the same way after the rebuilt file
// replaces this one, so only what the upload writes itself is taken out:
//  - the rule header at the top of the file: the "<Files 403.shtml>" block
//    with its two rules, and the bare "order allow,deny" / "allow from all"
//    pair when the rest of the file has no Order or Allow of its own (the
//    build writes that pair back only then);
//  - "deny from H ..." at the top level whose words all name hosts
//    (addresses, ranges, host names): one address per word. An
//    address-shaped word Apache cannot read is listed too: it makes Apache
//    refuse the whole file, so the owner must see it to remove it. A
//    trailing "# ..." is not part of the hosts. A rule naming "all" or
//    "env=..." stays where it stands.
// Such a rule inside a top-level <Limit> stays in its section, as carried,
// and its hosts are listed as well, each with a link to that rule: the build
// writes back there the hosts whose rows are still listed
// (placeSectionHosts), so they keep refusing only the methods named.
// A "deny from" naming no host, and every other access rule Apache refuses
// (cut short, no "from", an unknown Order, an Allow of an address it cannot
// read), is left out and told in `dropped`.
// Inside a top-level <LimitExcept> only a word Apache cannot read is listed.
// Every other line is carried over in place: Order and Allow lines, other
// sections whole, commented-out rules, a directive (or comment) that goes on
// over several lines, all of its lines and whatever they hold. Blank lines
// go, except one that ends a directive which goes on over several lines.
ParsedAccessFile parseAccessFile(const QStringList &lines);

// Whether lines hold an Order or Allow directive that governs the folder
// itself, not only a <Files>-like section of it. The bare header pair would
// change such a file's meaning ("allow from all" beats every Deny under
// Deny,Allow and opens an Allow,Deny list to everyone), so the build leaves it
// out then, and the parse keeps such a pair as the file's own.
bool hasOwnOrderOrAllow(const QStringList &lines);

// Whether Apache joins the next line to this one (which may end in its line
// end): the line ends in a backslash right before its line end. A blank after
// the backslash ends the directive there, with the backslash as its last
// character; a doubled backslash still joins, losing one. The joined line
// keeps the blanks at the start of the next one.
bool continuesLine(QStringView line);

// The link a row keeps to host `word` (counted from 0 among the hosts) of
// the section rule on carried line `line`.
QString sectionRuleLink(qsizetype line, qsizetype word);

// The carried-over lines with each deny rule of a top-level <Limit> or
// <LimitExcept> cut to the hosts whose rows are still listed: a row belongs
// to the rule its link in `rules` (parallel to `addresses`, missing = none)
// names, never to another rule of the same address. The rows left out of
// every section (no link, or one to no such host) go to `topLevel`, in
// order. A rule left without hosts goes; every other line stays as it is.
QStringList placeSectionHosts(const QStringList &carried, const QStringList &addresses, const QStringList &rules,
                              QStringList *topLevel);

// Splits a file's text into lines as Apache reads them: LF (or CR LF) ends a
// line, and a lone CR is a blank inside it. A text with no LF but CRs (what an
// earlier "Mac" setting wrote) is split at CR. An empty text is one empty
// line; a final line end does not start another line.
QStringList splitFetchedLines(const QString &text);

}
