#pragma once

// Uploads against real FTP servers through the main window: a site whose
// .htaccess lies in www/, the fetch and the upload run to their end.

#include "support/ftp_server.h"
#include "support/test_env.h"
#include "transfer/upload_palettes.h"

#include <QByteArray>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

#include <sys/types.h>

namespace tarnwick {
class Window1;
}

namespace tarnwick::test {

inline const QString kSiteUser = QStringLiteral("site");
inline const QString kSitePassword = QStringLiteral("pa ss");
inline constexpr int kSiteWaitMs = 30000;
inline const QByteArray kSiteFile = "# the site's rules\ndeny from 10.1.2.3\n";
inline const QString kChangedMessage = QStringLiteral(
    "The htaccess file on the server has changed since it was downloaded, or can no longer be read. "
    "Nothing was uploaded, so what was added there is kept. Please access the server again to download "
    "the current file, then make your changes to that list.");

int modeOf(const QString &path);
bool setMode(const QString &path, int mode);
QStringList filesIn(const QString &folder);
// Sets a file's modification time, as the server's clock will report it.
bool setModified(const QString &path, const QDateTime &time);
// `count` empty files in the folder, named as a busy web root's cache holds
// them ("cache-000000.html" on).
bool fillFolder(const QString &folder, int count);

// Starts the server with a www/ that holds kSiteFile and chooses it in the
// running application.
bool openSite(FtpServer &server, const FtpServer::Options &options = {});

// A server of that kind whose www/ holds kSiteFile, and a started
// application with that site chosen.
struct UploadSite
{
    std::unique_ptr<FtpServer> server;
    std::unique_ptr<StartedApp> run;
    bool start(FtpServer::Kind kind = FtpServer::Kind::PureFtpd, const QStringList &extra = {},
               int uploadBytesPerSecond = 0);
    QString www() const { return server->root() + "/www"; }
    // Chooses the site again (after a restart on another port).
    void choose();
};

// What the tests against such a site share: startSite() starts one and
// endSite() (called from the test's cleanup) ends the application, then the
// server.
class UploadSiteTest : public QObject
{
protected:
    UploadSite site;
    FtpServer *server = nullptr;
    StartedApp *run = nullptr;

    QString www() const { return site.www(); }
    bool startSite(FtpServer::Kind kind = FtpServer::Kind::PureFtpd, const QStringList &extra = {},
                   int uploadBytesPerSecond = 0);
    void endSite();
    // Upload Backup htaccess of `content`, to the end; true on success.
    bool uploadBackup(const QByteArray &content, QString *transcript = nullptr);
};

// The web server's group (www-data).
gid_t webGroup();

// Access from the chosen bookmark, to the end.
bool fetch(Window1 *w);

// Waits for a transfer palette's conversation to end; true on success
// (the palette closed). `transcript` gets what the palette showed.
template <class Palette>
bool finished(QPointer<Palette> palette, QString *transcript = nullptr)
{
    if (!palette)
        return false;
    QString said;
    QObject::connect(palette->OutputField1, &QPlainTextEdit::textChanged, palette,
                     [&said, p = palette.data()] { said = p->OutputField1->toPlainText(); });
    (void)QTest::qWaitFor([&] { return !palette || palette->failed(); }, kSiteWaitMs);
    if (transcript)
        *transcript = said;
    return !palette;
}

// Stops the palette's own ticks and ticks it by hand until its
// conversation reaches `stage` (true) or ends; from then on what the client
// says stays unread until the test ticks again.
bool tickUntil(TransferPalette *palette, TransferPalette::Stage stage);

// Upload of the IP list, to the end; true on success.
bool upload(Window1 *w, QString *transcript = nullptr);

void addAddress(Window1 *w, const QString &address);

}
