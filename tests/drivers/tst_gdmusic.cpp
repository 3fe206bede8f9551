/*
 * Drives the GdMusic driver against a fake server and checks both the requests that go out and the
 * results that come back. Each test builds its own GdRig, takes library records, drivers and songs
 * from it, and waits for every coroutine before checking its result. One search goes through the
 * facade and the driver manager, and the other tests call a driver directly. Failure cases put
 * their own route on the API path, which has to happen before the call under test. A log capture
 * held by the test class lets the last step check that the header secret was not logged.
 */
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/music/gdmusicdriver.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "support/fakegdmusicserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Turns a missing value into "<unset>", so a comparison fails with readable text and no empty
// optional is dereferenced. Unset and empty stay apart: an empty string comes back as an empty
// string.
QString gdText(const std::optional<QString> &text)
{
    return text.value_or(u"<unset>"_s);
}

const QString kGdHeaderSecret = u"gd-key-7f3a19c0"_s;

// Member order matters, because members are built from top to bottom and destroyed in reverse.
// http takes the address of settings, so settings must come first. Drivers are handed pointers to
// http, settings and ua, so a test declares the rig before its driver and the rig outlives it.
struct GdRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FakeGdMusicServer fake;

    GdRig()
    {
        // Differs from the "Own/2" used in the headers test, so that seeing "Own/2" in a request
        // proves the library's agent won over the general one.
        ua.setAgent(u"general-agent"_s);
        fake.start();
        // The two songs differ in shape on purpose. The first mixes numeric and text ids; the
        // second has text ids only and lacks the artist, album, picture and lyric keys, which
        // shows what the mapping does with missing keys.
        fake.setSongs(QJsonArray{
            QJsonObject{{u"id"_s, 1962165898},
                        {u"name"_s, u"Blue Song"_s},
                        {u"artist"_s, QJsonArray{u"Ann"_s, u"Ben"_s}},
                        {u"album"_s, u"Colours"_s},
                        {u"pic_id"_s, u"109951169"_s},
                        {u"url_id"_s, 1962165898},
                        {u"lyric_id"_s, 1962165898},
                        {u"source"_s, u"netease"_s}},
            QJsonObject{{u"id"_s, u"abc"_s}, {u"name"_s, u"Blue Moon"_s}, {u"url_id"_s, u"u-abc"_s}},
        });
    }

    LibraryBean library(const QString &header = {})
    {
        LibraryBean l;
        l.id = 9;
        l.name = u"GD"_s;
        l.type = LibraryType::GdMusic;
        l.url = fake.apiUrl();
        // An empty argument leaves the field as LibraryBean made it, so a library without headers
        // is not the same as one with an empty header text.
        if (!header.isEmpty())
            l.header = header;
        // availability() compares this text after its checks to prove that they do not rewrite the
        // field.
        l.extend = u"{\"keep\":1}"_s;
        return l;
    }

    // Copies the record into a new shared pointer, so changing the caller's bean afterwards does
    // not reach the driver.
    std::shared_ptr<GdMusicDriver> driver(const LibraryBean &l)
    {
        DriverContext context{std::make_shared<LibraryBean>(l), {}};
        return std::make_shared<GdMusicDriver>(context, DriverServices{&http, &settings, &ua, nullptr});
    }

    // Empty arguments leave the optional fields unset; a test that needs a set but empty url has
    // to assign it itself. The ids u1, l1 and p1 must match those the detail test registers with
    // the fake.
    MusicBean song(const QString &url = {}, const QString &lyrics = {}, const QString &cover = {})
    {
        MusicBean m;
        m.id = u"s1"_s;
        m.urlId = u"u1"_s;
        m.lyricsId = u"l1"_s;
        m.coverId = u"p1"_s;
        if (!url.isEmpty())
            m.url = url;
        if (!lyrics.isEmpty())
            m.lyrics = lyrics;
        if (!cover.isEmpty())
            m.cover = cover;
        return m;
    }
};

} // namespace

class GdMusicDriverTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    // Runs after the last test, so the headers test, the one that sends the secret, has already
    // done its work.
    void cleanupTestCase() { QVERIFY(!m_log->allText().contains(kGdHeaderSecret)); }

    void searchMapsTheSongs()
    {
        GdRig rig;
        DriverManager manager;
        registerBuiltinDrivers(manager, DriverServices{&rig.http, &rig.settings, &rig.ua, nullptr});
        MusicFacade facade(manager, rig.library());
        const auto r = QCoro::waitFor(facade.searchMusic(u"Blue"_s));
        QVERIFY(r.success);
        const auto sent = rig.fake.server().requestsTo(FakeGdMusicServer::apiPath());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].target, "/api.php?types=search&name=Blue&count=50&pages=1");
        // Only the song list is set. The other two lists are unset, not empty, and the dereference
        // of songs below relies on this search having filled it.
        QVERIFY(!r.data->artists && !r.data->albums);
        const QList<MusicBean> &songs = *r.data->songs;
        QCOMPARE(songs.size(), 2);
        const MusicBean &a = songs[0];
        QCOMPARE(gdText(a.id), u"1962165898"_s); // numbers as decimal text
        QCOMPARE(gdText(a.urlId), u"1962165898"_s);
        QCOMPARE(gdText(a.lyricsId), u"1962165898"_s);
        QCOMPARE(gdText(a.coverId), u"109951169"_s);
        QCOMPARE(gdText(a.name), u"Blue Song"_s);
        QCOMPARE(gdText(a.album), u"Colours"_s);
        QCOMPARE(gdText(a.type), u"Audio"_s);
        QCOMPARE(a.libraryId, 9);
        QCOMPARE(a.libraryName, u"GD"_s);
        QCOMPARE(a.artist->size(), 2);
        QCOMPARE(gdText(a.artist->at(1).name), u"Ben"_s);
        QCOMPARE(a.artist->at(1).libraryId, 9);
        // The answer lists artists as bare names, so there is nothing to take an id from, while
        // the library id is still stamped on each of the two.
        QVERIFY(!a.artist->at(1).id);
        QVERIFY(!a.url && !a.lyrics && !a.cover);
        const MusicBean &b = songs[1];
        QVERIFY(b.artist && b.artist->isEmpty()); // no "artist": no artists
        // A missing "lyric_id" becomes an empty string, not an unset field, which gdText would
        // show as "<unset>".
        QCOMPARE(gdText(b.lyricsId), QString());
    }

    void searchFailures_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<QString>("message");
        // What the page tells the user by (userFailureText).
        QTest::addColumn<FailureCause>("cause");
        // An empty list is well-formed JSON, yet the search reports it as a failure with its own
        // text and no known cause.
        QTest::newRow("empty list") << FixtureResponse::json("[]") << translate(u"search_song"_s)
                                    << FailureCause::Unknown;
        QTest::newRow("html") << FixtureResponse::text("<html>blocked</html>") << u"expected shape"_s
                              << FailureCause::BadAnswer;
        // No body at all is not the same as an empty list: it fails as a wrong shape, with
        // BadAnswer.
        QTest::newRow("200 with nothing")
            << FixtureResponse::empty(200) << u"expected shape"_s << FailureCause::BadAnswer;
        QTest::newRow("cut body")
            << FixtureResponse::json("[{\"id\":1},{\"id\":2}]").cutOff(FixtureResponse::Cut::ShortBody) << u"closed"_s
            << FailureCause::BadAnswer;
        // The message also selects the short timeout in searchFailures(), so changing this text
        // changes how long the row waits.
        QTest::newRow("stall") << FixtureResponse::json("[]").cutOff(FixtureResponse::Cut::StallAfterHeaders)
                               << u"timed out"_s << FailureCause::BadAnswer;
        QTest::newRow("server error") << FixtureResponse::text("busy", 503) << u"HTTP 503"_s
                                      << FailureCause::ServerError;
    }
    void searchFailures()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(QString, message);
        QFETCH(FailureCause, cause);
        GdRig rig;
        rig.fake.server().route("GET", FakeGdMusicServer::apiPath(), answer);
        auto d = rig.driver(rig.library());
        // Short only where the server stalls: on a loaded machine an answer can take longer.
        if (message == u"timed out"_s)
            d->setRequestTimeout(300);
        const auto r = QCoro::waitFor(d->search(nullptr, u"x"_s));
        QVERIFY(!r.success);
        QVERIFY2(r.message->contains(message), qPrintable(*r.message));
        QCOMPARE(r.cause, cause);
    }

    void cancelledSearchFails()
    {
        GdRig rig;
        // The delay keeps the request open until the token is cancelled. An empty list would fail
        // too, so the exact "cancelled" text below is what proves the cause.
        rig.fake.server().route("GET", FakeGdMusicServer::apiPath(), FixtureResponse::json("[]").withDelay(5000));
        auto d = rig.driver(rig.library());
        auto cancel = std::make_shared<CancelToken>();
        // Cancelled while the server holds the request.
        QObject::connect(&rig.fake.server(), &FixtureServer::requestReceived, cancel.get(),
                         [cancel] { cancel->cancel(); });
        const auto r = QCoro::waitFor(d->search(cancel, u"x"_s));
        QVERIFY(!r.success);
        QCOMPARE(*r.message, u"cancelled"_s);
    }

    // The first three columns are what the song already holds, types is the exact sequence of
    // requests expected, and wantUrl is the url afterwards. With only the lyrics missing, for
    // example, a single "lyric" request goes out and the url stays as given.
    void detailFillsWhatIsEmpty_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("lyrics");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("answeredUrl");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("wantUrl");
        const QString web = u"https://cdn.example/a.mp3"_s;
        QTest::newRow("all set: nothing sent")
            << web << u"[00:01.00]x"_s << u"c"_s << QString() << QStringList{} << web;
        QTest::newRow("all empty") << QString() << QString() << QString() << web
                                   << QStringList{u"url"_s, u"lyric"_s, u"pic"_s} << web;
        QTest::newRow("only the lyrics missing")
            << web << QString() << u"c"_s << QString() << QStringList{u"lyric"_s} << web;
        // An address that is not http is dropped and leaves an empty url, but the lyrics and the
        // cover are still fetched.
        QTest::newRow("url not http") << QString() << QString() << QString() << u"file:///etc/passwd"_s
                                      << QStringList{u"url"_s, u"lyric"_s, u"pic"_s} << QString();
    }
    void detailFillsWhatIsEmpty()
    {
        QFETCH(QString, url);
        QFETCH(QString, lyrics);
        QFETCH(QString, cover);
        QFETCH(QString, answeredUrl);
        QFETCH(QStringList, types);
        QFETCH(QString, wantUrl);
        GdRig rig;
        rig.fake.setUrl(u"u1"_s, answeredUrl);
        rig.fake.setLyric(u"l1"_s, u"[00:01.00]line"_s);
        rig.fake.setCover(u"p1"_s, u"https://img.example/p1.jpg"_s);
        auto d = rig.driver(rig.library());
        const auto r = QCoro::waitFor(d->getMusicDetail(rig.song(url, lyrics, cover)));
        QVERIFY(r.success);
        QCOMPARE(rig.fake.types(), types);
        QCOMPARE(gdText(r.data->url), wantUrl);
        QCOMPARE(*r.data->lyrics, lyrics.isEmpty() ? u"[00:01.00]line"_s : lyrics);
        QCOMPARE(gdText(r.data->cover), cover.isEmpty() ? u"https://img.example/p1.jpg"_s : cover);
        // Needed because the "all set" row sends no request, so first() would have nothing to
        // return, and the lyrics row does not start with a url request.
        if (types.contains(u"url"_s)) {
            const FixtureRequest first = rig.fake.server().requests().first();
            QCOMPARE(first.target, "/api.php?types=url&id=u1&br=999");
        }
    }

    void urlAnswerWithoutUrlEmptiesItAndGoesOn()
    {
        GdRig rig;
        // One handler serves the three kinds of request and tells them apart by the types
        // parameter.
        rig.fake.server().route("GET", FakeGdMusicServer::apiPath(), [](const FixtureRequest &r) {
            if (r.queryValue(u"types"_s) == u"url"_s)
                return FixtureResponse::json("{\"br\":320}");
            if (r.queryValue(u"types"_s) == u"lyric"_s)
                return FixtureResponse::json("{\"tlyric\":\"\"}"); // no "lyric": the field stays
            return FixtureResponse::json("{\"url\":\"https://img.example/c.jpg\"}");
        });
        auto d = rig.driver(rig.library());
        MusicBean m = rig.song();
        // Set but empty, unlike the unset url from song(). The driver still counts it as missing
        // and asks for it first.
        m.url = QString();
        const auto r = QCoro::waitFor(d->getMusicDetail(m));
        QVERIFY(r.success);
        QCOMPARE(rig.fake.types(), (QStringList{u"url"_s, u"lyric"_s, u"pic"_s}));
        QVERIFY(r.data->url && r.data->url->isEmpty());
        QVERIFY(!r.data->lyrics);
        QCOMPARE(gdText(r.data->cover), u"https://img.example/c.jpg"_s);
        // The same lyric answer that the detail call passes over is a failure when the lyrics are
        // asked for alone.
        QVERIFY(!QCoro::waitFor(d->getMusicLyric(m)).success);
    }

    // Unlike a readable answer that merely lacks a url, these answers make the whole detail call
    // fail. The cut and reset rows carry a usable address, so a success there would mean that a
    // broken transfer was accepted.
    void urlRequestErrorEndsTheDetail_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::newRow("server error") << FixtureResponse::text("no", 500);
        QTest::newRow("cut body")
            << FixtureResponse::json("{\"url\":\"https://a/b.mp3\"}").cutOff(FixtureResponse::Cut::ShortBody);
        QTest::newRow("reset")
            << FixtureResponse::json("{\"url\":\"https://a/b.mp3\"}").cutOff(FixtureResponse::Cut::ResetAfterHeaders);
        QTest::newRow("html") << FixtureResponse::text("<html></html>");
        QTest::newRow("stall") << FixtureResponse::json("{}").cutOff(FixtureResponse::Cut::StallAfterHeaders);
    }
    void urlRequestErrorEndsTheDetail()
    {
        QFETCH(FixtureResponse, answer);
        GdRig rig;
        rig.fake.server().route("GET", FakeGdMusicServer::apiPath(), answer);
        auto d = rig.driver(rig.library());
        d->setRequestTimeout(300);
        // Starts right before the call, so the count of one error below belongs to this detail
        // request.
        LogCapture log;
        const auto r = QCoro::waitFor(d->getMusicDetail(rig.song()));
        QVERIFY(!r.success);
        // The route would answer lyric and pic requests as well, so a lone "url" shows that the
        // driver stopped after the first failure.
        QCOMPARE(rig.fake.types(), QStringList{u"url"_s});
        QCOMPARE(log.count(u"GdMusicDriver getMusicDetail => "_s, LogLevel::Error), 1);
    }

    void headersFromTheLibraryJson()
    {
        GdRig rig;
        // The doubled backslashes leave JSON escapes in the text, so X-Inject decodes to a value
        // with a real line break in it.
        const QString header =
            u"{\"X-Key\":\""_s + kGdHeaderSecret
            + u"\",\"Bad Name\":\"x\",\"X-Inject\":\"a\\r\\nX-Evil: 1\",\"user-agent\":\"Own/2\",\"X-Num\":5}"_s;
        auto d = rig.driver(rig.library(header));
        const HeaderMap h = QCoro::waitFor(d->buildHeaders());
        // Three of the five entries remain. The name with a space and the value with a line break
        // are dropped, "user-agent" replaces the general agent whatever its case, and the number 5
        // becomes the text "5".
        QCOMPARE(h, (HeaderMap{{u"User-Agent"_s, u"Own/2"_s}, {u"X-Key"_s, kGdHeaderSecret}, {u"X-Num"_s, u"5"_s}}));
        // Sends a real request, so the checks below look at what reached the server and not only
        // at the map that buildHeaders() returned.
        QVERIFY(QCoro::waitFor(d->getMusicCover(rig.song())).success);
        const FixtureRequest sent = rig.fake.server().requests().first();
        QCOMPARE(sent.header("X-Key"), kGdHeaderSecret.toUtf8());
        QCOMPARE(sent.header("User-Agent"), "Own/2");
        QVERIFY(!sent.hasHeader("X-Evil"));
        QCOMPARE(sent.target, "/api.php?types=pic&id=p1");
    }

    void availability()
    {
        GdRig rig;
        auto d = rig.driver(rig.library());
        QCOMPARE(QCoro::waitFor(d->checkAvailable()).data, QVariant(true));
        QCOMPARE(rig.fake.server().requests().first().target, "/api.php");
        // Replaces the answer for the same path on the running rig, so the same driver now sees a
        // 204 and must hand that status on as its code.
        rig.fake.server().route("GET", FakeGdMusicServer::apiPath(), FixtureResponse::empty(204));
        QCOMPARE(QCoro::waitFor(d->checkAvailable()).code, 204);
        LogCapture log;
        // Meant for the stalled answer routed below, which would otherwise hold the test for the
        // default timeout.
        d->setRequestTimeout(300);
        rig.fake.server().route("GET", FakeGdMusicServer::apiPath(),
                                FixtureResponse::json("{}").cutOff(FixtureResponse::Cut::StallAfterHeaders));
        const auto r = QCoro::waitFor(d->checkAvailable());
        QVERIFY(!r.success);
        QCOMPARE(log.count(u"GDMusic 检测失败 => "_s, LogLevel::Error), 1);
        QCOMPARE(d->library().extend, u"{\"keep\":1}"_s); // nothing stored, nothing cleared
    }
};

TEST_CLASS(GdMusicDriverTest);
#include "tst_gdmusic.moc"
