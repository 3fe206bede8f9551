/*
 * Checks the search page's controller: one search fans out to every searchable library of a kind,
 * results arrive one library at a time, and cancelling, history and typing suggestions work around
 * it. SearchRig supplies settings, a database and drivers. Libraries are served either by a probe
 * driver, whose log says what was asked and how to answer, or by the built-in Emby driver talking
 * to a loopback fake, which shows what happens to real connections. Callbacks given to the
 * controller write into lists on the rig. The second test class covers the suggestion client alone
 * and then the controller's use of it.
 */
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "core/async/throttleutil.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/search/searchctr.h"
#include "pages/search/searchsuggestclient.h"
#include "support/fakemediabrowserserver.h"
#include "support/fixtureserver.h"
#include "support/keyringlessdatabase.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// How one library of the probe driver answers a search.
struct SearchProbeAnswer
{
    // Tests fill this struct by position, so the field order matters: SearchProbeAnswer{20} is a
    // delay of 20 ms and SearchProbeAnswer{0, false, false, true} is a held request.
    int delayMs = 0;
    bool fail = false;
    bool empty = false;
    // Wait for the request's cancel token instead of answering.
    bool hold = false;
};

// What the probe driver was asked, and how each library (by name) answers.
struct SearchProbeLog
{
    // "<kind> <library name> <keyword>"
    QStringList asked;
    // Keyed by library name, not id, so two libraries of the same name would share one answer. A
    // name without an entry gets the defaults: at once, with results.
    QHash<QString, SearchProbeAnswer> answers;
    // Counts held requests that were ended by their token. Requests that were merely delayed are
    // not counted, even when cancelled.
    int cancelled = 0;
};
// Points at the probe log of the living SearchRig and is null otherwise. The driver tests it at
// each use, and without a log it falls back to a default answer.
SearchProbeLog *g_searchProbe = nullptr;

// A driver that searches all three kinds, answering on a later turn of the event loop as its
// library's entry of the probe log says.
class SearchProbeDriver : public BaseDriver, public VideoDriver, public MusicDriver, public AudiobookDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"SearchProbeDriver"_s; }

    QCoro::Task<DriverResult<QList<VideoBean>>> searchVideo(CancelTokenPtr cancel, QString keyword) override
    {
        const bool ok = co_await answerAfter(u"video"_s, cancel, keyword);
        // Read again after the wait: delay and hold are fixed when the request starts, while fail
        // and empty are taken as they are when it ends.
        const SearchProbeAnswer a = answerOf();
        if (!ok || a.fail)
            co_return DriverResult<QList<VideoBean>>::fail();
        QList<VideoBean> videos;
        if (!a.empty) {
            VideoBean v;
            v.id = library().nameText() + u"-v1"_s;
            v.name = keyword;
            v.year = u"2020"_s;
            v.area = u"null"_s;
            videos << v;
        }
        co_return DriverResult<QList<VideoBean>>::ok(videos);
    }
    QCoro::Task<DriverResult<MusicSearchResultBean>> search(CancelTokenPtr cancel, QString keyword) override
    {
        const bool ok = co_await answerAfter(u"music"_s, cancel, keyword);
        const SearchProbeAnswer a = answerOf();
        if (!ok || a.fail)
            co_return DriverResult<MusicSearchResultBean>::fail();
        MusicSearchResultBean r;
        // Songs and albums are set to empty lists up front, so an empty answer still carries both
        // of them. Artists are assigned only when there are results.
        r.songs = QList<MusicBean>();
        r.albums = QList<AlbumBean>();
        if (!a.empty) {
            ArtistBean artist;
            artist.name = keyword;
            artist.id = library().nameText() + u"-ar1"_s;
            artist.libraryId = library().idValue();
            r.artists = QList<ArtistBean>{artist};
            AlbumBean album;
            album.id = library().nameText() + u"-al1"_s;
            album.libraryId = library().idValue();
            r.albums = QList<AlbumBean>{album};
            QList<MusicBean> songs;
            // Song ids count from 1 while rows count from 0: for library "one" the song at index 2
            // is "one-s3".
            for (int i = 1; i <= 3; ++i) {
                MusicBean m;
                m.id = library().nameText() + u"-s"_s + QString::number(i);
                m.libraryId = library().idValue();
                songs << m;
            }
            r.songs = songs;
        }
        co_return DriverResult<MusicSearchResultBean>::ok(r);
    }
    QCoro::Task<DriverResult<QList<AudiobookBean>>> searchAudiobooks(CancelTokenPtr cancel, QString keyword) override
    {
        const bool ok = co_await answerAfter(u"audiobook"_s, cancel, keyword);
        const SearchProbeAnswer a = answerOf();
        if (!ok || a.fail)
            co_return DriverResult<QList<AudiobookBean>>::fail();
        AudiobookBean b;
        b.id = u"b1"_s;
        b.title = keyword;
        co_return DriverResult<QList<AudiobookBean>>::ok(a.empty ? QList<AudiobookBean>() : QList<AudiobookBean>{b});
    }

private:
    SearchProbeAnswer answerOf() const
    {
        return g_searchProbe ? g_searchProbe->answers.value(library().nameText()) : SearchProbeAnswer();
    }
    // False when the token ended the wait.
    QCoro::Task<bool> answerAfter(QString kind, CancelTokenPtr cancel, QString keyword)
    {
        // Logged before any waiting, so a test can tell that a request has started while its
        // answer is still pending.
        if (g_searchProbe)
            g_searchProbe->asked << kind + u' ' + library().nameText() + u' ' + keyword;
        const SearchProbeAnswer a = answerOf();
        if (a.hold && cancel) {
            // A token cancelled before this point will not send its signal again, so awaiting it
            // would hang; the check goes straight on to the end.
            if (!cancel->isCancelled())
                co_await qCoro(cancel.get(), &CancelToken::cancelled);
            if (g_searchProbe)
                ++g_searchProbe->cancelled;
            co_return false;
        }
        QTimer turn;
        turn.setSingleShot(true);
        // A delay of 0 still takes one turn of the event loop, so an answer does not arrive within
        // the call that started the search.
        turn.start(a.delayMs);
        co_await turn;
        // The delay runs to its end even if the token is cancelled meanwhile; the cancellation
        // then shows in the result, and the caller answers with a failure.
        co_return !(cancel && cancel->isCancelled());
    }
};

// Settings, the database, the built-in drivers with the probe driver as Subsonic, Audiobookshelf
// and Tavolen Pro, and a throttle.
struct SearchRig
{
    TempXdg xdg;
    LanguageService language{nullptr};
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    // Takes a pointer to settings, which is declared earlier and so is destroyed later.
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    ThrottleUtil throttle;
    SearchProbeLog probe;
    // Library first, then video. openedBooks below has the pair the other way round, following the
    // argument order of its callback.
    QList<QPair<qint64, QString>> openedVideos;
    QList<QPair<QString, qint64>> openedBooks;
    QList<QPair<QString, QVariantMap>> pushedMusic;
    // The index playback starts at, with the whole list that was handed over.
    QList<QPair<int, QList<MusicBean>>> playedLists;
    QList<MusicBean> playedSongs;
    // Owns the fake servers for the life of the rig, so the plain pointers returned by addEmby()
    // stay valid throughout a test.
    std::list<std::unique_ptr<FakeMediaBrowserServer>> embys;

    SearchRig()
    {
        // waitFor() runs an event loop until the task is done, so settings and database are ready
        // before a driver or a library is added.
        QCoro::waitFor(settings.init());
        QCoro::waitFor(database.init());
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});
        // Registered after the built-in drivers, and the tests count on the probe answering for
        // these four types. Emby is not among them, so its libraries go through the built-in
        // driver to a fake server.
        for (int type : {int(LibraryType::Subsonic), int(LibraryType::Audiobookshelf), int(LibraryType::TavolenPro),
                         int(LibraryType::Jellyfin)})
            drivers.registerDriver(type,
                                   [](DriverContext c) { return std::make_shared<SearchProbeDriver>(std::move(c)); });
        g_searchProbe = &probe;
    }
    // Connections are closed and settled while the probe log is still reachable; the pointer to
    // the log is cleared after that.
    ~SearchRig()
    {
        http.closeAllAndSettle();
        g_searchProbe = nullptr;
    }

    // Returns the stored record instead of the argument, as the tests compare the id the record
    // has in the database.
    LibraryBean insert(LibraryBean l)
    {
        LibraryRepository repository(database, &settings);
        return QCoro::waitFor(repository.insertLibrary(l)).value();
    }
    // A library served by the probe driver.
    LibraryBean addProbe(int type, const QString &name, SearchProbeAnswer answer = {}, int isSearch = 1)
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = u"http://127.0.0.1:9"_s;
        l.isSearch = isSearch;
        // The answer goes in before the library does. A test may replace it later through
        // probe.answers, which then applies to requests started from there on.
        probe.answers.insert(name, answer);
        return insert(l);
    }
    // An Emby library on a fake server of its own, signed in.
    std::pair<LibraryBean, FakeMediaBrowserServer *> addEmby(const QString &name, int latencyMs = 0, int isSearch = 1)
    {
        auto server = std::make_unique<FakeMediaBrowserServer>(FakeMediaBrowserServer::Flavor::Emby);
        server->start();
        server->addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        LibraryBean l;
        l.type = LibraryType::Emby;
        l.name = name;
        l.url = server->baseUrl();
        l.account = u"alice"_s;
        l.password = u"pw"_s;
        l.extend = mediaBrowserSignedIn(u"u-alice"_s, u"tok-a"_s);
        l.isSearch = isSearch;
        const LibraryBean stored = insert(l);
        // The fake accepts the stored token once it has handed it out.
        QCoro::waitFor(VideoFacade(drivers, stored).login());
        // Latency is set and the log cleared after the sign-in, so that the login is not slowed
        // down and tests count only what the controller itself sends.
        server->setLatency(latencyMs);
        server->server().clearRequests();
        FakeMediaBrowserServer *raw = server.get();
        embys.push_back(std::move(server));
        return {stored, raw};
    }

    // The callbacks capture the rig, so it has to outlive the controller; tests declare the rig
    // first for that reason.
    SearchCtr::Deps deps()
    {
        SearchCtr::Deps d;
        d.database = &database;
        d.settings = &settings;
        d.drivers = &drivers;
        d.throttle = &throttle;
        d.http = &http;
        d.userAgent = &ua;
        d.openVideo = [this](qint64 library, const QString &video) { openedVideos << qMakePair(library, video); };
        // The first function reports a fixed current route, the second records a push and says it
        // was accepted.
        d.music.routes = MusicRoutes{[] { return u"/search"_s; },
                                     [this](const QString &route, const QVariantMap &args) {
                                         pushedMusic << qMakePair(route, args);
                                         return true;
                                     }};
        d.music.playList = [this](int index, QList<MusicBean> songs) { playedLists << qMakePair(index, songs); };
        d.music.playSong = [this](MusicBean song) { playedSongs << song; };
        d.openAudiobookDetail = [this](const QString &book, qint64 library) {
            openedBooks << qMakePair(book, library);
        };
        return d;
    }

    // A started controller whose first (empty) search has read its libraries.
    std::unique_ptr<SearchCtr> open()
    {
        // The spy is attached before onInit(), so a librariesLoaded sent during that call is not
        // lost. After ten seconds without it the result is null, which callers test with QVERIFY.
        auto ctr = std::make_unique<SearchCtr>(deps());
        QSignalSpy loaded(ctr.get(), &SearchCtr::librariesLoaded);
        ctr->onInit();
        if (loaded.isEmpty() && !loaded.wait(10000))
            return nullptr;
        return ctr;
    }

    // Reads the stored JSON text itself and not the controller's list, so tests also see the
    // layout and the entries of the other kinds.
    QString storedHistory() { return settings.store()->value(u"search_history"_s).toString(); }
};

QStringList searchResultNames(const SearchResultListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.count(); ++row)
        names << model.get(row).value(u"libraryName"_s).toString();
    return names;
}

// Runs a search of `text` in `type` (no throttle in the way) and waits for its end.
bool searchAndWait(SearchCtr &ctr, const QString &text, const QString &type)
{
    // Attached before the text is set, so that a search ending early still counts.
    QSignalSpy finished(&ctr, &SearchCtr::searchFinished);
    ctr.textController()->setText(text);
    // Selecting another kind with text in the field already runs a search, so search() is called
    // only when the kind stays the same. Doing both would search twice.
    if (ctr.currentType() != type)
        ctr.selectType(type);
    else
        ctr.search();
    return !finished.isEmpty() || finished.wait(10000);
}

// The Emby item queries that carried a search term.
QList<FixtureRequest> embySearches(FakeMediaBrowserServer &server)
{
    QList<FixtureRequest> out;
    for (const FixtureRequest &r : server.requestsTo(u"/Users/u-alice/Items"_s)) {
        // Other queries go to the same path, for instance to list items; the search term is what
        // marks a search.
        if (r.query.hasQueryItem(u"SearchTerm"_s))
            out << r;
    }
    return out;
}

} // namespace

// Searching every searchable library of a kind at once.
class SearchCtrTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersArriveLibraryByLibrary()
    {
        SearchRig rig;
        LogCapture log;
        // The latencies fix the order of the answers: B after 50 ms, A after 300 ms. Store order
        // is A, B, C, so the rows show that results are listed by arrival.
        auto [a, serverA] = rig.addEmby(u"A"_s, 300);
        auto [b, serverB] = rig.addEmby(u"B"_s, 50);
        auto [c, serverC] = rig.addEmby(u"C"_s);
        // Set after addEmby() because the sign-in in there has to succeed; from here on C answers
        // each user request with a 500.
        serverC->server().route("*", u"/emby/Users/*"_s, FixtureResponse::text("broken", 500));
        auto [d, serverD] = rig.addEmby(u"D"_s, 0, 0);
        rig.addProbe(LibraryType::Subsonic, u"music only"_s);
        auto ctr = rig.open();
        QVERIFY(ctr);
        // In QtTest mode a breach of the item model rules, such as a row added without its
        // signals, fails the running test.
        QAbstractItemModelTester tester(ctr->videoResults(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Each state with the number of libraries that had answered by then.
        QList<QPair<KStatusType, int>> states;
        QSignalSpy finished(ctr.get(), &SearchCtr::searchFinished);
        connect(ctr.get(), &SearchCtr::pageStateChanged, ctr.get(),
                [&] { states << qMakePair(ctr->pageState().status, ctr->videoResults()->count()); });
        ctr->startSearch(u"Arrival"_s, u"vod"_s);
        QCOMPARE(ctr->pageState().status, KStatusType::LOADING);
        QVERIFY(finished.wait(10000));

        QCOMPARE(searchResultNames(*ctr->videoResults()), (QStringList{u"B"_s, u"A"_s}));
        // The page turns to MAIN with the first row, while A is still searching. Neither the
        // failure of C nor the later row of A sends another state.
        QCOMPARE(states, (QList<QPair<KStatusType, int>>{{KStatusType::LOADING, 0}, {KStatusType::MAIN, 1}}));
        QCOMPARE(ctr->pageState().status, KStatusType::MAIN);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!ctr->showHistory());
        // The searchable libraries of the kind, in store order; D (not searchable) and the music
        // library are left out and never asked.
        QStringList covered;
        for (const LibraryBean &l : ctr->libraries())
            covered << l.nameText();
        QCOMPARE(covered, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
        QCOMPARE(embySearches(*serverD).size(), 0);
        QVERIFY(rig.probe.asked.isEmpty());
        QCOMPARE(embySearches(*serverA).size(), 1);
        QCOMPARE(embySearches(*serverC).size(), 1);

        // Row 0 is B, the first to answer, so the row's library id has to be B's and not that of
        // the first library in the store.
        const QVariantMap row = ctr->videoResults()->get(0);
        QCOMPARE(row.value(u"libraryId"_s).toLongLong(), b.idValue());
        const QVariantList videos = row.value(u"videos"_s).toList();
        QCOMPARE(videos.size(), 1);
        QCOMPARE(videos.first().toMap().value(u"id"_s).toString(), u"m1"_s);

        // The messages say "search Arrival", "video search starts" for a library and "found 1
        // video" for B. C logs its start but no find, because its request failed.
        QVERIFY(log.contains(u"搜索 Arrival"_s));
        QVERIFY(log.contains(u"视频开始搜索 A"_s));
        QVERIFY(log.contains(u"视频开始搜索 C"_s));
        QVERIFY(log.contains(u"B 搜索到1条视频"_s));
        QVERIFY(!log.contains(u"C 搜索到"_s));

        // Arguments are the result row and the video within it. Row 1 is A, the slower library.
        ctr->openVideo(1, 0);
        QCOMPARE(rig.openedVideos, (QList<QPair<qint64, QString>>{{a.idValue(), u"m1"_s}}));
    }

    void noSearchableLibraryEndsEmpty()
    {
        SearchRig rig;
        rig.addProbe(LibraryType::TavolenPro, u"hidden"_s, {}, 0);
        auto ctr = rig.open();
        QVERIFY(ctr);
        QList<KStatusType> states;
        connect(ctr.get(), &SearchCtr::pageStateChanged, ctr.get(), [&] { states << ctr->pageState().status; });
        QVERIFY(searchAndWait(*ctr, u"x"_s, u"vod"_s));
        // Even with nothing to ask, the page passes through LOADING before it ends at EMPTY.
        QCOMPARE(states, (QList<KStatusType>{KStatusType::LOADING, KStatusType::EMPTY}));
        QVERIFY(rig.probe.asked.isEmpty());
    }

    // One library type serves video and music: it is searched in both kinds. Empty music lists
    // still make an entry; an empty video list does not.
    void kindsAndEmptyAnswers_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("videoRows");
        QTest::addColumn<int>("musicRows");
        QTest::addColumn<int>("bookRows");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<KStatusType>("state");
        // Each row compares all three result models, so a search of one kind that filled another
        // kind's list would be noticed.
        QTest::newRow("jellyfin as video")
            << u"vod"_s << false << 1 << 0 << 0 << u"video jelly Foo"_s << KStatusType::MAIN;
        QTest::newRow("jellyfin as music")
            << u"music"_s << false << 0 << 1 << 0 << u"music jelly Foo"_s << KStatusType::MAIN;
        QTest::newRow("empty music lists")
            << u"music"_s << true << 0 << 1 << 0 << u"music jelly Foo"_s << KStatusType::MAIN;
        QTest::newRow("empty video list")
            << u"vod"_s << true << 0 << 0 << 0 << u"video jelly Foo"_s << KStatusType::EMPTY;
        QTest::newRow("audiobook") << u"audiobook"_s << false << 0 << 0 << 1 << u"audiobook shelf Foo"_s
                                   << KStatusType::MAIN;
    }
    void kindsAndEmptyAnswers()
    {
        QFETCH(QString, type);
        QFETCH(bool, empty);
        QFETCH(int, videoRows);
        QFETCH(int, musicRows);
        QFETCH(int, bookRows);
        QFETCH(QString, asked);
        QFETCH(KStatusType, state);
        SearchRig rig;
        SearchProbeAnswer answer;
        answer.empty = empty;
        // Both libraries exist in every case, and the log compared below must hold one line: the
        // library that does not serve the searched kind is not asked.
        rig.addProbe(LibraryType::Jellyfin, u"jelly"_s, answer);
        rig.addProbe(LibraryType::Audiobookshelf, u"shelf"_s, answer);
        auto ctr = rig.open();
        QVERIFY(ctr);
        const auto mode = QAbstractItemModelTester::FailureReportingMode::QtTest;
        QAbstractItemModelTester videos(ctr->videoResults(), mode);
        QAbstractItemModelTester music(ctr->musicResults(), mode);
        QAbstractItemModelTester books(ctr->audiobookResults(), mode);
        QVERIFY(searchAndWait(*ctr, u"Foo"_s, type));
        QCOMPARE(rig.probe.asked, QStringList{asked});
        QCOMPARE(ctr->videoResults()->count(), videoRows);
        QCOMPARE(ctr->musicResults()->count(), musicRows);
        QCOMPARE(ctr->audiobookResults()->count(), bookRows);
        QCOMPARE(ctr->pageState().status, state);
    }

    // Artists and albums open with their own library; songs play, one or the whole section.
    void musicAnswersOpenAndPlay()
    {
        SearchRig rig;
        const LibraryBean first = rig.addProbe(LibraryType::Subsonic, u"one"_s);
        SearchProbeAnswer slower;
        // Makes "two" answer after "one", so result row 0 is "one" and row 1 is "two" in the calls
        // below.
        slower.delayMs = 50;
        const LibraryBean second = rig.addProbe(LibraryType::Subsonic, u"two"_s, slower);
        auto ctr = rig.open();
        QVERIFY(ctr);
        QVERIFY(searchAndWait(*ctr, u"Foo"_s, u"music"_s));
        QCOMPARE(ctr->musicResults()->count(), 2);
        ctr->openMusicAlbum(1, 0);
        ctr->openMusicArtist(0, 0);
        // Album 5 of a one-album row and row 7 of two rows are both out of range. They open
        // nothing, so four calls leave two routes.
        ctr->openMusicAlbum(1, 5);
        ctr->openMusicAlbum(7, 0);
        QCOMPARE(rig.pushedMusic.size(), 2);
        QCOMPARE(rig.pushedMusic.at(0).first, u"/album_detail"_s);
        QCOMPARE(rig.pushedMusic.at(0).second.value(u"albumId"_s).toString(), u"two-al1"_s);
        QCOMPARE(rig.pushedMusic.at(0).second.value(u"libraryId"_s).toLongLong(), second.idValue());
        QCOMPARE(rig.pushedMusic.at(1).first, u"/artist_detail"_s);
        QCOMPARE(rig.pushedMusic.at(1).second.value(u"libraryId"_s).toLongLong(), first.idValue());

        // Playing a section hands over its whole list, three songs, starting at index 0.
        ctr->playMusicSongs(1);
        QCOMPARE(rig.playedLists.size(), 1);
        QCOMPARE(rig.playedLists.at(0).first, 0);
        QCOMPARE(rig.playedLists.at(0).second.size(), 3);
        QCOMPARE(rig.playedLists.at(0).second.at(0).id, u"two-s1"_s);
        ctr->playMusicSong(0, 2);
        // Index 3 is one past the last of three songs and plays nothing, so the count stays at
        // one.
        ctr->playMusicSong(0, 3);
        QCOMPARE(rig.playedSongs.size(), 1);
        QCOMPARE(rig.playedSongs.at(0).id, u"one-s3"_s);
    }

    // The history keeps the trimmed text once per kind; the libraries get the text as typed.
    void historyIsKeptPerKind()
    {
        SearchRig rig;
        auto [emby, server] = rig.addEmby(u"E"_s);
        auto ctr = rig.open();
        QVERIFY(ctr);
        QVERIFY(searchAndWait(*ctr, u"Foo "_s, u"vod"_s));
        // The repeated search is sent to the server again, which gives two requests, but it adds
        // no second history entry.
        QVERIFY(searchAndWait(*ctr, u"Foo "_s, u"vod"_s));
        QCOMPARE(ctr->history(), QStringList{u"Foo"_s});
        // The kind "vod" is stored under "video" and "audiobook" under "audio"; all three keys are
        // written even when their lists are empty.
        QCOMPARE(rig.storedHistory(), uR"({"video":["Foo"],"audio":[],"music":[]})"_s);
        const QList<FixtureRequest> sent = embySearches(*server);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.first().queryValue(u"SearchTerm"_s), u"Foo "_s);

        // Newest first; clearing one kind keeps the others.
        rig.settings.store()->setValue(u"search_history"_s, uR"({"video":["a"],"audio":["b"],"music":["c"]})"_s);
        // With text in the field, selectType() would start a search and add to the history; the
        // empty field keeps the stored lists as written.
        ctr->textController()->clear();
        ctr->selectType(u"music"_s);
        QCOMPARE(ctr->history(), QStringList{u"c"_s});
        ctr->addHistory(u"d"_s);
        QCOMPARE(ctr->history(), (QStringList{u"d"_s, u"c"_s}));
        ctr->clearHistory();
        QVERIFY(ctr->history().isEmpty());
        QCOMPARE(rig.storedHistory(), uR"({"video":["a"],"audio":["b"],"music":[]})"_s);
        ctr->selectType(u"audiobook"_s);
        QCOMPARE(ctr->history(), QStringList{u"b"_s});
    }

    void unreadableHistoryReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        // The three cases fail at different depths: text that does not parse, JSON that is no
        // object, and an object whose values are no lists.
        QTest::newRow("not json") << u"{video: [oops"_s;
        QTest::newRow("a list") << u"[\"x\"]"_s;
        QTest::newRow("wrong types") << uR"({"video":"Foo","audio":7,"music":null})"_s;
    }
    void unreadableHistoryReadsEmpty()
    {
        QFETCH(QString, stored);
        SearchRig rig;
        rig.settings.store()->setValue(u"search_history"_s, stored);
        rig.addProbe(LibraryType::TavolenPro, u"p"_s);
        auto ctr = rig.open();
        QVERIFY(ctr);
        QVERIFY(ctr->history().isEmpty());
        QVERIFY(searchAndWait(*ctr, u"Bar"_s, u"vod"_s));
        // The next search replaces the unusable value with a complete object, so the damage does
        // not last.
        QCOMPARE(rig.storedHistory(), uR"({"video":["Bar"],"audio":[],"music":[]})"_s);
    }

    // The throttle key names the kind and the text as typed.
    void sameTextAndKindSearchOnce()
    {
        SearchRig rig;
        // The delay of 20 ms keeps the first search running while the second call is made.
        rig.addProbe(LibraryType::Jellyfin, u"jelly"_s, SearchProbeAnswer{20});
        auto ctr = rig.open();
        QVERIFY(ctr);
        QSignalSpy finished(ctr.get(), &SearchCtr::searchFinished);
        ctr->startSearch(u"Foo"_s, u"vod"_s);
        // Dropped by the throttle, since kind and text match the call before. The later calls
        // change the kind, then add a trailing blank, and each of them gets through: three
        // requests from four calls.
        ctr->startSearch(u"Foo"_s, u"vod"_s);
        QVERIFY(finished.wait(10000));
        ctr->startSearch(u"Foo"_s, u"music"_s);
        QVERIFY(finished.wait(10000));
        ctr->startSearch(u"Foo "_s, u"music"_s);
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.probe.asked, (QStringList{u"video jelly Foo"_s, u"music jelly Foo"_s, u"music jelly Foo "_s}));
    }

    // Emptying the field ends the running search: its requests stop, the history view comes
    // back and what the search still answers changes nothing.
    void emptyingTheFieldCancelsTheSearch()
    {
        SearchRig rig;
        auto [emby, server] = rig.addEmby(u"E"_s);
        // The handler keeps the socket and sends nothing, so the request stays open until the
        // client drops it. QPointer turns null if the server deletes the socket after that.
        QPointer<QTcpSocket> held;
        server->server().streamRoute("GET", u"/emby/Users/u-alice/Items"_s,
                                     [&held](const FixtureRequest &, QTcpSocket *socket) { held = socket; });
        // The second library holds on its token, so the test covers both a real connection and a
        // driver that waits by itself.
        rig.addProbe(LibraryType::TavolenPro, u"slow"_s, SearchProbeAnswer{0, false, false, true});
        auto ctr = rig.open();
        QVERIFY(ctr);
        QSignalSpy finished(ctr.get(), &SearchCtr::searchFinished);
        ctr->startSearch(u"Foo"_s, u"vod"_s);
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        QSignalSpy closed(held.data(), &QTcpSocket::disconnected);
        // Taken while the search runs, so the checks below look at this search's token even if the
        // controller has let go of it.
        const CancelTokenPtr token = ctr->searchCancelToken();
        QVERIFY(token && !token->isCancelled());
        QVERIFY(!ctr->showHistory());

        ctr->textController()->clear();
        QVERIFY(token->isCancelled());
        // The reason reads "cancel search".
        QCOMPARE(token->reason(), u"取消搜索"_s);
        QVERIFY(ctr->showHistory());
        QCOMPARE(ctr->pageState().status, KStatusType::MAIN);
        // Three ways the connection may have ended: the socket is already deleted, it closed
        // before this line, or it closes within the wait.
        QVERIFY(held.isNull() || closed.count() > 0 || closed.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(rig.probe.cancelled, 1, 10000);
        QTest::qWait(50); // the cancelled search must not end after all
        QCOMPARE(finished.count(), 0);
        QCOMPARE(ctr->pageState().status, KStatusType::MAIN);
        QVERIFY(ctr->showHistory());
        QCOMPARE(ctr->videoResults()->count(), 0);
    }

    // A new search ends the one before; the older one's end never sets the newer one's state.
    void olderSearchNeverTouchesNewer()
    {
        SearchRig rig;
        // The first search can end only through its token, so the probe's count of 1 further down
        // proves that the second search cancelled it.
        rig.addProbe(LibraryType::TavolenPro, u"held"_s, SearchProbeAnswer{0, false, false, true});
        auto ctr = rig.open();
        QVERIFY(ctr);
        QAbstractItemModelTester tester(ctr->videoResults(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<KStatusType> states;
        connect(ctr.get(), &SearchCtr::pageStateChanged, ctr.get(), [&] { states << ctr->pageState().status; });
        QSignalSpy finished(ctr.get(), &SearchCtr::searchFinished);
        ctr->startSearch(u"first"_s, u"vod"_s);
        QTRY_COMPARE_WITH_TIMEOUT(rig.probe.asked.size(), 1, 10000);
        const CancelTokenPtr first = ctr->searchCancelToken();
        // The second search answers after the first has ended.
        rig.probe.answers[u"held"_s] = SearchProbeAnswer{200};
        ctr->startSearch(u"second"_s, u"vod"_s);
        QTRY_COMPARE_WITH_TIMEOUT(rig.probe.cancelled, 1, 10000);
        QCOMPARE(first->reason(), u"取消搜索"_s);
        // The first search is over and the second still has its 200 ms to wait. A state set by the
        // older search would show here.
        QCOMPARE(ctr->pageState().status, KStatusType::LOADING);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        // One LOADING for two searches: the page was already loading when the second one started,
        // so no change was sent.
        QCOMPARE(states, (QList<KStatusType>{KStatusType::LOADING, KStatusType::MAIN}));
        QCOMPARE(rig.probe.asked, (QStringList{u"video held first"_s, u"video held second"_s}));
        const QVariantList videos = ctr->videoResults()->get(0).value(u"videos"_s).toList();
        QCOMPARE(videos.first().toMap().value(u"name"_s).toString(), u"second"_s);
    }

    // Closing the page mid-search and mid-suggestion stops both requests; nothing answers into
    // the deleted controller.
    void closingMidSearchStopsItsRequests()
    {
        SearchRig rig;
        auto [emby, server] = rig.addEmby(u"E"_s);
        // Answers after 200 ms, which is after the controller has been deleted, while the other
        // Emby server does not answer at all.
        auto [late, lateServer] = rig.addEmby(u"L"_s, 200);
        QPointer<QTcpSocket> held;
        server->server().streamRoute("GET", u"/emby/Users/u-alice/Items"_s,
                                     [&held](const FixtureRequest &, QTcpSocket *socket) { held = socket; });
        FixtureServer suggest;
        QVERIFY(suggest.listen());
        QPointer<QTcpSocket> suggestHeld;
        suggest.streamRoute("GET", u"/"_s, [&suggestHeld](const FixtureRequest &, QTcpSocket *s) { suggestHeld = s; });
        rig.settings.saveSuggestVideoUrl(suggest.baseUrl());

        ServiceRegistry registry;
        // The controller belongs to this owner, so releasing it deletes the controller the way
        // closing its page would.
        const ServiceRegistry::Owner page = registry.newOwner();
        auto made = std::make_unique<SearchCtr>(rig.deps());
        // Attached before registration, so that librariesLoaded cannot slip by.
        QSignalSpy loaded(made.get(), &SearchCtr::librariesLoaded);
        SearchCtr *ctr = registry.registerService(std::move(made), {}, page);
        QPointer<SearchCtr> alive(ctr);
        QVERIFY(!loaded.isEmpty() || loaded.wait(10000));
        // Typing starts the suggestion request. The search follows only once that request is held,
        // so both are open when the page closes.
        ctr->textController()->setText(u"Fo"_s);
        QTRY_VERIFY_WITH_TIMEOUT(suggestHeld, 10000);
        ctr->search();
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        // Tokens and socket spies are taken now because the controller no longer exists after the
        // release.
        const CancelTokenPtr searchToken = ctr->searchCancelToken();
        const CancelTokenPtr suggestToken = ctr->suggestCancelToken();
        QSignalSpy searchClosed(held.data(), &QTcpSocket::disconnected);
        QSignalSpy suggestClosed(suggestHeld.data(), &QTcpSocket::disconnected);

        registry.releaseOwner(page);
        // Deletion happens within releaseOwner() and not on a later turn of the event loop.
        QVERIFY(alive.isNull());
        QVERIFY(searchToken->isCancelled());
        QVERIFY(suggestToken->isCancelled());
        QVERIFY(held.isNull() || searchClosed.count() > 0 || searchClosed.wait(10000));
        QVERIFY(suggestHeld.isNull() || suggestClosed.count() > 0 || suggestClosed.wait(10000));
        // The late library's answer comes and goes with nobody to take it.
        QTRY_COMPARE_WITH_TIMEOUT(embySearches(*lateServer).size(), 1, 10000);
        // Twice the latency of the late server, so its answer would arrive within this wait and
        // meet the deleted controller.
        QTest::qWait(400);
    }
};

// The suggestion client against loopback fakes of the two suggestion services, and the
// controller's use of it while the user types.
class SearchSuggestTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersBecomeSuggestions_data()
    {
        QTest::addColumn<bool>("music");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("singers then songs")
            << true << 200
            << QByteArray(
                   R"({"code":0,"data":{"singer":{"itemlist":[{"name":"S1"}]},"song":{"itemlist":[{"name":"T1"}]}}})")
            << QStringList{u"S1"_s, u"T1"_s};
        // The order is fixed as albums, singers, songs, although the body lists songs first.
        // Repeated names are kept: T1 appears twice.
        QTest::newRow("albums first")
            << true << 200
            << QByteArray(
                   R"({"code":0,"data":{"song":{"itemlist":[{"name":"T1"},{"name":"T1"}]},"singer":{"itemlist":[{"name":"S1"}]},"album":{"itemlist":[{"name":"A1"}]}}})")
            << QStringList{u"A1"_s, u"S1"_s, u"T1"_s, u"T1"_s};
        // The music service's code has to be the number 0; the text "0" counts as a failure.
        QTest::newRow("music code as text")
            << true << 200 << QByteArray(R"({"code":"0","data":{"song":{"itemlist":[{"name":"T1"}]}}})")
            << QStringList{};
        QTest::newRow("music without data") << true << 200 << QByteArray(R"({"code":0})") << QStringList{};
        QTest::newRow("music html") << true << 200 << QByteArray("<html>busy</html>") << QStringList{};
        QTest::newRow("music empty body") << true << 200 << QByteArray() << QStringList{};
        // The body would be usable, but the status of 500 is enough to discard it.
        QTest::newRow("music server error")
            << true << 500 << QByteArray(R"({"code":0,"data":{"song":{"itemlist":[{"name":"T1"}]}}})") << QStringList{};
        QTest::newRow("video names") << false << 200
                                     << QByteArray(R"({"code":"A00000","data":[{"name":"V1"},{"name":"V2"}]})")
                                     << QStringList{u"V1"_s, u"V2"_s};
        // Same shape as the accepted answer above; the differing code alone makes the result
        // empty.
        QTest::newRow("video other code")
            << false << 200 << QByteArray(R"({"code":"A00001","data":[{"name":"V1"}]})") << QStringList{};
        QTest::newRow("video no json") << false << 200 << QByteArray("not json at all") << QStringList{};
        QTest::newRow("video data not a list")
            << false << 200 << QByteArray(R"({"code":"A00000","data":{"name":"V1"}})") << QStringList{};
    }
    void answersBecomeSuggestions()
    {
        QFETCH(bool, music);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        SearchRig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        // The client is given the full address for music and the server's root for video. The fake
        // has just this one route, so a request to another path would not be counted below.
        const QString path = music ? u"/splcloud/fcgi-bin/smartbox_new.fcg"_s : u"/"_s;
        server.route("GET", path, FixtureResponse::text(body, status));
        if (music)
            rig.settings.saveSuggestMusicUrl(server.url(path).toString());
        else
            rig.settings.saveSuggestVideoUrl(server.baseUrl());
        rig.ua.setAgent(u"SuggestAgent/1"_s);
        SearchSuggestClient client({&rig.http, &rig.settings, &rig.ua});
        auto token = std::make_shared<CancelToken>();
        // The keyword holds a blank and a plus sign, two characters that are easily confused in a
        // query string.
        const QStringList got = QCoro::waitFor(music ? client.getMusicSuggestions(u"a b+"_s, token)
                                                     : client.getVideoSuggestions(u"a b+"_s, token));
        QCOMPARE(got, expected);
        const QList<FixtureRequest> sent = server.requestsTo(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("User-Agent"), QByteArray("SuggestAgent/1"));
        // Compares the raw query, since a parsed one would hide the encoding. The plus has to go
        // out as %2B because many servers read a bare plus as a blank, and the blank goes out as
        // %20.
        QCOMPARE(sent.first().target.mid(sent.first().target.indexOf('?')),
                 music ? QByteArray("?key=a%20b%2B") : QByteArray("?if=mobile&key=a%20b%2B"));
    }

    void blankEndpointSendsNothing()
    {
        SearchRig rig;
        LogCapture log;
        rig.settings.saveSuggestMusicUrl(u"  "_s);
        rig.settings.saveSuggestVideoUrl(QString());
        SearchSuggestClient client({&rig.http, &rig.settings, &rig.ua});
        QVERIFY(QCoro::waitFor(client.getMusicSuggestions(u"a"_s, {})).isEmpty());
        QVERIFY(QCoro::waitFor(client.getVideoSuggestions(u"a"_s, {})).isEmpty());
        // The message means "suggestion search failed". A blank address is a setting and not an
        // error, so nothing is logged.
        QVERIFY(!log.contains(u"联想搜索失败"_s));
        // Unset, the endpoints are the public services'.
        rig.settings.store()->remove(u"suggest_music_url"_s);
        QCOMPARE(rig.settings.getSuggestMusicUrl(), SettingService::defaultSuggestMusicUrl());
    }

    void failedRequestLogsAndAnswersNothing()
    {
        SearchRig rig;
        LogCapture log;
        FixtureServer server;
        QVERIFY(server.listen());
        // The body would parse and give V1, but the connection is cut before all of it is sent, so
        // what is tested is the failed transfer and not the parsing.
        server.route("GET", u"/"_s,
                     FixtureResponse::text("{\"code\":\"A00000\",\"data\":[{\"name\":\"V1\"}]}")
                         .cutOff(FixtureResponse::Cut::ShortBody));
        rig.settings.saveSuggestVideoUrl(server.baseUrl());
        SearchSuggestClient client({&rig.http, &rig.settings, &rig.ua});
        QVERIFY(QCoro::waitFor(client.getVideoSuggestions(u"kw"_s, {})).isEmpty());
        // The log entry carries the keyword, and a single failed request writes it once.
        QCOMPARE(log.count(u"联想搜索失败=> kw "_s, LogLevel::Error), 1);
    }

    // Every keystroke that changes the text asks again and ends the request before; typing
    // while results show asks nothing; audiobooks ask nothing.
    void typingDrivesTheRequests()
    {
        SearchRig rig;
        LogCapture log;
        rig.addProbe(LibraryType::TavolenPro, u"p"_s);
        FixtureServer server;
        QVERIFY(server.listen());
        QList<QPointer<QTcpSocket>> held;
        // No request is answered, so each stays open until the controller cancels it. The size of
        // the list tells how many have arrived.
        server.streamRoute("GET", u"/"_s, [&held](const FixtureRequest &, QTcpSocket *s) { held << s; });
        rig.settings.saveSuggestVideoUrl(server.baseUrl());
        auto ctr = rig.open();
        QVERIFY(ctr);

        ctr->textController()->setText(u"a"_s);
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, 10000);
        QSignalSpy firstClosed(held.first().data(), &QTcpSocket::disconnected);
        // Taken before the next keystroke, when the controller moves on to the token of the new
        // request.
        const CancelTokenPtr first = ctr->suggestCancelToken();
        ctr->textController()->append(u"b"_s);
        QVERIFY(first->isCancelled());
        QCOMPARE(first->reason(), u"取消联想搜索"_s);
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 2, 10000);
        QVERIFY(held.first().isNull() || firstClosed.count() > 0 || firstClosed.wait(10000));
        // The entry reads "suggestion search cancelled: cancel suggestion search". A cancelled
        // request is logged as Debug, unlike a failed one, which is an Error.
        QTRY_VERIFY_WITH_TIMEOUT(log.count(u"联想搜索已取消: 取消联想搜索"_s, LogLevel::Debug) == 1, 10000);
        // A blank added changes nothing of the trimmed text.
        ctr->textController()->append(u" "_s);
        QCOMPARE(ctr->lastSuggestText(), u"ab"_s);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().constLast().queryValue(u"key"_s), u"ab"_s);

        // Emptying the field ends the request before its answer could fill the emptied page.
        const CancelTokenPtr second = ctr->suggestCancelToken();
        ctr->textController()->clear();
        QVERIFY(second->isCancelled());
        QVERIFY(ctr->suggestions().isEmpty());

        // Setting "abc" sends the third suggestion request, since the results are not showing yet;
        // the search then replaces the history view with them.
        QVERIFY(searchAndWait(*ctr, u"abc"_s, u"vod"_s));
        QVERIFY(!ctr->showHistory());
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 3, 10000);
        ctr->textController()->setText(u"abcd"_s);
        ctr->textController()->setText(u"ab"_s);
        QTest::qWait(50); // no request follows
        QCOMPARE(server.requests().size(), 3);

        ctr->textController()->clear();
        QVERIFY(ctr->showHistory());
        // The field is empty at this point, so changing the kind starts no search.
        ctr->selectType(u"audiobook"_s);
        ctr->textController()->setText(u"x"_s);
        QTest::qWait(50); // no request follows
        QCOMPARE(server.requests().size(), 3);
        ctr->textController()->clear();
        ctr->selectType(u"vod"_s);
        ctr->textController()->setText(u"xy"_s);
        // Back in the video kind the next text is sent again as the fourth request, so the silence
        // before was due to the kind and not to a stopped controller.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 4, 10000);
        QCOMPARE(server.requests().constLast().queryValue(u"key"_s), u"xy"_s);
    }

    void answersFillSuggestions()
    {
        SearchRig rig;
        FixtureServer video;
        FixtureServer music;
        QVERIFY(video.listen() && music.listen());
        video.route("GET", u"/"_s, FixtureResponse::json(R"({"code":"A00000","data":[{"name":"V1"}]})"));
        music.route("GET", u"/s"_s,
                    FixtureResponse::json(R"({"code":0,"data":{"song":{"itemlist":[{"name":"T1"}]}}})"));
        rig.settings.saveSuggestVideoUrl(video.baseUrl());
        rig.settings.saveSuggestMusicUrl(music.url(u"/s"_s).toString());
        auto ctr = rig.open();
        QVERIFY(ctr);
        // One spy serves both halves, since wait() returns only on an emission that comes after it
        // was called.
        QSignalSpy loaded(ctr.get(), &SearchCtr::suggestionsLoaded);
        ctr->textController()->setText(u"q"_s);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(ctr->suggestions(), QStringList{u"V1"_s});
        // Clearing first keeps selectType() from searching for "q"; the new text is then sent to
        // the music server, whose T1 replaces V1.
        ctr->textController()->clear();
        ctr->selectType(u"music"_s);
        ctr->textController()->setText(u"qq"_s);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(ctr->suggestions(), QStringList{u"T1"_s});
    }
};

TEST_CLASS(SearchCtrTest);
TEST_CLASS(SearchSuggestTest);

#include "tst_searchctr.moc"
