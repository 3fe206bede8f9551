/*
 * Keeps the table of named routes and turns an opener's loose argument map into one with known
 * types. A caller finds a route by name, passes its arguments through checkArgs, and can then give
 * the checked map to the route's tag function, which joins ids into a string for the controller's
 * registration. The tag functions convert without checking, so they rely on checkArgs having run
 * first. The table and the unknown route are function statics and are not changed after they are
 * built.
 */
#include "app/routes/approutes.h"

#include "audiobook/audiobookdetailopener.h"
#include "core/util/textformat.h"

#include <QMetaType>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace AppRoutes {

namespace {

RouteArg intArg(const QString &name, bool optional = false)
{
    return {name, RouteArg::Kind::Int, optional};
}

RouteArg textArg(const QString &name, bool optional = false)
{
    return {name, RouteArg::Kind::Text, optional};
}

// The tag of a music detail page: the library id, "&" and the item id of `key`.
std::function<QString(const QVariantMap &)> itemTag(const QString &key)
{
    // The key is captured by copy because the returned function is stored in the table and runs
    // long after this call. The library id is part of the tag, so equal item ids in two libraries
    // do not share one.
    return
        [key](const QVariantMap &a) { return buildItemTag(a.value(key).toString(), a.value(u"libraryId"_s).toInt()); };
}

// Each row gives name, page, arguments, tag function and title key in that order, so the two empty
// braces in many rows mean no listed arguments and no tag function. Test the tag function before
// calling it, as calling an empty std::function throws.
QList<RouteDef> buildTable()
{
    // Shared by the three music list routes; both arguments are required, since the optional flag
    // keeps its default of false.
    const QList<RouteArg> musicList{intArg(u"libraryId"_s), textArg(u"classifyId"_s)};
    return {
        {u"/home"_s, u"HomePage"_s, {}, {}, u"home"_s},
        {u"/videoDetail"_s, u"VideoDetailPage"_s, {}, {}, u"movie_info"_s},
        {u"/videoPlay"_s, u"VideoPlayPage"_s, {}, {}, u"player"_s},
        {u"/library"_s, u"LibraryPage"_s, {}, {}, u"library"_s},
        {u"/libraryEdit"_s,
         u"LibraryEditPage"_s,
         {intArg(u"libraryType"_s), intArg(u"libraryId"_s, true)},
         {},
         u"edit"_s},
        {u"/libraryBatch"_s, u"LibraryBatchPage"_s, {}, {}, u"batch_edit"_s},
        {u"/setting"_s, u"SettingPage"_s, {}, {}, u"setting"_s},
        {u"/search"_s,
         u"SearchPage"_s,
         {textArg(u"searchType"_s, true), textArg(u"searchKey"_s, true)},
         {},
         u"search"_s},
        {u"/history"_s, u"HistoryPage"_s, {}, {}, u"history"_s},
        {u"/agree"_s, u"AgreePage"_s, {}, {}, u"app_agreement"_s},
        {u"/livePlayer"_s, u"LivePlayerPage"_s, {}, {}, u"live"_s},
        {u"/dataCenter"_s, u"DataCenterPage"_s, {}, {}, u"dataCenter"_s},
        {u"/dataShare"_s, u"DataSharePage"_s, {}, {}, u"dataShare"_s},
        {u"/dataSend"_s, u"DataSendPage"_s, {}, {}, u"dataSend"_s},
        {u"/dataReceive"_s, u"DataReceivePage"_s, {}, {}, u"dataReceive"_s},
        {u"/danMuApi"_s, u"DanMuApiPage"_s, {}, {}, u"barrage_service"_s},
        {u"/epgApi"_s, u"EpgApiPage"_s, {}, {}, u"epg_service"_s},
        {u"/sponsor"_s, u"SponsorPage"_s, {}, {}, u"sponsor"_s},
        {u"/homeSetting"_s, u"HomeSettingPage"_s, {}, {}, u"home"_s},
        {u"/aiSetting"_s, u"AiSettingPage"_s, {}, {}, u"ai_assistant"_s},
        {u"/music_play"_s, u"MusicPlayPage"_s, {}, {}, u"music"_s},
        {u"/music_list"_s, u"MusicListPage"_s, musicList, {}, u"song_list"_s},
        {u"/album_list"_s, u"AlbumListPage"_s, musicList, {}, u"album_list"_s},
        {u"/artist_list"_s, u"ArtistListPage"_s, musicList, {}, u"artist_list"_s},
        {u"/artist_detail"_s,
         u"ArtistDetailPage"_s,
         {intArg(u"libraryId"_s), textArg(u"artistId"_s)},
         itemTag(u"artistId"_s),
         u"singer"_s},
        {u"/playlist"_s,
         u"PlaylistPage"_s,
         {intArg(u"libraryId"_s), textArg(u"playlistId"_s)},
         itemTag(u"playlistId"_s),
         u"playlist"_s},
        {u"/album_detail"_s,
         u"AlbumDetailPage"_s,
         {intArg(u"libraryId"_s), textArg(u"albumId"_s)},
         itemTag(u"albumId"_s),
         u"album"_s},
        {u"/audiobook_detail"_s,
         u"AudiobookDetailPage"_s,
         {intArg(u"libraryId"_s), textArg(u"audiobookId"_s)},
         [](const QVariantMap &a) {
             // Library 3 and audiobook "b7" give the tag "3&b7".
             return QString::number(a.value(u"libraryId"_s).toInt()) + u'&' + a.value(u"audiobookId"_s).toString();
         },
         u"audiobook"_s},
        {u"/audiobook_list"_s,
         u"AudiobookListPage"_s,
         {intArg(u"libraryId"_s), textArg(u"librariesId"_s), intArg(u"filterType"_s, true), textArg(u"filter"_s, true)},
         [](const QVariantMap &a) {
             // A filter that was not given goes in as nullopt, apart from one given as an empty
             // text. This works on a checked map because checkArgs removes an optional argument
             // that is null, so the key is there just when it holds a value.
             return buildAudiobookListTag(a.value(u"libraryId"_s).toInt(), a.value(u"librariesId"_s).toString(),
                                          a.value(u"filterType"_s).toInt(),
                                          a.contains(u"filter"_s) ? std::optional(a.value(u"filter"_s).toString())
                                                                  : std::nullopt);
         },
         u"audiobook"_s},
        {u"/cmsParseApi"_s, u"CmsParseApiPage"_s, {}, {}, u"cmsParseService"_s},
        {u"/tvboxImport"_s, u"TvBoxImportPage"_s, {}, {}, u"tvBoxSubscriptionImport"_s},
        {u"/trend_list"_s, u"TrendListPage"_s, {}, {}, u"trend"_s},
    };
}

std::optional<int> asInt(const QVariant &v)
{
    // The choice goes by the stored type, not by what QVariant could convert: the text "12" or a
    // bool ends in the default case and is refused, although toInt would turn either into a
    // number.
    switch (v.typeId()) {
    case QMetaType::Int:
        return v.toInt();
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // The range is tested in 64 bits before narrowing. An unsigned 3000000000 is above
        // 2147483647 and gives nullopt instead of a wrapped negative id.
        if (ok && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return static_cast<int>(n);
        return std::nullopt;
    }
    case QMetaType::Double: {
        // Numbers from QML arrive as doubles.
        const double d = v.toDouble();
        // 3.0 equals its floor and becomes 3, while 3.5 has the floor 3 and is refused. NaN and
        // the infinities fail the first test. The range test must come before the cast, because
        // casting a double that does not fit an int is undefined behaviour.
        if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min()
            && d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

const QList<RouteDef> &pages()
{
    // Built at the first call, not at program start. The list stays in place afterwards, so the
    // pointers that find returns into it remain valid.
    static const QList<RouteDef> table = buildTable();
    return table;
}

const RouteDef &unknownRoute()
{
    // Stands outside the table, so find returns nullptr for "/notFound" too, and a caller that
    // wants this page has to ask for it here. Its title key is empty.
    static const RouteDef route{u"/notFound"_s, u"NotFoundPage"_s, {}, {}, {}};
    return route;
}

const RouteDef *find(const QString &name)
{
    // A linear search with an exact, case-sensitive comparison: "/danmuapi" does not find
    // "/danMuApi".
    for (const RouteDef &r : pages()) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

std::optional<QVariantMap> checkArgs(const RouteDef &route, const QVariantMap &args, QString *error)
{
    // Starts from a copy, so arguments the route does not list stay in the answer unchanged and
    // the caller's map is not touched. Checking stops at the first bad argument in the route's
    // order. `error` must not be null, as it is written without a test on failure; on success it
    // keeps its old value.
    QVariantMap out = args;
    for (const RouteArg &arg : route.args) {
        const auto it = args.constFind(arg.name);
        // A value that is present but invalid or null, such as undefined or null from QML, counts
        // as not given.
        const bool absent = it == args.constEnd() || !it->isValid() || it->isNull();
        if (absent) {
            if (arg.optional) {
                // Dropping the key lets later code ask with contains(). A null libraryId for
                // "/libraryEdit" is removed here, so that route's binding passes no id instead of
                // reading the null as 0.
                out.remove(arg.name);
                continue;
            }
            *error = u"missing argument "_s + arg.name;
            return std::nullopt;
        }
        if (arg.kind == RouteArg::Kind::Int) {
            const auto n = asInt(*it);
            if (!n) {
                *error = u"argument "_s + arg.name + u" is not a whole number"_s;
                return std::nullopt;
            }
            // Replaces the original value, so a 5.0 from QML is stored as the int 5.
            out.insert(arg.name, *n);
        } else {
            // Text is not converted: a number given as albumId is an error, not "5".
            if (it->typeId() != QMetaType::QString) {
                *error = u"argument "_s + arg.name + u" is not a text"_s;
                return std::nullopt;
            }
        }
    }
    return out;
}

} // namespace AppRoutes
