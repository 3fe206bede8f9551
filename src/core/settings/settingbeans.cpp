/*
 * Converts the composite setting values to and from JSON. Reading takes a decoded object and fills
 * a bean field by field, with a fallback for each number and switch, so a partial record still
 * gives a usable bean; only the home page switches can fail as a whole. Writing inserts the fields
 * into an OrderedJson one after another, and the order of the inserts is the key order of the
 * text. The beans share no state and touch no storage: SettingService decodes the stored text
 * beforehand and stores the text that comes back.
 */
#include "core/settings/settingbeans.h"

#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

ThemeModelBean ThemeModelBean::fromJson(const QJsonObject &map)
{
    // The fallback 2 equals the member's initial value, so a record without the key gives the same
    // theme as a default bean.
    return {JsonUtil::toInt(map.value(u"themeMode"_s), 2)};
}

QByteArray ThemeModelBean::toJsonText() const
{
    return OrderedJson::object().insert(u"themeMode"_s, themeMode).toJson();
}

std::optional<HomeSettingBean> HomeSettingBean::fromJson(const QJsonObject &map)
{
    HomeSettingBean b;
    bool ok = true;
    // The lambda returns true for a missing or null switch whatever the member's initial value is,
    // so an empty object turns on show_history too, which a default bean leaves off. A wrong type
    // only lowers ok, and the value returned with it is thrown away at the end.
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
    // One bad switch discards the whole record: {"show_vod": 1} gives nullopt, because the number
    // 1 is not a JSON boolean.
    if (!ok)
        return std::nullopt;
    return b;
}

QByteArray HomeSettingBean::toJsonText() const
{
    // show_music comes before show_history here, unlike in the member list; moving the line would
    // change the stored key order.
    return OrderedJson::object()
        .insert(u"show_trend"_s, show_trend)
        .insert(u"show_vod"_s, show_vod)
        .insert(u"show_live"_s, show_live)
        .insert(u"show_folder"_s, show_folder)
        .insert(u"show_music"_s, show_music)
        .insert(u"show_history"_s, show_history)
        .insert(u"show_library"_s, show_library)
        .insert(u"show_audiobook"_s, show_audiobook)
        .toJson();
}

// A default bean gives 4, from vod, live, music and folder, since the other three tab switches
// start false.
int HomeSettingBean::visibleTabCount() const
{
    return int(show_vod) + int(show_live) + int(show_music) + int(show_folder) + int(show_history) + int(show_library)
           + int(show_audiobook);
}

ApiSourceBean ApiSourceBean::fromJson(const QJsonObject &map)
{
    // Filled by position: the values must follow the member order name, url, type, and swapping
    // the two strings would still compile.
    return {JsonUtil::getString(map, u"name"_s), JsonUtil::getString(map, u"url"_s),
            JsonUtil::getInt64(map, u"type"_s, 0)};
}

OrderedJson ApiSourceBean::toJson() const
{
    return OrderedJson::object().insert(u"name"_s, name).insert(u"url"_s, url).insert(u"type"_s, type);
}

QByteArray ApiSourceBean::toJsonText() const
{
    return toJson().toJson();
}

CmsParseApiBean CmsParseApiBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::toStr(map.value(u"name"_s)), JsonUtil::toStr(map.value(u"url"_s)),
            JsonUtil::toStr(map.value(u"userAgent"_s))};
}

OrderedJson CmsParseApiBean::toJson() const
{
    return OrderedJson::object().insert(u"name"_s, name).insert(u"url"_s, url).insert(u"userAgent"_s, userAgent);
}

QByteArray CmsParseApiBean::toJsonText() const
{
    return toJson().toJson();
}

namespace {

// The key of a nested field, or of its older flat form ("fontSize" -> "subtitleFontSize").
QString fieldKey(const QString &prefix, const char *name)
{
    // The field name must not be empty when there is a prefix, because its first letter is
    // replaced in place. With prefix "danMu" and name "hideTop" the result is "danMuHideTop"; with
    // no prefix the name comes back unchanged.
    QString k = QString::fromLatin1(name);
    if (prefix.isEmpty())
        return k;
    k[0] = k[0].toUpper();
    return prefix + k;
}

SubtitleSettingBean readSubtitle(const QJsonObject &m, const QString &prefix)
{
    // A default bean supplies the fallback for each key, so the defaults stay in the struct alone.
    // The braces below fill the members by position.
    const SubtitleSettingBean d;
    const auto key = [&prefix](const char *name) { return fieldKey(prefix, name); };
    return {JsonUtil::getDouble(m, key("margin"), d.margin), JsonUtil::getDouble(m, key("fontSize"), d.fontSize),
            JsonUtil::getDouble(m, key("letterSpacing"), d.letterSpacing),
            JsonUtil::getDouble(m, key("wordSpacing"), d.wordSpacing)};
}

DanmakuSettingBean readDanmaku(const QJsonObject &m, const QString &prefix)
{
    const DanmakuSettingBean d;
    const auto key = [&prefix](const char *name) { return fieldKey(prefix, name); };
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
    // An object here means the nested form, read with an empty prefix. Anything else, an absent
    // key included, sends the reader to the flat keys of the outer map; if those are absent as
    // well, the fallbacks fill the bean. Either way the optional holds a value after reading.
    const QJsonValue subtitle = map.value(u"subtitle"_s);
    b.subtitle = subtitle.isObject() ? readSubtitle(subtitle.toObject(), {}) : readSubtitle(map, u"subtitle"_s);
    const QJsonValue danMu = map.value(u"danMu"_s);
    b.danMu = danMu.isObject() ? readDanmaku(danMu.toObject(), {}) : readDanmaku(map, u"danMu"_s);
    return b;
}

QByteArray VideoPlayerSettingBean::toJsonText() const
{
    OrderedJson sub;
    if (subtitle)
        sub = OrderedJson::object()
                  .insert(u"margin"_s, subtitle->margin)
                  .insert(u"fontSize"_s, subtitle->fontSize)
                  .insert(u"letterSpacing"_s, subtitle->letterSpacing)
                  .insert(u"wordSpacing"_s, subtitle->wordSpacing);
    OrderedJson dm;
    if (danMu)
        dm = OrderedJson::object()
                 .insert(u"opacity"_s, danMu->opacity)
                 .insert(u"fontSize"_s, danMu->fontSize)
                 .insert(u"fontWeight"_s, danMu->fontWeight)
                 .insert(u"duration"_s, danMu->duration)
                 .insert(u"massiveMode"_s, danMu->massiveMode)
                 .insert(u"hideScroll"_s, danMu->hideScroll)
                 .insert(u"hideTop"_s, danMu->hideTop)
                 .insert(u"hideBottom"_s, danMu->hideBottom)
                 .insert(u"hide"_s, danMu->hide)
                 .insert(u"area"_s, danMu->area);
    return OrderedJson::object()
        .insert(u"videoFitIndex"_s, videoFitIndex)
        .insert(u"speed"_s, speed)
        .insert(u"jumpStart"_s, jumpStart)
        .insert(u"jumpEnd"_s, jumpEnd)
        .insert(u"subtitle"_s, sub)
        .insert(u"danMu"_s, dm)
        .toJson();
}

MusicPlayerSettingBean MusicPlayerSettingBean::fromJson(const QJsonObject &map)
{
    // The player takes 0.1..5.0; mpv refuses a rate of 0.
    const double speed = JsonUtil::getDouble(map, u"speed"_s, 1.0);
    // The finite test comes before the clamp because NaN compares false with both bounds and
    // std::clamp would hand it back. So 0 becomes 0.1, 8 becomes 5.0, and NaN or infinity becomes
    // 1.0.
    return {std::isfinite(speed) ? std::clamp(speed, 0.1, 5.0) : 1.0, JsonUtil::getInt(map, u"repeatType"_s, 1)};
}

QByteArray MusicPlayerSettingBean::toJsonText() const
{
    return OrderedJson::object().insert(u"speed"_s, speed).insert(u"repeatType"_s, repeatType).toJson();
}

AudioPlayerSettingBean AudioPlayerSettingBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::getDouble(map, u"speed"_s, 1.0)};
}

QByteArray AudioPlayerSettingBean::toJsonText() const
{
    return OrderedJson::object().insert(u"speed"_s, speed).toJson();
}

SearchHistoryBean SearchHistoryBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::getStringList(map, u"video"_s), JsonUtil::getStringList(map, u"audio"_s),
            JsonUtil::getStringList(map, u"music"_s)};
}

QByteArray SearchHistoryBean::toJsonText() const
{
    return OrderedJson::object().insert(u"video"_s, video).insert(u"audio"_s, audio).insert(u"music"_s, music).toJson();
}

AiSettingBean AiSettingBean::fromJson(const QJsonObject &map)
{
    return {JsonUtil::getBool(map, u"is_use"_s, false), JsonUtil::getString(map, u"ai_url"_s),
            JsonUtil::getString(map, u"ai_key"_s), JsonUtil::getString(map, u"ai_model"_s)};
}

QByteArray AiSettingBean::toJsonText() const
{
    return OrderedJson::object()
        .insert(u"is_use"_s, isUse)
        .insert(u"ai_url"_s, aiUrl)
        .insert(u"ai_model"_s, aiModel)
        .toJson();
}

bool AiSettingBean::isComplete() const
{
    // Blanks count as missing, so a key of spaces fails. isUse is not looked at: a complete
    // setting may still be switched off.
    return !aiUrl.trimmed().isEmpty() && !aiKey.trimmed().isEmpty() && !aiModel.trimmed().isEmpty();
}
