/*
 * Drives the music list and detail controllers against a fake media server and checks both what
 * they show and which requests they sent. A test builds a MusicBrowseRig, sets the fake's items or
 * routes, creates a controller from the rig's dependencies and starts it, then runs the event loop
 * until the controller signals an answer. That signal also comes for failed loads, so the tests
 * read the page state afterwards to tell success, failure and emptiness apart. Playback, toasts
 * and page openings are recorded by the rig instead of being carried out. The opener tests need no
 * server: they pass in route functions that record or count the calls.
 */
#include "core/registry/serviceregistry.h"
#include "music/browse/musicdetailctrs.h"
#include "music/browse/musiclistctrs.h"
#include "musicbrowserig.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Waits for the detail controller's next applied answer.
bool nextAnswer(MusicDetailCtrBase &ctr, void (MusicDetailCtrBase::*signal)())
{
    // The spy counts from this point on, so the answer must still be outstanding when the helper
    // is called; one signalled earlier is missed and the wait ends with false after 5 seconds.
    // Callers start the load and come here without running the event loop in between.
    QSignalSpy spy(&ctr, signal);
    return spy.wait(5000);
}

int startIndexOf(const FixtureRequest &r)
{
    // toInt() gives 0 for a missing or unreadable value, so a request without StartIndex counts as
    // one for the first page.
    return r.queryValue(u"StartIndex"_s).toInt();
}

// A music list on the fake's items path: `items` paged by StartIndex and Limit, each page
// failing while `failing` is set.
struct PagedItems
{
    QJsonArray items;
    bool failing = false;

    // Answers the slice from start up to the smaller of start + limit and the list's size. With 45
    // items and a limit of 30, start 30 gives entries 30 to 44, and start 60 gives an empty Items
    // array with a normal answer, not an error. The reply carries no total, so a controller can't
    // learn from it where the list ends.
    FixtureResponse answer(const FixtureRequest &r) const
    {
        // Read anew for each request, so a test can switch failure on or off between two loads.
        if (failing)
            return FixtureResponse::text("overloaded", 500);
        const int start = r.queryValue(u"StartIndex"_s).toInt();
        const int limit = r.queryValue(u"Limit"_s).toInt();
        QJsonArray page;
        for (int n = start; n < std::min<int>(int(items.size()), start + limit); ++n)
            page.append(items.at(n));
        return FixtureResponse::json(QJsonDocument(QJsonObject{{u"Items"_s, page}}).toJson());
    }
};

// The route and the caller share one PagedItems. Changing `items` or `failing` through the
// returned pointer therefore affects the next request without a new route, and the captured
// pointer keeps the data alive even when the caller drops the result.
std::shared_ptr<PagedItems> servePaged(MusicBrowseRig &rig, const QString &path, QJsonArray items)
{
    auto paged = std::make_shared<PagedItems>();
    paged->items = std::move(items);
    rig.emby.server().route("GET", path, [paged](const FixtureRequest &r) { return paged->answer(r); });
    return paged;
}

} // namespace

// The album, artist and song lists: page numbers, the end of a list, failures and one request at
// a time.
class MusicListPagingTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }

    // The next page follows the last page that answered entries; a short page does not end the
    // list, only an empty one does.
    void pagesFollowTheLastAnsweredPage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("starts"); // StartIndex of each request, in order
        QTest::addColumn<int>("limit");
        QTest::newRow("60 albums: page 3 of 30") << u"albums"_s << 60 << QList<int>{0, 30, 60} << 30;
        // The second page holds 15 of 30 entries, yet the third request starts at 60 and not at
        // 45: the start is the page number times the limit, not the number of entries loaded.
        QTest::newRow("45 albums: pages 1, 2, 3") << u"albums"_s << 45 << QList<int>{0, 30, 60} << 30;
        QTest::newRow("100 songs: page 3 of 50") << u"songs"_s << 100 << QList<int>{0, 50, 100} << 50;
        QTest::newRow("30 artists, then an empty page") << u"artists"_s << 30 << QList<int>{0, 30} << 30;
    }
    void pagesFollowTheLastAnsweredPage()
    {
        QFETCH(QString, kind);
        QFETCH(int, total);
        QFETCH(QList<int>, starts);
        QFETCH(int, limit);
        MusicBrowseRig rig;
        const QString path = kind == u"artists"_s ? u"/emby/Artists"_s : rig.itemsPath();
        servePaged(rig, path, musicBrowseItems(kind, total, kind == u"songs"_s ? u"Audio"_s : u"MusicAlbum"_s));
        // The load method and the model differ by controller class, so two closures hide them
        // while the rest of the test works on the base class. They capture a raw pointer that
        // `ctr` owns, so they may be called only while `ctr` holds that controller.
        std::unique_ptr<MusicListCtrBase> ctr;
        std::function<void()> more;
        std::function<QStringList()> ids;
        if (kind == u"albums"_s) {
            auto *c = new AlbumListCtr(rig.deps(), rig.libraryId(), u"v-music"_s);
            more = [c] { c->loadAlbums(); };
            ids = [c] {
                QStringList out;
                for (const AlbumBean &a : c->albums()->records())
                    out << a.idText();
                return out;
            };
            ctr.reset(c);
        } else if (kind == u"artists"_s) {
            auto *c = new ArtistListCtr(rig.deps(), rig.libraryId(), u"v-music"_s);
            more = [c] { c->loadArtists(); };
            ids = [c] {
                QStringList out;
                for (const ArtistBean &a : c->artists()->records())
                    out << a.idText();
                return out;
            };
            ctr.reset(c);
        } else {
            auto *c = new MusicListCtr(rig.deps(), rig.libraryId(), u"v-music"_s);
            more = [c] { c->loadMusicList(); };
            ids = [c] {
                QStringList out;
                for (const MusicBean &s : c->songs()->records())
                    out << s.idText();
                return out;
            };
            ctr.reset(c);
        }
        // Attached before onStart() so that the first answer is counted however early it comes.
        // The check below compares the count instead of calling wait(), which would look for a
        // further signal.
        QSignalSpy answers(ctr.get(), &MusicListCtrBase::pageLoaded);
        ctr->onStart();
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 5000);
        // Starts at 1 because onStart() has already sent the first request. noMore() must still be
        // false before each further one; for 45 albums that includes the moment after the short
        // second page.
        for (qsizetype n = 1; n < starts.size(); ++n) {
            QVERIFY(!ctr->noMore());
            more();
            QVERIFY(answers.wait(5000));
        }
        const QList<FixtureRequest> sent = rig.emby.server().requestsTo(path);
        // The sizes must match before the loop below indexes `starts` by the position in `sent`; a
        // failed QCOMPARE leaves the test function.
        QCOMPARE(sent.size(), starts.size());
        for (qsizetype n = 0; n < sent.size(); ++n) {
            QCOMPARE(startIndexOf(sent[n]), starts[n]);
            QCOMPARE(sent[n].queryValue(u"Limit"_s).toInt(), limit);
            QCOMPARE(sent[n].queryValue(u"ParentId"_s), u"v-music"_s);
        }
        if (kind == u"songs"_s) {
            QCOMPARE(sent[0].queryValue(u"SortBy"_s), u"SortName"_s);
            QCOMPARE(sent[0].queryValue(u"SortOrder"_s), u"Ascending"_s);
        }
        const QStringList loaded = ids();
        QCOMPARE(loaded.size(), total);
        // The total alone would also be right if one page were loaded twice in place of another,
        // so the ids must be distinct as well.
        QCOMPARE(QSet<QString>(loaded.begin(), loaded.end()).size(), total);
        // Only the empty page after the last entries ends the list.
        QVERIFY(ctr->noMore());
        // The last page was empty, but entries are loaded, so the list view stays instead of the
        // empty view.
        QCOMPARE(ctr->pageState().status, KStatusType::MAIN);
    }

    // A failed refresh shows the error view; a failed later page keeps what was loaded; an empty
    // first page is the empty view.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("albums") << u"albums"_s;
        QTest::newRow("songs") << u"songs"_s;
    }
    void failures()
    {
        // The steps build on each other: a failed first page, a refresh that works, page 2, a
        // failed page 3, page 3 again, and last a refresh that finds nothing. The 150 items fill
        // three pages for both kinds, up to entry 90 for albums at 30 a page and exactly 150 for
        // songs at 50.
        QFETCH(QString, kind);
        MusicBrowseRig rig;
        const bool songs = kind == u"songs"_s;
        auto paged = servePaged(rig, rig.itemsPath(),
                                musicBrowseItems(kind, 150, songs ? u"Audio"_s : u"MusicAlbum"_s));
        paged->failing = true;
        std::unique_ptr<MusicListCtrBase> ctr;
        std::function<void(bool)> load;
        if (songs) {
            auto *c = new MusicListCtr(rig.deps(), rig.libraryId(), u"v-music"_s);
            load = [c](bool refresh) { c->loadMusicList(refresh); };
            ctr.reset(c);
        } else {
            auto *c = new AlbumListCtr(rig.deps(), rig.libraryId(), u"v-music"_s);
            load = [c](bool refresh) { c->loadAlbums(refresh); };
            ctr.reset(c);
        }
        const int size = ctr->pageSize();
        QSignalSpy answers(ctr.get(), &MusicListCtrBase::pageLoaded);
        ctr->onStart();
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 5000);
        // The first page failed: the error view with the default text and retry.
        QCOMPARE(ctr->pageState().status, KStatusType::ERROR);
        QVERIFY(!ctr->pageState().errorMessage);

        paged->failing = false;
        load(true);
        // Checked before the event loop runs again, so the refresh has to switch from the error
        // view to the loading view within the call itself.
        QCOMPARE(ctr->pageState().status, KStatusType::LOADING);
        QVERIFY(answers.wait(5000));
        load(false);
        QVERIFY(answers.wait(5000));
        QCOMPARE(ctr->pageState().status, KStatusType::MAIN);

        paged->failing = true;
        load(false);
        QVERIFY(answers.wait(5000));
        // The third page failed: the list stays, and the same page can be asked again.
        QCOMPARE(ctr->pageState().status, KStatusType::MAIN);
        // The failed page is not counted. The next load takes its page number from this, so
        // counting it would skip a page of entries.
        QCOMPARE(ctr->loadedPages(), 2);
        QVERIFY(!ctr->noMore());
        paged->failing = false;
        load(false);
        QVERIFY(answers.wait(5000));
        const QList<FixtureRequest> sent = rig.itemRequests();
        // The failed request and its repeat are the last two sent, and both must ask for page 3:
        // start 60 for albums, 100 for songs. Had the failure moved the page on, the last one
        // would start at 90 or 150.
        QCOMPARE(startIndexOf(sent.at(sent.size() - 2)), 2 * size);
        QCOMPARE(startIndexOf(sent.last()), 2 * size);
        QCOMPARE(ctr->loadedPages(), 3);

        // A first page without entries: the empty view, which offers no retry.
        paged->items = QJsonArray();
        // Three pages are loaded at this point. The refresh starts over, so its empty answer
        // counts as an empty first page and replaces the list view, unlike an empty later page.
        load(true);
        QVERIFY(answers.wait(5000));
        QCOMPARE(ctr->pageState().status, KStatusType::EMPTY);
        QVERIFY(ctr->noMore());
    }

    // A load asked while one runs is dropped, refresh included.
    void oneRequestAtATime()
    {
        MusicBrowseRig rig;
        servePaged(rig, u"/emby/Artists"_s, musicBrowseItems(u"ar"_s, 90));
        // Holds the first answer back long enough for the two extra loads to fall within the
        // running request.
        rig.emby.setLatency(200);
        ArtistListCtr ctr(rig.deps(), rig.libraryId(), u"v-music"_s);
        QSignalSpy answers(&ctr, &MusicListCtrBase::pageLoaded);
        ctr.onStart();
        // The load need not have begun when onStart() returns. The extra calls must come after it
        // has, or one of them could become the first request itself.
        QTRY_VERIFY(ctr.isLoading());
        ctr.loadArtists(true);
        ctr.loadArtists();
        QVERIFY(answers.wait(5000));
        // A dropped load must not be queued either. The event loop runs on for a moment after the
        // answer so that a request sent late would still be counted.
        QTest::qWait(50);
        QCOMPARE(rig.emby.server().requestsTo(u"/emby/Artists"_s).size(), 1);
        QCOMPARE(ctr.artists()->count(), 30);
    }

    // A library id without a library: the error of "query_library_fail"; retry sends nothing.
    void missingLibrary()
    {
        MusicBrowseRig rig;
        AlbumListCtr ctr(rig.deps(), 999, u"v-music"_s);
        QSignalSpy answers(&ctr, &MusicListCtrBase::pageLoaded);
        ctr.onStart();
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 5000);
        QCOMPARE(ctr.pageState().status, KStatusType::ERROR);
        // This failure has its own text, whereas a failed page leaves errorMessage unset and gets
        // the default text.
        QCOMPARE(ctr.pageState().errorMessage, std::optional<QString>(u"查询资源库失败"_s));
        // Tries both the refresh and the plain load, since neither may get past the missing
        // library.
        ctr.loadAlbums(true);
        ctr.loadAlbums();
        QTest::qWait(50);
        // Counts requests to any path, so not even a sign-in may have been sent.
        QCOMPARE(rig.emby.server().requests().size(), 0);
        QCOMPARE(ctr.pageState().status, KStatusType::ERROR);
    }

    // The server ends the session between two pages: the driver signs in again and the next
    // load-more still gets page 2.
    void tokenExpiresBetweenPages()
    {
        MusicBrowseRig rig;
        rig.emby.setAlbums(musicBrowseItems(u"al"_s, 45));
        AlbumListCtr ctr(rig.deps(), rig.libraryId(), u"v-music"_s);
        QSignalSpy answers(&ctr, &MusicListCtrBase::pageLoaded);
        ctr.onStart();
        QVERIFY(answers.wait(5000));
        QCOMPARE(ctr.albums()->count(), 30);
        // Done while no load is running, so the next loadAlbums() is the first to meet the expired
        // session.
        rig.emby.expireTokens(u"alice"_s, u"tok-alice-renewed"_s);
        ctr.loadAlbums();
        QVERIFY(answers.wait(5000));
        // One loadAlbums() call has to be enough: the 15 entries of page 2 join the 30 already
        // there, with no error view in between for the user to retry from.
        QCOMPARE(ctr.albums()->count(), 45);
        QCOMPARE(ctr.pageState().status, KStatusType::MAIN);
        // Looks at the last request and not at the number sent, because the attempt with the
        // expired session may be recorded too.
        QCOMPARE(startIndexOf(rig.itemRequests().last()), 30);
    }

    // Play all passes the songs loaded so far; with none only the toast shows.
    void playAll()
    {
        MusicBrowseRig rig;
        auto paged = servePaged(rig, rig.itemsPath(), musicBrowseItems(u"so"_s, 50, u"Audio"_s));
        MusicListCtr ctr(rig.deps(), rig.libraryId(), u"v-music"_s);
        QSignalSpy answers(&ctr, &MusicListCtrBase::pageLoaded);
        ctr.onStart();
        QVERIFY(answers.wait(5000));
        ctr.playAll();
        QCOMPARE(rig.playedLists.size(), 1);
        QCOMPARE(rig.playedLists[0].size(), 50);
        QCOMPARE(rig.playedLists[0].first().idText(), u"so1"_s);
        // The argument is a zero-based position while the ids count from 1, so 2 plays so3.
        // value(0) yields a default entry if nothing was played, which makes the comparison fail
        // instead of reading past the end.
        ctr.playSong(2);
        QCOMPARE(rig.playedSongs.value(0).idText(), u"so3"_s);

        paged->items = QJsonArray();
        ctr.loadMusicList(true);
        QVERIFY(answers.wait(5000));
        ctr.playAll();
        // Still the one list from before: with no songs the player is not handed an empty list,
        // which could replace what it is playing.
        QCOMPARE(rig.playedLists.size(), 1);
        QCOMPARE(rig.toasts, QStringList{u"暂无数据"_s});
    }
};

// The album and artist openers.
class MusicOpenerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openers_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("opens");
        // This is the four-letter text, not a null string; it has to be refused just like the
        // empty id in the next row.
        QTest::newRow("null") << u"null"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("123") << u"123"_s << true;
    }
    void openers()
    {
        QFETCH(QString, id);
        QFETCH(bool, opens);
        QList<MusicPageCall> calls;
        // The current route is neither detail page, so the id alone decides whether a page opens.
        // The push function reports success, which the openers hand back as their result.
        MusicRoutes routes{[] { return u"/album_list"_s; },
                           [&calls](const QString &route, const QVariantMap &args) {
                               calls << MusicPageCall{route, args};
                               return true;
                           }};
        QCOMPARE(openAlbumDetail(routes, id, 4), opens);
        QCOMPARE(openArtistDetail(routes, id, 4), opens);
        if (!opens) {
            QVERIFY(calls.isEmpty());
            return;
        }
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].route, u"/album_detail"_s);
        // The extra parentheses keep the commas inside the braces from being read by the
        // preprocessor as further QCOMPARE arguments.
        QCOMPARE(calls[0].args, (QVariantMap{{u"libraryId"_s, qint64(4)}, {u"albumId"_s, id}}));
        QCOMPARE(calls[1].route, u"/artist_detail"_s);
        QCOMPARE(calls[1].args, (QVariantMap{{u"libraryId"_s, qint64(4)}, {u"artistId"_s, id}}));
    }

    // The named-route navigation: a route already on top is not opened again.
    void currentRouteIsNotOpenedAgain()
    {
        int pushes = 0;
        // The current route is a bare name without arguments, so the artist page counts as already
        // open whatever artist it shows. The album page has another name and is pushed, which
        // makes the one push counted below.
        MusicRoutes routes{[] { return u"/artist_detail"_s; },
                           [&pushes](const QString &, const QVariantMap &) {
                               ++pushes;
                               return true;
                           }};
        QVERIFY(!openArtistDetail(routes, u"a1"_s, 4));
        QVERIFY(openAlbumDetail(routes, u"b1"_s, 4));
        QCOMPARE(pushes, 1);
    }
};

// The album, artist and playlist pages' controllers.
class MusicDetailCtrTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }

    // Stacked detail pages keep their own controllers by tag; the same item shares one, which
    // stays while any page holding it is open.
    void controllersByTag()
    {
        MusicBrowseRig rig;
        ServiceRegistry registry;
        const qint64 lib = rig.libraryId();
        // The tag joins library id and item id with an ampersand, as in 7&al1 for library 7. It is
        // written out here so that a change of the registered format makes the lookups fail.
        const QString tagA = QString::number(lib) + u"&al1"_s;
        const QString tagB = QString::number(lib) + u"&al2"_s;
        const auto owner1 = registry.newOwner();
        // The test never calls onStart() on a registered controller; registering it is enough to
        // get the first answer.
        AlbumDetailCtr *a = registerAlbumDetailCtr(registry, rig.deps(), lib, u"al1"_s, owner1);
        QVERIFY(nextAnswer(*a, &MusicDetailCtrBase::detailLoaded));
        QCOMPARE(a->name(), u"25"_s);
        const auto owner2 = registry.newOwner();
        ArtistDetailCtr *artist = registerArtistDetailCtr(registry, rig.deps(), lib, u"ar1"_s, owner2);
        QVERIFY(nextAnswer(*artist, &MusicDetailCtrBase::detailLoaded));
        const auto owner3 = registry.newOwner();
        AlbumDetailCtr *b = registerAlbumDetailCtr(registry, rig.deps(), lib, u"al2"_s, owner3);
        QVERIFY(b != a);
        QVERIFY(nextAnswer(*b, &MusicDetailCtrBase::detailLoaded));
        QCOMPARE(registry.lookup<AlbumDetailCtr>(tagA), a);
        QCOMPARE(registry.lookup<AlbumDetailCtr>(tagB), b);
        // owner3 was the only holder of al2, so that controller goes, while al1 keeps both its
        // controller and its loaded data.
        registry.releaseOwner(owner3);
        QVERIFY(!registry.contains<AlbumDetailCtr>(tagB));
        QCOMPARE(registry.lookup<AlbumDetailCtr>(tagA), a);
        QCOMPARE(a->name(), u"25"_s);
        QCOMPARE(a->pageState().status, KStatusType::MAIN);

        // The same album again: one controller, asked nothing more, outliving the upper page.
        const int before = int(rig.emby.server().requests().size());
        // A second owner for a tag already registered. The call must return the existing
        // controller, and the wait that follows would reveal a reload started later by the event
        // loop.
        const auto owner4 = registry.newOwner();
        QCOMPARE(registerAlbumDetailCtr(registry, rig.deps(), lib, u"al1"_s, owner4), a);
        QTest::qWait(50);
        QCOMPARE(int(rig.emby.server().requests().size()), before);
        // owner1 still holds al1, so the controller survives here. It goes once owner1 is released
        // too; owner2 holds just the artist.
        registry.releaseOwner(owner4);
        QCOMPARE(registry.lookup<AlbumDetailCtr>(tagA), a);
        registry.releaseOwner(owner2);
        registry.releaseOwner(owner1);
        QVERIFY(!registry.contains<AlbumDetailCtr>(tagA));
    }

    // One button per artist; the second opens its artist with the album's library id.
    void albumArtists()
    {
        MusicBrowseRig rig;
        QJsonObject album{{u"Id"_s, u"al7"_s},
                          {u"Name"_s, u"Duets"_s},
                          {u"Type"_s, u"MusicAlbum"_s},
                          {u"ArtistItems"_s, QJsonArray{QJsonObject{{u"Id"_s, u"ar1"_s}, {u"Name"_s, u"Adele"_s}},
                                                        QJsonObject{{u"Id"_s, u"ar3"_s}, {u"Name"_s, u"Sade"_s}}}}};
        rig.emby.setMusicItem(u"al7"_s, album);
        AlbumDetailCtr ctr(rig.deps(), rig.libraryId(), u"al7"_s);
        ctr.onStart();
        QVERIFY(nextAnswer(ctr, &MusicDetailCtrBase::detailLoaded));
        QCOMPARE(ctr.artists().size(), 2);
        QCOMPARE(ctr.artists()[1].toMap().value(u"name"_s), u"Sade"_s);
        // Position 1 is the second entry of ArtistItems, so ar3 must be opened and not the album's
        // first artist.
        ctr.openArtist(1);
        QCOMPARE(rig.opened.size(), 1);
        QCOMPARE(rig.opened[0].route, u"/artist_detail"_s);
        QCOMPARE(rig.opened[0].args,
                 (QVariantMap{{u"libraryId"_s, ctr.album()->libraryId}, {u"artistId"_s, u"ar3"_s}}));
        // The comparison above takes its expected library id from the album itself, so it would
        // pass with a wrong one. This ties it to the rig's library; the served JSON has no such
        // field.
        QCOMPARE(ctr.album()->libraryId, rig.libraryId());

        // No songs: play all shows the toast and leaves the play list alone.
        QCOMPARE(ctr.songs()->count(), 0);
        ctr.playAll();
        QVERIFY(rig.playedLists.isEmpty());
        QCOMPARE(rig.toasts, QStringList{u"暂无数据"_s});
    }

    // The text is built from the artist's ChildCount of 12 and not from the songs loaded, of which
    // there are 2, and it follows the chosen language.
    void totalSongs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh_CN") << u"zh_CN"_s << u"共12首歌曲"_s;
        QTest::newRow("en_US") << u"en_US"_s << u"12 songs"_s;
    }
    void totalSongs()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        MusicBrowseRig rig;
        rig.emby.setMusicItem(u"ar1"_s, QJsonObject{{u"Id"_s, u"ar1"_s},
                                                    {u"Name"_s, u"Adele"_s},
                                                    {u"Type"_s, u"MusicArtist"_s},
                                                    {u"ChildCount"_s, 12}});
        // Set before the controller exists, so the test covers the language at creation and not a
        // switch while a page is open.
        rig.language.setLanguage(language);
        ArtistDetailCtr ctr(rig.deps(), rig.libraryId(), u"ar1"_s);
        ctr.onStart();
        QVERIFY(nextAnswer(ctr, &MusicDetailCtrBase::detailLoaded));
        QCOMPARE(ctr.totalSongsText(), text);
        QCOMPARE(ctr.songs()->count(), 2);
        QCOMPARE(ctr.albums()->count(), 1);
        ctr.openAlbum(0);
        QCOMPARE(rig.opened.value(0).args.value(u"albumId"_s), u"al1"_s);
    }

    // A failed album: the error view; retry shows the loading view and asks again.
    void failedAlbumRetries()
    {
        MusicBrowseRig rig;
        rig.emby.server().route("GET", rig.itemsPath() + u"/gone"_s, FixtureResponse::text("boom", 500));
        AlbumDetailCtr ctr(rig.deps(), rig.libraryId(), u"gone"_s);
        ctr.onStart();
        QVERIFY(nextAnswer(ctr, &MusicDetailCtrBase::detailLoaded));
        QCOMPARE(ctr.pageState().status, KStatusType::ERROR);
        QVERIFY(!ctr.pageState().errorMessage);
        // Taken as a baseline so that the check below measures the retry alone, however many
        // requests the first load made.
        const qsizetype asked = rig.emby.server().requestsTo(rig.itemsPath() + u"/gone"_s).size();
        ctr.loadAlbumDetail();
        QCOMPARE(ctr.pageState().status, KStatusType::LOADING);
        // The route still fails, so this answer is a failure as well. What counts is that the
        // retry ends and has sent exactly one more request.
        QVERIFY(nextAnswer(ctr, &MusicDetailCtrBase::detailLoaded));
        QCOMPARE(rig.emby.server().requestsTo(rig.itemsPath() + u"/gone"_s).size(), asked + 1);
    }

    // The playlist's overview comes through as the server wrote it.
    void playlistDescription()
    {
        MusicBrowseRig rig;
        rig.emby.setMusicItem(u"pl1"_s, QJsonObject{{u"Id"_s, u"pl1"_s},
                                                    {u"Name"_s, u"Evening"_s},
                                                    {u"Type"_s, u"Playlist"_s},
                                                    {u"Overview"_s, u"<b>x</b>"_s}});
        PlaylistCtr ctr(rig.deps(), rig.libraryId(), u"pl1"_s);
        ctr.onStart();
        QVERIFY(nextAnswer(ctr, &MusicDetailCtrBase::detailLoaded));
        // The tags must be neither stripped nor escaped on the way, so whatever displays this text
        // receives the raw markup.
        QCOMPARE(ctr.description(), u"<b>x</b>"_s);
        QCOMPARE(ctr.name(), u"Evening"_s);
    }
};

// The moc include that follows is needed because these Q_OBJECT classes are declared in a source
// file and not in a header.
TEST_CLASS(MusicListPagingTest);
TEST_CLASS(MusicOpenerTest);
TEST_CLASS(MusicDetailCtrTest);

#include "tst_musicbrowse.moc"
