/*
 * Plays an Emby or a Jellyfin server behind one catch-all route, with the flavor deciding the
 * token's place and the view path. A request passes through handle(), which lets sign-in and
 * pictures by before it demands a token, offers the rest to the music answers and then tries the
 * general ones. Sign-in puts an account's token on the valid list that later requests are checked
 * against. Many answers take data given by a test when there is some and built-in data otherwise,
 * so the order of the checks decides which one a client sees.
 */
#include "support/fakemediabrowserserver.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// A JSON document holds an array or an object; a value of another kind comes out as "{}".
QByteArray json(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

FixtureResponse ok(const QJsonValue &v)
{
    return FixtureResponse::json(json(v));
}

// Takes the token out of a header such as: MediaBrowser Client="x", Token="abc", which gives
// "abc". A header without the field gives a null string and Token="" an empty one; tokenOf treats
// both as no token.
QString mediaBrowserToken(const QByteArray &header)
{
    static const QRegularExpression token(u"Token=\"([^\"]*)\""_s);
    const QRegularExpressionMatch m = token.match(QString::fromUtf8(header));
    return m.hasMatch() ? m.captured(1) : QString();
}

// Season 2, number 5 gives the id "e2-5" and the image tag "ep25". The number should have one
// digit, because the date puts it after a fixed 0: 5 becomes "2017-12-05". The leading "e" of the
// id also tells itemPicture to draw a wide picture.
QJsonObject episode(int season, int number, const QString &name)
{
    return QJsonObject{{u"Id"_s, u"e%1-%2"_s.arg(season).arg(number)},
                       {u"Name"_s, name},
                       {u"Type"_s, u"Episode"_s},
                       {u"ParentIndexNumber"_s, season},
                       {u"IndexNumber"_s, number},
                       {u"Overview"_s, u"Episode %1 of season %2"_s.arg(number).arg(season)},
                       {u"PremiereDate"_s, u"2017-12-0%1T00:00:00.0000000Z"_s.arg(number)},
                       {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"ep%1%2"_s.arg(season).arg(number)}}}};
}

} // namespace

FakeMediaBrowserServer::FakeMediaBrowserServer(Flavor flavor)
    : m_flavor(flavor)
{
    // Every value follows from the index, so a test can work out what a page must hold: "i3" is a
    // Movie of 2003 with tag "tag3" and 3 unplayed, and even indexes are Series.
    for (int n = 0; n < kPageItemCount; ++n)
        m_pageItems.append(QJsonObject{{u"Id"_s, u"i%1"_s.arg(n)},
                                       {u"Name"_s, u"Item %1"_s.arg(n)},
                                       {u"Type"_s, n % 2 ? u"Movie"_s : u"Series"_s},
                                       {u"ProductionYear"_s, 2000 + n},
                                       {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"tag%1"_s.arg(n)}}},
                                       {u"UserData"_s, QJsonObject{{u"UnplayedItemCount"_s, n}}}});
    addMusicDefaults();
}

bool FakeMediaBrowserServer::start()
{
    // When listening fails no route is set, and the caller learns it from the result.
    if (!m_server.listen())
        return false;
    // The latency is read at each request, so a change applies from the next one. It is added to a
    // delay the answer may already have and does not replace it.
    m_server.route("*", u"/*"_s, [this](const FixtureRequest &r) {
        FixtureResponse response = handle(r);
        response.delayMs += m_latencyMs;
        return response;
    });
    return true;
}

// A second call for the same name replaces the account. The token is not valid yet; signIn makes
// it so.
void FakeMediaBrowserServer::addUser(const QString &name, const QString &password, const QString &userId,
                                     const QString &token)
{
    m_accounts.insert(name, Account{password, userId, token});
}

// The whole list is cleared, so users other than `user` are signed out too. Call this after
// addUser, which would replace the new token with its own, and note that the new token works only
// after the next sign-in.
void FakeMediaBrowserServer::expireTokens(const QString &user, const QString &newToken)
{
    m_validTokens.clear();
    m_accounts[user].token = newToken;
}

// These numbers shape the built-in "/Shows/NextUp" answer and have no effect while a next-up item
// is set.
void FakeMediaBrowserServer::setNextUp(int season, int episodeNumber, qint64 ticks)
{
    m_nextSeason = season;
    m_nextEpisode = episodeNumber;
    m_nextTicks = ticks;
}

// Reads the token from the places the flavor accepts, the first match winning, and gives an empty
// string when there is none. A token in the other flavor's place is ignored, so a client that
// mixes them up gets 401.
QString FakeMediaBrowserServer::tokenOf(const FixtureRequest &r) const
{
    if (isEmby()) {
        // The presence of the header decides, not its content: an empty X-Emby-Token ends the
        // search without a token, even if the query has one.
        if (r.hasHeader("X-Emby-Token"))
            return QString::fromUtf8(r.header("X-Emby-Token"));
        if (const QString t = mediaBrowserToken(r.header("X-Emby-Authorization")); !t.isEmpty())
            return t;
        return r.queryValue(u"api_key"_s);
    }
    // Jellyfin 10.12 reads only the Authorization header and "ApiKey".
    if (const QString t = mediaBrowserToken(r.header("Authorization")); !t.isEmpty())
        return t;
    return r.queryValue(u"ApiKey"_s);
}

// Counts requests to the sign-in path, so refused attempts are included.
int FakeMediaBrowserServer::signInCount() const
{
    return static_cast<int>(m_server.requestsTo(prefix() + u"/Users/AuthenticateByName"_s).size());
}

QList<FixtureRequest> FakeMediaBrowserServer::requestsTo(const QString &pathWithoutPrefix) const
{
    return m_server.requestsTo(prefix() + pathWithoutPrefix);
}

// A body that is not a JSON object reads as an empty name and password, which ends in 401 unless
// such an account exists.
FixtureResponse FakeMediaBrowserServer::signIn(const FixtureRequest &r)
{
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    const QString name = body.value(u"Username"_s).toString();
    const auto account = m_accounts.constFind(name);
    // An unknown name and a wrong password get the same answer. The end test must come first,
    // since the iterator may not be read there.
    if (account == m_accounts.constEnd() || account->password != body.value(u"Pw"_s).toString())
        return FixtureResponse::text("Invalid username or password entered.", 401);
    // From here on handle() accepts the token. Repeated sign-ins add it again, which makes no
    // difference to the membership test.
    m_validTokens << account->token;
    const QJsonObject user{{u"Name"_s, name},
                           {u"ServerId"_s, u"srv1"_s},
                           {u"Id"_s, account->userId},
                           {u"HasPassword"_s, true},
                           {u"Policy"_s, QJsonObject{{u"IsAdministrator"_s, false}}}};
    const QJsonObject session{{u"UserId"_s, account->userId}, {u"Client"_s, u"Tavolen"_s}, {u"Id"_s, u"sess1"_s}};
    return ok(QJsonObject{{u"User"_s, user},
                          {u"SessionInfo"_s, session},
                          {u"AccessToken"_s, account->token},
                          {u"ServerId"_s, u"srv1"_s}});
}

// Routes one request. The order matters: each check answers or falls through to the next, and what
// nothing claims ends as 404.
FixtureResponse FakeMediaBrowserServer::handle(const FixtureRequest &r)
{
    // Comes before everything else, so the root and the sign-in fail as well while the server is
    // down.
    if (m_unavailable)
        return FixtureResponse::text("Service Unavailable", 503);
    if (r.path == u"/"_s)
        return FixtureResponse::text("fake media server");
    // The slash is part of the test, so a path whose first segment merely begins with the prefix
    // is refused.
    if (!r.path.startsWith(prefix() + u'/'))
        return FixtureResponse::text("not found", 404);
    const QString path = r.path.mid(prefix().size());
    // Must come before the token check, because a client signing in has no token yet.
    if (path == u"/Users/AuthenticateByName"_s && r.method == "POST")
        return signIn(r);
    static const QRegularExpression picture(u"^/Items/([^/]+)/Images/([^/]+)$"_s);
    // Pictures are answered without a token. When they are switched off, the request goes on to
    // the token check and, with a valid token, ends as 404.
    if (const QRegularExpressionMatch m = picture.match(path); m.hasMatch() && m_servesImages)
        return itemPicture(m.captured(1), m.captured(2));
    const QString token = tokenOf(r);
    // The empty test stands on its own, so that an account set up with an empty token cannot let
    // requests without a token pass.
    if (token.isEmpty() || !m_validTokens.contains(token))
        return FixtureResponse::text("Access token is invalid or expired.", 401);

    // Music goes first because it shares the "/Users/<id>/" paths with the general items. An empty
    // optional means the request was not for music.
    if (std::optional<FixtureResponse> music = musicAnswer(r, path))
        return *music;
    static const QRegularExpression users(u"^/Users/([^/]+)/(.+)$"_s);
    if (const QRegularExpressionMatch m = users.match(path); m.hasMatch())
        return userItems(r, m.captured(1));
    if (path == u"/System/Info"_s)
        return ok(QJsonObject{{u"ServerName"_s, isEmby() ? u"Fake Emby"_s : u"Fake Jellyfin"_s},
                              {u"Version"_s, u"4.8.0"_s}});
    // The counts are fixed numbers and do not follow the items a test sets.
    if (path == u"/Items/Counts"_s)
        return ok(QJsonObject{{u"MovieCount"_s, 1}, {u"SeriesCount"_s, 1}, {u"EpisodeCount"_s, 12}});
    if (path == u"/Genres"_s)
        return ok(QJsonObject{{u"Items"_s, QJsonArray{QJsonObject{{u"Id"_s, u"g1"_s}, {u"Name"_s, u"Drama"_s}},
                                                      QJsonObject{{u"Id"_s, u"g2"_s}, {u"Name"_s, u"Comedy"_s}}}}});
    if (path == u"/Tags"_s)
        return ok(QJsonObject{{u"Items"_s, QJsonArray()}, {u"TotalRecordCount"_s, 0}});
    if (path == u"/Years"_s)
        return ok(QJsonObject{{u"Items"_s, QJsonArray{QJsonObject{{u"Id"_s, u"y2019"_s}, {u"Name"_s, u"2019"_s}}}}});
    // A random list that was set but is empty answers no items, which differs from one never set:
    // then the two built-in items below are sent.
    if (path == u"/Items"_s && m_random && r.queryValue(u"SortBy"_s) == u"Random"_s)
        return ok(QJsonObject{{u"Items"_s, *m_random}, {u"TotalRecordCount"_s, m_random->size()}});
    if (path == u"/Items"_s)
        return ok(QJsonObject{{u"Items"_s, QJsonArray{item(u"m1"_s), item(u"s1"_s)}}, {u"TotalRecordCount"_s, 2}});
    if (path == u"/Search/Hints"_s)
        return ok(QJsonObject{{u"SearchHints"_s, QJsonArray{QJsonObject{{u"Id"_s, u"m1"_s},
                                                                        {u"Name"_s, u"Arrival"_s},
                                                                        {u"Type"_s, u"Movie"_s}}}},
                              {u"TotalRecordCount"_s, 1}});
    // The built-in series and any series item given with setMusicItem share the seasons.
    static const QRegularExpression shows(u"^/Shows/([^/]+)/(Seasons|Episodes)$"_s);
    // "/Shows/NextUp" does not match, since the pattern wants an id and a second segment, so it is
    // left for its own branch below.
    if (const QRegularExpressionMatch m = shows.match(path); m.hasMatch()) {
        const QString id = m.captured(1);
        // An unknown id finds an empty object, whose Type is an empty string, and so counts as no
        // series.
        const bool series = id == u"s1"_s || m_musicItems.value(id).value(u"Type"_s).toString() == u"Series"_s;
        if (!series)
            return FixtureResponse::text("not found", 404);
        if (m.captured(2) == u"Seasons"_s)
            return ok(QJsonObject{{u"Items"_s, seasons()}});
        // The series id plays no part in the list. A request without seasonId gets the single
        // episode of season 0, because episodes() reads a missing number as 0.
        return ok(QJsonObject{{u"Items"_s, episodes(r.queryValue(u"seasonId"_s))}});
    }
    if (path == u"/Shows/NextUp"_s) {
        // A given item is sent as it is, and the season, episode and ticks of setNextUp are then
        // not used.
        if (!m_nextUpItem.isEmpty())
            return ok(QJsonObject{{u"Items"_s, QJsonArray{m_nextUpItem}}});
        QJsonObject next = episode(m_nextSeason, m_nextEpisode, u"Next"_s);
        next.insert(u"UserData"_s, QJsonObject{{u"PlaybackPositionTicks"_s, m_nextTicks}});
        return ok(QJsonObject{{u"Items"_s, QJsonArray{next}}});
    }
    static const QRegularExpression playback(u"^/Items/([^/]+)/PlaybackInfo$"_s);
    if (const QRegularExpressionMatch m = playback.match(path); m.hasMatch() && r.method == "POST")
        return ok(playbackInfo(m.captured(1)));
    // The prefix test covers the start report and longer paths such as
    // "/Sessions/Playing/Progress" and "/Sessions/Playing/Stopped". The answer has no body; a test
    // reads what was reported through requestsTo.
    if (path.startsWith(u"/Sessions/Playing"_s) && r.method == "POST")
        return FixtureResponse::empty(204);
    return FixtureResponse::text("not found", 404);
}

// Answers the paths under a user that the music code did not claim. The user id is not used, so
// all users see the same items.
FixtureResponse FakeMediaBrowserServer::userItems(const FixtureRequest &r, const QString &userId)
{
    Q_UNUSED(userId)
    static const QRegularExpression tail(u"^/Users/[^/]+/(.+)$"_s);
    const QString rest = tail.match(r.path.mid(prefix().size())).captured(1);
    // Case matters here: for Jellyfin, lower-case "items" asks for the views, while "Items" is the
    // page query further down. For Emby, lower-case "items" ends as 404.
    const bool viewsQuery = isEmby() ? rest == u"Views"_s : rest == u"items"_s;
    if (viewsQuery)
        return ok(QJsonObject{{u"Items"_s, viewItems()}});
    // A resume list that was set wins even when empty, so a test can show a user with nothing to
    // continue.
    if (rest == u"Items/Resume"_s && m_resume)
        return ok(QJsonObject{{u"Items"_s, *m_resume}, {u"TotalRecordCount"_s, m_resume->size()}});
    if (rest == u"Items/Resume"_s) {
        // The built-in episode is "e2-5", stopped at 36'000'000'000 ticks, which is 3600 seconds
        // or one hour.
        QJsonObject ep = episode(2, 5, u"Pilot"_s);
        ep.insert(u"SeriesId"_s, u"s1"_s);
        ep.insert(u"SeriesName"_s, u"Dark"_s);
        ep.insert(u"BackdropImageTags"_s, QJsonArray{u"bd1"_s});
        ep.insert(u"UserData"_s, QJsonObject{{u"PlaybackPositionTicks"_s, 36'000'000'000LL}});
        // The film has no image tags; its backdrop tag appears as the key "bh1" inside
        // ImageBlurHashes. The episode above gives its own in BackdropImageTags, so a client must
        // read both forms.
        QJsonObject movie{{u"Id"_s, u"m1"_s},
                          {u"Name"_s, u"Arrival"_s},
                          {u"Type"_s, u"Movie"_s},
                          {u"ProductionYear"_s, 2016},
                          {u"CommunityRating"_s, 7.9},
                          {u"ImageBlurHashes"_s, QJsonObject{{u"Backdrop"_s, QJsonObject{{u"bh1"_s, u"LEHV6n"_s}}}}},
                          {u"UserData"_s, QJsonObject{{u"PlaybackPositionTicks"_s, 900'000'000'000LL}}}};
        return ok(QJsonObject{{u"Items"_s, QJsonArray{ep, movie}}, {u"TotalRecordCount"_s, 2}});
    }
    // The newest items are sent as a bare array, without the "Items" member that the other lists
    // have.
    if (rest == u"Items/Latest"_s && m_latest.contains(r.queryValue(u"ParentId"_s)))
        return ok(m_latest.value(r.queryValue(u"ParentId"_s)));
    // Without a list for the asked view, each view gets the same first three page items.
    if (rest == u"Items/Latest"_s) {
        QJsonArray latest;
        for (int n = 0; n < 3; ++n)
            latest.append(m_pageItems.at(n));
        return ok(latest);
    }
    // Must come after the Resume and Latest checks, or those words would be looked up as item ids.
    if (rest.startsWith(u"Items/"_s)) {
        const QJsonObject found = item(rest.mid(6));
        // item() gives an empty object for an unknown id, which is turned into 404 here.
        return found.isEmpty() ? FixtureResponse::text("not found", 404) : ok(found);
    }
    if (rest != u"Items"_s)
        return FixtureResponse::text("not found", 404);
    // The term itself is not compared: any non-empty one answers the same items. An empty search
    // list means the built-in film and not "no hits".
    if (!r.queryValue(u"SearchTerm"_s).isEmpty()) {
        const QJsonArray found = m_searchItems.isEmpty() ? QJsonArray{item(u"m1"_s)} : m_searchItems;
        return ok(QJsonObject{{u"Items"_s, found}, {u"TotalRecordCount"_s, found.size()}});
    }
    // The children of the built-in box set "f1": a film and an episode together, so the client
    // meets mixed types in one folder.
    if (r.queryValue(u"ParentId"_s) == u"f1"_s) {
        QJsonObject child = item(u"m1"_s);
        child.insert(u"MediaSources"_s, defaultSources());
        return ok(QJsonObject{{u"Items"_s, QJsonArray{child, episode(1, 1, u"Extra"_s)}}, {u"TotalRecordCount"_s, 2}});
    }
    // Emby's newest items of a view: the page query sorted by creation date.
    if (r.queryValue(u"SortBy"_s).startsWith(u"DateCreated"_s) && m_latest.contains(r.queryValue(u"ParentId"_s))) {
        const QJsonArray latest = m_latest.value(r.queryValue(u"ParentId"_s));
        return ok(QJsonObject{{u"Items"_s, latest}, {u"TotalRecordCount"_s, latest.size()}});
    }
    // Counts down on plain page queries alone, since searches, resume lists and the other cases
    // have returned by now. With 2 set, the first two page queries answer 500 and the third gets
    // its page.
    if (m_failItemPages > 0) {
        --m_failItemPages;
        return FixtureResponse::text("overloaded", 500);
    }
    const int start = r.queryValue(u"StartIndex"_s).toInt();
    // The default of 100 applies when Limit is missing; a Limit that is present but empty converts
    // to 0 and gives an empty page.
    const int limit = r.query.hasQueryItem(u"Limit"_s) ? r.queryValue(u"Limit"_s).toInt() : 100;
    QJsonArray page;
    // The end is cut to the list size, so the last page may be short and a start past the end
    // gives no items. StartIndex=4 with Limit=2 covers indexes 4 and 5.
    for (int n = start; n < std::min<qsizetype>(m_pageItems.size(), start + limit); ++n)
        page.append(m_pageItems.at(n));
    // The total is that of the whole list, which lets the client decide whether to ask for another
    // page.
    return ok(QJsonObject{{u"Items"_s, page}, {u"TotalRecordCount"_s, m_pageItems.size()}});
}

// Used by both userItems and musicUserItems, so a view list set by a test appears on either path.
// A set but empty list means a user without views.
QJsonArray FakeMediaBrowserServer::viewItems() const
{
    if (m_views)
        return *m_views;
    const auto view = [](const QString &id, const QString &name, const QString &type) {
        QJsonObject v{{u"Id"_s, id}, {u"Name"_s, name}, {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"vt-"_s + id}}}};
        // The member is left out when there is no type, so the "Mixed" view has no CollectionType
        // at all rather than an empty one.
        if (!type.isEmpty())
            v.insert(u"CollectionType"_s, type);
        return v;
    };
    // The id "v-music" is also known to musicUserItems, which takes it as the whole music library,
    // so the two must change together.
    return QJsonArray{view(u"v-movies"_s, u"Movies"_s, u"movies"_s), view(u"v-shows"_s, u"Shows"_s, u"tvshows"_s),
                      view(u"v-box"_s, u"Collections"_s, u"boxsets"_s), view(u"v-music"_s, u"Music"_s, u"music"_s),
                      view(u"v-mixed"_s, u"Mixed"_s, QString())};
}

// Draws a picture for whatever id is asked, without checking that such an item exists. The colours
// depend on the id alone, so the same item looks the same in each run.
FixtureResponse FakeMediaBrowserServer::itemPicture(const QString &id, const QString &type)
{
    // Posters stand, the other kinds lie; two colours from the id, the id written across.
    const bool poster = type == u"Primary"_s && !id.startsWith(u'e');
    // The "e" test keeps episodes wide: "e1-2" with Primary gives 640 by 360, while "m1" with
    // Primary gives 400 by 600.
    QImage image(poster ? 400 : 640, poster ? 600 : 360, QImage::Format_RGB32);
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5);
    // The first hash byte is spread over the colour circle: 128 gives 180 and 255 gives 358. The
    // cast is needed because char may be signed, and a negative byte would give a negative hue.
    const int hue = static_cast<unsigned char>(hash.at(0)) * 360 / 256;
    QPainter painter(&image);
    QLinearGradient fill(0, 0, image.width(), image.height());
    fill.setColorAt(0, QColor::fromHsv(hue, 160, 220));
    // The remainder keeps the second hue between 0 and 359: 330 + 60 wraps to 30.
    fill.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 90));
    painter.fillRect(image.rect(), fill);
    painter.setPen(QColor(255, 255, 255, 200));
    QFont font = painter.font();
    // The text grows with the picture: 75 pixels on a poster and 45 on a wide picture.
    font.setPixelSize(image.height() / 8);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, id + u'\n' + type);
    // Drawing is finished before the image is saved below.
    painter.end();
    QByteArray png;
    // The buffer writes straight into `png`, which holds the whole file once the save is done. It
    // must be open for writing before that.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    FixtureResponse response;
    response.body = png;
    response.withHeader("Content-Type", "image/png");
    return response;
}

// Knows three ids, a film, a series and a box set, and gives an empty object for others, which
// userItems reads as "not found". Music items are looked up before this is reached.
QJsonObject FakeMediaBrowserServer::item(const QString &id) const
{
    if (id == u"m1"_s) {
        // The picture tag follows from the person's id: "p1" gets "pt-p1".
        const auto person = [](const QString &pid, const QString &name, const QString &type) {
            return QJsonObject{{u"Id"_s, pid},
                               {u"Name"_s, name},
                               {u"Type"_s, type},
                               {u"PrimaryImageTag"_s, u"pt-"_s + pid}};
        };
        // The position of 6'000'000'000 ticks is 600 seconds, and it differs from the film's
        // position in the resume list. The sources are the same ones that playbackInfo gives by
        // default.
        return QJsonObject{{u"Id"_s, u"m1"_s},
                           {u"Name"_s, u"Arrival"_s},
                           {u"Type"_s, u"Movie"_s},
                           {u"Overview"_s, u"Linguist meets heptapods."_s},
                           {u"PremiereDate"_s, u"2016-11-11T00:00:00.0000000Z"_s},
                           {u"ProductionYear"_s, 2016},
                           {u"ProductionLocations"_s, QJsonArray{u"United States"_s, u"Canada"_s}},
                           {u"Genres"_s, QJsonArray{u"Drama"_s, u"Science Fiction"_s}},
                           {u"CommunityRating"_s, 7.9},
                           {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"pm1"_s}, {u"Logo"_s, u"lm1"_s}}},
                           {u"People"_s, QJsonArray{person(u"p1"_s, u"Denis Villeneuve"_s, u"Director"_s),
                                                    person(u"p2"_s, u"Amy Adams"_s, u"Actor"_s),
                                                    person(u"p3"_s, u"Eric Heisserer"_s, u"Writer"_s)}},
                           {u"UserData"_s, QJsonObject{{u"PlaybackPositionTicks"_s, 6'000'000'000LL}}},
                           {u"MediaSources"_s, defaultSources()}};
    }
    if (id == u"s1"_s)
        return QJsonObject{{u"Id"_s, u"s1"_s},
                           {u"Name"_s, u"Dark"_s},
                           {u"Type"_s, u"Series"_s},
                           {u"ProductionYear"_s, 2017},
                           {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"ps1"_s}, {u"Thumb"_s, u"ts1"_s}}},
                           {u"UserData"_s, QJsonObject{{u"UnplayedItemCount"_s, 7}}}};
    if (id == u"f1"_s)
        return QJsonObject{{u"Id"_s, u"f1"_s}, {u"Name"_s, u"Box"_s}, {u"Type"_s, u"BoxSet"_s}};
    return {};
}

// The number after the dash in each id is what episodes() reads back, so the "season-<number>"
// form must be kept.
QJsonArray FakeMediaBrowserServer::seasons() const
{
    QJsonArray out;
    // Specials are season 0 and stand first, so a client that simply takes the first entry lands
    // on them instead of season 1.
    if (m_specialsFirst)
        out.append(QJsonObject{{u"Id"_s, u"season-0"_s}, {u"Name"_s, u"Specials"_s}, {u"IndexNumber"_s, 0}});
    for (int s = 1; s <= 3; ++s)
        out.append(QJsonObject{{u"Id"_s, u"season-%1"_s.arg(s)},
                               {u"Name"_s, u"Season %1"_s.arg(s)},
                               {u"IndexNumber"_s, s}});
    return out;
}

QJsonArray FakeMediaBrowserServer::episodes(const QString &seasonId) const
{
    // A list given for this exact id wins, even an empty one, which shows a season without
    // episodes.
    if (const auto given = m_episodes.constFind(seasonId); given != m_episodes.constEnd())
        return *given;
    // Takes the text after the first dash: "season-3" gives 3. An id without a dash or without a
    // number there converts to 0 and is treated as the specials.
    const int season = seasonId.section(u'-', 1).toInt();
    QJsonArray out;
    if (season == 0) {
        out.append(episode(0, 1, u"Making of"_s));
        return out;
    }
    // Season 3 is longer than the others, so a test can tell that the list changed with the
    // season.
    const int count = season == 3 ? 5 : 3;
    for (int n = 1; n <= count; ++n) {
        out.append(episode(season, n, u"Episode %1"_s.arg(n)));
        // Season 1 therefore lists four entries for three episodes: 1, 2, 2, 3. Both entries for 2
        // have the id "e1-2" and differ in name, so a client that wants unique episodes must
        // compare ids or numbers.
        if (season == 1 && n == 2)
            out.append(episode(season, n, u"Episode 2 (again)"_s)); // servers list a doubled file twice
    }
    return out;
}

// Two versions of one film: the first has streams and both a direct and a transcoding address, the
// second is a "strm" file with neither, so a client must cope with those members missing.
QJsonArray FakeMediaBrowserServer::defaultSources() const
{
    // Subtitle 3 is external and has an address to fetch, while subtitle 4 is embedded and has
    // none. The Index values 1, 3 and 4 leave gaps, so they must not be taken for places in this
    // array.
    const QJsonArray streams{QJsonObject{{u"Type"_s, u"Video"_s},
                                         {u"Codec"_s, u"h264"_s},
                                         {u"DisplayLanguage"_s, u"English"_s},
                                         {u"Width"_s, 1920},
                                         {u"Height"_s, 1080},
                                         {u"VideoRange"_s, u"SDR"_s},
                                         {u"BitDepth"_s, 8},
                                         {u"RealFrameRate"_s, 23.976},
                                         {u"BitRate"_s, 8000000}},
                             QJsonObject{{u"Type"_s, u"Audio"_s}, {u"Codec"_s, u"aac"_s}, {u"Index"_s, 1}},
                             QJsonObject{{u"Type"_s, u"Subtitle"_s},
                                         {u"Index"_s, 3},
                                         {u"IsExternal"_s, true},
                                         {u"DeliveryMethod"_s, u"External"_s},
                                         {u"DeliveryUrl"_s, u"/Videos/m1/ms1/Subtitles/3/0/Stream.srt"_s},
                                         {u"DisplayTitle"_s, u"English (SRT)"_s},
                                         {u"Language"_s, u"eng"_s}},
                             QJsonObject{{u"Type"_s, u"Subtitle"_s},
                                         {u"Index"_s, 4},
                                         {u"IsExternal"_s, false},
                                         {u"DeliveryMethod"_s, u"Embed"_s}}};
    return QJsonArray{QJsonObject{{u"Id"_s, u"ms1"_s},
                                  {u"Name"_s, u"Arrival 1080p"_s},
                                  {u"Container"_s, u"mkv"_s},
                                  {u"Path"_s, u"/media/arrival.mkv"_s},
                                  {u"Size"_s, 4'000'000'000LL},
                                  {u"DirectStreamUrl"_s, u"/videos/m1/stream.mkv?static=true&MediaSourceId=ms1"_s},
                                  {u"TranscodingUrl"_s, u"/videos/m1/master.m3u8?MediaSourceId=ms1&VideoCodec=h264"_s},
                                  {u"MediaStreams"_s, streams}},
                      QJsonObject{{u"Id"_s, u"ms2"_s},
                                  {u"Name"_s, u"Arrival strm"_s},
                                  {u"Container"_s, u"strm"_s},
                                  {u"Path"_s, u"/media/arrival.strm"_s}}};
}

QJsonObject FakeMediaBrowserServer::playbackInfo(const QString &itemId) const
{
    // Sources set for the item come first, then those set for all items, then the built-in ones.
    // The item's entry counts by being present, so an empty list there answers no sources, whereas
    // an empty general list means the built-in ones.
    const QJsonArray sources = m_itemSources.contains(itemId) ? m_itemSources.value(itemId)
                               : m_sources.isEmpty()          ? defaultSources()
                                                              : m_sources;
    return QJsonObject{{u"MediaSources"_s, sources}, {u"PlaySessionId"_s, u"ps-1"_s}};
}
