/*
 * Turns a music search API with a single address into songs, play links, lyrics and covers. The
 * song requests pass through get(), which rebuilds the headers and sends; the "types" item of the
 * query selects what is asked for. search() yields songs that carry separate ids for cover, link
 * and lyrics, and getMusicDetail() later trades those ids for the real values, so a song has to
 * keep them between the two calls. A failed transfer and an answer of the wrong JSON shape are
 * both logged and returned with a cause.
 */
#include "drivers/music/gdmusicdriver.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

bool gdIsWebAddress(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

// Unset and empty count alike, so a field that an earlier lookup left as empty text is asked for
// again by the next getMusicDetail().
bool gdIsEmpty(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

const QString kGdShape = u"the answer is not JSON of the expected shape"_s;

} // namespace

GdMusicDriver::GdMusicDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

QCoro::Task<HeaderMap> GdMusicDriver::buildHeaders()
{
    HeaderMap h{{u"User-Agent"_s, userAgent()}};
    const QMap<QString, QString> extra = library().headerMap();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (!isSendableHeader(it.key(), it.value()))
            continue;
        // The name is compared without regard to case, so a library entry "user-agent" replaces
        // the default value under the one key set above.
        if (it.key().compare(u"User-Agent"_s, Qt::CaseInsensitive) == 0)
            h.insert(u"User-Agent"_s, it.value());
        else
            h.insert(it.key(), it.value());
    }
    setHeaders(h);
    co_return h;
}

QCoro::Task<HttpResponse> GdMusicDriver::get(QueryItems query, CancelTokenPtr cancel)
{
    HttpRequest request;
    // Left empty because the request goes to the library's own address; the query alone tells one
    // call from another.
    request.url = QString();
    request.query = std::move(query);
    // Built anew for each request, so a change to the library's headers takes effect with the next
    // call.
    request.headers = co_await buildHeaders();
    request.timeoutMs = m_timeoutMs;
    request.cancel = std::move(cancel);
    HttpClientPtr c = client();
    // Without a client the caller still gets an answer, holding only an error text, instead of a
    // null pointer being used.
    if (!c) {
        HttpResponse none;
        none.error = u"no HTTP client"_s;
        co_return none;
    }
    co_return co_await c->send(std::move(request));
}

QCoro::Task<DriverResult<QVariant>> GdMusicDriver::checkAvailable()
{
    QString error;
    // The probe writes its error text through the pointer. The text only feeds the log; the result
    // goes back to the caller unchanged.
    const DriverResult<QVariant> r = co_await probeRoot(m_timeoutMs, &error);
    if (!error.isEmpty())
        AppLogger::error(u"GDMusic 检测失败 => "_s + error);
    co_return r;
}

// The ids for cover, link and lyrics are stored beside the song's own id, because getMusicDetail()
// and the two getters below send those and not the song id.
MusicBean GdMusicDriver::parseSong(const QJsonObject &item) const
{
    MusicBean m;
    m.libraryId = library().idValue();
    m.libraryName = library().nameText();
    m.name = JsonUtil::getString(item, u"name"_s);
    m.id = JsonUtil::getString(item, u"id"_s);
    m.coverId = JsonUtil::getString(item, u"pic_id"_s);
    m.urlId = JsonUtil::getString(item, u"url_id"_s);
    m.lyricsId = JsonUtil::getString(item, u"lyric_id"_s);
    m.album = JsonUtil::getString(item, u"album"_s);
    QList<ArtistBean> artists;
    // The elements are read as plain texts, so each artist gets a name and the library id but no
    // id of its own.
    for (const QJsonValue &a : JsonUtil::getList(item, u"artist"_s)) {
        ArtistBean artist;
        artist.name = JsonUtil::toStr(a);
        artist.libraryId = m.libraryId;
        artists.append(artist);
    }
    m.artist = artists;
    m.type = u"Audio"_s;
    return m;
}

QCoro::Task<DriverResult<MusicSearchResultBean>> GdMusicDriver::search(CancelTokenPtr cancel, QString keyword)
{
    using R = DriverResult<MusicSearchResultBean>;
    // Asks for one page of 50 songs, so further hits are not fetched. The cancel token travels
    // with the request.
    QueryItems query;
    query << qMakePair(u"types"_s, std::optional<QString>(u"search"_s))
          << qMakePair(u"name"_s, std::optional<QString>(keyword))
          << qMakePair(u"count"_s, std::optional<QString>(u"50"_s))
          << qMakePair(u"pages"_s, std::optional<QString>(u"1"_s));
    const HttpResponse r = co_await get(std::move(query), cancel);
    if (!r.valid) {
        const QString text = httpFailureText(r);
        logFailure(u"search"_s, text);
        co_return R::fail(text).because(failureCauseOf(r));
    }
    if (r.status != 200)
        co_return R::fromResponse(r.status, r.statusText);
    const QJsonValue body = JsonUtil::parse(r.body);
    if (!body.isArray()) {
        // A page or an empty answer is no song list.
        logFailure(u"search"_s, kGdShape);
        co_return R::fail(kGdShape).because(FailureCause::BadAnswer);
    }
    QList<MusicBean> songs;
    for (const QJsonValue &v : body.toArray())
        songs.append(parseSong(JsonUtil::toMap(v)));
    // An empty JSON array is well formed but still ends as a failure with a translated text, so a
    // success holds at least one song.
    if (songs.isEmpty())
        co_return R::fail(translate(u"search_song"_s));
    MusicSearchResultBean result;
    result.songs = songs;
    co_return R::ok(result);
}

// The shared lookup behind covers and lyrics. A cover, for example, sends "types" = "pic" with the
// cover id and reads the member "url"; `operation` only names the call in the log.
QCoro::Task<DriverResult<QString>> GdMusicDriver::getMember(QString operation, QString type, QString id, QString member)
{
    using R = DriverResult<QString>;
    QueryItems query;
    query << qMakePair(u"types"_s, std::optional<QString>(type)) << qMakePair(u"id"_s, std::optional<QString>(id));
    const HttpResponse r = co_await get(std::move(query));
    if (!r.valid) {
        const QString text = httpFailureText(r);
        logFailure(operation, text);
        co_return R::fail(text).because(failureCauseOf(r));
    }
    if (r.status != 200)
        co_return R::fromResponse(r.status, r.statusText);
    const QJsonValue body = JsonUtil::parse(r.body);
    if (!body.isObject()) {
        logFailure(operation, kGdShape);
        co_return R::fail(kGdShape).because(FailureCause::BadAnswer);
    }
    // A missing member fails without a text. A member that is there is a success even when its
    // text is empty.
    if (!body.toObject().contains(member))
        co_return R::fail();
    co_return R::ok(JsonUtil::getString(body, member));
}

QCoro::Task<DriverResult<QString>> GdMusicDriver::getMusicCover(MusicBean music)
{
    // The task of getMember() is returned as it is; its arguments are passed by value, so nothing
    // depends on `music` afterwards. A missing id goes out as empty text.
    return getMember(u"getMusicCover"_s, u"pic"_s, music.coverId.value_or(QString()), u"url"_s);
}

QCoro::Task<DriverResult<QString>> GdMusicDriver::getMusicLyric(MusicBean music)
{
    return getMember(u"getMusicLyric"_s, u"lyric"_s, music.lyricsId.value_or(QString()), u"lyric"_s);
}

QCoro::Task<DriverResult<MusicBean>> GdMusicDriver::getMusicDetail(MusicBean music)
{
    using R = DriverResult<MusicBean>;
    // A song that already has a link skips this request and keeps its link.
    if (gdIsEmpty(music.url)) {
        QueryItems query;
        query << qMakePair(u"types"_s, std::optional<QString>(u"url"_s))
              << qMakePair(u"id"_s, std::optional<QString>(music.urlId.value_or(QString())))
              << qMakePair(u"br"_s, std::optional<QString>(u"999"_s));
        const HttpResponse r = co_await get(std::move(query));
        if (!r.valid) {
            const QString text = httpFailureText(r);
            logFailure(u"getMusicDetail"_s, text);
            co_return R::fail(text).because(failureCauseOf(r));
        }
        // Another status leaves the link empty and goes on to lyrics and cover, while a failed
        // transfer or a wrong shape ends the method. A successful result can therefore still lack
        // a link.
        if (r.status == 200) {
            const QJsonValue body = JsonUtil::parse(r.body);
            if (!body.isObject()) {
                logFailure(u"getMusicDetail"_s, kGdShape);
                co_return R::fail(kGdShape).because(FailureCause::BadAnswer);
            }
            const QString url = JsonUtil::getString(body, u"url"_s);
            // The player opens what it is given: only a web address is taken.
            music.url = gdIsWebAddress(url) ? url : QString();
        }
    }
    // Lyrics and cover are extras: when their lookup fails the field stays as it was and the song
    // is still returned as a success.
    if (gdIsEmpty(music.lyrics)) {
        const DriverResult<QString> lyric = co_await getMusicLyric(music);
        if (lyric.success)
            music.lyrics = *lyric.data;
    }
    if (gdIsEmpty(music.cover)) {
        const DriverResult<QString> cover = co_await getMusicCover(music);
        if (cover.success)
            music.cover = *cover.data;
    }
    co_return R::ok(music);
}
