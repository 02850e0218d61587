/*
 * Runs a private apache2 for tests. serve() makes a temporary ServerRoot and a document folder
 * holding three small files, then launch() writes an httpd.conf for a freshly probed loopback
 * port, starts apache2 in its own session and polls until /index.html answers 200. status() and
 * answer() each open one connection and send a hand-built HTTP/1.1 request whose X-Forwarded-For
 * header names the client, reading back the status code or the whole reply. stop() signals the
 * whole process group, and serve() calls it first, so a second start replaces the running server.
 */
#include "support/apache_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every LoadModule line points into this folder, as mod_<name>.so.
const char kModules[] = "/usr/lib/apache2/modules";

// Listening on port 0 at loopback makes the kernel pick a free port, which is released when the
// probe goes; 0 means the probe could not listen. Another process may take the port before apache2
// binds it, which is why serve() tries launch() three times.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// True only if the file opens truncated, every byte is written and the flush succeeds; a short
// write counts as failure.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.flush();
}

} // namespace

ApacheServer::~ApacheServer()
{
    stop();
}

bool ApacheServer::start()
{
    // With an empty document root, serve() makes and fills its own docs folder; the user only
    // matters when running as root.
    return serve({}, QStringLiteral("nobody"));
}

bool ApacheServer::start(const QString &documentRoot, const QString &user)
{
    return serve(documentRoot, user);
}

bool ApacheServer::serve(const QString &documentRoot, const QString &user)
{
    // Stops any running server first, so a second start does not leave the old process listening.
    stop();
    // A new temporary folder for each start; replacing the unique_ptr drops the previous one.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return false;
    const QString base = m_dir->path();
    m_user = user;
    // An empty documentRoot selects base/docs, which only the branch below creates; a given folder
    // must already exist.
    m_docs = documentRoot.isEmpty() ? base + QStringLiteral("/docs") : documentRoot;
    // The workers run as another user when started by root: they must read the files.
    if (::chmod(QFile::encodeName(base).constData(), 0755) != 0)
        return false;
    if (documentRoot.isEmpty()
        && (!QDir().mkdir(m_docs) || ::chmod(QFile::encodeName(m_docs).constData(), 0755) != 0))
        return false;
    // Each file holds its own name plus a newline, e.g. index.html holds "index.html\n", so a
    // reply's body shows which file was served; it is made 0644 in either folder.
    for (const char *name : {"index.html", "wp-config.php", "403.shtml"}) {
        const QString path = m_docs + QLatin1Char('/') + QLatin1String(name);
        if (!writeWhole(path, QByteArray(name) + '\n') || ::chmod(QFile::encodeName(path).constData(), 0644) != 0)
            return false;
    }
    // Each attempt probes a fresh port, so losing the port between probe and bind costs one
    // attempt, not the start.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (launch())
            return true;
    }
    return false;
}

bool ApacheServer::launch()
{
    m_port = freePort();
    if (m_port == 0)
        return false;
    const QString base = m_dir->path();
    QByteArray user;
    // Only root can make workers switch user, so User and Group lines are added only then, written
    // as numeric ids in apache's '#' form; an unknown user name fails the launch.
    if (::geteuid() == 0) {
        const passwd *worker = getpwnam(m_user.toLocal8Bit().constData());
        if (!worker)
            return false;
        user = "User #" + QByteArray::number(worker->pw_uid) + "\nGroup #" + QByteArray::number(worker->pw_gid) + "\n";
    }
    QByteArray conf;
    // The pid file, error log and runtime folder all go under the temporary ServerRoot.
    conf += "ServerRoot \"" + QFile::encodeName(base) + "\"\n";
    conf += "ServerName 127.0.0.1\n";
    conf += "Listen 127.0.0.1:" + QByteArray::number(m_port) + "\n";
    conf += "PidFile \"" + QFile::encodeName(base) + "/httpd.pid\"\n";
    conf += "ErrorLog \"" + QFile::encodeName(base) + "/error.log\"\n";
    conf += "DefaultRuntimeDir \"" + QFile::encodeName(base) + "\"\n";
    conf += "LogLevel warn\n" + user;
    // With only these modules loaded, a directive from any other module is unknown to this server.
    for (const char *module : {"mpm_event", "authz_core", "authz_host", "access_compat", "remoteip", "setenvif",
                               "mime", "headers", "rewrite"})
        conf += "LoadModule " + QByteArray(module) + "_module " + kModules + "/mod_" + module + ".so\n";
    // One server process of 16 threads, so the process count stays fixed while requests run.
    conf += "StartServers 1\nServerLimit 1\nThreadsPerChild 16\nMaxRequestWorkers 16\n"
            "MinSpareThreads 1\nMaxSpareThreads 16\n";
    // An empty MIME map; KeepAlive Off matches the Connection: close every request sends, and
    // Timeout 10 bounds a stalled request.
    conf += "TypesConfig /dev/null\nKeepAlive Off\nTimeout 10\n";
    conf += "RemoteIPHeader X-Forwarded-For\nRemoteIPInternalProxy 127.0.0.1\n";
    conf += "DocumentRoot \"" + QFile::encodeName(m_docs) + "\"\n";
    // Everything is denied by default, then the document folder is granted and its .htaccess may
    // override all, so the access file alone changes the outcome.
    conf += "<Directory />\nAllowOverride None\nRequire all denied\n</Directory>\n";
    conf += "<Directory \"" + QFile::encodeName(m_docs) + "\">\nAllowOverride All\nRequire all granted\n</Directory>\n";
    const QString confPath = base + QStringLiteral("/httpd.conf");
    if (!writeWhole(confPath, conf))
        return false;

    m_process.setProgram(QStringLiteral("/usr/sbin/apache2"));
    // -DFOREGROUND keeps apache2 from detaching, so m_process stays the server process whose pid
    // leads the group stop() signals.
    m_process.setArguments({QStringLiteral("-f"), confPath, QStringLiteral("-DFOREGROUND")});
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // A host name in a deny rule makes Apache look up each client's name: a
    // resolver answer that is lost must not outlast a request's wait.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("timeout:1 attempts:1"));
    m_process.setProcessEnvironment(env);
    // Its own process group, so stop() also ends the worker processes.
    m_process.setChildProcessModifier([] { ::setsid(); });
    m_process.start();
    if (!m_process.waitForStarted())
        return false;

    QElapsedTimer timer;
    timer.start();
    // For up to 10 s each round asks for /index.html and then waits 50 ms for an exit, so a server
    // that dies at once ends the loop early.
    while (timer.elapsed() < 10000) {
        if (status(QStringLiteral("127.0.0.1"), QStringLiteral("/index.html")) == 200)
            return true;
        if (m_process.waitForFinished(50))
            break;
    }
    // The tail of the error log explains the failure; stop() then ends a process that started but
    // never answered.
    qWarning("apache2 did not start: %s", errorLog().constData());
    stop();
    return false;
}

void ApacheServer::stop()
{
    // Returns at once when nothing runs, so stop() may be called twice or before any start.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // setsid made the pid also the group id, so -group reaches apache2's children too; SIGTERM
    // gets 5 s before SIGKILL.
    const pid_t group = pid_t(m_process.processId());
    ::kill(-group, SIGTERM);
    if (!m_process.waitForFinished(5000)) {
        ::kill(-group, SIGKILL);
        m_process.waitForFinished();
    }
}

bool ApacheServer::setAccessFile(const QByteArray &bytes) const
{
    // Apache reads .htaccess again on each request, so a write changes the next answer without a
    // restart; 0644 lets a worker under another user read it.
    const QString path = m_docs + QStringLiteral("/.htaccess");
    return writeWhole(path, bytes) && ::chmod(QFile::encodeName(path).constData(), 0644) == 0;
}

int ApacheServer::status(const QString &client, const QString &path, const QByteArray &method,
                         const QByteArray &headers) const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    if (!socket.waitForConnected(2000))
        return 0;
    // Each extra header line lands before the blank line that ends the header block, so each must
    // end in CR LF.
    QByteArray request = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        + "X-Forwarded-For: " + client.toUtf8() + "\r\n" + headers;
    // POST and PUT state an empty body, so apache2 does not wait for one.
    if (method == "POST" || method == "PUT")
        request += "Content-Length: 0\r\n";
    request += "\r\n";
    socket.write(request);
    QByteArray reply;
    // Reads only until the status line is complete, or until 5 s pass with nothing new; an empty
    // reply gives 0.
    while (!reply.contains('\n') && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    // "HTTP/1.1 403 Forbidden"
    const QList<QByteArray> words = reply.left(reply.indexOf('\n')).split(' ');
    // The second word is the code; fewer than two words, or a first word not starting with HTTP/,
    // gives 0.
    return words.size() >= 2 && words[0].startsWith("HTTP/") ? words[1].toInt() : 0;
}

QByteArray ApacheServer::answer(const QString &client, const QString &path, const QByteArray &headers) const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    if (!socket.waitForConnected(2000))
        return {};
    socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nX-Forwarded-For: "
                 + client.toUtf8() + "\r\n" + headers + "\r\n");
    QByteArray reply;
    // Reads until apache2 closes the connection or 5 s pass in silence, then takes whatever is
    // still buffered.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    // The Date line is cut only when found inside the header block, from its leading CR LF up to
    // the next CR LF, e.g. "...\r\nDate: X\r\nServer" becomes "...\r\nServer".
    const qsizetype date = reply.indexOf("\r\nDate: ");
    const qsizetype body = reply.indexOf("\r\n\r\n");
    if (date >= 0 && date < body)
        reply.remove(date, reply.indexOf("\r\n", date + 2) - date);
    return reply;
}

QByteArray ApacheServer::errorLog() const
{
    // Without a temporary folder the path is empty, the open fails and the result is empty;
    // otherwise the last 4000 bytes keep a failure message short.
    QFile file(m_dir ? m_dir->path() + QStringLiteral("/error.log") : QString());
    return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000) : QByteArray();
}
