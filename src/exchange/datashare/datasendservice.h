#pragma once

#include "core/settings/settingbeans.h"
#include "library/records/librarybean.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class HttpClientFactory;

// The sending side of sharing over the local network: the receiver's base address (kept in
// memory only) and the four list posts to it.
class DataSendService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DataSendService is a global service")
    Q_PROPERTY(QString peerAddress READ peerAddress NOTIFY peerAddressChanged)
public:
    struct Deps
    {
        HttpClientFactory *http = nullptr;
        // Inactivity limit of a post; the client's 15 s when unset.
        std::optional<int> timeoutMs;
    };

    explicit DataSendService(QObject *parent = nullptr);
    explicit DataSendService(Deps deps, QObject *parent = nullptr);

    QString peerAddress() const { return m_peerAddress; }
    // Keeps the text as typed; the posts trim it.
    Q_INVOKABLE void setPeerAddress(const QString &address);

    // Each posts {"list": [...]} in the given order and answers true only on a 200.
    QCoro::Task<bool> sendLibraryList(QList<LibraryBean> libraries);
    QCoro::Task<bool> sendDanMuApiList(QList<DanMuApiBean> apis);
    QCoro::Task<bool> sendEpgApiList(QList<EpgApiBean> apis);
    QCoro::Task<bool> sendCmsParseApiList(QList<CmsParseApiBean> apis);

Q_SIGNALS:
    void peerAddressChanged();

private:
    QCoro::Task<bool> post(QString path, QByteArray body, QString sender);

    Deps m_deps;
    QString m_peerAddress;
};
