/*
 * Runs the Subsonic driver against a fake server held by SubsonicRig and checks both directions:
 * the requests the server recorded and the results, addresses and log lines the driver produced.
 * Each test builds its own rig, takes a driver from it, runs one or more coroutines to their end
 * with QCoro::waitFor, then reads the recorded requests by path. A fresh LogCapture is installed
 * before each test and removed after it, so a log check sees that test's lines alone. Tests with a
 * _data partner run once per row, with a new rig for each row. The last test goes through
 * DriverManager and PlayProgressReporter instead of holding the driver directly.
 */
#include "core/async/throttleutil.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "subsonicrig.h"
#include "support/testregistry.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace subsonic_test {

// Gives the query as the fixture parsed it, in contrast to ownQuery below, which cuts text out of
// the raw target and so still shows the percent encoding and the order of the entries.
QUrlQuery queryOf(const FixtureRequest &r)
{
    return r.query;
}

// The query text after the auth entries (u, t, s, v, c, f, _).
QString ownQuery(const FixtureRequest &r)
{
    const QString target = QString::fromUtf8(r.target);
    // The time entry "_" closes the auth block, so it serves as the marker. Searching again from
    // at + 1 steps over the '&' that was just matched and finds the one after the time value:
    // "/rest/x?u=a&_=5&id=1" gives "id=1". A target without the marker, or with nothing behind it,
    // gives an empty string, which then fails a comparison instead of reading out of range.
    const qsizetype at = target.indexOf(u"&_="_s);
    const qsizetype next = at < 0 ? -1 : target.indexOf(u'&', at + 1);
    return next < 0 ? QString() : target.mid(next + 1);
}

} // namespace subsonic_test

using namespace subsonic_test;

class SubsonicDriverTest : public QObject
{
    Q_OBJECT

    LogCapture *m_log = nullptr;

private Q_SLOTS:
    // The capture has to exist before a test builds its rig, so that lines logged during
    // construction and sign-in are held too.
    void init() { m_log = new LogCapture; }
    void cleanup()
    {
        delete m_log;
        m_log = nullptr;
    }

    void loginSignsEveryRequestWithOneSaltUntilTheNext()
    {
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        auto d = rig.subsonic(rig.library());
        const auto login = QCoro::waitFor(d->login());
        QVERIFY2(login.success, qPrintable(login.message.value_or(QString())));
        const auto pings = rig.fake.requestsTo(u"/rest/ping.view"_s);
        QCOMPARE(pings.size(), 1);
        QCOMPARE(pings[0].method, QByteArray("GET"));
        // Anchored at both ends, the pattern pins the order of the auth entries and rules out
        // extra ones. The 32 hex digits are the length of an MD5 digest in text form.
        static const QRegularExpression shape(
            u"^/rest/ping\\.view\\?u=alice&t=[0-9a-f]{32}&s=[a-z0-9]{6}&v=1\\.16\\.1&c=Tavolen&f=json&_=[0-9]+$"_s);
        QVERIFY2(shape.match(QString::fromUtf8(pings[0].target)).hasMatch(), pings[0].target.constData());
        const QString salt = pings[0].queryValue(u"s"_s);
        // The token can't be a constant because the salt is random, so the test rebuilds it from
        // the salt that was sent: the MD5 of the password followed directly by the salt.
        QCOMPARE(pings[0].queryValue(u"t"_s), md5Hex(kSubsonicPassword + salt));

        QVERIFY(QCoro::waitFor(d->getArtistList(std::nullopt, 1, 10)).success);
        QVERIFY(QCoro::waitFor(d->getAlbumList(1, 10)).success);
        // value(0) answers a default request when nothing was recorded, so a missing call shows up
        // as a failed comparison below and not as an index assertion.
        const FixtureRequest artists = rig.fake.requestsTo(u"/rest/getArtists"_s).value(0);
        const FixtureRequest albums = rig.fake.requestsTo(u"/rest/getAlbumList2"_s).value(0);
        // Salt, token and time belong together: all three are made at sign-in and reused by the
        // calls that follow. A driver that made a new salt per request would still produce valid
        // tokens, so equality with the ping is what proves the reuse.
        for (const QString &key : {u"s"_s, u"t"_s, u"_"_s}) {
            QCOMPARE(artists.queryValue(key), pings[0].queryValue(key));
            QCOMPARE(albums.queryValue(key), pings[0].queryValue(key));
        }

        // A later millisecond, so the time value must change too.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        while (QDateTime::currentMSecsSinceEpoch() == before) {}
        QVERIFY(QCoro::waitFor(d->login()).success);
        // Index 1 is the second ping; the first one stays in the recorded list.
        const FixtureRequest again = rig.fake.requestsTo(u"/rest/ping.view"_s).value(1);
        for (const QString &key : {u"s"_s, u"t"_s, u"_"_s})
            QVERIFY2(again.queryValue(key) != pings[0].queryValue(key), qPrintable(key));
        QCOMPARE(again.queryValue(u"t"_s), md5Hex(kSubsonicPassword + again.queryValue(u"s"_s)));

        // A library without account or password sends "u=" and hashes the salt alone.
        LibraryBean anonymous = rig.library();
        anonymous.account.reset();
        anonymous.password.reset();
        auto a = rig.subsonic(anonymous);
        QCoro::waitFor(a->login());
        const FixtureRequest bare = rig.fake.requestsTo(u"/rest/ping.view"_s).last();
        // The empty account still gets its "u=" entry, directly followed by the token, so the
        // entries keep their places. With no password, the digest input is the salt alone.
        QVERIFY(bare.target.startsWith("/rest/ping.view?u=&t="));
        QCOMPARE(bare.queryValue(u"t"_s), md5Hex(bare.queryValue(u"s"_s)));
        QCOMPARE(secretInLog(*m_log, rig), QString());
    }

    void loginStoresTheRecordOnlyWhenThePingIsOk_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("right password") << kSubsonicPassword << true << QString();
        // The server refuses with HTTP status 200, so the refusal has to be read from the body; a
        // check of the HTTP status alone would take this row for a success.
        QTest::newRow("wrong password: 200 with status failed") << u"wrong"_s << false << u"Wrong username"_s;
    }

    void loginStoresTheRecordOnlyWhenThePingIsOk()
    {
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        LibraryBean l = rig.stored(rig.library(u"alice"_s, password));
        // The record is stored first and renamed afterwards in the local copy, so the database
        // still says "Home" while the driver holds the new name. The name read back therefore
        // tells whether the sign-in wrote the record.
        l.name = u"Renamed in the editor"_s;
        auto d = rig.subsonic(l);
        const auto login = QCoro::waitFor(d->login());
        QCOMPARE(login.success, ok);
        if (!ok) {
            QVERIFY2(login.message->contains(message), qPrintable(*login.message));
            // The failure message carries the answer's body, so both the server's own text and its
            // status field can be found in it.
            QVERIFY(login.message->contains(u"\"status\":\"failed\""_s));
            QCOMPARE(rig.saves, 0);
            QTest::qWait(0); // a save the login queued would land before this read
            QCOMPARE(rig.readBack(*l.id)->nameText(), u"Home"_s);
        } else {
            QCOMPARE(login.data->nameText(), u"Renamed in the editor"_s);
            // The save may land after login() has returned, so the read is repeated until the new
            // name appears or the wait runs out.
            QTRY_COMPARE(rig.readBack(*l.id)->nameText(), u"Renamed in the editor"_s);
        }
        // Subsonic keeps nothing in extend, whatever the outcome.
        QCOMPARE(d->library().extend, l.extend);
        QCOMPARE(secretInLog(*m_log, rig), QString());
    }

    void addressesEncodeEveryValueAndPrefixOnlyCovers()
    {
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        auto d = rig.subsonic(rig.library());
        const auto artists = QCoro::waitFor(d->getArtistList(std::nullopt, 1, 50));
        QVERIFY(artists.success);
        const ArtistBean first = artists.data->first();
        QCOMPARE(first.idText(), u"1"_s);
        // The call's own entries come first and the auth entries follow. Artist id 1 turns into
        // cover id "ar-1", while the bean keeps the plain "1"; a prefix that leaked into the
        // bean's id would break later lookups by that id.
        QVERIFY2(first.coverText().startsWith(rig.fake.baseUrl() + u"/rest/getCoverArt?id=ar-1&size=200&u=alice&t="_s),
                 qPrintable(first.coverText()));
        QVERIFY(!first.coverText().contains(u"square"_s));

        // The song is parsed straight from JSON without a request. Its ids hold '+', a space and
        // '&', the characters that change meaning in a query when they are left bare.
        const MusicBean song = d->parseSong(QJsonObject{{u"id"_s, u"C++ 1"_s},
                                                        {u"title"_s, u"T"_s},
                                                        {u"artistId"_s, u"a&b"_s},
                                                        {u"artist"_s, u"AB"_s},
                                                        {u"album"_s, u"X"_s},
                                                        {u"albumId"_s, u"al 2"_s},
                                                        {u"duration"_s, 61}});
        QCOMPARE(song.idText(), u"C++ 1"_s);
        // A bare '+' in a query is commonly read as a space, so it must go out as %2B and the
        // space as %20: "C++ 1" becomes "C%2B%2B%201".
        QVERIFY2(song.url->startsWith(rig.fake.baseUrl() + u"/rest/stream?id=C%2B%2B%201&u=alice&t="_s),
                 qPrintable(*song.url));
        // The stream address carries its format entry behind the auth block, unlike the id, which
        // stands in front of it.
        static const QRegularExpression tail(u"&_=[0-9]+&format=mp3$"_s);
        QVERIFY(tail.match(*song.url).hasMatch());
        // Songs use their plain id as cover id, with no prefix, while the artist "a&b" below
        // becomes "ar-a%26b". The '&' is encoded as part of the value, so it doesn't start a new
        // entry.
        QVERIFY(song.coverText().contains(u"getCoverArt?id=C%2B%2B%201&size=200&"_s));
        QCOMPARE(song.artist->size(), 1);
        QCOMPARE(song.artist->first().idText(), u"a&b"_s);
        QVERIFY(song.artist->first().coverText().contains(u"id=ar-a%26b&"_s));
        QCOMPARE(song.duration, 61);
        QCOMPARE(song.albumId, u"al 2"_s);

        // An account and salt with query characters stay one value each.
        LibraryBean odd = rig.library(u"al ice+&x"_s);
        auto o = rig.subsonic(odd);
        // Left bare, the '&' in this account would end the value after "al ice+" and add a stray
        // entry named "x", and the server would see another user.
        QVERIFY(o->buildCoverUrl(u"7"_s).contains(u"&u=al%20ice%2B%26x&t="_s));
    }

    void artistPagesAreSlicesOfTheWholeIndex_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("page 1") << 1 << 1 << 50;
        QTest::newRow("page 2") << 2 << 51 << 50;
        // The columns are page, first id and count. With 120 artists and pages of 50, page 3
        // starts at offset 100, so it begins with artist 101 and has 20 left. Page 4 would start
        // at 150, beyond the list, and answers a successful empty page.
        QTest::newRow("page 3, the rest") << 3 << 101 << 20;
        QTest::newRow("page 4, past the end") << 4 << 0 << 0;
    }

    void artistPagesAreSlicesOfTheWholeIndex()
    {
        QFETCH(int, page);
        QFETCH(int, first);
        QFETCH(int, count);
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        rig.fake.setArtistIndex(120, 3);
        auto d = rig.subsonic(rig.library());
        const auto r = QCoro::waitFor(d->getArtistList(std::nullopt, page, 50));
        QVERIFY(r.success);
        QCOMPARE(r.data->size(), count);
        // first() and last() need a list with entries, so the empty page skips them.
        if (count) {
            QCOMPARE(r.data->first().idText(), QString::number(first));
            QCOMPARE(r.data->last().idText(), QString::number(first + count - 1));
        }
        // The offset goes out in the query as well, (page - 1) * 50, so page 3 sends 100. The
        // recorded request pins that text even for the page past the end.
        QCOMPARE(ownQuery(rig.fake.requestsTo(u"/rest/getArtists"_s).value(0)),
                 u"type=random&offset=%1&size=50"_s.arg((page - 1) * 50));
    }

    void albumPagesAskTheServerForRandomOffsets()
    {
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        auto d = rig.subsonic(rig.library());
        const auto r = QCoro::waitFor(d->getAlbumList(3, 30));
        QVERIFY(r.success);
        // Page 3 of 30 starts after two full pages, (3 - 1) * 30 = 60, which makes "al61" the
        // first album below.
        QCOMPARE(ownQuery(rig.fake.requestsTo(u"/rest/getAlbumList2"_s).value(0)), u"type=random&offset=60&size=30"_s);
        // The page stays as the server gives it.
        QCOMPARE(r.data->size(), 30);
        QCOMPARE(r.data->first().idText(), u"al61"_s);
        QCOMPARE(r.data->first().artists.value(0).nameText(), u"Artist 1"_s);
        QVERIFY(r.data->first().coverText().contains(u"id=al-al61&"_s));
        // The call passes 10 as its last argument, yet 50 albums are expected, so callers must not
        // rely on that argument to limit this list.
        QCOMPARE(QCoro::waitFor(d->getRandomAlbums(std::nullopt, 4, 10)).data->size(), 50);
    }

    void searchFailsOnlyWithoutAnyMatch_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        const QJsonArray oneArtist{QJsonObject{{u"id"_s, u"9"_s}, {u"name"_s, u"Nine"_s}}};
        // The rows cross the status with the presence of matches. Matches alone decide success,
        // even under a failed status; the status merely picks the message of an empty result, the
        // answer's body for "failed" and the HTTP status text for "ok".
        QTest::newRow("not ok and empty: the body")
            << u"failed"_s << QJsonObject() << false << u"\"searchResult2\":{}"_s;
        QTest::newRow("ok with nothing: the status text") << u"ok"_s << QJsonObject() << false << u"OK"_s;
        QTest::newRow("artists only") << u"ok"_s << QJsonObject{{u"artist"_s, oneArtist}} << true << QString();
        QTest::newRow("not ok but with matches")
            << u"failed"_s << QJsonObject{{u"artist"_s, oneArtist}} << true << QString();
    }

    void searchFailsOnlyWithoutAnyMatch()
    {
        QFETCH(QString, status);
        QFETCH(QJsonObject, result);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        rig.fake.setSearchResult(result, status);
        auto d = rig.subsonic(rig.library());
        const auto r = QCoro::waitFor(d->search(std::make_shared<CancelToken>(), u"C++ 1"_s));
        QCOMPARE(r.success, ok);
        const FixtureRequest sent = rig.fake.requestsTo(u"/rest/search2"_s).value(0);
        // The whole text is compared, so a change to the order of the entries, the limits or the
        // encoding shows up here.
        QCOMPARE(ownQuery(sent), u"query=C%2B%2B%201&artistCount=30&artistOffset=0&albumCount=30&albumOffset=0"
                                 "&songCount=100&songOffset=0"_s);
        if (!ok) {
            QVERIFY2(r.message->contains(message), qPrintable(*r.message));
            // A failed result has no matches to look at, so the row ends before r.data is read.
            return;
        }
        QCOMPARE(r.data->artists->first().nameText(), u"Nine"_s);
        // Kinds that are missing from the answer stay unset instead of becoming empty lists, and a
        // caller has to test them before use.
        QVERIFY(!r.data->albums);
        QVERIFY(!r.data->songs);
    }

    void detailsFillSongsAlbumsAndLyrics()
    {
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        auto d = rig.subsonic(rig.library());
        const auto artist = QCoro::waitFor(d->getArtistDetail(u"1"_s));
        QVERIFY(artist.success);
        QCOMPARE(artist.data->musicSize, 12);
        QCOMPARE(artist.data->songs.size(), 2);
        QCOMPARE(artist.data->albums.size(), 2);
        // Top songs are asked for by the artist's name, not the id, so the detail needs the name
        // before it can send this query. The first check reads the decoded value, the second the
        // raw text with %20.
        QCOMPARE(rig.fake.requestsTo(u"/rest/getTopSongs"_s).value(0).queryValue(u"artist"_s), u"Artist 1"_s);
        QCOMPARE(ownQuery(rig.fake.requestsTo(u"/rest/getTopSongs"_s).value(0)), u"artist=Artist%201&count=200"_s);

        const auto album = QCoro::waitFor(d->getAlbumDetail(u"al1"_s));
        QVERIFY(album.success);
        QVERIFY(album.data->coverText().contains(u"id=al-al1&"_s));
        // Within one album the cover ids differ: "al-al1" with a prefix for the album, plain "s1"
        // for its song.
        QVERIFY(album.data->songs.value(0).coverText().contains(u"id=s1&"_s));
        QVERIFY(album.data->artists.isEmpty());

        MusicBean withArtist = album.data->songs.value(0);
        const auto detail = QCoro::waitFor(d->getMusicDetail(withArtist));
        QVERIFY(detail.success);
        QCOMPARE(detail.data->lyrics, u"[00:01.00]la la"_s);
        QCOMPARE(detail.data->url, withArtist.url);

        // No artist id: no artist, so no lyrics query; the detail still answers the song.
        MusicBean lonely = d->parseSong(QJsonObject{{u"id"_s, u"s9"_s}, {u"title"_s, u"Alone"_s}});
        // The artist list is set but empty. Code that tests merely whether it is set and then
        // takes the first entry would fail on such a song.
        QVERIFY(lonely.artist && lonely.artist->isEmpty());
        QVERIFY(!QCoro::waitFor(d->getMusicLyrics(lonely)).success);
        const auto plain = QCoro::waitFor(d->getMusicDetail(lonely));
        QVERIFY(plain.success);
        QCOMPARE(plain.data->lyrics, std::nullopt);
        // The one lyrics request comes from withArtist. Neither call for the lonely song sent one,
        // so the missing artist was noticed before the network was used.
        QCOMPARE(rig.fake.requestsTo(u"/rest/getLyrics"_s).size(), 1);
        QVERIFY(m_log->contains(u"SubsonicDriver getMusicLyrics => "_s));
    }

    void brokenAnswersFailWithoutSecrets_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<QString>("message");
        // The logged column separates two kinds of failure. A well-formed refusal and an
        // unexpected 201 are reported to the caller without a log line, while unreadable bodies, a
        // server error and broken or silent connections are logged as well.
        QTest::newRow("failed with a code")
            << FixtureResponse::json(FakeSubsonicServer::failedBody(70, u"Gone"_s)) << false << u"\"code\":70"_s;
        QTest::newRow("HTML page") << FixtureResponse::text("<html><body>Sign in</body></html>") << true
                                   << u"not a JSON object"_s;
        QTest::newRow("empty 200") << FixtureResponse::empty(200) << true << u"not a JSON object"_s;
        QTest::newRow("201: the status text") << FixtureResponse::empty(201) << false << u"Created"_s;
        QTest::newRow("server error") << FixtureResponse::text("oops", 500) << true << u"500"_s;
        // The body itself would be a valid success, so this row and the stalled one can fail
        // through the transport alone.
        FixtureResponse cut = FixtureResponse::json(FakeSubsonicServer::okBody());
        cut.cutOff(FixtureResponse::Cut::ShortBody);
        QTest::newRow("cut body") << cut << true << u"Connection closed"_s;
        FixtureResponse stall = FixtureResponse::json(FakeSubsonicServer::okBody());
        stall.cutOff(FixtureResponse::Cut::StallAfterHeaders);
        QTest::newRow("stall after headers") << stall << true << u"timed out"_s;
        FixtureResponse silent;
        silent.hang = true;
        QTest::newRow("no answer") << silent << true << u"timed out"_s;
    }

    void brokenAnswersFailWithoutSecrets()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, logged);
        QFETCH(QString, message);
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        rig.fake.server().route("GET", u"/rest/getArtists"_s, answer);
        auto d = rig.subsonic(rig.library());
        // A short limit lets the stalled and the silent row finish quickly; they end by this
        // timeout and by nothing else.
        d->setRequestTimeout(300);
        const auto r = QCoro::waitFor(d->getRandomArtists(std::nullopt, 1, 10));
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QVERIFY2(r.message->contains(message), qPrintable(*r.message));
        // The log names getArtistList although getRandomArtists was called, so the random list
        // runs through the paged one and shares its error handling.
        QCOMPARE(m_log->contains(u"SubsonicDriver getArtistList => "_s), logged);
        QCOMPARE(secretInLog(*m_log, rig), QString());
        // The secrets are collected after the call because salt and token don't exist before a
        // request was sent. The message may be shown to a user, so it has to be as free of them as
        // the log.
        for (const QString &s : rig.secretsSent())
            QVERIFY2(!r.message->contains(s), qPrintable(*r.message));
    }

    void availabilityAsksTheBareAddress()
    {
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        auto d = rig.subsonic(rig.library());
        QVERIFY(QCoro::waitFor(d->checkAvailable()).success);
        // The probe goes to the root path without any query, so it carries neither account nor
        // token.
        QCOMPARE(rig.fake.server().requests().last().target, QByteArray("/"));
        LibraryBean gone = rig.library();
        // The test counts on nothing listening on this loopback port, so the connection fails at
        // once.
        gone.url = u"http://127.0.0.1:9"_s;
        gone.extend = u"{\"kept\":1}"_s;
        auto g = rig.subsonic(gone);
        QVERIFY(!QCoro::waitFor(g->checkAvailable()).success);
        QVERIFY(m_log->contains(u"Subsonic 检测失败 => "_s));
        QCOMPARE(g->library().extend, gone.extend);
    }

    void progressReporterScrobblesTheStartedSong()
    {
        SubsonicRig rig(SubsonicRig::Flavor::Subsonic);
        DriverManager drivers;
        registerBuiltinDrivers(drivers, rig.services());
        ThrottleUtil throttle;
        // The reporter holds plain pointers to the manager, the throttle and the database. They
        // are created before it and thus destroyed after it.
        PlayProgressReporter reporter(PlayProgressReporter::Deps{&drivers, &throttle, &rig.database});
        MusicBean song;
        song.libraryId = 7;
        song.id = u"s1"_s;
        song.name = u"Song 1"_s;
        // Two reports go in, a start and a progress one second later, and one scrobble is
        // expected, so progress must not send another.
        reporter.reportPlayback(rig.library(), 0us, PlaybackEvent::Kind::Start, false, song);
        reporter.reportPlayback(rig.library(), 1s, PlaybackEvent::Kind::Progress, false, song);
        QTRY_COMPARE(rig.fake.requestsTo(u"/rest/scrobble"_s).size(), 1);
        const FixtureRequest s = rig.fake.requestsTo(u"/rest/scrobble"_s).first();
        QCOMPARE(s.queryValue(u"id"_s), u"s1"_s);
        QCOMPARE(s.queryValue(u"submission"_s), u"true"_s);
        // The bound tells milliseconds from seconds: a current time in seconds is about a thousand
        // times smaller and would fail.
        QVERIFY(s.queryValue(u"time"_s).toLongLong() > 1'600'000'000'000);
        QCOMPARE(s.queryValue(u"t"_s), md5Hex(kSubsonicPassword + s.queryValue(u"s"_s)));
        QTest::qWait(50); // no second scrobble follows
        QCOMPARE(rig.fake.requestsTo(u"/rest/scrobble"_s).size(), 1);
    }
};

// The moc include that follows is needed because a Q_OBJECT class is defined in this source file;
// without it the class has no meta-object code and does not link.
TEST_CLASS(SubsonicDriverTest);
#include "tst_subsonicdriver.moc"
