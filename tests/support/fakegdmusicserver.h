#pragma once

#include "support/fixtureserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// A fake GD music API on the fixture server at "/api.php": "types=search" answers the song list,
// "types=url" a play address ({"url", "br", "size"}), "types=pic" a cover ({"url"}) and
// "types=lyric" the lyrics ({"lyric", "tlyric"}), each looked up by "id". Unknown ids answer the
// members empty, as the public service does. Every request is recorded by the fixture server.
class FakeGdMusicServer
{
public:
    FakeGdMusicServer();

    bool start() { return m_server.listen(); }
    FixtureServer &server() { return m_server; }
    // The library address: the API's own path.
    QString apiUrl() const { return m_server.baseUrl() + QStringLiteral("/api.php"); }
    static QString apiPath() { return QStringLiteral("/api.php"); }

    void setSongs(const QJsonArray &songs) { m_songs = songs; }
    void setUrl(const QString &urlId, const QString &url) { m_urls.insert(urlId, url); }
    void setCover(const QString &picId, const QString &url) { m_covers.insert(picId, url); }
    void setLyric(const QString &lyricId, const QString &lyric) { m_lyrics.insert(lyricId, lyric); }

    // The "types" of every request received, in order.
    QStringList types() const;

private:
    FixtureResponse handle(const FixtureRequest &request) const;

    FixtureServer m_server;
    QJsonArray m_songs;
    QMap<QString, QString> m_urls;
    QMap<QString, QString> m_covers;
    QMap<QString, QString> m_lyrics;
};
