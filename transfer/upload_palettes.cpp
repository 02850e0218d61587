#include "transfer/upload_palettes.h"

#include "core/app.h"
#include "core/address_rule.h"
#include "core/pending_writes_shared.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"
#include "platform/shell.h"
#include "platform/stop_guard.h"
#include "transfer/access_file_builder.h"
#include "transfer/access_file_parser.h"
#include "transfer/put_at_exit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace tarnwick {

namespace {
constexpr int kHeight = 64;
// How long a stop may take to delete its temporary file; half of it the
// client has to give up a put it was asked to interrupt.
constexpr int kAbortWaitMs = 2000;
const QString kFailingToConnect = QStringLiteral("Failing to connect ");
const QString kNoReply = QStringLiteral("No reply from ");
const QString kNotConfirmed = QStringLiteral("The upload is not confirmed: check the site's file at ");
const QString kChanged = QStringLiteral("Not uploading htaccess, the site's file changed since the download: ");
const QString kChangedMessage = QStringLiteral(
    "The htaccess file on the server has changed since it was downloaded, or can no longer be read. "
    "Nothing was uploaded, so what was added there is kept. Please access the server again to download "
    "the current file, then make your changes to that list.");
const QString kIncompleteMessage =
    QStringLiteral("The upload stopped while it was writing over the file on the server, so that file is cut. ");
const QString kStoppedMessage =
    QStringLiteral("The upload was stopped while it was writing over the file on the server, so that file is cut. ");
// What a cut access file does to the site until it is whole again.
const QString kCutSite = QStringLiteral(
    "Until it is put back whole, the web server may answer every visitor with an error (where the cut broke a line), "
    "or let in every address the rules after the cut refused. ");
const QString kWrittenWhenStopped = QStringLiteral(
    "The upload had written the file on the server whole when it was stopped (the server confirmed every byte), but "
    "what the server made of it was not checked. ");
const QString kUploadAgain = QStringLiteral("Please upload the file again.");
const QString kNoWayBack = QStringLiteral(
    "Nothing was written to the server. An upload that writes directly over the site's file first keeps the file "
    "it writes and a record of the upload in the data folder, so that a cut upload can be put back whole, and this "
    "could not be written:\n\n");
const QString kCaveatStatus = QStringLiteral("Uploaded, but the new file's permissions are not set: ");
const QString kModeStatus = QStringLiteral("Uploaded, but the file's permissions changed: ");
const QString kOwnersStatus = QStringLiteral("Uploaded, but the file's owner or group changed: ");
const QString kUncheckedStatus = QStringLiteral("Uploaded, but what the server left was not checked: ");
const QString kCaveatAdvice = QStringLiteral(
    "The file was uploaded. The web server may not be able to read it until its permissions are set, "
    "for example with the host's file manager.");
const QString kOwnersAdvice = QStringLiteral(
    "The file was uploaded. Please check that the site still opens; if it does not, ask the host to give the "
    "file its owner and group back, or set them with the host's file manager.");
const QString kCheckStopped = QStringLiteral(
    "The file on the server is written, but what the server made of it is still being checked: stopped now, the web "
    "server may be left unable to read it.");
const QString kCutStopped = QStringLiteral(
    "Stopping it now may leave the site's file cut, and the site refusing visitors until the file is put back whole.");
const QString kRenameStopped = QStringLiteral(
    "The new file is being put in place: stopped now, the site's file may be the new one or still the one before it. "
    "Access that bookmark to see which.");
const QString kNotReconnected = QStringLiteral("The program ended while it connected again to check it.");
const QString kUncheckedAdvice = QStringLiteral(
    "Please check that the site still opens; if it does not, check the file's permissions, owner and group "
    "with the host's file manager.");

QString notReachedText(const QString &target)
{
    return QStringLiteral("The upload to %1 did not reach the site: Tarnwick ended before it could put the new file in "
                          "place, so the site's file is as it was, without the changes of that upload. Please Upload "
                          "again.")
        .arg(target);
}

QString renamingText(const QString &target)
{
    return QStringLiteral("Tarnwick ended as the upload to %1 put the new file in place: the site's file may be the "
                          "new one or still the one before it. Please Access that bookmark to see which, and Upload "
                          "again if it is the one before.")
        .arg(target);
}

// The same, where the upload's edit is kept: the list that held it is gone
// with the program, so "Upload again" is no way back; its kept file is.
QString notReachedText(const QString &target, const kept_edit::Kept &edit, const QString &bookmark)
{
    if (edit.path.isEmpty())
        return notReachedText(target);
    return QStringLiteral("The upload to %1 did not reach the site: Tarnwick ended before it could put the new file in "
                          "place, so the site's file is as it was, without the changes of that upload. ")
               .arg(target)
        + kept_edit::wayText(edit, bookmark);
}

QString renamingText(const QString &target, const kept_edit::Kept &edit, const QString &bookmark)
{
    if (edit.path.isEmpty())
        return renamingText(target);
    return QStringLiteral("Tarnwick ended as the upload to %1 put the new file in place: the site's file may be the "
                          "new one or still the one before it. Please Access that bookmark to see which. If it is the "
                          "one before: ")
               .arg(target)
        + kept_edit::wayText(edit, bookmark);
}

QString dataFolder()
{
    return app() ? app()->dFdr : QString();
}

bool quitting()
{
    return app() && app()->quitRequested();
}

// What the next start tells of an upload: a write whose check was not made
// or not passed (Unchecked), or what its window would have said (Told).
QString keep(const QString &dataFolder, pending_writes::Record record, pending_writes::Record::Ending ending,
             const QString &why)
{
    if (dataFolder.isEmpty())
        return {};
    record.ending = ending;
    record.endedBy = why;
    return pending_writes::add(dataFolder, record);
}

void keepUnchecked(const QString &dataFolder, const pending_writes::Record &record, const QString &why)
{
    keep(dataFolder, record, pending_writes::Record::Ending::Unchecked, why);
}

// The check after a write ended: the record goes where it was seen sound,
// and what the window would have said is told at the next start.
void settleChecked(const QString &dataFolder, const pending_writes::Record &record, bool sound, const QString &told)
{
    if (dataFolder.isEmpty())
        return;
    if (!sound)
        keepUnchecked(dataFolder, record, told);
    else if (!told.isEmpty())
        keep(dataFolder, record, pending_writes::Record::Ending::Told, told);
    else
        pending_writes::remove(dataFolder, record);
}

// Every palette that exists; never destroyed, so that the exit handler can
// still read it.
std::vector<TransferPalette *> &palettes()
{
    static auto *all = new std::vector<TransferPalette *>;
    return *all;
}

}

TransferPalette::TransferPalette(Texts texts, std::function<void()> reportDone)
    : FtpPalette(kHeight, false), m_texts(std::move(texts)), m_reportDone(std::move(reportDone))
{
    palettes().push_back(this);
    stop_guard::installAtExit(&TransferPalette::finishAtExit);
}

TransferPalette::~TransferPalette()
{
    std::erase(palettes(), this);
    restartShell();
}

bool TransferPalette::beginScript(const FtpAccount &account)
{
    restartShell();
    m_account = account;
    m_putRecorded = false;
    m_replacementRecorded = false;
    m_putRecord = {};
    m_putReplaced.reset();
    m_keptNote.clear();
    m_quitAwaits = false;
    m_conversation.begin();
    m_failed = false;
    StaticText1->clear();
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    return setAccount(account);
}

bool TransferPalette::transferInProgress() const
{
    // Once the file is written, a stop cuts nothing.
    return !m_conversation.ended() && !m_conversation.tidying() && shellRunning();
}

bool TransferPalette::mustFinish() const
{
    // An upload on its way to the rename is no less: the user takes it as done.
    return transferInProgress() && (m_conversation.writingSiteFile() || m_conversation.replacingSiteFile());
}

bool TransferPalette::finishesUnasked() const
{
    return transferInProgress() && m_conversation.checkingWrite();
}

void TransferPalette::quitAwaits()
{
    m_quitAwaits = true;
}

namespace {
ftp::ListingEntry listedEntry(const pending_writes::Record::Listed &l, const QString &name)
{
    ftp::ListingEntry e;
    e.type = QLatin1Char('-');
    e.mode = l.mode;
    e.owner = l.owner;
    e.group = l.group;
    e.links = l.links;
    e.marker = l.marker;
    e.name = name;
    return e;
}

pending_writes::Record::Listed recordListed(const ftp::ListingEntry &e)
{
    return {e.mode, e.owner, e.group, e.links, e.marker};
}
}

void TransferPalette::setUpload(const Upload &upload)
{
    Upload judged = upload;
    // While an earlier write to that file is not seen sound, this one is
    // judged by the file as it was before that one.
    if (!dataFolder().isEmpty()) {
        pending_writes::Record site = putRecord();
        site.target = upload.target;
        const std::optional<pending_writes::Standing> earlier = pending_writes::standing(dataFolder(), site);
        if (earlier && earlier->record.before.known() && earlier->record.ending != pending_writes::Record::Ending::Told)
            judged.recordedBefore =
                listedEntry(earlier->record.before, upload.target.mid(ftp::folderOf(upload.target).size()));
    }
    m_conversation.begin(judged);
}

bool TransferPalette::uploadOnRecord()
{
    if (!m_keepsEdits || dataFolder().isEmpty() || !m_conversation.isUpload())
        return true;
    QString error;
    // The edit an inspection of the site's file kept goes on with the
    // upload it was for.
    const kept_edit::Kept earlier = std::exchange(m_edit, {});
    if (const std::optional<QByteArray> bytes = sentBytes()) {
        if (!earlier.path.isEmpty() && pending_writes::readOwnFile(earlier.path) == *bytes)
            m_edit = earlier;
        else
            error = kept_edit::keep(dataFolder(), judgedRecord(), *bytes, &m_edit);
    } else
        error = m_conversation.local() + QStringLiteral(": it could not be read whole.");
    // The record names the kept file: what the next start tells of an
    // ending before the first write. A record of that file from an earlier
    // put says more, and at every start: it stays.
    if (error.isEmpty()) {
        const pending_writes::Record record = judgedRecord();
        const std::optional<pending_writes::Standing> stands = pending_writes::standing(dataFolder(), record);
        if (!stands || stands->record.ending == pending_writes::Record::Ending::Told) {
            error = keep(dataFolder(), record, pending_writes::Record::Ending::Told, notReachedWords(false));
            m_replacementRecorded = error.isEmpty();
        }
    }
    if (error.isEmpty())
        return true;
    editSettled();
    restartShell();
    setStatus(m_texts.failureText, 100, 0);
    m_failed = true;
    prompter().msgBox(QStringLiteral("Nothing was uploaded. An Upload first keeps the file it writes, and a record of "
                                     "the upload, in the data folder, so that an ending before its outcome is seen "
                                     "never loses the changes, and this could not be written:\n\n")
                      + error);
    return false;
}

void TransferPalette::uploadDeclined()
{
    if (quitting())
        return;
    replacementSeen();
    editSettled();
}

void TransferPalette::editSettled()
{
    kept_edit::drop(dataFolder(), m_edit);
}

QString TransferPalette::notReachedWords(bool renaming) const
{
    return renaming ? renamingText(m_conversation.target(), m_edit, m_bookmarkName)
                    : notReachedText(m_conversation.target(), m_edit, m_bookmarkName);
}

QString TransferPalette::finishConsequence() const
{
    return QStringLiteral("The file on the server is written, and what the server made of it is being checked: "
                          "Tarnwick quits once that check is done.");
}

QString TransferPalette::stopConsequence() const
{
    if (!m_conversation.isUpload())
        return QStringLiteral("The file on the server may already be deleted.");
    if (m_conversation.siteFileAtRisk())
        return kCutStopped;
    if (m_conversation.checkingWrite())
        return kCheckStopped;
    // The server may have renamed it already; nothing says so yet.
    if (m_conversation.renaming())
        return kRenameStopped;
    return QStringLiteral("The file on the server stays as it was.");
}

void TransferPalette::sendLine(const QString &line)
{
    // The script's own command stays in its field until it is sent.
    const QString command = InputField2->text();
    InputField2->setText(line);
    FtpPalette::sendLine(InputField2);
    InputField2->setText(command);
}

QString TransferPalette::listingFile()
{
    // One name for this palette's listings, in the private data folder.
    if (m_listingFile.isEmpty() && !dataFolder().isEmpty())
        m_listingFile = ftp::listingFileIn(dataFolder());
    return m_listingFile;
}

void TransferPalette::sendCommand()
{
    FtpPalette::sendLine(InputField2);
}

QString TransferPalette::openLine() const
{
    QString host = m_account.server;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return QStringLiteral("open ") + ftp::escapeArgument(host) + QLatin1Char(' ') + ftp::escapeArgument(m_account.port);
}

void TransferPalette::relaunch(bool longReplyWait)
{
    // The old client ends before the new one starts, so that its end is
    // not taken for a client that died. One that has ended reads no "quit":
    // the shell would.
    if (mShell->jobRunning())
        sendLine(QStringLiteral("quit"));
    QElapsedTimer waited;
    waited.start();
    while (mShell->jobRunning() && waited.elapsed() < kAbortWaitMs)
        QThread::msleep(10);
    mShell->endJob();
    clientRestarting();
    sendLine(ftp::invocationLine(m_account, false, longReplyWait ? ftp::stallSeconds() : 0));
}

void TransferPalette::transferring(bool on)
{
    setTransferring(on);
}

void TransferPalette::watchFile(const QString &path)
{
    setProgressFile(path);
}

void TransferPalette::note(const QString &text)
{
    OutputField1->appendPlainText(text);
}

void TransferPalette::loggedIn()
{
    setStatus(QStringLiteral("Successfully connecting to "), 0, 100);
}

bool TransferPalette::handleLine(const ftp::OutputLine &line)
{
    return show(m_conversation.read(line));
}

void TransferPalette::noReplyTimeout()
{
    m_silence = true;
    show(m_conversation.noReply());
    m_silence = false;
}

void TransferPalette::transferStalled()
{
    show(m_conversation.stalled());
}

void TransferPalette::clientAtPrompt()
{
    show(m_conversation.clientAtPrompt());
}

void TransferPalette::clientEnded(const QString &why)
{
    show(m_conversation.clientEnded(why, lastLines()));
}


pending_writes::Record TransferPalette::putRecord() const
{
    return {m_bookmarkName, m_account.server,           m_account.port, m_account.user, m_conversation.target(),
            m_bookmarkId,   m_bookmarkStamp};
}

pending_writes::Record TransferPalette::judgedRecord() const
{
    pending_writes::Record record = putRecord();
    if (const auto &before = m_conversation.judgedBefore())
        record.before = recordListed(*before);
    return record;
}

std::optional<QByteArray> TransferPalette::sentBytes() const
{
    QFile local(m_conversation.local());
    if (!local.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = local.readAll();
    if (local.error() != QFileDevice::NoError || bytes.size() != local.size())
        return std::nullopt;
    return bytes;
}

void TransferPalette::replacementBegins()
{
    if (dataFolder().isEmpty())
        return;
    const pending_writes::Record record = judgedRecord();
    // A record of that file from an earlier put says more, and at every start.
    const std::optional<pending_writes::Standing> earlier = pending_writes::standing(dataFolder(), record);
    if (earlier && earlier->record.ending != pending_writes::Record::Ending::Told)
        return;
    const QString error = keep(dataFolder(), record, pending_writes::Record::Ending::Told, notReachedWords(false));
    if (!error.isEmpty())
        note(QStringLiteral("The upload could not be put on record: ") + error);
    m_replacementRecorded = error.isEmpty();
}

void TransferPalette::renameBegins()
{
    if (!m_replacementRecorded)
        return;
    const QString error = keep(dataFolder(), judgedRecord(), pending_writes::Record::Ending::Told, notReachedWords(true));
    if (!error.isEmpty())
        note(QStringLiteral("The upload's record could not be updated: ") + error);
}

void TransferPalette::replacementSeen()
{
    if (!m_replacementRecorded)
        return;
    m_replacementRecorded = false;
    const QString error = pending_writes::remove(dataFolder(), putRecord());
    if (!error.isEmpty())
        note(QStringLiteral("The upload's record could not be removed: ") + error);
}

void TransferPalette::stopAgreed(bool forQuit)
{
    // The check of what the write left is stopped (a quit waits for it):
    // the record says the user stopped it and what was known then, and the
    // user is told now.
    if (!forQuit && m_conversation.checkingWrite()) {
        const QString told =
            QStringLiteral("The upload wrote %1 whole, and its check was stopped by the user in Tarnwick: %2.")
                .arg(m_conversation.target(), m_conversation.checkStoppedText());
        keepUnchecked(dataFolder(), judgedRecord(), told);
        prompter().msgBox(told + QStringLiteral("\n\n") + kUncheckedAdvice);
        return;
    }
    // Asked before the rename, the user was told the site's file stays as
    // it was; once it is sent, the next start tells what may be there.
    if (!m_conversation.renaming()) {
        replacementSeen();
        editSettled();
    }
}

QString TransferPalette::directPutBegins()
{
    if (dataFolder().isEmpty())
        return {};
    // The way by a temporary name was given up: the put's own record
    // follows from what stood before it.
    replacementSeen();
    const pending_writes::Record record = judgedRecord();
    m_putReplaced = pending_writes::standing(dataFolder(), record);
    // What the put writes, so that the next Access can list it where the
    // put is cut.
    std::optional<QByteArray> copy;
    if (record.isAccessFile()) {
        copy = sentBytes();
        if (!copy)
            return kNoWayBack + m_conversation.local() + QStringLiteral(": it could not be read whole.");
    }
    if (const QString error = pending_writes::add(dataFolder(), record, copy, &m_putRecord); !error.isEmpty())
        return kNoWayBack + error;
    m_putRecorded = true;
    // The put's own record keeps the same file, and tells its way back.
    if (copy)
        editSettled();
    return {};
}

void TransferPalette::siteFileWhole()
{
    m_putRecorded = false;
    // A renamed file's record now stands as a written one's, until its check.
    m_replacementRecorded = false;
    // The site holds the edit.
    editSettled();
    if (dataFolder().isEmpty())
        return;
    // The copy goes only where the server now holds what it holds; the
    // record stays until what the server left is seen.
    const std::optional<QByteArray> written = sentBytes();
    QString kept;
    const QString error = pending_writes::markWritten(dataFolder(), putRecord(), written, &kept);
    if (!error.isEmpty())
        note(QStringLiteral("The record of the direct put could not be updated: ") + error);
    tellKept(kept, written);
    keepReplacedCopy(written);
    // Copies of that file no record names are settled alike: compared
    // later, one would take an Upload that removed the last rows for a cut.
    for (const QString &copy : pending_writes::settleUnrecorded(dataFolder(), putRecord(), written))
        tellKept(copy, written);
}

void TransferPalette::settleRecord()
{
    // An inspection wrote nothing: its record waits for the user's answer.
    if (dataFolder().isEmpty() || !m_conversation.isUpload() || m_conversation.inspected())
        return;
    const pending_writes::Record record = judgedRecord();
    // Not sound, it is told at every start, and later writes are judged by
    // the first one's listing, until one is seen to leave the file readable
    // again. Sound, what the window says is told at the next start only
    // where the window closes with the program.
    const bool sound = m_conversation.writeSound();
    settleChecked(dataFolder(), record, sound, sound && !m_quitAwaits ? QString() : m_conversation.caveat());
}

void TransferPalette::markCut(const QString &why, qint64 counted)
{
    if (dataFolder().isEmpty())
        return;
    const QString error =
        pending_writes::mark(dataFolder(), m_putRecord, pending_writes::Record::Ending::Cut, why, counted);
    if (!error.isEmpty())
        note(QStringLiteral("The record of the direct put could not be marked as cut: ") + error);
}

void TransferPalette::keepReplacedCopy(const std::optional<QByteArray> &written)
{
    if (!m_putReplaced)
        return;
    const pending_writes::Record earlier = m_putReplaced->record;
    m_putReplaced.reset();
    // A copy of the same content this put's record took over.
    if (pending_writes::copyPath(dataFolder(), earlier) == pending_writes::copyPath(dataFolder(), m_putRecord))
        return;
    tellKept(pending_writes::settleCopy(dataFolder(), earlier, written), written);
}

namespace {
// The list a file shows, as Access reads it: its hosts and their rules, and
// the other lines, without the header the build writes.
struct Listed
{
    QStringList addresses;
    QStringList rules;
    QStringList carried;
    bool operator==(const Listed &) const = default;
};

Listed listOf(const QByteArray &bytes)
{
    const ParsedAccessFile parsed = parseAccessFile(splitFetchedLines(access_file::decodeText(bytes)));
    Listed out{parsed.addresses, parsed.rules, {}};
    for (const QString &line : parsed.carried) {
        const QString trimmed = apacheTrimmed(line).toString();
        if (!trimmed.isEmpty())
            out.carried << trimmed;
    }
    return out;
}
}

void TransferPalette::tellKept(const QString &copy, const std::optional<QByteArray> &written)
{
    if (copy.isEmpty())
        return;
    // The server holds the list that copy shows (Access listed it, and this
    // upload wrote it back with the build's header): it was put back, and
    // is no longer needed.
    if (written && pending_writes::isBackupName(QFileInfo(copy).fileName())
        && QFileInfo(QFileInfo(copy).absolutePath()) == QFileInfo(dataFolder())) {
        const std::optional<QByteArray> kept = pending_writes::readOwnFile(copy);
        if (kept && listOf(*kept) == listOf(*written) && pending_writes::unlinkName(copy).isEmpty())
            return;
    }
    if (!m_keptNote.isEmpty())
        m_keptNote += QStringLiteral("\n\n");
    m_keptNote += QStringLiteral("The file that an earlier upload to '%1' was writing directly over the site's file is "
                                 "not what the server holds now. It stays as a backup in %2; Upload Backup writes it "
                                 "to the site.")
                      .arg(m_bookmarkName, copy);
}

void TransferPalette::directPutRefused()
{
    // The site's file is still what the earlier record (if any) says.
    m_putRecorded = false;
    std::optional<pending_writes::Record> earlier;
    if (m_putReplaced)
        earlier = m_putReplaced->record;
    m_putReplaced.reset();
    const QString error = pending_writes::withdraw(dataFolder(), m_putRecord, earlier);
    if (!error.isEmpty())
        note(QStringLiteral("The record of the earlier direct put could not be put back: ") + error);
}

void TransferPalette::clientFailedBeforeLogin(const QString &why)
{
    show(m_conversation.clientGaveUp(why));
}

bool TransferPalette::show(TransferConversation::Outcome outcome)
{
    if (outcome == TransferConversation::Outcome::Succeeded)
        settleRecord();
    switch (outcome) {
    case TransferConversation::Outcome::Going:
        return true;
    case TransferConversation::Outcome::Succeeded:
        succeed();
        return false;
    case TransferConversation::Outcome::Failed:
        fail();
        return false;
    }
    return false;
}

void TransferPalette::succeed()
{
    if (m_conversation.inspected()) {
        // The question what the write replaces follows, with no client left.
        setStatus(QStringLiteral("Fetched the site's file from "), 100, 100);
        leaveAndReport();
        return;
    }
    ProgressBar1->setVisible(true);
    ProgressBar1->setMaximum(100);
    ProgressBar1->setValue(100);
    // Where the program is ending, the next start tells what is left undone.
    if (!m_conversation.caveat().isEmpty() && !m_quitAwaits) {
        // The palette closes once done is reported: the user reads it now.
        using Caveat = TransferConversation::Caveat;
        const Caveat kind = m_conversation.caveatKind();
        const QString status = kind == Caveat::Owners ? kOwnersStatus
            : kind == Caveat::Unchecked               ? kUncheckedStatus
            : kind == Caveat::Mode || kind == Caveat::SetId ? kModeStatus
                                                            : kCaveatStatus;
        // A set-id bit gone proves no new file: nothing to ask the host back.
        const QString advice = kind == Caveat::Owners                          ? kOwnersAdvice
            : kind == Caveat::Unchecked || kind == Caveat::SetId ? kUncheckedAdvice
                                                                 : kCaveatAdvice;
        StaticText1->setText(status + TextField1->text());
        prompter().msgBox(m_conversation.caveat() + QStringLiteral("\n\n") + advice);
    }
    if (!m_keptNote.isEmpty())
        prompter().msgBox(m_keptNote);
    StaticText1->setText(m_texts.successText);
    StaticText1->setText(QStringLiteral("Disconnecting ") + TextField1->text());
    leaveAndReport();
}

void TransferPalette::leaveAndReport()
{
    // A client that has ended reads no "quit": the shell would.
    if (clientHasEnded())
        endConversation();
    else
        GoButton3_Action();
    setAwaitingReply(false);
    // The main window closes this palette from here.
    m_reportDone();
}

void TransferPalette::fail()
{
    using Failure = TransferConversation::Failure;
    m_failed = true;
    QString status;
    QString message;
    switch (m_conversation.failure()) {
    case Failure::Connect:
        status = kFailingToConnect;
        break;
    case Failure::NoReply:
    case Failure::None:
        status = kNoReply;
        break;
    case Failure::Unchanged:
        status = m_texts.failureText;
        // A direct put the server turned down left the file as it was.
        if (m_putRecorded)
            directPutRefused();
        break;
    case Failure::Folder:
        status = ftp::folderRefusal(m_conversation.folder(), m_conversation.reason());
        break;
    case Failure::Incomplete:
        status = m_texts.incompleteText;
        message = cutText(kIncompleteMessage);
        break;
    case Failure::NotConfirmed:
        status = kNotConfirmed;
        break;
    case Failure::SiteChanged:
        status = kChanged;
        message = kChangedMessage;
        break;
    }
    // The earlier record's copy stays where this put's record stands.
    if (m_putRecorded)
        keepReplacedCopy(std::nullopt);
    setStatus(status, 100, 0);
    // The transcript is hidden: why shows under the status.
    // A reason of the conversation's own (a stall it measured) is no line
    // anyone said.
    const QString said = m_conversation.reason();
    QString reason = said.isEmpty() || m_conversation.reasonIsOwn() ? said : ftp::reasonText(said);
    // Nobody said anything: how long the silence lasted is the reason.
    if (reason.isEmpty() && m_silence)
        reason = noReplyReason();
    // This run saw the direct put cut: its record says so, and by what.
    if (m_conversation.failure() == Failure::Incomplete && m_putRecorded)
        markCut(reason.isEmpty() ? QStringLiteral("The upload stopped before its end.") : reason,
                m_conversation.counted());
    setReason(reason);
    setAwaitingReply(false);
    // Nothing more will be sent: end the client and forget the password.
    endConversation();
    // What went wrong after the login, and what it left on the server, also
    // goes in a message. The connection's own failure is the status and its
    // reason.
    if (m_conversation.failure() != Failure::Connect) {
        if (message.isEmpty() && !reason.isEmpty())
            message = StaticText1->text();
        if (!reason.isEmpty())
            message += QStringLiteral("\n\n") + reason;
    }
    if (!m_keptNote.isEmpty())
        message += (message.isEmpty() ? QString() : QStringLiteral("\n\n")) + m_keptNote;
    // Where the program is ending, the next start tells it.
    if (m_quitAwaits || quitting()) {
        // Nothing reached the site, and the edit is not what should go there.
        if (m_replacementRecorded && m_conversation.failure() == Failure::SiteChanged)
            keep(dataFolder(), judgedRecord(), pending_writes::Record::Ending::Told,
                 kChangedMessage
                     + (m_edit.path.isEmpty() ? QString()
                                              : QStringLiteral(" The changes of that upload are kept in %1.")
                                                    .arg(m_edit.path)));
        return;
    }
    if (!message.isEmpty())
        prompter().msgBox(message);
    // A quit that closed the message left it unread.
    if (!quitting()) {
        replacementSeen();
        editSettled();
    }
}

namespace {
// The client answered a line: a reply ended (or it said it has no
// connection) and its prompt followed.
bool answered(const QList<ftp::OutputLine> &lines, const QString &said)
{
    if (!said.endsWith(QLatin1String("ftp> ")))
        return false;
    for (const ftp::OutputLine &line : lines) {
        if ((line.final && line.code != 0) || line.text == QLatin1String("Not connected."))
            return true;
    }
    return false;
}

// The answer to a delete says what became of the file: deleted, or the
// server's own word on it (not there, not allowed). Anything else is an
// answer to some earlier line: the session is out of step.
bool settlesDelete(const QList<ftp::OutputLine> &lines)
{
    for (const ftp::OutputLine &line : lines) {
        if (line.final && line.code != 0 && !ftp::saidByClient(line))
            return (line.code >= 200 && line.code < 300) || line.code == 550;
        if (line.code == 0 && line.text == QLatin1String("Not connected."))
            return false;
    }
    return false;
}

// The first reply that ended in the answer has this code.
bool endsWith(const QList<ftp::OutputLine> &lines, int code)
{
    for (const ftp::OutputLine &line : lines) {
        if (line.final && line.code != 0 && !ftp::saidByClient(line))
            return line.code == code;
    }
    return false;
}
}

QString TransferPalette::askClient(const QString &line, const QElapsedTimer &since, qint64 until,
                                   QList<ftp::OutputLine> *lines)
{
    QString said;
    QList<ftp::OutputLine> read;
    qsizetype readTo = 0;
    if (!line.isEmpty())
        sendLine(line);
    // Each whole line once, in order, by the terminal's reader.
    const auto take = [this, &said, &read, &readTo] {
        said += mShell->readAllIncludingPartial();
        for (qsizetype end = said.indexOf(QLatin1Char('\n'), readTo); end >= 0;
             end = said.indexOf(QLatin1Char('\n'), readTo)) {
            const QString raw = said.mid(readTo, end - readTo);
            readTo = end + 1;
            if (!raw.isEmpty())
                read.append(terminal().read(raw));
        }
    };
    // A line waits for its answer; a bare read for the prompt.
    const auto done = [&line, &said, &read] {
        return line.isEmpty() ? said.endsWith(QLatin1String("ftp> ")) : answered(read, said);
    };
    while (!done() && since.elapsed() < until && mShell->isRunning()) {
        QThread::msleep(20);
        take();
    }
    if (!said.isEmpty())
        OutputField1->appendPlainText(said);
    if (lines)
        *lines = read;
    return said;
}

QString TransferPalette::cutText(const QString &what) const
{
    return what + (putRecord().isAccessFile() ? kCutSite : QString())
        + (m_texts.incompleteAdvice.isEmpty() ? kUploadAgain : m_texts.incompleteAdvice);
}

void TransferPalette::beforeShellEnds()
{
    // What the client said before belongs to the lines sent before: the
    // delete's answer must not be read in it. It may end the direct put:
    // its 226 and full count, unread yet, make the site's file whole.
    const bool putRunning = m_putRecorded && !m_conversation.ended();
    if (const QString before = mShell->readAllIncludingPartial(); !before.isEmpty()) {
        OutputField1->appendPlainText(before);
        for (const QString &line : before.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!m_putRecorded || m_conversation.ended())
                break;
            m_conversation.read(terminal().read(line));
        }
    }
    // A stop cuts the direct put that is writing the site's file; the user
    // is told at once, with the way back.
    if (putRunning && m_putRecorded) {
        markCut(QStringLiteral("The upload was stopped in Tarnwick."), -1);
        prompter().msgBox(cutText(kStoppedMessage));
    } else if (putRunning) {
        prompter().msgBox(kWrittenWhenStopped + kUncheckedAdvice);
    }
    QElapsedTimer since;
    since.start();
    const bool interrupt = m_conversation.interruptFirst();
    const QString discard = m_conversation.discardLine();
    if (discard.isEmpty())
        return;
    // A client that has ended is started again below.
    bool connected = !clientHasEnded();
    if (connected && interrupt) {
        // The client reads no command while it sends: interrupt the put.
        // A client that does not come back to its prompt soon is ended.
        mShell->write(QStringLiteral("\x03"));
        if (!askClient(QString(), since, kAbortWaitMs / 2).endsWith(QLatin1String("ftp> "))) {
            mShell->endJob();
            connected = false;
        }
    }
    if (connected) {
        QList<ftp::OutputLine> lines;
        const QString said = askClient(discard, since, kAbortWaitMs, &lines);
        // No answer at all: the server no longer answers.
        if (settlesDelete(lines) || !answered(lines, said))
            return;
        // Some servers end the session on an interrupted put ("421 ...
        // user interrupt"); after a stalled put the answers come late.
        // Either way a new session deletes it, while the time allows.
        if (!said.contains(QLatin1String("Not connected.")))
            mShell->endJob();
    }
    // A new client: nothing of the old one's replies is open.
    terminal().reset();
    if (since.elapsed() >= kAbortWaitMs)
        return;
    QList<ftp::OutputLine> login;
    if (mShell->jobRunning()) {
        askClient(openLine(), since, kAbortWaitMs, &login);
    } else {
        askClient(ftp::invocationLine(m_account), since, kAbortWaitMs, &login);
    }
    if (!std::any_of(login.cbegin(), login.cend(), [](const ftp::OutputLine &l) { return ftp::isLoginReply(l); }))
        return;
    // The folder named or nothing: its cd's own reply decides.
    const QString folder = m_conversation.folderLine();
    QList<ftp::OutputLine> entered;
    if (!folder.isEmpty()) {
        askClient(folder, since, kAbortWaitMs, &entered);
        if (!endsWith(entered, 250))
            return;
    }
    askClient(discard, since, kAbortWaitMs);
}

void TransferPalette::finishAtExit()
{
    std::vector<put_at_exit::Job> jobs;
    const QString folder = dataFolder();
    for (TransferPalette *palette : palettes()) {
        if (!palette->mustFinish())
            continue;
        const TransferConversation &conversation = palette->m_conversation;
        const pending_writes::Record record = palette->judgedRecord();
        // Short of the site's file: nothing was written over it, the
        // temporary file goes while the server answers, and the next start
        // says the upload is still to be made.
        if (!conversation.writingSiteFile()) {
            const bool renaming = conversation.renaming();
            // A record of that file that stands (an earlier cut) says more,
            // and at every start: it stays as it is.
            if (!folder.isEmpty() && !pending_writes::standing(folder, record))
                keep(folder, record, pending_writes::Record::Ending::Told, palette->notReachedWords(renaming));
            if (palette->stage() == Stage::Rename || palette->stage() == Stage::Relaunch)
                continue;
            put_at_exit::Job job{palette->mShell};
            if (palette->stage() == Stage::Command)
                job.put.emplace(conversation.bytes(), !palette->FtpPalette::transferring());
            job.discard = palette->m_conversation.discardLine();
            jobs.push_back(std::move(job));
            continue;
        }
        // A new client logging in is not followed here.
        if (palette->stage() == Stage::Relaunch) {
            keepUnchecked(folder, record, kNotReconnected);
            continue;
        }
        put_at_exit::Job job{palette->mShell};
        const auto basis = conversation.writeCheck();
        if (palette->stage() == Stage::PlainPut) {
            // The palette stops counting the put as transferring at its 226.
            job.put.emplace(conversation.bytes(), !palette->FtpPalette::transferring());
            // Read now: the copy goes only where the server holds what it holds.
            const std::optional<QByteArray> written = palette->sentBytes();
            if (!folder.isEmpty()) {
                // Without a check to follow, the put's end is the last word.
                job.whole = [folder, record, written, checked = basis.has_value(), edit = palette->m_edit]() mutable {
                    kept_edit::drop(folder, edit);
                    if (checked)
                        pending_writes::markWritten(folder, record, written);
                    else
                        pending_writes::remove(folder, record, written);
                    pending_writes::settleUnrecorded(folder, record, written);
                };
                job.cut = [folder, record](const QString &why, qint64 counted) {
                    pending_writes::mark(folder, record, pending_writes::Record::Ending::Cut, why, counted);
                };
            }
        }
        if (basis) {
            put_at_exit::Check check{conversation.target(), basis->name,       basis->listLine(true),
                                     basis->listLine(false), basis->before,    basis->newFileMode,
                                     basis->unprovable};
            check.listingFile = basis->listingFile;
            check.done = [folder, record](bool sound, const QString &told) {
                settleChecked(folder, record, sound, told);
            };
            job.check = std::move(check);
        }
        jobs.push_back(std::move(job));
    }
    put_at_exit::finish(std::move(jobs), ftp::stallSeconds(), noReplyTicks() * kTickMs / 1000);
}

Window7::Window7()
    : TransferPalette({QStringLiteral("Successfully uploading htaccess..."),
                       QStringLiteral("Failing to upload htaccess, the site's file is unchanged: "),
                       QStringLiteral("Failing to upload htaccess, the site's file may be incomplete: "),
                       // The list's file now differs from the cut one on the server, so a
                       // second Upload alone is refused; Access lists the file being written.
                       QStringLiteral("To put it back whole, Access this bookmark again, then Upload: the list "
                                      "will show the file that was being written.")},
                      [] {
                          if (Window1 *w = Window1::existing())
                              w->DoneField2.set(QStringLiteral("1"));
                      })
{
    setObjectName("Window7");
    keepEditsFromTheClick();
}

}
