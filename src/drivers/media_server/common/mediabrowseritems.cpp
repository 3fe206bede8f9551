#include "drivers/media_server/common/mediabrowseritems.h"

#include "core/json/jsonutil.h"
#include "core/util/textformat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kTicksPerSecond = 10'000'000;

// Text or none: a value of another kind is a fault of the item.
bool readOptionalText(const QJsonObject &item, const QString &key, QString *out, QString *error)
{
    const QJsonValue v = item.value(key);
    if (v.isUndefined() || v.isNull()) {
        out->clear();
        return true;
    }
    if (!v.isString()) {
        if (error)
            *error = u"\""_s + key + u"\" is not text"_s;
        return false;
    }
    *out = v.toString();
    return true;
}

// The value's text form; numbers in decimal.
QString asText(const QJsonValue &v)
{
    return JsonUtil::toStr(v);
}

bool isWholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d;
}

QString joinedLocations(const QJsonObject &item)
{
    return JsonUtil::getStringList(item, u"ProductionLocations"_s).join(u',');
}

std::optional<QList<GenreBean>> genresOf(const QJsonObject &item)
{
    if (!item.contains(u"Genres"_s))
        return std::nullopt;
    QList<GenreBean> out;
    for (const QString &g : JsonUtil::getStringList(item, u"Genres"_s))
        out.append(toGenreBean(g));
    return out;
}

std::optional<QDateTime> parseServerTime(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // The servers write seven fraction digits ("2019-05-03T00:00:00.0000000Z"); Qt reads three.
    static const QRegularExpression fraction(u"(\\.\\d{3})\\d+"_s);
    QString t = text;
    t.replace(fraction, u"\\1"_s);
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

// base + items + id + "/Images/" + type + "?tag=" + tag + "&" + preset in one allocation.
QString imageAddress(QStringView base, QStringView items, QStringView id, QStringView type, QAnyStringView tag,
                     QStringView preset)
{
    const QStringView images = u"/Images/";
    const QStringView query = u"?tag=";
    QString url;
    // A UTF-8 tag needs at most as many UTF-16 units as it has bytes.
    url.reserve(base.size() + items.size() + id.size() + images.size() + type.size() + query.size() + tag.size() + 1
                + preset.size());
    url.append(base).append(items).append(id).append(images).append(type).append(query);
    tag.visit([&url](auto text) {
        if constexpr (std::is_same_v<decltype(text), QUtf8StringView>) {
            bool ascii = true;
            for (const char c : text)
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            if (ascii)
                url.append(QLatin1StringView(text.data(), text.size()));
            else
                url.append(QString::fromUtf8(text.data(), text.size()));
        } else {
            url.append(text);
        }
    });
    url.append(u'&').append(preset);
    return url;
}

} // namespace

QString normalizeMediaType(QAnyStringView type)
{
    if (type == u"movie" || type == u"Movie")
        return u"Movie"_s;
    if (type == u"Series" || type == u"TV" || type == u"tv")
        return u"Series"_s;
    if (type == u"Audio")
        return u"Audio"_s;
    return u"Unknown"_s;
}

std::optional<QString> normalizeCollectionType(const std::optional<QString> &type)
{
    if (!type)
        return std::nullopt;
    if (*type == u"movies"_s || *type == u"tvshows"_s || *type == u"boxsets"_s)
        return *type;
    if (*type == u"music"_s)
        return u"musics"_s;
    return std::nullopt;
}

bool isSameEpisode(const QJsonObject &a, const QJsonObject &b)
{
    const QString id = JsonUtil::toStr(a.value(u"Id"_s));
    if (!id.isEmpty() && id == JsonUtil::toStr(b.value(u"Id"_s)))
        return true;
    const auto numbered = [](const QJsonObject &o) {
        const QJsonValue v = o.value(u"IndexNumber"_s);
        return !v.isUndefined() && !v.isNull();
    };
    if (!numbered(a) || !numbered(b))
        return false;
    return JsonUtil::toInt(a.value(u"IndexNumber"_s)) == JsonUtil::toInt(b.value(u"IndexNumber"_s))
           && JsonUtil::toInt(a.value(u"ParentIndexNumber"_s)) == JsonUtil::toInt(b.value(u"ParentIndexNumber"_s));
}

GenreBean toGenreBean(const QString &name)
{
    return GenreBean{name};
}

qint64 ticksToSeconds(qint64 ticks)
{
    return ticks / kTicksPerSecond;
}

std::chrono::microseconds ticksToDuration(qint64 ticks)
{
    return std::chrono::microseconds(ticks / 10);
}

qint64 durationToTicks(std::chrono::microseconds duration)
{
    return static_cast<qint64>(duration.count()) * 10;
}

std::optional<QString> embyImageUrl(QStringView base, QStringView itemId, QStringView preset, QAnyStringView tag,
                                    QStringView imageType)
{
    if (itemId.isEmpty() || tag.isEmpty())
        return std::nullopt;
    return imageAddress(base, u"/emby/Items/", itemId, imageType, tag, preset);
}

QString jellyfinImageUrl(QStringView base, QStringView itemId, QStringView preset, QAnyStringView tag,
                         QStringView imageType)
{
    return imageAddress(base, u"/Items/", itemId, imageType, tag, preset);
}

std::optional<VideoBean> parseEmbyVideoItem(const QJsonObject &item, const ItemContext &context, QString *error)
{
    VideoBean v;
    v.libraryId = context.libraryId;
    v.name = JsonUtil::getString(item, u"Name"_s);
    v.id = JsonUtil::getString(item, u"Id"_s);
    v.overview = JsonUtil::getString(item, u"Overview"_s);
    v.date = JsonUtil::getString(item, u"PremiereDate"_s);
    v.year = JsonUtil::getString(item, u"ProductionYear"_s);
    v.type = normalizeMediaType(JsonUtil::getString(item, u"Type"_s));
    v.genres = genresOf(item);
    const QJsonObject tags = JsonUtil::getMap(item, u"ImageTags"_s);
    if (tags.contains(u"Primary"_s) || tags.contains(u"Thumb"_s)) {
        const QJsonValue id = item.value(u"Id"_s);
        if (!id.isUndefined() && !id.isNull() && !id.isString()) {
            if (error)
                *error = u"\"Id\" is not text"_s;
            return std::nullopt;
        }
    }
    if (tags.contains(u"Primary"_s))
        v.cover = embyImageUrl(context.baseUrl, v.id, context.posterQuery,
                               JsonUtil::getValueByPath<QString>(item, {u"ImageTags"_s, u"Primary"_s}), u"Primary"_s)
                      .value_or(QString());
    if (tags.contains(u"Thumb"_s))
        v.thumb = embyImageUrl(context.baseUrl, v.id, context.wideQuery,
                               JsonUtil::getValueByPath<QString>(item, {u"ImageTags"_s, u"Thumb"_s}), u"Thumb"_s)
                      .value_or(QString());
    else
        v.thumb = v.cover;
    v.area = joinedLocations(item);
    if (item.contains(u"CommunityRating"_s))
        v.rating = JsonUtil::getString(item, u"CommunityRating"_s);
    const QJsonObject userData = JsonUtil::getMap(item, u"UserData"_s);
    v.unplayedCount = userData.contains(u"UnplayedItemCount"_s)
                          ? JsonUtil::toInt(userData.value(u"UnplayedItemCount"_s))
                          : 0;
    v.groupIndex = 0;
    v.playIndex = 0;
    return v;
}

std::optional<VideoBean> parseJellyfinVideoItem(const QJsonObject &item, const ItemContext &context, QString *error)
{
    VideoBean v;
    v.libraryId = context.libraryId;
    if (!readOptionalText(item, u"Name"_s, &v.name, error) || !readOptionalText(item, u"Overview"_s, &v.overview, error)
        || !readOptionalText(item, u"PremiereDate"_s, &v.date, error))
        return std::nullopt;
    v.id = asText(item.value(u"Id"_s));
    v.year = asText(item.value(u"ProductionYear"_s));
    v.type = normalizeMediaType(asText(item.value(u"Type"_s)));
    v.genres = genresOf(item);
    const QJsonObject tags = JsonUtil::getMap(item, u"ImageTags"_s);
    if (tags.contains(u"Primary"_s))
        v.cover = jellyfinImageUrl(context.baseUrl, v.id, context.posterQuery,
                                   JsonUtil::getValueByPath<QString>(item, {u"ImageTags"_s, u"Primary"_s}),
                                   u"Primary"_s);
    if (tags.contains(u"Thumb"_s))
        v.thumb = jellyfinImageUrl(context.baseUrl, v.id, context.wideQuery,
                                   JsonUtil::getValueByPath<QString>(item, {u"ImageTags"_s, u"Thumb"_s}), u"Thumb"_s);
    else
        v.thumb = v.cover;
    v.area = joinedLocations(item);
    if (item.contains(u"CommunityRating"_s))
        v.rating = asText(item.value(u"CommunityRating"_s));
    const QJsonObject userData = JsonUtil::getMap(item, u"UserData"_s);
    v.unplayedCount = 0;
    if (userData.contains(u"UnplayedItemCount"_s)) {
        const QJsonValue count = userData.value(u"UnplayedItemCount"_s);
        if (count.isNull()) {
            v.unplayedCount = std::nullopt;
        } else if (isWholeNumber(count)) {
            v.unplayedCount = count.toInt();
        } else {
            if (error)
                *error = u"\"UnplayedItemCount\" is not an integer"_s;
            return std::nullopt;
        }
    }
    v.groupIndex = 0;
    v.playIndex = 0;
    return v;
}

ResumeItemBean parseResumeItem(const QJsonObject &item, bool emby, const ItemContext &context)
{
    ResumeItemBean r;
    const bool episode = JsonUtil::getString(item, u"Type"_s) == u"Episode"_s;
    if (episode) {
        r.id = JsonUtil::getString(item, u"SeriesId"_s);
        r.title = JsonUtil::getString(item, u"SeriesName"_s);
        r.subtitle = u'S' + JsonUtil::getString(item, u"ParentIndexNumber"_s) + u'E'
                     + JsonUtil::getString(item, u"IndexNumber"_s) + u'-' + JsonUtil::getString(item, u"Name"_s);
    } else {
        r.id = JsonUtil::getString(item, u"Id"_s);
        r.title = JsonUtil::getString(item, u"Name"_s);
        r.subtitle = JsonUtil::getString(item, u"ProductionYear"_s);
    }
    const QString ownId = JsonUtil::getString(item, u"Id"_s);
    if (emby) {
        const QStringList backdrops = JsonUtil::getStringList(item, u"BackdropImageTags"_s);
        const QString tag = !backdrops.isEmpty()
                                ? backdrops.first()
                                : JsonUtil::getValueByPath<QString>(item, {u"ImageTags"_s, u"Primary"_s});
        r.cover = embyImageUrl(context.baseUrl, ownId, context.posterQuery, tag, u"Primary"_s);
    } else {
        const QJsonObject hashes = JsonUtil::getValueByPath<QJsonObject>(item, {u"ImageBlurHashes"_s, u"Backdrop"_s});
        if (!hashes.isEmpty())
            r.cover = jellyfinImageUrl(context.baseUrl, ownId, context.posterQuery, hashes.begin().key(), u"Primary"_s);
    }
    if (item.contains(u"CommunityRating"_s))
        r.rating = JsonUtil::getString(item, u"CommunityRating"_s);
    const qint64 ticks = JsonUtil::getValueByPath<qint64>(item, {u"UserData"_s, u"PlaybackPositionTicks"_s});
    r.position = formatDuration(ticksToDuration(ticks));
    r.libraryId = context.libraryId;
    return r;
}

std::optional<QString> serverDateText(const QString &time)
{
    const std::optional<QDateTime> d = parseServerTime(time);
    if (!d)
        return std::nullopt;
    return d->toString(u"yyyy-MM-dd"_s);
}

QString serverDateYmd(const QString &time)
{
    const std::optional<QDateTime> d = parseServerTime(time);
    if (!d)
        return {};
    return formatDateYmd(d->toSecsSinceEpoch());
}
