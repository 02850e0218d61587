#pragma once

// The command-line ftp client (tnftp) as the FTP console palettes drive it.
//
// Credentials never travel in a command line: the invocation line names the
// user only ("ftp ftp://USER@SERVER:PORT", "-A" after "ftp" for active
// mode) and the password waits in a private netrc file that the palette's
// shell names in NETRC; the client reads it when it logs in.
//
// Quoting:
//  - the invocation line is read by sh: USER is percent-encoded and the whole
//    URL is one shell-quoted word;
//  - get/put/delete lines are read by the client's own parser: every value in
//    them goes through escapeArgument();
//  - values holding control characters (a line break would end the line and
//    start another command) are refused: check refusal() before writing a
//    script, and show its message.
//
// Replies: the palettes know pure-ftpd's texts below and, for any server,
// the reply codes as the client prints them (readLine()). A reply to a
// command the palette typed follows the client's prompt "ftp> "; the
// client's own automatic commands after the login are answered before its
// first prompt. See tests/support/ftp_server.h for full transcripts.
//
// Stalls: the palette watches them itself (FtpPalette), never the client.
// Without a stall limit the client gives up a reply after 60 s ("421
// Service not available, remote server timed out") and closes the
// connection, and servers then drop an upload they were still reading
// from the network's buffers (pure-ftpd does): a put runs in a client
// started with the stall limit as its reply wait, and listings in one
// without it.
// The client's own stall limit ("-q") arms a once-a-second SIGALRM without
// SA_RESTART for every data transfer; the reader of a listing gives up on
// the first read it interrupts ("Reading from network: Interrupted system
// call", then ABOR and 426), so any listing that waits for data for a
// moment (a slow line, a big folder) was cut. Transfers to and from files
// retry such a read; listings do not.

#include "core/netrc_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarnwick {

namespace ftp {

// Reply substrings, matched anywhere in a line.
inline const QString kLoggedIn = QStringLiteral("OK. Current directory is ");
inline const QString kLogout = QStringLiteral("Logout.");

// The message shown when a value would carry a control character into a line.
inline const QString kControlCharacterMessage = QStringLiteral(
    "This connection cannot be used: its server, user name, password, port, path or file name "
    "holds a control character (such as a line break or a tab). Please correct the bookmark or "
    "choose another file.");

// "'...'" for sh: one word whatever the text holds.
QString shellQuote(const QString &word);

// A value for a get/put/delete line: a backslash before every ASCII
// character that is not a letter or digit, so the client's parser reads the
// value as one literal argument. Characters beyond ASCII pass unchanged (they
// mean nothing to that parser).
QString escapeArgument(const QString &value);

bool hasControlCharacters(const QString &text);

// kControlCharacterMessage when the account or any of the other values (paths,
// file names) holds a control character; otherwise the empty text.
QString refusal(const FtpAccount &account, const QStringList &otherValues = {});

// The longest line the terminal passes whole in canonical mode, in bytes,
// its line end not counted: the rest of a longer one is dropped, and the
// client would act on what is left (a shallower folder).
inline constexpr int kLineLimit = 4095;

// 1 to 65535, digits only.
bool isPort(const QString &port);
// A host name (letters, digits, hyphens and dots, in labels that neither
// start nor end with a hyphen, the last no number the resolver would read
// as part of an address: "0x7f000001", "1.0x7f", "127.1"), an IPv4 address
// in dotted decimal, or an IPv6 address with or without brackets. Nothing
// else reaches a URL.
bool isHost(const QString &host);

// What is wrong with the server, port, user name or password of a
// bookmark, the field named ("The port '2121/x' is not ..."); empty when
// nothing is. The password is never shown, only its length. An empty user
// name or password is refused: the client would ask for it.
QString fieldProblem(const FtpAccount &account);

// Everything checked before a transfer of the bookmark `bookmarkName`
// starts a client, in this order: control characters (refusal() above),
// the fields (fieldProblem(), the bookmark named), and the length of every
// line the transfer may type: `remote` is the file's path as the bookmark
// names it (its folder, then the name), `locals` the local files it may
// read or write. The empty text when it may start.
QString refusal(const QString &bookmarkName, const FtpAccount &account, const QString &remote,
                const QStringList &locals);
// The length of a line as the terminal counts it: its UTF-8 bytes.
int typedLength(const QString &line);

// "ftp -v ftp://USER@SERVER:PORT" (mode "0", or any mode when
// alwaysPassive), "ftp -A -v ftp://USER@SERVER:PORT" (mode "1"): the
// progress meter on, the URL shell-quoted and USER
// percent-encoded, an IPv6 address in brackets; the empty text for any
// other mode.
// replyWaitSeconds > 0: "-q N" too, the client's wait for a reply (and its
// own stall limit), for a put only: it cuts listings.
QString invocationLine(const FtpAccount &account, bool alwaysPassive = false, int replyWaitSeconds = 0);

// Seconds a transfer may go without progress before the palette gives it
// up: 600, or the environment's TARNWICK_FTP_STALL_SECONDS (1 to 3600).
// Long, because an upload's wait for the put's final reply shows no
// progress, and a slow server may still be reading what the network
// buffered: a 1 MB put at 12 KB/s outlasts 60 s there.
int stallSeconds();
// A download's stall limit: stallSeconds(), at most 60. Nothing is buffered
// ahead of a download's progress, so a stalled one need not wait as long.
int downloadStallSeconds();

// What the client's progress meter (the partial line it rewrites after each
// CR) says has moved: its last state without the rate and the time, which
// change while nothing moves. Empty where the text is no meter.
QString meterPosition(const QString &partialLine);
// The client shows its prompt and waits for a command.
bool atPrompt(const QString &partialLine);

// "quote SIZE NAME": one name's length, and whether it is there, asked of
// the server alone (readSize() reads the answer).
QString sizeLine(const QString &remote);

QString getLine(const QString &remote, const QString &local);
QString putLine(const QString &local, const QString &remote);
QString deleteLine(const QString &remote);
QString renameLine(const QString &from, const QString &to);

// A name for an upload's temporary file in the same folder as `remote`
// (whose folder part is everything up to its last "/"). It starts with
// ".ht", which web servers are set up never to serve.
QString temporaryName(const QString &remote);

// One line of the client's output.
struct OutputLine
{
    // What the line is, as the terminal's reader (terminal_reader.h) knows
    // it from the lines before it.
    enum class Kind {
        Reply,  // a reply's first or last line
        ReplyText,  // a line inside a reply begun "NNN-": the server's text
        Data,  // a transfer's data, between its 150 and the reply after it
        Count,  // the client's count of a transfer's bytes
        Client,  // the client's (or the shell's) own line
    };
    QString text;  // the line without the client's leading prompts
    bool prompted = false;  // it followed a prompt: the answer to a typed command
    // The reply's code; 0 for the client's own lines and data. Inside an
    // open reply, that reply's code (and final false).
    int code = 0;
    bool final = false;  // "NNN text": a reply's last line (not "NNN-text")
    Kind kind = Kind::Client;
    QString raw = {};  // the line as the terminal showed it

    bool isFailureReply(bool probesPossible) const;
};
// One line judged alone, as if no reply were open: only the terminal's
// reader (terminal_reader.h), which knows the lines before it, and texts
// already judged (a reason to show) are read so. Also read at exit: it,
// bytesReported() and meterPosition() keep no function-local static.
OutputLine readLine(const QString &line);

// The client prepares a data connection (227/229 for passive, a 200 to
// PORT/EPRT): the final reply after it answers the transfer's command.
bool setsUpData(const OutputLine &line);
// The server opens the data connection of a transfer or listing (150/125).
bool opensData(const OutputLine &line);
// The server ends the session (421) or says goodbye (221).
bool endsSession(const OutputLine &line);

// A line in which the client reports a failure of its own: no connection, a
// lost or stalled one, a local file that cannot be read or written.
bool isClientError(const OutputLine &line);

// The line is the client's (or the shell's) own, not a server's reply: the
// client prints two lines of its own with a reply's code ("421 Service not
// available, remote server timed out. Connection closed" and "... remote
// server has closed connection") when it gives a connection up itself.
bool saidByClient(const OutputLine &line);
// Why a step failed, credited to whoever said it: "The server answered: "
// for a server's reply, "The ftp client reported: " for the client's own
// line, "The shell reported: " where the client did not even start.
QString reasonText(const QString &line);

// The reply that ends the login: pure-ftpd's text or any final 230.
bool isLoginReply(const OutputLine &line);

// Before the login, a line in which the client (or the shell that runs it)
// gives up: a malformed URL or port, a host it cannot look up, no address
// that answers, a refused login. Not the note on one address that refused
// while others are left to try: the client goes on with the next. Lines
// inside a multi-line reply are the server's text and never count; the
// caller knows when one is open.
bool endsLoginAttempt(const OutputLine &line);
// One address of a name with several (IPv6 and IPv4 above all) failed, and
// why ("ftp: Can't connect to `ADDRESS:PORT': Connection refused"); the
// client tries the next and sums up, without the reason, when none is left.
bool failedOneAddress(const OutputLine &line);

// A 550 that says the file is not there. Any other 550 (no permission to
// read it, a folder of that name, a wording not known here) means a file
// may well exist: taking it for a missing one would let a new file be built
// over one nobody could read.
bool isNotFoundReply(const OutputLine &line);
// A 550 that says neither that the file is missing nor that it is refused
// ("Failed to open file."): the name's SIZE, or a listing of the folder,
// must tell.
bool isUnclearRefusal(const OutputLine &line);

// The server refused to go into a folder (550 to a "cd"): it is not there,
// or this account may not open it. Other failures of a "cd" (a 4xx, a lost
// connection) say nothing of the folder.
bool refusesFolder(const OutputLine &line);
// The status line for such a refusal, the server's name to follow: the
// folder as the bookmark names it "cannot be found" where the reply says
// there is no such folder, "cannot be found or opened" where it says access
// is denied or gives no cause (vsftpd: "Failed to change directory.").
QString folderRefusal(const QString &folder, const QString &reply);

enum class Existence { Waiting, Exists, Missing, Unknown };
struct SizeAnswer
{
    Existence exists = Existence::Waiting;
    qint64 length = -1;  // N of "213 N"; -1 where none was given
};
// One line of the answer to sizeLine(); prompted: the answer has begun.
// Missing only where the server says the name is not there; a refusal, an
// unknown command or another wording is Unknown.
SizeAnswer readSize(const OutputLine &line, bool prompted);
// N of "N bytes received in ..." (received) or "N bytes sent in ..."; else -1.
qint64 bytesReported(const OutputLine &line, bool received);

}

}
