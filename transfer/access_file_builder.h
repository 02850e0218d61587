#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick::access_file {

// The line end for a "Server OS" setting: "" and "0" (Linux) LF, "1" (Mac)
// LF as well, "2" (Windows) CR LF: Apache splits lines at LF alone.
// Any other text has none; callers refuse to write rather than produce an
// empty file for the server.
std::optional<QByteArray> lineEnd(const QString &serverOs);
bool isValidServerOs(const QString &serverOs);

// The rule header chosen by the "403 SHTML" switch: "1" wraps the two rules
// in the block of the 403 page, "0" or empty writes them bare, anything else
// writes none.
QStringList ruleHeader(const QString &switch403);

// The output lines of a build: rule header, carried-over lines and one
// "deny from " line per address not written back into the section rule its
// link in `rules` names (placeSectionHosts; a row without one is the top
// level's), each trimmed of Apache's blanks, except the lines of a
// directive that Apache reads over several lines (a line ending in a
// backslash and the lines it joins): those keep every blank, losing only
// their line end, and an empty line ends such a directive at the end of the
// carried-over lines. When the carried-over lines
// hold Order or Allow rules of their own, the bare header keeps only its
// empty line: its "allow from all" would let in whom those rules refuse.
QStringList buildLines(const QString &switch403, const QStringList &carriedOver, const QStringList &addresses,
                       const QStringList &rules = {});

// The bytes of a file for the server: every line trimmed of Apache's blanks
// alone, every other character kept (but for the lines
// of a directive that goes on over several lines, as above) and followed by
// the line end, the last one included. Empty for an invalid setting. Lines read
// from a file that was not UTF-8 go back in Latin-1, byte for byte.
QByteArray encodeLines(const QStringList &lines, const QString &serverOs, bool latin1 = false);

// Text of a downloaded file: UTF-8 when it is valid UTF-8 (a byte order mark
// included, as a character), else Latin-1, so that writing it back with the
// same encoding changes no byte.
QString decodeText(const QByteArray &bytes, bool *latin1 = nullptr);

// buildLines() and encodeLines() in one.
QByteArray build(const QString &switch403, const QStringList &carriedOver, const QStringList &addresses,
                 const QString &serverOs, const QStringList &rules = {});

}
