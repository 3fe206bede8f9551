/*
 * Runs an audiobook library driver against a fake server inside the test process and checks both
 * sides of the exchange: the requests the server recorded and the results, log lines and stored
 * data the driver left. A rig builds the settings, HTTP client factory, server and drivers. Most
 * tests sign in through it, plant an answer or a session, wait for one driver call and compare.
 * Expected numbers lean on the rig's 45 generated books, its library id of 11 and its hand-moved
 * clock, so a change there shifts checks far away. One log capture spans the whole run, and the
 * last step searches it for tokens and a password.
 */
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "core/async/throttleutil.h"
#include "drivers/audiobook/audiobookshelfdriver.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "support/fakeaudiobookshelfserver.h"
#include "support/keyringlessdatabase.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets query values sit in a data table, since addColumn and QFETCH carry them through Qt's
// meta-type system.
Q_DECLARE_METATYPE(AudiobookQuery)

namespace {

// These four strings are searched for in the captured log after the last test, so they are long
// and distinctive: a short word could turn up there by chance and fail the run.
const QString kAbsAliceToken = u"abs-tok-alice-91c2e7"_s;
const QString kAbsBobToken = u"abs-tok-bob-0d44aa"_s;
const QString kAbsRenewedToken = u"abs-tok-alice-renewed-5e6f"_s;
const QString kAbsPassword = u"pw-secret-abs-3141"_s;

// A fake server with two users and two book libraries, and drivers made as the driver cache makes them.
struct AbsRig
{
    // Members are built in this order and destroyed in reverse. xdg comes before the settings, and
    // settings before http, which is handed a pointer to it.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FakeAudiobookshelfServer fake;
    // Collects each library that a driver hands to its save callback; an empty list after a call
    // means that nothing was offered for saving.
    QList<LibraryBean> saved;
    // Driver time in milliseconds. It stands still until a test changes it, which makes the
    // listened seconds exact.
    qint64 clockMs = 0;

    AbsRig()
    {
        ua.setAgent(u"general-agent"_s);
        fake.start();
        fake.addUser(u"alice"_s, kAbsPassword, kAbsAliceToken);
        fake.addUser(u"bob"_s, u"pw2"_s, kAbsBobToken);
        QJsonArray books;
        // Book i gets id li_i, title "Book i" and the number 1000 + i, which comes back as ts in
        // the cover address. Indexes divisible by three, 0 to 42, carry the odd author, so a
        // filter on that author finds 15 of the 45 books. With 20 to a page, page 3 holds the last
        // 5.
        for (int i = 0; i < 45; ++i)
            books.append(FakeAudiobookshelfServer::book(u"li_%1"_s.arg(i), u"Book %1"_s.arg(i),
                                                        i % 3 == 0 ? u"~~~???"_s : u"Ann Author"_s, 1000 + i));
        fake.addLibrary(u"lib-books"_s, u"Books"_s, books);
        fake.addLibrary(u"lib-more"_s, u"More"_s,
                        {FakeAudiobookshelfServer::book(u"li_more"_s, u"Another Book"_s, u"Ben"_s, 77)});
    }

    // The id 11 is expected again as libraryId in the returned beans and as the front part of the
    // throttle key "11_ps_9".
    LibraryBean library(const QString &account = u"alice"_s, const QString &password = kAbsPassword, qint64 id = 11)
    {
        LibraryBean l;
        l.id = id;
        l.type = LibraryType::Audiobookshelf;
        l.url = fake.baseUrl();
        l.account = account;
        l.password = password;
        return l;
    }

    // The driver works on its own copy of the bean, so tests must read changes through
    // d->library() and not from the bean they passed in. Both callbacks capture the rig, which
    // therefore has to outlive the driver.
    std::shared_ptr<AudiobookshelfDriver> driver(const LibraryBean &l)
    {
        DriverContext context{std::make_shared<LibraryBean>(l), [this](const LibraryBean &b) { saved << b; }};
        auto d = std::make_shared<AudiobookshelfDriver>(context, DriverServices{&http, &settings, &ua, nullptr});
        d->setClock([this] { return clockMs; });
        return d;
    }

    // A failed sign-in is only logged and the driver is returned all the same; the calling test
    // then fails at its own checks, with the warning as a hint.
    std::shared_ptr<AudiobookshelfDriver> signedIn(const QString &account = u"alice"_s,
                                                   const QString &password = kAbsPassword)
    {
        auto d = driver(library(account, password));
        const auto r = QCoro::waitFor(d->login());
        if (!r.success)
            qWarning() << "login failed" << r.message.value_or(QString());
        // Clearing the record after the sign-in lets tests count from zero. Checks on whole
        // request lists, on index 0 and on loginCount() depend on it.
        fake.server().clearRequests();
        return d;
    }
};

QList<qint64> absDurations(const QList<AudiobookTrackBean> &tracks)
{
    QList<qint64> out;
    for (const AudiobookTrackBean &t : tracks)
        out << t.duration;
    return out;
}

} // namespace

class AudiobookshelfDriverTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // Qt Test calls this before the first test and cleanupTestCase after the last, so the capture
    // covers everything the tests log in between.
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase()
    {
        const QString all = m_log->allText();
        for (const QString &secret : {kAbsAliceToken, kAbsBobToken, kAbsRenewedToken, kAbsPassword})
            QVERIFY2(!all.contains(secret), qPrintable(secret));
    }

    // Goes through a real repository rather than the rig's list, to show that the token survives
    // the trip into the database and back.
    void loginStoresTheTokenAndSendsItAsBearer()
    {
        AbsRig rig;
        DatabaseService database{keyringlessDatabase()};
        QCoro::waitFor(database.init());
        LibraryRepository repository(database, &rig.settings);
        LibraryBean stored = rig.library();
        // The row gets its id from the insert, and the returned bean replaces the local one.
        // Without that id the later update and getLibraryById would have no row to refer to.
        stored.id.reset();
        stored.extend = u"{\"lastPath\":\"/x/\"}"_s;
        stored = QCoro::waitFor(repository.insertLibrary(stored)).value();

        bool written = false;
        // Waits for the update inside the callback, so the row is already written when login()
        // finishes. The lambda holds references to the repository and the flag, both declared
        // before the driver and so destroyed after it.
        DriverContext context{std::make_shared<LibraryBean>(stored), [&](const LibraryBean &b) {
                                  QCoro::waitFor(repository.updateLibrary(b));
                                  written = true;
                              }};
        AudiobookshelfDriver d(context, DriverServices{&rig.http, &rig.settings, &rig.ua, nullptr});
        const auto r = QCoro::waitFor(d.login());
        QVERIFY(r.success);
        QVERIFY(written);
        const auto login = rig.fake.requestsTo(u"/login"_s);
        QCOMPARE(login.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(login[0].body).object(),
                 (QJsonObject{{u"username"_s, u"alice"_s}, {u"password"_s, kAbsPassword}}));
        // Reads the row again instead of asking the driver, whose copy in memory would not prove
        // that anything was stored.
        const auto read = QCoro::waitFor(repository.getLibraryById(*stored.id)).value();
        QVERIFY(read);
        QCOMPARE(read->extendMap().value(u"token"_s).toString(), kAbsAliceToken);
        QCOMPARE(read->extendMap().value(u"lastPath"_s).toString(), u"/x/"_s); // other keys kept

        QVERIFY(QCoro::waitFor(d.getLibraries()).success);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries"_s).last().header("Authorization"),
                 "Bearer " + kAbsAliceToken.toUtf8());
    }

    // The expected code is the HTTP status where the status itself is the refusal (401) or is not
    // the expected 200 (204). It is -1 where a 200 arrives with an unusable body or the transfer
    // breaks off.
    void failedLoginsRemoveOnlyTheToken_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("withDetail"); // login_fail, "," and a detail
        QTest::newRow("no user") << FixtureResponse::json("{\"error\":\"nope\"}") << -1 << true;
        QTest::newRow("user without token") << FixtureResponse::json("{\"user\":{\"id\":\"u\"}}") << -1 << true;
        QTest::newRow("html page") << FixtureResponse::text("<html><body>proxy login</body></html>") << -1 << true;
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200) << -1 << true;
        QTest::newRow("refused") << FixtureResponse::text("Unauthorized", 401) << 401 << true;
        // The complete body would hold a usable token, so this row shows that a truncated answer
        // is not accepted as a login.
        QTest::newRow("cut body")
            << FixtureResponse::json("{\"user\":{\"token\":\"abcdefgh\"}}").cutOff(FixtureResponse::Cut::ShortBody)
            << -1 << true;
        QTest::newRow("accepted, not 200") << FixtureResponse::empty(204) << 204 << false;
    }
    void failedLoginsRemoveOnlyTheToken()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(int, code);
        QFETCH(bool, withDetail);
        AbsRig rig;
        LibraryBean l = rig.library();
        // Starts with an old token beside an unrelated key. The failed login must drop the first
        // and leave the second.
        l.extend = u"{\"token\":\"old\",\"lastPath\":\"/a/\"}"_s;
        auto d = rig.driver(l);
        rig.fake.server().route("POST", u"/login"_s, answer);
        const auto r = QCoro::waitFor(d->login());
        QVERIFY(!r.success);
        QCOMPARE(r.code, code);
        if (withDetail)
            QVERIFY2(r.message->startsWith(translate(u"login_fail"_s) + u','), qPrintable(*r.message));
        QVERIFY(!d->library().extendMap().contains(u"token"_s));
        QCOMPARE(d->library().extendMap().value(u"lastPath"_s).toString(), u"/a/"_s);
        // The token disappears from the driver's copy alone: the save callback is not called, so
        // nothing is offered for storage after a failure.
        QVERIFY(rig.saved.isEmpty());
        QVERIFY(!d->headers().contains(u"Authorization"_s));
    }

    // A check that succeeds keeps the stored token. One that times out removes it, keeps the other
    // keys and logs a single error.
    void availability()
    {
        AbsRig rig;
        LibraryBean l = rig.library();
        l.extend = u"{\"token\":\"old\",\"lastPath\":\"/a/\"}"_s;
        auto d = rig.driver(l);
        // Short enough that the stalled answer below ends the wait after a fraction of a second,
        // yet ample for the normal local answer before it.
        d->setRequestTimeout(300);
        QCOMPARE(QCoro::waitFor(d->checkAvailable()).data, QVariant(true));
        QVERIFY(d->library().extendMap().contains(u"token"_s));
        // Created after the successful check, so the count of one belongs to the failing check.
        LogCapture log;
        rig.fake.server().route("GET", u"/"_s,
                                FixtureResponse::text("").cutOff(FixtureResponse::Cut::StallAfterHeaders));
        const auto r = QCoro::waitFor(d->checkAvailable());
        QVERIFY(!r.success);
        QVERIFY2(r.message->contains(u"timed out"_s), qPrintable(*r.message));
        QCOMPARE(log.count(u"audibookshelf 检测失败 => "_s, LogLevel::Error), 1);
        QVERIFY(!d->library().extendMap().contains(u"token"_s));
        QCOMPARE(d->library().extendMap().value(u"lastPath"_s).toString(), u"/a/"_s);
    }

    // Callers count pages from 1 and the server from 0, so page 3 is sent as page=2. It skips 40
    // of the 45 books and returns 5. A default query still sends its empty filter, the title sort
    // and desc=0.
    void bookListQuery_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<AudiobookQuery>("query");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("count");
        QTest::newRow("page 1") << 1 << AudiobookQuery{}
                                << QByteArray("page=0&limit=20&filter=&sort=media.metadata.title&desc=0&minified=0")
                                << 20;
        QTest::newRow("page 3") << 3 << AudiobookQuery{}
                                << QByteArray("page=2&limit=20&filter=&sort=media.metadata.title&desc=0&minified=0")
                                << 5;
        QTest::newRow("sorted descending")
            << 1 << AudiobookQuery{std::nullopt, u"media.duration"_s, u"1"_s}
            << QByteArray("page=0&limit=20&filter=&sort=media.duration&desc=1&minified=0") << 20;
    }
    void bookListQuery()
    {
        QFETCH(int, page);
        QFETCH(AudiobookQuery, query);
        QFETCH(QByteArray, target);
        QFETCH(int, count);
        AbsRig rig;
        auto d = rig.signedIn();
        const auto r = QCoro::waitFor(d->getBookList(u"lib-books"_s, page, query));
        QVERIFY(r.success);
        QCOMPARE(r.data->size(), count);
        const auto sent = rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s);
        QCOMPARE(sent.size(), 1);
        // Compares the raw target, which fixes the order of the parameters and their encoding as
        // well as their values.
        QCOMPARE(sent[0].target, "/api/libraries/lib-books/items?" + target);
        const AudiobookBean &first = r.data->first();
        QCOMPARE(first.libraryId, 11);
        // The first book of a page has index (page - 1) * 20. For page 3 that is li_40, with 1000
        // + 40 = 1040 as the cover's ts.
        QCOMPARE(first.id, u"li_%1"_s.arg((page - 1) * 20));
        QCOMPARE(first.cover, rig.fake.baseUrl()
                                  + u"/api/items/li_%1/cover?ts=%2"_s.arg((page - 1) * 20).arg(1000 + (page - 1) * 20));
        QCOMPARE(first.title, u"Book %1"_s.arg((page - 1) * 20));
        QVERIFY(!first.authorName.isEmpty());
        QCOMPARE(QCoro::waitFor(d->getBookList(QString(), 1)).message.value_or(QString()),
                 translate(u"query_library_fail"_s));
    }

    void filterKeysAreEncodedOnceByTheDriverAndOnceByTheClient()
    {
        // The sample is chosen because its Base64 form, fn5+Pz8/, contains both + and /, which
        // have to be escaped as %2B and %2F. The second sample is encoded from its UTF-8 bytes and
        // ends in =, which becomes %3D.
        QCOMPARE(encodeFilterValue(u"~~~???"_s), u"fn5%2BPz8%2F"_s);
        QCOMPARE(encodeFilterValue(u"Ä"_s), u"w4Q%3D"_s);
        AbsRig rig;
        // The author's id and name differ on purpose, to show that the key is built from the id
        // and the label from the name. A plain string, as in genres, serves as both.
        rig.fake.setFilterData(
            u"lib-books"_s,
            QJsonObject{{u"authors"_s, QJsonArray{QJsonObject{{u"id"_s, u"~~~???"_s}, {u"name"_s, u"Odd Name"_s}}}},
                        {u"genres"_s, QJsonArray{u"~~~???"_s, u"Fantasy"_s}},
                        {u"tags"_s, QJsonArray{u"t1"_s}},
                        {u"series"_s, QJsonArray{QJsonObject{{u"id"_s, u"ser_1"_s}, {u"name"_s, u"Saga"_s}}}},
                        {u"narrators"_s, QJsonArray{u"Nora"_s}},
                        {u"languages"_s, QJsonArray{u"de"_s}},
                        {u"publishedDecades"_s, QJsonArray{u"1990"_s}}});
        auto d = rig.signedIn();
        const auto r = QCoro::waitFor(d->getFilterData(u"lib-books"_s));
        QVERIFY(r.success);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books"_s)[0].target,
                 "/api/libraries/lib-books?include=filterdata");
        const AudiobookFilterBean &f = *r.data;
        QCOMPARE(f.genres, (QList<FilterOptionBean>{{u"genres.fn5%2BPz8%2F"_s, u"~~~???"_s},
                                                    {u"genres.RmFudGFzeQ%3D%3D"_s, u"Fantasy"_s}}));
        QCOMPARE(f.authors, (QList<FilterOptionBean>{{u"authors.fn5%2BPz8%2F"_s, u"Odd Name"_s}}));
        QCOMPARE(f.series, (QList<FilterOptionBean>{{u"series.c2VyXzE%3D"_s, u"Saga"_s}}));
        QCOMPARE(f.narrators.size(), 1);
        QCOMPARE(f.languages.size(), 1);
        QCOMPARE(f.tags.size(), 1);
        QCOMPARE(f.publishedDecades.size(), 1);
        QVERIFY(f.publishers.isEmpty()); // absent kind
        QCOMPARE(f.filterKinds, (QList<FilterOptionBean>{{QString(), u"all"_s}}));
        QCOMPARE(f.sortOptions.size(), 9);
        QCOMPARE(f.sortOptions.first(), (FilterOptionBean{u"media.metadata.authorName"_s, u"filter_author_name"_s}));
        QCOMPARE(f.sortOptions.last(), (FilterOptionBean{u"progress.finishedAt"_s, u"filter_finished_listening"_s}));
        // desc=1 is the descending order.
        QCOMPARE(f.orderOptions,
                 (QList<FilterOptionBean>{{u"0"_s, u"order_ascending"_s}, {u"1"_s, u"order_descending"_s}}));

        LogCapture log;
        // Passes the key on exactly as getFilterData returned it. It is already escaped once, and
        // the client escapes its percent signs again, so %2B travels as %252B. Encoding the key
        // once more here, or sending it raw, would keep the server from matching the author.
        const auto books = QCoro::waitFor(d->getBookList(u"lib-books"_s, 1, AudiobookQuery{f.authors[0].key, {}, {}}));
        QVERIFY(books.success);
        QCOMPARE(books.data->size(), 15); // the server decoded the key back to the author
        const auto sent = rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s);
        QVERIFY2(sent.last().target.contains("filter=authors.fn5%252BPz8%252F&"), sent.last().target.constData());
    }

    // The resume point comes from walking the tracks and taking off each length that the start
    // time exceeds, with one log line per track passed. For 250.7 the first track's 100 is taken
    // off, and 150.7 fits within 200, which gives index 1 and position 150 after dropping the
    // fraction.
    void playSessionTracksAndResumePoint_data()
    {
        QTest::addColumn<QList<int>>("durations");
        QTest::addColumn<double>("startTime");
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("walkLines");
        const QList<int> three{100, 200, 300};
        QTest::newRow("inside the second track") << three << 250.7 << 1 << qint64(150) << 1;
        // A time equal to a track's length still belongs to that track. It resumes at its very
        // end, at position 100, and does not move on to the next.
        QTest::newRow("end of the first track") << three << 100.0 << 0 << qint64(100) << 0;
        // 700 exceeds the total of 600, so all three tracks are passed and the result falls back
        // to the beginning of the first.
        QTest::newRow("past the end") << three << 700.0 << 0 << qint64(0) << 3;
        QTest::newRow("at the start, no walk") << three << 0.0 << 0 << qint64(0) << 0;
        // 301 - 100 leaves 201, which is still more than 200; taking that off as well leaves
        // second 1 of the third track.
        QTest::newRow("start of the third track") << three << 301.0 << 2 << qint64(1) << 2;
    }
    void playSessionTracksAndResumePoint()
    {
        QFETCH(QList<int>, durations);
        QFETCH(double, startTime);
        QFETCH(int, index);
        QFETCH(qint64, position);
        QFETCH(int, walkLines);
        AbsRig rig;
        QJsonObject s = FakeAudiobookshelfServer::session(u"ps_1"_s, u"li_3"_s, durations, startTime);
        QJsonObject meta = s[u"mediaMetadata"_s].toObject();
        // Mixes a blank line with CRLF endings and a single newline. Each run of line breaks must
        // come out as one space.
        meta.insert(u"description"_s, u"First paragraph.\r\n\r\nSecond paragraph.\nThird."_s);
        meta.insert(u"authors"_s, QJsonArray{QJsonObject{{u"id"_s, u"a1"_s}, {u"name"_s, u"Ann"_s}}});
        meta.insert(u"genres"_s, QJsonArray{u"Fantasy"_s});
        meta.insert(u"tags"_s, QJsonArray{u"t"_s});
        meta.insert(u"narrators"_s, QJsonArray{u"Nora"_s});
        meta.insert(u"series"_s, QJsonArray{QJsonObject{{u"id"_s, u"s1"_s}, {u"name"_s, u"Saga"_s}}});
        // toObject() returned a copy, so the edited metadata has to be put back into the session
        // before it is planted.
        s.insert(u"mediaMetadata"_s, meta);
        rig.fake.setSession(u"li_3"_s, s);
        auto d = rig.signedIn();
        LogCapture log;
        const auto r = QCoro::waitFor(d->startPlaySession(u"li_3"_s));
        QVERIFY(r.success);
        const AudiobookDetailBean &b = *r.data;
        QCOMPARE(b.startTrackIndex, index);
        QCOMPARE(b.startTrackPosition, position);
        QCOMPARE(log.count(u"上次记录： "_s), walkLines);
        QCOMPARE(b.tracks.size(), 3);
        QCOMPARE(absDurations(b.tracks), (QList<qint64>{100, 200, 300}));
        QCOMPARE(b.tracks[1].url, rig.fake.baseUrl() + u"/public/session/ps_1/track/2"_s);
        QCOMPARE(b.tracks[1].id, u"2"_s);
        QCOMPARE(b.tracks[1].fileName, u"part2.mp3"_s);
        QCOMPARE(b.size, 6000);
        QCOMPARE(b.sessionId, u"ps_1"_s);
        QCOMPARE(b.serverLibraryId, u"lib-books"_s);
        QCOMPARE(b.libraryId, 11);
        QCOMPARE(b.id, u"li_3"_s);
        QCOMPARE(b.duration, 600);
        QCOMPARE(b.startedAt, 1700000000999);
        QCOMPARE(b.cover, rig.fake.baseUrl() + u"/api/items/li_3/cover?ts=1700000000123"_s);
        QCOMPARE(b.description, u"First paragraph. Second paragraph. Third."_s);
        QCOMPARE(b.authors, (QList<AudiobookAuthorBean>{{u"a1"_s, u"Ann"_s}}));
        QCOMPARE(b.tags, (QList<AudiobookTagBean>{{QString(), u"t"_s}}));
        QCOMPARE(b.series, (QList<AudiobookSeriesBean>{{u"s1"_s, u"Saga"_s}}));
        QCOMPARE(b.narrators.size(), 1);
        QCOMPARE(b.genres.size(), 1);
        QCOMPARE(log.count(u"音轨数 3"_s, LogLevel::Debug), 1);

        // value(0) yields an empty request if none was sent, so the header comparison below fails
        // cleanly instead of reading past the end of the list.
        const FixtureRequest play = rig.fake.requestsTo(u"/api/items/li_3/play"_s).value(0);
        QCOMPARE(play.header("Authorization"), "Bearer " + kAbsAliceToken.toUtf8());
        // The body is compared byte for byte, key order included. That order is not alphabetical,
        // whereas a QJsonObject writes its keys sorted, so building the body from one would fail
        // here.
        QCOMPARE(play.body,
                 QByteArray("{\"deviceInfo\":{},\"supportedMimeTypes\":[\"audio/flac\",\"audio/mpeg\","
                            "\"audio/mp4\",\"audio/ogg\",\"audio/aac\",\"audio/webm\",\"audio/mp3\"],"
                            "\"mediaPlayer\":\"Tavolen\",\"forceDirectPlay\":true,\"forceTranscode\":false}"));
    }

    // Calls the static conversion directly, so no server or sign-in is needed. Episodes become
    // tracks when the session lists no audio tracks of its own.
    void podcastTracksComeFromEpisodesOnlyWithoutAudioFiles()
    {
        const QJsonArray episodes{
            QJsonObject{{u"id"_s, u"ep_a"_s},
                        {u"duration"_s, 61.9},
                        {u"size"_s, 500},
                        {u"audioTrack"_s,
                         QJsonObject{{u"contentUrl"_s, u"/api/items/p/file/1"_s},
                                     {u"metadata"_s, QJsonObject{{u"filename"_s, u"a.mp3"_s}, {u"size"_s, 400}}}}}},
            QJsonObject{{u"id"_s, u"ep_b"_s}, {u"duration"_s, 30}, {u"size"_s, 250}},
        };
        QJsonObject podcast = FakeAudiobookshelfServer::session(u"ps_p"_s, u"p"_s, {}, 70);
        podcast.insert(u"libraryItem"_s, QJsonObject{{u"media"_s, QJsonObject{{u"episodes"_s, episodes}}}});
        const AudiobookDetailBean p = AudiobookshelfDriver::detailFromSession(podcast, u"http://h"_s);
        QCOMPARE(p.tracks.size(), 2);
        // The length 61.9 is cut to 61, and the track's size is the file's 400 rather than the
        // episode's 500. The total further down adds up the episode sizes instead: 500 + 250 =
        // 750.
        QCOMPARE(p.tracks[0],
                 (AudiobookTrackBean{u"ep_a"_s, u"a.mp3"_s, 0, 61, 400, u"http://h/api/items/p/file/1"_s}));
        QCOMPARE(p.tracks[1].url, u"http://h"_s); // no track: the bare address
        QCOMPARE(p.size, 750);
        // The walk uses the shortened length: 70 - 61 = 9 seconds into the second episode. With
        // 61.9 it would have been 8.
        QCOMPARE(p.startTrackIndex, 1);
        QCOMPARE(p.startTrackPosition, 9);

        // Has one audio track of its own as well as the two episodes. The single resulting track
        // shows that the two sources are not merged.
        QJsonObject both = FakeAudiobookshelfServer::session(u"ps_b"_s, u"b"_s, {40}, 0);
        QJsonObject media = both[u"libraryItem"_s][u"media"_s].toObject();
        media.insert(u"episodes"_s, episodes);
        both.insert(u"libraryItem"_s, QJsonObject{{u"media"_s, media}});
        const AudiobookDetailBean b = AudiobookshelfDriver::detailFromSession(both, u"http://h"_s);
        QCOMPARE(b.tracks.size(), 1);
        QCOMPARE(b.tracks[0].url, u"http://h/public/session/ps_b/track/1"_s);
    }

    // Both audioTracks and mediaMetadata have to be present. The second row has a track list,
    // though an empty one, and still fails for lack of metadata.
    void playSessionAnswersWithoutTheSessionFail_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::newRow("no audioTracks") << FixtureResponse::json("{\"id\":\"s\",\"mediaMetadata\":{}}");
        QTest::newRow("no mediaMetadata") << FixtureResponse::json("{\"id\":\"s\",\"audioTracks\":[]}");
        QTest::newRow("html") << FixtureResponse::text("<html></html>");
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200);
    }
    void playSessionAnswersWithoutTheSessionFail()
    {
        QFETCH(FixtureResponse, answer);
        AbsRig rig;
        auto d = rig.signedIn();
        rig.fake.server().route("POST", u"/api/items/x/play"_s, answer);
        const auto r = QCoro::waitFor(d->startPlaySession(u"x"_s));
        QVERIFY(!r.success);
        QCOMPARE(r.message.value_or(QString()), translate(u"query_library_fail"_s));
    }

    void shelvesKeepBooksOnly()
    {
        AbsRig rig;
        // The series shelf gets the same entities as the first book shelf, so it can only be
        // dropped for its type and not for being empty.
        const QJsonArray entities{FakeAudiobookshelfServer::book(u"li_1"_s, u"One"_s)};
        rig.fake.setShelves(u"lib-books"_s, QJsonArray{QJsonObject{{u"type"_s, u"book"_s},
                                                                   {u"labelStringKey"_s, u"LabelContinueListening"_s},
                                                                   {u"entities"_s, entities}},
                                                       QJsonObject{{u"type"_s, u"series"_s},
                                                                   {u"labelStringKey"_s, u"LabelNewestSeries"_s},
                                                                   {u"entities"_s, entities}},
                                                       QJsonObject{{u"type"_s, u"authors"_s},
                                                                   {u"labelStringKey"_s, u"LabelNewestAuthors"_s}},
                                                       QJsonObject{{u"type"_s, u"book"_s},
                                                                   {u"labelStringKey"_s, u"LabelSomethingNew"_s}}});
        auto d = rig.signedIn();
        const auto r = QCoro::waitFor(d->getPersonalizedShelves(u"lib-books"_s));
        QVERIFY(r.success);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/personalized"_s)[0].target,
                 "/api/libraries/lib-books/personalized?limit=10&include=rssfeed");
        // The two shelves of type book remain, in the server's order. One has no entities and is
        // kept with an empty book list. A label key without a translation is shown as it came.
        QCOMPARE(r.data->size(), 2);
        QCOMPARE(r.data->at(0).label, translate(u"continue_listening"_s));
        QCOMPARE(r.data->at(0).books.size(), 1);
        QCOMPARE(r.data->at(0).books[0].title, u"One"_s);
        QCOMPARE(r.data->at(1).label, u"LabelSomethingNew"_s);
        QVERIFY(r.data->at(1).books.isEmpty());
        QCOMPARE(AudiobookshelfDriver::getShelfLabel(u"LabelDiscover"_s), translate(u"discover"_s));
    }

    // Called without a particular library, the search first asks for the library list and then
    // queries the libraries one after another.
    void searchGoesThroughEveryLibraryInOrder()
    {
        AbsRig rig;
        auto d = rig.signedIn();
        const auto r = QCoro::waitFor(d->searchAudiobooks(nullptr, u"Book 4"_s));
        QVERIFY(r.success);
        QStringList ids;
        for (const AudiobookBean &b : *r.data)
            ids << b.id;
        // The text matches li_4 and li_40 to li_44, six books, and nothing in the second library.
        QCOMPARE(ids, (QStringList{u"li_4"_s, u"li_40"_s, u"li_41"_s, u"li_42"_s, u"li_43"_s, u"li_44"_s}));
        QStringList paths;
        for (const FixtureRequest &q : rig.fake.server().requests())
            paths << QString::fromUtf8(q.target);
        QCOMPARE(paths, (QStringList{u"/api/libraries"_s, u"/api/libraries/lib-books/search?q=Book%204"_s,
                                     u"/api/libraries/lib-more/search?q=Book%204"_s}));

        // A library that answers a page, or nothing, holds no books; the others still count.
        rig.fake.server().route("GET", u"/api/libraries/lib-books/search"_s, FixtureResponse::text("<html></html>"));
        rig.fake.server().route("GET", u"/api/libraries/lib-more/search"_s, FixtureResponse::empty(200));
        // Neither library yields a book now, and an overall result without any is reported as a
        // failure rather than as an empty success.
        const auto none = QCoro::waitFor(d->searchAudiobooks(nullptr, u"Book"_s));
        QVERIFY(!none.success);
        QCOMPARE(none.message.value_or(QString()), translate(u"query_library_fail"_s));
        rig.fake.server().route("GET", u"/api/libraries/lib-books/search"_s, FixtureResponse::empty(500));
        QVERIFY(!QCoro::waitFor(d->searchAudiobooks(nullptr, u"Book"_s)).success);
    }

    void brokenAnswersFail_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<QString>("message"); // empty: the default failure
        // What the pages tell the user by (userFailureText).
        QTest::addColumn<FailureCause>("cause");
        const FailureCause bad = FailureCause::BadAnswer;
        QTest::newRow("html") << FixtureResponse::text("<!DOCTYPE html><html></html>") << QString() << bad;
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200) << QString() << bad;
        // The text is valid JSON with two entries when whole. Arriving shorter than announced, it
        // must fail without handing over a partial list.
        QTest::newRow("cut body") << FixtureResponse::json("{\"results\":[{\"id\":\"a\"},{\"id\":\"b\"}]}")
                                         .cutOff(FixtureResponse::Cut::ShortBody)
                                  << u"closed"_s << bad;
        QTest::newRow("unfinished chunks")
            << FixtureResponse::json("{\"results\":[]}").cutOff(FixtureResponse::Cut::UnfinishedChunks) << u""_s << bad;
        QTest::newRow("stall") << FixtureResponse::json("{}").cutOff(FixtureResponse::Cut::StallAfterHeaders)
                               << u"timed out"_s << bad;
        QTest::newRow("server error") << FixtureResponse::text("boom", 500) << u"HTTP 500"_s
                                      << FailureCause::ServerError;
        QTest::newRow("accepted, not 200") << FixtureResponse::empty(204) << u"No Content"_s << bad;
    }
    void brokenAnswersFail()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(QString, message);
        QFETCH(FailureCause, cause);
        AbsRig rig;
        auto d = rig.signedIn();
        // Bounds the stalled row; without it that row would wait for the driver's regular timeout.
        d->setRequestTimeout(300);
        rig.fake.server().route("GET", u"/api/libraries/lib-books/items"_s, answer);
        const auto r = QCoro::waitFor(d->getBookList(u"lib-books"_s, 1));
        QVERIFY(!r.success);
        QVERIFY(!r.data);
        // The unfinished chunks row has an empty message too, but is exempt from the default text
        // by its tag, so renaming that row changes what is checked. The QByteArray on the right
        // makes this a comparison of text and not of pointers.
        if (message.isEmpty() && QTest::currentDataTag() != QByteArrayLiteral("unfinished chunks"))
            QCOMPARE(*r.message, translate(u"query_library_fail"_s));
        else
            QVERIFY2(r.message->contains(message), qPrintable(*r.message));
        QCOMPARE(r.cause, cause);
        QCOMPARE(rig.fake.loginCount(), 0); // only a 401 signs in again
    }

    // The call that meets the 401 triggers the sign-in but still fails with 401. It is not sent
    // again, so the caller has to ask a second time to get data.
    void expiredTokenSignsInOnceAndTheNextCallCarriesTheNewToken()
    {
        AbsRig rig;
        auto d = rig.signedIn();
        // Runs after the sign-in, which leaves the driver holding a token that the server no
        // longer accepts.
        rig.fake.expireTokens(u"alice"_s, kAbsRenewedToken);
        LogCapture log;
        const auto r = QCoro::waitFor(d->getBookList(u"lib-books"_s, 1));
        QVERIFY(!r.success);
        QCOMPARE(r.code, 401);
        QCOMPARE(rig.fake.loginCount(), 1);
        QCOMPARE(log.count(u"token失效："_s, LogLevel::Error), 1);
        QCOMPARE(d->library().extendMap().value(u"token"_s).toString(), kAbsRenewedToken);
        const auto next = QCoro::waitFor(d->getBookList(u"lib-books"_s, 1));
        QVERIFY(next.success);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).last().header("Authorization"),
                 "Bearer " + kAbsRenewedToken.toUtf8());
        QCOMPARE(rig.fake.loginCount(), 1);
    }

    void unauthorizedCallsJoinTheSignInThatRuns()
    {
        AbsRig rig;
        auto d = rig.signedIn();
        rig.fake.expireTokens(u"alice"_s, kAbsRenewedToken);
        // Holds the login open for 200 ms, so the other 401 answers arrive while it is still
        // running and have a sign-in to join.
        rig.fake.setLoginDelay(200);
        auto run = [](std::shared_ptr<AudiobookshelfDriver> driver, int page) -> QCoro::Task<int> {
            co_return (co_await driver->getBookList(u"lib-books"_s, page)).code;
        };
        // QCoro tasks start when they are called, so all three requests are under way before the
        // first waitFor below.
        auto a = run(d, 1);
        auto b = run(d, 2);
        // The driver is a parameter and not a capture because parameters are kept in the
        // coroutine's frame. A capture would live in this temporary lambda, which is gone at the
        // end of the statement while the coroutine is still suspended.
        auto c = [](std::shared_ptr<AudiobookshelfDriver> driver) -> QCoro::Task<int> {
            co_return (co_await driver->getFilterData(u"lib-books"_s)).code;
        }(d);
        QCOMPARE(QCoro::waitFor(std::move(a)), 401);
        QCOMPARE(QCoro::waitFor(std::move(b)), 401);
        QCOMPARE(QCoro::waitFor(std::move(c)), 401);
        QCOMPARE(rig.fake.loginCount(), 1);
        QVERIFY(QCoro::waitFor(d->getBookList(u"lib-books"_s, 1)).success);
        QCOMPARE(rig.fake.loginCount(), 1);
    }

    // Both drivers share one HTTP client, so the token has to go with each request. Kept on the
    // client, one account's token would also be sent for the other.
    void librariesOnOneServerSendTheirOwnTokens()
    {
        AbsRig rig;
        auto alice = rig.signedIn(u"alice"_s, kAbsPassword);
        auto bob = rig.signedIn(u"bob"_s, u"pw2"_s);
        QCOMPARE(alice->client(), bob->client()); // one client per address
        auto fetch = [](std::shared_ptr<AudiobookshelfDriver> driver, QString library) -> QCoro::Task<bool> {
            co_return (co_await driver->getBookList(library, 1)).success;
        };
        auto a = fetch(alice, u"lib-books"_s);
        auto b = fetch(bob, u"lib-more"_s);
        QVERIFY(QCoro::waitFor(std::move(a)));
        QVERIFY(QCoro::waitFor(std::move(b)));
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s)[0].header("Authorization"),
                 "Bearer " + kAbsAliceToken.toUtf8());
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-more/items"_s)[0].header("Authorization"),
                 "Bearer " + kAbsBobToken.toUtf8());
    }

    // The reported time is the smaller of the clock time passed and the forward movement of the
    // position since the last report, and zero for a move backwards.
    void syncReportsTheSecondsPlayed()
    {
        AbsRig rig;
        rig.fake.setSession(u"li_3"_s, FakeAudiobookshelfServer::session(u"ps_1"_s, u"li_3"_s, {100, 200}, 40));
        auto d = rig.signedIn();
        QVERIFY(!QCoro::waitFor(d->syncProgress(QString(), 12.0)).success);
        // An empty session id fails before anything is sent.
        QVERIFY(rig.fake.server().requests().isEmpty());

        // Set before the session starts, because the first report is measured from that moment and
        // from the session's start position of 40.
        rig.clockMs = 5'000;
        QVERIFY(QCoro::waitFor(d->startPlaySession(u"li_3"_s)).success);
        // Played 10 s since the start, then paused for a minute, then 4 s more, then a seek forward.
        const QList<QPair<qint64, double>> steps{
            {15'000, 50.0}, {75'000, 50.0}, {79'000, 54.0}, {89'000, 150.0}, {95'000, 20.0}};
        for (const auto &[clock, position] : steps) {
            rig.clockMs = clock;
            QVERIFY(QCoro::waitFor(d->syncProgress(u"ps_1"_s, position)).success);
        }
        QList<double> listened;
        for (const QJsonObject &o : rig.fake.syncBodies()) {
            listened << o[u"timeListened"_s].toDouble();
            QVERIFY(o.contains(u"currentTime"_s));
        }
        QCOMPARE(listened, (QList<double>{10.0, 0.0, 4.0, 10.0, 0.0}));
        QCOMPARE(rig.fake.syncBodies().at(2)[u"currentTime"_s].toDouble(), 54.0);
        QCOMPARE(rig.fake.requestsTo(u"/api/session/ps_1/sync"_s)[0].header("Authorization"),
                 "Bearer " + kAbsAliceToken.toUtf8());

        // A 401 signs in; the report is not repeated.
        rig.fake.expireTokens(u"alice"_s, kAbsRenewedToken);
        QVERIFY(!QCoro::waitFor(d->syncProgress(u"ps_1"_s, 21.0)).success);
        QCOMPARE(rig.fake.loginCount(), 1);
        // Five reports from the loop and the refused one, which the fake records too. A repeat
        // after the sign-in would make it seven.
        QCOMPARE(rig.fake.syncBodies().size(), 6);
    }

    // The first report goes out at once. Those that follow within the throttle window wait, and a
    // newer one replaces the one waiting, so 11.0 is never sent.
    void syncGoesThroughTheReportersThrottle()
    {
        AbsRig rig;
        DriverManager manager;
        registerBuiltinDrivers(manager, DriverServices{&rig.http, &rig.settings, &rig.ua, nullptr});
        ThrottleUtil throttle;
        PlayProgressReporter reporter{PlayProgressReporter::Deps{&manager, &throttle, nullptr}};
        LibraryBean l = rig.library();
        // With a token already stored, the driver that the manager makes can report without
        // signing in first.
        l.extend = u"{\"token\":\""_s + kAbsAliceToken + u"\"}"_s;
        reporter.syncProgress(l, u"ps_9"_s, 10.0);
        reporter.syncProgress(l, u"ps_9"_s, 11.0);
        reporter.syncProgress(l, u"ps_9"_s, 12.0);
        // syncProgress returns before the request has reached the server, so the check polls for
        // it.
        QTRY_COMPARE(rig.fake.syncBodies().size(), 1);
        QCOMPARE(rig.fake.syncBodies()[0][u"currentTime"_s].toDouble(), 10.0);
        // The key joins library id and session id, which keeps the windows of different sessions
        // apart. Flushing ends the window at once, so the test need not wait for it to run out.
        QVERIFY(throttle.flush(u"11_ps_9"_s)); // the window's end: the latest position goes
        QTRY_COMPARE(rig.fake.syncBodies().size(), 2);
        QCOMPARE(rig.fake.syncBodies()[1][u"currentTime"_s].toDouble(), 12.0);
        QCOMPARE(rig.fake.requestsTo(u"/api/session/ps_9/sync"_s).size(), 2);
    }
};
// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the meta-object code would be missing at link time.
TEST_CLASS(AudiobookshelfDriverTest);
#include "tst_audiobookshelf.moc"
