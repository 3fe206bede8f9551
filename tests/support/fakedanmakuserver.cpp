/*
 * Serves episode searches and comment lists from data the test has stored. One wildcard route
 * sends each GET under the API prefix to handle(), which picks the answer by path and adds the
 * latency at a single place. Comment answers are kept as finished bytes per episode id, so a built
 * list and a raw body share one store and the later call for an id wins. The static builders make
 * input for these setters and touch no server state.
 */
#include "support/fakedanmakuserver.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

FakeDanmakuServer::FakeDanmakuServer()
{
    m_server.route("GET", u"/api/v2/*"_s, [this](const FixtureRequest &r) { return handle(r); });
}

QList<FixtureRequest> FakeDanmakuServer::commentRequests() const
{
    QList<FixtureRequest> out;
    for (const FixtureRequest &r : m_server.requests())
        if (r.path.startsWith(u"/api/v2/comment/"_s))
            out << r;
    return out;
}

void FakeDanmakuServer::setComments(const QString &episodeId, const QJsonArray &comments)
{
    // "count" is taken from the array, so the two agree here; a body set through setCommentBody()
    // is sent unchecked.
    const QJsonObject answer{{u"count"_s, comments.size()}, {u"comments"_s, comments}};
    m_commentBodies.insert(episodeId, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

FixtureResponse FakeDanmakuServer::handle(const FixtureRequest &r) const
{
    FixtureResponse answer;
    if (r.path == u"/api/v2/search/episodes"_s) {
        // A fixed search body wins over the stored works, and the keyword is then ignored.
        if (!m_searchBody.isEmpty()) {
            answer = FixtureResponse::json(m_searchBody);
        } else {
            const QString keyword = r.queryValue(u"anime"_s);
            QJsonArray found;
            // An empty keyword matches every work, since contains() is true for an empty string.
            for (const QJsonObject &a : m_animes)
                if (a.value(u"animeTitle"_s).toString().contains(keyword, Qt::CaseInsensitive))
                    found.append(a);
            const QJsonObject body{{u"hasMore"_s, false},
                                   {u"animes"_s, found},
                                   {u"errorCode"_s, 0},
                                   {u"success"_s, true},
                                   {u"errorMessage"_s, u""_s}};
            answer = FixtureResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
        }
    } else if (r.path.startsWith(u"/api/v2/comment/"_s)) {
        const QString id = r.path.mid(QStringLiteral("/api/v2/comment/").size());
        // The rest of the path is the lookup key, compared as text; an unknown episode gets a
        // successful empty list, not a 404.
        answer = FixtureResponse::json(m_commentBodies.value(id, R"({"count":0,"comments":[]})"));
    } else {
        answer = FixtureResponse::json(R"({"success":false,"errorCode":404})", 404);
    }
    return answer.withDelay(m_latencyMs);
}

QJsonObject FakeDanmakuServer::anime(const QString &title, int episodes, const QString &idPrefix, const QString &type)
{
    QJsonArray list;
    // Ids are joined as text and then parsed: prefix "100" with two episodes gives 1001 and 1002.
    // The prefix must be numeric, because toLongLong() turns other text into 0.
    for (int i = 1; i <= episodes; ++i)
        list.append(QJsonObject{{u"episodeId"_s, (idPrefix + QString::number(i)).toLongLong()},
                                {u"episodeTitle"_s, u"第%1话"_s.arg(i)}});
    return QJsonObject{{u"animeId"_s, idPrefix.toLongLong()},
                       {u"bangumiId"_s, idPrefix},
                       {u"animeTitle"_s, title},
                       {u"type"_s, type},
                       {u"typeDescription"_s, u"TV动画"_s},
                       {u"imageUrl"_s, u""_s},
                       {u"startDate"_s, u"2024-04-06T00:00:00"_s},
                       {u"episodeCount"_s, episodes},
                       {u"rating"_s, 8.5},
                       {u"isFavorited"_s, false},
                       {u"episodes"_s, list}};
}

QJsonObject FakeDanmakuServer::comment(qint64 cid, double time, int mode, int color, const QString &text)
{
    // For cid 1000, time 12.5, mode 1 and color 16777215, "p" becomes "12.50,1,16777215,[bili]u3";
    // the user number is 1000 % 997.
    return QJsonObject{{u"cid"_s, cid},
                       {u"p"_s, u"%1,%2,%3,[bili]u%4"_s.arg(time, 0, 'f', 2).arg(mode).arg(color).arg(cid % 997)},
                       {u"m"_s, text},
                       {u"t"_s, time}};
}

QByteArray FakeDanmakuServer::manyComments(int count)
{
    static const int colors[] = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x66CCFF, 0xFFFF00};
    static const int modes[] = {1, 1, 1, 1, 5, 4};
    QByteArray out = "{\"count\":" + QByteArray::number(count) + ",\"comments\":[";
    // Only a capacity hint that saves regrowing the buffer for large counts; the output doesn't
    // depend on it.
    out.reserve(count * 96);
    quint32 seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u; // a fixed sequence: the same body every run
        // The unsigned seed wraps at 32 bits by definition, and the remainder keeps times from
        // 0.00 to 1439.99 seconds. The first seed, 3554416254, leaves 64254, hence 642.54.
        const double time = double(seed % 144000u) / 100.0;
        if (i > 0)
            out += ',';
        // Modes repeat every 6 entries and colors every 5, so a pairing recurs after 30. Four of
        // the six mode slots are 1, which makes it the most frequent.
        out += "{\"cid\":" + QByteArray::number(1000000 + i) + ",\"p\":\"" + QByteArray::number(time, 'f', 2) + ','
               + QByteArray::number(modes[i % 6]) + ',' + QByteArray::number(colors[i % 5]) + ",[bili]u"
               + QByteArray::number(i % 997) + "\",\"m\":\"弹幕第" + QByteArray::number(i)
               + "条 好耶\",\"t\":" + QByteArray::number(time, 'f', 2) + '}';
    }
    out += "]}";
    return out;
}
