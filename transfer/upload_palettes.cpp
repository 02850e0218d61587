#include "transfer/upload_palettes.h"

#include "main_window/main_window.h"
#include "platform/prompter.h"
#include "platform/shell.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>

namespace tarnwick {

namespace {
constexpr int kHeight = 64;
// How long a stop waits for the client to give up a put before it asks
// for the temporary file's deletion anyway.
constexpr int kAbortWaitMs = 2000;
const QString kFailingToConnect = QStringLiteral("Failing to connect ");
const QString kNoReply = QStringLiteral("No reply from ");
const QString kNotConfirmed = QStringLiteral("The upload is not confirmed: check the site's file at ");
const QString kChanged = QStringLiteral("Not uploading htaccess, the site's file changed since the download: ");
const QString kChangedMessage = QStringLiteral(
    "The htaccess file on the server has changed since it was downloaded, or can no longer be read. "
    "Nothing was uploaded, so what was added there is kept. Please access the server again to download "
    "the current file, then make your changes to that list.");
const QString kIncompleteMessage = QStringLiteral(
    "The upload stopped while it was writing over the file on the server, which may now be incomplete. "
    "Please upload the file again.");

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
}

TransferPalette::TransferPalette(Texts texts, std::function<void()> reportDone)
    : FtpPalette(kHeight, false), m_texts(std::move(texts)), m_reportDone(std::move(reportDone))
{
}

bool TransferPalette::beginScript(const FtpAccount &account)
{
    restartShell();
    removeCheckCopy();
    m_stage = Stage::Login;
    m_failed = false;
    m_prompted = false;
    m_upload = Upload{};
    m_temporary.clear();
    m_checkGot = false;
    m_compared = true;
    m_listWithOptions = true;
    m_listing = ftp::FolderListing{};
    m_leftovers.clear();
    m_fallbackReason.clear();
    m_targetMode = -1;
    m_tempOnServer = false;
    m_dataStarted = false;
    m_putEnded = false;
    StaticText1->clear();
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    return setAccount(account);
}

bool TransferPalette::transferInProgress() const
{
    return m_stage != Stage::Ended && shellRunning();
}

void TransferPalette::setUpload(const Upload &upload)
{
    m_upload = upload;
    m_temporary = ftp::temporaryName(upload.target);
}

QString TransferPalette::stopConsequence() const
{
    // A delete is one command: the server has done it or not.
    if (m_upload.target.isEmpty())
        return QStringLiteral("The file on the server may already be deleted.");
    // Until the direct put runs, the site's file is never written.
    if (m_stage == Stage::PlainPut)
        return FtpPalette::stopConsequence();
    return QStringLiteral("The file on the server stays as it was.");
}

void TransferPalette::send(Stage stage, const QString &line)
{
    m_stage = stage;
    m_prompted = false;
    InputField2->setText(line);
    sendLine(InputField2);
}

// False once the conversation has been decided.
bool TransferPalette::handleLine(const QString &raw)
{
    const ftp::OutputLine line = ftp::readLine(raw);
    if (line.prompted)
        m_prompted = true;

    // After the login, a lost connection or the client's own error ends
    // every stage; only the listing's entries are the server's free text.
    const bool listingEntry =
        m_stage == Stage::List && m_listing.receiving() && line.code == 0 && ftp::parseListingLine(line.text);
    if (m_stage != Stage::Login && m_stage != Stage::Ended && !listingEntry && gone(line)) {
        fail(goneStatus(line));
        return false;
    }

    switch (m_stage) {
    case Stage::Login:
        return onLogin(line);
    case Stage::Type:
        return onType(line);
    case Stage::Check:
        return onCheck(line);
    case Stage::List:
        return onList(line);
    case Stage::Clean:
        return onClean(line);
    case Stage::Command:
        return m_upload.target.isEmpty() ? onCommand(line) : onPut(line);
    case Stage::Chmod:
        return onChmod(line);
    case Stage::Rename:
        return onRename(line);
    case Stage::Discard:
        return onDiscard(line);
    case Stage::PlainPut:
        return onPlainPut(line);
    case Stage::Ended:
        return false;
    }
    return false;
}

bool TransferPalette::onLogin(const ftp::OutputLine &line)
{
    // The client's own lines before the login are the base's to judge.
    if (ftp::isLoginReply(line)) {
        setStatus(QStringLiteral("Successfully connecting to "), 0, 100);
        if (m_upload.target.isEmpty()) {
            m_stage = Stage::Command;
            m_prompted = false;
            sendLine(InputField2);
        } else {
            // The client's own choice of type depends on the server's
            // system; the comparison and the counts need bytes as they are.
            send(Stage::Type, QStringLiteral("binary"));
        }
    } else if (line.isFailureReply(true)) {
        fail(kFailingToConnect);
        return false;
    }
    return true;
}

bool TransferPalette::onType(const ftp::OutputLine &line)
{
    // The client's own type line after the login is answered before its
    // first prompt.
    if (!m_prompted)
        return true;
    if (line.final && line.code == 200) {
        startUpload();
    } else if (line.isFailureReply(false)) {
        fail(m_texts.failureText);
        return false;
    }
    return true;
}

bool TransferPalette::onCheck(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return true;
    if (line.final && line.code == 550) {
        // Gone, or no longer readable: either way not the fetched file.
        setTransferring(false);
        startList(true);
        return true;
    }
    if (line.isFailureReply(true)) {
        fail(m_texts.failureText);
        return false;
    }
    if (line.final && line.code == 226) {
        // The client's count and its prompt follow; the listing's answer
        // comes after them, when the copy is closed.
        m_checkGot = true;
        setTransferring(false);
        startList(true);
    }
    return true;
}

void TransferPalette::startUpload()
{
    if (m_upload.expected) {
        removeCheckCopy();
        m_compared = false;
        send(Stage::Check, ftp::getLine(m_upload.target, m_upload.checkCopy));
        setTransferring(true);
        return;
    }
    startList(true);
}

void TransferPalette::startList(bool withOptions)
{
    m_listWithOptions = withOptions;
    m_listing = ftp::FolderListing{};
    send(Stage::List, ftp::listLine(ftp::folderOf(m_upload.target), withOptions));
}

bool TransferPalette::siteFileUnchanged()
{
    m_compared = true;
    if (!m_upload.expected)
        return true;
    bool same = false;
    if (m_checkGot) {
        QFile copy(m_upload.checkCopy);
        same = copy.open(QIODevice::ReadOnly) && copy.readAll() == *m_upload.expected;
    }
    removeCheckCopy();
    if (same)
        return true;
    m_stage = Stage::Ended;
    m_failed = true;
    setStatus(kChanged, 100, 0);
    setAwaitingReply(false);
    endConversation();
    prompter().msgBox(kChangedMessage);
    return false;
}

bool TransferPalette::onList(const ftp::OutputLine &line)
{
    // The listing's first line follows the prompt that came after the get.
    if (m_prompted && !m_compared && !siteFileUnchanged())
        return false;
    switch (m_listing.read(line, m_prompted)) {
    case ftp::FolderListing::Step::None:
        break;
    case ftp::FolderListing::Step::DataOpened:
        setTransferring(true);
        break;
    case ftp::FolderListing::Step::Complete:
        setTransferring(false);
        m_leftovers = m_listing.leftovers();
        cleanNext();
        break;
    case ftp::FolderListing::Step::Refused:
        setTransferring(false);
        // Servers that take no options read "-la FOLDER" as a name.
        if (m_listWithOptions) {
            startList(false);
        } else {
            m_listing = ftp::FolderListing{};
            m_leftovers.clear();
            cleanNext();
        }
        break;
    }
    return true;
}

void TransferPalette::cleanNext()
{
    if (m_leftovers.isEmpty()) {
        startPut();
        return;
    }
    const QString name = m_leftovers.takeFirst();
    send(Stage::Clean, ftp::deleteLine(ftp::folderOf(m_upload.target) + name));
}

bool TransferPalette::onClean(const ftp::OutputLine &line)
{
    // A refusal is no reason to stop: the leftover only takes room.
    if (m_prompted && line.final && line.code >= 200)
        cleanNext();
    return true;
}

void TransferPalette::startPut()
{
    const QString name = m_upload.target.mid(ftp::folderOf(m_upload.target).size());
    ftp::FolderListing::Kind kind = m_listing.kindOf(name);
    // The get found the file the listing does not show: it hides names.
    // A listing without options hides dot files on most servers.
    if (kind == ftp::FolderListing::Kind::Absent && (m_checkGot || !m_listWithOptions))
        kind = ftp::FolderListing::Kind::Unknown;
    if (kind == ftp::FolderListing::Kind::Other || kind == ftp::FolderListing::Kind::Unknown) {
        startPlainPut(QStringLiteral("the folder's listing does not show its permissions."));
        return;
    }
    m_targetMode = kind == ftp::FolderListing::Kind::File ? m_listing.modeOf(name) : -1;
    m_tempOnServer = true;
    m_dataStarted = false;
    m_putEnded = false;
    send(Stage::Command, ftp::putLine(m_upload.local, m_temporary));
    setTransferring(true);
}

TransferPalette::PutStep TransferPalette::readPut(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return PutStep::Waiting;
    if (ftp::opensData(line)) {
        m_dataStarted = true;
        return PutStep::Waiting;
    }
    // The client's probes of optional commands get 500-504 and go on.
    if (line.isFailureReply(true)) {
        setTransferring(false);
        return !m_dataStarted && line.code >= 500 ? PutStep::Refused : PutStep::Failed;
    }
    if (line.final && line.code == 226) {
        m_putEnded = true;
        setTransferring(false);
        // The client prints no count for an empty file.
        return m_upload.bytes == 0 ? PutStep::Done : PutStep::Waiting;
    }
    const qint64 sent = ftp::bytesReported(line, false);
    if (sent < 0 || !m_putEnded)
        return PutStep::Waiting;
    return m_upload.bytes < 0 || sent == m_upload.bytes ? PutStep::Done : PutStep::Failed;
}

bool TransferPalette::onCommand(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return true;
    if (line.isFailureReply(false)) {
        fail(m_texts.failureText);
        return false;
    }
    if (line.final && line.code == 250) {
        succeed();
        return false;
    }
    return true;
}

bool TransferPalette::onPut(const ftp::OutputLine &line)
{
    switch (readPut(line)) {
    case PutStep::Waiting:
        return true;
    case PutStep::Refused:
        // A refused name (permission, a dot-file rule) is not a transfer
        // error: no data went, the plain put may still work.
        m_tempOnServer = false;
        startPlainPut(QStringLiteral("the server refused the temporary name."));
        return true;
    case PutStep::Failed:
        fail(m_texts.failureText);
        return false;
    case PutStep::Done:
        break;
    }
    if (m_targetMode >= 0)
        send(Stage::Chmod, ftp::chmodLine(m_targetMode, m_temporary));
    else
        send(Stage::Rename, ftp::renameLine(m_temporary, m_upload.target));
    return true;
}

bool TransferPalette::onChmod(const ftp::OutputLine &line)
{
    if (!m_prompted || !line.final || line.code < 200)
        return true;
    if (line.code == 200 || line.code == 250)
        send(Stage::Rename, ftp::renameLine(m_temporary, m_upload.target));
    else
        discardTemporary(QStringLiteral("the server did not give the temporary file its permissions."));
    return true;
}

bool TransferPalette::onRename(const ftp::OutputLine &line)
{
    if (!m_prompted)
        return true;
    if (line.final && line.code == 250) {
        m_tempOnServer = false;
        succeed();
        return false;
    }
    // Unknown command, no permission, or a server that renames onto no
    // existing name.
    if (line.final && line.code >= 400)
        discardTemporary(QStringLiteral("the server refused the rename."));
    return true;
}

void TransferPalette::discardTemporary(const QString &why)
{
    m_tempOnServer = false;
    m_fallbackReason = why;
    send(Stage::Discard, ftp::deleteLine(m_temporary));
}

bool TransferPalette::onDiscard(const ftp::OutputLine &line)
{
    if (m_prompted && line.final && line.code >= 200)
        startPlainPut(m_fallbackReason);
    return true;
}

void TransferPalette::startPlainPut(const QString &why)
{
    OutputField1->appendPlainText(QStringLiteral("Uploading directly over ") + m_upload.target + QStringLiteral(": ")
                                  + why);
    m_dataStarted = false;
    m_putEnded = false;
    send(Stage::PlainPut, ftp::putLine(m_upload.local, m_upload.target));
    setTransferring(true);
}

bool TransferPalette::onPlainPut(const ftp::OutputLine &line)
{
    switch (readPut(line)) {
    case PutStep::Waiting:
        return true;
    case PutStep::Refused:
        // Turned down before it began: the site's file was not touched.
        fail(m_texts.failureText);
        return false;
    case PutStep::Failed:
        fail(m_texts.incompleteText);
        return false;
    case PutStep::Done:
        succeed();
        return false;
    }
    return false;
}

void TransferPalette::succeed()
{
    m_stage = Stage::Ended;
    ProgressBar1->setVisible(true);
    ProgressBar1->setMaximum(100);
    ProgressBar1->setValue(100);
    StaticText1->setText(m_texts.successText);
    StaticText1->setText(QStringLiteral("Disconnecting ") + TextField1->text());
    GoButton3_Action();
    setAwaitingReply(false);
    // The main window closes this palette from here.
    m_reportDone();
}

QString TransferPalette::goneStatus(const ftp::OutputLine &line) const
{
    switch (m_stage) {
    case Stage::Rename:
        // The rename may or may not have happened on the server.
        return kNotConfirmed;
    case Stage::PlainPut:
        // Once the put went out the server may have emptied the file: only a
        // client that sent nothing leaves it.
        return !m_dataStarted && nothingSent(line) ? m_texts.failureText : m_texts.incompleteText;
    default:
        return m_texts.failureText;
    }
}

void TransferPalette::noReplyTimeout()
{
    if (m_stage == Stage::Ended)
        return;
    if (m_stage == Stage::Rename)
        fail(kNotConfirmed);
    else if (m_stage == Stage::PlainPut)
        fail(m_texts.incompleteText);
    else
        fail(kNoReply);
}

void TransferPalette::clientFailedBeforeLogin()
{
    fail(kFailingToConnect);
}

void TransferPalette::fail(const QString &status)
{
    m_stage = Stage::Ended;
    m_failed = true;
    setStatus(status, 100, 0);
    setAwaitingReply(false);
    // Take the partial temporary file away where the server still answers
    // (a lost connection just says "Not connected.").
    if (m_tempOnServer) {
        m_tempOnServer = false;
        InputField2->setText(ftp::deleteLine(m_temporary));
        sendLine(InputField2);
    }
    removeCheckCopy();
    // Nothing more will be sent: end the client and forget the password.
    endConversation();
    if (!m_texts.incompleteText.isEmpty() && status == m_texts.incompleteText)
        prompter().msgBox(kIncompleteMessage);
}

void TransferPalette::beforeShellEnds()
{
    removeCheckCopy();
    if (!m_tempOnServer)
        return;
    m_tempOnServer = false;
    if (m_stage == Stage::Command && !m_putEnded) {
        // The client reads no command while it sends: interrupt the put
        // and wait (briefly) for its prompt. A server still draining what
        // was sent keeps the file; the next upload removes it.
        mShell->write(QStringLiteral("\x03"));
        QString said;
        QElapsedTimer waited;
        waited.start();
        while (!said.endsWith(QLatin1String("ftp> ")) && waited.elapsed() < kAbortWaitMs && mShell->isRunning()) {
            QThread::msleep(20);
            said += mShell->readAllIncludingPartial();
        }
        if (!said.isEmpty())
            OutputField1->appendPlainText(said);
    }
    InputField2->setText(ftp::deleteLine(m_temporary));
    sendLine(InputField2);
}

void TransferPalette::removeCheckCopy()
{
    if (!m_upload.checkCopy.isEmpty())
        QFile::remove(m_upload.checkCopy);
}

Window7::Window7()
    : TransferPalette({QStringLiteral("Successfully uploading htaccess..."),
                       QStringLiteral("Failing to upload htaccess, the site's file is unchanged: "),
                       QStringLiteral("Failing to upload htaccess, the site's file may be incomplete: ")},
                      [] {
                          if (Window1 *w = Window1::existing())
                              w->DoneField2.set(QStringLiteral("1"));
                      })
{
    setObjectName("Window7");
}

}
