/*
 * Fetches one item, builds its VideoBean and then fills the play groups by item type: a movie gets
 * one group with one entry, a series one group for each season, a folder or box set one group with
 * its items. For a series, getSeasons calls getEpisodes season by season, and applyNextUp has to
 * run afterwards because it looks in those groups for the episode to continue with. Only the first
 * request can fail the detail; the later ones give back an empty list or the video as it was.
 * entryFromItem and attachSourceLinks are the steps the entry builders share.
 */
#include "drivers/media_server/mediabrowser/mediabrowserdriver.h"

#include "drivers/media_server/mediabrowser/mediabrowserjson.h"
#include "drivers/media_server/mediabrowser/mediabrowserrest.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"

#include <QDebug>
#include <algorithm>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The user's data of an episode: watched to the end, or the part watched (the server's percentage,
// else the position over the run time).
void applyEpisodeUserData(VideoPlayBean &e, const QJsonObject &item)
{
    const QJsonObject data = JsonUtil::getMap(item, u"UserData"_s);
    e.played = data.value(u"Played"_s).toBool();
    double ratio = data.value(u"PlayedPercentage"_s).toDouble() / 100.0;
    if (ratio <= 0) {
        const double runTime = item.value(u"RunTimeTicks"_s).toDouble();
        const double at = data.value(u"PlaybackPositionTicks"_s).toDouble();
        // An item without a run time would divide by zero, so it counts as not begun.
        ratio = runTime > 0 ? at / runTime : 0;
    }
    // Keeps the ratio usable as a share: a percentage of 103, or a position past the end, becomes
    // 1.0, and a negative position becomes 0.
    e.playedRatio = std::clamp(ratio, 0.0, 1.0);
}

} // namespace

// --- detail ------------------------------------------------------------------------------------------

VideoPlayBean MediaBrowserDriver::entryFromItem(const QJsonObject &item, const QString &name) const
{
    // Fills what movie, episode and folder entries have in common. The name comes from the caller,
    // since each numbers or labels its entries in its own way. Links, position and watched state
    // are also left to the caller.
    VideoPlayBean e;
    e.name = name;
    e.id = JsonUtil::toStr(item.value(u"Id"_s));
    e.overview = JsonUtil::getString(item, u"Overview"_s);
    e.premiereDate = serverDateYmd(JsonUtil::getString(item, u"PremiereDate"_s));
    const QJsonObject tags = JsonUtil::getMap(item, u"ImageTags"_s);
    // An item without a Primary tag has no such picture, so the cover keeps its default instead of
    // getting a URL.
    if (tags.contains(u"Primary"_s)) {
        const QString tag = JsonUtil::toStr(tags.value(u"Primary"_s));
        // When Emby's builder yields no URL, the cover becomes an empty text.
        e.cover = isEmby() ? embyImageUrl(library().urlText(), e.id, wideQuery, tag, u"Primary"_s).value_or(QString())
                           : jellyfinImageUrl(library().urlText(), e.id, wideQuery, tag, u"Primary"_s);
    }
    return e;
}

// Gives the entry one play link for each media source. The entry is a reference that is used again
// after suspensions, so the caller must keep it alive and await this task at once, as the callers
// here do. The item is a copy and has no such condition.
QCoro::Task<void> MediaBrowserDriver::attachSourceLinks(VideoPlayBean &entry, QJsonObject item)
{
    // Without an array of sources the entry stays as it was, with no new session id either.
    const QJsonValue sources = item.value(u"MediaSources"_s);
    if (!sources.isArray())
        co_return;
    const QJsonArray list = sources.toArray();
    AppLogger::debug(u"共有"_s + QString::number(list.size()) + u"个资源"_s);
    const QString token = accessToken().value_or(QString());
    QList<PlayLinkBean> links;
    // The links are built one at a time, so their order is that of MediaSources and the index of a
    // link is the index of its source.
    for (const QJsonValue &source : list)
        links.append(co_await buildPlayLink(token, false, JsonUtil::toMap(source), entry.id));
    entry.links = links;
    // All links of an entry share this one id. It is new each time the entry is built, so loading
    // the same detail twice gives two ids.
    entry.playSessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<DriverResult<VideoBean>> MediaBrowserDriver::getVideoDetail(VideoBean video)
{
    using R = DriverResult<VideoBean>;
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getVideoDetail"_s));
    HttpRequest request;
    request.url = pathPrefix() + u"/Users/"_s + userId() + u"/Items/"_s + video.id;
    // Only Emby is asked to leave out fields; Jellyfin gets the plain request and answers with its
    // default set.
    if (isEmby()) {
        MediaBrowserRest::add(request.query, u"fields"_s, u"ShareLevel"_s);
        MediaBrowserRest::add(request.query, u"ExcludeFields"_s, MediaBrowserRest::kExcludeFields);
    }
    const Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<VideoBean>(httpFailure(u"getVideoDetail"_s, s, detailStyle()));
    if (s.response.status != 200)
        co_return failed<VideoBean>(fromAnswer(s.response));
    const QJsonObject item = MediaBrowserRest::decodeMap(s.response.body);
    // Each item has an Id, so an answer without one is something else, such as an empty body, even
    // though its status was 200.
    if (!item.contains(u"Id"_s))
        co_return R::fail();

    const QString base = library().urlText();
    VideoBean v;
    v.libraryId = library().idValue();
    v.id = JsonUtil::toStr(item.value(u"Id"_s));
    v.name = JsonUtil::getString(item, u"Name"_s);
    v.overview = JsonUtil::getString(item, u"Overview"_s);
    const QString premiere = JsonUtil::getString(item, u"PremiereDate"_s);
    // Both servers write a full time ("1959-10-10T00:00:00.0000000Z"); the page shows its date.
    v.date = serverDateText(premiere).value_or(QString());
    v.area = JsonUtil::getStringList(item, u"ProductionLocations"_s).join(u',');
    v.language = QString();
    v.year = JsonUtil::getString(item, u"ProductionYear"_s);
    // The server's own type name is kept beside the normalized one, because the branches at the
    // end compare with raw names such as "BoxSet".
    const QString rawType = JsonUtil::getString(item, u"Type"_s);
    v.type = normalizeMediaType(rawType);
    QList<GenreBean> genres;
    for (const QString &g : JsonUtil::getStringList(item, u"Genres"_s))
        genres.append(toGenreBean(g));
    v.genres = genres;
    const QJsonObject tags = JsonUtil::getMap(item, u"ImageTags"_s);
    // The lambda captures by reference and reads v.id and tags when it is called, so both must be
    // set before its first use. The preset decides the size asked for: the cover uses the poster
    // one, the logo and the thumb the wide one.
    const auto image = [&](const QString &type, const QString &preset) {
        const QString tag = JsonUtil::toStr(tags.value(type));
        return isEmby() ? embyImageUrl(base, v.id, preset, tag, type).value_or(QString())
                        : jellyfinImageUrl(base, v.id, preset, tag, type);
    };
    if (tags.contains(u"Primary"_s))
        v.cover = image(u"Primary"_s, posterQuery);
    if (tags.contains(u"Logo"_s))
        v.logo = image(u"Logo"_s, wideQuery);
    // The thumb falls back on the cover, so the cover has to be settled first.
    v.thumb = tags.contains(u"Thumb"_s) ? image(u"Thumb"_s, wideQuery) : v.cover;
    if (item.contains(u"CommunityRating"_s))
        v.rating = JsonUtil::getString(item, u"CommunityRating"_s);
    if (item.contains(u"CriticRating"_s))
        v.criticRating = JsonUtil::getString(item, u"CriticRating"_s);
    // These are the starting values for all types. For a series applyNextUp may replace the group
    // and play index.
    v.groupIndex = 0;
    v.playIndex = 0;
    v.unplayedCount = 0;

    // Without People the two lists are not assigned at all. With it both are, even if no director
    // or no actor is found and the list is empty.
    if (item.contains(u"People"_s)) {
        QList<DirectorBean> directors;
        QList<ActorBean> actors;
        for (const QJsonValue &value : JsonUtil::getList(item, u"People"_s)) {
            const QJsonObject person = JsonUtil::toMap(value);
            const QString type = JsonUtil::getString(person, u"Type"_s);
            // Other roles, for example writers and guest stars, are left out.
            if (type != u"Director"_s && type != u"Actor"_s)
                continue;
            const std::optional<QString> name = JsonUtil::getString(person, u"Name"_s);
            // Portraits are built for Emby only. On Jellyfin the avatar is an optional that holds
            // an empty text, which is not the same as an optional without a value.
            const std::optional<QString> avatar = isEmby()
                                                      ? embyImageUrl(base, JsonUtil::getString(person, u"Id"_s),
                                                                     peopleQuery,
                                                                     JsonUtil::getString(person, u"PrimaryImageTag"_s),
                                                                     u"Primary"_s)
                                                      : std::optional<QString>(QString());
            if (type == u"Director"_s)
                directors.append(DirectorBean{name, avatar});
            else
                actors.append(ActorBean{name, avatar});
        }
        v.directors = directors;
        v.actors = actors;
    }

    if (rawType == u"Movie"_s) {
        VideoPlayBean entry = entryFromItem(item, translate(u"original_quality"_s));
        const QString tag = JsonUtil::toStr(tags.value(u"Primary"_s));
        entry.cover = isEmby() ? embyImageUrl(base, entry.id, wideQuery, tag, u"Primary"_s).value_or(QString())
                               : jellyfinImageUrl(base, entry.id, wideQuery, tag, u"Primary"_s);
        // The server counts in ticks of 100 nanoseconds, so a stored position of 600,000,000 ticks
        // is 60 seconds.
        entry.position = ticksToSeconds(JsonUtil::getValueByPath<qint64>(item,
                                                                         {u"UserData"_s, u"PlaybackPositionTicks"_s}));
        // Link building is limited to Emby here; a Jellyfin movie leaves this method without
        // links.
        if (isEmby())
            co_await attachSourceLinks(entry, item);
        VideoGroupBean group;
        group.name = translate(u"default_filter"_s);
        group.episodes.append(entry);
        v.groups = QList<VideoGroupBean>() << group;
    } else if (rawType == u"Series"_s) {
        // The groups must be there before the next step, which searches them. applyNextUp takes
        // the video by value and hands it back, hence the move and the assignment.
        v.groups = co_await getSeasons(v.id);
        v = co_await applyNextUp(std::move(v));
    } else if (rawType == u"Folder"_s || rawType == u"BoxSet"_s) {
        // A folder has no seasons, so its items form a single group. A type that matches none of
        // the branches leaves groups unset.
        VideoGroupBean group;
        group.name = translate(u"default_filter"_s);
        group.episodes = co_await getFolderItems(v.id);
        v.groups = QList<VideoGroupBean>() << group;
    }
    co_return R::ok(std::move(v));
}

// Loads the seasons of a series with their episodes. A failure gives an empty list and not an
// error, so the detail still opens with its text and pictures.
QCoro::Task<QList<VideoGroupBean>> MediaBrowserDriver::getSeasons(QString seriesId)
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = pathPrefix() + u"/Shows/"_s + seriesId + u"/Seasons"_s;
    MediaBrowserRest::add(request.query, u"Fields"_s, MediaBrowserRest::kItemFields);
    const Sent s = co_await send(request);
    if (!s.response.valid) {
        // The returned failure is dropped, since a plain list has no place for it. The call is
        // made for what httpFailure does itself.
        httpFailure(u"getSeasons"_s, s, detailStyle());
        co_return {};
    }
    const QJsonObject body = MediaBrowserRest::decodeMap(s.response.body);
    if (s.response.status != 200 || !MediaBrowserRest::hasList(body, u"Items"_s))
        co_return {};
    QList<VideoGroupBean> groups;
    // One season after the other: a season's episodes are complete before the next is asked for.
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        const QJsonObject season = JsonUtil::toMap(value);
        // This costs one request per season, so a series with eight seasons takes nine in all. A
        // season whose episodes could not be read still becomes a group with an empty list, which
        // keeps the groups in line with the server's order; applyNextUp relies on that when it
        // falls back on positions.
        QList<VideoPlayBean> episodes = co_await getEpisodes(seriesId, JsonUtil::toStr(season.value(u"Id"_s)));
        groups.append(VideoGroupBean{JsonUtil::getString(season, u"Name"_s), std::move(episodes)});
    }
    co_return groups;
}

// Loads the episodes of one season, drops repeated ones and numbers the rest. Like getSeasons it
// answers a failure with an empty list.
QCoro::Task<QList<VideoPlayBean>> MediaBrowserDriver::getEpisodes(QString seriesId, QString seasonId)
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = pathPrefix() + u"/Shows/"_s + seriesId + u"/Episodes"_s;
    MediaBrowserRest::add(request.query, u"seasonId"_s, seasonId);
    MediaBrowserRest::add(request.query, u"Fields"_s, u"Overview"_s);
    // The servers tell the user's data of each episode (watched, how far) only for a user.
    if (hasUserId())
        MediaBrowserRest::add(request.query, u"UserId"_s, userId());
    const Sent s = co_await send(request);
    if (!s.response.valid) {
        httpFailure(u"getEpisodes"_s, s, detailStyle());
        co_return {};
    }
    const QJsonObject body = MediaBrowserRest::decodeMap(s.response.body);
    if (s.response.status != 200 || !MediaBrowserRest::hasList(body, u"Items"_s))
        co_return {};
    QList<VideoPlayBean> out;
    QList<QJsonObject> kept; // the items behind `out`
    int position = 0;
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        // This counts before the test for duplicates, so a dropped entry leaves a gap: for A, A, B
        // the Jellyfin labels start with 1 and 3.
        ++position;
        const QJsonObject item = JsonUtil::toMap(value);
        // Each item is compared with all those kept so far and the first of its kind wins. The raw
        // items are needed for this, because the finished entries no longer hold all the JSON
        // fields.
        if (std::any_of(kept.cbegin(), kept.cend(), [&item](const QJsonObject &k) { return isSameEpisode(k, item); }))
            continue;
        kept.append(item);
        const int number = JsonUtil::toInt(item.value(u"IndexNumber"_s));
        // Emby labels by the episode's own number, Jellyfin by its place in the list. An episode 5
        // that comes first is "5. Name" on Emby and "1. Name" on Jellyfin.
        const QString lead = isEmby() ? QString::number(number) : QString::number(position);
        VideoPlayBean e = entryFromItem(item, lead + u". "_s + JsonUtil::getString(item, u"Name"_s));
        // The start position stays 0 for the episodes, and how far each was watched goes into
        // playedRatio. Only the next-up entry gets a real position later, in applyNextUp.
        e.position = 0;
        applyEpisodeUserData(e, item);
        // The episode and season number are stored because applyNextUp matches by them when it
        // cannot find the item's id.
        e.episodeNumber = number;
        e.seasonNumber = JsonUtil::toInt(item.value(u"ParentIndexNumber"_s));
        if (isEmby())
            co_await attachSourceLinks(e, item);
        out.append(std::move(e));
    }
    co_return out;
}

// Asks the server which episode comes next and points groupIndex and playIndex at it. The search
// goes from sure to rough: by id, then by season and episode number, then by position. When no
// answer can be used the video comes back as it was.
QCoro::Task<VideoBean> MediaBrowserDriver::applyNextUp(VideoBean video)
{
    const auto guard = keepAlive();
    if (!hasUserId()) {
        notSignedIn(u"applyNextUp"_s);
        co_return video;
    }
    HttpRequest request;
    request.url = pathPrefix() + u"/Shows/NextUp"_s;
    MediaBrowserRest::add(request.query, u"SeriesId"_s, video.id);
    MediaBrowserRest::add(request.query, u"Fields"_s, u"MediaSourceCount"_s);
    MediaBrowserRest::add(request.query, u"UserId"_s, userId());
    MediaBrowserRest::add(request.query, u"Limit"_s, u"1"_s);
    const Sent s = co_await send(request);
    if (!s.response.valid) {
        httpFailure(u"applyNextUp"_s, s, detailStyle());
        co_return video;
    }
    const QJsonObject body = MediaBrowserRest::decodeMap(s.response.body);
    const QJsonArray items = JsonUtil::getList(body, u"Items"_s);
    // An empty list is normal, for example when the whole series has been watched. The indexes
    // then stay at their starting values.
    if (s.response.status != 200 || items.isEmpty())
        co_return video;
    const QJsonObject next = JsonUtil::toMap(items.first());
    // This is a working copy. The video gets it back only at the end, after a position has been
    // written into it.
    QList<VideoGroupBean> groups = video.groups.value_or(QList<VideoGroupBean>());

    // The entry is found by the item's id. Without it in the list: the season is the group whose
    // episodes carry the next-up season number (a "Specials" group in front does not shift it), by
    // position only when no group says so.
    int groupIndex = 0;
    int playIndex = 0;
    bool matchedSeason = false;
    bool matchedItem = false;
    const QString nextId = JsonUtil::toStr(next.value(u"Id"_s));
    // The search stops at the first match. An empty id is never searched for, as it would match
    // any entry that lacks an id.
    for (qsizetype g = 0; g < groups.size() && !matchedItem && !nextId.isEmpty(); ++g) {
        const auto &eps = groups.at(g).episodes;
        const auto found = std::find_if(eps.cbegin(), eps.cend(),
                                        [&nextId](const VideoPlayBean &e) { return e.id == nextId; });
        if (found != eps.cend()) {
            groupIndex = static_cast<int>(g);
            playIndex = static_cast<int>(found - eps.cbegin());
            matchedItem = true;
        }
    }
    if (!matchedItem && next.contains(u"ParentIndexNumber"_s)) {
        const int season = JsonUtil::toInt(next.value(u"ParentIndexNumber"_s));
        for (qsizetype g = 0; g < groups.size() && !matchedSeason; ++g) {
            const auto &eps = groups.at(g).episodes;
            // A season is known by its episodes' numbers and not by its own, since the group holds
            // just a name. A group without episodes therefore cannot match.
            if (std::any_of(eps.cbegin(), eps.cend(),
                            [season](const VideoPlayBean &e) { return e.seasonNumber == season; })) {
                groupIndex = static_cast<int>(g);
                matchedSeason = true;
            }
        }
        // Season 2 is guessed to be at index 1. Season 0 gives -1, which the range check below
        // turns into 0.
        if (!matchedSeason)
            groupIndex = season - 1;
    }
    // Index 0 is also the result when there are no groups at all, so the size still has to be
    // tested before each access further down.
    if (groupIndex < 0 || groupIndex >= groups.size())
        groupIndex = 0;

    if (!matchedItem && next.contains(u"IndexNumber"_s)) {
        const int episode = JsonUtil::toInt(next.value(u"IndexNumber"_s));
        // Episode 5 is first guessed to be at index 4, which holds when the list starts at 1 and
        // has no gaps. In a matched season the number is then looked up: in a list of episodes 3,
        // 4 and 5 it is found at index 2. When the season itself was a guess, the position is all
        // that is used.
        playIndex = episode - 1;
        if (matchedSeason) {
            const auto &eps = groups.at(groupIndex).episodes;
            const auto found = std::find_if(eps.cbegin(), eps.cend(),
                                            [episode](const VideoPlayBean &e) { return e.episodeNumber == episode; });
            if (found != eps.cend())
                playIndex = static_cast<int>(found - eps.cbegin());
        }
    }
    // The group index is tested first, so that groups.at() is not reached with an empty list. An
    // episode index outside the season goes back to its first entry.
    if (groupIndex >= groups.size() || playIndex < 0 || playIndex >= groups.at(groupIndex).episodes.size())
        playIndex = 0;
    video.groupIndex = groupIndex;
    video.playIndex = playIndex;
    // With no groups, or with an empty season, there is no entry to write to and only the two
    // indexes are set.
    if (groupIndex < groups.size() && playIndex < groups.at(groupIndex).episodes.size()) {
        // The position comes from the next-up item, so an episode left halfway resumes there.
        groups[groupIndex].episodes[playIndex].position =
            ticksToSeconds(JsonUtil::getValueByPath<qint64>(next, {u"UserData"_s, u"PlaybackPositionTicks"_s}));
        video.groups = groups;
    }
    co_return video;
}

// Lists what a folder or box set contains as numbered entries. As with the seasons, a failure
// gives an empty list.
QCoro::Task<QList<VideoPlayBean>> MediaBrowserDriver::getFolderItems(QString parentId)
{
    const auto guard = keepAlive();
    if (!hasUserId()) {
        notSignedIn(u"getFolderItems"_s);
        co_return {};
    }
    HttpRequest request;
    request.url = pathPrefix() + u"/Users/"_s + userId() + u"/Items"_s;
    MediaBrowserRest::add(request.query, u"ParentId"_s, parentId);
    // Items in subfolders are included, so nested folders end up as one flat list.
    MediaBrowserRest::add(request.query, u"Recursive"_s, u"true"_s);
    MediaBrowserRest::add(request.query, u"fields"_s, u"ShareLevel"_s);
    // All items are asked for in one request without paging, which limits a folder to its first
    // 1000.
    MediaBrowserRest::add(request.query, u"Limit"_s, u"1000"_s);
    MediaBrowserRest::add(request.query, u"ExcludeFields"_s, MediaBrowserRest::kExcludeFields);
    const Sent s = co_await send(request);
    if (!s.response.valid) {
        httpFailure(u"getFolderItems"_s, s, FailureStyle::HttpMapping);
        co_return {};
    }
    const QJsonObject body = MediaBrowserRest::decodeMap(s.response.body);
    if (s.response.status != 200 || !MediaBrowserRest::hasList(body, u"Items"_s))
        co_return {};
    QList<VideoPlayBean> out;
    int n = 0;
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        const QJsonObject item = JsonUtil::toMap(value);
        // The number is raised before use, so the labels start with "1. ", and it follows the
        // server's order because no item is dropped.
        VideoPlayBean e = entryFromItem(item, QString::number(++n) + u". "_s + JsonUtil::getString(item, u"Name"_s));
        // Links are attached on both servers here, whereas movies and episodes get them on Emby
        // only. The await has to finish before the entry is moved into the list, since the task
        // writes into it.
        co_await attachSourceLinks(e, item);
        out.append(std::move(e));
    }
    co_return out;
}
