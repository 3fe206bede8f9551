/*
 * Runs an HTTP server that takes shared lists from the local network and opens a receive dialog
 * for each accepted one. startServer() looks up the address to show, then binds and publishes it;
 * stopServer() undoes this and counts m_generation up, which is how suspended starts and posts
 * learn that they are out of date. A request passes handle(), where the protocol guard may refuse
 * it, then route(), then for a list post one of the receive methods, which share deliver(): decode
 * on a worker thread, check for room, open the dialog. m_pending counts the dialogs opened and not
 * yet reported closed.
 */
#include "exchange/datashare/datareceiveservice.h"

#include "core/async/background.h"
#include "core/httpserver/httpserver.h"
#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "exchange/datashare/receivedialoghost.h"
#include "ui/shell/toastservice.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTcpSocket>
#include <QtConcurrent>

using namespace Qt::StringLiterals;
using DataShareProtocol::Answer;

namespace {

// The request's body as a JSON object; empty with `error` set when it is not one.
std::optional<QJsonObject> bodyObject(const HttpServerRequest &request, QString &error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(DataShareProtocol::bodyAsUtf8(request), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString() + u" at "_s + QString::number(parseError.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        error = u"the body is not a JSON object"_s;
        return std::nullopt;
    }
    return doc.object();
}

// An API source list: "list" read loosely, each element as an object (or the empty object).
template<typename Bean>
std::optional<QList<Bean>> apiList(const HttpServerRequest &request, QString &error)
{
    const std::optional<QJsonObject> body = bodyObject(request, error);
    if (!body)
        return std::nullopt;
    QList<Bean> out;
    // Only an unreadable body fails a source list; libraryList() below is stricter and refuses the
    // whole post.
    const QJsonArray list = JsonUtil::toList(body->value(u"list"_s));
    out.reserve(list.size());
    for (const QJsonValue &v : list)
        out << Bean::fromJson(JsonUtil::toMap(v));
    return out;
}

// All or nothing: the first bad entry ends the read and its zero-based index goes into the error,
// so a wrong third entry is logged as "entry 2". An empty array is valid and gives an empty list.
std::optional<QList<LibraryImportBean>> libraryList(const HttpServerRequest &request, QString &error)
{
    const std::optional<QJsonObject> body = bodyObject(request, error);
    if (!body)
        return std::nullopt;
    const QJsonValue list = body->value(u"list"_s);
    if (!list.isArray()) {
        error = u"\"list\" is not an array"_s;
        return std::nullopt;
    }
    QList<LibraryImportBean> out;
    const QJsonArray entries = list.toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].isObject()) {
            error = u"entry %1 is not an object"_s.arg(i);
            return std::nullopt;
        }
        std::optional<LibraryImportBean> entry = LibraryImportBean::fromJson(entries[i].toObject());
        if (!entry) {
            error = u"entry %1 has a value of the wrong kind"_s.arg(i);
            return std::nullopt;
        }
        out << std::move(*entry);
    }
    return out;
}

QString peerText(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : peer.toString();
}

} // namespace

DataReceiveService::DataReceiveService(QObject *parent)
    : DataReceiveService(Deps{}, parent)
{
}

DataReceiveService::DataReceiveService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (m_deps.dialogs)
        connect(m_deps.dialogs, &ReceiveDialogHost::dialogClosed, this, [this] {
            // Stops at zero, so a close that was never counted cannot drive the count negative and
            // widen the limit.
            if (m_pending > 0)
                --m_pending;
        });
    // The server never outlives the run's event loop.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_running || m_server)
                stopServer();
        });
}

DataReceiveService::~DataReceiveService()
{
    if (m_server)
        m_server->close();
}

QCoro::Task<> DataReceiveService::startServer()
{
    // m_running turns true only after the address lookup, so m_starting covers the gap and keeps a
    // second call from starting another server.
    if (m_running || m_starting)
        co_return;
    m_starting = true;
    const quint64 generation = m_generation;
    QPointer<DataReceiveService> self(this);
    const QString probeHost = m_deps.settings ? m_deps.settings->getLanIpProbeHost() : QString();
    const std::optional<QString> ip = co_await getLocalIpv4(m_deps.lan, probeHost);
    // Stopped (or gone) while the address was looked up: that start is over.
    if (!self || generation != m_generation)
        co_return;
    // Reached only by the current start. A cancelled one returns above without touching the flag,
    // which may belong to a newer start.
    m_starting = false;
    AppLogger::debug(u"本地ip "_s + ip.value_or(u"null"_s));
    const QString shown = ip.value_or(u"127.0.0.1"_s);
    // isRunning is already true while binding is tried; the address stays empty until listen()
    // succeeds, and a failure switches the flag back.
    setRunning(true);

    auto *server = new HttpServer(m_deps.limits, this);
    const Handler handler = buildHandler();
    server->setFallback([handler](HttpConnection &connection, const HttpServerRequest &request) {
        // A connection that ends before its answer is ready drops the answer.
        QPointer<HttpConnection> alive(&connection);
        QCoro::connect(handler(request, connection.socket()->peerAddress()), &connection,
                       [alive](const Answer &answer) {
                           if (alive)
                               alive->respond(answer.status, answer.body, answer.headers, answer.close);
                       });
    });
    if (!server->listen(m_deps.bindAddress, m_deps.port)) {
        const QString reason = server->errorString();
        delete server;
        AppLogger::error(u"本地服务启动失败 "_s + reason);
        setRunning(false);
        if (m_deps.toast)
            m_deps.toast->showToast(translate(u"service_start_fail"_s, {{u"n"_s, reason}}));
        co_return;
    }
    m_server = server;
    // port() is asked instead of m_deps.port because port 0 lets the system choose: the shown
    // address needs the port really bound.
    const QString base = u"http://"_s + shown + u':' + QString::number(server->port());
    AppLogger::info(u"本地服务已启动 "_s + base);
    setAddress(base);
}

void DataReceiveService::stopServer()
{
    AppLogger::debug(u"数据共享服务已关闭"_s);
    // Ends what is suspended: a start waiting for the address returns, and a post being decoded
    // answers 503 without a dialog.
    ++m_generation;
    m_starting = false;
    if (m_server) {
        HttpServer *server = m_server;
        // Cleared before close(), so code run by the close finds no server here; deleteLater()
        // lets calls still on the server's stack return first.
        m_server = nullptr;
        server->close();
        server->deleteLater();
    }
    setRunning(false);
    setAddress({});
}

void DataReceiveService::toggle()
{
    // During the address lookup m_running is still false, so a second press goes to startServer(),
    // which ignores it while m_starting is set.
    if (m_running) {
        stopServer();
        return;
    }
    QPointer<DataReceiveService> self(this);
    runInBackground([self]() -> QCoro::Task<> {
        if (self)
            co_await self->startServer();
    });
}

DataReceiveService::Handler DataReceiveService::buildHandler()
{
    // Not a coroutine itself: a coroutine lambda's captures would live in the lambda, which the
    // server may drop while an answer is still being made.
    return [this](HttpServerRequest request, QHostAddress peer) { return handle(std::move(request), std::move(peer)); };
}

QCoro::Task<Answer> DataReceiveService::handle(HttpServerRequest request, QHostAddress peer)
{
    // Every co_await stands alone in an initialisation: GCC 12 mishandles temporaries of one
    // that sits inside a larger expression.
    std::optional<Answer> answer = DataShareProtocol::refusal(request, peer);
    if (!answer) {
        // route() gets a copy, because the request is needed again below for encoding the answer
        // and for the log.
        Answer routed = co_await route(request);
        answer = std::move(routed);
    }
    DataShareProtocol::encodeFor(request, *answer);
    // The path without its query: a query may carry anything.
    AppLogger::debug(u"数据共享请求 "_s + QString::fromLatin1(request.method) + u' ' + QString::fromUtf8(request.path())
                     + u' ' + QString::number(answer->status) + u' ' + peerText(peer));
    co_return *answer;
}

QCoro::Task<Answer> DataReceiveService::route(HttpServerRequest request)
{
    const QByteArray path = request.path();
    if (path == DataShareProtocol::kPingPath && (request.method == "GET" || request.method == "HEAD"))
        co_return handlePing(request);
    // Also makes sure that m_deps.dialogs is not null, which deliver() relies on when it opens the
    // dialog.
    const auto can = [this](DataShareKind kind) { return m_deps.dialogs && m_deps.dialogs->canOpen(kind); };
    QCoro::Task<Answer> (DataReceiveService::*receive)(HttpServerRequest) = nullptr;
    if (request.method == "POST") {
        if (path == DataShareProtocol::kLibraryPath && can(DataShareKind::Library))
            receive = &DataReceiveService::receiveLibraries;
        else if (path == DataShareProtocol::kDanMuPath && can(DataShareKind::DanMu))
            receive = &DataReceiveService::receiveDanMuApis;
        else if (path == DataShareProtocol::kEpgPath && can(DataShareKind::Epg))
            receive = &DataReceiveService::receiveEpgApis;
        else if (path == DataShareProtocol::kCmsParsePath && can(DataShareKind::CmsParse))
            receive = &DataReceiveService::receiveCmsParseApis;
    }
    // Still null for an unknown path, a method other than POST, or a kind whose dialog cannot open
    // now; all three get the same not found answer.
    if (receive) {
        Answer answer = co_await (this->*receive)(std::move(request));
        co_return answer;
    }
    co_return DataShareProtocol::routeNotFound();
}

Answer DataReceiveService::handlePing(const HttpServerRequest &request)
{
    return DataShareProtocol::pong(request.queryValue("q"));
}

bool DataReceiveService::dialogRoom(const QByteArray &path)
{
    if (m_pending < DataShareProtocol::kMaxPendingDialogs)
        return true;
    AppLogger::warning(u"接收对话框过多，已拒绝 "_s + QString::fromUtf8(path));
    return false;
}

template<typename Bean>
QCoro::Task<Answer> DataReceiveService::deliver(HttpServerRequest request,
                                                std::optional<QList<Bean>> (*read)(const HttpServerRequest &,
                                                                                   QString &),
                                                QString failText, void (ReceiveDialogHost::*open)(const QList<Bean> &))
{
    struct Decoded
    {
        std::optional<QList<Bean>> list;
        QString error;
    };
    QPointer<DataReceiveService> self(this);
    const quint64 generation = m_generation;
    // The lambda captures a copy of the request and a plain function pointer, not this, so
    // decoding stays valid if the service is deleted meanwhile.
    QFuture<Decoded> decoding = QtConcurrent::run([request, read] {
        Decoded d;
        d.list = read(request, d.error);
        return d;
    });
    const Decoded decoded = co_await decoding;
    // self is tested first, since reading m_generation needs a live service. The 503 also covers a
    // stop followed by a new start, as the count has moved on.
    if (!self || generation != m_generation)
        co_return DataShareProtocol::refused(503, true);
    if (!decoded.list) {
        AppLogger::error(failText + decoded.error);
        co_return DataShareProtocol::badRequest();
    }
    // The route and the count only: library entries carry accounts, passwords and tokens.
    AppLogger::debug(u"接收到了 "_s + QString::fromUtf8(request.path()) + u' ' + QString::number(decoded.list->size()));
    // No co_await stands between this check and the increment, so two posts cannot both take the
    // last place.
    if (!dialogRoom(request.path()))
        co_return DataShareProtocol::refused(429);
    // Counted before the dialog opens, so a dialogClosed emitted during that call is already
    // balanced.
    ++m_pending;
    (m_deps.dialogs->*open)(*decoded.list);
    co_return DataShareProtocol::received();
}

// Hands deliver()'s task straight back. deliver() is the coroutine and takes the request by value,
// so nothing refers to this call's locals once it returns.
QCoro::Task<Answer> DataReceiveService::receiveLibraries(HttpServerRequest request)
{
    return deliver<LibraryImportBean>(std::move(request), &libraryList, u"接收资源库失败=> "_s,
                                      &ReceiveDialogHost::openLibraries);
}

QCoro::Task<Answer> DataReceiveService::receiveDanMuApis(HttpServerRequest request)
{
    return deliver<DanMuApiBean>(std::move(request), &apiList<DanMuApiBean>, u"接收弹幕接口失败=> "_s,
                                 &ReceiveDialogHost::openDanMuApis);
}

QCoro::Task<Answer> DataReceiveService::receiveEpgApis(HttpServerRequest request)
{
    return deliver<EpgApiBean>(std::move(request), &apiList<EpgApiBean>, u"接收节目单接口失败=> "_s,
                               &ReceiveDialogHost::openEpgApis);
}

QCoro::Task<Answer> DataReceiveService::receiveCmsParseApis(HttpServerRequest request)
{
    return deliver<CmsParseApiBean>(std::move(request), &apiList<CmsParseApiBean>, u"接收cms解析接口失败=> "_s,
                                    &ReceiveDialogHost::openCmsParseApis);
}

void DataReceiveService::setRunning(bool running)
{
    // stopServer() calls this whatever the state, so an unchanged value must not emit.
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT isRunningChanged();
}

void DataReceiveService::setAddress(const QString &address)
{
    if (m_address == address)
        return;
    m_address = address;
    Q_EMIT addressChanged();
}
