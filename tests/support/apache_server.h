#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throw-away Apache 2.4 on 127.0.0.1 (never the system's service) with its
// own ServerRoot, PidFile and ErrorLog, serving one document folder with
// "AllowOverride All": its .htaccess is the file under test, read again for
// every request, so one server serves any number of files in turn.
// mod_remoteip trusts X-Forwarded-For from 127.0.0.1, so a request names the
// client address Apache decides for. Loaded: mpm_event, authz_core,
// authz_host, access_compat, remoteip, setenvif, mime, headers, rewrite. The
// folder holds
// index.html, wp-config.php and 403.shtml.
class ApacheServer
{
public:
    ApacheServer() = default;
    ~ApacheServer();
    ApacheServer(const ApacheServer &) = delete;
    ApacheServer &operator=(const ApacheServer &) = delete;

    // Returns once the server answers.
    bool start();
    // Serves `documentRoot` (its index.html, wp-config.php and 403.shtml are
    // written) with workers running as `user` (when started by root), as
    // a web server beside an FTP server's files runs.
    bool start(const QString &documentRoot, const QString &user);
    void stop();

    int port() const { return m_port; }
    QString documentRoot() const { return m_docs; }
    bool setAccessFile(const QByteArray &bytes) const;

    // The status code Apache gives a request from `client` (an IPv4 or IPv6
    // address), 0 when it gives none. `headers` are extra header lines, each
    // ending in CR LF.
    int status(const QString &client, const QString &path, const QByteArray &method = "GET",
               const QByteArray &headers = {}) const;

    // Apache's whole answer (status line, headers, body) but for its Date
    // header, empty when it gives none: two answers compare equal when
    // Apache decided, and said, the same.
    QByteArray answer(const QString &client, const QString &path, const QByteArray &headers = {}) const;

    // The error log, for a failure message.
    QByteArray errorLog() const;

private:
    bool launch();
    bool serve(const QString &documentRoot, const QString &user);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QString m_docs;
    QString m_user;
    int m_port = 0;
};
