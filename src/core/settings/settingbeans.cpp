#include "core/settings/settingbeans.h"

#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

ThemeModelBean ThemeModelBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::toInt(map.value(u"themeMode"_s), 2)};
}

QByteArray ThemeModelBean::toJsonText() const
{
    return OrderedJson().add(u"themeMode"_s, themeMode).toJson();
}

std::optional<HomeSettingBean> HomeSettingBean::fromJson(const QJsonObject &map)
{
    HomeSettingBean b;
    bool ok = true;
    const auto read = [&](const QString &key) {
        const QJsonValue v = map.value(key);
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isBool()) {
            ok = false;
            return true;
        }
        return v.toBool();
    };
    b.show_trend = read(u"show_trend"_s);
    b.show_vod = read(u"show_vod"_s);
    b.show_live = read(u"show_live"_s);
    b.show_folder = read(u"show_folder"_s);
    b.show_history = read(u"show_history"_s);
    b.show_library = read(u"show_library"_s);
    b.show_music = read(u"show_music"_s);
    b.show_audiobook = read(u"show_audiobook"_s);
    if (!ok)
        return std::nullopt;
    return b;
}

QByteArray HomeSettingBean::toJsonText() const
{
    return OrderedJson()
        .add(u"show_trend"_s, show_trend)
        .add(u"show_vod"_s, show_vod)
        .add(u"show_live"_s, show_live)
        .add(u"show_folder"_s, show_folder)
        .add(u"show_music"_s, show_music)
        .add(u"show_history"_s, show_history)
        .add(u"show_library"_s, show_library)
        .add(u"show_audiobook"_s, show_audiobook)
        .toJson();
}

int HomeSettingBean::visibleTabCount() const
{
    return int(show_vod) + int(show_live) + int(show_music) + int(show_folder) + int(show_history)
           + int(show_library) + int(show_audiobook);
}

ApiSourceBean ApiSourceBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::getString(map, u"name"_s), JsonUtil::getString(map, u"url"_s),
            JsonUtil::getInt64(map, u"type"_s, 0)};
}

QJsonObject ApiSourceBean::toJson() const
{
    return {{u"name"_s, name}, {u"url"_s, url}, {u"type"_s, type}};
}

QByteArray ApiSourceBean::toJsonText() const
{
    return OrderedJson().add(u"name"_s, name).add(u"url"_s, url).add(u"type"_s, type).toJson();
}

CmsParseApiBean CmsParseApiBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::toStr(map.value(u"name"_s)), JsonUtil::toStr(map.value(u"url"_s)),
            JsonUtil::toStr(map.value(u"userAgent"_s))};
}

QByteArray CmsParseApiBean::toJsonText() const
{
    return OrderedJson().add(u"name"_s, name).add(u"url"_s, url).add(u"userAgent"_s, userAgent).toJson();
}

namespace {

SubtitleSettingBean readSubtitle(const QJsonObject &m, const QString &prefix)
{
    const SubtitleSettingBean d;
    const auto key = [&prefix](const char *name) {
        QString k = QString::fromLatin1(name);
        if (prefix.isEmpty())
            return k;
        k[0] = k[0].toUpper();
        return prefix + k;
    };
    return {JsonUtil::getDouble(m, key("margin"), d.margin), JsonUtil::getDouble(m, key("fontSize"), d.fontSize),
            JsonUtil::getDouble(m, key("letterSpacing"), d.letterSpacing),
            JsonUtil::getDouble(m, key("wordSpacing"), d.wordSpacing)};
}

DanmakuSettingBean readDanmaku(const QJsonObject &m, const QString &prefix)
{
    const DanmakuSettingBean d;
    const auto key = [&prefix](const char *name) {
        QString k = QString::fromLatin1(name);
        if (prefix.isEmpty())
            return k;
        k[0] = k[0].toUpper();
        return prefix + k;
    };
    DanmakuSettingBean b;
    b.opacity = JsonUtil::getDouble(m, key("opacity"), d.opacity);
    b.fontSize = JsonUtil::getDouble(m, key("fontSize"), d.fontSize);
    b.fontWeight = JsonUtil::getInt(m, key("fontWeight"), d.fontWeight);
    b.duration = JsonUtil::getDouble(m, key("duration"), d.duration);
    b.massiveMode = JsonUtil::getBool(m, key("massiveMode"), d.massiveMode);
    b.hideScroll = JsonUtil::getBool(m, key("hideScroll"), d.hideScroll);
    b.hideTop = JsonUtil::getBool(m, key("hideTop"), d.hideTop);
    b.hideBottom = JsonUtil::getBool(m, key("hideBottom"), d.hideBottom);
    b.hide = JsonUtil::getBool(m, key("hide"), d.hide);
    b.area = JsonUtil::getDouble(m, key("area"), d.area);
    return b;
}

} // namespace

VideoPlayerSettingBean VideoPlayerSettingBean::fromJson(const QJsonObject &map)
{
    VideoPlayerSettingBean b;
    b.videoFitIndex = JsonUtil::getInt(map, u"videoFitIndex"_s, 0);
    b.speed = JsonUtil::getDouble(map, u"speed"_s, 1.0);
    b.jumpStart = JsonUtil::getDouble(map, u"jumpStart"_s, 0);
    b.jumpEnd = JsonUtil::getDouble(map, u"jumpEnd"_s, 0);
    const QJsonValue subtitle = map.value(u"subtitle"_s);
    b.subtitle = subtitle.isObject() ? readSubtitle(subtitle.toObject(), {}) : readSubtitle(map, u"subtitle"_s);
    const QJsonValue danMu = map.value(u"danMu"_s);
    b.danMu = danMu.isObject() ? readDanmaku(danMu.toObject(), {}) : readDanmaku(map, u"danMu"_s);
    return b;
}

QByteArray VideoPlayerSettingBean::toJsonText() const
{
    QByteArray sub = "null";
    if (subtitle)
        sub = OrderedJson()
                  .add(u"margin"_s, subtitle->margin)
                  .add(u"fontSize"_s, subtitle->fontSize)
                  .add(u"letterSpacing"_s, subtitle->letterSpacing)
                  .add(u"wordSpacing"_s, subtitle->wordSpacing)
                  .toJson();
    QByteArray dm = "null";
    if (danMu)
        dm = OrderedJson()
                 .add(u"opacity"_s, danMu->opacity)
                 .add(u"fontSize"_s, danMu->fontSize)
                 .add(u"fontWeight"_s, danMu->fontWeight)
                 .add(u"duration"_s, danMu->duration)
                 .add(u"massiveMode"_s, danMu->massiveMode)
                 .add(u"hideScroll"_s, danMu->hideScroll)
                 .add(u"hideTop"_s, danMu->hideTop)
                 .add(u"hideBottom"_s, danMu->hideBottom)
                 .add(u"hide"_s, danMu->hide)
                 .add(u"area"_s, danMu->area)
                 .toJson();
    return OrderedJson()
        .add(u"videoFitIndex"_s, videoFitIndex)
        .add(u"speed"_s, speed)
        .add(u"jumpStart"_s, jumpStart)
        .add(u"jumpEnd"_s, jumpEnd)
        .addRaw(u"subtitle"_s, sub)
        .addRaw(u"danMu"_s, dm)
        .toJson();
}

MusicPlayerSettingBean MusicPlayerSettingBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::getDouble(map, u"speed"_s, 1.0), JsonUtil::getInt(map, u"repeatType"_s, 1)};
}

QByteArray MusicPlayerSettingBean::toJsonText() const
{
    return OrderedJson().add(u"speed"_s, speed).add(u"repeatType"_s, repeatType).toJson();
}

AudioPlayerSettingBean AudioPlayerSettingBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::getDouble(map, u"speed"_s, 1.0)};
}

QByteArray AudioPlayerSettingBean::toJsonText() const
{
    return OrderedJson().add(u"speed"_s, speed).toJson();
}

SearchHistoryBean SearchHistoryBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::getStringList(map, u"video"_s), JsonUtil::getStringList(map, u"audio"_s),
            JsonUtil::getStringList(map, u"music"_s)};
}

QByteArray SearchHistoryBean::toJsonText() const
{
    return OrderedJson()
        .add(u"video"_s, QJsonArray::fromStringList(video))
        .add(u"audio"_s, QJsonArray::fromStringList(audio))
        .add(u"music"_s, QJsonArray::fromStringList(music))
        .toJson();
}

AiSettingBean AiSettingBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::getBool(map, u"is_use"_s, false), JsonUtil::getString(map, u"ai_url"_s),
            JsonUtil::getString(map, u"ai_key"_s), JsonUtil::getString(map, u"ai_model"_s)};
}

QByteArray AiSettingBean::toJsonText() const
{
    return OrderedJson().add(u"is_use"_s, isUse).add(u"ai_url"_s, aiUrl).add(u"ai_model"_s, aiModel).toJson();
}

bool AiSettingBean::isComplete() const
{
    return !aiUrl.trimmed().isEmpty() && !aiKey.trimmed().isEmpty() && !aiModel.trimmed().isEmpty();
}
