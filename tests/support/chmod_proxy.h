#pragma once

#include <QProcess>

namespace tarnwick::test {

// chmod_proxy.py in front of an FTP server on 127.0.0.1: SITE CHMOD is
// answered 200 and changes nothing; or, given `hold` ({"--hold", "RNFR"},
// {"--hold-reply", "226"}), everything passes but the one line it holds.
// Ends with the object.
class ChmodProxy
{
public:
    ~ChmodProxy();
    // Returns once it listens.
    bool start(int upstreamPort, const QStringList &hold = {});
    int port() const { return m_port; }
    // The line held, once it is ("held RNFR .ht..."); empty until then.
    QString held();
    // A held reply goes on, and what followed it.
    bool release();

private:
    QProcess m_process;
    int m_port = 0;
    QString m_held;
};

}
