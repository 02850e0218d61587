#pragma once

#include <QProcess>

namespace tarnwick::test {

// chmod_proxy.py in front of an FTP server on 127.0.0.1: SITE CHMOD is
// answered 200 and changes nothing. Ends with the object.
class ChmodProxy
{
public:
    ~ChmodProxy();
    // Returns once it listens.
    bool start(int upstreamPort);
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

}
