#pragma once

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

// Without a proxy, Qt reads plain-HTTP answers through an unbuffered socket, and there a
// connection that closes inside a chunked body can end the reply as if it were complete (about
// one time in three on loopback). Naming the "default" proxy, which resolves to the application's
// proxy as before (none unless one is set), gives the connection the buffered socket that reports
// the close.
class BufferedSockets : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override
    {
        return {QNetworkProxy(QNetworkProxy::DefaultProxy)};
    }

    // Gives `manager` this factory (the manager owns it).
    static void install(QNetworkAccessManager &manager) { manager.setProxyFactory(new BufferedSockets); }
};
