#pragma once

#include "core/db/videohistoryrow.h"
#include "core/http/canceltoken.h"
#include "library/driver/basedriver.h"
#include "library/driver/driverservices.h"
#include "library/records/librarybean.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class CmsPlayParser;
class DriverManager;
class StreamProxy;

// What the start point of a play depends on.
struct PlayStart
{
    // The intro skip, seconds.
    double jumpStart = 0;
    // The position the item itself carries, seconds.
    qint64 position = 0;
    // The group and episode that play, compared with the history row's.
    int groupIndex = 0;
    int playIndex = 0;
    // The item's stored history row, when it has one.
    std::optional<VideoHistoryRow> history;
};

// One play link to resolve: its library, the link and where playback starts.
struct PlayLinkRequest
{
    LibraryBean library;
    QString url;
    PlayStart start;
    // How many links the item offers; logged with the address.
    qsizetype linkCount = 1;
    // Ends the request at its next step (a newer request, a closed page); may be null.
    CancelTokenPtr cancel;
};

// The address the player opens, the headers it sends and the start point; or why the link
// cannot be played; or that the request was cancelled.
struct PlayLinkResult
{
    enum class Outcome { Ready, Failed, Cancelled };

    Outcome outcome = Outcome::Ready;
    QString address;
    HeaderMap headers;
    qint64 startSeconds = 0;
    // With Failed: the text shown, a translated message key or the page parser's own message.
    QString message;

    bool isReady() const { return outcome == Outcome::Ready; }
    bool isCancelled() const { return outcome == Outcome::Cancelled; }
    static PlayLinkResult ready(QString address);
    static PlayLinkResult failed(QString message);
    static PlayLinkResult cancelled();
};

// Turns a library's play link into what the player opens: the target a ".strm" file names, the
// end of the link's redirects, the media address of a catalogue play page, the headers the
// library's driver lets go with the link, the stream cache's address for it and the start point.
// Each library's driver says which of these steps its links take. A running request holds
// copies of what it uses: the resolver may go before its requests end.
class PlayLinkResolver
{
public:
    struct Deps
    {
        DriverManager *drivers = nullptr;
        // For the ".strm" fetch and the redirect walk.
        DriverServices services;
        // Catalogue play pages; without one such a link fails with "no_play_url".
        CmsPlayParser *cmsParser = nullptr;
        // The stream cache; without one links are opened as they are.
        StreamProxy *proxy = nullptr;
    };

    explicit PlayLinkResolver(Deps deps);

    // The address steps: ".strm" file, redirects, play page. The result holds the address only.
    QCoro::Task<PlayLinkResult> resolveAddress(PlayLinkRequest request) const;
    // The opening steps of an address the address steps answered: the player's headers, the
    // start point and the stream cache's address. Fails for an empty address.
    QCoro::Task<PlayLinkResult> openLink(PlayLinkRequest request) const;
    // The address steps, then the opening steps of their address.
    QCoro::Task<PlayLinkResult> resolve(PlayLinkRequest request) const;
    // A song's steps with `headers`, the ones its library's driver built: its ".strm" file (read
    // for every library), its redirects where the driver follows them, and the headers the player
    // sends with the address. No play page, no stream cache (the audio player asks its own) and
    // no start point. Fails for an empty address.
    QCoro::Task<PlayLinkResult> resolveSong(PlayLinkRequest request, HeaderMap headers) const;

    // Seconds: the item's own position when it lies past the intro skip; else the history row's
    // position when the row is of the same group and episode and lies past the skip; else the skip.
    // A position that counts as watched to the end (see isWatchedToEnd, against the duration the
    // history row of that episode holds) starts at the skip instead: the video plays again from
    // its start, and the row is left as it is.
    static qint64 startSeconds(const PlayStart &start);
    // Whether `position` of `duration` (seconds) counts as watched to the end: within the last
    // 10 s, or at 95 % or more. Never for an unknown (absent or zero) duration.
    static bool isWatchedToEnd(qint64 position, std::optional<qint64> duration);

private:
    Deps m_deps;
};
