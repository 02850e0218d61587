/*
 * Helpers for upload tests against a real FTP server: file mode, time and folder utilities, and
 * the steps that start a server with www/.htaccess, start the application and choose the site's
 * bookmark. UploadSite owns the server and the application; UploadSiteTest keeps raw pointers into
 * them, which endSite clears after ending the application, then the server. fetch, upload and
 * uploadBackup trigger the main window's actions and wait up to kSiteWaitMs for the palette they
 * opened to close or fail. tickUntil instead drives a transfer palette by hand to halt it at a
 * chosen stage.
 */
#include "support/upload_fixture.h"

#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/site_fixture.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarnwick::test {

int modeOf(const QString &path)
{
    struct stat st;
    // Only the permission bits are kept (07777: setuid, setgid, sticky and rwx), so a plain file
    // reads 0644, not 0100644; -1 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool setModified(const QString &path, const QDateTime &time)
{
    // Access and modification times are both set to the same whole second; any sub-second part of
    // time is dropped.
    const struct timeval times[2] = {{time_t(time.toSecsSinceEpoch()), 0}, {time_t(time.toSecsSinceEpoch()), 0}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

QStringList filesIn(const QString &folder)
{
    // Hidden and System are included so dotfiles such as .htaccess are listed; names come sorted.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool fillFolder(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        // Zero-padded to six digits: i=7 gives cache-000007.html, so name order is creation order.
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/cache-%1.html").arg(i, 6, 10, QChar('0')));
        // O_EXCL makes an existing name a failure, so filling the same folder twice returns false;
        // it also stops at the first file that cannot be made, as when a small filesystem runs out
        // of inodes.
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

bool UploadSite::start(FtpServer::Kind kind, const QStringList &extra, int uploadBytesPerSecond)
{
    // The server object is made here but started only in openSite, after the application runs,
    // because openSite also reaches into the application's windows.
    server = std::make_unique<FtpServer>();
    server->extraArguments = extra;
    FtpServer::Options options{kind};
    options.uploadBytesPerSecond = uploadBytesPerSecond;
    // StartedApp() starts the application at once, in a private home.
    run = std::make_unique<StartedApp>();
    return openSite(*server, options);
}

bool openSite(FtpServer &server, const FtpServer::Options &options)
{
    // Each step needs the one before; the first failure returns false and no bookmark is chosen.
    if (!server.start(kSiteUser, kSitePassword, options) || !server.makeFolder("www")
        || !server.putFile("www/.htaccess", kSiteFile))
        return false;
    WindowP::instance()->EditFieldB->setText("0");
    chooseSiteBookmark(Window1::existing(), server.port(), server.user(), kSitePassword);
    return true;
}

void UploadSite::choose()
{
    chooseSiteBookmark(Window1::existing(), server->port(), server->user(), kSitePassword);
}

bool UploadSiteTest::startSite(FtpServer::Kind kind, const QStringList &extra, int uploadBytesPerSecond)
{
    // The pointers are taken even when start fails, so endSite can still end whatever was made.
    const bool started = site.start(kind, extra, uploadBytesPerSecond);
    server = site.server.get();
    run = site.run.get();
    return started;
}

void UploadSiteTest::endSite()
{
    // Application before server, as the header requires; the raw pointers are cleared so no test
    // uses them afterwards.
    site.run.reset();
    site.server.reset();
    server = nullptr;
    run = nullptr;
}

bool fetch(Window1 *w)
{
    w->ToolItemAccess_Action();
    // A QPointer, so a palette that closes and is deleted reads as null instead of dangling.
    QPointer<Window4> palette = Window4::existing();
    const bool done = QTest::qWaitFor(
        [&] { return w->listFromCompletedFetch || !palette || palette->failed(); }, kSiteWaitMs);
    // When the fetch did not complete, the palette's status and transcript are logged to show why.
    if (!w->listFromCompletedFetch && palette)
        qInfo().noquote() << palette->StaticText1->text() << palette->OutputField1->toPlainText();
    return done && w->listFromCompletedFetch;
}

bool tickUntil(TransferPalette *palette, TransferPalette::Stage stage)
{
    // The palette's own timer is stopped so only the calls below advance it; it is not restarted
    // here.
    palette->Timer1->stop();
    return QTest::qWaitFor(
               [&] {
                   // One tick per poll; waiting ends once the conversation is over or the stage is
                   // reached, and only the stage counts as success.
                   palette->Timer1_Action();
                   return palette->conversationOver() || palette->stage() == stage;
               },
               kSiteWaitMs)
        && palette->stage() == stage;
}

bool upload(Window1 *w, QString *transcript)
{
    w->UploadBevel1_Action();
    // The upload palette is looked up right after the action; if it does not exist then, finished
    // returns false at once.
    return finished(QPointer<Window7>(Window7::existing()), transcript);
}

void addAddress(Window1 *w, const QString &address)
{
    w->Listbox1->addRow({address, "", "", "", "", ""});
}

bool UploadSiteTest::uploadBackup(const QByteArray &content, QString *transcript)
{
    const QString backup = run->home.path() + "/htaccess-backup.txt";
    if (!writeFile(backup, content))
        return false;
    // The scripted prompter answers the file dialog with this backup path.
    run->prompts->fileAnswers = {backup};
    Window1::existing()->_FTPUpload_Action();
    return finished(QPointer<Window9>(Window9::existing()), transcript);
}

gid_t webGroup()
{
    const group *g = getgrnam("www-data");
    // Falls back to gid 33 when the system has no www-data group.
    return g ? g->gr_gid : 33;
}

}
