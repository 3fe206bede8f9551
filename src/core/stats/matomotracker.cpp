/*
 * Turns events into query strings and posts them in batches from a timer. trackEvent() only
 * appends to the queue; each tick calls dispatch(), which sends a copy of the oldest entries and
 * removes them once the server has accepted them. One request runs at a time, so the batch is
 * still at the front of the queue when its reply arrives. A failed batch needs no retry code,
 * because it is first in line again at the next tick.
 */
#include "core/stats/matomotracker.h"

#include "core/http/bufferedsockets.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

// The most events one request carries: 45 waiting events leave in three accepted requests of 20,
// 20 and 5.
constexpr int kMatomoBatchLimit = 20;

// 16 hex digits from the system's random source, as Matomo's visitor id wants them.
QString matomoVisitorId()
{
    const quint64 value = QRandomGenerator::system()->generate64();
    // Zeros fill the left side, as a small value would otherwise print too short: 255 becomes
    // "00000000000000ff".
    return QStringLiteral("%1").arg(value, 16, 16, QChar(u'0'));
}

} // namespace

MatomoTracker::MatomoTracker(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_visitorId(matomoVisitorId())
{
    BufferedSockets::install(m_network);
    m_timer.setInterval(m_options.dispatchIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MatomoTracker::dispatch);
    m_timer.start();
}

QString MatomoTracker::buildQuery(const QList<QPair<QString, QString>> &parameters)
{
    QString query = u"?"_s;
    for (const auto &[key, value] : parameters) {
        // A length above 1 means a pair already follows the "?", so idsite=2 and rec=1 give
        // "?idsite=2&rec=1". Only the values are percent-encoded; keys must be plain text.
        if (query.size() > 1)
            query += u'&';
        query += key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return query;
}

void MatomoTracker::trackEvent(const QString &category, const QString &action, const QString &name, int value)
{
    // Taken when the event happens, not when it is sent, so an event that waits out failed
    // requests keeps its own local time.
    const QTime now = QTime::currentTime();
    QList<QPair<QString, QString>> parameters{
        {u"idsite"_s, m_options.siteId},
        {u"rec"_s, u"1"_s},
        {u"apiv"_s, u"1"_s},
        {u"e_c"_s, category},
        {u"e_a"_s, action},
        {u"e_n"_s, name},
        {u"e_v"_s, QString::number(value)},
        {u"_id"_s, m_visitorId},
        {u"rand"_s, QString::number(QRandomGenerator::global()->bounded(1000000))},
        {u"h"_s, QString::number(now.hour())},
        {u"m"_s, QString::number(now.minute())},
        {u"s"_s, QString::number(now.second())},
    };
    // The flag is cleared as it is read, so only the tracker's first event carries new_visit.
    if (std::exchange(m_newVisit, false))
        parameters.append({u"new_visit"_s, u"1"_s});
    m_queue.append(buildQuery(parameters));
}

void MatomoTracker::dispatch()
{
    // A tick during a running request does nothing; a second post would send the same front
    // entries again.
    if (m_sending || m_queue.isEmpty())
        return;
    const QStringList batch = m_queue.mid(0, kMatomoBatchLimit);
    QNetworkRequest request(m_options.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent);
    // No cookie goes out and none is kept: nothing ties one request to another beyond the run.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A server that stalls ends in an error after 15 seconds without progress. Without this limit
    // m_sending could stay set and block the later ticks.
    request.setTransferTimeout(15000);
    const QByteArray body =
        QJsonDocument(QJsonObject{{u"requests"_s, QJsonArray::fromStringList(batch)}}).toJson(QJsonDocument::Compact);
    m_sending = true;
    QNetworkReply *reply = m_network.post(request, body);
    // The count is the one from the moment of sending: events added since then stand behind the
    // batch and must stay queued.
    connect(reply, &QNetworkReply::finished, this, [this, reply, count = batch.size()] {
        reply->deleteLater();
        m_sending = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (accepted)
            m_queue.remove(0, std::min<qsizetype>(count, m_queue.size()));
        Q_EMIT dispatched(accepted ? static_cast<int>(count) : 0);
    });
}
