#pragma once

#include "core/json/orderedjson.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// Records of music libraries. Every text may be unset: the map forms write null for it.

struct MusicBean;
struct AlbumBean;

// One artist; songs and albums are filled by an artist detail.
struct ArtistBean
{
    Q_GADGET
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString cover READ coverText)
    Q_PROPERTY(qint64 libraryId MEMBER libraryId)
    Q_PROPERTY(QString content READ contentText)
public:
    std::optional<QString> name;
    std::optional<QString> id;
    std::optional<QString> cover;
    qint64 libraryId = 0;
    std::optional<QString> content;  // description
    std::optional<qint64> musicSize; // songs or children the source reports
    QList<MusicBean> songs;
    QList<AlbumBean> albums;

    QString nameText() const { return name.value_or(QString()); }
    QString idText() const { return id.value_or(QString()); }
    QString coverText() const { return cover.value_or(QString()); }
    QString contentText() const { return content.value_or(QString()); }

    // Keys "libraryId", "name", "id", "cover", "content", "musicSize" (songs and albums are not written).
    OrderedJson toJson() const;
    // Requires "libraryId" to be an integer.
    static std::optional<ArtistBean> fromJson(const QJsonValue &value);
    bool operator==(const ArtistBean &) const;
};

// One song; also the entry of the saved music play list.
struct MusicBean
{
    Q_GADGET
    Q_PROPERTY(qint64 libraryId MEMBER libraryId)
    Q_PROPERTY(QString libraryName MEMBER libraryName)
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString cover READ coverText)
    Q_PROPERTY(qint64 duration READ durationValue)
    Q_PROPERTY(QString album READ albumText)
    Q_PROPERTY(QString artistNames READ artistNames)
public:
    qint64 libraryId = 0;
    QString libraryName;
    std::optional<QString> name;
    std::optional<QString> id; // the file path for file libraries
    std::optional<QString> cover;
    std::optional<QString> coverId;
    std::optional<qint64> duration; // seconds
    std::optional<QString> type;    // "Audio" for songs
    std::optional<QList<ArtistBean>> artist;
    std::optional<QString> album;
    std::optional<QString> albumId;
    std::optional<QString> url; // unset until the song detail is asked for
    std::optional<QString> urlId;
    std::optional<QString> lyrics; // LRC, word-timed or plain text
    std::optional<QString> lyricsId;
    std::optional<QString> year;
    std::optional<QString> playSessionId;

    QString nameText() const { return name.value_or(QString()); }
    QString idText() const { return id.value_or(QString()); }
    QString coverText() const { return cover.value_or(QString()); }
    QString albumText() const { return album.value_or(QString()); }
    qint64 durationValue() const { return duration.value_or(0); }
    // The artists' names joined by "/".
    QString artistNames() const;

    // Every key in the fixed order, null for unset values ("artist": null without artists).
    OrderedJson toJson() const;
    // Requires "libraryId" (an integer) and "libraryName" (a text).
    static std::optional<MusicBean> fromJson(const QJsonValue &value);
    // A JSON array's songs as fromJson reads each (entries it refuses are left out), read in one pass
    // over the text. Nothing where QJsonDocument must decide: text it may read otherwise or reject, or
    // an entry held in a string; the caller then reads the text through QJsonDocument. The text's
    // allocation may grow by the parser's padding; its bytes stay as they are.
    static std::optional<QList<MusicBean>> listFromJsonText(QByteArray &text);
    bool operator==(const MusicBean &) const = default;
};

// One album; songs are filled by the album detail.
struct AlbumBean
{
    Q_GADGET
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString cover READ coverText)
    Q_PROPERTY(qint64 libraryId MEMBER libraryId)
public:
    std::optional<QString> name;
    std::optional<QString> id;
    std::optional<QString> description;
    std::optional<QString> cover;
    qint64 libraryId = 0;
    QList<ArtistBean> artists;
    QList<MusicBean> songs;

    QString nameText() const { return name.value_or(QString()); }
    QString idText() const { return id.value_or(QString()); }
    QString coverText() const { return cover.value_or(QString()); }
    OrderedJson toJson() const;
    static std::optional<AlbumBean> fromJson(const QJsonValue &value);
    bool operator==(const AlbumBean &) const = default;
};

// One playlist; songs are filled by the playlist detail.
struct PlaylistBean
{
    Q_GADGET
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString cover READ coverText)
    Q_PROPERTY(qint64 libraryId MEMBER libraryId)
public:
    std::optional<QString> name;
    std::optional<QString> id;
    std::optional<QString> overview;
    std::optional<QString> cover;
    qint64 libraryId = 0;
    QList<MusicBean> songs;

    QString nameText() const { return name.value_or(QString()); }
    QString idText() const { return id.value_or(QString()); }
    QString coverText() const { return cover.value_or(QString()); }
    OrderedJson toJson() const;
    static std::optional<PlaylistBean> fromJson(const QJsonValue &value);
    bool operator==(const PlaylistBean &) const = default;
};

// The non-empty names of `artists` joined by "/".
QString joinArtistNames(const QList<ArtistBean> &artists);

// The answer of a music search for one library; a list is unset when its query failed or was not made.
struct MusicSearchResultBean
{
    std::optional<QList<MusicBean>> songs;
    std::optional<QList<ArtistBean>> artists;
    std::optional<QList<AlbumBean>> albums;

    OrderedJson toJson() const;
    static std::optional<MusicSearchResultBean> fromJson(const QJsonValue &value);
    bool operator==(const MusicSearchResultBean &) const = default;
};
