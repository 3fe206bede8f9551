/*
 * Serves an Apple-CMS style video catalogue from records kept in memory, through a provide API and
 * an optional data list. Both handlers pass the request to matching() for filtering, cut one page
 * out of the result and describe it with page, count and limit fields. They differ in parameter
 * names, in how the page size is chosen and in the shape of the records. Handlers read the stored
 * classes and videos without changing them, so repeated requests give the same answer.
 */
#include "support/fakeapplecmsserver.h"

#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

FixtureResponse cmsJson(const QJsonObject &o)
{
    return FixtureResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Brings ids to one form, so that a stored 12 and a stored "12" both match "12" from a query. The
// default number format keeps six significant digits, so whole ids up to 999999 come out as plain
// digits.
QString cmsText(const QJsonValue &v)
{
    return v.isDouble() ? QString::number(v.toDouble()) : v.toString();
}

// Pages count from 1. Missing text, "0", "-3" and "x" all give page 1, which keeps the start index
// of the callers from going negative.
int cmsPageOf(const QString &text)
{
    bool ok = false;
    const int page = text.toInt(&ok);
    return ok && page > 0 ? page : 1;
}

} // namespace

FakeAppleCmsServer::FakeAppleCmsServer()
{
    const auto provideHandler = [this](const FixtureRequest &r) { return provide(r); };
    m_server.route("GET", u"/"_s, provideHandler);
    m_server.route("GET", providePath(), provideHandler);
    m_server.route("GET", providePath() + u'/', provideHandler);
    m_server.route("GET", dataListPath(), [this](const FixtureRequest &r) { return dataList(r); });
}

// The id must be numeric text, as toInt() turns anything else into 0.
void FakeAppleCmsServer::addClass(const QString &id, const QString &name)
{
    // The sites send class ids as numbers.
    m_classes.append(QJsonObject{{u"type_id"_s, id.toInt()}, {u"type_pid"_s, 0}, {u"type_name"_s, name}});
}

QList<QByteArray> FakeAppleCmsServer::provideTargets() const
{
    QList<QByteArray> out;
    for (const FixtureRequest &r : m_server.requests())
        if (r.path != dataListPath())
            out << r.target;
    return out;
}

QList<QByteArray> FakeAppleCmsServer::dataListTargets() const
{
    QList<QByteArray> out;
    for (const FixtureRequest &r : m_server.requestsTo(dataListPath()))
        out << r.target;
    return out;
}

// Filters combine: a record must pass each one that is given, and an empty one lets everything
// through. The class parameter's name is passed in because the provide API calls it "t" and the
// data list "tid". Results keep the order in which videos were added, whatever the order of "ids".
QList<QJsonObject> FakeAppleCmsServer::matching(const FixtureRequest &r, const QString &classKey) const
{
    const QString type = r.queryValue(classKey);
    const QString word = r.queryValue(u"wd"_s);
    // Empty parts are dropped, so "3,,7" asks for 3 and 7, and a lone "," counts as no filter.
    const QStringList ids = r.queryValue(u"ids"_s).split(u',', Qt::SkipEmptyParts);
    QList<QJsonObject> out;
    for (const QJsonObject &v : m_videos) {
        if (!type.isEmpty() && cmsText(v.value(u"type_id"_s)) != type)
            continue;
        if (!word.isEmpty() && !v.value(u"vod_name"_s).toString().contains(word))
            continue;
        if (!ids.isEmpty() && !ids.contains(cmsText(v.value(u"vod_id"_s))))
            continue;
        out.append(v);
    }
    return out;
}

FixtureResponse FakeAppleCmsServer::provide(const FixtureRequest &r) const
{
    const QString ac = r.queryValue(u"ac"_s);
    // Without a known "ac" the answer is a plain page, so "/" can act as both the site's front
    // page and an API address.
    if (ac != u"list"_s && ac != u"videolist"_s && ac != u"detail"_s)
        return FixtureResponse::text("<html><body>Apple CMS</body></html>");
    const QList<QJsonObject> all = matching(r, u"t"_s);
    const int page = cmsPageOf(r.queryValue(u"pg"_s));
    QJsonArray list;
    // With 45 matches and a page size of 20, page 2 covers indexes 20 to 39. A page past the end
    // gives an empty list.
    for (qsizetype i = qsizetype(page - 1) * m_pageSize; i < all.size() && i < qsizetype(page) * m_pageSize; ++i) {
        if (ac != u"list"_s) {
            list.append(all[i]);
            continue;
        }
        QJsonObject shortRecord;
        // Keys that the stored record lacks are left out, not sent empty.
        for (const QString &key : {u"vod_id"_s, u"vod_name"_s, u"type_id"_s, u"type_name"_s, u"vod_en"_s, u"vod_time"_s,
                                   u"vod_remarks"_s, u"vod_play_from"_s})
            if (all[i].contains(key))
                shortRecord.insert(key, all[i].value(key));
        if (m_listPictures && all[i].contains(u"vod_pic"_s))
            shortRecord.insert(u"vod_pic"_s, all[i].value(u"vod_pic"_s));
        list.append(shortRecord);
    }
    QJsonObject answer{{u"code"_s, 1},
                       {u"msg"_s, ac == u"list"_s ? u"数据列表"_s : u"数据详情"_s},
                       {u"page"_s, QString::number(page)},
                       {u"pagecount"_s, std::max<qsizetype>(1, (all.size() + m_pageSize - 1) / m_pageSize)},
                       {u"limit"_s, QString::number(m_pageSize)},
                       {u"total"_s, all.size()},
                       {u"list"_s, list}};
    if (ac == u"list"_s)
        answer.insert(u"class"_s, m_classes);
    return cmsJson(answer);
}

FixtureResponse FakeAppleCmsServer::dataList(const FixtureRequest &r) const
{
    if (!m_dataList)
        return FixtureResponse::text("<html><body>404 Not Found</body></html>", 404);
    const QList<QJsonObject> all = matching(r, u"tid"_s);
    const int page = cmsPageOf(r.queryValue(u"page"_s));
    // A missing or invalid limit becomes 1, which also keeps the page count's division below
    // valid.
    const int limit = std::max(1, r.queryValue(u"limit"_s).toInt());
    QJsonArray list;
    for (qsizetype i = qsizetype(page - 1) * limit; i < all.size() && i < qsizetype(page) * limit; ++i) {
        // Works on a copy, so the added "type" and "detail_link" do not get into the stored record
        // or the provide answers.
        QJsonObject record = all[i];
        const QString typeId = cmsText(record.value(u"type_id"_s));
        QString typeName = record.value(u"type_name"_s).toString();
        // The name of a registered class wins over the one in the record, which remains as the
        // fallback when no class has this id.
        for (const QJsonValue &c : m_classes)
            if (cmsText(c[u"type_id"_s]) == typeId)
                typeName = c[u"type_name"_s].toString();
        record.insert(u"type"_s, QJsonObject{{u"type_id"_s, typeId.toInt()}, {u"type_name"_s, typeName}});
        record.insert(u"detail_link"_s,
                      u"/index.php/vod/detail/id/"_s + cmsText(record.value(u"vod_id"_s)) + u".html"_s);
        list.append(record);
    }
    // Unlike the provide API, "page" and "limit" go out as numbers here.
    return cmsJson(QJsonObject{{u"code"_s, 1},
                               {u"msg"_s, u"数据列表"_s},
                               {u"page"_s, page},
                               {u"pagecount"_s, std::max<qsizetype>(1, (all.size() + limit - 1) / limit)},
                               {u"limit"_s, limit},
                               {u"total"_s, all.size()},
                               {u"list"_s, list}});
}
