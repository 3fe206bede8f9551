/*
 * Runs a NavidromDriver against the fake server of a SubsonicRig and checks both ends: the beans,
 * codes and headers on the driver's side, and the requests the server recorded. The usual path is
 * makeRig(), then signedInLibrary() for a real login, then a second driver built from the returned
 * bean, whose extend JSON carries the token. QCoro::waitFor blocks on one call, while the QTRY
 * macros poll for effects that may finish after it. Routes and fixture settings have to be in
 * place before the call they answer. Only m_log is shared between slots, and it is renewed for
 * each run.
 */
#include "core/i18n/translate.h"
#include "core/async/throttleutil.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "subsonicrig.h"
#include "support/testregistry.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace navidrome_test {

// The query text of a native request as sent.
QString nativeQuery(const FixtureRequest &r)
{
    // Takes all that follows the first '?' without decoding it, so escapes such as a%201, the
    // order of the items and keys without a value can be compared exactly. A target without '?'
    // gives an empty string.
    return QString::fromUtf8(r.target).section(u'?', 1);
}

// Logs in once through a driver of its own and hands back the bean that login() returned, now with
// id and token in its extend map. The login stays in the fake server's record: a caller's own
// first request is therefore at index 1, and loginCount() starts at 1.
LibraryBean signedInLibrary(SubsonicRig &rig, const QString &account = u"alice"_s,
                            const QString &password = kSubsonicPassword)
{
    LibraryBean l = rig.library(account, password);
    auto d = rig.navidromeDriver(l);
    const auto login = QCoro::waitFor(d->login());
    // A failed login yields the bean without a new token instead of stopping the test, so the
    // failure shows in the caller's checks.
    return login.success ? *login.data : l;
}

} // namespace navidrome_test

using namespace navidrome_test;

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. Qt Test calls init() and cleanup() around each row as well, so log counts never add up over
// rows.
class NavidromDriverTest : public QObject
{
    Q_OBJECT

    LogCapture *m_log = nullptr;

    // Returns a raw pointer that the caller owns. The slots put it into a unique_ptr at once,
    // because a failing QVERIFY or QCOMPARE returns from the slot early and the rig must still be
    // freed.
    static SubsonicRig *makeRig()
    {
        auto *rig = new SubsonicRig(SubsonicRig::Flavor::Navidrome);
        rig->navidrome = true;
        return rig;
    }

private Q_SLOTS:
    // The capture exists before the slot builds its rig and driver, so lines logged while they are
    // set up are searched too.
    void init() { m_log = new LogCapture; }
    // Runs after a failed slot as well, so the capture doesn't outlive its test.
    void cleanup()
    {
        delete m_log;
        m_log = nullptr;
    }

    // A driver built from a bean that already holds a token must be ready without a login: the id
    // goes into x-nd-client-unique-id and the token into the Bearer header.
    void storedTokenIsInTheHeadersFromTheStart()
    {
        std::unique_ptr<SubsonicRig> rig(makeRig());
        LibraryBean l = rig->library();
        // Written by hand in the shape a login leaves behind, so no login request is needed here.
        l.extend = u"{\"id\":\"u-alice\",\"token\":\"%1\"}"_s.arg(kNdAliceToken);
        auto d = rig->navidromeDriver(l);
        QCOMPARE(d->headers().value(u"x-nd-authorization"_s), u"Bearer "_s + kNdAliceToken);
        QCOMPARE(d->headers().value(u"x-nd-client-unique-id"_s), u"u-alice"_s);
        QCOMPARE(d->headers().value(u"User-Agent"_s), u"general-agent"_s);
        // The same through the built-in table, before any request.
        DriverManager drivers;
        registerBuiltinDrivers(drivers, rig->services());
        QCOMPARE(drivers.getDriver(l)->headers().value(u"x-nd-authorization"_s), u"Bearer "_s + kNdAliceToken);
        // The real request comes last. The header checks above have passed by then, so they can't
        // owe their values to anything a request did.
        QVERIFY(QCoro::waitFor(d->getArtistList(std::nullopt, 1, 5)).success);
    }

    // Login merges into the extend map: the foreign key "kept" survives with 5, "id" is added and
    // the "stale" token is replaced. The new token must reach the returned bean, the driver's
    // headers and the stored library.
    void loginKeepsOtherExtendKeys()
    {
        std::unique_ptr<SubsonicRig> rig(makeRig());
        // The bean is stored first, as readBack() below needs a library id and a saved record to
        // look at.
        LibraryBean l = rig->stored(rig->library());
        l.extend = u"{\"kept\":5,\"token\":\"stale\"}"_s;
        auto d = rig->navidromeDriver(l);
        const auto login = QCoro::waitFor(d->login());
        QVERIFY(login.success);
        // value(0) gives a default request if nothing was sent, so the body comparison fails
        // cleanly instead of reading past the end of the list.
        const FixtureRequest sent = rig->fake.requestsTo(u"/auth/login"_s).value(0);
        // Compared byte for byte with username first. A QJsonObject writes its keys sorted, which
        // would put password first, so the order in this text matters.
        QCOMPARE(sent.body, QByteArray(R"({"username":"alice","password":"secret"})"));
        const QJsonObject extend = login.data->extendMap();
        QCOMPARE(extend.value(u"kept"_s).toInt(), 5);
        QCOMPARE(extend.value(u"id"_s).toString(), u"u-alice"_s);
        QCOMPARE(extend.value(u"token"_s).toString(), kNdAliceToken);
        QCOMPARE(d->headers().value(u"x-nd-authorization"_s), u"Bearer "_s + kNdAliceToken);
        // Polled because the save may finish only after login() has returned its result.
        QTRY_COMPARE(rig->readBack(*l.id)->extendMap().value(u"token"_s).toString(), kNdAliceToken);
        QVERIFY(m_log->contains(u"NavidromDriver 登录成功 => u-alice"_s));
        // Comparing with an empty string, not testing a bool, lets QCOMPARE print what was found
        // in the log.
        QCOMPARE(secretInLog(*m_log, *rig), QString());
    }

    // An HTTP refusal passes its status on, so 401 stays 401. An answer that can't be used as a
    // login, for lack of an id, a token, JSON or a complete body, gives -1.
    void failedLoginDropsOnlyTheLoginState_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<int>("code");
        QTest::newRow("no id") << FixtureResponse::json(R"({"token":"nd.jwt.x","name":"alice"})") << -1;
        QTest::newRow("no token") << FixtureResponse::json(R"({"id":"u-alice"})") << -1;
        QTest::newRow("HTML") << FixtureResponse::text("<html>proxy</html>") << -1;
        QTest::newRow("wrong password") << FixtureResponse::json(R"({"error":"Invalid username or password"})", 401)
                                        << 401;
        // This body has both id and token, so its content alone would make a good login. The row
        // passes only if the unfinished chunked transfer itself counts as a failure.
        FixtureResponse cut = FixtureResponse::json(R"({"id":"u-alice","token":"nd.jwt.alice.8f3e21"})");
        cut.cutOff(FixtureResponse::Cut::UnfinishedChunks);
        QTest::newRow("cut") << cut << -1;
    }

    // After a failed login the driver may not go on with old credentials. Of the keys kept, id and
    // token only kept remains, and the authorization header is gone.
    void failedLoginDropsOnlyTheLoginState()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(int, code);
        std::unique_ptr<SubsonicRig> rig(makeRig());
        // Set before login() is called, so this answer takes the place of the fake's normal one.
        rig->fake.server().route("POST", u"/auth/login"_s, answer);
        LibraryBean l = rig->library();
        l.extend = u"{\"kept\":5,\"id\":\"u-old\",\"token\":\"%1\"}"_s.arg(kNdBobToken);
        auto d = rig->navidromeDriver(l);
        const auto login = QCoro::waitFor(d->login());
        QVERIFY(!login.success);
        QCOMPARE(login.code, code);
        // Only the translated prefix and the comma are fixed; the text after them depends on the
        // kind of failure.
        QVERIFY2(login.message->startsWith(translate(u"login_fail"_s) + u','), qPrintable(*login.message));
        // The old login state is dropped in the driver's own copy of the library, without a save.
        QCOMPARE(rig->saves, 0);
        QCOMPARE(d->library().extendMap(), (QJsonObject{{u"kept"_s, 5}}));
        QVERIFY(!d->headers().contains(u"x-nd-authorization"_s));
        QVERIFY(m_log->contains(u"NavidromDriver 登录失败 => "_s));
        QCOMPARE(secretInLog(*m_log, *rig), QString());
    }

    // "call" selects a branch in the test slot; path and query are what the last matching request
    // must show. Paged calls turn page and size into a half-open range: page 3 of 30 gives _start
    // = (3 - 1) * 30 = 60 and _end = 90.
    void nativeQueriesPageSortAndFilter_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::newRow("artists page 3 of 30")
            << u"artists"_s << u"/api/artist"_s << u"_start=60&_end=90&_sort=name&_order=ASC"_s;
        // The slot asks for page 3 of 30 here, yet the range is 0 to 50: the page arguments have
        // no influence on a random pick.
        QTest::newRow("random artists") << u"randomArtists"_s << u"/api/artist"_s
                                        << u"_start=0&_end=50&_sort=random&_order=ASC"_s;
        // A filter without a value is still sent, as a bare key with no '=' after it.
        QTest::newRow("albums without artist")
            << u"albums"_s << u"/api/album"_s << u"_start=60&_end=90&_sort=name&_order=ASC&artist_id"_s;
        // Detail calls use a fixed range in place of pages: 100 albums for an artist here, 500
        // songs for an album below.
        QTest::newRow("albums of an artist")
            << u"artistAlbums"_s << u"/api/album"_s << u"_start=0&_end=100&_sort=name&_order=ASC&artist_id=a%201"_s;
        QTest::newRow("songs without album")
            << u"songs"_s << u"/api/song"_s << u"_start=60&_end=90&_sort=title&_order=DESC&album_id"_s;
        QTest::newRow("album detail songs")
            << u"albumDetail"_s << u"/api/song"_s << u"_start=0&_end=500&_sort=title&_order=ASC&album_id=al7"_s;
        // Called with 4 and 10, but the range stays 0 to 50, newest first. The recently played row
        // differs: page 2 of 20 does become 20 to 40.
        QTest::newRow("songs by date") << u"byDate"_s << u"/api/song"_s
                                       << u"_start=0&_end=50&_sort=createdAt&_order=DESC&album_id"_s;
        QTest::newRow("recently played") << u"recent"_s << u"/api/song"_s
                                         << u"_start=20&_end=40&_sort=play_date&_order=DESC&album_id"_s;
        QTest::newRow("random songs") << u"randomSongs"_s << u"/api/song"_s
                                      << u"_start=0&_end=100&_sort=random&_order=ASC&album_id"_s;
    }

    void nativeQueriesPageSortAndFilter()
    {
        QFETCH(QString, call);
        QFETCH(QString, path);
        QFETCH(QString, query);
        std::unique_ptr<SubsonicRig> rig(makeRig());
        auto d = rig->navidromeDriver(signedInLibrary(*rig));
        bool ok = false;
        if (call == u"artists"_s) {
            ok = QCoro::waitFor(d->getArtistList(std::nullopt, 3, 30)).success;
        } else if (call == u"randomArtists"_s) {
            ok = QCoro::waitFor(d->getRandomArtists(std::nullopt, 3, 30)).success;
        } else if (call == u"albums"_s) {
            ok = QCoro::waitFor(d->getAlbumList(3, 30)).success;
        } else if (call == u"artistAlbums"_s) {
            const auto r = QCoro::waitFor(d->getArtistDetail(u"a 1"_s));
            // The 100 albums fill the whole range 0 to 100 that the query asked for.
            ok = r.success && r.data->albums.size() == 100 && r.data->songs.size() == 2;
            // Index 0 is the login made by signedInLibrary(), so index 1 is the lookup of the
            // artist. The recorded path is decoded, while the query text keeps the space as %20.
            QCOMPARE(rig->fake.server().requests().value(1).path, u"/api/artist/a 1"_s);
        } else if (call == u"songs"_s) {
            ok = QCoro::waitFor(d->getMusicList(QString(), 3, 30, u"title"_s, u"DESC"_s)).success;
        } else if (call == u"albumDetail"_s) {
            const auto r = QCoro::waitFor(d->getAlbumDetail(u"al7"_s));
            ok = r.success && r.data->songs.size() == 500 && r.data->artists.value(0).idText() == u"1"_s;
        } else if (call == u"byDate"_s) {
            ok = QCoro::waitFor(d->getMusicListByDate(std::nullopt, 4, 10)).success;
        } else if (call == u"recent"_s) {
            ok = QCoro::waitFor(d->getRecentlyPlayed(std::nullopt, 2, 20)).success;
        } else if (call == u"randomSongs"_s) {
            ok = QCoro::waitFor(d->getRandomPlayList()).success;
        }
        // Stays false if no branch matched, so a row with a misspelt call name fails instead of
        // passing unseen.
        QVERIFY(ok);
        const auto sent = rig->fake.requestsTo(path);
        QVERIFY(!sent.isEmpty());
        QCOMPARE(nativeQuery(sent.last()), query);
        QCOMPARE(sent.last().header("x-nd-authorization"), (u"Bearer "_s + kNdAliceToken).toUtf8());
        // Native requests identify themselves by header alone; the Subsonic query item t must not
        // appear in them.
        QVERIFY(!sent.last().query.hasQueryItem(u"t"_s));
    }

    // The same gap in the data maps differently by endpoint. A native song without artist and
    // album leaves both unset, while a search hit gets one artist with an empty name and an album
    // that is set but empty.
    void songsMapArtistsByTheirSource()
    {
        std::unique_ptr<SubsonicRig> rig(makeRig());
        auto d = rig->navidromeDriver(signedInLibrary(*rig));
        rig->fake.server().route(
            "GET", u"/api/song"_s,
            FixtureResponse::json(R"([{"id":"n1","title":"Bare","duration":61.9,"suffix":"opus"}])"));
        const auto native = QCoro::waitFor(d->getMusicList(QString(), 1, 10, u"title"_s, u"ASC"_s));
        QVERIFY(native.success);
        const MusicBean bare = native.data->first();
        QVERIFY(!bare.artist);
        QVERIFY(!bare.album);
        // The fraction is cut off, not rounded: 61.9 gives 61.
        QCOMPARE(bare.duration, 61);
        // The suffix field of the song becomes the format item that ends the stream URL.
        QVERIFY2(bare.url->endsWith(u"&format=opus"_s), qPrintable(*bare.url));
        // The song's own id serves as the cover id.
        QVERIFY(bare.coverText().contains(u"getCoverArt?id=n1&size=200&square=true&u=alice&"_s));

        // Album is an empty array and artist is missing altogether. The checks below keep the two
        // apart: an empty list for the first, an unset one for the second.
        rig->fake.setSearchResult(QJsonObject{{u"song"_s,
                                               QJsonArray{QJsonObject{{u"id"_s, u"n2"_s}, {u"title"_s, u"Bare"_s}}}},
                                              {u"album"_s, QJsonArray()}});
        const auto found = QCoro::waitFor(d->search(nullptr, u"Bare"_s));
        QVERIFY(found.success);
        const MusicBean hit = found.data->songs->first();
        QCOMPARE(hit.artist->size(), 1);
        QCOMPARE(hit.artist->first().nameText(), QString());
        QCOMPARE(hit.album, QString());
        QVERIFY(found.data->albums && found.data->albums->isEmpty());
        QVERIFY(!found.data->artists);
    }

    // Start times are milliseconds cut to whole seconds: 61500 becomes 61 s and so [01:01.00]. A
    // line without a start gets [00:00.00]. Only the first set is used, so "x" from the second
    // never shows.
    void lyricsBecomeLrcOfWholeSeconds_data()
    {
        QTest::addColumn<QJsonValue>("lyrics");
        QTest::addColumn<QString>("expected");
        const QJsonArray sets{QJsonObject{{u"lang"_s, u"xxx"_s},
                                          {u"synced"_s, true},
                                          {u"line"_s, QJsonArray{QJsonObject{{u"start"_s, 61500}, {u"value"_s, u"v"_s}},
                                                                 QJsonObject{{u"value"_s, u"no start"_s}}}}},
                              QJsonObject{{u"line"_s, QJsonArray{QJsonObject{{u"start"_s, 1}, {u"value"_s, u"x"_s}}}}}};
        QTest::newRow("a list") << QJsonValue(sets) << u"[01:01.00]v\n[00:00.00]no start\n"_s;
        // The server may also deliver the list as JSON inside a string; the result must be the
        // same.
        QTest::newRow("the text of a list")
            << QJsonValue(QString::fromUtf8(QJsonDocument(sets).toJson(QJsonDocument::Compact)))
            << u"[01:01.00]v\n[00:00.00]no start\n"_s;
        // With no usable lyrics, the text already in the song stays instead of being wiped.
        QTest::newRow("an empty list keeps the old") << QJsonValue(QJsonArray()) << u"old"_s;
        QTest::newRow("null keeps the old") << QJsonValue(QJsonValue::Null) << u"old"_s;
        QTest::newRow("absent keeps the old") << QJsonValue(QJsonValue::Undefined) << u"old"_s;
    }

    void lyricsBecomeLrcOfWholeSeconds()
    {
        QFETCH(QJsonValue, lyrics);
        QFETCH(QString, expected);
        std::unique_ptr<SubsonicRig> rig(makeRig());
        rig->fake.setSongLyrics(lyrics);
        auto d = rig->navidromeDriver(signedInLibrary(*rig));
        MusicBean song;
        song.id = u"s 5"_s;
        song.lyrics = u"old"_s;
        // The detail call works on the song passed in, so a URL that is already set has to come
        // through unchanged.
        song.url = u"kept"_s;
        const auto r = QCoro::waitFor(d->getMusicDetail(song));
        QVERIFY(r.success);
        QCOMPARE(r.data->lyrics, expected);
        QCOMPARE(r.data->url, u"kept"_s);
        QCOMPARE(rig->fake.requestsTo(u"/api/song/s 5"_s).size(), 1);
    }

    void serverSummaryNeedsAnOkScanStatus_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("ok") << true;
        QTest::newRow("not ok") << false;
    }

    // A scan status that isn't ok doesn't fail the call. It succeeds with an empty name and a song
    // count of 0, so a caller can't tell from success alone that the numbers are real.
    void serverSummaryNeedsAnOkScanStatus()
    {
        QFETCH(bool, ok);
        std::unique_ptr<SubsonicRig> rig(makeRig());
        rig->fake.setScanStatusOk(ok);
        auto d = rig->navidromeDriver(rig->library());
        const auto r = QCoro::waitFor(d->getServerSummary());
        QVERIFY(r.success);
        QCOMPARE(r.data->serverName, ok ? u"Home"_s : QString());
        QCOMPARE(r.data->songCount, ok ? 4242 : 0);
        QCOMPARE(r.data->albumCount, 0);
    }

    // Works on a library that never logged in, since these calls go to the /rest endpoints and not
    // to the native API.
    void playlistsComeFromTheSubsonicEndpoints()
    {
        std::unique_ptr<SubsonicRig> rig(makeRig());
        auto d = rig->navidromeDriver(rig->library());
        const auto lists = QCoro::waitFor(d->getPlaylists(1, 10));
        QVERIFY(lists.success);
        QCOMPARE(lists.data->first().nameText(), u"Mix"_s);
        QVERIFY(lists.data->first().coverText().contains(u"id=pl1&size=200&square=true"_s));
        const auto detail = QCoro::waitFor(d->getPlaylistDetail(u"pl1"_s));
        QVERIFY(detail.success);
        QCOMPARE(detail.data->songs.size(), 2);
        QCOMPARE(detail.data->songs.first().artist->first().nameText(), u"Artist 1"_s);
        QVERIFY(detail.data->songs.first().url->endsWith(u"&format=flac"_s));
        // Replaced only after the two good calls, so the same driver meets the refusal. The
        // server's "Not allowed" is not passed on; the message is the general translated one.
        rig->fake.server().route("GET", u"/rest/getPlaylists"_s,
                                 FixtureResponse::json(FakeSubsonicServer::failedBody(50, u"Not allowed"_s)));
        const auto refused = QCoro::waitFor(d->getPlaylists(1, 10));
        QVERIFY(!refused.success);
        QCOMPARE(*refused.message, translate(u"query_library_fail"_s));
    }

    // Three requests refused with 401 must share one renewal. None of them is repeated: each
    // returns its 401, and only a later call profits from the new token.
    void expiredTokenStartsOneLoginForAllItsRefusals()
    {
        std::unique_ptr<SubsonicRig> rig(makeRig());
        auto d = rig->navidromeDriver(signedInLibrary(*rig));
        QCOMPARE(rig->fake.loginCount(), 1);
        rig->fake.expireTokens(u"alice"_s, kNdRenewedToken);
        // Keeps the renewal open for a while, so that the refusals of all three requests can
        // arrive while it is running.
        rig->fake.setLoginDelay(200);
        // A QCoro task starts when it is called, so all three requests are under way before the
        // first wait.
        auto a = d->getMusicList(QString(), 1, 10, u"title"_s, u"ASC"_s);
        auto b = d->getMusicList(QString(), 2, 10, u"title"_s, u"ASC"_s);
        auto c = d->getMusicList(QString(), 3, 10, u"title"_s, u"ASC"_s);
        const auto ra = QCoro::waitFor(std::move(a));
        const auto rb = QCoro::waitFor(std::move(b));
        const auto rc = QCoro::waitFor(std::move(c));
        for (const auto &r : {ra, rb, rc}) {
            QVERIFY(!r.success);
            QCOMPARE(r.code, 401);
        }
        QCOMPARE(m_log->count(u"token失效："_s), 3);
        // The refused calls don't wait for the renewal, so its end is polled here. Counting logins
        // or reading the header earlier would be a race.
        QTRY_VERIFY(!d->isRenewingLogin());
        // One login from signedInLibrary() plus one renewal, not three.
        QCOMPARE(rig->fake.loginCount(), 2);
        QCOMPARE(d->headers().value(u"x-nd-authorization"_s), u"Bearer "_s + kNdRenewedToken);
        QVERIFY(QCoro::waitFor(d->getMusicList(QString(), 1, 10, u"title"_s, u"ASC"_s)).success);
        QCOMPARE(secretInLog(*m_log, *rig), QString());
    }

    // An empty "logged" means that the row makes no demand on the log.
    void songListFailuresFollowTheirAnswer_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logged");
        QTest::newRow("400") << FixtureResponse::json(R"({"error":"bad sort"})", 400) << 400 << u"请求参数异常："_s;
        QTest::newRow("HTML 200") << FixtureResponse::text("<html></html>") << -1
                                  << u"NavidromDriver getMusicList => "_s;
        FixtureResponse stall = FixtureResponse::json("[]");
        stall.cutOff(FixtureResponse::Cut::StallAfterHeaders);
        QTest::newRow("stall") << stall << -1 << QString();
    }

    void songListFailuresFollowTheirAnswer()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(int, code);
        QFETCH(QString, logged);
        std::unique_ptr<SubsonicRig> rig(makeRig());
        auto d = rig->navidromeDriver(signedInLibrary(*rig));
        // The stalled answer sends headers and then nothing, so only the timeout ends that row.
        d->setRequestTimeout(300);
        rig->fake.server().route("GET", u"/api/song"_s, answer);
        const auto r = QCoro::waitFor(d->getMusicList(QString(), 1, 10, u"title"_s, u"ASC"_s));
        QVERIFY(!r.success);
        QCOMPARE(r.code, code);
        if (!logged.isEmpty())
            QVERIFY(m_log->contains(logged));
        // None of these failures may set off a renewal; the one login is that of
        // signedInLibrary().
        QCOMPARE(rig->fake.loginCount(), 1);
        QCOMPARE(secretInLog(*m_log, *rig), QString());
    }

    void twoLibrariesOnOneServerSendTheirOwnTokens()
    {
        std::unique_ptr<SubsonicRig> rig(makeRig());
        LibraryBean alice = signedInLibrary(*rig);
        LibraryBean bob = signedInLibrary(*rig, u"bob"_s, kSubsonicBobPassword);
        bob.id = 8;
        DriverManager drivers;
        registerBuiltinDrivers(drivers, rig->services());
        auto da = std::dynamic_pointer_cast<NavidromDriver>(drivers.getDriver(alice));
        auto db = std::dynamic_pointer_cast<NavidromDriver>(drivers.getDriver(bob));
        // The cast gives null if the table supplies another driver class, so this has to precede
        // the first use of either pointer.
        QVERIFY(da && db);
        // Both drivers use one client. A token kept there would leak from one library into the
        // other, so it has to travel with each request.
        QVERIFY(da->client() == db->client());
        rig->fake.server().clearRequests();
        // Both requests are started before either is awaited, so they can overlap on the shared
        // client.
        auto ta = da->getArtistList(std::nullopt, 1, 5);
        auto tb = db->getArtistList(std::nullopt, 1, 5);
        QVERIFY(QCoro::waitFor(std::move(ta)).success);
        QVERIFY(QCoro::waitFor(std::move(tb)).success);
        QStringList users;
        // mid(7) cuts off "Bearer ", which is seven characters long, and the fake turns the bare
        // token back into its user. Each entry pairs that user with the client id sent beside it.
        for (const FixtureRequest &r : rig->fake.requestsTo(u"/api/artist"_s))
            users << rig->fake.userOfToken(QString::fromUtf8(r.header("x-nd-authorization").mid(7))) + u'/'
                         + QString::fromUtf8(r.header("x-nd-client-unique-id"));
        // The order of arrival isn't fixed, so the entries are sorted before they are compared.
        users.sort();
        QCOMPARE(users, (QStringList{u"alice/u-alice"_s, u"bob/u-bob"_s}));
    }

    // The token is a good one, but the library points away from the fake server. Failing to reach
    // the server is enough to drop id and token, while other extend keys stay.
    void availabilityFailureDropsTheLoginState()
    {
        std::unique_ptr<SubsonicRig> rig(makeRig());
        LibraryBean l = rig->library();
        l.url = u"http://127.0.0.1:9"_s;
        l.extend = u"{\"kept\":1,\"id\":\"u-alice\",\"token\":\"%1\"}"_s.arg(kNdAliceToken);
        auto d = rig->navidromeDriver(l);
        QVERIFY(!QCoro::waitFor(d->checkAvailable()).success);
        QVERIFY(m_log->contains(u"Navidrom 检测失败 => "_s));
        QCOMPARE(d->library().extendMap(), (QJsonObject{{u"kept"_s, 1}}));
    }

    // A scrobble is a /rest call and carries both kinds of credentials: the Bearer header and the
    // Subsonic items t and s.
    void progressReporterScrobblesWithTheToken()
    {
        std::unique_ptr<SubsonicRig> rig(makeRig());
        const LibraryBean l = signedInLibrary(*rig);
        DriverManager drivers;
        registerBuiltinDrivers(drivers, rig->services());
        ThrottleUtil throttle;
        // The reporter is given pointers to these three objects, which are declared before it and
        // so are destroyed after it.
        PlayProgressReporter reporter(PlayProgressReporter::Deps{&drivers, &throttle, &rig->database});
        MusicBean song;
        song.libraryId = 7;
        song.id = u"s2"_s;
        reporter.reportPlayback(l, 0us, PlaybackEvent::Kind::Start, false, song);
        // reportPlayback() gives nothing to wait on here, so the request is polled for.
        QTRY_COMPARE(rig->fake.requestsTo(u"/rest/scrobble"_s).size(), 1);
        const FixtureRequest s = rig->fake.requestsTo(u"/rest/scrobble"_s).first();
        QCOMPARE(s.queryValue(u"id"_s), u"s2"_s);
        QCOMPARE(s.queryValue(u"submission"_s), u"true"_s);
        QCOMPARE(s.header("x-nd-authorization"), (u"Bearer "_s + kNdAliceToken).toUtf8());
        // The item t is the MD5 of the password followed by the salt in s. The salt is read from
        // the request itself, so the test needs no fixed value for it.
        QCOMPARE(s.queryValue(u"t"_s), md5Hex(kSubsonicPassword + s.queryValue(u"s"_s)));
        QCOMPARE(secretInLog(*m_log, *rig), QString());
    }
};

// The Q_OBJECT class lives in a .cpp file, so its moc output is included below, after the full
// definition.
TEST_CLASS(NavidromDriverTest);
#include "tst_navidromdriver.moc"
