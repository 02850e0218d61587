#pragma once

// A direct put over a site's file is never cut by the program's end, not
// even by exit(): Qt's X11 support calls it from inside the event loop when
// the display is lost. The exit handlers then run with no event loop and no
// window to use, so the put is followed here from its client's terminal
// alone, with the client's own line readers, which keep no function-local
// static: those made after the handler was registered are already
// destroyed when it runs.
//
// What the write left is then checked as an Upload checks it
// (WrittenFileCheck), in the same client: the put's client may wait long
// for replies ("-q", see ftp_client.h), which may cut a listing, but a
// listing of one name comes at once, and one that was cut is a check not
// made, told at the next start. Starting another client here would need
// its login followed too, with nothing left to show it.

#include "transfer/ftp_client.h"
#include "transfer/remote_folder.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {
class Shell;
}

namespace tarnwick::put_at_exit {

// What the client of a direct put printed after the put was sent.
class PutEnd
{
public:
    // bytes: the local file's length, -1 when unknown; replied: the put's
    // 226 was read already.
    PutEnd(qint64 bytes, bool replied) : m_bytes(bytes), m_replied(replied) {}
    // One whole line, as the terminal's reader read it.
    void read(const ftp::OutputLine &line);
    // The server confirmed the put (226) and the client counted every byte
    // (it prints no count for an empty file).
    bool whole() const { return m_replied && (m_bytes == 0 || m_counted); }
    // The bytes the client counted (-1: it gave no count), and the failure
    // reply it printed (empty: none).
    qint64 sent() const { return m_sent; }
    QString failure() const { return m_failure; }

private:
    qint64 m_bytes;
    bool m_replied;
    bool m_counted = false;
    qint64 m_sent = -1;
    QString m_failure;
};

// The check of the written file, once its client is back at its prompt.
struct Check
{
    QString target;  // the site's file as the bookmark names it
    QString name;  // the file's name in the client's folder
    QString listLine;  // its listing, with options
    QString plainListLine;  // the same for a server that refuses them
    std::optional<ftp::ListingEntry> before;  // none: the upload made it
    int newFileMode = -1;
    // Set: no listing can show what the write left, and this says why; the
    // check ends with it, unmade.
    QString unprovable = {};
    // Where the client writes the listing's data; empty: the terminal.
    QString listingFile = {};
    // Once it ended. sound: the file was listed as the web server could
    // read it before (any mode it needed listed as set); told: what an
    // Upload's window would say of it, or why it was not checked.
    std::function<void(bool sound, const QString &told)> done = {};
};

// A client whose command on the site's file must end before the program.
struct Job
{
    Shell *shell = nullptr;
    // The put itself: what its client prints is judged, and `whole` runs
    // once the site's file is whole. None: a command after it (a chmod, a
    // listing).
    std::optional<PutEnd> put = {};
    std::function<void()> whole = {};
    // Runs where the put ended short: why, as a message tells it, and the
    // bytes the client counted (-1: none).
    std::function<void(const QString &why, qint64 counted)> cut = {};
    // Runs once the command ended (the put whole).
    std::optional<Check> check = {};
    // Sent once the command ended: deletes what an upload that will not
    // reach the site left beside its file. Empty: nothing.
    QString discard = {};
};

// Blocks until every job's client is back at its prompt after answering,
// or has ended, or has shown no progress for stallSeconds (a listing or a
// chmod: no reply for replySeconds); the shells' own readers keep taking
// what the clients print meanwhile.
void finish(std::vector<Job> jobs, int stallSeconds, int replySeconds);

}
