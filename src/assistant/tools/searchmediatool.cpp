/*
 * Answers a media search by asking several libraries at once and merging what they return. call()
 * checks the arguments, reads the library records from the database, keeps those of the wanted
 * kind and sorts them, then starts one searchLibrary() per library. Each of these talks to a
 * facade and turns its records into rows of one common shape, so video, music and audiobook hits
 * can share a list. The rows are joined in library order, narrowed by keyword and described in one
 * sentence. A library that fails is counted and leaves the others' hits untouched.
 */
#include "assistant/tools/searchmediatool.h"

#include "assistant/tools/toolanswers.h"
#include "core/db/databaseservice.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// A keyword longer than this is no title anyone types; it is refused before any request.
constexpr qsizetype kMaxKeywordLength = 500;

// A missing key reads as undefined and an explicit JSON null as null; both count as absent. An
// empty string does not, so it is taken as a given value.
bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// A lower rank is searched and listed earlier. A type without a case gets 99 and so sorts behind
// the listed ones, which end at 8; a new type needs its own case to come before that.
int typeRank(int type)
{
    switch (type) {
    case LibraryType::Emby:
        return 0;
    case LibraryType::Jellyfin:
        return 1;
    case LibraryType::FeiNiuMovie:
        return 2;
    case LibraryType::TavolenPro:
        return 3;
    case LibraryType::Navidrom:
        return 4;
    case LibraryType::Subsonic:
        return 5;
    case LibraryType::Audiobookshelf:
        return 6;
    case LibraryType::AppleCms:
        return 7;
    case LibraryType::GdMusic:
        return 8;
    default:
        return 99;
    }
}

// The present, non-empty parts joined by " / ".
QString joinParts(std::initializer_list<QString> parts)
{
    QStringList kept;
    for (const QString &p : parts) {
        if (!p.isEmpty())
            kept << p;
    }
    return kept.join(u" / "_s);
}

// Artists without a name are skipped, so no stray slash appears: names "A", "" and "B" give "A/B".
QString artistNames(const QList<ArtistBean> &artists)
{
    QStringList names;
    for (const ArtistBean &a : artists) {
        if (!a.nameText().isEmpty())
            names << a.nameText();
    }
    return names.join(u'/');
}

} // namespace

SearchMediaTool::SearchMediaTool(AiToolDeps deps)
    : m_deps(deps)
{
}

QString SearchMediaTool::name() const
{
    return u"search_media"_s;
}

// Blanks around the value and its case do not matter: " Movie " becomes "vod" and "Song" becomes
// "music". The result picks both the library types and the facade, so a new spelling belongs here
// and a new kind needs a branch in searchLibrary() too.
QString SearchMediaTool::normalizeMediaType(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == u"vod"_s || v == u"video"_s || v == u"movie"_s || v == u"series"_s)
        return u"vod"_s;
    if (v == u"music"_s || v == u"song"_s || v == u"artist"_s || v == u"album"_s || v == u"music_artist"_s
        || v == u"music_album"_s)
        return u"music"_s;
    if (v == u"audiobook"_s || v == u"audio_book"_s)
        return u"audiobook"_s;
    return {};
}

QList<LibraryBean> SearchMediaTool::orderLibraries(QList<LibraryBean> libraries)
{
    // The comparison goes on to the next key only on a tie, which keeps it a strict ordering as
    // the sort demands. Libraries equal in all three keys keep the order the database gave them.
    std::stable_sort(libraries.begin(), libraries.end(), [](const LibraryBean &a, const LibraryBean &b) {
        const int ra = typeRank(a.typeCode());
        const int rb = typeRank(b.typeCode());
        if (ra != rb)
            return ra < rb;
        if (a.sortIndexValue() != b.sortIndexValue())
            return a.sortIndexValue() < b.sortIndexValue();
        return a.nameText() < b.nameText();
    });
    return libraries;
}

QString SearchMediaTool::normalizeSearchText(const QString &text)
{
    // Being static, the pattern is compiled once and shared by later calls. The Unicode option
    // lets \s match blanks beyond ASCII, such as the full-width space.
    static const QRegularExpression noise(
        u"[\\s\\-_.,!?;:/\\\\|(){}\\[\\]<>\"'`~\\x{00B7}\\x{2022}\\x{2026}\\x{FF0C}\\x{FF01}\\x{FF1F}\\x{FF1B}"
        "\\x{FF1A}\\x{3002}\\x{3001}]+"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    // Title and keyword both pass through here, so they match despite different spacing or marks:
    // "Spider-Man: Home" becomes "spidermanhome", which contains the key of "spider man".
    return text.trimmed().toLower().remove(noise);
}

QList<MediaSearchItem> SearchMediaTool::filterByKeyword(const QList<MediaSearchItem> &items, const QString &keyword)
{
    if (items.isEmpty())
        return items;
    const QString key = normalizeSearchText(keyword);
    // Length is counted in code points after normalizing, so a character outside the basic plane
    // counts as one although QString stores it as two units. A keyword such as "a!" shrinks to "a"
    // and filters nothing.
    if (key.toUcs4().size() < 2)
        return items;
    QList<MediaSearchItem> kept;
    for (const MediaSearchItem &item : items) {
        // The subtitle of a video holds year, area and language, which would match by accident, so
        // its title alone is compared. For music and audiobooks the subtitle can name the artist
        // or author, so a search for a singer also keeps songs whose titles lack that name.
        const QString text = item.mediaType == u"vod"_s ? item.title : item.title + u' ' + item.subtitle;
        const QString normalized = normalizeSearchText(text);
        if (!normalized.isEmpty() && normalized.contains(key))
            kept << item;
    }
    // When no row matches, the servers' own hits are returned whole, since a server may match on
    // fields these rows do not show.
    return kept.isEmpty() ? items : kept;
}

QString SearchMediaTool::summary(const MediaSearchResult &result, int failed)
{
    // With 3 libraries, 5 hits and 1 failure the sentence reports 3 libraries searched, 5 results
    // and 1 failed; the library count includes the failed one. Without failures this part is empty
    // and adds nothing.
    const QString part = failed == 0 ? QString() : u"，"_s + QString::number(failed) + u" 个资源库搜索失败"_s;
    if (result.items.isEmpty())
        return u"没有在当前资源库中找到“"_s + result.keyword + u"”"_s + part + u"。"_s;
    return u"已在 "_s + QString::number(result.libraryCount) + u" 个资源库中搜索“"_s + result.keyword + u"”，找到 "_s
           + QString::number(result.items.size()) + u" 个结果"_s + part + u"。"_s;
}

MediaSearchItem SearchMediaTool::videoItem(const VideoBean &video, const LibraryBean &library)
{
    MediaSearchItem item;
    item.mediaType = u"vod"_s;
    item.itemType = u"video"_s;
    item.libraryId = int(library.idValue());
    item.libraryName = library.nameText();
    item.id = video.id;
    item.title = video.name;
    // Empty parts vanish together with their separator: year "2020", no area and language
    // "English" give "2020 / English".
    item.subtitle = joinParts({video.year, video.area, video.language});
    item.cover = video.cover;
    item.overview = video.overview;
    item.source = video;
    return item;
}

QList<MediaSearchItem> SearchMediaTool::musicItems(const MusicSearchResultBean &found, const LibraryBean &library)
{
    QList<MediaSearchItem> out;
    // The library id comes from the record while the name comes from the library searched. The
    // reference to library is good for as long as this call runs, which is as long as the lambda
    // is used.
    const auto row = [&library](const QString &itemType, qint64 libraryId) {
        MediaSearchItem item;
        item.mediaType = u"music"_s;
        item.itemType = itemType;
        item.libraryId = int(libraryId);
        item.libraryName = library.nameText();
        return item;
    };
    // A section the server left out is read as an empty list. Rows come out as artists, then
    // albums, then songs.
    for (const ArtistBean &a : found.artists.value_or(QList<ArtistBean>())) {
        if (a.idText().isEmpty())
            continue;
        MediaSearchItem item = row(u"artist"_s, a.libraryId);
        item.id = a.idText();
        item.title = a.nameText();
        item.subtitle = u"歌手"_s;
        item.cover = a.cover;
        item.overview = a.content;
        item.source = a;
        out << item;
    }
    for (const AlbumBean &a : found.albums.value_or(QList<AlbumBean>())) {
        if (a.idText().isEmpty())
            continue;
        MediaSearchItem item = row(u"album"_s, a.libraryId);
        item.id = a.idText();
        item.title = a.nameText();
        item.subtitle = joinParts({u"专辑"_s, artistNames(a.artists)});
        item.cover = a.cover;
        item.overview = a.description;
        item.source = a;
        out << item;
    }
    for (const MusicBean &s : found.songs.value_or(QList<MusicBean>())) {
        if (s.idText().isEmpty())
            continue;
        MediaSearchItem item = row(u"song"_s, s.libraryId);
        // A song names its own library.
        item.libraryName = s.libraryName;
        item.id = s.idText();
        item.title = s.nameText();
        // With album "X" and artists "A" and "B" this reads "X / A/B". A song row has no overview,
        // so that field stays empty.
        item.subtitle = joinParts({s.albumText(), artistNames(s.artist.value_or(QList<ArtistBean>()))});
        item.cover = s.cover;
        item.source = s;
        out << item;
    }
    return out;
}

MediaSearchItem SearchMediaTool::audiobookItem(const AudiobookBean &book, const LibraryBean &library)
{
    MediaSearchItem item;
    item.mediaType = u"audiobook"_s;
    item.itemType = u"audiobook"_s;
    item.libraryId = int(book.libraryId);
    item.libraryName = library.nameText();
    item.id = book.id;
    item.title = book.title;
    item.subtitle = book.authorName;
    item.cover = book.cover;
    item.overview = book.description;
    item.source = book;
    return item;
}

// The parameters are taken by value because the coroutine outlives the statement that calls it;
// references to the caller's loop variable could dangle after the first wait.
QCoro::Task<LibrarySearchOutcome> SearchMediaTool::searchLibrary(QString kind, LibraryBean library,
                                                                 CancelTokenPtr cancel, QString keyword)
{
    // An outcome starts as failed, so leaving early without drivers counts this library among the
    // failures.
    LibrarySearchOutcome outcome;
    if (!m_deps.drivers)
        co_return outcome;
    // A driver that throws fails its library only.
    try {
        if (kind == u"vod"_s) {
            // The facade is a local of the coroutine and so stays alive while its search is
            // awaited.
            VideoFacade facade(*m_deps.drivers, library);
            auto searching = facade.searchVideo(cancel, keyword);
            const DriverResult<QList<VideoBean>> r = co_await std::move(searching);
            // Success needs data as well: an answer without data counts as a failure, while an
            // empty list is a successful search with no hits.
            if (r.success && r.data) {
                outcome.success = true;
                for (const VideoBean &v : *r.data) {
                    if (!v.id.isEmpty())
                        outcome.items << videoItem(v, library);
                }
            }
        } else if (kind == u"music"_s) {
            MusicFacade facade(*m_deps.drivers, library);
            auto searching = facade.searchMusic(keyword, cancel);
            const DriverResult<MusicSearchResultBean> r = co_await std::move(searching);
            if (r.success && r.data) {
                outcome.success = true;
                outcome.items = musicItems(*r.data, library);
            }
        } else {
            AudiobookFacade facade(*m_deps.drivers, library);
            auto searching = facade.searchAudiobooks(cancel, keyword);
            const DriverResult<QList<AudiobookBean>> r = co_await std::move(searching);
            if (r.success && r.data) {
                outcome.success = true;
                for (const AudiobookBean &b : *r.data) {
                    if (!b.id.isEmpty())
                        outcome.items << audiobookItem(b, library);
                }
            }
        }
    } catch (const std::exception &e) {
        AppLogger::error(u"AI 搜索资源库失败 => "_s + QString::fromUtf8(e.what()));
        // Rows gathered before the exception are dropped, so a failed outcome never carries half a
        // list.
        outcome = LibrarySearchOutcome{};
    } catch (...) {
        outcome = LibrarySearchOutcome{};
    }
    co_return outcome;
}

QCoro::Task<AiToolResult> SearchMediaTool::call(QJsonObject args, bool approved)
{
    Q_UNUSED(approved)
    const QJsonValue mediaType = args.value(u"media_type"_s);
    // "type" is read only when "media_type" is missing or null. A "media_type" that is present but
    // unknown is refused further down, even if "type" holds a valid kind.
    const QJsonValue kindValue = isAbsent(mediaType) ? args.value(u"type"_s) : mediaType;
    const QString kind = normalizeMediaType(JsonUtil::toStr(kindValue));
    const QString keyword = JsonUtil::toStr(args.value(u"keyword"_s)).trimmed();
    if (keyword.isEmpty())
        co_return ToolAnswer::failed(u"请输入要搜索的关键词"_s);
    // The length is measured after trimming, in UTF-16 units; exactly 500 still passes.
    if (keyword.size() > kMaxKeywordLength)
        co_return ToolAnswer::failed(u"关键词过长，请缩短后再试。"_s);
    if (kind.isEmpty())
        co_return ToolAnswer::failed(u"不支持的搜索类型"_s);
    if (!m_deps.database) {
        co_return ToolAnswer::broken();
    }

    LibraryRepository repository(*m_deps.database, m_deps.settings);
    auto reading = repository.getAllLibraries();
    const DbResult<QList<LibraryBean>> all = co_await std::move(reading);
    if (!all.ok()) {
        AppLogger::error(u"查询媒体库失败 => "_s + all.error());
        co_return ToolAnswer::broken();
    }
    const QList<int> types = LibraryType::libraryTypesOf(kind);
    QList<LibraryBean> libraries;
    for (const LibraryBean &l : all.value()) {
        // A library takes part when its search switch is on, its record has an id and its type
        // belongs to the kind.
        if (l.isSearch == 1 && l.id && types.contains(l.typeCode()))
            libraries << l;
    }
    // Leaving here also guarantees at least one library below, so the test for "all failed" cannot
    // hold by comparing zero with zero.
    if (libraries.isEmpty())
        co_return ToolAnswer::failed(u"当前没有可搜索的资源库"_s);
    libraries = orderLibraries(std::move(libraries));

    // Every search is under way before the first answer is awaited.
    const CancelTokenPtr cancel = std::make_shared<CancelToken>();
    std::vector<QCoro::Task<LibrarySearchOutcome>> running;
    running.reserve(size_t(libraries.size()));
    // A QCoro task begins running when it is called, up to its first real wait, so this loop
    // launches the searches side by side.
    for (const LibraryBean &l : libraries)
        running.push_back(searchLibrary(kind, l, cancel, keyword));
    QList<MediaSearchItem> items;
    int failed = 0;
    // Awaiting in list order keeps the hits in library order whichever server answers first. The
    // total wait is about that of the slowest library, not the sum.
    for (QCoro::Task<LibrarySearchOutcome> &task : running) {
        const LibrarySearchOutcome outcome = co_await std::move(task);
        if (outcome.success)
            items << outcome.items;
        else
            ++failed;
    }

    MediaSearchResult result;
    result.keyword = keyword;
    result.type = kind;
    result.libraryCount = int(libraries.size());
    // The filter sees the merged list, not one library at a time. If one library has a matching
    // row, non-matching rows of the others are dropped too.
    result.items = filterByKeyword(items, keyword);
    AiToolResult answer;
    if (failed == int(libraries.size())) {
        answer.message = u"所有资源库搜索失败，请检查资源库连接或账号状态。"_s;
        result.items.clear();
    } else {
        answer.success = true;
        answer.message = summary(result, failed);
    }
    // The result is moved last because summary() still reads it. It is attached on total failure
    // as well, with the keyword, kind and library count but no items.
    answer.data = std::move(result);
    co_return answer;
}
