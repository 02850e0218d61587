#include "transfer/fetch_palette.h"

#include "core/site_file_limit.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"
#include "platform/shell.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace tarnwick {

namespace {
const QString kFailingToConnect = QStringLiteral("Failing to connect ");
const QString kFailingToDownload = QStringLiteral("Failing to download htaccess from ");
}

Window4::Window4()
    : FtpPalette(75, true)
{
    setObjectName("Window4");
}

void Window4::GoButton4_Action()
{
    GoButton3_Action();
}

void Window4::resetConversation()
{
    m_stage = Stage::Login;
    m_prompted = false;
    m_transferEnded = false;
    m_failed = false;
    m_refusal.clear();
    m_serverLength = -1;
    m_serverExists = ftp::Existence::Unknown;
    m_listing = ftp::FolderListing{};
    m_counted = -1;
    m_sizeAnswer.clear();
    StaticText1->clear();
    ProgressBar1->setMaximum(0);
    ProgressBar1->setValue(0);
}

// False once the conversation has been decided.
bool Window4::handleLine(const ftp::OutputLine &line)
{
    if (line.prompted)
        m_prompted = true;

    switch (m_stage) {
    case Stage::Login:
        // The client's own lines before the login are the base's to judge.
        if (ftp::isLoginReply(line)) {
            setStatus(QStringLiteral("Successfully connecting to "), 0, 100);
            sendLine(InputField2);
            m_stage = Stage::Type;
            m_prompted = false;
        } else if (line.isFailureReply(true)) {
            fail(kFailingToConnect, line.text);
            return false;
        }
        return true;
    case Stage::Type:
        // The client's own TYPE after the login is answered before its
        // first prompt; the reply to the type line follows a prompt.
        if (m_prompted && line.final && line.code == 200) {
            if (folder().isEmpty()) {
                askSize();
            } else {
                m_stage = Stage::Folder;
                m_prompted = false;
                sendText(ftp::cdLine(folder()));
            }
        } else if (ftp::isClientError(line) || (m_prompted && line.isFailureReply(false))
                   || ftp::endsSession(line)) {
            fail(kFailingToDownload, line.text);
            return false;
        }
        return true;
    case Stage::Folder:
        if (ftp::isClientError(line) || ftp::endsSession(line)) {
            fail(kFailingToDownload, line.text);
            return false;
        }
        if (!m_prompted || !line.final || line.code < 200)
            return true;
        if (line.code == 250 || line.code == 200) {
            askSize();
        } else if (ftp::refusesFolder(line)) {
            // The folder is what is wrong: "htaccess cannot be found" would
            // send the user to make a new file.
            folderRefused(line.text);
            return false;
        } else if (line.code >= 400) {
            fail(kFailingToDownload, line.text);
            return false;
        }
        return true;
    case Stage::Size:
        if (ftp::isClientError(line) || ftp::endsSession(line)) {
            fail(kFailingToDownload, line.text);
            return false;
        }
        // Any answer will do: without a length the client's count decides.
        if (const ftp::SizeAnswer answer = ftp::readSize(line, m_prompted); answer.exists != ftp::Existence::Waiting) {
            m_serverLength = answer.length;
            m_serverExists = answer.exists;
            m_sizeAnswer = line.text;
            if (m_serverLength > site_file::kLargestBytes) {
                failTold(site_file::tooLargeText(QStringLiteral("The site's htaccess on %1, as the server gives it,")
                                                     .arg(TextField1->text()),
                                                 m_serverLength)
                         + QStringLiteral(" Nothing was downloaded, and the list is as it was."));
                return false;
            }
            if (m_serverExists == ftp::Existence::Missing)
                startGet();
            else
                startGetOrList();
        }
        return true;
    case Stage::Readable:
        return onList(line);
    case Stage::Get:
        // Whatever ended it, a download past its bound says so.
        if (downloadTooLong())
            return false;
        if (ftp::isClientError(line)) {
            fail(kFailingToDownload, line.text);
            return false;
        }
        if (!m_prompted && !ftp::endsSession(line))
            return true;
        if (ftp::isUnclearRefusal(line) && m_serverExists == ftp::Existence::Exists) {
            // There, and still not sent: nothing may be built in its place.
            fail(kFailingToDownload, line.text);
            return false;
        }
        if (ftp::isUnclearRefusal(line) && !m_remote.isEmpty()) {
            // Where the SIZE said missing, the listing can only show a
            // folder of that name (vsftpd answers both alike); where it told
            // nothing, only the listing can tell.
            setTransferring(false);
            m_refusal = line.text;
            startList();
            return true;
        }
        if (line.final && line.code == 550 && !ftp::isNotFoundReply(line)) {
            // There but not readable: nothing may be built in its place.
            fail(kFailingToDownload, line.text);
            return false;
        }
        if (line.final && line.code == 550) {
            notFound();
            return false;
        }
        // A goodbye before the transfer ended: the server ended the session.
        if (line.isFailureReply(true) || (line.final && line.code == 221)) {
            fail(kFailingToDownload, line.text);
            return false;
        }
        if (line.final && line.code == 226) {
            // The data is in; the client's count is a reply like any other.
            setTransferring(false);
            m_transferEnded = true;
            if (Window1 *w = Window1::existing())
                w->fetchTransferEnded();
            return true;
        }
        if (const qint64 bytes = ftp::bytesReported(line, true); bytes >= 0 && m_transferEnded) {
            if (m_serverLength >= 0 && bytes > m_serverLength) {
                failTold(QStringLiteral("The server sent %1 of htaccess from %2, more than the %3 it announced, so "
                                        "the download was not kept and no list was built from it. Please access the "
                                        "server again.")
                             .arg(site_file::sizeText(bytes), TextField1->text(), site_file::sizeText(m_serverLength)));
                return false;
            }
            if (m_serverLength >= 0 && bytes != m_serverLength) {
                // A server that ends the data early still says 226.
                failTold(QStringLiteral("The download of htaccess from %1 ended after %2 of the %3 bytes the server "
                                        "gives for the file, so no list was built from it. Please access the server "
                                        "again.")
                             .arg(TextField1->text())
                             .arg(bytes)
                             .arg(m_serverLength));
                return false;
            }
            if (m_serverLength < 0) {
                // Whole only against a length the server gave: the folder's
                // listing gives one where the SIZE did not.
                m_counted = bytes;
                setTransferring(false);
                startList();
                return true;
            }
            reported(bytes);
        }
        return true;
    case Stage::List:
        return onList(line);
    case Stage::Reported:
        if (ftp::isClientError(line)) {
            fail(kFailingToDownload, line.text);
            return false;
        }
        if (line.text.contains(ftp::kLogout, Qt::CaseInsensitive) || (line.final && line.code == 221))
            setStatus(QStringLiteral("Disconnecting "), 0, 0);
        return true;
    case Stage::Ended:
        return false;
    }
    return false;
}

void Window4::notFound()
{
    setTransferring(false);
    setAwaitingReply(false);
    m_stage = Stage::Ended;
    if (Window1 *w = Window1::existing())
        w->DoneField1.set(QStringLiteral("0"));
}

void Window4::folderRefused(const QString &reply)
{
    fail(ftp::folderRefusal(folder(), reply), reply);
    prompter().msgBox(StaticText1->text() + QStringLiteral("\n\n") + ReasonText1->text());
}

void Window4::sendText(const QString &line)
{
    // The type line is sent; a new fetch fills the field again.
    const QString kept = InputField2->text();
    InputField2->setText(line);
    sendLine(InputField2);
    InputField2->setText(kept);
}

void Window4::askSize()
{
    m_stage = Stage::Size;
    m_prompted = false;
    sendText(ftp::sizeLine(m_remote.mid(folder().size())));
}

void Window4::startGetOrList()
{
    Window1 *w = Window1::existing();
    if (!w || m_remote.isEmpty() || !w->fetchListsTheFile()) {
        startGet();
        return;
    }
    // By its own name, unless a server could read that as a pattern.
    const QString name = m_remote.mid(folder().size());
    startListing(Stage::Readable, ftp::mayBeExpanded(name) ? QString() : name);
}

void Window4::startGet()
{
    sendLine(InputField3);
    m_stage = Stage::Get;
    m_prompted = false;
    setTransferring(true);
    if (Window1 *w = Window1::existing()) {
        // The get writes the download's own file.
        setProgressFile(w->downloadPath());
        w->fetchGetSent();
    }
}

void Window4::Timer1_Action()
{
    FtpPalette::Timer1_Action();
    if (m_stage == Stage::Get && !conversationOver())
        downloadTooLong();
}

bool Window4::downloadTooLong()
{
    Window1 *w = Window1::existing();
    if (!w || w->downloadPath().isEmpty())
        return false;
    const qint64 size = QFileInfo(w->downloadPath()).size();
    const qint64 bound = m_serverLength >= 0 ? m_serverLength : site_file::kLargestBytes;
    if (size <= bound)
        return false;
    if (m_serverLength >= 0)
        failTold(QStringLiteral("The server announced %1 for htaccess on %2, but sent more: %3 had arrived when the "
                                "download was stopped. Nothing of it was kept, and the list is as it was.")
                     .arg(site_file::sizeText(m_serverLength), TextField1->text(), site_file::sizeText(size)));
    else
        failTold(QStringLiteral("The server announced no size for htaccess on %1, and sent more than the largest file "
                                "Tarnwick reads, %2, so the download was stopped. Nothing of it was kept, and the "
                                "list is as it was.")
                     .arg(TextField1->text(), site_file::sizeText(bound)));
    return true;
}

void Window4::failTold(const QString &why)
{
    // The client goes first: the partial file goes with the fetch.
    fail(kFailingToDownload, QString());
    setReason(why);
    prompter().msgBox(why);
}

void Window4::endlessReply(const QString &what)
{
    if (m_stage == Stage::Ended)
        return;
    fail(m_stage == Stage::Login ? kFailingToConnect : kFailingToDownload, QString());
    // No line says so: the palette measured it.
    setReason(what);
}

void Window4::startList()
{
    // The folder the cd reached, by no path a server could expand.
    startListing(Stage::List, QString());
}

void Window4::startListing(Stage stage, const QString &name)
{
    m_stage = stage;
    m_prompted = false;
    m_listing = ftp::FolderListing{};
    // The data goes to a file of its own beside the download, away from
    // the replies.
    QString file;
    if (Window1 *w = Window1::existing(); w && !w->downloadPath().isEmpty())
        file = ftp::listingFileIn(QFileInfo(w->downloadPath()).absolutePath());
    if (!file.isEmpty()) {
        m_listing.writeTo(file);
        setProgressFile(file);
    }
    sendText(ftp::listLine(name, true, file));
}

// Missing when the SIZE said so and the listing shows nothing of that name,
// or when a complete listing in the Unix form leaves it out; anything else
// may be a file that is there.
bool Window4::onList(const ftp::OutputLine &line)
{
    // Only the listing's data is the server's free text.
    if (!(m_listing.receiving() && line.code == 0) && (ftp::isClientError(line) || ftp::endsSession(line))) {
        fail(kFailingToDownload, line.text);
        return false;
    }
    return listingStep(m_listing.read(line, m_prompted));
}

void Window4::reported(qint64 bytes)
{
    setTransferring(false);
    setAwaitingReply(false);
    m_stage = Stage::Reported;
    if (Window1 *w = Window1::existing())
        w->fetchTransferReported(bytes);
}

bool Window4::lengthListed(ftp::FolderListing::Step step)
{
    const qint64 counted = m_counted;
    m_counted = -1;
    const ftp::ListingEntry *entry =
        step == ftp::FolderListing::Step::Complete ? m_listing.file(m_remote.mid(folder().size())) : nullptr;
    const QString answered = m_sizeAnswer.isEmpty() ? QStringLiteral("no answer")
                                                    : QStringLiteral("\"") + m_sizeAnswer + QStringLiteral("\"");
    if (!entry || entry->size < 0) {
        failTold(QStringLiteral("The server gave no length for htaccess on %1 (its SIZE answer: %2), and the folder's "
                                "listing shows none either, so the download's length could not be checked and no "
                                "list was built from it.")
                     .arg(TextField1->text(), answered));
        return false;
    }
    if (entry->size != counted) {
        failTold(QStringLiteral("The download of htaccess from %1 ended after %2 of the %3 bytes the folder's listing "
                                "gives for the file (the server's SIZE gave none: %4), so no list was built from it. "
                                "Please access the server again.")
                     .arg(TextField1->text())
                     .arg(counted)
                     .arg(entry->size)
                     .arg(answered));
        return false;
    }
    reported(counted);
    return true;
}

bool Window4::listingStep(ftp::FolderListing::Step step)
{
    if (checkingLength() && step != ftp::FolderListing::Step::None && step != ftp::FolderListing::Step::DataOpened)
        return lengthListed(step);
    // The listing before the get: whatever it shows, the get follows.
    if (m_stage == Stage::Readable && step != ftp::FolderListing::Step::None
        && step != ftp::FolderListing::Step::DataOpened) {
        if (m_listing.endless()) {
            failTold(m_listing.failure());
            return false;
        }
        const ftp::ListingEntry *entry = step == ftp::FolderListing::Step::Complete
            ? m_listing.file(m_remote.mid(folder().size()))
            : nullptr;
        if (Window1 *w = Window1::existing())
            w->fetchListed(entry ? std::optional<ftp::ListingEntry>(*entry) : std::nullopt);
        startGet();
        return true;
    }
    switch (step) {
    case ftp::FolderListing::Step::None:
    case ftp::FolderListing::Step::DataOpened:
        // Its lines are its progress: the no-reply limit holds.
        return true;
    case ftp::FolderListing::Step::Complete: {
        const ftp::FolderListing::Kind kind = m_listing.kindOf(m_remote.mid(folder().size()));
        if (kind == ftp::FolderListing::Kind::Absent
            || (kind == ftp::FolderListing::Kind::Unknown && m_serverExists == ftp::Existence::Missing))
            notFound();
        else
            fail(kFailingToDownload, m_refusal);
        return false;
    }
    case ftp::FolderListing::Step::Refused:
        // A server that takes no options cannot show dot files: undecided.
    case ftp::FolderListing::Step::Failed:
        if (m_listing.endless()) {
            failTold(m_listing.failure());
            return false;
        }
        if (m_serverExists == ftp::Existence::Missing) {
            notFound();
            return false;
        }
        // Why the listing was asked for is why the fetch failed.
        fail(kFailingToDownload, m_refusal);
        return false;
    }
    return false;
}

void Window4::clientAtPrompt()
{
    if (m_stage == Stage::List || m_stage == Stage::Readable)
        listingStep(m_listing.clientAtPrompt());
}

int Window4::stallTicks() const
{
    return ftp::downloadStallSeconds() * 1000 / kTickMs;
}

void Window4::transferStalled()
{
    if (m_stage == Stage::Get) {
        fail(kFailingToDownload, QString());
        // No line says so: the palette measured it.
        setReason(QStringLiteral("Nothing arrived for %1 seconds.").arg(ftp::downloadStallSeconds()));
    } else {
        noReplyTimeout();
    }
}

void Window4::clientEnded(const QString &why)
{
    if (m_stage == Stage::Ended)
        return;
    fail(m_stage == Stage::Login ? kFailingToConnect : kFailingToDownload, QString());
    // The palette saw it: no line says so.
    setReason(why);
}

void Window4::fail(const QString &status, const QString &reason)
{
    m_stage = Stage::Ended;
    m_failed = true;
    setStatus(status, 100, 0);
    setReason(reason.isEmpty() ? QString() : ftp::reasonText(reason));
    setAwaitingReply(false);
    endConversation();
    // The list stays as it was; Upload does not wait for this fetch.
    if (Window1 *w = Window1::existing())
        w->fetchFailed();
}

void Window4::clientFailedBeforeLogin(const QString &why)
{
    fail(kFailingToConnect, why);
}

void Window4::downloadFailed(const QString &reason)
{
    if (m_stage == Stage::Ended)
        return;
    m_stage = Stage::Ended;
    m_failed = true;
    setStatus(kFailingToDownload, 100, 0);
    setReason(reason);
    setAwaitingReply(false);
    endConversation();
}

void Window4::noReplyTimeout()
{
    if (m_stage == Stage::Ended)
        return;
    m_stage = Stage::Ended;
    m_failed = true;
    // The client is stuck: end it before the partial file goes.
    endConversation();
    setStatus(QStringLiteral("No reply from "), 100, 0);
    setReason(noReplyReason());
    if (Window1 *w = Window1::existing())
        w->cancelFetch();
}

void Window4::finish()
{
    m_finishing = true;
    close();
}

void Window4::Event_Close()
{
    // A client that has ended leaves its shell, which knows no "quit".
    if (shellRunning() && !clientHasEnded()) {
        InputField1->setText(QStringLiteral("quit"));
        GoButton1_Action();
    }
    if (m_finishing)
        return;
    // Closed by the user: the client must be gone before its file is removed.
    restartShell();
    if (Window1 *w = Window1::existing())
        w->cancelFetch();
}

}
