/*
 * Drives TmdbClient and TmdbDiscoverPager against a fake TMDB server and checks both ends: the
 * values the coroutines return and the requests the server recorded. A test sets the server's
 * answers first, runs a call to its end with QCoro::waitFor, then compares. TmdbClientTest works
 * without a credential store, mostly with a client whose key is handed in directly;
 * TmdbKeyStoreTest reads the key through SettingService from a fake store whose answers it can
 * hold back. Each class keeps one log capture for its tests and searches it for the key in
 * cleanupTestCase.
 */
#include "core/http/httpclientfactory.h"
#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/platform/secretstore.h"
#include "core/settings/settingservice.h"
#include "drivers/tmdb/tmdbclient.h"
#include "support/fakesecretservice.h"
#include "support/faketmdbserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// Keys of this run; no log line may hold one.
const QString kTmdbKey = u"0f1e2d3c4b5a69788796a5b4c3d2e1f0"_s;
// Differs from the key the fake is built with, so requests carrying it are answered with 401.
const QString kTmdbWrongKey = u"ffffeeeeddddccccbbbbaaaa99998888"_s;
// The tests only compare addresses built from this prefix and load no image, so nothing has to
// listen there.
const QString kProxy = u"http://127.0.0.1:9/img"_s;
const QString kImageHost = u"https://image.tmdb.org"_s;

// Returns the query undecoded, so comparisons also pin parameter order and encoding. For
// "/3/tv/popular?api_key=k" the mark is at 13 and "api_key=k" comes back; a target without "?"
// gives an empty string.
QString tmdbQueryOf(const FixtureRequest &r)
{
    const QByteArray t = r.target;
    const qsizetype at = t.indexOf('?');
    return at < 0 ? QString() : QString::fromLatin1(t.mid(at + 1));
}

// Encodes everything except letters, digits and "-._~", so "/" becomes %2F and ":" becomes %3A.
// This is the form expected for an address nested in the proxy's url parameter.
QString tmdbEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Member order matters: http takes the address of settings, so settings must be built before it
// and destroyed after it, and xdg must be in place before settings is constructed.
struct TmdbRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    FakeTmdbServer fake{kTmdbKey};

    TmdbRig() { fake.start(); }

    // Passes the key and addresses in directly, so the stored settings supply neither. The client
    // gets a pointer to the rig's http and must not be used after the rig is gone.
    TmdbClient client(const QString &key = kTmdbKey, const QString &proxy = kProxy)
    {
        return TmdbClient(&http, TmdbClient::Endpoints{key, fake.baseUrl(), proxy, kImageHost});
    }
};

// The settings file as written so far.
QByteArray tmdbSettingsFile(SettingService &s)
{
    // Flushes pending changes first, otherwise the read below could miss values that were just
    // set.
    s.store()->sync();
    QFile f(s.store()->fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ids run from from to from + count - 1, with titles to match: (1, 3) gives ids 1, 2, 3 titled M1,
// M2, M3. A count of 0 gives an empty array.
QJsonArray tmdbMovies(int from, int count)
{
    QJsonArray out;
    for (int i = from; i < from + count; ++i)
        out.append(QJsonObject{{u"id"_s, i}, {u"title"_s, u"M%1"_s.arg(i)}});
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QJsonArray)

// The TMDB lists, discover paging, genres, regions and the mapping of results against the fake.
class TmdbClientTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase()
    {
        // No session bus, so no credential store: the settings' key lives in this run only.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_log = std::make_unique<LogCapture>();
    }
    // Qt Test calls this after the last test function, so the search also covers what
    // wrongKeyLoggedMasked logged.
    void cleanupTestCase()
    {
        const QString all = m_log->allText();
        QVERIFY(!all.contains(kTmdbKey));
        QVERIFY(!all.contains(kTmdbWrongKey));
    }

    // Pairs the client's own list word with the path it must request. The same word maps
    // differently per kind: "now" is airing_today for tv but now_playing for movie, and "upcoming"
    // is on_the_air for tv.
    void lists_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("list"); // upcoming, top, popular, now
        QTest::addColumn<QString>("path");
        QTest::newRow("tv upcoming is on the air") << u"tv"_s << u"upcoming"_s << u"/3/tv/on_the_air"_s;
        QTest::newRow("tv now playing is airing today") << u"tv"_s << u"now"_s << u"/3/tv/airing_today"_s;
        QTest::newRow("tv top rated") << u"tv"_s << u"top"_s << u"/3/tv/top_rated"_s;
        QTest::newRow("tv popular") << u"tv"_s << u"popular"_s << u"/3/tv/popular"_s;
        QTest::newRow("movie upcoming") << u"movie"_s << u"upcoming"_s << u"/3/movie/upcoming"_s;
        QTest::newRow("movie now playing") << u"movie"_s << u"now"_s << u"/3/movie/now_playing"_s;
    }
    void lists()
    {
        QFETCH(QString, kind);
        QFETCH(QString, list);
        QFETCH(QString, path);
        TmdbRig rig;
        rig.fake.setList(path, tmdbMovies(1, 3));
        TmdbClient c = rig.client();
        std::optional<QList<VideoBean>> r;
        // Any word other than these three falls through to getPopular, so a new word in lists_data
        // needs its own branch here.
        if (list == u"upcoming"_s)
            r = QCoro::waitFor(c.getUpcoming(kind));
        else if (list == u"now"_s)
            r = QCoro::waitFor(c.getNowPlaying(kind));
        else if (list == u"top"_s)
            r = QCoro::waitFor(c.getTopRated(kind));
        else
            r = QCoro::waitFor(c.getPopular(kind));
        QVERIFY(r.has_value());
        QCOMPARE(r->size(), 3);
        // One call must cost exactly one request, with no retry or extra lookup.
        QCOMPARE(rig.fake.server().requests().size(), 1);
        const FixtureRequest sent = rig.fake.server().requests().constFirst();
        QCOMPARE(sent.path, path);
        // The raw query is compared whole, so api_key has to come before language.
        QCOMPARE(tmdbQueryOf(sent), u"api_key="_s + kTmdbKey + u"&language=zh-CN"_s);
    }

    // The cover is built from poster_path at size w1280, the thumb from backdrop_path at size
    // w500. The year column holds the full date text, not just the year.
    void mapping_data()
    {
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("thumb");
        // The full image address is encoded once and appended to the proxy, so "/t/p/w1280/p.jpg"
        // ends up as "%2Ft%2Fp%2Fw1280%2Fp.jpg".
        const QString poster = kProxy + u"?url="_s + tmdbEncoded(kImageHost + u"/t/p/w1280/p.jpg"_s);
        QTest::newRow("movie") << QJsonObject{{u"id"_s, 1},
                                              {u"title"_s, u"T"_s},
                                              {u"release_date"_s, u"2024-01-02"_s},
                                              {u"poster_path"_s, u"/p.jpg"_s},
                                              {u"backdrop_path"_s, u"/b.jpg"_s}}
                               << u"T"_s << u"2024-01-02"_s << poster
                               << kProxy + u"?url="_s + tmdbEncoded(kImageHost + u"/t/p/w500/b.jpg"_s);
        // A missing path must give an empty string, not a proxy address that points at no image.
        QTest::newRow("no poster_path, cover empty")
            << QJsonObject{{u"id"_s, 2}, {u"title"_s, u"T"_s}} << u"T"_s << QString() << QString() << QString();
        // JSON null counts as absent, and with neither title nor name the name stays empty.
        QTest::newRow("null poster_path") << QJsonObject{{u"id"_s, 2}, {u"poster_path"_s, QJsonValue::Null}}
                                          << QString() << QString() << QString() << QString();
        QTest::newRow("null title takes name, first_air_date as year")
            << QJsonObject{{u"id"_s, 3},
                           {u"title"_s, QJsonValue::Null},
                           {u"name"_s, u"Show"_s},
                           {u"first_air_date"_s, u"2019-09-09"_s},
                           {u"poster_path"_s, u"/p.jpg"_s}}
            << u"Show"_s << u"2019-09-09"_s << poster << QString();
        // Left bare, "&b=c" would reach the proxy as a parameter of its own and cut the image path
        // short; encoded as %26b%3Dc%3F it stays part of url.
        QTest::newRow("path with query characters stays inside the proxy's url")
            << QJsonObject{{u"id"_s, 4}, {u"name"_s, u"N"_s}, {u"poster_path"_s, u"/a&b=c?.jpg"_s}} << u"N"_s
            << QString() << kProxy + u"?url=https%3A%2F%2Fimage.tmdb.org%2Ft%2Fp%2Fw1280%2Fa%26b%3Dc%3F.jpg"_s
            << QString();
    }
    void mapping()
    {
        QFETCH(QJsonObject, result);
        QFETCH(QString, name);
        QFETCH(QString, year);
        QFETCH(QString, cover);
        QFETCH(QString, thumb);
        TmdbRig rig;
        // Each row is followed by a string where an object belongs. It must be dropped and logged
        // as skipped, which leaves one bean.
        const QList<VideoBean> out = rig.client().mapResults(QJsonArray{result, u"bad"_s});
        QCOMPARE(out.size(), 1);
        const VideoBean v = out.constFirst();
        QCOMPARE(v.id, JsonUtil::toStr(result.value(u"id"_s)));
        QCOMPARE(v.name, name);
        QCOMPARE(v.year, year);
        QCOMPARE(v.cover, cover);
        QCOMPARE(v.thumb, thumb);
        QCOMPARE(v.groupIndex, 0);
        QVERIFY(v.type.isEmpty());
        QVERIFY(m_log->contains(u"TmdbClient mapResults => skipped"_s));
    }

    // With an empty proxy the address is host, "/t/p/", size and path joined as they are, with no
    // encoding.
    void directImagesWithoutProxy()
    {
        TmdbRig rig;
        QCOMPARE(rig.client(kTmdbKey, QString()).imageAddress(u"w500"_s, u"/b.jpg"_s),
                 kImageHost + u"/t/p/w500/b.jpg"_s);
    }

    // An empty region or genre is still sent as an empty parameter rather than left out.
    void discoverAll()
    {
        TmdbRig rig;
        rig.fake.setDiscover(u"tv"_s, tmdbMovies(1, 5));
        const auto r = QCoro::waitFor(rig.client().discover(QString(), QString(), u"tv"_s, 1));
        QVERIFY(r.has_value());
        QCOMPARE(r->size(), 5);
        const FixtureRequest sent = rig.fake.requestsTo(u"/3/discover/tv"_s).constFirst();
        QCOMPARE(tmdbQueryOf(sent), u"api_key="_s + kTmdbKey
                                        + u"&with_genres=&with_origin_country=&page=1&sort_by=popularity.desc"
                                          u"&language=zh-CN"_s);
        // The region comes first and the genre second, while the query has them the other way
        // round: JP goes to with_origin_country and 16 to with_genres.
        QVERIFY(QCoro::waitFor(rig.client().discover(u"JP"_s, u"16"_s, u"movie"_s, 2)).has_value());
        QCOMPARE(tmdbQueryOf(rig.fake.requestsTo(u"/3/discover/movie"_s).constFirst()),
                 u"api_key="_s + kTmdbKey
                     + u"&with_genres=16&with_origin_country=JP&page=2&sort_by=popularity.desc"
                       u"&language=zh-CN"_s);
    }

    // Refresh asks page 1, each load-more the next; a failed page is asked again.
    void discoverPages()
    {
        TmdbRig rig;
        rig.fake.setDiscover(u"movie"_s, tmdbMovies(1, 70));
        // Each query below gets a new client, so the page count has to live in the pager.
        TmdbDiscoverPager pager;
        QStringList firstIds;
        for (bool refresh : {true, false, false}) {
            const auto r = QCoro::waitFor(pager.query(rig.client(), QString(), QString(), u"movie"_s, refresh));
            QVERIFY(r.has_value());
            firstIds << r->constFirst().id;
        }
        // The fake serves 20 movies a page, so page p starts at id 20 * (p - 1) + 1: 1, 21 and 41.
        QCOMPARE(firstIds, (QStringList{u"1"_s, u"21"_s, u"41"_s}));
        // Two answers for page 4: first a 503, then a valid but empty result list, which counts as
        // success.
        rig.fake.server().script("GET", u"/3/discover/movie"_s,
                                 {FixtureResponse::text("busy", 503), FixtureResponse::json("{\"results\":[]}")});
        QVERIFY(!QCoro::waitFor(pager.query(rig.client(), QString(), QString(), u"movie"_s, false)).has_value());
        QVERIFY(QCoro::waitFor(pager.query(rig.client(), QString(), QString(), u"movie"_s, false)).has_value());
        QVERIFY(QCoro::waitFor(pager.query(rig.client(), QString(), QString(), u"movie"_s, true)).has_value());
        QStringList pages;
        for (const FixtureRequest &r : rig.fake.requestsTo(u"/3/discover/movie"_s))
            pages << r.queryValue(u"page"_s);
        // The loop asks 1, 2, 3; the 503 leaves the pager where it was, so 4 is asked twice; the
        // refresh goes back to 1.
        QCOMPARE(pages, (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"4"_s, u"1"_s}));
    }

    void genresAndRegions()
    {
        TmdbRig rig;
        // The entry without a name is kept and labelled with the text "null"; the entry that is no
        // object is dropped.
        rig.fake.setGenres(u"movie"_s, QJsonArray{QJsonObject{{u"id"_s, 28}, {u"name"_s, u"动作"_s}},
                                                  QJsonObject{{u"id"_s, 12}}, u"bad"_s});
        const QList<OptionBean> g = QCoro::waitFor(rig.client().getGenres(u"movie"_s));
        QCOMPARE(g, (QList<OptionBean>{{u"28"_s, u"动作"_s}, {u"12"_s, u"null"_s}}));
        // Here language comes before api_key, the reverse of the list requests.
        QCOMPARE(tmdbQueryOf(rig.fake.requestsTo(u"/3/genre/movie/list"_s).constFirst()),
                 u"language=zh-CN&api_key="_s + kTmdbKey);
        // getGenres returns a plain list, so a refused request looks the same to the caller as a
        // server without genres.
        QVERIFY(QCoro::waitFor(rig.client(kTmdbWrongKey).getGenres(u"movie"_s)).isEmpty());

        // A static call that needs no client. The order is part of the check: CN first, SG last.
        const QList<OptionBean> regions = TmdbClient::getRegions();
        QCOMPARE(regions.size(), 19);
        QCOMPARE(regions.constFirst(), (OptionBean{u"CN"_s, translate(u"region_cn"_s)}));
        QCOMPARE(regions.constLast().value, u"SG"_s);
    }

    // Each answer must end in an empty optional, even those that arrive with status 200. A missing
    // results field is a failure, unlike the empty results array in discoverPages.
    void failures_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::newRow("cut body")
            << FixtureResponse::json("{\"results\":[{\"id\":1").cutOff(FixtureResponse::Cut::ShortBody);
        QTest::newRow("HTML") << FixtureResponse::text("<html>rate limited</html>");
        QTest::newRow("200 with nothing") << FixtureResponse::text("");
        QTest::newRow("no results") << FixtureResponse::json("{\"page\":1}");
        QTest::newRow("429") << FixtureResponse::json("{\"status_code\":25}", 429);
    }
    void failures()
    {
        QFETCH(FixtureResponse, answer);
        TmdbRig rig;
        rig.fake.server().route("GET", u"/3/movie/popular"_s, answer);
        QVERIFY(!QCoro::waitFor(rig.client().getPopular(u"movie"_s)).has_value());
    }

    void wrongKeyLoggedMasked()
    {
        TmdbRig rig;
        // Drops earlier lines so that the matches below can only come from this request.
        m_log->clear();
        QVERIFY(!QCoro::waitFor(rig.client(kTmdbWrongKey).getTopRated(u"tv"_s)).has_value());
        QVERIFY(m_log->contains(u"TmdbClient /3/tv/top_rated => HTTP 401"_s));
        // The logged request keeps the parameter's name but shows asterisks in place of its value.
        QVERIFY(m_log->contains(u"api_key=***"_s));
    }

    void emptyKeySendsNothing()
    {
        TmdbRig rig;
        QCOMPARE(QCoro::waitFor(rig.settings.getTmdbApiKey()), QString());
        // This constructor takes the settings instead of fixed endpoints, so the key has to be
        // loaded from them.
        TmdbClient c(&rig.http, rig.settings);
        QVERIFY(!QCoro::waitFor(c.loadApiKey()));
        QCOMPARE(c.missingKeyHint(), translate(u"tmdb_api_key_missing"_s));
        QVERIFY(c.missingKeyHint().contains(translate(u"tmdb_api_key"_s))); // names the settings row
        QVERIFY(!QCoro::waitFor(c.getPopular(u"movie"_s)).has_value());
        QVERIFY(!QCoro::waitFor(c.discover(QString(), QString(), u"movie"_s, 1)).has_value());
        QVERIFY(QCoro::waitFor(c.getGenres(u"movie"_s)).isEmpty());
        // Each call above gave up before reaching the network. The count is also the baseline for
        // the single request expected further down.
        QCOMPARE(rig.fake.server().requests().size(), 0);

        // Without a credential store the saved key serves this run and is not written anywhere.
        QVERIFY(!QCoro::waitFor(rig.settings.saveTmdbApiKey(kTmdbKey)));
        // Points the next client at the fake, since this constructor is given no base address.
        rig.settings.saveTmdbApiBase(rig.fake.baseUrl());
        TmdbClient keyed(&rig.http, rig.settings);
        // No loadApiKey call comes first: getPopular fetches the key itself, and afterwards the
        // hint is empty.
        QVERIFY(QCoro::waitFor(keyed.getPopular(u"movie"_s)).has_value());
        QCOMPARE(keyed.missingKeyHint(), QString());
        QCOMPARE(rig.fake.server().requests().size(), 1);
        QCOMPARE(rig.fake.server().requests().constFirst().queryValue(u"api_key"_s), kTmdbKey);
        const QByteArray file = tmdbSettingsFile(rig.settings);
        // Proves the file was really read. An unopened file yields an empty array, on which the
        // next check would pass without showing anything.
        QVERIFY(file.contains("tmdb_api_base"));
        QVERIFY(!file.contains(kTmdbKey.toLatin1()));
    }
};

// The key from a credential store that answers late or not at all. The store is a fake Secret
// Service on the session bus that holds its answers on request.
class TmdbKeyStoreTest : public QObject
{
    Q_OBJECT
    FakeSecretService m_store;
    std::unique_ptr<LogCapture> m_log;

    // The random part gives each call its own name, so a key written by one test is not found by
    // another. The time-out is how long the store may stay silent before it counts as unavailable.
    static std::shared_ptr<SecretStore> secrets(int timeoutMs)
    {
        return std::make_shared<SecretStore>(u"tavolen-test-"_s + QUuid::createUuid().toString(QUuid::Id128),
                                             std::chrono::milliseconds(timeoutMs));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_store.start(&error), qPrintable(error));
        m_log = std::make_unique<LogCapture>();
    }
    // Runs before each test and each data row, so holds and recorded events do not carry over.
    void init() { m_store.reset(); }
    // Waits for store jobs still running, so that a late answer cannot land in the next test.
    void cleanup() { QTRY_COMPARE(SecretStore::jobsInFlight(), 0); }
    void cleanupTestCase() { QVERIFY(!m_log->allText().contains(kTmdbKey)); }

    // A page asks its lists at once while the store is still silent: both wait for the one read of
    // the key, and the first requests carry it.
    void aLateStoreStillKeysTheFirstRequests()
    {
        TempXdg xdg;
        // Long enough that holding the answer does not run into the time-out, which is the other
        // test's subject.
        const auto store = secrets(30000);
        QCOMPARE(QCoro::waitFor(store->write(u"tmdb_api_key"_s, kTmdbKey)), SecretStore::Status::Ok);
        SettingService settings(store);
        HttpClientFactory http{&settings};
        FakeTmdbServer fake{kTmdbKey};
        fake.start();
        fake.setList(u"/3/movie/popular"_s, tmdbMovies(1, 2));
        fake.setGenres(u"movie"_s, QJsonArray{QJsonObject{{u"id"_s, 28}, {u"name"_s, u"Action"_s}}});
        settings.saveTmdbApiBase(fake.baseUrl());

        // Set after the key was written and before a client asks, so the read of the key is what
        // gets stuck.
        m_store.hold(u"SearchItems"_s);
        const TmdbClient client(&http, settings);
        std::optional<QList<VideoBean>> popular;
        QList<OptionBean> genres;
        int done = 0;
        // Parameters, not captures: the closures are gone before the coroutines end.
        auto listing = [](TmdbClient c, std::optional<QList<VideoBean>> &out, int &finished) -> QCoro::Task<> {
            // c is a copy kept by the coroutine, but out and finished refer to locals of the test,
            // which therefore waits for both to finish.
            out = co_await c.getPopular(u"movie"_s);
            ++finished;
        }(client, popular, done);
        // Starts while the first coroutine is still suspended, so both are waiting for the key at
        // the same time.
        auto genreing = [](TmdbClient c, QList<OptionBean> &out, int &finished) -> QCoro::Task<> {
            out = co_await c.getGenres(u"movie"_s);
            ++finished;
        }(client, genres, done);
        // Waiting for this event makes sure the read has really begun; without it the zero counts
        // below could simply mean that nothing had started yet.
        QVERIFY(m_store.waitForEvent(u"held SearchItems"_s));
        QCOMPARE(done, 0);
        QCOMPARE(fake.server().requests().size(), 0);

        m_store.release(u"SearchItems"_s);
        QTRY_COMPARE(done, 2);
        QVERIFY(popular.has_value());
        QCOMPARE(popular->size(), 2);
        QCOMPARE(genres.size(), 1);
        QCOMPARE(fake.server().requests().size(), 2);
        for (const FixtureRequest &r : fake.server().requests())
            QCOMPARE(r.queryValue(u"api_key"_s), kTmdbKey);
        // Two client copies asked for the key, yet the store saw a single search.
        QCOMPARE(m_store.events().count(u"held SearchItems"_s), 1);
        QVERIFY(settings.secretStoreAvailable());
    }

    // A store that does not answer within the time-out counts as unavailable: a key an older run
    // left in the settings file is used and kept there; without one nothing is sent.
    void aSilentStoreCountsAsUnavailable_data()
    {
        QTest::addColumn<bool>("keyInFile");
        QTest::newRow("key in the settings file") << true;
        QTest::newRow("no key anywhere") << false;
    }
    void aSilentStoreCountsAsUnavailable()
    {
        QFETCH(bool, keyInFile);
        TempXdg xdg;
        // One second keeps the test short; the held search outlasts it and the store is given up.
        SettingService settings(secrets(1000));
        HttpClientFactory http{&settings};
        FakeTmdbServer fake{kTmdbKey};
        fake.start();
        fake.setList(u"/3/movie/popular"_s, tmdbMovies(1, 2));
        settings.saveTmdbApiBase(fake.baseUrl());
        if (keyInFile)
            settings.store()->setValue(u"tmdb_api_key"_s, kTmdbKey);

        m_store.hold(u"SearchItems"_s);
        TmdbClient client(&http, settings);
        const std::optional<QList<VideoBean>> popular = QCoro::waitFor(client.getPopular(u"movie"_s));
        QVERIFY(!settings.secretStoreAvailable());
        // keyInFile decides all the expectations here: true means a result, one request, no hint
        // and the key still in the file; false means the opposite of each.
        QCOMPARE(popular.has_value(), keyInFile);
        QCOMPARE(fake.server().requests().size(), keyInFile ? 1 : 0);
        QCOMPARE(client.missingKeyHint().isEmpty(), keyInFile);
        QCOMPARE(tmdbSettingsFile(settings).contains(kTmdbKey.toLatin1()), keyInFile);

        // Lets the abandoned search finish, so that cleanup finds no job in flight.
        m_store.release(u"SearchItems"_s);
        QVERIFY(m_store.waitForEvent(u"answered SearchItems"_s));
    }
};

TEST_CLASS(TmdbClientTest);
// This class needs a session bus, while TmdbClientTest removes the bus address from its
// environment, hence the different macro.
TEST_CLASS_DBUS(TmdbKeyStoreTest);
#include "tst_tmdbclient.moc"
