/*
 * Checks how the music home tab picks a library, loads its rows and reports failures, with a
 * scripted driver in place of real music servers. A rig owns a script and publishes it through a
 * file-wide pointer; the driver finds its server there by the path of its library address, logs
 * the request, waits the scripted delay and then answers with a failure, an empty list or three
 * named records. Tests write the script before loading, then compare the request log, the
 * controller's rows and its state. Record names begin with the server's path, so a row shows which
 * server it came from.
 */
#include "core/i18n/translate.h"
#include "library/driver/basedriver.h"
#include "library/driver/operationsets.h"
#include "library/records/librarytype.h"
#include "pages/home/music/musichomectr.h"
#include "homerig.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// What the scripted music servers answer, keyed by the path of the library address ("/a"):
// the delay of every answer, the operations that fail and how, the views they list. Every
// request is recorded with the parent it was given.
struct MusicScript
{
    // begin() hands out a copy of this entry, so a request keeps the answer that was in force when
    // it was asked, whatever the script says once the delay has passed.
    struct Server
    {
        // Applies to each request by itself. A load that asks for the views and only then for the
        // rows takes about twice as long: 500 here means roughly 1000 ms.
        int delayMs = 0;
        QStringList views = {u"view"_s};
        QString serverName = u"Server"_s;
        // When set, it replaces the default summary as a whole: serverName above and the counts
        // 12, 3 and 4 are then not filled in.
        std::optional<ServerInfoBean> summary;
        // Operations answering a failure, and its cause.
        QStringList failing;
        // Takes effect through the operations named in failing; by itself it makes nothing fail.
        FailureCause cause = FailureCause::Unknown;
        // Operations answering an empty list.
        QStringList empty;
    };
    // A path without an entry is answered too, since value() yields a default Server: no delay,
    // one view named "view" and three records per list.
    QHash<QString, Server> servers;
    // "operation parent" per request, in order, with the server's path in front.
    QStringList requests;
};
// Set by MusicTabRig's constructor and cleared by its destructor, so one rig may live at a time.
// It has to be set whenever a scripted driver is asked something.
MusicScript *g_script = nullptr;

class ScriptedMusicDriver : public BaseDriver, public MusicDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"ScriptedMusicDriver"_s; }

    QCoro::Task<DriverResult<ServerInfoBean>> getServerSummary() override
    {
        // The operation name is at once the word in the request log and the key looked up in
        // failing, so both places must spell it alike.
        const MusicScript::Server s = co_await begin(u"summary"_s, {});
        if (s.failing.contains(u"summary"_s))
            co_return DriverResult<ServerInfoBean>::fail().because(s.cause);
        ServerInfoBean info = s.summary.value_or(ServerInfoBean{});
        if (!s.summary) {
            info.serverName = s.serverName;
            info.songCount = 12;
            info.artistCount = 3;
            info.albumCount = 4;
        }
        co_return DriverResult<ServerInfoBean>::ok(info);
    }
    QCoro::Task<DriverResult<QList<CategoryBean>>> getMusicLibraries() override
    {
        const MusicScript::Server s = co_await begin(u"views"_s, {});
        if (s.failing.contains(u"views"_s))
            co_return DriverResult<QList<CategoryBean>>::fail().because(s.cause);
        QList<CategoryBean> views;
        // The scripted string fills both leading fields, so the view id the controller reports can
        // be compared with it directly.
        for (const QString &v : s.views)
            views << CategoryBean{v, v, std::nullopt, std::nullopt};
        co_return DriverResult<QList<CategoryBean>>::ok(views);
    }
    // The two paging arguments are ignored: every range gets the same three records.
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicListByDate(std::optional<QString> parent, int, int) override
    {
        co_return songs(u"latest"_s, co_await begin(u"latest"_s, parent));
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getRandomPlayList() override
    {
        co_return songs(u"shuffle"_s, co_await begin(u"shuffle"_s, {}));
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getRecentlyPlayed(std::optional<QString> parent, int, int) override
    {
        co_return songs(u"recent"_s, co_await begin(u"recent"_s, parent));
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicList(QString, int, int, QString sort, QString order,
                                                             MusicQuery query) override
    {
        // Packs parent, sort field and order into the parent slot of the log. A missing parent
        // gives "songs - SortName Ascending", an empty one "songs  SortName Ascending" with two
        // blanks, so the log tells the two apart.
        co_return songs(u"songs"_s,
                        co_await begin(u"songs"_s, query.parentId.value_or(u"-"_s) + u' ' + sort + u' ' + order));
    }
    QCoro::Task<DriverResult<QList<AlbumBean>>> getRandomAlbums(std::optional<QString> parent, int, int) override
    {
        const MusicScript::Server s = co_await begin(u"albums"_s, parent);
        co_return rows<AlbumBean>(u"albums"_s, s);
    }
    QCoro::Task<DriverResult<QList<ArtistBean>>> getRandomArtists(std::optional<QString> parent, int, int) override
    {
        const MusicScript::Server s = co_await begin(u"artists"_s, parent);
        co_return rows<ArtistBean>(u"artists"_s, s);
    }
    QCoro::Task<DriverResult<QList<PlaylistBean>>> getPlaylists(int, int) override
    {
        const MusicScript::Server s = co_await begin(u"playlists"_s, {});
        co_return rows<PlaylistBean>(u"playlists"_s, s);
    }

private:
    QString path() const { return QUrl(library().urlText()).path(); }

    // Common start of all operations. The request is logged before the wait, so the log holds
    // requests in the order they were asked, including those whose answers are still pending.
    QCoro::Task<MusicScript::Server> begin(const QString &op, std::optional<QString> parent)
    {
        const QString p = path();
        g_script->requests << p + u' ' + op + u' ' + parent.value_or(u"-"_s);
        const MusicScript::Server s = g_script->servers.value(p);
        QTimer wait;
        wait.setSingleShot(true);
        // Even a delay of 0 passes through the event loop, so no operation completes inside the
        // call that started it. Tests count on this when they attach a spy right after starting a
        // load.
        wait.start(s.delayMs);
        co_await wait;
        co_return s;
    }

    // Works for records with id, name and libraryId; songs() does the same for MusicBean but sets
    // no libraryId. An operation named in both failing and empty fails, as failing is looked at
    // first.
    template<typename Record>
    DriverResult<QList<Record>> rows(const QString &op, const MusicScript::Server &s) const
    {
        if (s.failing.contains(op))
            return std::move(DriverResult<QList<Record>>::fail()).because(s.cause);
        QList<Record> out;
        if (!s.empty.contains(op)) {
            for (int i = 1; i <= 3; ++i) {
                Record r;
                // mid(1) drops the slash: server "/n" and operation albums give "n-albums-1" to
                // "n-albums-3". Row 0 therefore holds number 1.
                r.id = path().mid(1) + u'-' + op + u'-' + QString::number(i);
                r.name = r.id;
                r.libraryId = library().idValue();
                out << r;
            }
        }
        return DriverResult<QList<Record>>::ok(out);
    }
    DriverResult<QList<MusicBean>> songs(const QString &op, const MusicScript::Server &s) const
    {
        if (s.failing.contains(op))
            return std::move(DriverResult<QList<MusicBean>>::fail()).because(s.cause);
        QList<MusicBean> out;
        if (!s.empty.contains(op)) {
            for (int i = 1; i <= 3; ++i) {
                MusicBean m;
                m.id = path().mid(1) + u'-' + op + u'-' + QString::number(i);
                m.name = m.id;
                out << m;
            }
        }
        return DriverResult<QList<MusicBean>>::ok(out);
    }
};

QStringList namesOf(const MusicRecordRows<MusicBean> &rows)
{
    QStringList out;
    for (const MusicBean &m : rows.records())
        out << m.nameText();
    return out;
}

// Every name the tab shows in its rows.
QStringList allNames(MusicHomeCtr &music)
{
    // Gathers seven rows into one list, so a single check covers them all: with the default script
    // it has 7 x 3 = 21 names.
    QStringList out;
    for (SongListModel *rows : {music.shufflePlay(), music.recentPlay(), music.latestMusic(), music.songs()})
        out << namesOf(*rows);
    for (const AlbumBean &a : music.albums()->records())
        out << a.nameText();
    for (const ArtistBean &a : music.artists()->records())
        out << a.nameText();
    for (const PlaylistBean &p : music.playlists()->records())
        out << p.nameText();
    return out;
}

// The scripted servers behind the music library types, and a log of what the tab navigated to.
struct MusicTabRig : HomeRig
{
    MusicScript script;
    QList<QPair<QString, QVariantMap>> pushed;

    MusicTabRig()
    {
        g_script = &script;
        // One driver stands in for all four types, so where they behave differently in these
        // tests, the difference comes from the controller and not from the answers.
        for (int type : {LibraryType::Emby, LibraryType::Jellyfin, LibraryType::Subsonic, LibraryType::Navidrom})
            drivers.registerDriver(type,
                                   [](DriverContext c) { return std::make_shared<ScriptedMusicDriver>(std::move(c)); });
    }
    ~MusicTabRig() { g_script = nullptr; }

    // The path is given without its slash, while the script is keyed with it: addServer(type, "n")
    // belongs to servers["/n"].
    LibraryBean addServer(int type, const QString &path, int isMain = 1)
    {
        return add(type, path, isMain, 0, u"http://127.0.0.1:9/"_s + path);
    }

    HomeTabDeps deps()
    {
        HomeTabDeps d = tabDeps();
        // The callback captures this, so the rig has to outlive the controller. Tests declare the
        // rig first, which destroys it last.
        d.navigate = [this](const QString &route, const QVariantMap &args) { pushed << qMakePair(route, args); };
        return d;
    }

    // Turns "/n albums -" into "albums -": slash, path and blank are path.size() + 2 characters.
    // The blank in the compared prefix keeps path "a" from also matching "ab".
    QStringList requestsOf(const QString &path) const
    {
        QStringList out;
        for (const QString &r : script.requests)
            if (r.startsWith(u'/' + path + u' '))
                out << r.mid(path.size() + 2);
        return out;
    }
};

// Returns false after ten seconds. The spy starts counting here, so the event loop must not run
// between the start of a load and this call, or the signal could be missed.
bool waitSections(MusicHomeCtr &music, int count = 1)
{
    QSignalSpy done(&music, &MusicHomeCtr::sectionsLoaded);
    return QTest::qWaitFor([&] { return done.size() >= count; }, 10000);
}

} // namespace

// The libraries the tab takes, the choice it restores and the requests of a load.
class MusicHomeLibrariesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noMusicLibraryIsEmpty_data()
    {
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<int>("isMain");
        QTest::newRow("none") << QList<int>{} << 1;
        QTest::newRow("gd music only") << QList<int>{LibraryType::GdMusic} << 1;
        // Both types are music libraries the tab would take otherwise; it is the isMain value of 0
        // that keeps them out.
        QTest::newRow("not on the home screen") << QList<int>{LibraryType::Navidrom, LibraryType::Emby} << 0;
        QTest::newRow("video and files") << QList<int>{LibraryType::Alist, LibraryType::AppleCms} << 1;
    }
    void noMusicLibraryIsEmpty()
    {
        QFETCH(QList<int>, types);
        QFETCH(int, isMain);
        MusicTabRig rig;
        for (int i = 0; i < types.size(); ++i)
            rig.addServer(types.at(i), u"s"_s + QString::number(i), isMain);
        MusicHomeCtr music(rig.deps());
        QSignalSpy loaded(&music, &HomeTabCtr::librariesLoaded);
        music.loadLibraries();
        // wait() looks for a further emission, so a signal sent during loadLibraries() itself has
        // to be found in the spy first.
        QVERIFY(!loaded.isEmpty() || loaded.wait(10000));
        QCOMPARE(music.state().status, KStatusType::EMPTY);
        QVERIFY(rig.script.requests.isEmpty());
    }

    void unknownSavedChoiceTakesTheFirst()
    {
        MusicTabRig rig;
        rig.addServer(LibraryType::GdMusic, u"gd"_s);
        const LibraryBean first = rig.addServer(LibraryType::Navidrom, u"a"_s);
        rig.addServer(LibraryType::Subsonic, u"b"_s);
        // An id that none of the three libraries is expected to have. The controller falls back to
        // the first library it takes, which is "a" because gd music is passed over, and saves that
        // id in place of 99.
        rig.settings.saveLibraryMusicChoose(99);
        MusicHomeCtr music(rig.deps());
        music.loadLibraries();
        QVERIFY(waitSections(music));
        QCOMPARE(music.currentLibrary().idValue(), first.idValue());
        QCOMPARE(rig.settings.getLibraryMusicChoose(), int(first.idValue()));
    }

    // The sections are not started here, so contentLoaded marks the end of the load instead of
    // sectionsLoaded. The single log entry proves that no row was requested.
    void embyWithoutMusicViewLoadsNothing()
    {
        MusicTabRig rig;
        rig.addServer(LibraryType::Emby, u"e"_s);
        rig.script.servers[u"/e"_s].views = {};
        MusicHomeCtr music(rig.deps());
        QSignalSpy content(&music, &HomeTabCtr::contentLoaded);
        music.loadLibraries();
        QVERIFY(content.wait(10000));
        QCOMPARE(music.state().status, KStatusType::EMPTY);
        QCOMPARE(rig.requestsOf(u"e"_s), QStringList{u"views -"_s});
    }

    // Unlike Emby, Navidrome loads without a view. The log is compared in full: the views request,
    // then eight section requests in the order they start. The empty view id is passed on as an
    // empty parent, hence "latest " with a trailing blank, while "shuffle -" takes no parent at
    // all.
    void navidromeLoadsEightWithAnEmptyView()
    {
        MusicTabRig rig;
        rig.addServer(LibraryType::Navidrom, u"n"_s);
        rig.script.servers[u"/n"_s].views = {};
        MusicHomeCtr music(rig.deps());
        music.loadLibraries();
        QVERIFY(waitSections(music));
        QCOMPARE(music.currentMusicViewId(), QString());
        QCOMPARE(rig.requestsOf(u"n"_s),
                 (QStringList{u"views -"_s, u"summary -"_s, u"latest "_s, u"shuffle -"_s, u"recent "_s, u"albums "_s,
                              u"artists "_s, u"songs  SortName Ascending"_s, u"playlists -"_s}));
        QCOMPARE(music.state().status, KStatusType::MAIN);
        QCOMPARE(namesOf(*music.latestMusic()), (QStringList{u"n-latest-1"_s, u"n-latest-2"_s, u"n-latest-3"_s}));
        QCOMPARE(music.playlists()->count(), 3);
        QCOMPARE(music.serverSummary().serverName, u"Server"_s);
    }

    // With two views on offer the first becomes current, and its id is what the row requests carry
    // as parent.
    void embyViewIsTheParent()
    {
        MusicTabRig rig;
        rig.addServer(LibraryType::Emby, u"e"_s);
        rig.script.servers[u"/e"_s].views = {u"music-1"_s, u"music-2"_s};
        MusicHomeCtr music(rig.deps());
        music.loadLibraries();
        QVERIFY(waitSections(music));
        QCOMPARE(music.currentMusicViewId(), u"music-1"_s);
        const QStringList requests = rig.requestsOf(u"e"_s);
        QVERIFY(requests.contains(u"albums music-1"_s));
        QVERIFY(requests.contains(u"songs music-1 SortName Ascending"_s));
    }
};

// What the rows and the summary show for what the server answered.
class MusicHomeSectionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyListsWithAName()
    {
        MusicTabRig rig;
        rig.addServer(LibraryType::Navidrom, u"n"_s);
        rig.script.servers[u"/n"_s].empty = {u"latest"_s,  u"shuffle"_s, u"recent"_s,   u"albums"_s,
                                             u"artists"_s, u"songs"_s,   u"playlists"_s};
        // Used as it stands, so songCount reads 0 and not the scripted default of 12. The tab
        // still counts as MAIN although all its lists are empty.
        ServerInfoBean named;
        named.serverName = u"Only a name"_s;
        rig.script.servers[u"/n"_s].summary = named;
        MusicHomeCtr music(rig.deps());
        music.loadLibraries();
        QVERIFY(waitSections(music));
        QCOMPARE(music.state().status, KStatusType::MAIN);
        QVERIFY(allNames(music).isEmpty());
        QCOMPARE(music.serverSummary().serverName, u"Only a name"_s);
        QCOMPARE(music.serverSummary().songCount, 0);
    }

    void oneFailingSectionStaysEmpty()
    {
        MusicTabRig rig;
        rig.addServer(LibraryType::Subsonic, u"s"_s);
        // Two of the eight sections fail. That is not enough for the ERROR state, and the artists
        // and songs show that the other sections load regardless.
        rig.script.servers[u"/s"_s].failing = {u"albums"_s, u"summary"_s};
        rig.script.servers[u"/s"_s].cause = FailureCause::ServerError;
        MusicHomeCtr music(rig.deps());
        music.loadLibraries();
        QVERIFY(waitSections(music));
        QCOMPARE(music.state().status, KStatusType::MAIN);
        QCOMPARE(music.albums()->count(), 0);
        QCOMPARE(music.artists()->count(), 3);
        QCOMPARE(music.songs()->count(), 3);
        QVERIFY(music.serverSummary().serverName.isEmpty());
    }

    // A server that cannot be reached: the tab says so instead of showing nothing.
    void unreachableServerSaysWhy_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<int>("status");
        // The eight section operations. "views" is left out, so the load gets past its first
        // request before everything fails.
        const QStringList all{u"summary"_s, u"latest"_s,  u"shuffle"_s, u"recent"_s,
                              u"albums"_s,  u"artists"_s, u"songs"_s,   u"playlists"_s};
        QTest::newRow("navidrome rows") << int(LibraryType::Navidrom) << all << int(KStatusType::ERROR);
        QTest::newRow("emby views") << int(LibraryType::Emby) << QStringList{u"views"_s} << int(KStatusType::ERROR);
        // Navidrome has no views to fail: its rows load.
        QTest::newRow("navidrome views") << int(LibraryType::Navidrom) << QStringList{u"views"_s}
                                         << int(KStatusType::MAIN);
    }
    void unreachableServerSaysWhy()
    {
        QFETCH(int, type);
        QFETCH(QStringList, failing);
        QFETCH(int, status);
        MusicTabRig rig;
        rig.addServer(type, u"x"_s);
        rig.script.servers[u"/x"_s].cause = FailureCause::Unreachable;
        rig.script.servers[u"/x"_s].failing = failing;
        MusicHomeCtr music(rig.deps());
        QSignalSpy content(&music, &HomeTabCtr::contentLoaded);
        QSignalSpy done(&music, &MusicHomeCtr::sectionsLoaded);
        music.loadLibraries();
        QVERIFY(content.wait(10000));
        // For Emby a failed views request ends the load at contentLoaded; waiting for the sections
        // there would only run into the timeout.
        if (!failing.contains(u"views"_s) || type == LibraryType::Navidrom)
            QVERIFY(QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000));
        QCOMPARE(int(music.state().status), status);
        // The host in the message includes the port of the address the rig gave the library.
        if (status == int(KStatusType::ERROR))
            QCOMPARE(music.state().errorMessage.value_or(QString()),
                     translate(u"server_unreachable"_s, {{u"host"_s, u"127.0.0.1:9"_s}}));
    }
};

// Answers of an earlier load never reach the rows of a later one.
class MusicHomeStaleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void switchDuringASlowLoad()
    {
        MusicTabRig rig;
        const LibraryBean a = rig.addServer(LibraryType::Navidrom, u"a"_s);
        const LibraryBean b = rig.addServer(LibraryType::Navidrom, u"b"_s);
        // A needs 500 ms for its views and another 500 ms for its rows. The switch at 100 ms thus
        // falls into the first wait, and the 1500 ms further down reach past both.
        rig.script.servers[u"/a"_s].delayMs = 500;
        rig.settings.saveLibraryMusicChoose(int(a.idValue()));
        MusicHomeCtr music(rig.deps());
        QSignalSpy done(&music, &MusicHomeCtr::sectionsLoaded);
        music.loadLibraries();
        QTest::qWait(100);
        music.switchLibrary(b.idValue());
        QVERIFY(QTest::qWaitFor([&] { return done.size() >= 1; }, 10000));
        // Past the moment library A answers.
        QTest::qWait(1500);
        // The abandoned load must not announce its end either, so the count stays at one.
        QCOMPARE(done.size(), 1);
        const QStringList names = allNames(music);
        // More than 21 would mean that answers of A were added, fewer that a row of B is missing.
        QCOMPARE(names.size(), 21);
        for (const QString &n : names)
            QVERIFY2(n.startsWith(u"b-"_s), qPrintable(n));
        QVERIFY(music.serverSummary().serverName == u"Server"_s);
    }

    void refreshDuringTheFirstLoad()
    {
        MusicTabRig rig;
        rig.addServer(LibraryType::Emby, u"e"_s);
        rig.script.servers[u"/e"_s].delayMs = 300;
        MusicHomeCtr music(rig.deps());
        QSignalSpy done(&music, &MusicHomeCtr::sectionsLoaded);
        QSignalSpy content(&music, &HomeTabCtr::contentLoaded);
        music.loadLibraries();
        QVERIFY(content.wait(10000));
        QTest::qWait(100);
        // The first load's answers are due in 200 ms; the refresh's in 300.
        music.loadSections();
        QVERIFY(QTest::qWaitFor([&] { return done.size() >= 1; }, 10000));
        // Leaves room for a second sectionsLoaded, whichever of the two loads sent the first one.
        QTest::qWait(600);
        QCOMPARE(done.size(), 1);
        QCOMPARE(music.songs()->count(), 3);
        QCOMPARE(music.albums()->count(), 3);
        // Both loads did send their requests, so the single signal and the three songs come from
        // dropping the older answers, not from a request that was skipped.
        QCOMPARE(rig.requestsOf(u"e"_s).count(u"songs view SortName Ascending"_s), 2);
    }

    void refreshKeepsLibraryAndView()
    {
        MusicTabRig rig;
        rig.addServer(LibraryType::Jellyfin, u"j"_s);
        MusicHomeCtr music(rig.deps());
        music.loadLibraries();
        QVERIFY(waitSections(music));
        const qint64 library = music.currentLibrary().idValue();
        // Clears the log so that the checks at the end see the requests of the refresh alone.
        rig.script.requests.clear();
        QSignalSpy rows(music.songs(), &MusicRowsModel::countChanged);
        music.loadSections();
        // The state and the emptied rows are checked before the event loop runs again:
        // loadSections() resets them at once, not when the first answer arrives.
        QCOMPARE(music.state().status, KStatusType::LOADING);
        QCOMPARE(music.songs()->count(), 0);
        QVERIFY(waitSections(music));
        QCOMPARE(music.songs()->count(), 3);
        QCOMPARE(music.currentLibrary().idValue(), library);
        QCOMPARE(music.currentMusicViewId(), u"view"_s);
        QVERIFY(!rig.requestsOf(u"j"_s).contains(u"views -"_s));
        // Eight section requests; the views request that opened the first load is not repeated, as
        // the current view is kept.
        QCOMPARE(rig.requestsOf(u"j"_s).size(), 8);
    }
};

// Where the cards and "more" lead.
class MusicHomeOpenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cardsAndMore()
    {
        MusicTabRig rig;
        const LibraryBean n = rig.addServer(LibraryType::Navidrom, u"n"_s);
        MusicHomeCtr music(rig.deps());
        music.loadLibraries();
        QVERIFY(waitSections(music));
        // Row indexes count from 0 and scripted numbers from 1, so openPlaylist(1) leads to
        // "n-playlists-2".
        music.openPlaylist(1);
        music.openAlbum(0);
        music.openArtist(2);
        music.openMore(u"/music_list"_s);
        music.openMore(u"/elsewhere"_s);
        music.openPlaylist(7);
        const QVariant id = n.idValue();
        // Six calls leave four routes: "/elsewhere" is not a route openMore() follows, and
        // playlist 7 is past the three rows.
        QCOMPARE(rig.pushed.size(), 4);
        QCOMPARE(rig.pushed.at(0).first, u"/playlist"_s);
        QCOMPARE(rig.pushed.at(0).second.value(u"playlistId"_s).toString(), u"n-playlists-2"_s);
        QCOMPARE(rig.pushed.at(0).second.value(u"libraryId"_s).toLongLong(), n.idValue());
        QCOMPARE(rig.pushed.at(1).first, u"/album_detail"_s);
        QCOMPARE(rig.pushed.at(1).second.value(u"albumId"_s).toString(), u"n-albums-1"_s);
        QCOMPARE(rig.pushed.at(2).first, u"/artist_detail"_s);
        QCOMPARE(rig.pushed.at(2).second.value(u"artistId"_s).toString(), u"n-artists-3"_s);
        QCOMPARE(rig.pushed.at(3).first, u"/music_list"_s);
        // "More" hands on the id of the current view, here the script's default "view".
        QCOMPARE(rig.pushed.at(3).second.value(u"classifyId"_s).toString(), u"view"_s);
        QCOMPARE(rig.pushed.at(3).second.value(u"libraryId"_s).toLongLong(), n.idValue());
    }
};

// Q_OBJECT classes defined in a .cpp need the generated moc file included after them, which is why
// it closes the file.
TEST_CLASS(MusicHomeLibrariesTest);
TEST_CLASS(MusicHomeSectionsTest);
TEST_CLASS(MusicHomeStaleTest);
TEST_CLASS(MusicHomeOpenTest);

#include "tst_musichomectr.moc"
