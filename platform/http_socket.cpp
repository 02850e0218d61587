#include "platform/http_socket.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace tarnwick {

HttpSocket::HttpSocket(QObject *parent)
    : QObject(parent)
{
}

void HttpSocket::get(const QString &url)
{
    const QUrl target(url, QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Reported from the event loop like every other failure, so a caller
        // is never re-entered from inside get().
        QMetaObject::invokeMethod(
            this, [this] { emit error(QNetworkReply::ProtocolUnknownError); }, Qt::QueuedConnection);
        return;
    }
    QNetworkReply *reply = m_manager.get(QNetworkRequest(target));
    // Qt's own transfer timeout counts only silence: a byte now and then
    // would keep the request waiting for ever.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, [reply] {
        reply->setProperty("timedOut", true);
        reply->abort();
    });
    limit->start(m_timeLimitMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        if (reply->property("timedOut").toBool()) {
            emit error(QNetworkReply::TimeoutError);
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Errors below 200 are network and proxy failures: a reply cut off
        // there is not a page, even when its status line had arrived.
        const bool transportFailed = reply->error() != QNetworkReply::NoError && reply->error() < 200;
        if (status.isValid() && !transportFailed)
            emit pageReceived(url, status.toInt(), QString::fromUtf8(reply->readAll()));
        else
            emit error(reply->error());
    });
}

} // namespace tarnwick
