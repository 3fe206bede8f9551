/*
 * Answers requests to the API path from songs, addresses and lyrics kept in memory, choosing the
 * answer by the "types" query value. Answers are built from the tables at the time of the request,
 * so a test may change them between two requests.
 */
#include "support/fakegdmusicserver.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// A JSON document holds an array or an object, so the two are told apart here; a value of another
// kind comes out as "{}".
FixtureResponse gdJson(const QJsonValue &v)
{
    return FixtureResponse::json(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace

FakeGdMusicServer::FakeGdMusicServer()
{
    m_server.route("GET", apiPath(), [this](const FixtureRequest &r) { return handle(r); });
}

QStringList FakeGdMusicServer::types() const
{
    QStringList out;
    for (const FixtureRequest &r : m_server.requestsTo(apiPath()))
        out << r.queryValue(u"types"_s);
    return out;
}

FixtureResponse FakeGdMusicServer::handle(const FixtureRequest &r) const
{
    const QString type = r.queryValue(u"types"_s);
    const QString id = r.queryValue(u"id"_s);
    if (type == u"search"_s) {
        QJsonArray hits;
        const QString name = r.queryValue(u"name"_s);
        // A missing name is an empty string, which every title contains, so such a search answers
        // all songs.
        for (const QJsonValue &s : m_songs)
            if (s[u"name"_s].toString().contains(name, Qt::CaseInsensitive))
                hits.append(s);
        return gdJson(hits);
    }
    // An unknown id finds a null string, which is sent as "" while "br" and "size" keep their
    // fixed numbers.
    if (type == u"url"_s)
        return gdJson(QJsonObject{{u"url"_s, m_urls.value(id)}, {u"br"_s, 320}, {u"size"_s, 4096}});
    if (type == u"pic"_s)
        return gdJson(QJsonObject{{u"url"_s, m_covers.value(id)}});
    if (type == u"lyric"_s)
        return gdJson(QJsonObject{{u"lyric"_s, m_lyrics.value(id)}, {u"tlyric"_s, QString()}});
    if (type.isEmpty())
        return FixtureResponse::text("GD Studio music API");
    return gdJson(QJsonObject{{u"error"_s, u"unknown types"_s}});
}
