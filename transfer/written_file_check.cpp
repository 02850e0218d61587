/*
 * Judges from a file's listing before an upload and the written file's listing after it whether
 * the server stored a new file, which mode to set on it and what to tell the user. judge is called
 * first and builds the state that every other method only reads. settingNote goes to the
 * transcript before the mode is set. Afterwards afterSet, notSet or notSeen builds the message for
 * how setting it went, sharing sentences from storedText, readersText and setIdText.
 */
#include "transfer/written_file_check.h"

#include "transfer/ftp_client.h"

namespace tarnwick::ftp {

namespace {

// A new file whose group may be anyone's: what the old group (and an owner
// that changed) could read, everyone else may read, and only the owner may
// write. 0640 and 0660 become 0644; the group's set-id bit goes with it.
int repairedMode(int before, bool ownerChanged)
{
    // Folds the old group bits onto the other bits and keeps only read and execute, so no write
    // survives beyond the owner. For example, 0750 gives 0775 & 05 = 5, and the result is 0755;
    // 0700 gives 0 and stays 0700.
    int everyone = ((before >> 3) | before) & 05;
    // A changed owner that could read passes that read on: 0600 with a new owner becomes 0644.
    if (ownerChanged && (before & 0400))
        everyone |= 04;
    // The mask 05700 keeps set-user-id, sticky and the owner bits, and drops set-group-id.
    return (before & 05700) | (everyone << 3) | everyone;
}

}

// Each field is true only when isShownName accepts the name in both listings; one unshown side is
// enough to make it false.
ListingProof ListingProof::of(const ListingEntry &before, const ListingEntry &after)
{
    return {isShownName(before.owner) && isShownName(after.owner),
            isShownName(before.group) && isShownName(after.group)};
}

// Changes in owner and group count only where the proof allows them; mark and link changes always
// count.
WrittenFileCheck WrittenFileCheck::judge(const std::optional<ListingEntry> &before, int newFileMode,
                                         const ListingEntry &after, const ListingProof &proof)
{
    WrittenFileCheck check;
    check.m_before = before;
    check.m_listed = after.mode;
    // A file the upload made gets a mode only when one was asked for and the listing differs:
    // newFileMode 0644 with 0600 listed sets 0644, while 0644 listed leaves m_set at -1.
    if (!before) {
        if (newFileMode >= 0 && after.mode != newFileMode)
            check.m_set = newFileMode;
        return check;
    }
    const bool ownerChanged = proof.owner && after.owner != before->owner;
    const bool groupChanged = proof.group && after.group != before->group;
    if (ownerChanged)
        check.m_ownerChange =
            QStringLiteral("its owner is listed as %1 (it was listed as %2)").arg(after.owner, before->owner);
    if (groupChanged)
        check.m_groupChange =
            QStringLiteral("its group is listed as %1 (it was listed as %2)").arg(after.group, before->group);
    // When both markers are set but differ, only the old one is named, as no longer marked.
    if (after.marker != before->marker)
        check.m_markChanges << (before->marker.isNull()
                                    ? QStringLiteral("the listing now marks it with \"%1\"").arg(after.marker)
                                    : QStringLiteral("the listing no longer marks it with \"%1\"").arg(before->marker));
    if (after.links != before->links)
        check.m_markChanges
            << (after.links == 1 ? QStringLiteral("it is listed with one name (it was listed with %1)").arg(before->links)
                                 : QStringLiteral("it is listed with %1 names (it was listed with %2)")
                                       .arg(after.links)
                                       .arg(before->links));
    // The server overwrote in place, or its listing hides what it did.
    if (after.mode == before->mode && !ownerChanged && !groupChanged && check.m_markChanges.isEmpty())
        return check;
    // The bits the old mode had that the new listing lacks.
    const int gone = before->mode & ~after.mode;
    // This is the set-id case only when nothing else changed, no bit was added and every bit gone
    // is 04000 or 02000. Before 04755 and after 0755 give m_setIdGone 04000, and repairedMode then
    // sets 04755 again.
    if (!ownerChanged && !groupChanged && check.m_markChanges.isEmpty() && !(after.mode & ~before->mode)
        && !(gone & ~06000))
        check.m_setIdGone = gone;
    check.m_set = repairedMode(before->mode, ownerChanged);
    return check;
}

QString WrittenFileCheck::settingNote(const QString &target) const
{
    // The first form is for a new file whose listing already shows the mode to be set, e.g. 0644
    // both listed and wanted.
    if (m_listed == m_set && newFileStored())
        return QStringLiteral("The server stored %1 as a new file; setting its permissions to %2, whatever the "
                              "listing shows.")
            .arg(target, modeText(m_set));
    return QStringLiteral("%1 is listed as %2 after the upload; setting its permissions to %3.")
        .arg(target, modeText(m_listed), modeText(m_set));
}

// With only a mark changed, 0644 repairs to 0644 and nothing is told, while 0640 repairs to 0644,
// which differs from before, so it is told.
bool WrittenFileCheck::ownersToTell() const
{
    // A mode merely set back to what it was is no news; anything that
    // changes who may read or write the file is.
    return newFileStored()
        && (!m_ownerChange.isEmpty() || !m_groupChange.isEmpty() || m_set != m_before->mode
            || (m_before->mode & 0022));
}

// The text ends without a full stop, because each caller goes on with its own clause.
QString WrittenFileCheck::storedText(const QString &target) const
{
    QStringList changes;
    for (const QString &change : {m_ownerChange, m_groupChange}) {
        if (!change.isEmpty())
            changes << change;
    }
    changes += m_markChanges;
    QString text = QStringLiteral("The server stored the upload of %1 as a new file").arg(target);
    text += changes.isEmpty() ? QStringLiteral(" (the listing shows its permissions changed). ")
                              : QStringLiteral(": ") + changes.join(QStringLiteral("; ")) + QStringLiteral(". ");
    // With no group change proven, the group may still be new, so the message says so.
    if (m_groupChange.isEmpty())
        text += QStringLiteral("Its group may then be new, whatever name the listing shows, and ");
    return text + QStringLiteral("FTP cannot set an owner or a group");
}

QString WrittenFileCheck::readersText(int mode) const
{
    // Only the other-read bit decides which text is chosen; group read plays no part.
    return mode & 0004 ? QStringLiteral("it is readable by every user of the server, so that the web server can still "
                                        "read it")
                       : QStringLiteral("only its owner can read it");
}

QString WrittenFileCheck::setIdText(const QString &target) const
{
    // m_setIdGone holds only set-id bits here; any value other than 06000 or 04000 is taken as
    // 02000.
    const QString bits = m_setIdGone == 06000 ? QStringLiteral("set-user-id and set-group-id bits are")
        : m_setIdGone == 04000               ? QStringLiteral("set-user-id bit is")
                                             : QStringLiteral("set-group-id bit is");
    // Linux drops set-group-id when someone outside the group writes the
    // file, so this alone proves no new file.
    const QString cleared = m_setIdGone == 02000
        ? QStringLiteral("The system clears that bit when someone outside the file's group writes it in place, and a "
                         "server that stores each upload as a new file drops it too")
        : QStringLiteral("The system clears such bits when the file is written in place, and a server that stores "
                         "each upload as a new file drops them too");
    return QStringLiteral("The %1 gone from %2: it is listed as %3 after the upload (it was listed as %4). %5; the "
                          "listing cannot tell which happened.")
        .arg(bits, target, modeText(m_listed), modeText(m_before->mode), cleared);
}

WrittenFileCheck::Told WrittenFileCheck::afterSet(const QString &target) const
{
    // The set-id case comes first; newFileStored is false then, so ownersToTell would stay silent.
    if (m_setIdGone) {
        QString text = setIdText(target) + QStringLiteral(" So its permissions are now %1: ").arg(modeText(m_set))
            + readersText(m_set) + QLatin1Char('.');
        // repairedMode dropped any group or other write, so the message says that write went.
        if (m_before->mode & 0022)
            text += QStringLiteral(" Users other than its owner could also write it; now only its owner can.");
        return {Kind::SetId, text};
    }
    // This returns Kind::None with empty text.
    if (!ownersToTell())
        return {};
    QString text = storedText(target) + QStringLiteral(", so its permissions are now ") + modeText(m_set);
    if (m_set != m_before->mode)
        text += QStringLiteral(" (listed as %1 before)").arg(modeText(m_before->mode));
    text += QStringLiteral(": ") + readersText(m_set) + QLatin1Char('.');
    // Other write is checked before group write, so at most one of the two sentences is added.
    if (m_before->mode & 0002)
        text += QStringLiteral(" Every user of the server could also write it; now only its owner can.");
    else if (m_before->mode & 0020)
        text += QStringLiteral(" The group it had could also write it; that group can no longer write it, only its "
                               "owner can.");
    return {Kind::Owners, text};
}

WrittenFileCheck::Told WrittenFileCheck::notSet(const QString &target, const QString &reply, const QString &why) const
{
    // Both modes are formatted once for every branch below.
    const QString listed = modeText(m_listed);
    const QString wanted = modeText(m_set);
    if (m_setIdGone)
        return {Kind::SetId, setIdText(target)
                    + QStringLiteral(" Its permissions could not be set to %1, which every user of the server could "
                                     "read: if the server stored a new file of another group, the web server may no "
                                     "longer be able to read it. ")
                          .arg(wanted)
                    + (reply.isEmpty() ? why : reasonText(reply))};
    if (ownersToTell()) {
        // The set mode grants every user read that the old mode lacked, e.g. 0640 before and 0644
        // wanted.
        const bool widened = (m_set & 0004) && !(m_before->mode & 0004);
        QString text = storedText(target);
        text += (widened ? QStringLiteral(", and its permissions could not be set to %1, which every user of the "
                                          "server could read, the web server too (they are listed as %2)")
                         : QStringLiteral(", and its permissions could not be set to %1 (they are listed as %2)"))
                    .arg(wanted, listed);
        // The ending depends on whether the listed mode lets every user read.
        if (m_listed & 0004)
            text += QLatin1Char('.');
        else if (widened)
            text += QStringLiteral(", so the web server may now refuse every visitor.");
        else
            text += QStringLiteral(", so the web server may no longer be able to read the file, and visitors may "
                                   "get an error.");
        if (m_listed & 0022)
            text += QStringLiteral(" Users other than its owner may be able to write it.");
        // The server's reply, passed through reasonText, takes the place of why whenever a reply
        // came.
        return {Kind::Owners, text + QLatin1Char(' ') + (reply.isEmpty() ? why : reasonText(reply))};
    }
    // Mode when there was a file before, NewFileMode when the upload made it.
    const Kind kind = m_before ? Kind::Mode : Kind::NewFileMode;
    if (reply.isEmpty())
        return {kind, QStringLiteral("It was not confirmed that the permissions of %1 were set to %2 (they are "
                                     "listed as %3 after the upload). %4")
                          .arg(target, wanted, listed, why)};
    // With an earlier listing the wording is "set back", since m_set restores it.
    if (m_before)
        return {kind, QStringLiteral("%1 is listed as %2 after the upload (it was listed as %3), and the server "
                                     "refused to set its permissions back: %4")
                          .arg(target, listed, modeText(m_before->mode), reply)};
    return {kind, QStringLiteral("The server refused to set the new file's permissions to %1 (they are listed as "
                                 "%2): %3")
                      .arg(wanted, listed, reply)};
}

WrittenFileCheck::Told WrittenFileCheck::notSeen(const QString &target, int listed) const
{
    const QString wanted = modeText(m_set);
    // A listed value of -1 means the file is missing from the listing after the change.
    const QString seen = listed < 0 ? QStringLiteral("the listing after it does not show the file")
                                    : QStringLiteral("the file is listed as %1 after it").arg(modeText(listed));
    // Nothing more is said when the listing still lets through what the set mode allows; otherwise
    // the risk depends on whether the set mode gave everyone read.
    const QString consequence = listed >= 0 && readableAsSet(listed) ? QStringLiteral(".")
        : (m_set & 0004) ? QStringLiteral(", so the web server may refuse every visitor.")
                         : QStringLiteral(", so the web server may no longer be able to read the file.");
    if (ownersToTell())
        return {Kind::Owners, storedText(target)
                    + QStringLiteral(", and the server answered that it set its permissions to %1, but %2: the server "
                                     "did not set them")
                          .arg(wanted, seen)
                    + consequence};
    // SetId takes precedence over Mode, which takes precedence over NewFileMode.
    const Kind kind = m_setIdGone ? Kind::SetId : m_before ? Kind::Mode : Kind::NewFileMode;
    QString text = m_setIdGone ? setIdText(target) + QLatin1Char(' ') : QString();
    text += QStringLiteral("The server answered that it set the permissions of %1 to %2, but %3: the server did not "
                           "set them")
                .arg(target, wanted, seen)
        + consequence;
    return {kind, text};
}

bool WrittenFileCheck::readableAsSet(int listed) const
{
    // Every read bit of the set mode must be listed, and no group or other write may be listed
    // beyond it. For m_set 0644, listed 0755 passes, while 0664 fails on its extra group write
    // 0020.
    return (listed & m_set & 0444) == (m_set & 0444) && !(listed & ~m_set & 0022);
}

}
