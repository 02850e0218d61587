#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace tarnwick {

// Fetches pages asynchronously. Any HTTP reply, error statuses included,
// arrives as pageReceived; only a failure to get a reply at all (refused
// connection, unknown host, unusable URL) arrives as error.
class HttpSocket : public QObject
{
    Q_OBJECT

public:
    explicit HttpSocket(QObject *parent = nullptr);

    void get(const QString &url);

signals:
    void pageReceived(const QString &url, int status, const QString &body);
    // code is a QNetworkReply::NetworkError value
    void error(int code);

private:
    QNetworkAccessManager m_manager;
};

} // namespace tarnwick
