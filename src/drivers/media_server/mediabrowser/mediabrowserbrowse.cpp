/*
 * Lists, filters and searches the content of an Emby or Jellyfin server and turns its JSON answers
 * into beans, with isEmby() choosing between the two where paths, fields or image URLs differ. The
 * requests share one path: hold a guard, refuse without a user id, build the query, send it,
 * report an invalid response through httpFailure and a status other than 200 through fromAnswer,
 * then parse. The filter rows carry server parameter names as keys, so a choice made from them can
 * go straight into the query of queryVideoList. On Emby the latest videos take that same way with
 * a fixed sort.
 */
#include "drivers/media_server/mediabrowser/mediabrowserdriver.h"

#include "drivers/media_server/mediabrowser/mediabrowserjson.h"
#include "drivers/media_server/mediabrowser/mediabrowserrest.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"

#include <QDebug>
#include <QJsonArray>

using namespace Qt::StringLiterals;

// --- browsing ----------------------------------------------------------------------------------------

QCoro::Task<DriverResult<QList<CategoryBean>>> MediaBrowserDriver::getVideoLibraries()
{
    using R = DriverResult<QList<CategoryBean>>;
    // The guard is a local of the coroutine, so it is held across each co_await until the
    // coroutine ends. It has to be taken before the first suspension.
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getVideoLibraries"_s));
    HttpRequest request;
    request.url = viewsPath();
    const Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<CategoryBean>>(httpFailure(u"getVideoLibraries"_s, s, FailureStyle::HttpMapping));
    // Only 200 counts as success. Another status, even a 204, becomes a failure built from the
    // answer itself.
    if (s.response.status != 200)
        co_return failed<QList<CategoryBean>>(fromAnswer(s.response));
    const QJsonObject body = MediaBrowserRest::decodeMap(s.response.body);
    if (!body.contains(u"Items"_s))
        co_return R::fail().because(FailureCause::BadAnswer); // a web page, nothing, another shape
    QList<CategoryBean> out;
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        const QJsonObject entry = JsonUtil::toMap(value);
        const QJsonValue type = entry.value(u"CollectionType"_s);
        const QJsonValue name = entry.value(u"Name"_s);
        // A missing or null CollectionType is allowed and means a view without a type. A number or
        // an object in its place, or a name that is not text, drops this one view and keeps the
        // others.
        if ((!type.isUndefined() && !type.isNull() && !type.isString()) || !name.isString()) {
            AppLogger::warning(driverName() + u" getVideoLibraries => skipped a view of the wrong shape"_s);
            continue;
        }
        // Missing and null types both become nullopt here, so the code below has one case to
        // handle for them.
        const std::optional<QString> typeText = type.isString() ? std::optional(type.toString()) : std::nullopt;
        if (!isEmby())
            qDebug().noquote() << u"文件类型 "_s + typeText.value_or(u"null"_s);
        // A view with another type, such as "music", is left out. A view without a type passes,
        // because the empty optional ends the test before any comparison.
        if (typeText && *typeText != u"tvshows"_s && *typeText != u"movies"_s && *typeText != u"boxsets"_s)
            continue;
        CategoryBean c;
        c.id = JsonUtil::toStr(entry.value(u"Id"_s));
        c.name = name.toString();
        c.type = normalizeCollectionType(typeText);
        const QString tag = JsonUtil::getValueByPath<QString>(entry, {u"ImageTags"_s, u"Primary"_s});
        // embyImageUrl can yield no value, and that absence is handed on to the cover instead of
        // being turned into an empty text.
        if (isEmby())
            c.cover = embyImageUrl(library().urlText(), c.id, wideQuery, tag, u"Primary"_s);
        else
            c.cover = jellyfinImageUrl(library().urlText(), c.id, wideQuery, tag, u"Primary"_s);
        out.append(c);
    }
    co_return R::ok(out);
}

// The one request behind the genre, tag and year options, which differ in path, in the operation
// name used for failures and in the mapper. The mapper turns a JSON entry into an OptionBean with
// the filter value first and the label second. The parameters are taken by value because a
// coroutine copies those into its frame, while references could dangle once the caller has
// returned.
template<typename Mapper>
QCoro::Task<DriverResult<QList<OptionBean>>> MediaBrowserDriver::getOptions(QString operation, QString path,
                                                                            QString categoryId, Mapper mapper)
{
    using R = DriverResult<QList<OptionBean>>;
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(operation));
    HttpRequest request;
    request.url = pathPrefix() + path;
    MediaBrowserRest::add(request.query, u"Recursive"_s, u"true"_s);
    MediaBrowserRest::add(request.query, u"SortBy"_s, u"SortName"_s);
    MediaBrowserRest::add(request.query, u"SortOrder"_s, u"Ascending"_s);
    // Narrows the options to those found inside this category instead of the whole server.
    MediaBrowserRest::add(request.query, u"ParentId"_s, categoryId);
    MediaBrowserRest::add(request.query, u"IncludeItemTypes"_s, u"Movie,Series"_s);
    MediaBrowserRest::add(request.query, u"StartIndex"_s, u"0"_s);
    // There is no second page: a category with 80 genres is asked for its first 50 in name order.
    MediaBrowserRest::add(request.query, u"Limit"_s, u"50"_s);
    MediaBrowserRest::add(request.query, u"userId"_s, userId());
    const Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<OptionBean>>(httpFailure(operation, s, FailureStyle::HttpMapping));
    if (s.response.status != 200)
        co_return failed<QList<OptionBean>>(fromAnswer(s.response));
    const QJsonObject body = MediaBrowserRest::decodeMap(s.response.body);
    if (!body.contains(u"Items"_s))
        co_return R::fail();
    QList<OptionBean> out;
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s)) {
        const QJsonObject entry = JsonUtil::toMap(value);
        if (!isEmby() && !entry.value(u"Name"_s).isString())
            continue; // Jellyfin names are text; anything else is a broken entry
        // On Emby an entry gets here whatever its Name holds, and the mapper converts it with
        // toStr.
        out.append(mapper(entry));
    }
    co_return R::ok(out);
}

// This is no coroutine itself. It returns the task of getOptions, which has its own copy of
// categoryId, so nothing in this call needs to outlive it.
QCoro::Task<DriverResult<QList<OptionBean>>> MediaBrowserDriver::getGenreOptions(QString categoryId)
{
    return getOptions(u"getGenreOptions"_s, u"/Genres"_s, categoryId, [](const QJsonObject &e) {
        return OptionBean{JsonUtil::toStr(e.value(u"Id"_s)), JsonUtil::toStr(e.value(u"Name"_s))};
    });
}

QCoro::Task<DriverResult<QList<OptionBean>>> MediaBrowserDriver::getTagOptions(QString categoryId)
{
    return getOptions(u"getTagOptions"_s, u"/Tags"_s, categoryId, [](const QJsonObject &e) {
        return OptionBean{JsonUtil::toStr(e.value(u"Id"_s)), JsonUtil::toStr(e.value(u"Name"_s))};
    });
}

// A year is filtered by its own number, so Name serves as both value and label: "1999" is sent as
// "1999", where genres and tags send their Id.
QCoro::Task<DriverResult<QList<OptionBean>>> MediaBrowserDriver::getYearOptions(QString categoryId)
{
    return getOptions(u"getYearOptions"_s, u"/Years"_s, categoryId, [](const QJsonObject &e) {
        return OptionBean{JsonUtil::toStr(e.value(u"Name"_s)), JsonUtil::toStr(e.value(u"Name"_s))};
    });
}

QCoro::Task<DriverResult<QList<FilterGroupBean>>> MediaBrowserDriver::getFilters(CategoryBean category)
{
    const auto guard = keepAlive();
    // The three queries run side by side.
    auto genres = getGenreOptions(category.id);
    // A QCoro task starts running when it is called, not when it is awaited. All three calls
    // therefore come before the first co_await; awaiting each call on the spot would send the
    // requests one after the other.
    auto tags = getTagOptions(category.id);
    auto years = getYearOptions(category.id);
    // The order of these awaits does not matter: the wait as a whole lasts about as long as the
    // slowest query.
    const DriverResult<QList<OptionBean>> g = co_await genres;
    const DriverResult<QList<OptionBean>> t = co_await tags;
    const DriverResult<QList<OptionBean>> y = co_await years;

    QList<FilterGroupBean> rows;
    const auto optionRow = [&rows](const QString &key, const QString &titleKey,
                                   const DriverResult<QList<OptionBean>> &r) {
        // A query that failed or found nothing only costs its own row. If the tags cannot be read,
        // the genre and year rows still appear and the method still succeeds.
        if (!r.success || !r.data || r.data->isEmpty())
            return;
        FilterGroupBean row;
        // The key is the name of a query parameter, for example GenreIds, which queryVideoList
        // sends unchanged when it comes back in the filter map.
        row.key = key;
        row.title = translate(titleKey);
        // The row opens with an entry labelled "all" that has an empty value; the server's options
        // follow in the order received.
        row.options.append(OptionBean{QString(), translate(u"all"_s)});
        row.options.append(*r.data);
        rows.append(row);
    };
    // Each row says what it filters by.
    optionRow(u"GenreIds"_s, u"type"_s, g);
    optionRow(u"TagIds"_s, u"tag"_s, t);
    optionRow(u"Years"_s, u"year"_s, y);

    // Pairs of a translation key and the SortBy value it stands for. The list is static and built
    // once, so it holds keys and leaves translate() to each call; stored texts would keep the
    // language of the first call. Most values end in SortName, which puts entries that are
    // otherwise equal in name order.
    static const QList<std::pair<QString, QString>> sorts{
        {u"sort_title"_s, u"SortName"_s},
        {u"sort_date_created"_s, u"DateCreated,SortName"_s},
        {u"sort_release_date"_s, u"ProductionYear,PremiereDate,SortName"_s},
        {u"sort_imdb_rating"_s, u"CommunityRating,SortName"_s},
        {u"sort_parental_rating"_s, u"OfficialRating,SortName"_s},
        {u"sort_director"_s, u"Director,SortName"_s},
        {u"sort_year"_s, u"ProductionYear,SortName"_s},
        {u"sort_critic_rating"_s, u"CriticRating,SortName"_s},
        {u"sort_play_date"_s, u"SeriesDatePlayed,SortName"_s},
        {u"sort_runtime"_s, u"Runtime,SortName"_s},
        {u"sort_play_count"_s, u"PlayCount,SortName"_s},
        {u"sort_random"_s, u"Random"_s},
        {u"sort_resolution"_s, u"Resolution,SortName"_s},
        {u"sort_container"_s, u"Container,SortName"_s},
        {u"sort_filename"_s, u"IsFolder,Filename"_s},
        {u"sort_bitrate"_s, u"TotalBitrate,SortName"_s},
        {u"sort_last_episode_release"_s, u"LastContentPremiereDate,SortName"_s},
        {u"sort_last_episode_added"_s, u"DateLastContentAdded,SortName"_s},
    };
    FilterGroupBean sort;
    sort.key = u"SortBy"_s;
    sort.title = translate(u"sort"_s);
    // The pairs hold the label first, but OptionBean takes the value first, so the two change
    // places here.
    for (const auto &[label, value] : sorts)
        sort.options.append(OptionBean{value, translate(label)});
    // The sort and order rows need no answer from the server. They are added even when all three
    // queries fail, so the result has at least these two rows.
    rows.append(sort);

    FilterGroupBean order;
    order.key = u"SortOrder"_s;
    order.title = translate(u"order"_s);
    order.options = {OptionBean{u"Ascending"_s, translate(u"order_ascending"_s)},
                     OptionBean{u"Descending"_s, translate(u"order_descending"_s)}};
    rows.append(order);
    co_return DriverResult<QList<FilterGroupBean>>::ok(rows);
}

// The argument called page is an item offset: it is passed on as startIndex and sent as
// StartIndex. A caller continues with nextStartIndex from the last answer, for example 0 and then
// 30, and not with 0 and then 1.
QCoro::Task<DriverResult<VideoPageBean>> MediaBrowserDriver::getVideoList(CategoryBean category, int page,
                                                                          FilterMap filter)
{
    const auto guard = keepAlive();
    co_return co_await queryVideoList(std::move(category), page, std::move(filter),
                                      isEmby() ? FailureStyle::HttpMapping : FailureStyle::Plain);
}

// Does the work for getVideoList and for getLatestVideos on Emby. The style argument affects only
// how an invalid response is reported, not the request or the parsing.
QCoro::Task<DriverResult<VideoPageBean>> MediaBrowserDriver::queryVideoList(CategoryBean category, int startIndex,
                                                                            FilterMap filter, FailureStyle style)
{
    using R = DriverResult<VideoPageBean>;
    const auto guard = keepAlive();
    const QString operation = u"getVideoList"_s;
    // This test must come before the URL is built, since the user id becomes part of the path.
    if (!hasUserId())
        co_return R::fail(notSignedIn(operation));
    HttpRequest request;
    request.url = pathPrefix() + u"/Users/"_s + userId() + u"/Items"_s;
    MediaBrowserRest::add(request.query, u"ParentId"_s, category.id);
    MediaBrowserRest::add(request.query, u"Recursive"_s, u"true"_s);
    MediaBrowserRest::add(request.query, u"StartIndex"_s, QString::number(startIndex));
    MediaBrowserRest::add(request.query, u"Limit"_s, u"30"_s);
    MediaBrowserRest::add(request.query, u"Fields"_s,
                          isEmby() ? MediaBrowserRest::kItemFields + u",CommunityRating"_s
                                   : MediaBrowserRest::kItemFields);
    // Any category type other than "movies" asks for series, a category without a type included. A
    // filter entry with the same parameter name can still replace this.
    MediaBrowserRest::add(request.query, u"IncludeItemTypes"_s,
                          category.type == u"movies"_s ? u"Movie"_s : u"Series"_s);
    // The filter is applied last so that it wins over the defaults above. With Limit=10 and
    // Years=1999 in the filter, the query's Limit changes from 30 to 10 and Years is added.
    // Appending without the search would send Limit twice.
    for (auto it = filter.begin(); it != filter.end(); ++it) {
        // Names are compared exactly, case included, so a filter key has to be spelled as it is
        // above to replace a default.
        auto same = std::find_if(request.query.begin(), request.query.end(),
                                 [&it](const auto &item) { return item.first == it.key(); });
        if (same != request.query.end())
            same->second = it.value();
        else
            MediaBrowserRest::add(request.query, it.key(), it.value());
    }
    Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<VideoPageBean>(httpFailure(operation, s, style));
    if (s.response.status != 200)
        co_return failed<VideoPageBean>(fromAnswer(s.response));
    // The body is moved into the parser and must not be read from s afterwards. That is why both
    // failure checks, which need the response, stand before this line and why s is not const.
    VideoItemList list = readVideoItems(std::move(s.response.body), u"Items"_s, isEmby(), itemContext());
    // An answer without the list is a failure, while a list with no entries goes on and gives an
    // empty page.
    if (!list.hasList)
        co_return R::fail();
    VideoPageBean page;
    const QJsonValue total = list.total;
    if (isEmby()) {
        page.total = JsonUtil::toInt64(total);
    } else {
        // Jellyfin's total has to be a whole number. A missing or text value fails isDouble(). For
        // 12.5, toInteger() falls back to 0, which differs from 12.5, so the page fails; 12.0
        // gives 12 and passes.
        if (!total.isDouble() || total.toDouble() != static_cast<double>(total.toInteger()))
            co_return failed<VideoPageBean>(otherFailure(operation, u"\"TotalRecordCount\" is not an integer"_s));
        page.total = total.toInteger();
    }
    // Skipped items count too: the next page starts where the server's page ended.
    page.nextStartIndex = startIndex + list.sent;
    // A page that starts at 30 and was sent 30 entries, two of them unreadable, returns 28 items
    // and still points to 60. The two are only logged.
    for (const QString &error : std::as_const(list.skipped))
        AppLogger::warning(driverName() + u' ' + operation + u" => skipped an item: "_s + error);
    page.items = std::move(list.items);
    co_return R::ok(std::move(page));
}

// The newest items of a category, fetched in two ways: Emby reuses the normal list query, Jellyfin
// has a request of its own.
QCoro::Task<DriverResult<QList<VideoBean>>> MediaBrowserDriver::getLatestVideos(CategoryBean category)
{
    using R = DriverResult<QList<VideoBean>>;
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getLatestVideos"_s));
    // On Emby the latest videos are the first page of the category, sorted by creation date from
    // new to old. The two entries replace nothing, since the base query sets no sort, and its
    // limit of 30 applies here too.
    if (isEmby()) {
        FilterMap newest;
        newest.insert(u"SortBy"_s, u"DateCreated,SortName"_s);
        newest.insert(u"SortOrder"_s, u"Descending"_s);
        const DriverResult<VideoPageBean> page = co_await queryVideoList(category, 0, std::move(newest),
                                                                         FailureStyle::HttpMapping);
        if (page.success && page.data)
            co_return R::ok(page.data->items);
        co_return R::fail();
    }
    HttpRequest request;
    // The path has no pathPrefix(), because the Emby branch has already returned and only Jellyfin
    // gets here.
    request.url = u"/Users/"_s + userId() + u"/Items/Latest"_s;
    MediaBrowserRest::add(request.query, u"ParentId"_s, category.id);
    MediaBrowserRest::add(request.query, u"ImageTypeLimit"_s, u"1"_s);
    MediaBrowserRest::add(request.query, u"EnableImageTypes"_s, u"Primary,Backdrop,Thumb"_s);
    MediaBrowserRest::add(request.query, u"Fields"_s,
                          u"BasicSyncInfo,CanDelete,CanDownload,PrimaryImageAspectRatio,ProductionYear"_s);
    Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<VideoBean>>(httpFailure(u"getLatestVideos"_s, s, FailureStyle::Plain));
    if (s.response.status != 200)
        co_return failed<QList<VideoBean>>(fromAnswer(s.response));
    // Jellyfin answers this request with a bare JSON array instead of an object around it, so
    // there is no key name to give to the parser.
    VideoItemList list = readVideoItems(std::move(s.response.body), QString(), isEmby(), itemContext());
    // as_const makes the loop use const iterators; on a non-const QList a range loop may detach
    // and copy the shared data.
    for (const QString &error : std::as_const(list.skipped))
        AppLogger::warning(driverName() + u" getLatestVideos => skipped an item: "_s + error);
    co_return R::ok(std::move(list.items));
}

QCoro::Task<DriverResult<QList<VideoBean>>> MediaBrowserDriver::searchVideo(CancelTokenPtr cancel, QString keyword)
{
    using R = DriverResult<QList<VideoBean>>;
    const auto guard = keepAlive();
    const QString operation = u"searchVideo"_s;
    if (!hasUserId())
        co_return R::fail(notSignedIn(operation));
    HttpRequest request;
    // Emby searches through the user's normal item list, Jellyfin through its search hints. The
    // two answers hold their list under different keys, so this choice and the one of key below
    // must stay in step.
    request.url = isEmby() ? u"/emby/Users/"_s + userId() + u"/Items"_s : u"/Search/Hints"_s;
    MediaBrowserRest::add(request.query, u"SearchTerm"_s, keyword);
    MediaBrowserRest::add(request.query, u"IncludeItemTypes"_s, u"Movie,Series"_s);
    MediaBrowserRest::add(request.query, u"Limit"_s, u"30"_s);
    // The hints path names no user, so the id has to be in the query. On Emby it is in the path as
    // well.
    MediaBrowserRest::add(request.query, u"UserId"_s, userId());
    MediaBrowserRest::add(request.query, u"Recursive"_s, u"true"_s);
    MediaBrowserRest::add(request.query, u"Fields"_s, MediaBrowserRest::kItemFields);
    MediaBrowserRest::add(request.query, u"SortBy"_s, u"SortName"_s);
    // Of the queries here only the search hands a cancel token to its request. It must be set
    // before send() is given the request.
    request.cancel = std::move(cancel);
    Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<VideoBean>>(httpFailure(operation, s,
                                                       isEmby() ? FailureStyle::HttpMapping : FailureStyle::Plain));
    if (s.response.status != 200)
        co_return failed<QList<VideoBean>>(fromAnswer(s.response));
    const QString key = isEmby() ? u"Items"_s : u"SearchHints"_s;
    VideoItemList list = readVideoItems(std::move(s.response.body), key, isEmby(), itemContext());
    // No hits means an empty list and a success; only an answer without the list fails.
    if (!list.hasList)
        co_return R::fail();
    for (const QString &error : std::as_const(list.skipped))
        AppLogger::warning(driverName() + u' ' + operation + u" => skipped an item: "_s + error);
    co_return R::ok(std::move(list.items));
}

// --- home rows ---------------------------------------------------------------------------------------

QCoro::Task<DriverResult<QList<VideoBean>>> MediaBrowserDriver::getRandomVideos()
{
    using R = DriverResult<QList<VideoBean>>;
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getRandomVideos"_s));
    HttpRequest request;
    // This path names no user, unlike the one in queryVideoList, so the user id goes along as a
    // parameter.
    request.url = pathPrefix() + u"/Items"_s;
    MediaBrowserRest::add(request.query, u"Limit"_s, u"10"_s);
    MediaBrowserRest::add(request.query, u"UserId"_s, userId());
    MediaBrowserRest::add(request.query, u"EnableImageTypes"_s, u"Primary,Backdrop,Thumb"_s);
    MediaBrowserRest::add(
        request.query, u"Fields"_s,
        u"BasicSyncInfo,PrimaryImageAspectRatio,ProductionYear,Overview,ImageTags,Genres,SeriesInfo"_s);
    // The server does the drawing: it shuffles the movies and series and returns the first ten, so
    // two calls usually give different rows. No start index is sent, as pages of a random order
    // would not fit together.
    MediaBrowserRest::add(request.query, u"SortBy"_s, u"Random"_s);
    MediaBrowserRest::add(request.query, u"IncludeItemTypes"_s, u"Movie,Series"_s);
    MediaBrowserRest::add(request.query, u"Recursive"_s, u"true"_s);
    Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<VideoBean>>(httpFailure(u"getRandomVideos"_s, s, detailStyle()));
    if (s.response.status != 200)
        co_return failed<QList<VideoBean>>(fromAnswer(s.response));
    VideoItemList list = readVideoItems(std::move(s.response.body), u"Items"_s, isEmby(), itemContext());
    for (const QString &error : std::as_const(list.skipped))
        AppLogger::warning(driverName() + u" getRandomVideos => skipped an item: "_s + error);
    co_return R::ok(std::move(list.items));
}

// The videos the user has begun but not finished, the last played first. Entries go through
// parseResumeItem and not through readVideoItems, as they become a bean type of their own.
QCoro::Task<DriverResult<QList<ResumeItemBean>>> MediaBrowserDriver::getResumeList()
{
    using R = DriverResult<QList<ResumeItemBean>>;
    const auto guard = keepAlive();
    if (!hasUserId())
        co_return R::fail(notSignedIn(u"getResumeList"_s));
    HttpRequest request;
    request.url = pathPrefix() + u"/Users/"_s + userId() + u"/Items/Resume"_s;
    MediaBrowserRest::add(request.query, u"Recursive"_s, u"true"_s);
    MediaBrowserRest::add(request.query, u"EnableImageTypes"_s, u"Primary,Backdrop,Thumb"_s);
    MediaBrowserRest::add(request.query, u"ImageTypeLimit"_s, u"1"_s);
    MediaBrowserRest::add(request.query, u"Fields"_s,
                          u"BasicSyncInfo,CanDelete,CanDownload,PrimaryImageAspectRatio,ProgramPrimaryImageAspectRatio,"
                          "ProductionYear,Status,EndDate"_s);
    // Keeps half-heard audio out of the row, which the servers can otherwise list as resumable
    // too.
    MediaBrowserRest::add(request.query, u"MediaTypes"_s, u"Video"_s);
    MediaBrowserRest::add(request.query, u"Limit"_s, u"50"_s);
    MediaBrowserRest::add(request.query, u"SortBy"_s, u"DatePlayed"_s);
    MediaBrowserRest::add(request.query, u"SortOrder"_s, u"Descending"_s);
    const Sent s = co_await send(request);
    if (!s.response.valid)
        co_return failed<QList<ResumeItemBean>>(httpFailure(u"getResumeList"_s, s, detailStyle()));
    if (s.response.status != 200)
        co_return failed<QList<ResumeItemBean>>(fromAnswer(s.response));
    const QJsonObject body = MediaBrowserRest::decodeMap(s.response.body);
    // This check tells an unusable answer, which fails, from a user with nothing to resume, who
    // gets an empty list and a success.
    if (!MediaBrowserRest::hasList(body, u"Items"_s))
        co_return R::fail();
    QList<ResumeItemBean> out;
    // The context is made once and shared by all entries of the answer.
    const ItemContext ctx = itemContext();
    // Each entry yields one bean, in the server's order. Nothing is skipped or logged on this
    // path, so the result is as long as the list.
    for (const QJsonValue &value : JsonUtil::getList(body, u"Items"_s))
        out.append(parseResumeItem(JsonUtil::toMap(value), isEmby(), ctx));
    co_return R::ok(out);
}
