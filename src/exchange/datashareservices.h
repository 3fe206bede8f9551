#pragma once

#include "exchange/datashare/datareceiveservice.h"

#include <QObject>
#include <QString>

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
