#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// What a downloaded .htaccess gives: the denied addresses, in file order, and
// the lines to carry over into the rebuilt file.
struct ParsedAccessFile
{
    QStringList addresses;
    QStringList carried;  // as fetched, line end included
};

// Parses fetched lines (each may end in a line end). Letter case is ignored.
//  - "deny from A B ..." (after leading blanks) gives one address per word;
//    a trailing "# comment" is not part of them; an empty rule gives none.
//  - Order directives and lines holding "order allow" or "allow from all"
//    belong to the rule header the builder writes: dropped.
//  - The user's own sections (<Files x> ... </Files>, <Limit>, <IfModule>
//    ...) are carried over whole, their rules included.
//  - Every other line is carried over, a commented-out rule included. Blank
//    lines after the first carried line are dropped, and so is the
//    "<Files 403.shtml>" ... "</Files>" pair the builder writes around its
//    header; other <Files> sections and ErrorDocument lines stay.
ParsedAccessFile parseAccessFile(const QStringList &lines);

// Splits a file's text into lines as the fetch reads them: LF, CRLF and CR
// all end a line; an empty text is one empty line; a final line end does not
// start another line.
QStringList splitFetchedLines(const QString &text);

}
