// Fetching the access file: the fetch start, the download poll, the
// completion, the parser and the backup copy.
#include "core/app.h"
#include "core/cut_judgement.h"
#include "core/preferences_window.h"
#include "core/site_file_limit.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/own_files.h"
#include "platform/prompter.h"
#include "platform/whole_file.h"
#include "transfer/access_file_builder.h"
#include "transfer/access_file_parser.h"
#include "transfer/fetch_palette.h"
#include "transfer/ftp_client.h"
#include "transfer/remote_folder.h"
#include "transfer/upload_palettes.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwick {

namespace {
const QString kError0001 = QStringLiteral("An error has occurred. Error - 0001");
const QString kError0002 = QStringLiteral("An error has occurred. Error - 0002");
}

void Window1::ToolItemAccess_Action()
{
    startFetch();
}

bool Window1::_FTPConnect_Action()
{
    startFetch();
    return false;
}

void Window1::startFetch()
{
    const int chosen = selectedBookmarkRow();
    if (chosen < 0) {
        prompter().msgBox(QStringLiteral("Please choose a connection bookmark."));
        return;
    }
    // The upload palette sends the working copy: a fetch now would replace it
    // under the upload.
    if (Window7 *upload = Window7::existing(); upload && upload->isVisible() && upload->shellRunning()) {
        prompter().msgBox(QStringLiteral("Please wait until the upload has finished."));
        return;
    }
    const QStringList cells = Listbox0.row(chosen);
    const FtpAccount account = FtpAccount::fromBookmarkCells(cells);
    const QString remote = cells.value(4) + QStringLiteral(".htaccess");
    const QString local = QFileInfo(workingCopyPath()).absoluteFilePath();
    // The download arrives under a name of the template's length first.
    const QString downloadName = QFileInfo(App::downloadFileTemplate(MyFolder)).absoluteFilePath();
    const QString refused = ftp::refusal(cells.value(0), account, remote, {local, downloadName});
    if (!refused.isEmpty()) {
        prompter().msgBox(refused);
        return;
    }

    // A fetch still running ends before this one touches the working copy.
    if (Window4 *old = Window4::existing()) {
        if (old->isVisible())
            old->restartShell();
        else
            delete old;  // closed and waiting to be deleted: a new one opens
    }
    Timer1->stop();
    Listbox2.deleteAllRows();
    resetTransferReports();
    m_fetchRunning = false;
    removeDownload();
    // The working copy stays until a new one is whole: a failed or stopped
    // Access leaves the last one as it was.
    listFromCompletedFetch = false;
    fetchedSiteFile.reset();
    fetchedSiteGone = false;
    missingFileBookmarkId.clear();

    // The site's file arrives under a name of its own, made here (private,
    // and no link another program left), and becomes the working copy only
    // whole: a stopped, cut or failed download never stands in its place.
    QTemporaryFile download(App::downloadFileTemplate(MyFolder));
    download.setAutoRemove(false);
    if (MyFolder.isEmpty() || !download.open()) {
        prompter().msgBox(QStringLiteral("The download could not be started: no file can be made in the data "
                                         "folder.\n\n")
                          + MyFolder + QLatin1Char('\n') + download.errorString());
        return;
    }
    m_downloadPath = QFileInfo(download.fileName()).absoluteFilePath();
    download.close();

    const QString invocation = ftp::invocationLine(account);
    if (!invocation.isEmpty()) {
        Window4 *w = Window4::instance();
        if (!w->setAccount(account)) {
            removeDownload();
            return;
        }
        w->InputField1->setText(invocation);
    }
    Window4 *w = Window4::instance();
    // Binary: the client's ASCII receive gives up a slow transfer (its
    // progress alarm interrupts the read), and the file then arrives byte
    // for byte, so its length is the client's count.
    w->InputField2->setText(QStringLiteral("binary"));
    // The palette goes into the bookmark's folder first, as every other
    // command does: the get names the file alone.
    w->InputField3->setText(ftp::getLine(remote.mid(ftp::folderOf(remote).size()), m_downloadPath));
    w->setRemote(remote);
    w->InputField4->setText(QStringLiteral("quit"));
    w->TextField1->setText(account.server);
    m_fetchRunning = true;
    m_fetchBookmarkId = cells.value(11);
    m_fetchFile = {cells.value(0), account.server,  account.port,
                   account.user,   remote,          cells.value(11),
                   pending_writes::bookmarkStamp(cells.value(9), cells.value(10))};
    w->GoButton1_Action();
}

void Window1::fetchGetSent()
{
    Listbox2.deleteAllRows();
    resetTransferReports();
    Timer1->start();
}

void Window1::resetTransferReports()
{
    m_transferEnded = false;
    m_reportedBytes = -1;
}

bool Window1::fetchListsTheFile() const
{
    if (MyFolder.isEmpty())
        return false;
    const std::optional<pending_writes::Standing> stands = pending_writes::standing(MyFolder, m_fetchFile);
    return stands
        && (stands->record.ending == pending_writes::Record::Ending::Written
            || stands->record.ending == pending_writes::Record::Ending::Unchecked)
        && stands->record.before.known();
}

void Window1::fetchListed(const std::optional<ftp::ListingEntry> &entry)
{
    if (!entry || entry->type != QLatin1Char('-') || !fetchListsTheFile())
        return;
    const pending_writes::Record record = pending_writes::standing(MyFolder, m_fetchFile)->record;
    ftp::ListingEntry before;
    before.type = QLatin1Char('-');
    before.mode = record.before.mode;
    before.owner = record.before.owner;
    before.group = record.before.group;
    before.links = record.before.links;
    before.marker = record.before.marker;
    before.name = entry->name;
    // Names the listing makes up prove nothing.
    if (entry->ownersShown() && entry->sameAccess(before))
        pending_writes::remove(MyFolder, record);
}

void Window1::fetchTransferEnded()
{
    m_transferEnded = true;
}

void Window1::fetchTransferReported(qint64 bytes)
{
    m_transferEnded = true;
    m_reportedBytes = bytes;
}

void Window1::cancelFetch()
{
    if (!m_fetchRunning)
        return;
    m_fetchRunning = false;
    resetTransferReports();
    Timer1->stop();
    Listbox2.deleteAllRows();
    removeDownload();
    DoneField1.set(QString());
}

void Window1::fetchFailed()
{
    m_fetchRunning = false;
    resetTransferReports();
    Timer1->stop();
    Listbox2.deleteAllRows();
    removeDownload();
}

void Window1::removeDownload()
{
    if (!m_downloadPath.isEmpty())
        QFile::remove(m_downloadPath);
    m_downloadPath.clear();
}

QString Window1::placeDownload()
{
    // On the disk before its name is: a crash must not leave an empty
    // working copy.
    if (const QString error = own_files::sync(m_downloadPath); !error.isEmpty())
        return error;
    const QByteArray from = QFile::encodeName(m_downloadPath);
    // A rename replaces whatever stands at the working copy's name (a link
    // too, never what it leads to) in one step.
    if (::rename(from.constData(), QFile::encodeName(workingCopyPath()).constData()) != 0)
        return own_files::reason(errno);
    m_downloadPath.clear();
    return {};
}

void Window1::Timer1_Action()
{
    if (m_downloadPath.isEmpty())
        return;
    const QFileInfo info(m_downloadPath);
    if (!info.exists())
        return;
    Listbox2.addRow(QString::number(info.size()));
    if (!m_transferEnded)
        return;
    QString why;
    if (m_reportedBytes < 0) {
        // The client prints no count for an empty file; a write error it
        // would have printed before the server's 226.
        if (info.size() != 0)
            return;
    } else if (info.size() != m_reportedBytes) {
        // The client closed the file before it printed its count: one
        // reading decides.
        why = QStringLiteral("The ftp client reported %1 bytes received, but the file holds %2.")
                  .arg(m_reportedBytes)
                  .arg(info.size());
    }
    if (why.isEmpty()) {
        const QString reason = placeDownload();
        if (reason.isEmpty()) {
            DoneField1.set(QStringLiteral("1"));
            return;
        }
        why = QStringLiteral("The download could not be moved to ") + workingCopyPath() + QStringLiteral(": ")
            + reason;
    }
    if (Window4 *palette = Window4::existing())
        palette->downloadFailed(why);
    fetchFailed();
}

void Window1::PushButton1_Action()
{
    DoneField1.set(QStringLiteral("1"));
}

namespace {
void closeFetchPalette()
{
    if (Window4 *w = Window4::existing())
        w->finish();
}
}

void Window1::DoneField1_SelChange()
{
    const QString state = DoneField1.text();
    if (state == QLatin1String("1")) {
        closeFetchPalette();
        Timer1->stop();
        // The working copy is this fetch's only once its download took its
        // place; until then it is the last whole one.
        const bool fromFetch = m_fetchRunning && m_downloadPath.isEmpty();
        m_fetchRunning = false;
        resetTransferReports();
        DoneField1.set(QStringLiteral("2"));
        Listbox1->setEnabled(true);
        SaveBevel1->setEnabled(true);
        UploadBevel1->setEnabled(true);
        if (MyFolder.isEmpty()) {
            prompter().msgBox(kError0001);
            return;
        }
        QFile file(workingCopyPath());
        if (!file.exists()) {
            prompter().msgBox(kError0002);
            return;
        }
        // Never read whole: the file stays as it is, the list too.
        if (file.size() > site_file::kLargestBytes) {
            prompter().msgBox(site_file::tooLargeText(QStringLiteral("The working copy ") + workingCopyPath(), file.size())
                              + QStringLiteral(" It was not read; it and the list are as they were."));
            return;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            prompter().msgBox(QStringLiteral("The downloaded htaccess file could not be read."));
            return;
        }
        const QByteArray fetched = file.readAll();
        QString told;
        const QByteArray listed = fromFetch ? listedFetch(fetched, &told).value_or(fetched) : fetched;
        listFetched(listed, fromFetch, fromFetch ? std::optional<QByteArray>(fetched) : std::nullopt, told);
    } else if (state == QLatin1String("0")) {
        closeFetchPalette();
        Timer1->stop();
        const bool fromFetch = m_fetchRunning;
        m_fetchRunning = false;
        resetTransferReports();
        Listbox2.deleteAllRows();
        // The client may leave an empty file behind for a missing one.
        removeDownload();
        // A server that deletes a cut upload: the file that put was writing.
        QString told;
        const std::optional<QByteArray> kept =
            fromFetch && !MyFolder.isEmpty() ? listedFetch(std::nullopt, &told) : std::nullopt;
        if (kept) {
            DoneField1.set(QStringLiteral("2"));
            Listbox1->setEnabled(true);
            SaveBevel1->setEnabled(true);
            UploadBevel1->setEnabled(true);
            listFetched(*kept, true, std::nullopt, told);
            return;
        }
        DoneField1.set(QString());
        if (fromFetch) {
            missingFileBookmarkId = m_fetchBookmarkId;
            missingFile = m_fetchFile;
        }
        if (!told.isEmpty())
            prompter().msgBox(told);
        prompter().msgBox(fromFetch ? missingFileText(false) : QStringLiteral("htaccess cannot be found."));
    }
}

QString Window1::missingFileText(bool atUpload) const
{
    // Asking for an Access again leads nowhere: name the ways that make one.
    const QString found = QStringLiteral("found no htaccess file at '%1' (%2): %3 is not on the server.")
                              .arg(missingFile.bookmark, missingFile.host, missingFile.target);
    return (atUpload ? QStringLiteral("The last Access ") + found
                 + QStringLiteral(" Upload writes the list only over a file that Access has read.")
                     : QStringLiteral("Access ") + found)
        + QStringLiteral("\n\nTo make one: choose Create Blank htaccess in the Create menu and save the file, then "
                         "Upload Backup htaccess in the FTP menu and choose that file. Then Access again, add the "
                         "addresses to the list and Upload.");
}

void Window1::listFetched(const QByteArray &listed, bool fromFetch, const std::optional<QByteArray> &siteFile,
                          const QString &told)
{
    const QStringList lines = splitFetchedLines(access_file::decodeText(listed, &fetchedLatin1));
    Listbox3.deleteAllRows();
    for (const QString &line : lines)
        Listbox3.addRow(line + QLatin1Char('\n'));
    UpdateButton2_Action();
    UpdateButton4_Action();
    listFromCompletedFetch = fromFetch;
    fetchedBookmarkId = fromFetch ? m_fetchBookmarkId : QString();
    fetchedSiteFile = siteFile;
    fetchedSiteGone = fromFetch && !siteFile;
    if (!told.isEmpty())
        prompter().msgBox(told);
    tellDroppedLines();
    if (WindowP::instance()->EditFieldB->text() == QLatin1String("1"))
        AskButton1_Action();
}

std::optional<QByteArray> Window1::listedFetch(const std::optional<QByteArray> &fetched, QString *told)
{
    // The kept copies are the way back whatever the record file has become.
    pending_writes::setAsideNow(MyFolder);
    const pending_writes::Comparison found = pending_writes::compare(MyFolder, m_fetchFile, fetched);
    // Whatever else it found, the list is what the server holds: a file
    // someone changed since is never overwritten unasked.
    *told = pending_writes::accessText(MyFolder, found);
    if (const QString unchecked = pending_writes::writtenUncheckedText(MyFolder, m_fetchFile); !unchecked.isEmpty())
        *told += (told->isEmpty() ? QString() : QStringLiteral("\n\n")) + unchecked;
    // A line a cut left short is never written back as a rule.
    const auto serverFile = [&]() -> std::optional<QByteArray> {
        const QString said = pending_writes::brokenEndText(found);
        if (said.isEmpty() || !fetched)
            return fetched;
        *told += (told->isEmpty() ? QString() : QStringLiteral("\n\n")) + said;
        return fetched->chopped(found.brokenEnd.size());
    };
    if (found.kind != pending_writes::Fetched::Cut && found.kind != pending_writes::Fetched::Gone)
        return serverFile();
    // A file that ends at a line end may be a whole shorter file written
    // since, and a copy no record names may be older than what the site's
    // owner shortened on purpose: the owner says which it is.
    if (found.asked
        && !prompter().yesNo(pending_writes::unrecordedQuestion(MyFolder, found),
                             pending_writes::unrecordedExplanation(found))) {
        QString error;
        QString backup;
        if (!found.unrecorded) {
            // The site's file is whole as the server holds it: the record
            // goes, and its copy stays as a backup.
            error = pending_writes::remove(MyFolder, found.standing.record, fetched, &backup);
            if (error.isEmpty() && backup.isEmpty())
                error = QStringLiteral("it is no longer there");
        } else {
            backup = pending_writes::keepAsBackup(MyFolder, found, &error);
        }
        *told = error.isEmpty()
            ? QStringLiteral("The file that upload was writing stays as a backup in %1; Upload Backup writes it to "
                             "the site. The list shows the file on the server.")
                  .arg(backup)
            : QStringLiteral("The file that upload was writing could not be set aside as a backup (%1): the next "
                             "Access asks again. The list shows the file on the server.")
                  .arg(error);
        return serverFile();
    }
    // A copy that cannot be verified may be cut itself: its broken end,
    // which the question named, is never written back.
    QByteArray listed = found.standing.copy;
    if (found.unverified)
        listed.chop(cut_judgement::brokenEnd(listed).size());
    // The working copy is what the list was read from.
    // Not listed, it is told from the first line: the site is still cut.
    if (const QString error = whole_file::write(workingCopyPath(), listed, true); !error.isEmpty())
        *told = whole_file::failureText(QStringLiteral("The working copy could not be written:"), workingCopyPath(),
                                      error)
            + QStringLiteral("\n\nThe site's htaccess file is still cut: Upload cannot put it back until there is "
                             "room. Make room in the data folder's file system, then Access again.");
    return listed;
}

void Window1::UpdateButton2_Action()
{
    QStringList fetched;
    fetched.reserve(Listbox3.rowCount());
    for (const QStringList &row : Listbox3.rows())
        fetched.append(row.value(0));
    const ParsedAccessFile parsed = parseAccessFile(fetched);

    // Each row keeps the rule it was read from, so the Upload takes a
    // removed row out of that rule and no other.
    std::vector<QStringList> rows;
    rows.reserve(size_t(parsed.addresses.size()));
    for (qsizetype i = 0; i < parsed.addresses.size(); ++i)
        rows.push_back({parsed.addresses[i], QString(), QString(), QString(), QString(), QString(),
                        parsed.rules.value(i), parsed.methods.value(i)});
    Listbox1->listModel()->setRows(std::move(rows));
    Listbox4.deleteAllRows();
    for (const QString &line : parsed.carried)
        Listbox4.addRow(line);
    Listbox5.deleteAllRows();
    droppedLines.clear();
    for (const DroppedLine &line : parsed.dropped)
        droppedLines.append(QStringLiteral("Line %1: %2").arg(line.number).arg(line.text));
}

void Window1::tellDroppedLines()
{
    if (droppedLines.isEmpty())
        return;
    const bool one = droppedLines.size() == 1;
    prompter().msgBox(
        (one ? QStringLiteral("A line of the site's htaccess file is an access rule Apache cannot read (cut short, "
                              "or naming no address):\n\n")
             : QStringLiteral("Lines of the site's htaccess file are access rules Apache cannot read (cut short, or "
                              "naming no address):\n\n"))
        + droppedLines.join(QLatin1Char('\n'))
        + (one ? QStringLiteral("\n\nApache refuses the whole file for it today: every visitor gets an error. The "
                                "list leaves it out, and the next Upload leaves it out.")
               : QStringLiteral("\n\nApache refuses the whole file for them today: every visitor gets an error. The "
                                "list leaves them out, and the next Upload leaves them out.")));
}

void Window1::AskButton1_Action()
{
    if (!prompter().yesNo(QStringLiteral("Save a duplicate of this htaccess file?"),
                          QStringLiteral("It is advisable that you keep the original copy.")))
        return;
    const QDateTime now = Clock::now();
    if (MyFolder.isEmpty()) {
        prompter().msgBox(kError0001);
        return;
    }
    QFile source(workingCopyPath());
    if (!source.exists()) {
        prompter().msgBox(kError0002);
        return;
    }
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));

    // As the file dialogs do: no usable export folder means the Desktop.
    QString exportFolder = WindowP::instance()->DefaultField1->text();
    if (exportFolder.isEmpty() || !QFileInfo(exportFolder).isAbsolute() || !QFileInfo(exportFolder).isDir())
        exportFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString folder = QDir(exportFolder).filePath(stamp);
    if (!QDir().mkpath(folder)) {
        prompter().msgBox(QStringLiteral("The backup folder could not be created: ") + folder);
        return;
    }
    const QString target = QDir(folder).filePath(QStringLiteral("htaccess.txt"));
    QString error;
    if (!source.open(QIODevice::ReadOnly)) {
        error = source.errorString();
    } else {
        const QByteArray bytes = source.readAll();
        // A short read would make a short copy.
        error = bytes.size() == source.size() ? whole_file::write(target, bytes)
                                              : QStringLiteral("The downloaded file could not be read whole.");
    }
    if (!error.isEmpty())
        prompter().msgBox(QStringLiteral("The backup copy could not be written: ") + target + QLatin1Char('\n') + error);
}

}
