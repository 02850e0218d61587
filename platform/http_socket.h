#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace tarnwick {

// Fetches pages asynchronously. Any HTTP reply, error statuses included,
// arrives as pageReceived; only a failure to get a reply at all (refused
// connection, unknown host, unusable URL, no whole reply within the time
// limit) arrives as error.
class HttpSocket : public QObject
{
    Q_OBJECT

public:
    explicit HttpSocket(QObject *parent = nullptr);

    void get(const QString &url);

    // How long a request may take from its start to the reply's last byte:
    // a server that accepts and stays silent, sends a byte now and then or
    // never completes TLS is given up (QNetworkReply::TimeoutError). A
    // minute unless set; takes effect at the next get().
    static constexpr int kTimeLimitMs = 60000;
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

signals:
    void pageReceived(const QString &url, int status, const QString &body);
    // code is a QNetworkReply::NetworkError value
    void error(int code);

private:
    QNetworkAccessManager m_manager;
    int m_timeLimitMs = kTimeLimitMs;
};

} // namespace tarnwick
