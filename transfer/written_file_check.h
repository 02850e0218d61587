#pragma once

// What a write left of the site's file, judged from its listing before the
// write and the written file's listing after it: the mode to set and what
// to tell.
//
// Only what a listing can prove counts. A listed mode, owner, group, ACL
// or attribute mark or link count that changed shows that the server
// stored a new file (pure-ftpd -0, ProFTPD HiddenStores), except a set-id
// bit gone alone: the system clears it on a write in place too. Nothing shows that a group stayed the same: names may be
// made up and still look real (ProFTPD DirFakeUser/DirFakeGroup "~" list
// every file under the login's own names), or be hidden ("ftp"). So after
// a new file the group is unknown: the read the old group had goes to
// everyone else, nobody but the owner keeps write, and the mode is set
// even where the listing already shows it (ProFTPD DirFakeMode lists one
// mode for every file). Where nothing listed changed, nothing is set.

#include "transfer/remote_folder.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick::ftp {

// What the two listings show of who owns the file: none where either
// lists no name or "ftp" (vsftpd hide_ids, ProFTPD DirFakeUser/DirFakeGroup).
struct ListingProof
{
    bool owner = false;
    bool group = false;
    static ListingProof of(const ListingEntry &before, const ListingEntry &after);
};

class WrittenFileCheck
{
public:
    // before: the site's file as listed before the write; none where the
    // upload made it, which then should have newFileMode (-1: the
    // server's own mode will do).
    static WrittenFileCheck judge(const std::optional<ListingEntry> &before, int newFileMode,
                                  const ListingEntry &after, const ListingProof &proof);

    // The mode to set; -1: nothing.
    int modeToSet() const { return m_set; }
    // The written file's mode as listed.
    int listedMode() const { return m_listed; }
    // For the transcript, before the mode is set.
    QString settingNote(const QString &target) const;

    enum class Kind { None, NewFileMode, Mode, SetId, Owners };
    struct Told
    {
        Kind kind = Kind::None;
        QString text;
    };
    // Once the mode is set, or where none was to be.
    Told afterSet(const QString &target) const;
    // The server refused the mode (its reply), or it was not confirmed
    // (`why`, with no reply).
    Told notSet(const QString &target, const QString &reply, const QString &why) const;
    // The server accepted the mode, but the listing after it shows `listed`
    // (-1: not the file at all).
    Told notSeen(const QString &target, int listed) const;
    // A file listed so after the mode was set can be read by every reader
    // the set mode lets read, and written by no one else.
    bool readableAsSet(int listed) const;

private:
    // The server stored a new file whose owner or group is unknown.
    bool newFileStored() const { return m_before && m_set >= 0 && !m_setIdGone; }
    // Worth a message even once the mode is set.
    bool ownersToTell() const;
    QString storedText(const QString &target) const;
    QString readersText(int mode) const;
    QString setIdText(const QString &target) const;

    std::optional<ListingEntry> m_before;
    int m_listed = -1;  // the written file's mode as listed
    int m_set = -1;
    QString m_ownerChange;  // "its owner is now X (it was Y)", where the listings show it
    QString m_groupChange;
    QStringList m_markChanges;  // an ACL or attribute mark, a link count
    int m_setIdGone = 0;  // the only listed change: these set-id bits went
};

}
