/*
 * Drives the video page's controller, its setting holder, its bar state and its danmaku layer
 * against fakes, with a scripted library driver for the play links, a fake MDK platform for the
 * engine and a local HTTP fixture for the media. A test builds a rig, stores a library, fills the
 * script with links and calls make(), which hands the controller pointers to the rig's services.
 * playEpisode() then asks the driver for links and opens one on the fake engine. From there the
 * test reports engine states by hand and checks signals, engine calls, toasts and log text.
 * Settings, parser and danmaku service have to be in place before make(); spies go between make()
 * and the first playback.
 */
#include "fakevideoplatform.h"
#include "playerrecorder.h"
#include "support/fakedanmakuserver.h"
#include "support/fixtureserver.h"
#include "support/keyringlessdatabase.h"
#include "support/logcapture.h"
#include "support/scriptedcmsparser.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/http/httpclientfactory.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "core/async/throttleutil.h"
#include "library/driver/drivermanager.h"
#include "library/files/filetypeutil.h"
#include "library/progress/playprogressreporter.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "player/danmaku/danmakuservice.h"
#include "player/danmaku/danmakuview.h"
#include "player/engines/pluginplayerdriver.h"
#include "player/videoplay/bars/videoplaybarstate.h"
#include "player/videoplay/videoplayctr.h"
#include "player/engines/videoplayerplugin.h"
#include "player/videoplay/videoplayersettingholder.h"
#include "ui/shell/toastservice.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// "%1" and "%2" of a table cell, each replaced on its own (QString::arg would fill the lowest
// placeholder present with the first value).
QString filled(QString text, const QString &one, const QString &two = {})
{
    // The second replacement also runs over what the first one put in, so `one` must not itself
    // contain "%2". A "%2" with no second value becomes empty text.
    return text.replace(u"%1"_s, one).replace(u"%2"_s, two);
}

// Opens on the next turn of the event loop after open(). A public signal: QCoro's signal awaiter
// binds the QPrivateSignal argument of QTimer::timeout to a null reference.
class LinkGate : public QObject
{
    Q_OBJECT
public:
    // The signal fires once per call and is not remembered: a coroutine that starts waiting after
    // the emission would wait for another open().
    void open()
    {
        // With the gate as context object, a pending emission is dropped if the gate is destroyed
        // first.
        QTimer::singleShot(0, this, [this] { Q_EMIT opened(); });
    }
Q_SIGNALS:
    void opened();
};

// What the fake library driver answers and what it was asked.
struct PlayLinkScript
{
    // Three headers of different kinds, so that a test can tell a full set from one reduced to the
    // user agent.
    HeaderMap headers{{u"User-Agent"_s, u"ua-test"_s}, {u"X-Emby-Token"_s, u"tok-secret-1"_s}, {u"Cookie"_s, u"c=1"_s}};
    // Links answered per entry id; an entry without an answer keeps its links.
    QMap<QString, QList<PlayLinkBean>> links;
    // Entries whose answer waits until `gate` opens.
    QSet<QString> held;
    LinkGate gate;
    // Entry ids in the order the driver was asked, repeats included. An id is written down before
    // its answer waits, which lets a test see that a held request has arrived.
    QStringList asked;
    // When set, a link that is no media address is a catalogue play page, as an Apple-CMS
    // driver's are.
    bool playPages = false;
};

// A library driver with play links of its own; answers on a later turn of the event loop. It
// shares the script, so an answer that resumes after its test's rig has gone reads a live one.
class ScriptedLinkDriver : public BaseDriver, public VideoDriver, public PlayLinkDriver
{
public:
    ScriptedLinkDriver(DriverContext context, std::shared_ptr<PlayLinkScript> script)
        : BaseDriver(std::move(context))
        , m_script(std::move(script))
    {
        setHeaders(m_script->headers);
    }
    QString driverName() const override { return u"ScriptedLinkDriver"_s; }
    // With playPages set, "/play/1.html" counts as a play page while "/live/index.m3u8" does not,
    // because the latter is a video address by its own form.
    bool isPlayPage(const QString &link) const override
    {
        return m_script->playPages && !FileTypeUtil::isVideoUrl(link);
    }
    QCoro::Task<VideoPlayBean> getPlayLinks(VideoBean, VideoPlayBean entry) override
    {
        // The local pointer lives in the coroutine frame. After the wait nothing is read through
        // `this`, so the answer can finish even if the driver has been destroyed meanwhile, and
        // the gate being waited on stays alive too.
        const std::shared_ptr<PlayLinkScript> script = m_script;
        script->asked << entry.id;
        if (script->held.contains(entry.id))
            co_await qCoro(&script->gate, &LinkGate::opened);
        else
            co_await QCoro::sleepFor(1ms);
        // Presence is tested rather than the list's length, because an empty list is an answer of
        // its own: it means the entry has no links.
        if (script->links.contains(entry.id))
            entry.links = script->links.value(entry.id);
        co_return entry;
    }

private:
    std::shared_ptr<PlayLinkScript> m_script;
};

// The MDK kind on a fake platform: the player's state is whatever the test reports.
struct ScriptedEngine
{
    // Not owned: it points at the platform handed to the plugin. It is null until the plugin first
    // calls the factory, and a further call would replace it.
    FakeVideoPlatform *mdk = nullptr;
    std::unique_ptr<VideoPlayerPlugin> plugin;
    ScriptedEngine()
    {
        // The factory captures `this` to fill in `mdk`, so the struct has to stay at the address
        // it was built at for as long as the plugin can call it.
        plugin = std::make_unique<VideoPlayerPlugin>(std::make_unique<FakeVideoPlatform>(u"system"_s, false),
                                                     [this](const MdkOptionMap &) {
                                                         auto p = std::make_unique<FakeVideoPlatform>(u"MDK"_s, true);
                                                         // Taken before the return gives the ownership away,
                                                         // since this is the only handle a test has on the
                                                         // platform.
                                                         mdk = p.get();
                                                         return p;
                                                     });
    }
};

// Name and id are the same for every link made here; a test that needs to tell links apart changes
// the name or compares addresses.
PlayLinkBean linkTo(const QString &url)
{
    PlayLinkBean l;
    l.name = u"原画"_s;
    l.id = u"ms1"_s;
    l.url = url;
    return l;
}

// Sources of `counts[i]` episodes, ids "e<source><episode>".
VideoBean seriesOf(qint64 libraryId, const QList<int> &counts)
{
    VideoBean v;
    v.libraryId = libraryId;
    v.id = u"series-1"_s;
    v.name = u"Show"_s;
    v.type = u"Series"_s;
    QList<VideoGroupBean> groups;
    for (int s = 0; s < counts.size(); ++s) {
        VideoGroupBean g;
        g.name = u"S%1"_s.arg(s + 1);
        for (int e = 0; e < counts[s]; ++e) {
            VideoPlayBean ep;
            // Ids count from zero and names from one: source 1, episode 2 has the id "e12" and the
            // name "E3" in the group "S2". With ten or more sources or episodes ids could collide,
            // as "e111" would fit source 1, episode 11 and source 11, episode 1.
            ep.id = u"e%1%2"_s.arg(s).arg(e);
            ep.name = u"E%1"_s.arg(e + 1);
            g.episodes.append(ep);
        }
        groups.append(g);
    }
    v.groups = groups;
    return v;
}

// A state of an engine that is always initialized. A duration of zero stands for a length not
// known yet.
KControllerState engineAt(KDuration position, KDuration duration, bool playing)
{
    KControllerState s;
    s.initialized = true;
    s.playing = playing;
    s.position = position;
    s.duration = duration;
    return s;
}

// Member order matters. Members are built from top to bottom and destroyed in reverse: the
// temporary directories come before the settings and the database, and the reporter takes the
// addresses of the drivers, the throttle and the database above it.
struct CtrRig
{
    TempXdg xdg;
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    DriverManager drivers;
    ThrottleUtil throttle;
    PlayProgressReporter reporter{PlayProgressReporter::Deps{&drivers, &throttle, &database}};
    ToastService toasts;
    HttpClientFactory http{&settings};
    FixtureServer server;
    ScriptedEngine engine;
    // Shared with each driver the factory creates, so a coroutine still waiting can outlive the
    // rig. `script` below is a short name for the same object, which is why this pointer must not
    // be set to another one later.
    std::shared_ptr<PlayLinkScript> sharedScript = std::make_shared<PlayLinkScript>();
    PlayLinkScript &script = *sharedScript;
    // The controller's idea of now. It stands still unless a test moves it, so time since a seek
    // is exactly what the test says.
    QDateTime clock = QDateTime::currentDateTimeUtc();
    // Both optional services are read once, in make(); setting them afterwards does not reach a
    // controller already built.
    CmsPlayParser *cmsParser = nullptr;
    DanmakuService *danmaku = nullptr;
    // Null until make() has run.
    std::unique_ptr<VideoPlayCtr> ctr;
    LibraryBean library;

    CtrRig()
    {
        // The database has to be ready before a test stores a library or a history row.
        QCoro::waitFor(database.init());
        // Selects the engine kind that ScriptedEngine's factory provides, so that
        // engineController() finds a fake controller behind the player.
        settings.savePlayerType(u"MDK"_s);
        // The scripted driver is registered for every library type. A test can then choose a type
        // for the rules the controller applies to it and still script the answers.
        for (int type : LibraryType::codes())
            drivers.registerDriver(type, [this](DriverContext c) {
                return std::make_shared<ScriptedLinkDriver>(std::move(c), sharedScript);
            });
        server.route("GET", u"/v.mp4"_s, FixtureResponse::text("media"));
        server.route("HEAD", u"/v.mp4"_s, FixtureResponse::text("media"));
        server.listen();
    }
    ~CtrRig()
    {
        // The controller goes first because it holds plain pointers to the other members. The
        // reporter is closed next, while the drivers, the throttle and the database it uses still
        // exist.
        ctr.reset();
        reporter.onClose();
    }

    void addLibrary(int type, const QString &url)
    {
        LibraryBean l;
        l.type = type;
        l.name = u"lib"_s;
        l.url = url;
        LibraryRepository repository(database, &settings);
        // The record returned by the repository is kept, not the one built here, because make()
        // needs the id the database gave it.
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
    }

    // A prepared controller on `item` (its library id set to the rig's library).
    VideoPlayCtr &make(VideoBean item, int source = 0, int episode = 0)
    {
        VideoPlayCtr::Deps deps;
        deps.settings = &settings;
        deps.database = &database;
        deps.drivers = &drivers;
        deps.reporter = &reporter;
        deps.toast = &toasts;
        deps.driverServices = DriverServices{&http, &settings, nullptr, nullptr};
        deps.player.settings = &settings;
        deps.player.plugin = engine.plugin.get();
        deps.cmsParser = cmsParser;
        deps.danmaku = danmaku;
        // The lambda reads `clock` at each call, so moving the clock after make() takes effect at
        // once.
        deps.now = [this] { return clock; };
        // The player is set up before the play data is given. Neither step opens an episode, so a
        // test can attach its spies after make() and still count every opening.
        ctr = std::make_unique<VideoPlayCtr>(std::move(deps));
        QCoro::waitFor(ctr->initPlayer());
        // Overrides whatever id the caller's item had, which is why tests may build their series
        // with library id 0.
        item.libraryId = library.idValue();
        QCoro::waitFor(ctr->setPlayData(source, episode, item));
        return *ctr;
    }

    // Every episode of `item` plays the fixture's "/v.mp4".
    void linkAll(const VideoBean &item, const QString &url = {})
    {
        // Links are keyed by episode id alone, so this works before or after the library id is
        // known. The item must have its groups set. Calling it again replaces the earlier answers,
        // as the retry test does between two attempts.
        for (const VideoGroupBean &g : *item.groups)
            for (const VideoPlayBean &e : g.episodes)
                script.links.insert(e.id, {linkTo(url.isEmpty() ? server.baseUrl() + u"/v.mp4"_s : url)});
    }

    // A library of `type` on the fixture and a prepared controller on a series of `counts`
    // sources, every episode playing the fixture's "/v.mp4".
    VideoPlayCtr &series(int type, const QList<int> &counts, int source = 0, int episode = 0)
    {
        // Takes its steps in the order the others need: the library first, since make() uses its
        // id, and the links before any episode is resolved.
        addLibrary(type, server.baseUrl());
        VideoBean item = seriesOf(0, counts);
        linkAll(item);
        return make(item, source, episode);
    }

    // Looked up afresh on each call, because an episode change can replace the engine's
    // controller. Returns null when the player has no plugin driver or the driver's controller is
    // not the fake one; make() must have run before.
    FakeVideoController *engineController() const
    {
        auto *driver = qobject_cast<PluginPlayerDriver *>(ctr->player()->driver());
        return driver ? qobject_cast<FakeVideoController *>(driver->controller()) : nullptr;
    }

    // Runs the event loop until the opening has finished or failed, so the signals it causes can
    // be counted right after.
    void playAndWait(int source, int episode, bool autoPlay = true)
    {
        QCoro::waitFor(ctr->playEpisode(source, episode, autoPlay));
    }

    // Seconds to skip at the start and at the end. The record is written whole with defaults for
    // the rest, so other player settings saved before are lost.
    void saveSetting(double jumpStart, double jumpEnd)
    {
        VideoPlayerSettingBean b;
        b.jumpStart = jumpStart;
        b.jumpEnd = jumpEnd;
        settings.saveVideoPlayerSetting(b);
    }
};

} // namespace

// Where an episode starts, which headers go with its address and what a catalogue play page
// ends in, as the page's controller sees them.
class VideoPlayAddressTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startPosition_data()
    {
        // The start comes from the episode's own watched position, else from a history row for
        // this very episode, else from the intro skip, else it is 0. The rows use 300 s watched,
        // 120 s of history and 90 s of intro. In the third row the history names episode 1 while
        // episode 0 plays, so its 120 s are ignored and 90 s are used.
        QTest::addColumn<int>("jumpStart");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("historyPlayIndex"); // -1: no history row
        QTest::addColumn<qint64>("start");
        QTest::newRow("watched part over the intro skip") << 90 << qint64(300) << -1 << qint64(300);
        QTest::newRow("history of the same episode") << 90 << qint64(0) << 0 << qint64(120);
        QTest::newRow("history of another episode") << 90 << qint64(0) << 1 << qint64(90);
        QTest::newRow("nothing watched") << 0 << qint64(0) << -1 << qint64(0);
    }
    void startPosition()
    {
        QFETCH(int, jumpStart);
        QFETCH(qint64, position);
        QFETCH(int, historyPlayIndex);
        QFETCH(qint64, start);
        CtrRig rig;
        rig.addLibrary(LibraryType::Emby, rig.server.baseUrl());
        // Stored before the controller is made, with no outro skip, so only the start is affected.
        rig.saveSetting(jumpStart, 0);
        VideoBean item = seriesOf(rig.library.idValue(), {3});
        (*item.groups)[0].episodes[0].position = position;
        rig.linkAll(item);
        if (historyPlayIndex >= 0) {
            VideoHistoryRow row;
            row.libraryId = rig.library.idValue();
            row.videoId = item.id;
            row.groupIndex = 0;
            row.playIndex = historyPlayIndex;
            row.position = 120;
            // The row goes straight into the database, as if an earlier visit had left it there.
            QVERIFY(QCoro::waitFor(VideoHistoryRepository(rig.database).save(row)).ok());
        }
        VideoPlayCtr &ctr = rig.make(item);
        QSignalSpy opened(&ctr, &VideoPlayCtr::playbackOpened);
        rig.playAndWait(0, 0);
        QCOMPARE(opened.size(), 1);
        // The third argument of the signal is the start in seconds.
        QCOMPARE(opened.at(0).at(2).toLongLong(), start);
        FakeVideoController *engine = rig.engineController();
        QVERIFY(engine);
        // The engine is asked in milliseconds, so a start of 300 s shows up as "seek 300000". A
        // start of 0 makes no demand on the calls.
        if (start > 0)
            QVERIFY(engine->calls.contains(u"seek %1"_s.arg(start * 1000)));
    }

    void headerReduction_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("libraryUrl"); // "%1": the fixture's address
        QTest::addColumn<QString>("linkUrl");
        QTest::addColumn<QStringList>("headers");
        // Both lists are in alphabetical order because the test sorts the names it received before
        // comparing.
        const QStringList uaOnly{u"User-Agent"_s};
        const QStringList all{u"Cookie"_s, u"User-Agent"_s, u"X-Emby-Token"_s};
        QTest::newRow("content delivery host")
            << int(LibraryType::FeiNiuMovie) << u"http://127.0.0.1:1"_s << u"%1/v.mp4"_s << uaOnly;
        // Only here do library and link share host and port, so only here do the cookie and the
        // token go along. In the other two rows the port differs, and that alone reduces the
        // headers to the user agent.
        QTest::newRow("the library's own origin") << int(LibraryType::FeiNiuMovie) << u"%1"_s << u"%1/v.mp4"_s << all;
        QTest::newRow("same host, other port") << int(LibraryType::FeiNiuMovie) << u"%2"_s << u"%1/v.mp4"_s << uaOnly;
    }
    void headerReduction()
    {
        QFETCH(int, type);
        QFETCH(QString, libraryUrl);
        QFETCH(QString, linkUrl);
        QFETCH(QStringList, headers);
        CtrRig rig;
        const QString base = rig.server.baseUrl();
        // A neighbouring port that is sure to differ from the fixture's: 40000 gives 40001, and
        // 65535, which has no successor, gives 1. Nothing needs to listen there, as the address is
        // only compared.
        const QString otherPort = u"http://127.0.0.1:%1"_s.arg(rig.server.port() == 65535 ? 1 : rig.server.port() + 1);
        rig.addLibrary(type, filled(libraryUrl, base, otherPort));
        VideoBean item = seriesOf(0, {1});
        rig.linkAll(item, filled(linkUrl, base));
        VideoPlayCtr &ctr = rig.make(item);
        QSignalSpy opened(&ctr, &VideoPlayCtr::playbackOpened);
        rig.playAndWait(0, 0);
        QCOMPARE(opened.size(), 1);
        // Only the header names are checked, not their values.
        QStringList sent = opened.at(0).at(1).toMap().keys();
        sent.sort();
        QCOMPARE(sent, headers);
        // The engine has to receive the same set the signal announced; otherwise the reduction
        // would hold for listeners but not for the real request.
        QCOMPARE(rig.engineController()->source().headers.keys(), sent);
    }

    void catalogueLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("parserSucceeds");
        QTest::addColumn<int>("parses");
        QTest::addColumn<bool>("opens");
        // A play page goes through the parser exactly once whether or not it succeeds. A direct
        // media address skips the parser, so its count is 0.
        QTest::newRow("play page parsed") << u"/play/1.html"_s << true << 1 << true;
        QTest::newRow("play page that fails") << u"/play/2.html"_s << false << 1 << false;
        QTest::newRow("m3u8 plays directly") << u"/live/index.m3u8"_s << true << 0 << true;
    }
    void catalogueLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, parserSucceeds);
        QFETCH(int, parses);
        QFETCH(bool, opens);
        CtrRig rig;
        ScriptedCmsParser parser;
        parser.succeed = parserSucceeds;
        // One field serves both outcomes: the media address when parsing succeeds, the error text
        // when it fails. The text must reach the dialog unchanged.
        parser.answer = parserSucceeds ? rig.server.baseUrl() + u"/v.mp4"_s : u"parse failed"_s;
        rig.cmsParser = &parser;
        // Without this the driver would report no link as a play page and the parser would not be
        // asked.
        rig.script.playPages = true;
        rig.addLibrary(LibraryType::AppleCms, rig.server.baseUrl());
        VideoBean item = seriesOf(0, {1});
        rig.linkAll(item, rig.server.baseUrl() + link);
        VideoPlayCtr &ctr = rig.make(item);
        QSignalSpy opened(&ctr, &VideoPlayCtr::playbackOpened);
        QSignalSpy failed(&ctr, &VideoPlayCtr::playFailDialogRequested);
        rig.playAndWait(0, 0);
        QCOMPARE(parser.pages.size(), parses);
        // An opening ends in exactly one of the two signals: opened or failed, not both and not
        // neither.
        QCOMPARE(opened.size(), opens ? 1 : 0);
        QCOMPARE(failed.size(), opens ? 0 : 1);
        if (!opens)
            QCOMPARE(failed.at(0).at(0).toString(), u"parse failed"_s);
    }
};

// What the controller does with the player's reports: the jump-back guard, the outro skip,
// episode moves and errors.
class VideoPlayEventsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void jumpBackGuard_data()
    {
        QTest::addColumn<QList<qint64>>("positions"); // seconds
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("secondsSinceSeek"); // -1: the user never sought
        QTest::addColumn<qint64>("last");
        QTest::addColumn<bool>("seeksBack");
        // A refused jump leaves the last position at 41 s and sends the engine back there. The
        // three values are successive reports, so the jump is the step from 41 to 12.
        QTest::newRow("0:12 after 0:41 refused") << QList<qint64>{40, 41, 12} << true << -1 << qint64(41) << true;
        QTest::newRow("seek 10 s ago: refused") << QList<qint64>{40, 41, 12} << true << 10 << qint64(41) << true;
        // A user's seek excuses a jump back only for a short while: 1 s after it the move to 12 s
        // is followed, 10 s after it, as in the row above, it is refused.
        QTest::newRow("1 s after a user seek") << QList<qint64>{40, 41, 12} << true << 1 << qint64(12) << false;
        // Going from 41 to 39 is followed, and from 41 to 38 in the next row it is not, so a jump
        // back of 3 s is already too much.
        QTest::newRow("2 s back accepted") << QList<qint64>{40, 41, 39} << true << -1 << qint64(39) << false;
        QTest::newRow("3 s back refused") << QList<qint64>{40, 41, 38} << true << -1 << qint64(41) << true;
        // This is also 3 s back, from 3 to 0, but it is followed because playback had only just
        // begun.
        QTest::newRow("first 3 s") << QList<qint64>{2, 3, 0} << true << -1 << qint64(0) << false;
        QTest::newRow("paused") << QList<qint64>{40, 41, 12} << false << -1 << qint64(12) << false;
    }
    void jumpBackGuard()
    {
        QFETCH(QList<qint64>, positions);
        QFETCH(bool, playing);
        QFETCH(int, secondsSinceSeek);
        QFETCH(qint64, last);
        QFETCH(bool, seeksBack);
        CtrRig rig;
        VideoPlayCtr &ctr = rig.series(LibraryType::Emby, {3});
        rig.playAndWait(0, 0);
        FakeVideoController *engine = rig.engineController();
        QVERIFY(engine);
        if (secondsSinceSeek >= 0) {
            // The clock is set from the moment the player recorded for the seek, not from the
            // system time, so the distance is exact however slowly the test runs.
            QCoro::waitFor(ctr.player()->seekTo(40s));
            rig.clock = ctr.player()->lastSeekTime().addSecs(secondsSinceSeek);
        }
        // Drops the calls made so far, among them the seek to 40 s above, so that a "seek" found
        // below can only come from the guard.
        engine->calls.clear();
        LogCapture log;
        for (qint64 s : positions)
            engine->report(engineAt(std::chrono::seconds(s), 24min, playing));
        QCOMPARE(ctr.lastPosition(), KDuration(std::chrono::seconds(last)));
        if (seeksBack) {
            // The engine is sent back on a later turn of the event loop, hence the waiting check.
            QTRY_VERIFY(engine->calls.contains(u"seek 41000"_s));
            QCOMPARE(log.count(u"播放突然回跳，可能是ts片段问题，恢复进度 "_s), 1);
        } else {
            // Gives a wrongly queued seek the chance to run before its absence is asserted.
            QCoreApplication::processEvents();
            QVERIFY(!engine->calls.join(u' ').contains(u"seek"_s));
        }
    }

    // A resume point past the end (the server's file was replaced by a shorter one) comes as the
    // first position, before the length is known. Neither the jump-back guard nor the history
    // may keep it once the length is there.
    void aStartPastTheEndIsNoPosition()
    {
        CtrRig rig;
        VideoPlayCtr &ctr = rig.series(LibraryType::Emby, {3});
        rig.playAndWait(0, 0);
        FakeVideoController *engine = rig.engineController();
        QVERIFY(engine);
        QSignalSpy saved(&rig.reporter, &PlayProgressReporter::historySaved);
        engine->calls.clear();
        // 600 s arrives with a length of zero, so nothing can yet tell that it is past the end.
        // The next report is 12 s of 20 s: a step of 588 s back, which the guard would normally
        // undo by seeking to 600 s.
        engine->report(engineAt(600s, 0ms, true));
        engine->report(engineAt(12s, 20s, true));
        QCOMPARE(ctr.lastPosition().count(), KDuration(12s).count());
        QCoreApplication::processEvents();
        QVERIFY(!engine->calls.join(u' ').contains(u"seek"_s));
        // At least one save is needed, or the loop below would pass without checking a row. No row
        // may hold more than the 20 s the file really has.
        QTRY_VERIFY(!saved.isEmpty());
        for (const QList<QVariant> &args : std::as_const(saved))
            QVERIFY(args.at(0).value<VideoHistoryRow>().position <= 20);
    }

    void outroSkip_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("episode");
        QTest::addColumn<qint64>("position"); // seconds of a 24:00 episode
        QTest::addColumn<int>("nextSource");  // -1: nothing starts
        QTest::addColumn<int>("nextEpisode");
        // The outro skip is 90 s and the episode lasts 1440 s. At 22:31, which is 1351 s, 89 s are
        // left and the next episode starts; at 22:29, which is 1349 s, 91 s are left and nothing
        // happens.
        QTest::newRow("89 s left") << 0 << 0 << qint64(22 * 60 + 31) << 0 << 1;
        QTest::newRow("91 s left") << 0 << 0 << qint64(22 * 60 + 29) << -1 << -1;
        QTest::newRow("last of the first source") << 0 << 2 << qint64(22 * 60 + 31) << 1 << 0;
        // Inside the outro as well, but no episode follows, so nothing is requested.
        QTest::newRow("last episode of all") << 1 << 2 << qint64(22 * 60 + 31) << -1 << -1;
    }
    void outroSkip()
    {
        QFETCH(int, source);
        QFETCH(int, episode);
        QFETCH(qint64, position);
        QFETCH(int, nextSource);
        QFETCH(int, nextEpisode);
        CtrRig rig;
        rig.addLibrary(LibraryType::Emby, rig.server.baseUrl());
        rig.saveSetting(0, 90);
        VideoBean item = seriesOf(0, {3, 3});
        rig.linkAll(item);
        VideoPlayCtr &ctr = rig.make(item, source, episode);
        // The same source and episode that make() was given, so the request under test comes from
        // the skip and not from this opening.
        rig.playAndWait(source, episode);
        // The stop of an episode change may take the engine's controller away.
        QPointer<FakeVideoController> engine = rig.engineController();
        QSignalSpy requested(&ctr, &VideoPlayCtr::episodeRequested);
        QSignalSpy opened(&ctr, &VideoPlayCtr::playbackOpened);
        // Rows that skip see the position move further on; the others stay where they are.
        const int step = nextSource < 0 ? 0 : 1;
        // The pointer turns null by itself when the controller is destroyed, which ends the loop.
        // In a skipping row the reports run from 1351 to 1356 s, all inside the outro, and
        // together they may cause one request only. In the 91 s row the step must be 0, as one
        // second more would bring it to the limit.
        for (int i = 0; i < 6 && engine; ++i)
            engine->report(engineAt(std::chrono::seconds(position + step * i), 24min, true));
        // Reports that arrive while the next episode is being resolved change nothing.
        for (int i = 0; i < 3; ++i)
            ctr.onPosition(std::chrono::seconds(position + step * (10 + i)));
        if (nextSource < 0) {
            QCoreApplication::processEvents();
            QCOMPARE(requested.size(), 0);
            return;
        }
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(requested.size(), 1);
        // The third value is the autoplay flag: after an outro skip the next episode does not
        // start by itself, unlike a move by hand or after the end of an episode.
        QCOMPARE(requested.at(0), (QVariantList{nextSource, nextEpisode, false}));
        QCOMPARE(ctr.sourceIndex(), nextSource);
        QCOMPARE(ctr.episodeIndex(), nextEpisode);
        // Prepared at its start and waiting paused.
        QVERIFY(!ctr.player()->value().isPlaying());
    }

    void episodeMoves_data()
    {
        QTest::addColumn<QList<int>>("sources");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("episode");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QVariantList>("requested"); // empty: nothing
        QTest::addColumn<QString>("toast");
        const QList<int> two{3, 3};
        // A request is source, episode and autoplay. Episode 2 is the last of source 0, so next
        // goes to source 1, episode 0.
        QTest::newRow("next across sources") << two << 0 << 2 << true << QVariantList{1, 0, true} << QString();
        QTest::newRow("next after the last") << two << 1 << 2 << true << QVariantList{} << u"last_episode"_s;
        // Going back over a source boundary lands on the first episode of the source before, (0,
        // 0), and not on its last, (0, 2).
        QTest::newRow("previous to the first of the source before")
            << two << 1 << 0 << false << QVariantList{0, 0, true} << QString();
        QTest::newRow("previous before the first") << two << 0 << 0 << false << QVariantList{} << u"first_episode"_s;
        QTest::newRow("previous within a source") << two << 0 << 2 << false << QVariantList{0, 1, true} << QString();
        // A current source without episodes gives no move and no toast, in either direction, even
        // though the other source has three episodes.
        QTest::newRow("next in an empty source") << QList<int>{0, 3} << 0 << 0 << true << QVariantList{} << QString();
        QTest::newRow("previous in an empty source")
            << QList<int>{3, 0} << 1 << 0 << false << QVariantList{} << QString();
    }
    void episodeMoves()
    {
        QFETCH(QList<int>, sources);
        QFETCH(int, source);
        QFETCH(int, episode);
        QFETCH(bool, next);
        QFETCH(QVariantList, requested);
        QFETCH(QString, toast);
        CtrRig rig;
        VideoPlayCtr &ctr = rig.series(LibraryType::Emby, sources, source, episode);
        QSignalSpy asked(&ctr, &VideoPlayCtr::episodeRequested);
        QSignalSpy toasts(&rig.toasts, &ToastService::toastRequested);
        // No episode has been opened before, so the moves depend only on the indexes given to
        // make().
        QCoro::waitFor(next ? ctr.playNextEpisode() : ctr.playPreviousEpisode());
        QCOMPARE(asked.size(), requested.isEmpty() ? 0 : 1);
        if (!requested.isEmpty())
            QCOMPARE(asked.at(0), requested);
        QCOMPARE(toasts.size(), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty())
            QCOMPARE(toasts.at(0).at(0).toString(), toast);
    }

    void completionReportsStopAndMovesOn()
    {
        CtrRig rig;
        VideoPlayCtr &ctr = rig.series(LibraryType::Emby, {3});
        rig.playAndWait(0, 0);
        QSignalSpy saved(&rig.reporter, &PlayProgressReporter::historySaved);
        QSignalSpy asked(&ctr, &VideoPlayCtr::episodeRequested);
        // Gives the controller a position and a length before the end is announced.
        rig.engineController()->report(engineAt(10s, 24min, true));
        // Called directly instead of through an engine state. The move to episode 1 with autoplay
        // follows on a later turn of the event loop, so both results are awaited.
        ctr.onCompleted();
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0), (QVariantList{0, 1, true}));
        QTRY_VERIFY(!saved.isEmpty());
    }

    void errors_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("toast");
        // Three treatments: a message with an address in it opens the dialog, a plain one becomes
        // a toast with the same text, and a blank one is dropped without toast, dialog or log
        // entry.
        QTest::newRow("an address") << u"Failed to open http://127.0.0.1:9/x?api_key=tok-secret-1"_s << true
                                    << QString();
        QTest::newRow("no address") << u"decoder gave up"_s << false << u"decoder gave up"_s;
        QTest::newRow("blank") << u"   "_s << false << QString();
    }
    void errors()
    {
        QFETCH(QString, error);
        QFETCH(bool, dialog);
        QFETCH(QString, toast);
        CtrRig rig;
        rig.addLibrary(LibraryType::FeiNiuMovie, rig.server.baseUrl());
        VideoBean item = seriesOf(0, {1});
        // The link carries the token in its query and the first error text carries it too, so it
        // could leak from either side.
        rig.linkAll(item, rig.server.baseUrl() + u"/v.mp4?api_key=tok-secret-1"_s);
        VideoPlayCtr &ctr = rig.make(item);
        rig.playAndWait(0, 0);
        // Starts after the episode is open, so only what onError() writes is captured.
        LogCapture log;
        QSignalSpy dialogs(&ctr, &VideoPlayCtr::playFailDialogRequested);
        QSignalSpy toasts(&rig.toasts, &ToastService::toastRequested);
        ctr.onError(error);
        QCOMPARE(dialogs.size(), dialog ? 1 : 0);
        if (dialog) {
            const QString message = dialogs.at(0).at(0).toString();
            // The dialog shows the address of the link being played, not the one in the error
            // text, and the token from its query must not follow.
            QVERIFY(message.startsWith(u"link_unavailable\n"_s + rig.server.baseUrl() + u"/v.mp4"_s));
            QVERIFY(!message.contains(u"tok-secret-1"_s));
            QCOMPARE(dialogs.at(0).at(1).toString(), u"play_fail_message"_s);
        }
        QCOMPARE(toasts.size(), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty())
            QCOMPARE(toasts.at(0).at(0).toString(), toast);
        QVERIFY(!log.allText().contains(u"tok-secret-1"_s));
        QCOMPARE(log.count(u"播放错误 "_s), error.trimmed().isEmpty() ? 0 : 1);
    }
};

// The ways an opening fails, and a newer opening winning over an older one.
class VideoPlayFailuresTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void failedEngineStartShowsTheDialog()
    {
        CtrRig rig;
        VideoPlayCtr &ctr = rig.series(LibraryType::FeiNiuMovie, {1});
        // Has to come after series(), since `mdk` is set only once the plugin has built its
        // platform, and before the opening, which uses this result.
        rig.engine.mdk->nextInit = KVideoController::InitResult{true, u"no decoder"_s};
        QSignalSpy dialogs(&ctr, &VideoPlayCtr::playFailDialogRequested);
        rig.playAndWait(0, 0);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).at(1).toString(), u"play_fail_message"_s);
    }

    void withoutLibraryNothingIsResolved()
    {
        CtrRig rig;
        rig.library.id = 4242; // never stored
        VideoBean item = seriesOf(0, {1});
        rig.linkAll(item);
        VideoPlayCtr &ctr = rig.make(item);
        // The page is already in error after setPlayData(), before any episode is asked for.
        QCOMPARE(ctr.pageState().status, KStatusType::ERROR);
        QCOMPARE(ctr.pageState().message.value_or(QString()), u"query_library_fail"_s);
        rig.playAndWait(0, 0);
        // Playing anyway must not reach the driver, and the page keeps its error.
        QVERIFY(rig.script.asked.isEmpty());
        QCOMPARE(ctr.pageState().status, KStatusType::ERROR);
    }

    void unusableLinks_data()
    {
        QTest::addColumn<int>("linkCount");
        QTest::addColumn<int>("urlIndex");
        QTest::addColumn<QString>("message");
        // The first row fails while the links are resolved. The other two open link 0 normally and
        // then ask for an index outside the single link: 3 is past the end, -1 before the start.
        QTest::newRow("no links") << 0 << 0 << u"no_play_url"_s;
        QTest::newRow("index past the links") << 1 << 3 << u"no_playable_resource"_s;
        QTest::newRow("negative index") << 1 << -1 << u"no_playable_resource"_s;
    }
    void unusableLinks()
    {
        QFETCH(int, linkCount);
        QFETCH(int, urlIndex);
        QFETCH(QString, message);
        CtrRig rig;
        rig.addLibrary(LibraryType::FeiNiuMovie, rig.server.baseUrl());
        VideoBean item = seriesOf(0, {1});
        // The empty list is stored explicitly so that the driver answers with no links instead of
        // handing the entry back as it came.
        if (linkCount > 0)
            rig.linkAll(item);
        else
            rig.script.links.insert(u"e00"_s, {});
        VideoPlayCtr &ctr = rig.make(item);
        QSignalSpy dialogs(&ctr, &VideoPlayCtr::playFailDialogRequested);
        QSignalSpy opened(&ctr, &VideoPlayCtr::playbackOpened);
        rig.playAndWait(0, 0);
        // The good opening comes first, so the bad index is judged against links that have been
        // resolved.
        if (linkCount > 0) {
            QCOMPARE(opened.size(), 1);
            QCoro::waitFor(ctr.startPlayback(true, urlIndex));
        }
        // One dialog in every row, which also shows that the good opening did not raise one.
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).at(0).toString(), message);
    }

    void newerEpisodeSupersedesOneResolving()
    {
        CtrRig rig;
        rig.addLibrary(LibraryType::FeiNiuMovie, rig.server.baseUrl());
        VideoBean item = seriesOf(0, {3});
        rig.linkAll(item);
        // Only the first episode waits at the gate; episode 2 is answered straight away and can
        // overtake it.
        rig.script.held.insert(u"e00"_s);
        VideoPlayCtr &ctr = rig.make(item);
        QSignalSpy opened(&ctr, &VideoPlayCtr::playbackOpened);
        // Not awaited, but the task is kept so that the test can wait for its end later.
        auto first = ctr.playEpisode(0, 0);
        // The older request must have reached the driver before the newer one starts; otherwise
        // there would be no late answer to ignore.
        QTRY_COMPARE(rig.script.asked, QStringList{u"e00"_s});
        rig.playAndWait(0, 2);
        rig.script.gate.open();
        // The older opening has to run to its end before counting, so that a late second opening
        // would be seen.
        QCoro::waitFor(std::move(first));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(ctr.episodeIndex(), 2);
    }

    void retryResolvesAgain()
    {
        CtrRig rig;
        rig.addLibrary(LibraryType::FeiNiuMovie, rig.server.baseUrl());
        VideoBean item = seriesOf(0, {1});
        // Makes the first attempt fail; the answer is replaced below without touching the
        // controller.
        rig.script.links.insert(u"e00"_s, {});
        VideoPlayCtr &ctr = rig.make(item);
        QSignalSpy dialogs(&ctr, &VideoPlayCtr::playFailDialogRequested);
        rig.playAndWait(0, 0);
        QCOMPARE(dialogs.size(), 1);
        rig.linkAll(item);
        QSignalSpy opened(&ctr, &VideoPlayCtr::playbackOpened);
        ctr.retry();
        QTRY_COMPARE(opened.size(), 1);
        // Asked twice: retrying goes back to the driver instead of using the empty answer it
        // already had.
        QCOMPARE(rig.script.asked.size(), 2);
    }
};

// The player settings of a page: loading, the renderer option and the setters' rules.
class VideoPlayerSettingHolderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadTakesTheDanmakuStyle()
    {
        TempXdg xdg;
        SettingService settings;
        VideoPlayerSettingBean stored;
        stored.danMu->fontSize = 30;
        stored.danMu->hideTop = true;
        settings.saveVideoPlayerSetting(stored);
        VideoPlayerSettingHolder holder(&settings);
        // The stroke width is checked on both sides of load(): it goes from 1.5 to 1.0 although
        // the test stored no width, so loading replaces more than the two fields set above.
        QCOMPARE(holder.danmakuOption().strokeWidth, 1.5);
        holder.load();
        QCOMPARE(holder.danmakuOption().strokeWidth, 1.0);
        QCOMPARE(holder.danmakuOption().fontSize, 30.0);
        QVERIFY(holder.danmakuOption().hideTop);
        QVERIFY(holder.danmakuOption().massiveMode);
    }

    void areaIsRoundedAndClamped_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        // Rounded to one decimal, then kept between 0.1 and 1.0: 0.04 rounds to 0 and is raised to
        // 0.1, 0.75 becomes 0.8 and 1.3 is cut to 1.0.
        QTest::newRow("0.04") << 0.04 << 0.1;
        QTest::newRow("0.75") << 0.75 << 0.8;
        QTest::newRow("1.3") << 1.3 << 1.0;
    }
    void areaIsRoundedAndClamped()
    {
        QFETCH(double, value);
        QFETCH(double, stored);
        TempXdg xdg;
        SettingService settings;
        VideoPlayerSettingHolder holder(&settings);
        holder.load();
        holder.setDanmakuArea(value);
        // The option in use and the stored record must both hold the corrected value, not the one
        // passed in.
        QCOMPARE(holder.danmakuOption().area, stored);
        QCOMPARE(settings.getVideoPlayerSetting().danMu->area, stored);
    }

    void settersWriteTheWholeRecord()
    {
        TempXdg xdg;
        SettingService settings;
        VideoPlayerSettingHolder holder(&settings);
        holder.load();
        QSignalSpy changed(&holder, &VideoPlayerSettingHolder::settingsChanged);
        holder.setSkip(90, 60);
        holder.setSpeed(1.5);
        holder.setSubtitleFontSize(30);
        // One signal per setter; setSkip() changes two values but announces them once.
        QCOMPARE(changed.size(), 3);
        // Read back after all three setters, so a setter that wrote defaults over the fields of an
        // earlier one would show here.
        const VideoPlayerSettingBean read = settings.getVideoPlayerSetting();
        QCOMPARE(read.jumpStart, 90.0);
        QCOMPARE(read.jumpEnd, 60.0);
        QCOMPARE(read.speed, 1.5);
        QCOMPARE(read.subtitle->fontSize, 30.0);
    }
};

// What the bars read from the page controller and ask of it, on the MDK engine.
class VideoPlayBarStateTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The play-source sheet's second of three links restarts playback on link 1; the current
    // link only closes the sheet.
    void secondOfThreeLinks()
    {
        CtrRig rig;
        rig.addLibrary(LibraryType::Emby, rig.server.baseUrl());
        VideoBean item = seriesOf(0, {2});
        QList<PlayLinkBean> links;
        for (int i = 0; i < 3; ++i) {
            // The query makes the three addresses different while the path stays on the same
            // fixture file.
            PlayLinkBean l = linkTo(rig.server.baseUrl() + u"/v.mp4?link=%1"_s.arg(i));
            l.name = u"link %1"_s.arg(i);
            links << l;
        }
        rig.script.links.insert(u"e00"_s, links);
        VideoPlayCtr &ctr = rig.make(item);
        rig.playAndWait(0, 0);
        QCOMPARE(ctr.urlIndex(), 0);

        VideoPlayBarState state;
        state.setController(&ctr);
        const QVariantList cards = state.playSources();
        QCOMPARE(cards.size(), 3);
        QVERIFY(cards.at(0).toMap().value(u"current"_s).toBool());
        // Attached after the first opening, so it counts only what choosing a card causes.
        QSignalSpy opened(&ctr, &VideoPlayCtr::playbackOpened);
        QVERIFY(state.choosePlaySource(1));
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), links.at(1).url);
        QCOMPARE(ctr.urlIndex(), 1);
        const QVariantList again = state.playSources();
        QVERIFY(again.at(1).toMap().value(u"current"_s).toBool());
        QVERIFY(!again.at(0).toMap().value(u"current"_s).toBool());

        // False means that nothing was restarted, because link 1 is now the current one.
        QVERIFY(!state.choosePlaySource(1));
        QTest::qWait(50); // the current source is not opened again
        QCOMPARE(opened.size(), 1);
    }

    // Untitled MDK streams are labelled by their number; an engine other than mpv lists the
    // link's external subtitles after its own; choosing an entry selects that track.
    void engineTrackEntries()
    {
        CtrRig rig;
        rig.addLibrary(LibraryType::Emby, rig.server.baseUrl());
        KMediaStream audio{.index = 2, .codec = u"aac"_s, .channels = 2};
        KMediaStream titled{.index = 4, .metadata = {{u"title"_s, u"评论音轨"_s}}};
        KMediaStream subtitle{.index = 3};
        VideoBean item = seriesOf(0, {1});
        PlayLinkBean link = linkTo(rig.server.baseUrl() + u"/v.mp4"_s);
        link.subtitles = {SubtitleLinkBean{.title = u"外挂"_s,
                                           .format = u"srt"_s,
                                           .url = rig.server.baseUrl() + u"/zh.srt"_s,
                                           .index = 7,
                                           .language = std::nullopt}};
        rig.script.links.insert(u"e00"_s, {link});
        VideoPlayCtr &ctr = rig.make(item);
        rig.playAndWait(0, 0);
        FakeVideoController *engine = rig.engineController();
        QVERIFY(engine);
        // Filled in after opening, as the tracks are read from the engine when the entries are
        // asked for.
        engine->info.audio = {audio, titled};
        engine->info.subtitle = {subtitle};

        VideoPlayBarState state;
        state.setController(&ctr);
        const QVariantList audios = state.audioEntries();
        QCOMPARE(audios.size(), 2);
        // The number in the label is the stream's index less one, not its place in the list: audio
        // stream 2 gives "-1", and subtitle stream 3, although first in its list, gives "-2"
        // below. A stream with a title shows the title instead.
        QCOMPARE(audios.at(0).toMap().value(u"label"_s).toString(), translate(u"builtin_audio"_s) + u"-1"_s);
        QCOMPARE(audios.at(1).toMap().value(u"label"_s).toString(), u"评论音轨"_s);
        const QVariantList subtitles = state.subtitleEntries();
        QCOMPARE(subtitles.size(), 2);
        QCOMPARE(subtitles.at(0).toMap().value(u"label"_s).toString(), translate(u"builtin_subtitle"_s) + u"-2"_s);
        QCOMPARE(subtitles.at(1).toMap().value(u"label"_s).toString(), u"外挂"_s);

        state.chooseAudio(1);
        // Entry 1 is the stream with index 4, and the engine is asked for track 3, the same shift
        // by one as in the labels.
        QTRY_COMPARE(engine->activeAudio, QList<int>{3});
    }
};

namespace {

// Writes down what the controller's comments due now tell a view: each row inserted, each reset.
class DanmakuDueRecorder : public QObject
{
public:
    QStringList calls;
    // Records from this moment on; rows already in the model are not written down.
    void watch(DanmakuDueModel *model)
    {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this, model](const QModelIndex &, int first, int last) {
                    // Indexed by the numeric value of the item's type, so the order of the names
                    // has to follow that of the enumeration.
                    static const char *const kinds[] = {"scroll", "top", "bottom"};
                    for (int row = first; row <= last; ++row) {
                        const DanmakuContentItem &item = model->at(row);
                        calls << u"add %1 %2 %3"_s.arg(item.text, item.color.name(QColor::HexArgb),
                                                       QString::fromLatin1(kinds[static_cast<int>(item.type)]));
                    }
                });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { calls << u"clear"_s; });
    }
    // Leaves the resets out, so comments handed out before and after a reset can be counted
    // together.
    QStringList added() const
    {
        QStringList out;
        for (const QString &c : calls)
            if (c.startsWith(u"add "_s))
                out << c;
        return out;
    }
};

// The controller rig with a danmaku service over a fake API holding "Show: Blue Sky", whose
// first episode has comments at 12.2 s, 12.9 s and 15 s.
struct DanmakuCtrRig : CtrRig
{
    FakeDanmakuServer api;
    std::unique_ptr<DanmakuService> service;
    DanmakuDueRecorder renderer;

    explicit DanmakuCtrRig(bool hidden)
    {
        api.start();
        // Episode ids are this prefix and the episode's number: "601" for the first, "602" for the
        // second.
        api.addAnime(FakeDanmakuServer::anime(u"Show: Blue Sky"_s, 3, u"60"_s));
        // The arguments are id, seconds, mode, colour and text. The tests expect modes 1 and 6 to
        // scroll, 5 to stand at the top and 4 at the bottom. The fourth comment, at 15.5 s, shares
        // second 15 with the third.
        api.setComments(u"601"_s, QJsonArray{FakeDanmakuServer::comment(1, 12.2, 1, 0xFF0000, u"one"_s),
                                             FakeDanmakuServer::comment(2, 12.9, 5, 0x00FF00, u"two"_s),
                                             FakeDanmakuServer::comment(3, 15, 4, 0x0000FF, u"three"_s),
                                             FakeDanmakuServer::comment(4, 15.5, 6, 0xFFFFFF, u"four"_s)});
        DanMuApiBean source;
        source.name = u"fake"_s;
        source.url = api.baseUrl();
        settings.saveDanMuApiList({source});
        VideoPlayerSettingBean b;
        b.danMu->hide = hidden;
        // Replaces the whole record, so calling saveSetting() later would also undo `hidden`.
        settings.saveVideoPlayerSetting(b);
        service = std::make_unique<DanmakuService>(DanmakuService::Deps{&settings, &http, nullptr});
        // Set in the constructor, because make() hands this pointer to the controller.
        danmaku = service.get();
    }

    // Usable only after an episode has been opened, since the report goes through the engine's
    // controller.
    void at(double seconds, bool playing = true)
    {
        engineController()->report(engineAt(std::chrono::milliseconds(qint64(seconds * 1000)), 24min, playing));
    }

    // The page's danmaku layer over `page`, 640 x 300, without a window.
    DanmakuView *layer(VideoPlayCtr &page)
    {
        qml.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&qml);
        component.setData("import QtQuick\nimport Tavolen.Player\nDanmakuLayer { width: 640; height: 300 }",
                          QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/DanmakuLayerProbe.qml")));
        // The controller is passed as an initial property, so the layer's bindings have it from
        // their first evaluation. A second call destroys the earlier layer. If creation fails the
        // result is null, which callers check.
        layerObject.reset(component.createWithInitialProperties({{u"controller"_s,
                                                                  QVariant::fromValue<QObject *>(&page)}}));
        return layerObject ? layerObject->findChild<DanmakuView *>(u"danmakuView"_s) : nullptr;
    }

    // Declared before the layer so that it is destroyed after it: a QML object must not outlive
    // its engine.
    QQmlEngine qml;
    std::unique_ptr<QObject> layerObject;
};

} // namespace

// The danmaku of the player page: the automatic match, the comments handed out per second, pause
// and resume, and the close.
class VideoPlayDanmakuTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commentsReachTheRendererOncePerSecondEntered()
    {
        DanmakuCtrRig rig(false);
        VideoPlayCtr &ctr = rig.series(LibraryType::Emby, {3});
        // setPlayData started the match with the item's name.
        QTRY_VERIFY(rig.service->hasMatchComments());
        QCOMPARE(rig.api.searches().at(0).queryValue(u"anime"_s), u"Show"_s);
        rig.renderer.watch(ctr.dueComments());
        DanmakuView *view = rig.layer(ctr);
        QVERIFY(view);
        rig.playAndWait(0, 0);
        QVERIFY(rig.renderer.calls.contains(u"clear"_s));
        // The episode's comments were loaded again once its address was open.
        QCOMPARE(rig.api.commentRequests().size(), 2);
        rig.renderer.calls.clear();

        // Second 11 has no comments.
        rig.at(11.5);
        QVERIFY(rig.renderer.added().isEmpty());
        // Entering second 12 hands out all of it at once: the comment at 12.9 s comes now,
        // although the position is only 12.3 s.
        rig.at(12.3);
        const QStringList second12{u"add one #ffff0000 scroll"_s, u"add two #ff00ff00 top"_s};
        QCOMPARE(rig.renderer.added(), second12);
        // Pause and resume inside second 12: the renderer pauses and resumes, nothing comes again.
        QVERIFY(!view->isPaused());
        rig.at(12.5, false);
        QVERIFY(view->isPaused());
        rig.at(12.6, true);
        QVERIFY(!view->isPaused());
        rig.at(12.9, true);
        QCOMPARE(rig.renderer.added(), second12);
        rig.at(15.2);
        QCOMPARE(rig.renderer.added(),
                 (second12 + QStringList{u"add three #ff0000ff bottom"_s, u"add four #ffffffff scroll"_s}));
        // A seek back to second 12 hands its comments out again.
        QCoro::waitFor(ctr.player()->seekTo(12s));
        // The seek above is needed, as a bare report of 12.1 s after 15.2 s would look like a jump
        // back. Second 12 then adds its two comments to the four already recorded, which makes
        // six.
        rig.at(12.1);
        QCOMPARE(rig.renderer.added().size(), 6);
        QCOMPARE(ctr.lastDanmakuSecond(), 12);

        // Closing empties every stage: the model, the matches held by the service and the comments
        // on the screen.
        ctr.onClose();
        QCOMPARE(rig.renderer.calls.constLast(), u"clear"_s);
        QCOMPARE(rig.service->resultCount(), 0);
        QCOMPARE(ctr.dueComments()->rowCount(), 0);
        QCOMPARE(view->shownCount(), 0);
    }

    // The page's layer draws each comment due once: a second of two comments draws two, staying,
    // pausing and playing on in it draws nothing more, the next second with comments adds its
    // own; another episode clears the screen.
    void layerDrawsEachCommentOnce()
    {
        DanmakuCtrRig rig(false);
        VideoPlayCtr &ctr = rig.series(LibraryType::Emby, {3});
        QTRY_VERIFY(rig.service->hasMatchComments());
        DanmakuView *view = rig.layer(ctr);
        QVERIFY(view);
        // The view reads the controller's own model, so the rows counted in the recorder tests are
        // the ones drawn here.
        QCOMPARE(view->comments(), ctr.dueComments());
        rig.playAndWait(0, 0);
        rig.at(11.5);
        QCOMPARE(view->drawnCount(), 0);
        rig.at(12.3);
        QCOMPARE(view->drawnCount(), 2);
        QCOMPARE(view->shownCount(), 2);
        // Four more reports inside or after second 12, one of them paused, up to 14.9 s. Seconds
        // 13 and 14 have no comments, so the count stays at 2.
        rig.at(12.6);
        rig.at(12.7, false);
        rig.at(12.8);
        rig.at(13.1);
        rig.at(14.9);
        QCOMPARE(view->drawnCount(), 2);
        // Second 15 draws its two comments on entry, and 15.8 s adds nothing to them.
        rig.at(15.2);
        rig.at(15.8);
        QCOMPARE(view->drawnCount(), 4);
        QStringList texts;
        for (const DanmakuView::Shown &s : view->shown())
            texts << s.text;
        // Sorted because only the set of comments matters here, not the order in which they are
        // kept.
        texts.sort();
        QCOMPARE(texts, (QStringList{u"four"_s, u"one"_s, u"three"_s, u"two"_s}));
        rig.playAndWait(0, 1);
        QCOMPARE(view->shownCount(), 0);
    }

    // The next episode starting in the second the last one stopped in still hands that second out.
    void nextEpisodeStartsItsSecondsAfresh()
    {
        DanmakuCtrRig rig(false);
        const QByteArray second12 = R"({"comments":[{"cid":1,"t":12.4,"p":"12.4,1,255,u","m":"again"}]})";
        // Both episodes get the same body with one comment at 12.4 s, so only the handling of the
        // second decides whether it comes twice.
        rig.api.setCommentBody(u"601"_s, second12);
        rig.api.setCommentBody(u"602"_s, second12);
        VideoPlayCtr &ctr = rig.series(LibraryType::Emby, {3});
        QTRY_VERIFY(rig.service->hasMatchComments());
        rig.renderer.watch(ctr.dueComments());
        rig.playAndWait(0, 0);
        rig.at(12.5);
        QCOMPARE(rig.renderer.added().size(), 1);
        rig.playAndWait(0, 1);
        QCOMPARE(rig.service->selectedEpisode(), 1);
        // From 12.5 s in one episode to 12.6 s in the next the second is 12 both times. Unless the
        // episode change forgets the last second handed out, it would count as done and the
        // comment would be missing.
        rig.at(12.6);
        QCOMPARE(rig.renderer.added().size(), 2);
    }

    // Switched off: no automatic search; a match chosen by hand still loads, and loads again after
    // each address resolution, but nothing reaches the renderer.
    void hiddenLoadsButHandsOutNothing()
    {
        DanmakuCtrRig rig(true);
        VideoPlayCtr &ctr = rig.series(LibraryType::Emby, {3});
        rig.renderer.watch(ctr.dueComments());
        // Gives an automatic search the chance to start before its absence is checked.
        QCoreApplication::processEvents();
        QCOMPARE(rig.api.searches().size(), 0);
        QCoro::waitFor(rig.service->searchEpisodes(u"Show"_s, true));
        QCOMPARE(QCoro::waitFor(rig.service->loadComments(0, 0)).size(), 4);
        rig.playAndWait(0, 0);
        // One request from the load by hand above and one after the address was resolved.
        QCOMPARE(rig.api.commentRequests().size(), 2);
        rig.at(12.3);
        rig.at(15.1);
        QVERIFY(rig.renderer.added().isEmpty());
        // While hidden, no second is marked as handed out.
        QCOMPARE(ctr.lastDanmakuSecond(), -1);
        // Switching on from the menu: the following seconds are handed out.
        ctr.settingHolder()->setDanmakuHidden(false);
        // Second 12 was already passed at 12.3 s while hidden. As it was not marked then, its two
        // comments come out now.
        rig.at(12.4);
        QCOMPARE(rig.renderer.added().size(), 2);
    }
};

// Each test class above is listed here. The moc output is included below because the classes with
// Q_OBJECT are defined in a source file and not in a header.
TEST_CLASS(VideoPlayAddressTest);
TEST_CLASS(VideoPlayEventsTest);
TEST_CLASS(VideoPlayFailuresTest);
TEST_CLASS(VideoPlayerSettingHolderTest);
TEST_CLASS(VideoPlayBarStateTest);
TEST_CLASS(VideoPlayDanmakuTest);

#include "tst_videoplayctr.moc"
