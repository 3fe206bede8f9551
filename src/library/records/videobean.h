#pragma once

#include "core/json/orderedjson.h"

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// Records of video libraries, filled by the drivers. Texts the source may leave out are optional
// where absent and empty differ; positions and durations are whole seconds.

// One genre of a video.
struct GenreBean
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
public:
    QString name;

    OrderedJson toJson() const;
    static std::optional<GenreBean> fromJson(const QJsonValue &value);
    bool operator==(const GenreBean &) const = default;
};

// One person of a cast or crew (an actor or a director): name and portrait address.
struct PersonBean
{
    Q_GADGET
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(QString avatar READ avatarText)
public:
    std::optional<QString> name;
    std::optional<QString> avatar;

    QString nameText() const { return name.value_or(QString()); }
    QString avatarText() const { return avatar.value_or(QString()); }
    OrderedJson toJson() const;
    static std::optional<PersonBean> fromJson(const QJsonValue &value);
    bool operator==(const PersonBean &) const = default;
};
using ActorBean = PersonBean;
using DirectorBean = PersonBean;

// An external subtitle file of a media source.
struct ExternalSubtitleBean
{
    std::optional<QString> title;
    std::optional<QString> format;
    QString url;
    std::optional<int> index; // the stream index on the server
    std::optional<QString> language;

    OrderedJson toJson() const;
    static std::optional<ExternalSubtitleBean> fromJson(const QJsonValue &value);
    bool operator==(const ExternalSubtitleBean &) const = default;
};
using SubtitleLinkBean = ExternalSubtitleBean;

// The description of one video stream of a media source, for display.
struct VideoStreamBean
{
    std::optional<QString> codec;
    std::optional<QString> language;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> videoRange;
    std::optional<int> bitDepth;
    double frameRate = 0.0; // 0 when unknown
    std::optional<qint64> bitRate;

    OrderedJson toJson() const;
    static std::optional<VideoStreamBean> fromJson(const QJsonValue &value);
    bool operator==(const VideoStreamBean &) const = default;
};

// One playable address of an entry with its metadata.
struct PlayLinkBean
{
    Q_GADGET
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(QString url MEMBER url)
public:
    std::optional<QString> name; // source or quality label
    std::optional<QString> id;   // media source id sent with progress reports
    QString url;                 // what the player opens
    QString path;                // file path on the server, when known
    std::optional<qint64> size;  // bytes
    std::optional<QString> container;
    QList<ExternalSubtitleBean> subtitles;
    QList<VideoStreamBean> videoStreams;

    QString nameText() const { return name.value_or(QString()); }
    OrderedJson toJson() const;
    static std::optional<PlayLinkBean> fromJson(const QJsonValue &value);
    bool operator==(const PlayLinkBean &) const = default;
};

// One playable entry: an episode, or the single entry of a movie.
struct VideoPlayBean
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString overview MEMBER overview)
    Q_PROPERTY(QString cover MEMBER cover)
    Q_PROPERTY(QString premiereDate MEMBER premiereDate)
    Q_PROPERTY(qint64 position MEMBER position)
    Q_PROPERTY(int episodeNumber MEMBER episodeNumber)
    Q_PROPERTY(int seasonNumber MEMBER seasonNumber)
public:
    QString name;
    QString id;
    std::optional<QList<PlayLinkBean>> links; // unset until playback is prepared
    QString overview;
    QString cover;
    // An extra identifier of the entry: the pick code of a 115 file.
    std::optional<QString> extraId;
    QString playSessionId;
    QString premiereDate;
    qint64 position = 0; // seconds already watched, as the server reports
    int episodeNumber = 0;
    int seasonNumber = 0;
    // What the server's user data says of the entry, for the progress marks of the detail page
    // (not written by toJson): watched to its end, and the part of it watched (0 to 1).
    bool played = false;
    double playedRatio = 0;

    OrderedJson toJson() const;
    static std::optional<VideoPlayBean> fromJson(const QJsonValue &value);
    bool operator==(const VideoPlayBean &) const = default;
};

// A season, a play-source line, or the single group of a movie.
struct VideoGroupBean
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
public:
    QString name;
    QList<VideoPlayBean> episodes;

    OrderedJson toJson() const;
    static std::optional<VideoGroupBean> fromJson(const QJsonValue &value);
    bool operator==(const VideoGroupBean &) const = default;
};

// One video item (movie, series, collection) of a video library.
struct VideoBean
{
    Q_GADGET
    Q_PROPERTY(qint64 libraryId MEMBER libraryId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString cover MEMBER cover)
    Q_PROPERTY(QString logo MEMBER logo)
    Q_PROPERTY(QString thumb MEMBER thumb)
    Q_PROPERTY(QString overview MEMBER overview)
    Q_PROPERTY(QString date MEMBER date)
    Q_PROPERTY(QString area MEMBER area)
    Q_PROPERTY(QString language MEMBER language)
    Q_PROPERTY(QString year MEMBER year)
    Q_PROPERTY(QString rating MEMBER rating)
    Q_PROPERTY(QString criticRating MEMBER criticRating)
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(int unplayedCount READ unplayedCountValue)
public:
    qint64 libraryId = 0;
    QString name;
    QString id;
    QString cover;
    QString logo;
    QString thumb; // wide image; the cover when the source has none
    QString overview;
    QString date;
    QString area; // countries joined by ","
    QString language;
    QString year;
    QString rating;
    QString criticRating;
    QString type; // "Movie", "Series", "Audio" or "Unknown"
    std::optional<QList<GenreBean>> genres;
    std::optional<QList<VideoGroupBean>> groups;
    std::optional<QList<DirectorBean>> directors;
    std::optional<QList<ActorBean>> actors;
    std::optional<int> groupIndex = 0; // the group to resume or start
    std::optional<int> playIndex = 0;  // the episode within that group
    std::optional<int> unplayedCount = 0;

    int unplayedCountValue() const { return unplayedCount.value_or(0); }
    OrderedJson toJson() const;
    static std::optional<VideoBean> fromJson(const QJsonValue &value);
    bool operator==(const VideoBean &) const = default;
};

// One page of a video list: the source's total for the whole list and this page's items.
struct VideoPageBean
{
    qint64 total = 0;
    QList<VideoBean> items;
    // Sources paged by item offset (Emby, Jellyfin): the start index of the following page, that
    // is this page's start plus the items the server sent, skipped malformed ones included. The
    // caller asks for its next page there, not at the number of items it holds. Not stored in JSON.
    std::optional<qint64> nextStartIndex;

    OrderedJson toJson() const;
    static std::optional<VideoPageBean> fromJson(const QJsonValue &value);
    bool operator==(const VideoPageBean &) const = default;
};
