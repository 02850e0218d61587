#include "transfer/transfer_conversation.h"

#include "core/site_file_limit.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tarnwick {

namespace {

bool gone(const ftp::OutputLine &line)
{
    return ftp::isClientError(line) || ftp::endsSession(line);
}

// The client gave up before it sent anything: the local file, or no
// connection at all.
bool nothingSent(const ftp::OutputLine &line)
{
    for (const char *text : {"Not connected.", "Can't open `", "Can't access `", "Can't stat `"}) {
        if (line.text.contains(QLatin1String(text)))
            return true;
    }
    return false;
}

bool accepted(const ftp::OutputLine &line)
{
    return line.final && (line.code == 200 || line.code == 250);
}

// Why a listing failed, credited: a line of the client's or the server's,
// or this program's own finding (no reply came).
QString listingFailure(const QString &failure)
{
    const ftp::OutputLine line = ftp::readLine(failure);
    if (line.code == 0 && !line.text.startsWith(QLatin1String("ftp: ")))
        return failure;
    return ftp::reasonText(failure);
}

const QString kNoAnswer = QStringLiteral("The server no longer answered.");

// An upload under way writes its temporary file at least once every stall
// limit (at most an hour) and renames it within minutes of its last write:
// a temporary file unchanged for longer belongs to an upload that ended.
constexpr qint64 kLeftoverSeconds = 3600 + 600;

// A put the network's buffers may still hold when the client's 60 s wait
// for its reply ends: more than a server reading 1 KB/s (a host's
// bandwidth limit) takes in that time. A smaller one runs in the client
// as it is.
constexpr qint64 kLongPutBytes = 48 * 1024;

// What the temporary file first gets, to see whether the listing shows a
// mode as set: no target it may replace is listed so (every such one is
// readable by others), and nobody but its owner reads it meanwhile.
constexpr int kProbeMode = 0600;

// Listed alike in every field a reader relies on.
bool sameListing(const ftp::ListingEntry &a, const ftp::ListingEntry &b)
{
    return a.type == b.type && a.mode == b.mode && a.owner == b.owner && a.group == b.group && a.links == b.links
        && a.marker == b.marker;
}

// The written file by a name that holds no pattern, else its folder.
QString writtenFileListLine(const QString &name, bool withOptions, const QString &localFile)
{
    return ftp::listLine(ftp::mayBeExpanded(name) ? QString() : name, withOptions, localFile);
}

}

TransferConversation::TransferConversation(Client &client)
    : m_client(client)
{
}

TransferConversation::~TransferConversation()
{
    removeCheckCopy();
    // A listing given up leaves its data.
    if (!m_listingFile.isEmpty())
        QFile::remove(m_listingFile);
}

void TransferConversation::begin(const std::optional<Upload> &upload)
{
    removeCheckCopy();
    m_stage = Stage::Login;
    m_failure = Failure::None;
    m_reason.clear();
    m_reasonOwn = false;
    m_caveat.clear();
    m_caveatKind = Caveat::None;
    m_prompted = false;
    m_upload = upload;
    m_listingFile = m_client.listingFile();
    m_folder = upload ? ftp::folderOf(upload->target) : QString();
    m_name = upload ? upload->target.mid(m_folder.size()) : QString();
    m_temporary = upload ? ftp::temporaryName(m_name) : QString();
    m_checkGot = false;
    m_sizing = false;
    m_checkLength = -1;
    m_compared = true;
    m_listWithOptions = true;
    m_listing = ftp::FolderListing{};
    m_leftovers.clear();
    m_fallbackReason.clear();
    m_live.reset();
    m_before.reset();
    m_check.reset();
    m_exists = ftp::Existence::Unknown;
    m_targetNew = false;
    m_maybeNew = false;
    m_serverNow = QDateTime();
    m_cleanAsked = false;
    m_tempOnServer = false;
    m_dataStarted = false;
    m_putEnded = false;
    m_counted = -1;
    m_putCut = false;
    m_modeShown = false;
    m_madeUpModes.clear();
    m_longReplyWait = false;
    m_repairAnswered = false;
    m_sound = false;
    m_inspected = false;
    m_inspectedFile.reset();
    m_relaunchStep = RelaunchStep::Login;
    m_next = Stage::Ended;
}

void TransferConversation::send(Stage stage, const QString &line)
{
    m_stage = stage;
    m_prompted = false;
    m_client.sendLine(line);
}

TransferConversation::Outcome TransferConversation::read(const QString &raw)
{
    return read(m_terminal.read(raw));
}

TransferConversation::Outcome TransferConversation::read(const ftp::OutputLine &line)
{
    if (m_stage == Stage::Ended)
        return Outcome::Going;
    if (line.prompted)
        m_prompted = true;

    // A listing's data is the server's free text, and the client's
    // complaints while it reads belong to it: only the listing reads them.
    const bool listing = m_stage == Stage::List || m_stage == Stage::Verify || m_stage == Stage::Recheck;
    if (listing && m_listing.receiving() && line.code == 0)
        return followListing(m_listing.read(line, m_prompted));

    // The old client's goodbye and the new one's login belong to the
    // relaunch.
    if (m_stage == Stage::Relaunch && m_relaunchStep == RelaunchStep::Login)
        return onRelaunch(line);

    // After the login, a lost connection or the client's own error ends
    // every stage.
    if (m_stage != Stage::Login && gone(line)) {
        // The file is written: only the tidying is left undone.
        if (m_stage == Stage::Clock || m_stage == Stage::Clean)
            return succeed();
        if (m_stage == Stage::NewMode || m_stage == Stage::Restore || m_stage == Stage::Recheck)
            return givenUp(ftp::reasonText(line.text));
        if (m_stage == Stage::Relaunch)
            return relaunchFailed(line.text);
        // The client gave up a copy that ran past its bound ("File too large").
        if (m_stage == Stage::Check && !m_sizing) {
            const qint64 got = QFileInfo(m_upload->checkCopy).size();
            const qint64 bound = m_checkLength >= 0 ? m_checkLength : site_file::kLargestBytes;
            if (got > bound)
                return failOwn(Failure::Unchanged,
                               QStringLiteral("The server sent more of the site's file than %1, so it could not be "
                                              "compared.")
                                   .arg(m_checkLength >= 0
                                            ? QStringLiteral("the %1 it announced").arg(site_file::sizeText(m_checkLength))
                                            : QStringLiteral("the largest file Tarnwick reads, %1,")
                                                  .arg(site_file::sizeText(site_file::kLargestBytes))));
        }
        return fail(goneFailure(line), line.text);
    }

    switch (m_stage) {
    case Stage::Login:
        return onLogin(line);
    case Stage::Type:
        return onType(line);
    case Stage::Folder:
        return onFolder(line);
    case Stage::Check:
        return onCheck(line);
    case Stage::Probe:
        return onProbe(line);
    case Stage::List:
        return onList(line);
    case Stage::Clean:
        return onClean(line);
    case Stage::Command:
        return m_upload ? onPut(line) : onCommand(line);
    case Stage::Chmod:
        return onChmod(line);
    case Stage::Verify:
        return onVerify(line);
    case Stage::Rename:
        return onRename(line);
    case Stage::Discard:
        return onDiscard(line);
    case Stage::PlainPut:
        return onPlainPut(line);
    case Stage::NewMode:
        return onNewMode(line);
    case Stage::Recheck:
        return followListing(m_listing.read(line, m_prompted));
    case Stage::Restore:
        return onRestore(line);
    case Stage::Relaunch:
        return onRelaunch(line);
    case Stage::Clock:
        return onClock(line);
    case Stage::Ended:
        break;
    }
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onLogin(const ftp::OutputLine &line)
{
    // The client's own lines before the login are the palette's to judge.
    if (ftp::isLoginReply(line)) {
        m_client.loggedIn();
        if (!m_upload && !m_folder.isEmpty()) {
            send(Stage::Folder, ftp::cdLine(m_folder));
        } else if (!m_upload) {
            m_stage = Stage::Command;
            m_prompted = false;
            m_client.sendCommand();
        } else {
            // The client's own choice of type depends on the server's
            // system; the comparison and the counts need bytes as they are.
            send(Stage::Type, QStringLiteral("binary"));
        }
    } else if (line.isFailureReply(true)) {
        return fail(Failure::Connect, line.text);
    }
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onType(const ftp::OutputLine &line)
{
    // The client's own type line after the login is answered before its
    // first prompt.
    if (!m_prompted)
        return Outcome::Going;
    if (line.final && line.code == 200) {
        if (m_folder.isEmpty())
            return afterFolder();
        send(Stage::Folder, ftp::cdLine(m_folder));
    } else if (line.isFailureReply(false)) {
        return fail(Failure::Unchanged, line.text);
    }
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onFolder(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return Outcome::Going;
    if (accepted(line))
        return afterFolder();
    if (ftp::refusesFolder(line))
        return fail(Failure::Folder, line.text);
    if (line.isFailureReply(false))
        return fail(Failure::Unchanged, line.text);
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::afterFolder()
{
    if (!m_upload) {
        m_stage = Stage::Command;
        m_prompted = false;
        m_client.sendCommand();
        return Outcome::Going;
    }
    if (m_upload->expected || m_upload->expectedMissing || m_upload->inspectOnly) {
        removeCheckCopy();
        m_compared = false;
        // The server's length of the file first: a copy cut short and
        // still answered 226 is not the site's file. The same answer says
        // whether the file is there, should the get not bring it.
        m_sizing = true;
        send(Stage::Check, ftp::sizeLine(m_name));
        return Outcome::Going;
    }
    return startProbe();
}

void TransferConversation::startCheckGet()
{
    m_sizing = false;
    send(Stage::Check, ftp::getLine(m_name, m_upload->checkCopy));
    m_client.transferring(true);
    m_client.watchFile(m_upload->checkCopy);
}

TransferConversation::Outcome TransferConversation::onCheck(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return Outcome::Going;
    if (m_sizing) {
        // Any answer will do: without a length the copy is judged by its bytes.
        const ftp::SizeAnswer answer = ftp::readSize(line, m_prompted);
        if (answer.exists != ftp::Existence::Waiting) {
            m_checkLength = answer.length;
            m_exists = answer.exists;
            // No file the list was read from is that large.
            if (m_checkLength > site_file::kLargestBytes) {
                removeCheckCopy();
                if (m_upload->inspectOnly)
                    return failOwn(Failure::Unchanged, site_file::tooLargeText(m_name, m_checkLength));
                return fail(Failure::SiteChanged);
            }
            startCheckGet();
        }
        return Outcome::Going;
    }
    if (line.final && line.code == 550) {
        // Gone, or no longer readable: either way not the fetched file.
        // Whether it is there the SIZE before the get said.
        m_client.transferring(false);
        if (m_upload->inspectOnly)
            return inspectionDone(false);
        startList(Stage::List, true);
        return Outcome::Going;
    }
    if (line.isFailureReply(true))
        return fail(Failure::Unchanged, line.text);
    if (line.final && line.code == 226) {
        // The client's count and its prompt follow; the listing's answer
        // comes after them, when the copy is closed.
        m_checkGot = true;
        m_client.transferring(false);
        m_exists = ftp::Existence::Exists;
        // The inspection ends at the prompt after the count.
        if (m_upload->inspectOnly)
            return Outcome::Going;
        startList(Stage::List, true);
        return Outcome::Going;
    }
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::startProbe()
{
    send(Stage::Probe, ftp::sizeLine(m_name));
    return Outcome::Going;
}

bool TransferConversation::comparedUnchanged()
{
    if (!m_prompted || m_compared)
        return true;
    if (!checkCopyWhole())
        return false;
    if (!siteFileUnchanged()) {
        fail(Failure::SiteChanged);
        return false;
    }
    return true;
}

TransferConversation::Outcome TransferConversation::onProbe(const ftp::OutputLine &line)
{
    const ftp::Existence exists = ftp::readSize(line, m_prompted).exists;
    if (exists == ftp::Existence::Waiting)
        return Outcome::Going;
    m_exists = exists;
    startList(Stage::List, true);
    return Outcome::Going;
}

void TransferConversation::startList(Stage stage, bool withOptions)
{
    m_listWithOptions = withOptions;
    m_listing = ftp::FolderListing{};
    if (!m_listingFile.isEmpty()) {
        m_listing.writeTo(m_listingFile);
        m_client.watchFile(m_listingFile);
    }
    // The folder itself, by no path a server could expand; the temporary
    // file by a name that holds no pattern.
    if (stage == Stage::Recheck)
        send(stage, writtenFileListLine(m_name, withOptions, m_listingFile));
    else
        send(stage, ftp::listLine(stage == Stage::Verify ? m_temporary : QString(), withOptions, m_listingFile));
}

bool TransferConversation::siteFileUnchanged()
{
    m_compared = true;
    if (!m_upload->expected && !m_upload->expectedMissing)
        return true;
    // Still missing: the SIZE before the get said so, and the get found none.
    bool same = m_upload->expectedMissing && !m_checkGot && m_exists == ftp::Existence::Missing;
    if (m_checkGot && m_upload->expected) {
        QFile copy(m_upload->checkCopy);
        same = copy.open(QIODevice::ReadOnly) && copy.readAll() == *m_upload->expected;
    }
    removeCheckCopy();
    return same;
}

bool TransferConversation::checkCopyWhole()
{
    if (!m_checkGot || m_checkLength < 0)
        return true;
    const qint64 got = QFileInfo(m_upload->checkCopy).size();
    if (got == m_checkLength)
        return true;
    failOwn(Failure::Unchanged, QStringLiteral("The site's file arrived with %1 of the %2 bytes the server gives for it, "
                                               "so it could not be compared.")
                                    .arg(got)
                                    .arg(m_checkLength));
    return false;
}

// A listing's data is no file transfer: its lines are its progress, and
// the no-reply limit holds while it runs.
TransferConversation::Outcome TransferConversation::followListing(ftp::FolderListing::Step step)
{
    if (step != ftp::FolderListing::Step::None && step != ftp::FolderListing::Step::DataOpened
        && !m_listingFile.isEmpty())
        m_client.watchFile(QString());
    switch (step) {
    case ftp::FolderListing::Step::None:
    case ftp::FolderListing::Step::DataOpened:
        return Outcome::Going;
    case ftp::FolderListing::Step::Failed:
        // A listing without end is this program's finding; the server
        // still sends it, so nothing more is asked of this session.
        if (m_listing.endless() && m_stage == Stage::Recheck)
            return notChecked(m_listing.failure(), false);
        if (m_listing.endless())
            return failOwn(Failure::Unchanged, m_listing.failure());
        if (m_stage == Stage::Recheck)
            return notChecked(listingFailure(m_listing.failure()), true);
        return fail(Failure::Unchanged, m_listing.failure());
    case ftp::FolderListing::Step::Complete:
        return listingDone();
    case ftp::FolderListing::Step::Refused:
        // Servers that take no options read "-la" as a name.
        if (m_listWithOptions) {
            startList(m_stage, false);
            return Outcome::Going;
        }
        // A server that hides the name may say it is not there.
        if (m_stage == Stage::Recheck) {
            const QString refusal = m_listing.failure();
            if (ftp::isNotFoundReply(m_listing.refusal()))
                return uncheckable(QStringLiteral("the server does not show it: ") + refusal);
            return notChecked(ftp::reasonText(refusal), true);
        }
        m_listing = ftp::FolderListing{};
        return listingDone();
    }
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::listingDone()
{
    if (m_stage == Stage::Verify)
        return verified();
    if (m_stage == Stage::Recheck)
        return rechecked();
    m_leftovers = m_listing.leftovers();
    m_leftovers.removeAll(m_temporary);
    return startPut();
}

TransferConversation::Outcome TransferConversation::inspectionDone(bool got)
{
    if (!got && m_exists != ftp::Existence::Missing) {
        removeCheckCopy();
        return failOwn(Failure::Unchanged, QStringLiteral("The site's file could not be read, so what an upload would "
                                                          "replace there cannot be said."));
    }
    if (got) {
        if (!checkCopyWhole())
            return Outcome::Failed;
        QFile copy(m_upload->checkCopy);
        if (!copy.open(QIODevice::ReadOnly))
            return failOwn(Failure::Unchanged, m_upload->checkCopy + QStringLiteral(": ") + copy.errorString());
        m_inspectedFile = copy.readAll();
    }
    removeCheckCopy();
    m_inspected = true;
    return succeed();
}

TransferConversation::Outcome TransferConversation::clientAtPrompt()
{
    if (m_stage == Stage::Check && m_checkGot && m_upload && m_upload->inspectOnly)
        return inspectionDone(true);
    if (m_stage != Stage::List && m_stage != Stage::Verify && m_stage != Stage::Recheck)
        return Outcome::Going;
    return followListing(m_listing.clientAtPrompt());
}

TransferConversation::Outcome TransferConversation::onList(const ftp::OutputLine &line)
{
    // The listing's first line follows the prompt that came after the get.
    if (!comparedUnchanged())
        return Outcome::Failed;
    return followListing(m_listing.read(line, m_prompted));
}

TransferConversation::Outcome TransferConversation::startPut()
{
    const ftp::FolderListing::Kind kind = m_listing.kindOf(m_name);
    const bool listed = kind == ftp::FolderListing::Kind::File || kind == ftp::FolderListing::Kind::Other;
    if (m_exists == ftp::Existence::Missing && !listed) {
        m_targetNew = true;
    } else if (m_exists == ftp::Existence::Unknown && !listed) {
        // If the put makes it, nothing here can say so.
        m_maybeNew = true;
        return startPlainPut(QStringLiteral("the server did not say whether it exists."));
    } else {
        const ftp::ListingEntry *live = m_listing.file(m_name);
        if (!live && !m_upload->recordedBefore)
            return startPlainPut(QStringLiteral("the folder's listing does not show its permissions."));
        m_before = m_upload->recordedBefore ? *m_upload->recordedBefore : *live;
        if (!live)
            return startPlainPut(QStringLiteral("the folder's listing does not show it, and an earlier upload that "
                                                "wrote over it was not seen to leave it as it was."));
        // What an earlier write left is no model for a new file.
        if (m_upload->recordedBefore && !sameListing(*live, *m_upload->recordedBefore))
            return startPlainPut(QStringLiteral("an earlier upload that wrote over it left it other than it was "
                                                "(it is listed as %1 %2 %3, and was listed as %4 %5 %6).")
                                     .arg(ftp::modeText(live->mode), live->owner, live->group,
                                          ftp::modeText(m_before->mode), m_before->owner, m_before->group));
        const QString risk = live->renameRisk();
        if (!risk.isEmpty())
            return startPlainPut(risk);
        m_live = *live;
    }
    m_client.replacementBegins();
    return runIn(longPut(), Stage::Command);
}

void TransferConversation::sendRename()
{
    m_renaming = false;
    send(Stage::Rename, ftp::renameLine(m_temporary, m_name));
}

void TransferConversation::renameFromAccepted()
{
    if (m_renaming)
        return;
    // The client sends the new name at once: the server may rename now.
    m_renaming = true;
    m_client.renameBegins();
}

TransferConversation::PutStep TransferConversation::readPut(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return PutStep::Waiting;
    if (ftp::opensData(line)) {
        m_dataStarted = true;
        return PutStep::Waiting;
    }
    // The client's probes of optional commands get 500-504 and go on.
    if (line.isFailureReply(true)) {
        m_client.transferring(false);
        return !m_dataStarted && line.code >= 500 ? PutStep::Refused : PutStep::Failed;
    }
    if (line.final && line.code == 226) {
        m_putEnded = true;
        m_client.transferring(false);
        // The client prints no count for an empty file.
        return m_upload->bytes == 0 ? PutStep::Done : PutStep::Waiting;
    }
    const qint64 sent = ftp::bytesReported(line, false);
    if (sent >= 0)
        m_counted = sent;
    if (sent < 0 || !m_putEnded)
        return PutStep::Waiting;
    return m_upload->bytes < 0 || sent == m_upload->bytes ? PutStep::Done : PutStep::Failed;
}

TransferConversation::Outcome TransferConversation::onCommand(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return Outcome::Going;
    if (line.isFailureReply(false))
        return fail(Failure::Unchanged, line.text);
    if (line.final && line.code == 250)
        return succeed();
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onPut(const ftp::OutputLine &line)
{
    switch (readPut(line)) {
    case PutStep::Waiting:
        return Outcome::Going;
    case PutStep::Refused:
        // A refused name (permission, a dot-file rule) is not a transfer
        // error: no data went, the plain put may still work.
        m_tempOnServer = false;
        return startPlainPut(QStringLiteral("the server refused the temporary name."));
    case PutStep::Failed:
        return fail(Failure::Unchanged, line.text);
    case PutStep::Done:
        break;
    }
    return afterPut();
}

TransferConversation::Outcome TransferConversation::afterPut()
{
    if (m_live)
        send(Stage::Chmod, ftp::chmodLine(kProbeMode, m_temporary));
    else if (m_upload->newFileMode >= 0)
        send(Stage::Chmod, ftp::chmodLine(m_upload->newFileMode, m_temporary));
    else
        sendRename();
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onChmod(const ftp::OutputLine &line)
{
    if (!m_prompted || !line.final || line.code < 200)
        return Outcome::Going;
    if (!m_live) {
        // A new file: the server's mode is worth less than the upload.
        if (!accepted(line))
            setCaveat(Caveat::NewFileMode, QStringLiteral("The server refused to set the new file's permissions to %1: %2")
                                               .arg(ftp::modeText(m_upload->newFileMode), line.text));
        sendRename();
        return Outcome::Going;
    }
    if (!accepted(line))
        return discardTemporary(QStringLiteral("the server did not give the temporary file its permissions."));
    // Both modes are believed only once listed: the first shows the
    // listing shows modes as set, the second that the server set the one
    // the site's file has (some answer 200 and change nothing).
    return runIn(false, Stage::Verify);
}

TransferConversation::Outcome TransferConversation::onVerify(const ftp::OutputLine &line)
{
    return followListing(m_listing.read(line, m_prompted));
}

// Renamed over the target, the temporary file must be to the web server
// what the target was: FTP sets bits, never an owner or a group. And the
// target's listed bits are worth only what the listing shows of bits set.
TransferConversation::Outcome TransferConversation::verified()
{
    const ftp::ListingEntry *temporary = m_listing.file(m_temporary);
    if (!temporary || !temporary->ownersShown())
        return discardTemporary(QStringLiteral("the listing does not show the temporary file's owner and group."));
    if (m_modeShown) {
        if (temporary->mode != m_live->mode)
            return discardTemporary(QStringLiteral("the temporary file is listed as %1 after its permissions were set "
                                                   "to %2, so the server did not set them.")
                                        .arg(ftp::modeText(temporary->mode), ftp::modeText(m_live->mode)));
        sendRename();
        return Outcome::Going;
    }
    if (temporary->mode != kProbeMode) {
        m_madeUpModes = ftp::modeText(temporary->mode);
        return discardTemporary(QStringLiteral("the temporary file is listed as %1 after its permissions were set to "
                                               "%2, so the listing does not show permissions as they are.")
                                    .arg(m_madeUpModes, ftp::modeText(kProbeMode)));
    }
    if (temporary->marker != m_live->marker)
        return discardTemporary(QStringLiteral("the listing marks the temporary file with an ACL or attribute."));
    if (temporary->links != 1 || temporary->owner != m_live->owner || temporary->group != m_live->group)
        return discardTemporary(QStringLiteral("a new file would not have the owner and group of the site's file "
                                               "(the site's file is listed as %1 %2, a new one as %3 %4).")
                                    .arg(m_live->owner, m_live->group, temporary->owner, temporary->group));
    m_modeShown = true;
    send(Stage::Chmod, ftp::chmodLine(m_live->mode, m_temporary));
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onRename(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return Outcome::Going;
    if (line.final && line.code == 350)
        renameFromAccepted();
    if (line.final && line.code == 250) {
        m_tempOnServer = false;
        m_client.siteFileWhole();
        return recheck();
    }
    // Unknown command, no permission, or a server that renames onto no
    // existing name.
    if (line.final && line.code >= 400)
        return discardTemporary(QStringLiteral("the server refused the rename."));
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::discardTemporary(const QString &why)
{
    m_tempOnServer = false;
    m_fallbackReason = why;
    send(Stage::Discard, ftp::deleteLine(m_temporary));
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onDiscard(const ftp::OutputLine &line)
{
    if (m_prompted && line.final && line.code >= 200)
        return startPlainPut(m_fallbackReason);
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::startPlainPut(const QString &why)
{
    m_client.note(QStringLiteral("Uploading directly over ") + m_upload->target + QStringLiteral(": ") + why);
    // A caveat of the temporary file's chmod is no longer true.
    m_caveat.clear();
    m_caveatKind = Caveat::None;
    return runIn(longPut(), Stage::PlainPut);
}

TransferConversation::Outcome TransferConversation::onPlainPut(const ftp::OutputLine &line)
{
    switch (readPut(line)) {
    case PutStep::Waiting:
        return Outcome::Going;
    case PutStep::Refused:
        // Turned down before it began: the site's file was not touched.
        return fail(Failure::Unchanged, line.text);
    case PutStep::Failed:
        return fail(Failure::Incomplete, line.text);
    case PutStep::Done:
        break;
    }
    m_client.siteFileWhole();
    return afterWrite();
}

bool TransferConversation::longPut() const
{
    return m_upload->bytes < 0 || m_upload->bytes > kLongPutBytes;
}

TransferConversation::Outcome TransferConversation::runIn(bool longReplyWait, Stage next)
{
    m_next = next;
    if (m_longReplyWait == longReplyWait)
        return resume();
    m_longReplyWait = longReplyWait;
    m_stage = Stage::Relaunch;
    m_relaunchStep = RelaunchStep::Login;
    m_prompted = false;
    m_client.relaunch(longReplyWait);
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onRelaunch(const ftp::OutputLine &line)
{
    switch (m_relaunchStep) {
    case RelaunchStep::Login:
        if (ftp::isLoginReply(line)) {
            m_relaunchStep = RelaunchStep::Type;
            send(Stage::Relaunch, QStringLiteral("binary"));
        } else if (ftp::endsLoginAttempt(line) || (line.final && line.code == 530)) {
            return relaunchFailed(line.text);
        }
        return Outcome::Going;
    case RelaunchStep::Type:
    case RelaunchStep::Folder:
        if (!m_prompted)
            return Outcome::Going;
        if (line.final && (line.code == 200 || line.code == 250)) {
            if (m_relaunchStep == RelaunchStep::Type && !m_folder.isEmpty()) {
                m_relaunchStep = RelaunchStep::Folder;
                send(Stage::Relaunch, ftp::cdLine(m_folder));
                return Outcome::Going;
            }
            return resume();
        }
        if (line.isFailureReply(false))
            return relaunchFailed(line.text);
        return Outcome::Going;
    }
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::relaunchFailed(const QString &why)
{
    // After a write only its check is left undone.
    if (m_next == Stage::Recheck)
        return notChecked(ftp::reasonText(why), false);
    return fail(Failure::Unchanged, why);
}

TransferConversation::Outcome TransferConversation::resume()
{
    switch (m_next) {
    case Stage::Command:
        m_tempOnServer = true;
        m_dataStarted = false;
        m_putEnded = false;
        send(Stage::Command, ftp::putLine(m_upload->local, m_temporary));
        m_client.transferring(true);
        return Outcome::Going;
    case Stage::PlainPut:
        m_dataStarted = false;
        m_putEnded = false;
        m_counted = -1;
        // Without its way back the put never starts: the site's file stays.
        if (const QString refused = m_client.directPutBegins(); !refused.isEmpty())
            return failOwn(Failure::Unchanged, refused);
        send(Stage::PlainPut, ftp::putLine(m_upload->local, m_name));
        m_client.transferring(true);
        return Outcome::Going;
    default:
        startList(m_next, true);
        return Outcome::Going;
    }
}

TransferConversation::Outcome TransferConversation::afterWrite()
{
    // The put made the target: it has the server's mode for new files.
    if (m_targetNew && m_upload->newFileMode >= 0) {
        send(Stage::NewMode, ftp::chmodLine(m_upload->newFileMode, m_name));
        return Outcome::Going;
    }
    if (m_maybeNew && m_upload->newFileMode >= 0)
        setCaveat(Caveat::NewFileMode,
                  QStringLiteral("The server did not say whether the file existed before the upload, so if it is "
                                 "new, its permissions were not set to %1.")
                      .arg(ftp::modeText(m_upload->newFileMode)));
    return recheck();
}

TransferConversation::Outcome TransferConversation::onNewMode(const ftp::OutputLine &line)
{
    if (!m_prompted || !line.final || line.code < 200)
        return Outcome::Going;
    if (!accepted(line))
        setCaveat(Caveat::NewFileMode, QStringLiteral("The server refused to set the new file's permissions to %1: %2")
                                           .arg(ftp::modeText(m_upload->newFileMode), line.text));
    return recheck();
}

// A put may leave another file than the one it wrote over: servers that
// store every upload as a new file (pure-ftpd -0, ProFTPD HiddenStores)
// give it their own mode, owner and group.
TransferConversation::Outcome TransferConversation::recheck()
{
    // Nothing was listed before it, so nothing can be judged: as sound as
    // what the server says.
    if (!writeCheck()) {
        m_sound = m_caveat.isEmpty();
        return tidy();
    }
    // Such a listing shows the same whatever the server left: no mode is
    // set on it.
    if (!m_madeUpModes.isEmpty()) {
        setCaveat(Caveat::Unchecked, madeUpModesText());
        return tidy();
    }
    return runIn(false, Stage::Recheck);
}

TransferConversation::Outcome TransferConversation::uncheckable(const QString &why)
{
    // The server shows no such file to anyone: nothing more can be seen.
    noteUnchecked(why);
    m_sound = m_caveat.isEmpty();
    return tidy();
}

void TransferConversation::noteUnchecked(const QString &why)
{
    m_client.note(QStringLiteral("The permissions, owner and group of ") + m_upload->target
                  + QStringLiteral(" were not checked after the upload: ") + why);
}

TransferConversation::Outcome TransferConversation::notChecked(const QString &why, bool connected)
{
    setCaveat(Caveat::Unchecked, QStringLiteral("%1 was written, but what the server left (its permissions, owner "
                                                "and group) was not checked. %2")
                                     .arg(m_upload->target, why));
    return connected ? tidy() : succeed();
}

TransferConversation::Outcome TransferConversation::rechecked()
{
    const ftp::ListingEntry *now = m_listing.file(m_name);
    if (m_repairAnswered) {
        // A 200 is no proof: the mode counts once listed.
        if (now && now->mode == m_check->modeToSet())
            tell(m_check->afterSet(m_upload->target));
        else
            tell(m_check->notSeen(m_upload->target, now ? now->mode : -1));
        // A set-id bit the server drops on a chmod leaves it as readable.
        m_sound = now && m_check->readableAsSet(now->mode);
        return tidy();
    }
    if (!now)
        return uncheckable(QStringLiteral("the listing does not show it."));
    const ftp::ListingProof proof = m_before ? ftp::ListingProof::of(*m_before, *now) : ftp::ListingProof{};
    m_check = ftp::WrittenFileCheck::judge(m_before, m_upload->newFileMode, *now, proof);
    // A refusal to set a new file's mode was told already.
    if (m_check->modeToSet() < 0 || m_caveatKind == Caveat::NewFileMode) {
        m_sound = m_check->modeToSet() < 0 && m_caveat.isEmpty();
        return tidy();
    }
    m_client.note(m_check->settingNote(m_upload->target));
    send(Stage::Restore, ftp::chmodLine(m_check->modeToSet(), m_name));
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onRestore(const ftp::OutputLine &line)
{
    if (!m_prompted || !line.final || line.code < 200)
        return Outcome::Going;
    if (!accepted(line)) {
        tell(m_check->notSet(m_upload->target, line.text, QString()));
        return tidy();
    }
    m_repairAnswered = true;
    startList(Stage::Recheck, true);
    return Outcome::Going;
}

void TransferConversation::tell(const ftp::WrittenFileCheck::Told &told)
{
    using Kind = ftp::WrittenFileCheck::Kind;
    if (told.kind != Kind::None)
        setCaveat(told.kind == Kind::Owners ? Caveat::Owners
                      : told.kind == Kind::SetId ? Caveat::SetId
                      : told.kind == Kind::Mode ? Caveat::Mode
                                                : Caveat::NewFileMode,
                  told.text);
}

void TransferConversation::setCaveat(Caveat kind, const QString &text)
{
    m_caveat = m_caveat.isEmpty() ? text : m_caveat + QStringLiteral("\n\n") + text;
    m_caveatKind = std::max(m_caveatKind, kind);
}

TransferConversation::Outcome TransferConversation::tidy()
{
    if (m_leftovers.isEmpty())
        return succeed();
    // The file just written carries the server's time of now.
    send(Stage::Clock, ftp::modtimeLine(m_name));
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onClock(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return Outcome::Going;
    m_serverNow = ftp::readModified(line);
    if (m_serverNow.isValid())
        return cleanNext();
    // Without the server's time no temporary file is known to be old.
    if (line.code == 0 || (line.final && line.code >= 400))
        return succeed();
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::cleanNext()
{
    if (m_leftovers.isEmpty())
        return succeed();
    m_cleanAsked = true;
    send(Stage::Clean, ftp::modtimeLine(m_leftovers.first()));
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::onClean(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return Outcome::Going;
    if (m_cleanAsked) {
        const QDateTime modified = ftp::readModified(line);
        if (line.code != 0 && !(line.final && line.code >= 400))
            return Outcome::Going;
        const QString name = m_leftovers.takeFirst();
        // Another upload may still be writing a recent one.
        if (modified.isValid() && modified.secsTo(m_serverNow) > kLeftoverSeconds) {
            m_cleanAsked = false;
            send(Stage::Clean, ftp::deleteLine(name));
            return Outcome::Going;
        }
        return cleanNext();
    }
    // A refused delete is no reason to stop: the leftover only takes room.
    if (line.final && line.code >= 200)
        return cleanNext();
    return Outcome::Going;
}

TransferConversation::Outcome TransferConversation::succeed()
{
    m_stage = Stage::Ended;
    return Outcome::Succeeded;
}

TransferConversation::Failure TransferConversation::goneFailure(const ftp::OutputLine &line) const
{
    switch (m_stage) {
    case Stage::Rename:
        // The rename may or may not have happened on the server.
        return Failure::NotConfirmed;
    case Stage::PlainPut:
        // Once the put went out the server may have emptied the file: only a
        // client that sent nothing leaves it.
        return !m_dataStarted && nothingSent(line) ? Failure::Unchanged : Failure::Incomplete;
    default:
        return Failure::Unchanged;
    }
}

TransferConversation::Outcome TransferConversation::noReply()
{
    switch (m_stage) {
    case Stage::Ended:
        return Outcome::Going;
    case Stage::Rename:
        return fail(Failure::NotConfirmed);
    case Stage::PlainPut:
        return fail(Failure::Incomplete);
    case Stage::Relaunch:
        if (m_next == Stage::Recheck)
            return givenUp(kNoAnswer);
        return fail(Failure::NoReply);
    case Stage::NewMode:
    case Stage::Restore:
    case Stage::Recheck:
    case Stage::Clock:
    case Stage::Clean:
        return givenUp(kNoAnswer);
    default:
        return fail(Failure::NoReply);
    }
}

TransferConversation::Outcome TransferConversation::stalled()
{
    return givenUp(QStringLiteral("Nothing moved for %1 seconds, so the transfer was given up.")
                       .arg(ftp::stallSeconds()));
}

TransferConversation::Outcome TransferConversation::givenUp(const QString &why)
{
    switch (m_stage) {
    case Stage::Ended:
        return Outcome::Going;
    case Stage::Rename:
        return failOwn(Failure::NotConfirmed, why);
    case Stage::PlainPut:
        return failOwn(Failure::Incomplete, why);
    // The file is written whole; what it is now may be unknown.
    case Stage::NewMode:
        setCaveat(Caveat::NewFileMode, QStringLiteral("It was not confirmed that the new file's permissions were set "
                                                      "to %1. %2")
                                           .arg(ftp::modeText(m_upload->newFileMode), why));
        return succeed();
    case Stage::Restore:
        tell(m_check->notSet(m_upload->target, QString(), why));
        return succeed();
    case Stage::Recheck:
        return notChecked(why, false);
    case Stage::Clock:
    case Stage::Clean:
        return succeed();
    case Stage::Relaunch:
        if (m_next == Stage::Recheck)
            return notChecked(why, false);
        [[fallthrough]];
    default:
        return failOwn(Failure::Unchanged, why);
    }
}

TransferConversation::Outcome TransferConversation::clientGaveUp(const QString &why)
{
    return fail(Failure::Connect, why);
}

TransferConversation::Outcome TransferConversation::clientEnded(const QString &why,
                                                                const QList<ftp::OutputLine> &lastWords)
{
    if (m_stage == Stage::Login)
        return failOwn(Failure::Connect, why);
    // The client may have read a reply and then been ended (a logout ends
    // it with the program). After the old name's 350 it sent the new one.
    if (m_stage == Stage::Rename) {
        for (const ftp::OutputLine &line : lastWords) {
            if (line.final && line.code == 350)
                renameFromAccepted();
        }
    }
    // After the put's end the file is whole, only its check is left.
    if (m_stage == Stage::PlainPut) {
        for (const ftp::OutputLine &line : lastWords) {
            if (line.prompted)
                m_prompted = true;
            const PutStep step = readPut(line);
            if (step == PutStep::Waiting)
                continue;
            if (step != PutStep::Done)
                break;
            m_client.siteFileWhole();
            return notChecked(why, false);
        }
    }
    return givenUp(why);
}

TransferConversation::Outcome TransferConversation::failOwn(Failure failure, const QString &reason)
{
    // No line of the client's decided it.
    fail(failure, QString());
    m_reason = reason;
    m_reasonOwn = true;
    return Outcome::Failed;
}

TransferConversation::Outcome TransferConversation::fail(Failure failure, const QString &reason)
{
    // No line ended a put that was sending (silence, a stall the palette
    // measured): the client is still in it.
    m_putCut = m_stage == Stage::Command && m_tempOnServer && !m_putEnded && reason.isEmpty();
    m_stage = Stage::Ended;
    m_failure = failure;
    m_reason = reason;
    m_reasonOwn = false;
    // The partial temporary file stays marked: the palette's stop deletes
    // it while the server answers, logging in again where the session is
    // gone or out of step (a stalled put's replies come late).
    removeCheckCopy();
    return Outcome::Failed;
}

bool TransferConversation::siteFileAtRisk() const
{
    // A delete is one command: the server has done it or not. Until the
    // direct put runs, an upload never writes the site's file.
    return !m_upload || m_stage == Stage::PlainPut;
}

bool TransferConversation::writingSiteFile() const
{
    return m_upload && (m_stage == Stage::PlainPut || checkingWrite());
}

bool TransferConversation::checkingWrite() const
{
    return m_upload
        && (m_stage == Stage::NewMode || m_stage == Stage::Recheck || m_stage == Stage::Restore
            || (m_stage == Stage::Relaunch && m_next == Stage::Recheck));
}

QString TransferConversation::checkStoppedText() const
{
    const auto mode = [](int m) { return QString::number(m, 8).rightJustified(4, QLatin1Char('0')); };
    if (m_stage == Stage::NewMode && m_upload)
        return QStringLiteral("the upload made it, and its mode was being set to %1: it may have the mode the server "
                              "gives new files, which the web server may be unable to read")
            .arg(mode(m_upload->newFileMode));
    if (m_check && m_check->modeToSet() >= 0) {
        const QString listed = mode(m_check->listedMode());
        const QString before = m_before ? QStringLiteral(" (%1 before)").arg(mode(m_before->mode)) : QString();
        if (m_repairAnswered)
            return QStringLiteral("it was listed as %1 after the write%2, and the server said its mode was set to %3, "
                                  "which no listing has shown yet")
                .arg(listed, before, mode(m_check->modeToSet()));
        return QStringLiteral("it was listed as %1 after the write%2, and its mode was being set to %3: it may be left "
                              "%1")
            .arg(listed, before, mode(m_check->modeToSet()));
    }
    return QStringLiteral("what the server left of it was not listed yet%1; some servers give a new file a mode the "
                          "web server cannot read (0600)")
        .arg(m_before ? QStringLiteral(" (before the upload it was listed as %1)").arg(mode(m_before->mode))
                      : QString());
}

bool TransferConversation::replacingSiteFile() const
{
    if (!m_upload)
        return false;
    switch (m_stage) {
    case Stage::Command:
    case Stage::Chmod:
    case Stage::Verify:
    case Stage::Rename:
    case Stage::Discard:
        return true;
    case Stage::Relaunch:
        return m_next == Stage::Command || m_next == Stage::Verify || m_next == Stage::PlainPut;
    default:
        return false;
    }
}

QString TransferConversation::madeUpModesText() const
{
    if (m_madeUpModes.isEmpty())
        return {};
    return QStringLiteral("%1 was written directly, since this server's listing does not show permissions as they are "
                          "(a file given %2 was listed as %3), so it cannot show what the upload left. Where the "
                          "server stores each upload as a new file, the web server may no longer be able to read it.")
        .arg(m_upload->target, ftp::modeText(kProbeMode), m_madeUpModes);
}

std::optional<TransferConversation::WriteCheck> TransferConversation::writeCheck() const
{
    if (!m_upload || (!m_before && !(m_targetNew && m_upload->newFileMode >= 0)))
        return std::nullopt;
    return WriteCheck{m_name, m_before, m_upload->newFileMode, madeUpModesText(), m_listingFile};
}

QString TransferConversation::WriteCheck::listLine(bool withOptions) const
{
    return writtenFileListLine(name, withOptions, listingFile);
}

bool TransferConversation::interruptFirst() const
{
    return m_tempOnServer && !m_putEnded && (m_stage == Stage::Command || m_putCut);
}

QString TransferConversation::discardLine()
{
    removeCheckCopy();
    if (!m_tempOnServer)
        return {};
    m_tempOnServer = false;
    return ftp::deleteLine(m_temporary);
}

QString TransferConversation::folderLine() const
{
    return m_folder.isEmpty() ? QString() : ftp::cdLine(m_folder);
}

void TransferConversation::removeCheckCopy()
{
    if (m_upload && !m_upload->checkCopy.isEmpty())
        QFile::remove(m_upload->checkCopy);
}

}
