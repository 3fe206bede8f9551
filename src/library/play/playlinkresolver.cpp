/*
 * Turns a library's play link into the address, headers and start second a player needs.
 * addressSteps follows the link through ".strm" files, redirects and play pages; openingSteps adds
 * headers, start and proxy; allSteps chains the two, and songSteps is a shorter walk for music.
 * The driver of the request's library decides which steps apply. A request can be cancelled at any
 * await, so the token is checked again after each one before the result is used.
 */
#include "library/play/playlinkresolver.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "library/driver/drivermanager.h"
#include "library/driver/httpdriver.h"
#include "library/play/playaddress.h"
#include "library/play/streamproxy.h"

#include <QCoroSignal>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

bool isCancelled(const CancelTokenPtr &token)
{
    // A request without a token cannot be cancelled.
    return token && token->isCancelled();
}

bool isHttpAddress(const QString &url)
{
    const QUrl u(url);
    if (!u.isValid())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

// Hands the play page to the parser and waits for its answer or for the request's end.
QCoro::Task<PlayLinkResult> parsePlayPage(CmsPlayParser *parser, QString url, CancelTokenPtr cancel)
{
    // Shared with the parser's continuations and the token's, so that it outlives the signal
    // that resumes this coroutine.
    const auto wait = std::make_shared<CmsParseWait>();
    if (cancel) {
        const std::weak_ptr<CmsParseWait> weak = wait;
        // The lambda holds a weak pointer because the connection lasts as long as the wait object:
        // a shared one would let the object keep itself alive for as long as the token exists.
        QObject::connect(cancel.get(), &CancelToken::cancelled, wait.get(), [weak] {
            // The lock keeps the object alive during finish, whose signal resumes the coroutine
            // and may thereby release the other references.
            if (const std::shared_ptr<CmsParseWait> w = weak.lock())
                w->finish(false, QString());
        });
    }
    parser->parse(
        url, [wait](const QString &address) { wait->finish(true, address); },
        [wait](const QString &message) { wait->finish(false, message); });
    // The parser may answer inside parse itself. The signal has then already been sent, and
    // awaiting it now would never end, so done is checked first.
    if (!wait->done)
        co_await qCoro(wait.get(), &CmsParseWait::finished);
    // Comes before the ok check, since cancelling also finishes the wait with ok false and an
    // empty text, which would otherwise be reported as a failure without a message.
    if (isCancelled(cancel))
        co_return PlayLinkResult::cancelled();
    if (!wait->ok)
        co_return PlayLinkResult::failed(wait->text);
    AppLogger::debug(u"官采链接解析成功:"_s + Redact::url(wait->text));
    co_return PlayLinkResult::ready(wait->text);
}

// The order matters: a ".strm" file can name an address that redirects, and only the address at
// the end of both steps is tested for being a play page.
QCoro::Task<PlayLinkResult> addressSteps(PlayLinkResolver::Deps deps, PlayLinkRequest request)
{
    if (isCancelled(request.cancel))
        co_return PlayLinkResult::cancelled();
    const std::shared_ptr<BaseDriver> driver = deps.drivers ? deps.drivers->getDriver(request.library) : nullptr;
    QString url = request.url;
    const HeaderMap headers = driver ? driver->headersFor(QUrl(url)) : HeaderMap();
    // Without a driver the link is still tried, but with no headers and no local root, so a local
    // ".strm" file is refused and its link comes back unchanged.
    if ((!driver || driver->readsStrm()) && PlayAddress::isStrmUrl(url)) {
        auto reading = PlayAddress::resolveStrm(deps.services.http, headers,
                                                driver ? driver->localRoot() : std::nullopt, url);
        url = co_await std::move(reading);
        if (isCancelled(request.cancel))
            co_return PlayLinkResult::cancelled();
    }
    // A ".strm" target may be rtsp or udp, where there is no HTTP redirect to follow.
    if (driver && driver->followsRedirects() && isHttpAddress(url)) {
        auto following = resolveRedirectUrl(headers, request.library, url, deps.services);
        url = co_await std::move(following);
        if (isCancelled(request.cancel))
            co_return PlayLinkResult::cancelled();
    }
    // A play page is a web page and not media, so without a parser the request fails instead of
    // handing the page to the player.
    if (driver && driver->isPlayPage(url)) {
        if (!deps.cmsParser)
            co_return PlayLinkResult::failed(translate(u"no_play_url"_s));
        auto parsing = parsePlayPage(deps.cmsParser, url, request.cancel);
        co_return co_await std::move(parsing);
    }
    co_return PlayLinkResult::ready(url);
}

// Expects an address that is already resolved; it follows neither ".strm" files nor redirects.
QCoro::Task<PlayLinkResult> openingSteps(PlayLinkResolver::Deps deps, PlayLinkRequest request)
{
    if (isCancelled(request.cancel))
        co_return PlayLinkResult::cancelled();
    const std::shared_ptr<BaseDriver> driver = deps.drivers ? deps.drivers->getDriver(request.library) : nullptr;
    const QString url = request.url;
    const HeaderMap headers = driver ? driver->playerHeaders(QUrl(url)) : HeaderMap();
    const qint64 start = PlayLinkResolver::startSeconds(request.start);
    AppLogger::debug(u"可播放列表数量："_s + QString::number(request.linkCount) + u" , 视频播放链接："_s
                     + Redact::url(url) + u" ,header："_s + Redact::headersText(headers) + u" ,从"_s
                     + QString::number(start) + u"开始播放"_s);
    if (url.isEmpty())
        co_return PlayLinkResult::failed(u"暂无可播放链接"_s);
    PlayLinkResult out = PlayLinkResult::ready(url);
    out.headers = headers;
    out.startSeconds = start;
    // When the proxy answers with the same address, playback goes directly to the source and the
    // headers set above stay in place.
    if (deps.proxy) {
        auto proxying = deps.proxy->proxyAddress(headers, url);
        out.address = co_await std::move(proxying);
        if (isCancelled(request.cancel))
            co_return PlayLinkResult::cancelled();
        // Only the proxy's own address goes without headers (the proxy sends them); a loopback
        // address that is not the proxy's keeps them.
        if (out.address != url)
            out.headers = deps.proxy->playerHeaders(out.address, headers);
    }
    co_return out;
}

// Differs from the video steps in that the caller supplies the headers, and there is no play page,
// proxy or start second.
QCoro::Task<PlayLinkResult> songSteps(PlayLinkResolver::Deps deps, PlayLinkRequest request, HeaderMap headers)
{
    if (isCancelled(request.cancel))
        co_return PlayLinkResult::cancelled();
    const std::shared_ptr<BaseDriver> driver = deps.drivers ? deps.drivers->getDriver(request.library) : nullptr;
    QString url = request.url;
    // Each request of the walk carries the library's credentials only to the library's origin.
    const auto headersTo = [&driver, &headers](const QString &address) {
        // Worked out anew for each address, because url can change host between the steps. Without
        // a driver the caller's headers are passed on as they are.
        return driver ? driver->songPlayerHeaders(QUrl(address), headers) : headers;
    };
    if ((!driver || driver->readsSongStrm()) && PlayAddress::isStrmUrl(url)) {
        auto reading = PlayAddress::resolveStrm(deps.services.http, headersTo(url),
                                                driver ? driver->localRoot() : std::nullopt, url);
        url = co_await std::move(reading);
        if (isCancelled(request.cancel))
            co_return PlayLinkResult::cancelled();
    }
    if (driver && driver->followsRedirects() && isHttpAddress(url)) {
        auto following = resolveRedirectUrl(headersTo(url), request.library, url, deps.services);
        url = co_await std::move(following);
        if (isCancelled(request.cancel))
            co_return PlayLinkResult::cancelled();
    }
    // Checked after the walk, so it covers an empty request as well as a step that answered with
    // nothing.
    if (url.isEmpty())
        co_return PlayLinkResult::failed(translate(u"no_play_url2"_s));
    PlayLinkResult out = PlayLinkResult::ready(url);
    // Built from the final url, so the player gets the headers for the host it will really
    // contact.
    out.headers = headersTo(url);
    co_return out;
}

QCoro::Task<PlayLinkResult> allSteps(PlayLinkResolver::Deps deps, PlayLinkRequest request)
{
    auto resolving = addressSteps(deps, request);
    const PlayLinkResult address = co_await std::move(resolving);
    // Failed and cancelled results are passed on as they are, with their message, and the opening
    // steps do not run.
    if (!address.isReady())
        co_return address;
    // The opening steps now see the resolved address, so player headers and proxy are chosen for
    // it and not for the original link.
    request.url = address.address;
    auto opening = openingSteps(deps, std::move(request));
    co_return co_await std::move(opening);
}

} // namespace

PlayLinkResult PlayLinkResult::ready(QString address)
{
    PlayLinkResult r;
    r.address = std::move(address);
    return r;
}

PlayLinkResult PlayLinkResult::failed(QString message)
{
    PlayLinkResult r;
    r.outcome = Outcome::Failed;
    r.message = std::move(message);
    return r;
}

PlayLinkResult PlayLinkResult::cancelled()
{
    PlayLinkResult r;
    r.outcome = Outcome::Cancelled;
    return r;
}

PlayLinkResolver::PlayLinkResolver(Deps deps)
    : m_deps(deps)
{
}

QCoro::Task<PlayLinkResult> PlayLinkResolver::resolveAddress(PlayLinkRequest request) const
{
    // The deps are copied into the coroutine and nothing in it refers to this resolver, which may
    // go away while the task runs. The objects that the deps point to have to outlive the task.
    return addressSteps(m_deps, std::move(request));
}

QCoro::Task<PlayLinkResult> PlayLinkResolver::openLink(PlayLinkRequest request) const
{
    return openingSteps(m_deps, std::move(request));
}

QCoro::Task<PlayLinkResult> PlayLinkResolver::resolve(PlayLinkRequest request) const
{
    return allSteps(m_deps, std::move(request));
}

QCoro::Task<PlayLinkResult> PlayLinkResolver::resolveSong(PlayLinkRequest request, HeaderMap headers) const
{
    return songSteps(m_deps, std::move(request), std::move(headers));
}

// Picks the second to start from. A requested position beyond the intro skip wins, even over a
// later history position; otherwise the history of the same episode counts if it is beyond the
// skip. With skip 30 and history 600 of 2700, position 0 gives 600 and position 100 gives 100.
qint64 PlayLinkResolver::startSeconds(const PlayStart &start)
{
    const qint64 skip = static_cast<qint64>(start.jumpStart);
    const std::optional<VideoHistoryRow> &h = start.history;
    // Group and episode must both match, since the history row may belong to another episode of
    // the same title.
    const bool sameEpisode = h && h->groupIndex == start.groupIndex && h->playIndex == start.playIndex;
    // The stored length is valid only for its own episode. Without it the end test below answers
    // false and the chosen second stays.
    const std::optional<qint64> duration = sameEpisode ? h->duration : std::nullopt;
    qint64 seconds = skip;
    if (seconds < start.position)
        seconds = start.position;
    else if (sameEpisode && h->position > seconds)
        seconds = h->position;
    // An episode seen to its end starts over after the intro: history 2695 of 2700 with skip 30
    // gives 30.
    return seconds != skip && isWatchedToEnd(seconds, duration) ? skip : seconds;
}

bool PlayLinkResolver::isWatchedToEnd(qint64 position, std::optional<qint64> duration)
{
    // With an unknown or zero length the end cannot be judged, so the position is kept.
    if (!duration || *duration <= 0)
        return false;
    constexpr qint64 kEndSeconds = 10;
    // Whichever limit comes first decides. Up to 200 seconds that is the last 10 seconds: 90 for a
    // length of 100. Beyond that it is 95 percent: 3420 for 3600, well before 3590.
    return position >= *duration - kEndSeconds || position * 100 >= *duration * 95;
}
