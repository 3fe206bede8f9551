/*
 * Drives MusicFacade against local fake servers and checks the failure it returns or the exact
 * request that goes out. Qt Test runs each test slot once per row of the slot with the same name
 * plus _data, and the row names the operation and what to expect. A test registers the built-in
 * drivers in a DriverManager, gets a library record, by login where the server needs one, and
 * builds the facade from both. Calls are coroutines, so QCoro::waitFor blocks on them before the
 * fake's recorded requests are read.
 */
#include "core/i18n/languageservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "mediabrowserrig.h"
#include "subsonicrig.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The query keys and values of one request, in the order sent.
QString facadeQueryOf(const FixtureRequest &r)
{
    // Takes all that follows the first question mark, still percent-encoded, and gives an empty
    // string when the target has none.
    return QString::fromUtf8(r.target).section(u'?', 1);
}

// The value of `key` in a request's query, or none when the key is missing or bare.
std::optional<QString> facadeValue(const FixtureRequest &r, const QString &key)
{
    // The first matching key decides. An empty value alone can't tell "SearchTerm" from
    // "Filters=", so the raw query is searched for the key with its equals sign: the first gives
    // none, the second an empty string.
    for (const auto &[k, v] : r.query.queryItems(QUrl::FullyDecoded))
        if (k == key)
            return v.isEmpty() && !facadeQueryOf(r).contains(key + u'=') ? std::nullopt : std::optional(v);
    return std::nullopt;
}

} // namespace

// The artist list, recently played and random songs of the music facade, on every kind of library.
class MusicFacadeQueryTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // Made once before the first row and owned by the member, so the capture lasts as long as the
    // test object.
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }

    // A library that serves no music answers the default failure before any request.
    void noMusicNoRequest_data()
    {
        // The type is a plain int so that a row can carry a number such as 99, which has no
        // driver.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("operation");
        QTest::newRow("webdav artists") << int(LibraryType::Webdav) << u"artists"_s;
        QTest::newRow("audiobookshelf artists") << int(LibraryType::Audiobookshelf) << u"artists"_s;
        QTest::newRow("gd artists") << int(LibraryType::GdMusic) << u"artists"_s;
        QTest::newRow("gd recently played") << int(LibraryType::GdMusic) << u"recent"_s;
        QTest::newRow("gd random") << int(LibraryType::GdMusic) << u"random"_s;
        // Only this operation fails for plain Subsonic; its artists and random songs succeed in
        // subsonicFamilyQueries.
        QTest::newRow("subsonic recently played") << int(LibraryType::Subsonic) << u"recent"_s;
        QTest::newRow("a type without a driver") << 99 << u"artists"_s;
    }
    void noMusicNoRequest()
    {
        QFETCH(int, type);
        QFETCH(QString, operation);
        TempXdg xdg;
        LanguageService language(nullptr);
        // The failure message compared below is the Chinese text, so the language must be set
        // before the facade is called.
        language.setLanguage(u"zh_CN"_s);
        SettingService settings;
        HttpClientFactory http{&settings};
        UserAgentService ua;
        FixtureServer server;
        QVERIFY(server.listen());
        // Any path would get a valid empty list, so a failure can't be blamed on an unanswered
        // request, and a stray one is still recorded.
        server.route("*", u"/*"_s, FixtureResponse::json("[]"));
        // Declared after the services it is given pointers to: locals are destroyed in reverse
        // order, so the manager goes first.
        DriverManager manager;
        registerBuiltinDrivers(manager, DriverServices{&http, &settings, &ua, nullptr});
        LibraryBean library;
        library.id = 4;
        library.type = type;
        library.url = server.baseUrl();
        library.account = u"alice"_s;
        library.password = u"pw"_s;
        MusicFacade facade(manager, library);
        // Generic because the three operations return different result types. The checks return
        // only from the lambda when they fail, not from the test.
        const auto check = [](const auto &r) {
            QVERIFY(!r.success);
            QCOMPARE(r.code, -1);
            QCOMPARE(r.message, u"查询资源库失败"_s);
            QVERIFY(!r.data);
        };
        if (operation == u"artists"_s)
            check(QCoro::waitFor(facade.getArtistList(u"v1"_s, 1, 30)));
        else if (operation == u"recent"_s)
            check(QCoro::waitFor(facade.getRecentlyPlayed(u"v1"_s, 1, 50)));
        else
            check(QCoro::waitFor(facade.getRandomPlayList()));
        // Stops here if a check inside the lambda failed, since that failure did not leave this
        // function.
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(50); // a request started on the side would have arrived by now
        QCOMPARE(server.requests().size(), 0);
    }

    // Emby and Jellyfin answer from their general artist and song queries.
    void mediaBrowserQueries_data()
    {
        QTest::addColumn<FakeMediaBrowserServer::Flavor>("flavor");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");         // without the Emby prefix
        QTest::addColumn<QStringList>("expected"); // key=value, or key for a bare key
        for (const auto &[flavor, tag] : {std::pair(FakeMediaBrowserServer::Flavor::Emby, "emby"),
                                          std::pair(FakeMediaBrowserServer::Flavor::Jellyfin, "jellyfin")}) {
            // Page 3 of 30 starts at (3 - 1) * 30 = 60. The bare SearchTerm stands for a call
            // without a search text.
            QTest::addRow("%s: artists page 3", tag)
                << flavor << u"artists"_s << u"/Artists"_s
                << QStringList{u"ParentId=v-music"_s, u"StartIndex=60"_s,       u"Limit=30"_s,
                               u"SortBy=SortName"_s,  u"SortOrder=Ascending"_s, u"SearchTerm"_s};
            QTest::addRow("%s: recently played", tag)
                << flavor << u"recent"_s << u"/Users/u-alice/Items"_s
                << QStringList{u"ParentId=v-music"_s,     u"Filters=IsPlayed"_s, u"SortBy=DatePlayed"_s,
                               u"SortOrder=Descending"_s, u"StartIndex=0"_s,     u"Limit=50"_s};
            // The call takes no arguments, so ParentId is sent bare and the limit of 100 comes
            // from the code under test. "Filters=" keeps its equals sign, and the exact match
            // below tells the two forms apart.
            QTest::addRow("%s: random", tag)
                << flavor << u"random"_s << u"/Users/u-alice/Items"_s
                << QStringList{u"ParentId"_s,     u"Filters="_s, u"SortBy=Random"_s, u"SortOrder=Ascending"_s,
                               u"StartIndex=0"_s, u"Limit=100"_s};
        }
    }
    void mediaBrowserQueries()
    {
        QFETCH(FakeMediaBrowserServer::Flavor, flavor);
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        MediaBrowserRig rig(flavor);
        DriverManager manager;
        registerBuiltinDrivers(manager, DriverServices{&rig.http, &rig.settings, &rig.ua, &rig.mbua});
        // The facade under test is built from the record that login returns, not from the rig's
        // initial one.
        const LibraryBean library = *QCoro::waitFor(MusicFacade(manager, rig.library()).login()).data;
        // Drops the login traffic, so the count of one below covers the operation alone.
        rig.fake.server().clearRequests();
        MusicFacade facade(manager, library);
        bool ok = false;
        if (operation == u"artists"_s)
            ok = QCoro::waitFor(facade.getArtistList(u"v-music"_s, 3, 30)).success;
        else if (operation == u"recent"_s)
            ok = QCoro::waitFor(facade.getRecentlyPlayed(u"v-music"_s, 1, 50)).success;
        else
            ok = QCoro::waitFor(facade.getRandomPlayList()).success;
        QVERIFY(ok);
        const QList<FixtureRequest> sent = rig.fake.server().requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].path, rig.fake.prefix() + path);
        const QStringList items = facadeQueryOf(sent[0]).split(u'&');
        // Each expected item must equal a whole query item; order is free and extra keys are
        // allowed.
        for (const QString &e : expected)
            QVERIFY2(items.contains(e), qPrintable(facadeQueryOf(sent[0])));
        // Song queries must also be limited to audio items; the artist query has no such check.
        if (operation != u"artists"_s)
            QCOMPARE(facadeValue(sent[0], u"IncludeItemTypes"_s), u"Audio"_s);
    }

    // Navidrome and Subsonic answer from their own requests.
    void subsonicFamilyQueries_data()
    {
        QTest::addColumn<bool>("navidrome");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("navidrome recently played")
            << true << u"recent"_s << u"/api/song"_s
            << QStringList{u"_start=0"_s, u"_end=50"_s, u"_sort=play_date"_s, u"_order=DESC"_s};
        QTest::newRow("navidrome random")
            << true << u"random"_s << u"/api/song"_s << QStringList{u"_start=0"_s, u"_end=100"_s, u"_sort=random"_s};
        // Navidrome takes a start and an end, not a size: page 2 of 30 runs from (2 - 1) * 30 = 30
        // to 30 + 30 = 60.
        QTest::newRow("navidrome artists page 2")
            << true << u"artists"_s << u"/api/artist"_s
            << QStringList{u"_start=30"_s, u"_end=60"_s, u"_sort=name"_s, u"_order=ASC"_s};
        QTest::newRow("subsonic random") << false << u"random"_s << u"/rest/getRandomSongs"_s
                                         << QStringList{u"size=100"_s};
        // The same page for Subsonic is an offset of 30 with a size of 30.
        QTest::newRow("subsonic artists")
            << false << u"artists"_s << u"/rest/getArtists"_s << QStringList{u"offset=30"_s, u"size=30"_s};
    }
    void subsonicFamilyQueries()
    {
        QFETCH(bool, navidrome);
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        SubsonicRig rig(navidrome ? SubsonicRig::Flavor::Navidrome : SubsonicRig::Flavor::Subsonic);
        rig.navidrome = navidrome;
        DriverManager manager;
        registerBuiltinDrivers(manager, rig.services());
        LibraryBean library = rig.library();
        // Only Navidrome logs in first; Subsonic uses the rig's record as it is.
        if (navidrome)
            library = *QCoro::waitFor(MusicFacade(manager, library).login()).data;
        rig.fake.server().clearRequests();
        MusicFacade facade(manager, library);
        bool ok = false;
        if (operation == u"artists"_s)
            ok = QCoro::waitFor(facade.getArtistList(u"v1"_s, 2, 30)).success;
        else if (operation == u"recent"_s)
            ok = QCoro::waitFor(facade.getRecentlyPlayed(u"v1"_s, 1, 50)).success;
        else
            ok = QCoro::waitFor(facade.getRandomPlayList()).success;
        QVERIFY(ok);
        // Counts requests to this path only, unlike the Emby and Jellyfin test, which counts every
        // request.
        const QList<FixtureRequest> sent = rig.fake.requestsTo(path);
        QCOMPARE(sent.size(), 1);
        const QStringList items = facadeQueryOf(sent[0]).split(u'&');
        for (const QString &e : expected)
            QVERIFY2(items.contains(e), qPrintable(facadeQueryOf(sent[0])));
    }

    // The app's own sort names reach Navidrome in its own terms; the server refuses others.
    void navidromeSortNames_data()
    {
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<QString>("sortOrder");
        // Holds both parameters joined, so the check needs the order right behind the sort.
        QTest::addColumn<QString>("sent");
        QTest::newRow("by name") << u"SortName"_s << u"Ascending"_s << u"_sort=title&_order=ASC"_s;
        QTest::newRow("played, newest first") << u"DatePlayed"_s << u"Descending"_s << u"_sort=play_date&_order=DESC"_s;
        QTest::newRow("native names pass") << u"title"_s << u"DESC"_s << u"_sort=title&_order=DESC"_s;
    }
    void navidromeSortNames()
    {
        QFETCH(QString, sortBy);
        QFETCH(QString, sortOrder);
        QFETCH(QString, sent);
        SubsonicRig rig(SubsonicRig::Flavor::Navidrome);
        rig.navidrome = true;
        DriverManager manager;
        registerBuiltinDrivers(manager, rig.services());
        const LibraryBean library = *QCoro::waitFor(MusicFacade(manager, rig.library()).login()).data;
        MusicFacade facade(manager, library);
        const auto r = QCoro::waitFor(facade.getMusicList(u""_s, 2, 50, sortBy, sortOrder, u"v1"_s));
        QVERIFY(r.success);
        QCOMPARE(r.data->size(), 50);
        // The record is not cleared after login, so the last song request is taken as the one just
        // made.
        QVERIFY(facadeQueryOf(rig.fake.requestsTo(u"/api/song"_s).last()).contains(sent));

        // The fake is as strict as the server: Emby's names are refused.
        const auto refused = QCoro::waitFor(rig.navidromeDriver(library)->getMusicList(u""_s, 1, 50, u"sortName"_s,
                                                                                       u"ASC"_s));
        // This call goes straight to the driver, without the facade, and the server's status must
        // come back as the code instead of the general -1.
        QVERIFY(!refused.success);
        QCOMPARE(refused.code, 400);
    }
};

// The class uses Q_OBJECT inside a source file, so its generated moc code has to be included after
// it.
TEST_CLASS(MusicFacadeQueryTest);

#include "tst_musicfacadequeries.moc"
