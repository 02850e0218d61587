// Writing back: the new access file, remote delete, uploads and error pages.
#include "core/app.h"
#include "core/cut_judgement.h"
#include "core/file_types.h"
#include "core/pending_writes.h"
#include "core/preferences_window.h"
#include "core/site_file_limit.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"
#include "platform/whole_file.h"
#include "transfer/access_file_builder.h"
#include "transfer/access_file_parser.h"
#include "transfer/delete_palette.h"
#include "transfer/error_pages.h"
#include "transfer/file_upload_palette.h"
#include "transfer/ftp_client.h"
#include "transfer/remote_folder.h"
#include "transfer/upload_palettes.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

namespace tarnwick {

namespace {
// The file without the access rules Apache refuses (as Access leaves them
// out of the list), each named in `refused` by its line.
QByteArray withoutRefusedRules(const QByteArray &bytes, QStringList *refused)
{
    const ParsedAccessFile parsed = parseAccessFile(splitFetchedLines(access_file::decodeText(bytes)));
    if (parsed.dropped.isEmpty())
        return bytes;
    QSet<qsizetype> dropped;
    for (const DroppedLine &line : parsed.dropped) {
        dropped.insert(line.number);
        refused->append(QStringLiteral("Line %1: %2").arg(line.number).arg(line.text));
    }
    // Lines as the parser counted them: LF ends one, CR where there is no LF.
    const char end = bytes.contains('\n') ? '\n' : '\r';
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype number = 1;
    for (qsizetype at = 0; at < bytes.size(); ++number) {
        const qsizetype found = bytes.indexOf(end, at);
        const qsizetype next = found < 0 ? bytes.size() : found + 1;
        if (!dropped.contains(number))
            out.append(bytes.constData() + at, next - at);
        at = next;
    }
    return out;
}

// What a file holds, as Upload Backup tells it: its lines, its deny rules
// and its last line.
QString holdsInWords(const QByteArray &bytes)
{
    qsizetype rules = 0;
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray t = line.trimmed().toLower();
        if (t.startsWith("deny ") || t.startsWith("deny\t"))
            ++rules;
    }
    const qsizetype lines = cut_judgement::lineCount(bytes);
    const QByteArray body = bytes.endsWith('\n') ? bytes.chopped(1) : bytes;
    return QStringLiteral("%1 bytes in %2, %3 of them deny rules, the last \"%4\"")
        .arg(bytes.size())
        .arg(lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines))
        .arg(rules)
        .arg(QString::fromUtf8(body.mid(body.lastIndexOf('\n') + 1).left(80)));
}


constexpr int kName = 0, kPath = 4, kDate = 9, kTime = 10, kID = 11;
// A new file (the access file, an error page) must be readable by a web
// server running as another user; servers often give new files 0600.
constexpr int kNewFileMode = 0644;

const char *const kChooseBookmark = "Please choose a connection bookmark.";
const char *const kBadServerOs =
    "The Server OS setting is not valid. Please choose Linux, Mac or Windows in Preferences.";

QString serverOs()
{
    return WindowP::instance()->EditFieldC->text();
}

// The export folder when it names an existing folder, else the Desktop.
QString dialogStartFolder()
{
    // The export folder, else the Desktop, else home: never the program's
    // working directory.
    return existingStartFolder(WindowP::instance()->DefaultField1->text());
}

// Writes the file whole or not at all; a failure is reported.
bool writeWhole(const QString &path, const QByteArray &bytes, bool privateFile = false)
{
    const QString error = whole_file::write(path, bytes, privateFile);
    if (error.isEmpty())
        return true;
    prompter().msgBox(whole_file::failureText("An error has occurred. The file could not be written.", path, error));
    return false;
}

// The Create commands: one procedure, told apart by name, filter and lines.
void createFile(const QString &suggestedName, const QString &filter, const QStringList &lines)
{
    // An unknown line-ending setting would write an empty file; say so instead.
    if (!access_file::isValidServerOs(serverOs())) {
        prompter().msgBox(kBadServerOs);
        return;
    }
    const QString path =
        prompter().saveFile("Please select the file destination", dialogStartFolder(), suggestedName, filter);
    if (path.isEmpty())
        return;
    writeWhole(path, access_file::encodeLines(lines, serverOs()));
}

// Writes a three-line script into a transfer palette and starts it: the
// invocation line by the bookmark's mode, the one command, "quit". An
// upload writes its own commands after the login.
template <class Palette>
void startTransfer(const FtpAccount &account, const QString &command,
                   const std::optional<TransferPalette::Upload> &upload = std::nullopt, const QString &folder = {},
                   const QString &bookmarkName = {})
{
    Palette *palette = Palette::instance();
    if (!palette->beginScript(account))
        return;
    palette->setBookmarkName(bookmarkName);
    if (upload) {
        palette->setUpload(*upload);
        if (!palette->uploadOnRecord())
            return;
    } else if (!folder.isEmpty())
        palette->setFolder(folder);
    const QString invocation = ftp::invocationLine(account);
    // A mode that starts no client leaves the line as it is (empty).
    if (!invocation.isEmpty())
        palette->InputField1->setText(invocation);
    palette->InputField2->setText(command);
    palette->InputField3->setText(QStringLiteral("quit"));
    palette->TextField1->setText(account.server);
    palette->GoButton1_Action();
}

// Puts the local file beside the remote one under a temporary name; the
// palette renames it over the remote file once it arrived whole.
template <class Palette>
void startUpload(const FtpAccount &account, TransferPalette::Upload upload, const QStringList &bookmark)
{
    // A direct put waits for its record: a record file that cannot be used
    // would refuse it.
    if (app())
        pending_writes::setAsideNow(app()->dFdr);
    upload.bytes = QFileInfo(upload.local).size();
    // Before it starts: the put's record follows the bookmark.
    Palette::instance()->setBookmarkIdentity(bookmark.value(kID),
                                             pending_writes::bookmarkStamp(bookmark.value(kDate), bookmark.value(kTime)));
    startTransfer<Palette>(account, QString(), upload, {}, bookmark.value(kName));
}

// Closes a palette that reported its transfer; "1" exactly, nothing else.
template <class Palette>
void finishTransfer(SignalField &doneField)
{
    if (doneField.text() != QLatin1String("1"))
        return;
    doneField.set(QString());
    if (Palette *palette = Palette::existing())
        palette->close();
}

QStringList rowsOf(const ListBuffer &list)
{
    QStringList out;
    out.reserve(list.rowCount());
    for (int r = 0; r < list.rowCount(); ++r)
        out.append(list.cell(r, 0));
    return out;
}

}

// --- the error page templates ---

void Window1::ListboxA_Open()
{
    for (const QString &row : error_pages::page403())
        ListboxA.addRow(row);
}

void Window1::ListboxB_Open()
{
    for (const QString &row : error_pages::page400())
        ListboxB.addRow(row);
}

void Window1::ListboxC_Open()
{
    for (const QString &row : error_pages::page401())
        ListboxC.addRow(row);
}

bool Window1::_Create400_Action()
{
    createFile("400", qtFilter(FileTypes1::All()), rowsOf(ListboxB));
    return false;
}

bool Window1::_Create401_Action()
{
    createFile("401", qtFilter(FileTypes1::All()), rowsOf(ListboxC));
    return false;
}

bool Window1::_Create403_Action()
{
    createFile("403", qtFilter(FileTypes1::All()), rowsOf(ListboxA));
    return false;
}

bool Window1::_CreateBlank_Action()
{
    // As many empty lines as the 403 page has rows.
    createFile("htaccess", qtFilter(FileTypes2::All()), QStringList(ListboxA.rowCount(), QString()));
    return false;
}

// --- the upload of the new access file ---

int Window1::selectedBookmarkRow() const
{
    const int n = PopupMenu1->currentIndex();
    if (n < 1 || n - 1 >= Listbox0.rowCount())
        return -1;
    return n - 1;
}

void Window1::UploadBevel1_Action()
{
    // A fetch in progress may still replace the working copy and the list.
    if (fetchRunning() || Timer1->isActive()) {
        prompter().msgBox("Please wait until the download has finished.");
        return;
    }
    const int bookmark = selectedBookmarkRow();
    if (bookmark < 0) {
        prompter().msgBox(kChooseBookmark);
        return;
    }
    // Only a list read from a completed download may replace the site's file.
    const QStringList cells = Listbox0.row(bookmark);
    if (!listFromCompletedFetch) {
        prompter().msgBox(!missingFileBookmarkId.isEmpty() && missingFileBookmarkId == cells.value(kID)
                              ? missingFileText(true)
                              : QStringLiteral("Please access a remote server at first."));
        return;
    }
    const FtpAccount account = FtpAccount::fromBookmarkCells(cells);
    const QString remote = cells.value(kPath) + ".htaccess";
    const QString refused = ftp::refusal(cells.value(kName), account, remote,
                                         {QFileInfo(workingCopyPath()).absoluteFilePath(),
                                          QFileInfo(siteCopyPath()).absoluteFilePath()});
    if (!refused.isEmpty()) {
        prompter().msgBox(refused);
        return;
    }
    const QString target = cells.value(kID);

    PrefButton2_Action();

    Listbox5.deleteAllRows();
    QStringList addresses, rules;
    listedRows(&addresses, &rules);
    const QStringList lines =
        access_file::buildLines(WindowP::instance()->FTPField7->text(), rowsOf(Listbox4), addresses, rules);
    for (const QString &line : lines)
        Listbox5.addRow(line);

    // Checked once for the whole file: an unknown setting would upload an
    // empty file and wipe the site's rules.
    const QString os = serverOs();
    if (!access_file::isValidServerOs(os)) {
        prompter().msgBox(kBadServerOs);
        return;
    }

    if (MyFolder.isEmpty()) {
        prompter().msgBox("An error has occurred. Error - 0001");
        return;
    }
    const QString workingCopy = workingCopyPath();
    if (!QFileInfo::exists(workingCopy)) {
        prompter().msgBox("An error has occurred. Error - 0002");
        return;
    }

    const QByteArray bytes = access_file::encodeLines(rowsOf(Listbox5), os, fetchedLatin1);
    if (!writeWhole(workingCopy, bytes, true))
        return;
    UploadTargetID = target;
    UploadBytes = bytes;

    // The file the fetch read, in the bookmark's connection mode. A list
    // the user chose to send to another bookmark replaces that site's file
    // whatever it holds.
    TransferPalette::Upload upload{QFileInfo(workingCopy).absoluteFilePath(), remote};
    upload.newFileMode = kNewFileMode;
    if (fetchedBookmarkId == target && (fetchedSiteFile || fetchedSiteGone)) {
        upload.expected = fetchedSiteFile;
        upload.expectedMissing = !fetchedSiteFile;
        upload.checkCopy = siteCopyPath();
    }
    // Another bookmark's site: what its file holds is fetched first, and
    // the user asked with it.
    otherSiteUpload.clear();
    if (!fetchedBookmarkId.isEmpty() && fetchedBookmarkId != target) {
        upload.inspectOnly = true;
        upload.checkCopy = siteCopyPath();
        otherSiteUpload = cells;
    }
    startUpload<Window7>(account, upload, cells);
}

namespace {
// The access rules Apache reads (the others are "other lines").
bool isRuleLine(const QByteArray &line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    const QByteArray word = line.left(end).toLower();
    return word == "deny" || word == "allow" || word == "order" || word == "require" || word == "satisfy";
}

QList<QByteArray> wholeLines(const QByteArray &bytes)
{
    QList<QByteArray> out;
    for (const QByteArray &raw : bytes.split('\n')) {
        // Apache's blanks only; directives are read without regard to case.
        const QByteArray line = raw.trimmed();
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

// What the other site's file holds that the list's file does not: counted,
// then named (a few lines).
QString replacedText(const QString &bookmark, const QString &target, const std::optional<QByteArray> &theirs,
                     const QByteArray &ours)
{
    if (!theirs)
        return QStringLiteral("'%1' has no htaccess file (%2) on its site now: the Upload writes the file built from "
                              "this list there.")
            .arg(bookmark, target);
    QSet<QByteArray> kept;
    for (const QByteArray &line : wholeLines(ours))
        kept.insert(line.toLower());
    QList<QByteArray> lost;
    qsizetype rules = 0;
    for (const QByteArray &line : wholeLines(*theirs)) {
        if (kept.contains(line.toLower()))
            continue;
        lost << line;
        rules += isRuleLine(line) ? 1 : 0;
    }
    QString text = QStringLiteral("The htaccess file of '%1' (%2, %3 bytes) will be replaced whole by the file built "
                                  "from this list.")
                       .arg(bookmark, target, QString::number(theirs->size()));
    if (lost.isEmpty())
        return text + QStringLiteral(" Every line it holds is in the new file too.");
    const qsizetype others = lost.size() - rules;
    text += QStringLiteral(" It holds %1 and %2 that the list does not, and they would be lost:")
                .arg(rules == 1 ? QStringLiteral("1 rule") : QStringLiteral("%1 rules").arg(rules),
                     others == 1 ? QStringLiteral("1 other line") : QStringLiteral("%1 other lines").arg(others));
    constexpr qsizetype kShown = 10;
    for (qsizetype i = 0; i < lost.size() && i < kShown; ++i)
        text += QLatin1Char('\n') + QString::fromUtf8(lost[i]);
    if (lost.size() > kShown)
        text += QStringLiteral("\nand %1 more.").arg(lost.size() - kShown);
    return text + QStringLiteral("\n\nAnswer No to leave that file as it is.");
}
}

void Window1::askToReplaceOtherSite()
{
    Window7 *palette = Window7::existing();
    const QStringList cells = std::exchange(otherSiteUpload, {});
    if (!palette || !palette->inspected() || cells.isEmpty())
        return;
    QString from = QStringLiteral("another connection bookmark");
    for (int r = 0; r < Listbox0.rowCount(); ++r)
        if (Listbox0.cell(r, kID) == fetchedBookmarkId)
            from = QLatin1Char('\'') + Listbox0.cell(r, kName) + QLatin1Char('\'');
    const QString remote = cells.value(kPath) + ".htaccess";
    const std::optional<QByteArray> theirs = palette->inspectedFile();
    if (!prompter().yesNoDefaultNo(QStringLiteral("The IP list was downloaded from %1. Upload it to '%2', replacing "
                                                  "the htaccess file there?")
                                       .arg(from, cells.value(kName)),
                                   replacedText(cells.value(kName), remote, theirs, UploadBytes))) {
        palette->uploadDeclined();
        palette->close();
        return;
    }
    // The file the user was shown is the one it replaces.
    TransferPalette::Upload upload{QFileInfo(workingCopyPath()).absoluteFilePath(), remote};
    upload.newFileMode = kNewFileMode;
    upload.expected = theirs;
    upload.expectedMissing = !theirs;
    upload.checkCopy = siteCopyPath();
    startUpload<Window7>(FtpAccount::fromBookmarkCells(cells), upload, cells);
}

QString Window1::siteCopyPath() const
{
    return App::siteCopyPath(MyFolder);
}

void Window1::DoneField2_SelChange()
{
    // The other site's file was fetched: the question follows once the
    // palette's tick is over.
    if (DoneField2.text() == QLatin1String("1") && Window7::existing() && Window7::existing()->inspected()) {
        DoneField2.set(QString());
        QTimer::singleShot(0, this, [this] { askToReplaceOtherSite(); });
        return;
    }
    // The server's file now holds this list.
    if (DoneField2.text() == QLatin1String("1") && !UploadTargetID.isEmpty()) {
        fetchedBookmarkId = UploadTargetID;
        fetchedSiteFile = UploadBytes;
        fetchedSiteGone = false;
    }
    finishTransfer<Window7>(DoneField2);
}

void Window1::DoneField3_SelChange()
{
    finishTransfer<Window8>(DoneField3);
}

void Window1::DoneField4_SelChange()
{
    finishTransfer<Window9>(DoneField4);
}

// --- the FTP menu ---

bool Window1::_FTPDelete_Action()
{
    const int bookmark = selectedBookmarkRow();
    if (bookmark < 0) {
        prompter().msgBox(kChooseBookmark);
        return false;
    }
    const QStringList cells = Listbox0.row(bookmark);
    const FtpAccount account = FtpAccount::fromBookmarkCells(cells);
    const QString remote = cells.value(kPath) + ".htaccess";
    // A bookmark that cannot be used is said before anything is asked.
    const QString refused = ftp::refusal(cells.value(kName), account, remote, {});
    if (!refused.isEmpty()) {
        prompter().msgBox(refused);
        return false;
    }
    if (!prompter().yesNo("Are you sure you want to delete an htaccess file at '" + cells.value(kName) + "'?",
                          QString()))
        return false;
    // In the bookmark's folder, as the fetch and the uploads reach it.
    const QString folder = ftp::folderOf(remote);
    startTransfer<Window8>(account, ftp::deleteLine(remote.mid(folder.size())), std::nullopt, folder);
    return false;
}

// Uploads a chosen file as remoteName in the bookmark's folder.
void Window1::uploadChosenFile(const QString &localPath, const QString &remoteName)
{
    // A site file is read whole before it goes (its copy is kept while it
    // is written over the site's).
    if (remoteName == QLatin1String(".htaccess") && QFileInfo(localPath).size() > site_file::kLargestBytes) {
        prompter().msgBox(site_file::tooLargeText(localPath, QFileInfo(localPath).size())
                          + QStringLiteral(" Nothing was uploaded."));
        return;
    }
    const QStringList cells = Listbox0.row(selectedBookmarkRow());
    const FtpAccount account = FtpAccount::fromBookmarkCells(cells);
    // The same folder the fetch reads from and the delete works in.
    const QString remote = cells.value(kPath) + remoteName;
    const QString local = QFileInfo(localPath).absoluteFilePath();
    const QString refused = ftp::refusal(cells.value(kName), account, remote, {local});
    if (!refused.isEmpty()) {
        prompter().msgBox(refused);
        return;
    }
    TransferPalette::Upload upload{local, remote};
    upload.newFileMode = kNewFileMode;
    startUpload<Window9>(account, upload, cells);
}

bool Window1::bookmarkUsable()
{
    // The bookmark's own fields and folder, before a file is asked for;
    // the file's path is checked once it is chosen.
    const QStringList cells = Listbox0.row(selectedBookmarkRow());
    const QString refused =
        ftp::refusal(cells.value(kName), FtpAccount::fromBookmarkCells(cells), cells.value(kPath) + ".htaccess", {});
    if (refused.isEmpty())
        return true;
    prompter().msgBox(refused);
    return false;
}

bool Window1::_FTPUpload_Action()
{
    if (selectedBookmarkRow() < 0) {
        prompter().msgBox(kChooseBookmark);
        return false;
    }
    if (!bookmarkUsable())
        return false;
    const QString path = prompter().openFile("Please select a backup htaccess file to upload", dialogStartFolder(),
                                             qtFilter(FileTypes::SpecialAny().name));
    if (path.isEmpty())
        return false;
    if (!QFileInfo(path).fileName().contains("htaccess", Qt::CaseInsensitive)) {
        prompter().beep();
        return false;
    }
    // A kept file that is not known to be what an upload was writing may
    // end in a rule cut short: that line never reaches the site.
    const QString damage = app() ? pending_writes::damageOf(app()->dFdr, path) : QString();
    std::optional<QByteArray> bytes;
    if (QFileInfo(path).size() <= site_file::kLargestBytes) {
        if (QFile file(path); file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    QByteArray sent = bytes.value_or(QByteArray());
    if (!damage.isEmpty()) {
        const QByteArray broken = cut_judgement::brokenEnd(sent);
        sent.chop(broken.size());
        const QString leftOut = broken.isEmpty()
            ? QStringLiteral(" Upload it to the site anyway?")
            : QStringLiteral(" Its last line, \"%1\", has no line end: it is a cut's broken end, for which Apache "
                             "would refuse the whole file (every visitor gets an error), or which it would read as a "
                             "whole range nobody chose, where it ends inside an address. Upload Backup leaves it out: "
                             "the site will hold %2. The kept file stays in the data folder as it is. Upload it to the "
                             "site without that line?")
                  .arg(QString::fromUtf8(broken.left(200)), holdsInWords(sent));
        if (!prompter().yesNo(damage + leftOut,
                              QStringLiteral("A damaged file may end in a rule cut short: Apache then refuses the "
                                             "whole file, or reads an address cut short as a whole range nobody "
                                             "chose. Answer No unless you have checked the file yourself.")))
            return false;
    }
    // No access rule Apache refuses goes to the site, whatever file holds it.
    QStringList refused;
    sent = withoutRefusedRules(sent, &refused);
    if (!refused.isEmpty())
        prompter().msgBox(
            (refused.size() == 1 ? QStringLiteral("A line of %1 is an access rule Apache cannot read:\n\n")
                                 : QStringLiteral("Lines of %1 are access rules Apache cannot read:\n\n"))
                .arg(path)
            + refused.join(QLatin1Char('\n'))
            + QStringLiteral("\n\nApache refuses the whole file for such a line: every visitor gets an error. Upload "
                             "Backup leaves it out; the file itself stays as it is."));
    if (!bytes || sent == *bytes) {
        uploadChosenFile(path, ".htaccess");
        return false;
    }
    // What goes is the file without those lines, under a name of the
    // program's own; the chosen file stays as it is.
    const QString without = app()->dFdr + QStringLiteral("/htaccess-upload-backup-without-refused-lines.txt");
    if (!writeWhole(without, sent, true))
        return false;
    uploadChosenFile(without, ".htaccess");
    return false;
}

bool Window1::_FTPUpload2_Action()
{
    if (selectedBookmarkRow() < 0) {
        prompter().msgBox(kChooseBookmark);
        return false;
    }
    if (!bookmarkUsable())
        return false;
    const QString path =
        prompter().openFile("Please select a file to upload", dialogStartFolder(), qtFilter(FileTypes::SpecialAny().name));
    if (path.isEmpty())
        return false;
    uploadChosenFile(path, QFileInfo(path).fileName());
    return false;
}

}
