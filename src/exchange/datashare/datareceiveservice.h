#pragma once

#include "exchange/datashare/datashareprotocol.h"
#include "exchange/datashare/lanaddress.h"
#include "library/records/libraryimportbean.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class HttpServer;
class ReceiveDialogHost;
class SettingService;
class ToastService;

// The receiving side of sharing over the local network: while its page has it switched on, an
// HTTP server takes library and API source lists from other installations and hands each list to
// a receive dialog. Nothing is stored here; the dialogs store what the user confirms.
class DataReceiveService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DataReceiveService is a global service")
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
public:
    struct Deps
    {
        ReceiveDialogHost *dialogs = nullptr;
        // "lan_ip_probe_host"; without settings no probe runs.
        SettingService *settings = nullptr;
        ToastService *toast = nullptr;
        QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        // 0: any free port.
        quint16 port = DataShareProtocol::kPort;
        HttpServerLimits limits = DataShareProtocol::serverLimits();
        LanAddressSource lan = LanAddressSource::system();
    };
    // One request's answer, maybe later; `peer` is the client's address.
    using Handler = std::function<QCoro::Task<DataShareProtocol::Answer>(HttpServerRequest, QHostAddress peer)>;

    explicit DataReceiveService(QObject *parent = nullptr);
    explicit DataReceiveService(Deps deps, QObject *parent = nullptr);
    ~DataReceiveService() override;

    bool isRunning() const { return m_running; }
    // "http://<shown address>:<port>" while a server runs; empty otherwise.
    QString address() const { return m_address; }
    // Receive dialogs open now (at most DataShareProtocol::kMaxPendingDialogs).
    int pendingDialogs() const { return m_pending; }

    // Finds the address to show, binds the server and publishes the address. Ignored while a
    // start is under way or a server runs. A bind that fails turns the service off again and
    // shows "service_start_fail" with the reason.
    QCoro::Task<> startServer();
    Q_INVOKABLE void stopServer();
    // The page's switch: stops a running service, else starts it.
    Q_INVOKABLE void toggle();
    // Where the next start listens (port 0: any free port).
    void setListenAddress(const QHostAddress &address, quint16 port)
    {
        m_deps.bindAddress = address;
        m_deps.port = port;
    }

    // The guard and router of the protocol behind the request log.
    Handler buildHandler();
    DataShareProtocol::Answer handlePing(const HttpServerRequest &request);
    // The list posts: the body is decoded off the UI thread, the dialog opened back on it.
    QCoro::Task<DataShareProtocol::Answer> receiveLibraries(HttpServerRequest request);
    QCoro::Task<DataShareProtocol::Answer> receiveDanMuApis(HttpServerRequest request);
    QCoro::Task<DataShareProtocol::Answer> receiveEpgApis(HttpServerRequest request);
    QCoro::Task<DataShareProtocol::Answer> receiveCmsParseApis(HttpServerRequest request);

Q_SIGNALS:
    void isRunningChanged();
    void addressChanged();

private:
    QCoro::Task<DataShareProtocol::Answer> handle(HttpServerRequest request, QHostAddress peer);
    QCoro::Task<DataShareProtocol::Answer> route(HttpServerRequest request);
    // Room for one more dialog; logs the refusal when there is none.
    bool dialogRoom(const QByteArray &path);
    // The answer to a list post: `read` decodes the body on a worker thread; then 400 and the
    // route's error log, 429 when enough dialogs wait, else the dialog opened by `open` and 200.
    // A stop meanwhile answers 503 and opens nothing.
    template<typename Bean>
    QCoro::Task<DataShareProtocol::Answer>
    deliver(HttpServerRequest request, std::optional<QList<Bean>> (*read)(const HttpServerRequest &, QString &),
            QString failText, void (ReceiveDialogHost::*open)(const QList<Bean> &));
    void setRunning(bool running);
    void setAddress(const QString &address);

    Deps m_deps;
    QPointer<HttpServer> m_server;
    bool m_running = false;
    bool m_starting = false;
    // Counts stops, so that a start that was waiting for the address knows it was cancelled.
    quint64 m_generation = 0;
    QString m_address;
    int m_pending = 0;
};
