#pragma once

#include "exchange/datasend/senddialogstates.h"
#include "exchange/datashare/datasendservice.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The send page: the receiver's address and the four send dialogs, each opened only once an
// address is set.
class DataSendCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DataSendCtr is made by its route")
    Q_PROPERTY(DataSendService *service READ service CONSTANT)
public:
    enum SendKind { SendLibrary = 0, SendDanMu = 1, SendEpg = 2, SendCmsParse = 3 };
    Q_ENUM(SendKind)

    explicit DataSendCtr(SendDialogDeps deps, QObject *parent = nullptr);

    DataSendService *service() const { return m_deps.sender; }
    // False, with the toast "Not connected", while no address is set.
    Q_INVOKABLE bool canSend() const;
    // The dialog state of that kind, owned by `owner` (the dialog's content).
    Q_INVOKABLE QObject *createSendState(int kind, QObject *owner) const;
    // The address field's check: empty when valid, else the translated message.
    Q_INVOKABLE QString validateAddress(const QString &text) const;
    // Saves the address as typed when it is valid; answers whether it was.
    Q_INVOKABLE bool savePeerAddress(const QString &text);

private:
    SendDialogDeps m_deps;
};
