/*
 * Turns lists of beans into JSON and posts them to another installation over HTTP. The four
 * senders differ only in the path, the log label and how the entries are built; one shared
 * coroutine does the rest. It copies the peer address when it starts, so the address must be set
 * before a send, and a later change does not touch a post under way. Every failure ends as false
 * plus a log line.
 */
#include "exchange/datashare/datasendservice.h"

#include "core/http/httpclientfactory.h"
#include "core/json/orderedjson.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "exchange/datashare/datashareprotocol.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The log keeps only the head of an answer's body.
constexpr qsizetype kLoggedBodyChars = 256;

// An empty list is wrapped and sent like any other; no sender stops for it.
QByteArray listBody(const OrderedJson &list)
{
    OrderedJson body = OrderedJson::object();
    body.insert(u"list"_s, list);
    return body.toJson();
}

} // namespace

DataSendService::DataSendService(QObject *parent)
    : DataSendService(Deps{}, parent)
{
}

DataSendService::DataSendService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
}

void DataSendService::setPeerAddress(const QString &address)
{
    // The raw texts are compared, so an added space counts as a change and emits, although post
    // trims both to the same base.
    if (address == m_peerAddress)
        return;
    m_peerAddress = address;
    Q_EMIT peerAddressChanged();
}

QCoro::Task<bool> DataSendService::sendLibraryList(QList<LibraryBean> libraries)
{
    OrderedJson list = OrderedJson::array();
    for (const LibraryBean &l : libraries) {
        OrderedJson entry = l.toMap();
        // Login state and request headers carry tokens: they stay on this machine. The keys stay,
        // as null, so every entry keeps its thirteen keys.
        entry.insert(u"header"_s, OrderedJson());
        entry.insert(u"extend"_s, OrderedJson());
        list.append(entry);
    }
    return post(QString::fromLatin1(DataShareProtocol::kLibraryPath), listBody(list), u"sendLibraryList"_s);
}

QCoro::Task<bool> DataSendService::sendDanMuApiList(QList<DanMuApiBean> apis)
{
    return post(QString::fromLatin1(DataShareProtocol::kDanMuPath), listBody(toJsonArray(apis)), u"sendDanMuApiList"_s);
}

QCoro::Task<bool> DataSendService::sendEpgApiList(QList<EpgApiBean> apis)
{
    return post(QString::fromLatin1(DataShareProtocol::kEpgPath), listBody(toJsonArray(apis)), u"sendEpgApiList"_s);
}

QCoro::Task<bool> DataSendService::sendCmsParseApiList(QList<CmsParseApiBean> apis)
{
    return post(QString::fromLatin1(DataShareProtocol::kCmsParsePath), listBody(toJsonArray(apis)),
                u"sendCmsParseApiList"_s);
}

// The arguments are taken by value because the senders pass temporaries: a reference would dangle
// once the coroutine suspends, and sender is still needed for the log after the answer.
QCoro::Task<bool> DataSendService::post(QString path, QByteArray body, QString sender)
{
    const QString base = m_peerAddress.trimmed();
    // An address of blanks only counts as none. The default constructor leaves m_deps.http null,
    // which ends here too, before any request is built.
    if (base.isEmpty() || !m_deps.http) {
        AppLogger::error(sender + u" ==> "_s + u"no peer address"_s);
        co_return false;
    }
    HttpClientPtr client = m_deps.http->getClient(base);
    HttpRequest request;
    request.method = "POST";
    request.url = path;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    request.body = std::move(body);
    request.timeoutMs = m_deps.timeoutMs;
    // The peer is another installation on the network: nothing leads elsewhere.
    request.followRedirects = false;
    auto sending = client->send(request);
    const HttpResponse response = co_await std::move(sending);
    // Past this check status holds a value, which the dereferences below rely on. Without an error
    // text the log line is made from the status, with 0 in place of an absent one.
    if (!response.error.isEmpty() || !response.valid || !response.status) {
        const QString error = response.error.isEmpty()
                                  ? u"HTTP %1 %2"_s.arg(response.status.value_or(0)).arg(response.statusText)
                                  : response.error;
        AppLogger::error(sender + u" ==> "_s + Redact::text(error));
        co_return false;
    }
    // Decoding comes before the cut, so no multi-byte UTF-8 sequence is split at the limit.
    const QString shownBody = QString::fromUtf8(response.body).left(kLoggedBodyChars);
    AppLogger::debug(u"发送结果："_s + QString::number(*response.status) + u' ' + response.statusText + u' '
                     + Redact::text(shownBody));
    // Only 200 counts as taken in, the status that received() gives; a 204 that got this far would
    // still yield false.
    co_return *response.status == 200;
}
