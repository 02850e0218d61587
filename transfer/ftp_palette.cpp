#include "transfer/ftp_palette.h"

#include "core/site_file_limit.h"
#include "platform/design_sizes.h"
#include "platform/menus.h"
#include "platform/prompter.h"
#include "platform/shell.h"
#include "platform/stop_guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>

namespace tarnwick {

namespace {
QLineEdit *hiddenField(QWidget *parent, const char *name)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(name);
    f->hide();
    return f;
}

// The transcript is for looking at, not for keeping: old text goes.
constexpr int kTranscriptBlocks = 500;

// The status line's place; the reason goes right under it.
constexpr int kStatusLeft = 20, kStatusTop = 35, kStatusWidth = 220, kStatusHeight = 20;

// A label's new text asks its window to lay it out again (only while the
// window is shown); being shown lays it out too.
class StatusLayout : public QObject
{
public:
    StatusLayout(QObject *parent, std::function<void()> layOut) : QObject(parent), m_layOut(std::move(layOut)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
            m_layOut();
        return false;
    }

private:
    std::function<void()> m_layOut;
};
}

FtpPalette::FtpPalette(int height, bool withField4, QWidget *parent)
    // A tool window belonging to the main window stays above it.
    : QWidget(parent ? parent : registry::mainWindow(),
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    stop_guard::install(&FtpPalette::confirmStopTransfers, &FtpPalette::stopTransfers,
                        &FtpPalette::finishingTransfers);
    m_height = height;
    setFixedSize(kPaletteWidth, height);

    OutputField1 = new QPlainTextEdit(this);
    OutputField1->setObjectName("OutputField1");
    OutputField1->setReadOnly(true);
    OutputField1->setMaximumBlockCount(kTranscriptBlocks);
    OutputField1->hide();
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(kTickMs);
    InputField1 = hiddenField(this, "InputField1");
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(20, 20, 220, 12);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    // A status longer than its line (a long host or folder) goes on as
    // many lines as it takes; the palette grows to show them.
    StaticText1 = new WrappedLabel(this);
    StaticText1->setObjectName("StaticText1");
    StaticText1->setGeometry(kStatusLeft, kStatusTop, kStatusWidth, kStatusHeight);
    StaticText1->setFont(designFont(10, StaticText1->font()));
    ReasonText1 = new WrappedLabel(this);
    ReasonText1->setObjectName("ReasonText1");
    ReasonText1->setFont(StaticText1->font());
    ReasonText1->hide();
    // Whatever sets the status, the palette follows its text.
    installEventFilter(new StatusLayout(this, [this] { layOutStatus(); }));
    TextField1 = hiddenField(this, "TextField1");
    InputField2 = hiddenField(this, "InputField2");
    InputField3 = hiddenField(this, "InputField3");
    if (withField4)
        InputField4 = hiddenField(this, "InputField4");

    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });
    Timer1->start();
}

FtpPalette::~FtpPalette()
{
    endShell();
}

void FtpPalette::Event_Open()
{
    dockBesideMainWindow(this, dockOffset());
    if (!mShell)
        mShell = new Shell(this);
}

void FtpPalette::Event_Moved()
{
    dockBesideMainWindow(this, dockOffset());
}

void FtpPalette::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    Event_Moved();
}

void FtpPalette::Event_EnableMenuItems()
{
    applyAuxiliaryWindowMenuRule();
}

bool FtpPalette::setAccount(const FtpAccount &account)
{
    if (!mShell)
        mShell = new Shell(this);
    if (!m_netrc.write(account)) {
        prompter().msgBox(QStringLiteral("The login details could not be written to a temporary file:\n\n")
                          + m_netrc.error());
        return false;
    }
    mShell->setEnvironment(QStringLiteral("NETRC"), m_netrc.path());
    return true;
}

bool FtpPalette::shellRunning() const
{
    return mShell && mShell->isRunning();
}

void FtpPalette::send(QLineEdit *field, bool start, bool clear)
{
    if (!field)
        return;
    if (!mShell)
        mShell = new Shell(this);
    const QString line = field->text();
    if (ftp::hasControlCharacters(line)) {
        prompter().msgBox(ftp::kControlCharacterMessage);
        if (clear)
            field->clear();
        return;
    }
    if (start && !mShell->isRunning()) {
        // A download that never ends stops at the largest file the program
        // reads, whatever the palette sees of it.
        mShell->setFileSizeLimit(site_file::kLargestBytes + 1);
        mShell->execute(QStringLiteral("sh"));
        m_over = false;
        m_transferring = false;
        m_loggedIn = false;
        m_clientStarted = false;
        m_clientEnded = false;
        m_addressFailure.clear();
        m_terminal.reset();
        m_question.clear();
        forgetReply();
        m_endless.clear();
        setReason(QString());
        resetConversation();
    }
    mShell->write(line);
    mShell->write(QStringLiteral("\r"));
    if (clear)
        field->clear();
    setAwaitingReply(true);
}

void FtpPalette::sendLine(QLineEdit *field)
{
    send(field, false, false);
}

void FtpPalette::GoButton1_Action()
{
    send(InputField1, true, true);
}

void FtpPalette::GoButton3_Action()
{
    send(InputField3, true, true);
}

void FtpPalette::setStatus(const QString &text, int maximum, int value)
{
    StaticText1->setText(text + TextField1->text());
    layOutStatus();
    ProgressBar1->setVisible(true);
    ProgressBar1->setMaximum(maximum);
    ProgressBar1->setValue(value);
}

void FtpPalette::setReason(const QString &text)
{
    if (text.isEmpty()) {
        ReasonText1->clear();
        ReasonText1->hide();
    } else {
        ReasonText1->setText(text);
        ReasonText1->show();
    }
    layOutStatus();
}

void FtpPalette::layOutStatus()
{
    constexpr int kBottom = 8;
    const int statusHeight = std::max(kStatusHeight, StaticText1->heightForWidth(kStatusWidth));
    StaticText1->setGeometry(kStatusLeft, kStatusTop, kStatusWidth, statusHeight);
    int bottom = kStatusTop + statusHeight;
    if (!ReasonText1->isHidden()) {
        const int height = ReasonText1->heightForWidth(kStatusWidth);
        ReasonText1->setGeometry(kStatusLeft, bottom, kStatusWidth, height);
        bottom += height;
    }
    const QSize size(kPaletteWidth, std::max(m_height, bottom + kBottom));
    if (size != this->size() || minimumSize() != maximumSize())
        setFixedSize(size);
}

void FtpPalette::setAwaitingReply(bool awaiting)
{
    m_awaiting = awaiting;
    m_silentTicks = 0;
}

int FtpPalette::noReplyTicks()
{
    return (std::min(ftp::stallSeconds(), 60) + 5) * 1000 / kTickMs;
}

QString FtpPalette::noReplyReason() const
{
    if (!m_endless.isEmpty())
        return m_endless;
    return QStringLiteral("Nothing came from the server for %1 seconds, so the transfer was given up.")
        .arg(noReplyTicks() * kTickMs / 1000);
}

void FtpPalette::endlessReply(const QString &what)
{
    m_endless = what;
    noReplyTimeout();
}

int FtpPalette::stallTicks() const
{
    return ftp::stallSeconds() * 1000 / kTickMs;
}

void FtpPalette::setTransferring(bool transferring)
{
    m_transferring = transferring;
    m_silentTicks = 0;
    m_meter.clear();
    if (!transferring)
        setProgressFile(QString());
}

void FtpPalette::setProgressFile(const QString &path)
{
    m_progressFile = path;
    m_progressSize = -1;
}

bool FtpPalette::transferMoved()
{
    bool moved = false;
    const QString meter = ftp::meterPosition(mShell->partialLine());
    if (!meter.isEmpty() && meter != m_meter) {
        m_meter = meter;
        moved = true;
    }
    if (!m_progressFile.isEmpty()) {
        const QFileInfo file(m_progressFile);
        const qint64 size = file.exists() ? file.size() : -1;
        if (size != m_progressSize) {
            m_progressSize = size;
            moved = true;
        }
    }
    return moved;
}

void FtpPalette::Timer1_Action()
{
    if (!mShell)
        return;
    // Asked before the tick's lines are read: a client that has ended
    // printed all it had by then.
    const bool running = mShell->jobRunning();
    // The client, not a program a test's script runs in its place.
    if (running && !m_clientStarted)
        m_clientStarted = mShell->jobProgram() == QLatin1String("ftp");
    const auto gone = [this, running] { return !running && m_clientStarted && m_awaiting && !m_over; };
    // After the login its last lines are not the conversation's: a reply
    // among them would have the next line written to the shell.
    if (gone() && m_loggedIn) {
        clientGone();
        return;
    }
    followClient();
    // Before it, a client that gives up says why, and the lines decide.
    if (gone())
        clientGone();
}

namespace {
QString endedText(int status)
{
    const QString text = QStringLiteral("The ftp client ended unexpectedly");
    if (status < 0)
        return text + QLatin1Char('.');
    // The shell's status of a program a signal ended.
    if (status > 128 && status - 128 < NSIG)
        return text + QStringLiteral(": it was killed by signal %1 (%2).")
                          .arg(status - 128)
                          .arg(QString::fromLocal8Bit(::strsignal(status - 128)));
    return text + QStringLiteral(" with exit status %1.").arg(status);
}
}

void FtpPalette::clientGone()
{
    // It started after the tick asked.
    if (mShell->jobRunning())
        return;
    QString said = mShell->readAllIncludingPartial();
    QString rest;
    const int status = mShell->lastJobStatus(1000, &rest);
    said += rest;
    if (!said.isEmpty())
        appendTranscript(said);
    m_lastWords = said;
    m_lastLines.clear();
    for (const QString &raw : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        m_lastLines.append(m_terminal.read(raw));
    m_awaiting = false;
    m_clientEnded = true;
    clientEnded(endedText(status));
}

bool FtpPalette::clientEndedUnseen()
{
    return mShell && m_awaiting && !m_over && m_clientStarted && !m_clientEnded && !mShell->jobRunning();
}

bool FtpPalette::clientHasEnded() const
{
    // It may end between two ticks.
    return m_clientEnded || (m_clientStarted && mShell && !mShell->jobRunning());
}

void FtpPalette::clientEnded(const QString &)
{
    noReplyTimeout();
}

namespace {
// A partial line that is neither the client's prompt nor its progress
// meter: a line of the server's still arriving.
bool lineArriving(const QString &partial)
{
    return !partial.isEmpty() && !ftp::atPrompt(partial) && ftp::meterPosition(partial).isEmpty();
}
}

void FtpPalette::followClient()
{
    // Anything at all, a line that never ends included.
    const qint64 arrived = mShell->bytesArrived();
    const bool came = arrived != m_arrived;
    m_arrived = arrived;
    // Only whole lines: an unfinished line stays in the shell for the next tick.
    const QString chunk = mShell->readAll();
    if (chunk.isEmpty()) {
        if (!m_awaiting || m_over)
            return;
        const QString partial = mShell->partialLine();
        // A line still arriving is no silence and no stall: its length is
        // watched instead.
        const bool arriving = came && lineArriving(partial);
        if (m_transferring) {
            if (transferMoved() || arriving)
                m_silentTicks = 0;
            else if (++m_silentTicks >= stallTicks()) {
                m_awaiting = false;
                transferStalled();
                return;
            }
        } else {
            if (watchQuestion(partial))
                return;
            if (ftp::atPrompt(partial)) {
                clientAtPrompt();
                if (!m_awaiting || m_over)
                    return;
            }
            // A listing written to a file shows its progress there.
            const bool grew = !m_progressFile.isEmpty() && transferMoved();
            if (arriving || grew) {
                m_silentTicks = 0;
            } else if (++m_silentTicks >= noReplyTicks()) {
                m_awaiting = false;
                noReplyTimeout();
                return;
            }
        }
        watchReplyLength(partial, came);
        return;
    }
    m_silentTicks = 0;
    appendTranscript(chunk);
    if (m_over)
        return;
    // An action may close this palette: deletion waits for the event loop,
    // so the palette stays valid until the tick returns.
    handleOutput(chunk);
    // A partial line after whole ones is the next line's start: only a
    // reply left open counts.
    if (m_awaiting && !m_over)
        watchReplyLength(QString(), false);
}

void FtpPalette::followReply(const ftp::OutputLine &line)
{
    const int open = m_terminal.openReply();
    if (open != 0 && m_replyOpen == 0)
        m_replyTicks = 0;
    m_replyOpen = open;
    if (m_replyOpen != 0)
        m_replyLast = line.text;
}

bool FtpPalette::watchQuestion(const QString &partial)
{
    // Inside a reply the text is the server's. A question stays as it is
    // from one tick to the next; a line of the server's still arriving
    // does not.
    const QString question = m_terminal.openReply() == 0 ? ftp::TerminalReader::clientQuestion(partial) : QString();
    const bool waiting = !question.isEmpty() && question == m_question;
    m_question = question;
    if (!waiting)
        return false;
    // Ended without a word typed: anything typed would be its answer.
    mShell->endJob();
    const QString rest = mShell->readAllIncludingPartial();
    if (!rest.isEmpty())
        appendTranscript(rest);
    m_question.clear();
    m_lastWords.clear();
    m_lastLines.clear();
    m_awaiting = false;
    m_clientEnded = true;
    clientAsked(ftp::TerminalReader::questionText(question));
    return true;
}

void FtpPalette::clientAsked(const QString &message)
{
    clientEnded(message);
}

void FtpPalette::forgetReply()
{
    m_replyOpen = 0;
    m_replyTicks = 0;
    m_replyLast.clear();
}

void FtpPalette::watchReplyLength(const QString &partial, bool came)
{
    const bool lineOpen = came && lineArriving(partial);
    if (m_replyOpen == 0 && !lineOpen) {
        m_replyTicks = 0;
        return;
    }
    if (++m_replyTicks < noReplyTicks())
        return;
    const int seconds = noReplyTicks() * kTickMs / 1000;
    QString what;
    if (m_replyOpen != 0) {
        QString last = m_replyLast;
        if (last.size() > 80)
            last = last.left(80) + QStringLiteral("...");
        what = QStringLiteral("The server's reply went on for %1 seconds, line after line, without an end (its last "
                              "line: \"%2\"), so the transfer was given up.")
                   .arg(seconds)
                   .arg(last);
    } else {
        what = QStringLiteral("The server sent one line for %1 seconds without ending it, so the transfer was given "
                              "up.")
                   .arg(seconds);
    }
    forgetReply();
    m_awaiting = false;
    endlessReply(what);
}

void FtpPalette::appendTranscript(const QString &chunk)
{
    // The transcript keeps its last lines only: a long listing's earlier
    // lines would be laid out just to go.
    qsizetype from = chunk.size() - 1;  // the chunk's last line break
    for (int lines = 0; lines < kTranscriptBlocks && from > 0; ++lines)
        from = chunk.lastIndexOf(QLatin1Char('\n'), from - 1);
    QStringView shown = QStringView(chunk).mid(from > 0 ? from + 1 : 0);
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    OutputField1->appendPlainText(shown.toString());
}

void FtpPalette::handleOutput(const QString &chunk)
{
    const QStringList lines = chunk.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        const ftp::OutputLine out = m_terminal.read(raw);
        followReply(out);
        if (!m_loggedIn) {
            // Lines inside a reply are the server's text, never the
            // client's: the reader gives them the reply's code.
            if (ftp::isLoginReply(out)) {
                m_loggedIn = true;
            } else if (ftp::failedOneAddress(out)) {
                m_addressFailure = out.text;
            } else if (ftp::endsLoginAttempt(out)) {
                // "Can't connect to `HOST:PORT'" sums up without the reason
                // the note on the address gave.
                clientFailedBeforeLogin(m_addressFailure.isEmpty() ? out.text : m_addressFailure);
                return;
            }
        }
        // A decision may close this palette; nothing after it counts.
        if (!handleLine(out) || m_over)
            return;
    }
}

void FtpPalette::clientFailedBeforeLogin(const QString &why)
{
    setStatus(QStringLiteral("Failing to connect "), 100, 0);
    setReason(ftp::reasonText(why));
    setAwaitingReply(false);
    endConversation();
}

void FtpPalette::endShell()
{
    if (mShell) {
        if (mShell->isRunning())
            beforeShellEnds();
        mShell->close();
        // What the client said while it was being ended belongs to the
        // conversation that ended; the next one starts clean.
        const QString rest = mShell->readAllIncludingPartial();
        if (!rest.isEmpty())
            appendTranscript(rest);
    }
    m_netrc.remove();
    m_clientStarted = false;
    m_clientEnded = false;
    m_awaiting = false;
    m_transferring = false;
    m_silentTicks = 0;
}

void FtpPalette::endConversation()
{
    m_over = true;
    endShell();
}

void FtpPalette::restartShell()
{
    endShell();
    m_loggedIn = false;
    m_terminal.reset();
    m_question.clear();
    forgetReply();
    m_endless.clear();
    m_addressFailure.clear();
    setReason(QString());
    resetConversation();
}

Question FtpPalette::stopQuestion(bool forQuit) const
{
    const QString host = TextField1->text();
    if (!transferInProgress())
        return {QStringLiteral("The transfer to %1 has ended.").arg(host),
                forQuit ? QStringLiteral("Nothing is left to stop: Yes quits Tarnwick.")
                        : QStringLiteral("Nothing is left to stop: Yes closes its window.")};
    // A quit waits for it: nothing is stopped.
    if (forQuit && finishesUnasked())
        return {QStringLiteral("A transfer to %1 is still running. Quit once it is done?").arg(host),
                finishConsequence()};
    return {QStringLiteral("A transfer to %1 is still running. Stop it?").arg(host), stopConsequence()};
}

bool FtpPalette::confirmStop(bool forQuit)
{
    QPointer<FtpPalette> self(this);
    const QString host = TextField1->text();
    // The question may stay open while the transfer goes on: it shows the
    // words of the moment, and an answer is taken only for what it said
    // when it was given.
    while (self && transferInProgress()) {
        Question shown;
        const bool yes = prompter().yesNoNow(
            [self, forQuit, host] {
                return self ? self->stopQuestion(forQuit)
                            : Question{QStringLiteral("The transfer to %1 has ended.").arg(host),
                                       QStringLiteral("Nothing is left to stop.")};
            },
            &shown);
        if (!yes)
            return false;
        if (!self || !transferInProgress())
            return true;
        if (stopQuestion(forQuit) == shown) {
            stopAgreed(forQuit);
            return true;
        }
    }
    return true;
}

QString FtpPalette::stopConsequence() const
{
    return QStringLiteral("Stopping it now may leave the file on the server incomplete.");
}

namespace {
QList<FtpPalette *> runningTransfers()
{
    QList<FtpPalette *> running;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *palette = qobject_cast<FtpPalette *>(w);
        if (palette && palette->transferInProgress())
            running << palette;
    }
    return running;
}
}

bool FtpPalette::confirmStopTransfers()
{
    // A question may stay open while transfers end and their windows close:
    // none is held across one.
    QList<QPointer<FtpPalette>> asked;
    for (FtpPalette *palette : runningTransfers())
        asked << palette;
    for (const QPointer<FtpPalette> &palette : asked)
        if (palette && palette->transferInProgress() && !palette->finishesUnasked() && !palette->confirmStop(true))
            return false;
    // What runs once every answer is in; a put that ended while its question
    // waited goes on to its check.
    for (FtpPalette *palette : runningTransfers()) {
        if (palette->finishesUnasked())
            palette->quitAwaits();
        else
            palette->restartShell();
    }
    return true;
}

void FtpPalette::stopTransfers()
{
    // A client ended with the program (a logout ends them all) is seen
    // first: what its transfer reached is what the ending leaves.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *palette = qobject_cast<FtpPalette *>(w);
        if (palette && palette->endLeavesSite() && palette->clientEndedUnseen()) {
            palette->quitAwaits();
            palette->clientGone();
        }
    }
    for (FtpPalette *palette : runningTransfers()) {
        if (palette->mustFinish())
            palette->quitAwaits();
        else
            palette->restartShell();
    }
}

bool FtpPalette::finishingTransfers()
{
    const QList<FtpPalette *> running = runningTransfers();
    return std::any_of(running.begin(), running.end(), [](FtpPalette *p) { return p->mustFinish(); });
}

void FtpPalette::closeEvent(QCloseEvent *event)
{
    QPointer<FtpPalette> self(this);
    const bool close = confirmStop();
    if (!self)
        return;
    // A close the user did not confirm leaves the transfer running.
    if (!close) {
        event->ignore();
        return;
    }
    Event_Close();
    Timer1->stop();
    endShell();
    event->accept();
}

}
