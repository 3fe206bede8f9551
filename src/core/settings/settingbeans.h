#pragma once

#include "core/json/orderedjson.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// The composite values of the settings store. Each reads leniently from a decoded object and
// writes its JSON text with keys in a fixed order (peers and older versions read these texts).

// Theme mode: 0 follows the system, 1 light, 2 dark.
struct ThemeModelBean
{
    int themeMode = 2;
    static ThemeModelBean fromJson(const QJsonObject &map);
    QByteArray toJsonText() const;
};

// Which tabs the home page shows, and whether the video tab offers the trend list.
struct HomeSettingBean
{
    bool show_trend = true;
    bool show_vod = true;
    bool show_live = true;
    bool show_folder = true;
    bool show_history = false;
    bool show_library = false;
    bool show_music = true;
    bool show_audiobook = false;

    // Absent or null keys read true; a value that is not a boolean fails the read.
    static std::optional<HomeSettingBean> fromJson(const QJsonObject &map);
    QByteArray toJsonText() const;
    // Tabs shown; the trend list is not a tab.
    int visibleTabCount() const;
    bool operator==(const HomeSettingBean &) const = default;
};

// A danmaku or programme-guide API source. `type` 1 marks an entry made by the user.
struct ApiSourceBean
{
    QString name;
    QString url;
    qint64 type = 0;
    static ApiSourceBean fromJson(const QJsonObject &map);
    OrderedJson toJson() const;
    QByteArray toJsonText() const;
    bool operator==(const ApiSourceBean &) const = default;
};
using DanMuApiBean = ApiSourceBean;
using EpgApiBean = ApiSourceBean;

// A CMS-parse service: `url` is a prefix for the play-page address, `userAgent` its header value.
struct CmsParseApiBean
{
    QString name;
    QString url;
    QString userAgent;
    static CmsParseApiBean fromJson(const QJsonObject &map);
    OrderedJson toJson() const;
    QByteArray toJsonText() const;
    bool operator==(const CmsParseApiBean &) const = default;
};

struct SubtitleSettingBean
{
    double margin = 100;
    double fontSize = 40;
    double letterSpacing = 0.6;
    double wordSpacing = 0.6;
    bool operator==(const SubtitleSettingBean &) const = default;
};

struct DanmakuSettingBean
{
    double opacity = 1;
    double fontSize = 20;
    int fontWeight = 4; // index into 100..900
    double duration = 10;
    bool massiveMode = true;
    bool hideScroll = false;
    bool hideTop = false;
    bool hideBottom = false;
    bool hide = false;
    double area = 1;
    bool operator==(const DanmakuSettingBean &) const = default;
};

// The video player's preferences. Reads the nested objects, or the older flat keys.
struct VideoPlayerSettingBean
{
    int videoFitIndex = 0;
    double speed = 1.0;
    double jumpStart = 0;
    double jumpEnd = 0;
    std::optional<SubtitleSettingBean> subtitle = SubtitleSettingBean{};
    std::optional<DanmakuSettingBean> danMu = DanmakuSettingBean{};

    static VideoPlayerSettingBean fromJson(const QJsonObject &map);
    QByteArray toJsonText() const;
    bool operator==(const VideoPlayerSettingBean &) const = default;
};

struct MusicPlayerSettingBean
{
    double speed = 1.0;
    int repeatType = 1;
    static MusicPlayerSettingBean fromJson(const QJsonObject &map);
    QByteArray toJsonText() const;
    bool operator==(const MusicPlayerSettingBean &) const = default;
};

struct AudioPlayerSettingBean
{
    double speed = 1.0;
    static AudioPlayerSettingBean fromJson(const QJsonObject &map);
    QByteArray toJsonText() const;
    bool operator==(const AudioPlayerSettingBean &) const = default;
};

// Past search texts per search kind.
struct SearchHistoryBean
{
    QStringList video;
    QStringList audio;
    QStringList music;
    static SearchHistoryBean fromJson(const QJsonObject &map);
    QByteArray toJsonText() const;
    bool operator==(const SearchHistoryBean &) const = default;
};

// The AI assistant's settings. The key is a secret: it lives in the credential store and is never
// part of the stored JSON.
struct AiSettingBean
{
    bool isUse = false;
    QString aiUrl;
    QString aiKey;
    QString aiModel;

    // Reads "ai_key" too, for records written in the clear by older versions.
    static AiSettingBean fromJson(const QJsonObject &map);
    // {"is_use", "ai_url", "ai_model"}: no key.
    QByteArray toJsonText() const;
    bool isComplete() const;
    bool operator==(const AiSettingBean &) const = default;
};

Q_DECLARE_METATYPE(AiSettingBean)
