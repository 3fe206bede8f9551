#pragma once

#include <QObject>
#include <QString>

// The receiving side of sharing over the local network; its server starts from its page.
class DataReceiveService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString localAddress READ localAddress NOTIFY localAddressChanged)
public:
    using QObject::QObject;
    bool running() const { return m_running; }
    QString localAddress() const { return m_localAddress; }

Q_SIGNALS:
    void runningChanged();
    void localAddressChanged();

private:
    bool m_running = false;
    QString m_localAddress;
};

// The sending side: the peer's address.
class DataSendService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString peerAddress READ peerAddress NOTIFY peerAddressChanged)
public:
    using QObject::QObject;
    QString peerAddress() const { return m_peerAddress; }

Q_SIGNALS:
    void peerAddressChanged();

private:
    QString m_peerAddress;
};
