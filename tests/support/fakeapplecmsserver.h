#pragma once

#include "support/fixtureserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// A fake Apple-CMS site on the fixture server, after the public description of its JSON API:
//  - the provide API at "/api.php/provide/vod" (also "/" and "/api.php/provide/vod/", for library
//    addresses that name it themselves): "ac=list" answers the classes and a page of short video
//    records (eight keys), filtered by "t" (class id), "wd" (name part) and paged by "pg";
//    "ac=videolist" and "ac=detail" answer the full records, "ids" taking a comma list;
//  - the data list at "/index.php/ajax/data.html": "tid", "page" and "limit" over the full records,
//    each with its "type" object and "detail_link".
// Like the real sites it sends "limit" as text and "page" as text on the provide API.
class FakeAppleCmsServer
{
public:
    FakeAppleCmsServer();

    bool start() { return m_server.listen(); }
    FixtureServer &server() { return m_server; }
    // The site root, without a closing "/".
    QString rootUrl() const { return m_server.baseUrl(); }
    static QString providePath() { return QStringLiteral("/api.php/provide/vod"); }
    static QString dataListPath() { return QStringLiteral("/index.php/ajax/data.html"); }

    void addClass(const QString &id, const QString &name);
    // A full record; "vod_id" and "type_id" (numbers or texts) as the site stores them.
    void addVideo(const QJsonObject &record) { m_videos.append(record); }
    void setPageSize(int size) { m_pageSize = size; }
    // Sites without the data list answer it 404.
    void setDataListEnabled(bool on) { m_dataList = on; }
    // Sites whose "ac=list" records carry "vod_pic" as a ninth key.
    void setListPictures(bool on) { m_listPictures = on; }

    // The provide requests' targets and the data-list targets received, in order.
    QList<QByteArray> provideTargets() const;
    QList<QByteArray> dataListTargets() const;

private:
    FixtureResponse provide(const FixtureRequest &request) const;
    FixtureResponse dataList(const FixtureRequest &request) const;
    QList<QJsonObject> matching(const FixtureRequest &request, const QString &classKey) const;

    FixtureServer m_server;
    QJsonArray m_classes;
    QList<QJsonObject> m_videos;
    int m_pageSize = 20;
    bool m_dataList = true;
    bool m_listPictures = false;
};
