/*
 * Drives a live TV controller end to end against a local fixture server and real libmpv, nginx,
 * ffmpeg and RTSP peers. A test builds a fresh LiveRig, adds a library, calls make() for the
 * controller and then start() with a channel list. That order matters, because the list carries
 * the id of the inserted library and start() uses the controller that make() built. Results are
 * read from the controller's state, its signals, the collected toasts, the captured log and the
 * requests the server saw. Playback and guide loading go on after the calls return, so the checks
 * poll with a timeout. Tests about indexes and guides skip the player and need no media.
 */
#include "playerrecorder.h"
#include "support/keyringlessdatabase.h"
#include "testmedia.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/mediastreams.h"
#include "support/nginxfixture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "player/liveplay/epgservice.h"
#include "player/liveplay/liveplayerctr.h"
#include "player/liveplay/liveplayeropener.h"
#include "core/registry/serviceregistry.h"
#include "ui/shell/toastservice.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A list of groups with `counts[g]` channels each; channel c of group g is named "g<g>c<c>" and
// has `urls(g, c)` as its sources.
LiveListBean liveListOf(qint64 libraryId, const QList<int> &counts, const std::function<QStringList(int, int)> &urls)
{
    // The callback runs once per channel. With counts {5, 3, 8} the groups are group0 to group2
    // and the last channel is g2c7. A count of 0 gives a group whose channel list is set but
    // empty.
    LiveListBean list;
    list.libraryId = libraryId;
    QList<LiveGroupBean> groups;
    for (int g = 0; g < counts.size(); ++g) {
        LiveGroupBean group;
        group.groupName = u"group%1"_s.arg(g);
        QList<LiveChannelBean> channels;
        for (int c = 0; c < counts[g]; ++c) {
            LiveChannelBean channel;
            channel.name = u"g%1c%2"_s.arg(g).arg(c);
            channel.urls = urls(g, c);
            channels.append(channel);
        }
        group.channels = channels;
        groups.append(group);
    }
    list.groups = groups;
    return list;
}

// One channel with these sources.
LiveListBean liveOneChannel(qint64 libraryId, const QStringList &urls, const QString &name = u"CCTV-1"_s)
{
    // The counts {1} give exactly one group with one channel, so renaming element [0] of [0] below
    // is in range. The lambda ignores its indexes and returns its own copy of the addresses.
    LiveListBean list = liveListOf(libraryId, {1}, [urls](int, int) { return urls; });
    (*(*list.groups)[0].channels)[0].name = name;
    return list;
}

// Opens on the next turn of the event loop after open(). A public signal: QCoro's signal awaiter
// binds the QPrivateSignal argument of QTimer::timeout to a null reference.
class PauseGate : public QObject
{
    Q_OBJECT
public:
    void open()
    {
        // The zero timer fires only after open() has returned to the event loop. Having the gate
        // as context object drops the pending shot if the gate is destroyed first.
        QTimer::singleShot(0, this, [this] { Q_EMIT opened(); });
    }
Q_SIGNALS:
    void opened();
};

// A music or audiobook service whose pause of call number `heldCall` (from 1) waits for `gate`.
class HeldAudioOwner : public AudioPlayerOwner
{
public:
    // Counts each pause asked for, held or not, so a test can pick the next one with heldCall =
    // calls + 1.
    int calls = 0;
    // Counting starts at 1, so the default 0 matches no call and none is held.
    int heldCall = 0;
    PauseGate gate;
    QCoro::Task<> pauseIfOwner() override
    {
        // Incremented before the comparison and before any suspension, so a second call made while
        // the first is held gets its own number and passes straight through. That lets a newer
        // open overtake an older one. The gate remembers nothing: it has to open while the held
        // call is already waiting.
        ++calls;
        if (calls == heldCall)
            co_await qCoro(&gate, &PauseGate::opened);
    }
};

// The player a closed controller left stopping in the background has been let go (it reads the
// rig's settings until then).
void liveWaitDisposed(const QPointer<KPlayer> &player)
{
    (void)QTest::qWaitFor([&player] { return !player || player->isDisposed(); }, 10000);
}

// One test's world: services, server and controller. Members are destroyed in reverse order, so
// the controller goes before the guide service, the server and the settings it points to. Keep xdg
// first and ctr last when adding a member.
struct LiveRig
{
    TempXdg xdg;
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    ToastService toastService;
    HttpClientFactory http{&settings};
    FixtureServer server;
    std::unique_ptr<EpgService> epg;
    // Toast texts in the order they were requested. Tests compare the whole list, so an extra or
    // misplaced toast fails them.
    QStringList toasts;
    LibraryBean library;
    // The controller's clock, in seconds since the epoch. It stands still until a test assigns it,
    // which makes the programme on air independent of the real time.
    qint64 now = 0;
    std::unique_ptr<LivePlayerCtr> ctr;

    LiveRig()
    {
        // waitFor() spins the event loop until the coroutine ends, so the database is ready before
        // addLibrary() writes to it.
        QCoro::waitFor(database.init());
        settings.saveHardware(false);
        // Each address the rig hands out is built from this server, so without a port the whole
        // test process ends here.
        if (!server.listen())
            qFatal("no loopback port");
        EpgService::Deps epgDeps;
        epgDeps.settings = &settings;
        epgDeps.http = &http;
        epg = std::make_unique<EpgService>(std::move(epgDeps));
        // The toast service is also the context object, so the connection ends together with it.
        QObject::connect(&toastService, &ToastService::toastRequested, &toastService,
                         [this](const QString &m) { toasts << m; });
    }
    ~LiveRig()
    {
        // Runs also when a failed check leaves a test early. A test that made no controller has
        // nothing to close.
        if (ctr) {
            // Taken before onClose(), since the controller no longer gives out its player
            // afterwards. The QPointer turns null if the player is deleted in the meantime, which
            // the wait below counts as done.
            const QPointer<KPlayer> player = ctr->player();
            ctr->onClose();
            ctr.reset();
            liveWaitDisposed(player);
        }
    }

    void addLibrary(const QString &userAgent = {})
    {
        // Call this before building a list: the tests take libraryId from the record stored here.
        // The userAgent field is left unset for an empty argument, which is not the same as
        // storing an empty agent.
        LibraryBean l;
        l.type = LibraryType::Iptv;
        l.name = u"iptv"_s;
        l.url = server.url(u"/list.m3u"_s).toString();
        if (!userAgent.isEmpty())
            l.userAgent = userAgent;
        LibraryRepository repository(database, &settings);
        // The bean that comes back replaces the local one, because it carries the id given on
        // insertion. value() expects the insertion to have worked.
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
    }

    // The controller of engine `kind`; without `withPlayer` it has no player and opens nothing.
    LivePlayerCtr &make(const QString &kind = u"MPV"_s, bool withPlayer = true, MpvOptionList extraMpv = {},
                        QList<AudioPlayerOwner *> owners = {})
    {
        // Saved before the controller is built, so the engine kind is in place however early it is
        // read.
        settings.savePlayerType(kind);
        LivePlayerCtr::Deps deps;
        deps.settings = &settings;
        deps.database = &database;
        deps.epg = epg.get();
        deps.toast = &toastService;
        deps.driverServices = DriverServices{&http, &settings, nullptr, nullptr};
        deps.player.settings = &settings;
        // Extra options are added after the common test options. failedEngineStart() uses this to
        // pass a name that mpv does not know.
        deps.player.mpvOptions = testMpvOptions() + extraMpv;
        deps.audioOwners = owners;
        // The programme is looked up again every 10 ms, so a test that moves `now` sees the effect
        // almost at once.
        deps.programmeIntervalMs = 10;
        // Reads the member at each call instead of copying its value, so assigning `now` later
        // moves the clock of a controller that already exists.
        deps.nowSeconds = [this] { return now; };
        ctr = std::make_unique<LivePlayerCtr>(std::move(deps));
        // Without onInit() the list, index and toast logic still runs, so those tests can use
        // addresses that nobody serves.
        if (withPlayer)
            ctr->onInit();
        // The reference is good until the next make() or the end of the rig, since the rig owns
        // the controller.
        return *ctr;
    }

    // Hands the list over and waits until the first open has been answered.
    void start(const LiveListBean &list, int group = 0, int channel = 0)
    {
        // The end of this wait does not mean a picture: the state can reach MAIN later, so callers
        // poll status() after it.
        QCoro::waitFor(ctr->setLiveList(group, channel, list));
    }

    KStatusType status() const { return ctr->pageState().status; }
    QString liveUrl(const QString &name) const { return server.url(u"/live/"_s + name + u".ts"_s).toString(); }
    void serveLive(const QString &name, const QString &colour = u"red"_s)
    {
        server.streamRoute("GET", u"/live/"_s + name + u".ts"_s,
                           MediaStreams::liveTs(TestMedia::liveChannelArgs(colour)));
    }
    // Registered by path alone. mpvFallback() asks for the same path with a token query and still
    // gets the 404.
    void serveDead(const QString &name) { server.route("*", u"/dead/"_s + name, FixtureResponse::empty(404)); }
    QString deadUrl(const QString &name) const { return server.url(u"/dead/"_s + name).toString(); }
};

// An ffmpeg process that feeds one of the live peers; stopped with the test.
struct FfmpegPeer
{
    QProcess process;
    bool start(const QStringList &args)
    {
        // ffmpeg's error output goes to the test's own error stream, where it helps to explain a
        // failed row.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The common flags come first because ffmpeg expects the output target last, and callers
        // end `args` with it. -nostdin keeps ffmpeg from reading the terminal of the test run.
        process.start(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-nostdin"_s} + args);
        // True means only that the process runs. Whether it already serves anything has to be
        // checked separately, as reachesMain() does for the playlist and the port.
        return process.waitForStarted(10000);
    }
    ~FfmpegPeer() { stopServerProcess(process, 2000); }
};

// Input and encoder arguments without an output; callers append the format and the target. -re
// stands before each input because it applies per input, and it slows reading to real time, so the
// result behaves like a broadcast. At 25 frames per second, -g 25 gives a key frame at least every
// second, so 2 s HLS segments can be cut where they should be.
QStringList liveTestPattern()
{
    return {u"-re"_s,         u"-f"_s,      u"lavfi"_s,   u"-i"_s,        u"testsrc2=size=320x180:rate=25"_s,
            u"-re"_s,         u"-f"_s,      u"lavfi"_s,   u"-i"_s,        u"sine=frequency=440:sample_rate=48000"_s,
            u"-c:v"_s,        u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-tune"_s,
            u"zerolatency"_s, u"-g"_s,      u"25"_s,      u"-pix_fmt"_s,  u"yuv420p"_s,
            u"-c:a"_s,        u"aac"_s};
}

// 20 s of the test pattern, H.264 only, as `dir`/rtsp.mp4.
QString liveRtspClip(const QString &dir)
{
    // A finished file, so it is encoded as fast as possible without -re: 20 s at 25 frames per
    // second are 500 frames.
    const QString path = QDir(dir).filePath(u"rtsp.mp4"_s);
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"testsrc2=size=320x180:rate=25"_s, u"-t"_s, u"20"_s, u"-c:v"_s, u"libx264"_s, u"-g"_s,
                               u"25"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-an"_s, path});
    // A timeout or a non-zero exit code gives a null string, which the caller tests with
    // isEmpty(). The exit code is looked at only once the process has finished.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 ? path : QString();
}

// Whether a TCP socket listens on `port` of this machine (read from /proc, without connecting).
QByteArray liveGuideXml(const QString &channel, const QList<std::pair<QString, QString>> &programmes)
{
    // Builds an XMLTV guide with a single channel c1 whose display name is `channel`. The name is
    // inserted without escaping, so it must not contain XML markup. Start and stop are
    // yyyyMMddHHmmss and are marked as UTC by the +0000 offset.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n<channel id=\"c1\"><display-name>"
                     + channel.toUtf8() + "</display-name></channel>\n";
    // Numbers the titles in list order from 0: the first pair becomes p0, the second p1. The tests
    // recognise programmes by these titles.
    int n = 0;
    for (const auto &[start, stop] : programmes)
        xml += "<programme start=\"" + start.toUtf8() + " +0000\" stop=\"" + stop.toUtf8()
               + " +0000\" channel=\"c1\"><title>p" + QByteArray::number(n++) + "</title></programme>\n";
    return xml + "</tv>\n";
}

qint64 liveUtc(const QString &yyyyMMddHHmmss)
{
    // fromString() reads the text as local time. Setting the spec to UTC afterwards keeps the
    // clock reading and changes only its zone, so 20240101200000 gives 1704139200 on any machine.
    // Without that step the result would be off from the guide's +0000 times by the local offset.
    QDateTime t = QDateTime::fromString(yyyyMMddHHmmss, u"yyyyMMddHHmmss"_s);
    t.setTimeSpec(Qt::UTC);
    return t.toSecsSinceEpoch();
}

} // namespace

// Every kind of live peer plays to its first duration through the controller and real libmpv.
class LivePeersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reachesMain_data()
    {
        // The value picks the branch in reachesMain(). The last branch there is a plain else, so a
        // new kind of peer needs its own branch or it would run as RTSP.
        QTest::addColumn<QString>("peer");
        QTest::newRow("HLS sliding window on nginx") << u"hls"_s;
        QTest::newRow("MPEG-TS over HTTP from ffmpeg") << u"http-ts"_s;
        QTest::newRow("UDP MPEG-TS") << u"udp"_s;
        QTest::newRow("RTSP from GStreamer") << u"rtsp"_s;
    }
    void reachesMain()
    {
        QFETCH(QString, peer);
        LiveRig rig;
        // Locals are destroyed in reverse order: ffmpeg stops before nginx does and before the
        // directory it writes to is removed.
        QTemporaryDir root;
        NginxFixture nginx;
        FfmpegPeer ffmpeg;
        QProcess rtsp;
        QString url;
        if (peer == u"hls"_s) {
            // The directory has to exist before ffmpeg writes its playlist and segments into it.
            QDir(root.path()).mkpath(u"live"_s);
            nginx.setStaticRoot(root.path());
            QString error;
            QVERIFY2(nginx.start(&error), qPrintable(error));
            const QString playlist = QDir(root.path()).filePath(u"live/index.m3u8"_s);
            // Segments of 2 s with 3 in the list make a window of about 6 s. Older segments are
            // deleted from disk, so the player has to follow the moving playlist.
            QVERIFY(ffmpeg.start(liveTestPattern()
                                 + QStringList{u"-f"_s, u"hls"_s, u"-hls_time"_s, u"2"_s, u"-hls_list_size"_s, u"3"_s,
                                               u"-hls_flags"_s, u"delete_segments"_s, playlist}));
            // The window holds two segments before the channel is opened.
            QTRY_VERIFY_WITH_TIMEOUT(
                QFile::exists(playlist) &&
                    [&] {
                        // The file is opened afresh at each poll because ffmpeg keeps rewriting
                        // it. Each segment has one #EXTINF line, so two of them mean about 4 s of
                        // stream are ready.
                        QFile f(playlist);
                        return f.open(QIODevice::ReadOnly) && f.readAll().count("#EXTINF") >= 2;
                    }(),
                20000);
            url = nginx.plainUrl() + u"/live/index.m3u8"_s;
        } else if (peer == u"http-ts"_s) {
            const quint16 port = freeLoopbackPort();
            url = u"http://127.0.0.1:%1/live.ts"_s.arg(port);
            // With -listen 1 ffmpeg acts as the HTTP server itself, so the address given as output
            // is also the one the player opens.
            QVERIFY(ffmpeg.start(liveTestPattern() + QStringList{u"-f"_s, u"mpegts"_s, u"-listen"_s, u"1"_s, url}));
            // ffmpeg serves one client only: no probe connection, the listening socket is looked up.
            QTRY_VERIFY_WITH_TIMEOUT(loopbackPortHeldBy(port, ffmpeg.process.processId()), 10000);
        } else if (peer == u"udp"_s) {
            const quint16 port = freeLoopbackPort();
            url = u"udp://127.0.0.1:%1"_s.arg(port);
            // UDP needs no listener, so ffmpeg can start sending at once and there is no readiness
            // to wait for. 1316 bytes are seven MPEG-TS packets of 188 bytes, which fit into one
            // Ethernet frame. The option belongs to the sender, so the player gets the address
            // without it.
            QVERIFY(ffmpeg.start(liveTestPattern() + QStringList{u"-f"_s, u"mpegts"_s, url + u"?pkt_size=1316"_s}));
        } else {
            const QString clip = liveRtspClip(root.path());
            QVERIFY(!clip.isEmpty());
            const quint16 port = freeLoopbackPort();
            // The third argument is the mount name and has to match the path of the address built
            // below.
            rtsp.start(QStringLiteral(TEST_RTSP_SERVER_BIN), {clip, QString::number(port), u"live"_s});
            // The server prints a "ready" line when it can be used. Opening the channel before
            // that could fail for want of a listener.
            QVERIFY(rtsp.waitForReadyRead(10000));
            QCOMPARE(rtsp.readLine().trimmed(), QByteArray("ready"));
            url = u"rtsp://127.0.0.1:%1/live"_s.arg(port);
        }
        rig.addLibrary();
        LivePlayerCtr &ctr = rig.make();
        // Attached before start(), so the very first open is counted too.
        QSignalSpy opened(&ctr, &LivePlayerCtr::sourceOpened);
        rig.start(liveOneChannel(rig.library.idValue(), {url}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), KStatusType::MAIN, 30000);
        // One open and no toast mean that the peer played at the first attempt, not after a
        // failure and another try.
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.at(0).at(1).toBool());
        QVERIFY2(rig.toasts.isEmpty(), qPrintable(rig.toasts.join(u", "_s)));
        QVERIFY(ctr.player()->value().duration() > KDuration(0));
        // Only the RTSP row starts this process; in the other rows it is not running and there is
        // nothing to stop.
        if (rtsp.state() != QProcess::NotRunning)
            stopServerProcess(rtsp, 2000);
    }
};

// Which headers go with an address, and what a failing source gives way to.
class LiveSourcesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The fixture server sees the host alone as referer and the library's agent, or the default
    // agent when the list's library record is gone.
    void headersReachTheServer_data()
    {
        QTest::addColumn<bool>("libraryKept");
        QTest::newRow("library with its own agent") << true;
        QTest::newRow("library record gone") << false;
    }
    void headersReachTheServer()
    {
        QFETCH(bool, libraryKept);
        LiveRig rig;
        rig.serveLive(u"ch"_s);
        rig.addLibrary(u"TavolenLiveTest/2.5"_s);
        // rig.library keeps the id after the deletion, so the list below names a library that the
        // database no longer has.
        if (!libraryKept)
            QVERIFY(QCoro::waitFor(LibraryRepository(rig.database, &rig.settings).deleteLibrary(rig.library)).ok());
        LivePlayerCtr &ctr = rig.make();
        QSignalSpy opening(&ctr, &LivePlayerCtr::sourceOpening);
        rig.start(liveOneChannel(rig.library.idValue(), {rig.liveUrl(u"ch"_s) + u"?token=abc"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), KStatusType::MAIN, 20000);
        // Requests are looked up by path, without the token query that the player sent along.
        const QList<FixtureRequest> asked = rig.server.requestsTo(u"/live/ch.ts"_s);
        QVERIFY(!asked.isEmpty());
        // The bare host, without scheme, port, path or token.
        QCOMPARE(asked.first().header("referer"), QByteArray("127.0.0.1"));
        QCOMPARE(asked.first().header("User-Agent"),
                 libraryKept ? QByteArray("TavolenLiveTest/2.5") : UserAgentService::defaultAgent().toUtf8());
        // The address reaches the engine as it stands: no stream cache in between.
        QCOMPARE(opening.size(), 1);
        QCOMPARE(opening.at(0).at(0).toString(), rig.liveUrl(u"ch"_s) + u"?token=abc"_s);
        // A QVariantMap sorts its keys and upper case comes before lower case, so User-Agent
        // stands before referer. Comparing the whole list also shows that no third header is
        // passed.
        QCOMPARE(opening.at(0).at(1).toMap().keys(), (QStringList{u"User-Agent"_s, u"referer"_s}));
    }

    // mpv's failure of the current address: the next source, or "play_fail" twice at the last,
    // and then the error state with the engine's reason (masked, without the address).
    void mpvFallback_data()
    {
        QTest::addColumn<int>("deadCount");
        QTest::addColumn<bool>("liveLast");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<int>("finalSource");
        const QString fail = translate(u"play_fail"_s);
        // n is the index, from 0, of the source moved to. When source 0 fails the text carries 1,
        // and in the first row the second move carries 2, which is also the final index.
        const auto switched = [](int n) { return formatPlaceholders(translate(u"switch_source"_s), {{u"n"_s, n}}); };
        QTest::newRow("dead, dead, live") << 2 << true << QStringList{fail, switched(1), fail, switched(2)} << 2;
        QTest::newRow("one dead source") << 1 << false << QStringList{fail, fail} << 0;
    }
    void mpvFallback()
    {
        QFETCH(int, deadCount);
        QFETCH(bool, liveLast);
        QFETCH(QStringList, toasts);
        QFETCH(int, finalSource);
        LiveRig rig;
        LogCapture logs;
        rig.addLibrary();
        QStringList urls;
        for (int i = 0; i < deadCount; ++i) {
            rig.serveDead(u"d%1.ts"_s.arg(i));
            // The token differs per source, so a leak in the log can be traced to its address.
            urls << rig.deadUrl(u"d%1.ts?token=secret%1"_s.arg(i));
        }
        if (liveLast) {
            rig.serveLive(u"ok"_s);
            urls << rig.liveUrl(u"ok"_s);
        }
        LivePlayerCtr &ctr = rig.make();
        QSignalSpy opening(&ctr, &LivePlayerCtr::sourceOpening);
        rig.start(liveOneChannel(rig.library.idValue(), urls));
        // With a live source at the end, MAIN marks the end of the run. With dead sources only
        // there is no MAIN to wait for, so the number of toasts is the mark.
        if (liveLast)
            QTRY_COMPARE_WITH_TIMEOUT(rig.status(), KStatusType::MAIN, 20000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(rig.toasts.size(), toasts.size(), 20000);
        // Nothing more comes: no retry of the last source, no wrap to the first.
        QTest::qWait(300);
        QCOMPARE(rig.toasts, toasts);
        QCOMPARE(ctr.sourceIndex(), finalSource);
        // Each address was opened exactly once.
        QCOMPARE(opening.size(), urls.size());
        // The failed address is in the error log, its secret masked.
        QVERIFY(logs.count(u"/dead/d0.ts"_s, LogLevel::Error) > 0);
        // Searches the whole captured log at every level, not just the error line found above.
        QVERIFY(!logs.allText().contains(u"secret0"_s));
        QCOMPARE(ctr.playFailed(), !liveLast);
        QCOMPARE(rig.status(), liveLast ? KStatusType::MAIN : KStatusType::ERROR);
        if (!liveLast) {
            const QString reason = ctr.failureReason();
            QVERIFY2(reason.contains(u"404"_s), qPrintable(reason));
            QVERIFY2(!reason.contains(u"secret"_s) && !reason.contains(u"(http"_s), qPrintable(reason));
        }
    }

    // An engine error that does not name the current address: mpv only logs it, the other
    // engines toast it; no source moves. One that names it moves on (the other engines toast
    // the error itself first).
    void errorPolicy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("namesCurrent");
        QTest::addColumn<int>("toastCount");
        QTest::addColumn<int>("finalSource");
        QTest::newRow("mpv, another address") << u"MPV"_s << false << 0 << 0;
        QTest::newRow("system, another address") << u"EXO"_s << false << 1 << 0;
        // The two toasts are the engine's error and one more that goes with the move to source 1.
        QTest::newRow("system, current address") << u"EXO"_s << true << 2 << 1;
        QTest::newRow("MDK, current address") << u"MDK"_s << true << 2 << 1;
        QTest::newRow("AV, current address") << u"AV"_s << true << 2 << 1;
        // An engine kind the controller does not know gets neither a toast nor a move, even though
        // the error names the current address.
        QTest::newRow("unknown kind, current address") << u"XYZ"_s << true << 0 << 0;
    }
    void errorPolicy()
    {
        QFETCH(QString, kind);
        QFETCH(bool, namesCurrent);
        QFETCH(int, toastCount);
        QFETCH(int, finalSource);
        LiveRig rig;
        rig.addLibrary();
        const QStringList urls{rig.deadUrl(u"a.ts"_s), rig.deadUrl(u"b.ts"_s)};
        // Without a player no engine can report errors of its own, so those passed to
        // onPlayerError() below are the only ones.
        LivePlayerCtr &ctr = rig.make(kind, false);
        rig.start(liveOneChannel(rig.library.idValue(), urls));
        QCOMPARE(ctr.sourceIndex(), 0);
        // Attached after the first open, so it counts just the opens caused by the error: 0 if the
        // source stays, 1 if it moves from 0 to 1. That is why its size can be compared with
        // finalSource.
        QSignalSpy opening(&ctr, &LivePlayerCtr::sourceOpening);
        // The address is embedded in a longer message, as an engine would report it. The other
        // address is not among the channel's sources.
        ctr.onPlayerError(u"open failed: "_s + (namesCurrent ? urls[0] : rig.deadUrl(u"other.ts"_s)));
        // If finalSource is 0 this passes at once, so the wait after it is what would catch a late
        // move.
        QTRY_COMPARE(ctr.sourceIndex(), finalSource);
        QTest::qWait(50); // no further move or toast follows
        QCOMPARE(rig.toasts.size(), toastCount);
        QCOMPARE(opening.size(), finalSource);
        // An empty error text adds no toast, whatever the engine.
        ctr.onPlayerError(QString());
        QCOMPARE(rig.toasts.size(), toastCount);
    }

    // An engine that cannot start answers "play_fail" instead of loading for ever.
    void failedEngineStart()
    {
        LiveRig rig;
        rig.addLibrary();
        rig.serveLive(u"ch"_s);
        // The source itself works, so the failure can only come from the option that mpv rejects
        // at start-up.
        LivePlayerCtr &ctr = rig.make(u"MPV"_s, true, {{"no-such-option-of-mpv", "1"}});
        rig.start(liveOneChannel(rig.library.idValue(), {rig.liveUrl(u"ch"_s)}));
        QTRY_COMPARE(rig.toasts, QStringList{translate(u"play_fail"_s)});
        QCOMPARE(rig.status(), KStatusType::ERROR);
        QVERIFY(ctr.playFailed());
        // A broken engine is not the fault of the source, so no further source is tried.
        QCOMPARE(ctr.sourceIndex(), 0);
    }

    // An older open that ends after a newer one changes nothing: the newer channel plays.
    void newerOpenWins_data()
    {
        QTest::addColumn<bool>("slowPause");
        QTest::newRow("the audio player pauses late") << true;
        QTest::newRow("the engine opens late") << false;
    }
    void newerOpenWins()
    {
        QFETCH(bool, slowPause);
        LiveRig rig;
        HeldAudioOwner owner;
        rig.addLibrary();
        rig.serveLive(u"c0"_s, u"red"_s);
        rig.serveLive(u"c2"_s, u"blue"_s);
        if (slowPause)
            rig.serveLive(u"c1"_s, u"lime"_s);
        else
            rig.server.route("GET", u"/live/c1.ts"_s, [](const FixtureRequest &) {
                // The request for c1 is left hanging, which keeps the engine in the middle of the
                // older open while the newer one starts.
                FixtureResponse r;
                r.hang = true;
                return r;
            });
        LivePlayerCtr &ctr = rig.make(u"MPV"_s, true, {}, {&owner});
        rig.start(liveListOf(rig.library.idValue(), {3},
                             [&rig](int, int c) { return QStringList{rig.liveUrl(u"c%1"_s.arg(c))}; }));
        // Channel 0 has to play first, so that both opens below are switches away from a running
        // channel.
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), KStatusType::MAIN, 20000);
        QSignalSpy opening(&ctr, &LivePlayerCtr::sourceOpening);
        // Holds the very next pause. If the first open made call 1, heldCall becomes 2: the older
        // open waits there, and the newer one makes call 3 and passes.
        if (slowPause)
            owner.heldCall = owner.calls + 1;
        // Shared with the coroutine, so the flag still exists if a failed check ends the test
        // while the older open is pending.
        const std::shared_ptr<bool> olderDone = std::make_shared<bool>(false);
        // The lambda captures nothing and takes parameters instead: a coroutine copies its
        // parameters into its own frame, while captures would vanish with the temporary lambda.
        // The task is not awaited here. It runs until its first suspension and goes on from the
        // event loop.
        [](LivePlayerCtr *c, std::shared_ptr<bool> done) -> QCoro::Task<> {
            auto playing = c->playSource(0, std::optional<int>(0), std::optional<int>(1));
            co_await std::move(playing);
            *done = true;
        }(&ctr, olderDone);
        // Makes sure the engine has really asked for c1 before the newer open begins; otherwise
        // the two might never overlap.
        if (!slowPause)
            QTRY_COMPARE(rig.server.requestsTo(u"/live/c1.ts"_s).size(), 1);
        QCoro::waitFor(ctr.playSource(0, std::optional<int>(0), std::optional<int>(2)));
        // Opened only after the newer open has ended, so the older one resumes last, which is the
        // order under test. In the row with the slow engine no pause waits and this changes
        // nothing.
        owner.gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(*olderDone, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), KStatusType::MAIN, 20000);
        QTest::qWait(300); // the older open must not come back over the newer one
        QCOMPARE(ctr.channelIndex(), 2);
        QCOMPARE(ctr.channelName(), u"g0c2"_s);
        QVERIFY2(rig.toasts.isEmpty(), qPrintable(rig.toasts.join(u", "_s)));
        QCOMPARE(rig.status(), KStatusType::MAIN);
        // The last address handed to the engine is the newer channel's.
        QVERIFY(!opening.isEmpty());
        QCOMPARE(opening.last().at(0).toString(), rig.liveUrl(u"c2"_s));
        // An open that was overtaken during its pause gives up before the engine gets its address.
        // In the other row one request is expected, since the engine was already loading c1.
        if (slowPause)
            QCOMPARE(rig.server.requestsTo(u"/live/c1.ts"_s).size(), 0);
    }
};

// Channel steps through groups of 5, 3 and 8 channels, with wrap-around.
class LiveChannelStepsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void steps_data()
    {
        // Expected targets follow from the group sizes. The last channel of group 1 is 2 and that
        // of group 2 is 7, so going back from 2/0 gives 1/2, and going back from 0/0 wraps to 2/7.
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("toGroup");
        QTest::addColumn<int>("toChannel");
        QTest::newRow("previous from 0 of group 2") << 2 << 0 << false << 1 << 2;
        QTest::newRow("next from the last of the last group") << 2 << 7 << true << 0 << 0;
        QTest::newRow("previous from 0/0") << 0 << 0 << false << 2 << 7;
        QTest::newRow("next from a group's last channel") << 0 << 4 << true << 1 << 0;
        QTest::newRow("next inside a group") << 1 << 1 << true << 1 << 2;
        QTest::newRow("previous inside a group") << 2 << 5 << false << 2 << 4;
    }
    void steps()
    {
        QFETCH(int, group);
        QFETCH(int, channel);
        QFETCH(bool, next);
        QFETCH(int, toGroup);
        QFETCH(int, toChannel);
        LiveRig rig;
        rig.addLibrary();
        LivePlayerCtr &ctr = rig.make(u"MPV"_s, false);
        // Two sources per channel, so that a start on source 1 is possible. There is no player, so
        // nothing has to answer at these addresses.
        rig.start(liveListOf(rig.library.idValue(), {5, 3, 8}, [](int g, int c) {
            return QStringList{u"http://127.0.0.1:9/%1/%2/a"_s.arg(g).arg(c),
                               u"http://127.0.0.1:9/%1/%2/b"_s.arg(g).arg(c)};
        }));
        // Starts on source 1 on purpose: a step has to go back to source 0, and from source 0 the
        // last check would prove nothing.
        QCoro::waitFor(ctr.playSource(1, std::optional<int>(group), std::optional<int>(channel)));
        QCOMPARE(ctr.sourceIndex(), 1);
        if (next)
            ctr.playNextChannel();
        else
            ctr.playPreviousChannel();
        // A step returns before the move is complete, so the indexes are polled.
        QTRY_COMPARE(ctr.groupIndex(), toGroup);
        QTRY_COMPARE(ctr.channelIndex(), toChannel);
        QCOMPARE(ctr.sourceIndex(), 0);
    }

    void noGroups()
    {
        LiveRig rig;
        rig.addLibrary();
        LivePlayerCtr &ctr = rig.make(u"MPV"_s, false);
        // The groups field is never assigned here, which is a different case from a list with
        // groups but no channels.
        LiveListBean empty;
        empty.libraryId = rig.library.idValue();
        rig.start(empty);
        QCOMPARE(rig.toasts, QStringList{translate(u"no_play_link"_s)});
        // Attached after start(), so it sees only what the two steps do.
        QSignalSpy moved(&ctr, &LivePlayerCtr::indexesChanged);
        ctr.playNextChannel();
        ctr.playPreviousChannel();
        QTest::qWait(20); // no move follows
        QCOMPARE(moved.size(), 0);
        QCOMPARE(ctr.title(), QString());
    }
};

// The programme on air through EpgService and a guide file on the fixture server.
class LiveGuideTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void programmeOnAir_data()
    {
        // `at` is the clock at the first open and `later` the time it is moved to while the
        // channel plays. An empty `later` ends the row after the first check.
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("later");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Programmes p0 20:00:00-21:00:00 and p1 22:00:00-23:00:00.
        QTest::newRow("start of p0 included") << u"20240101200000"_s << QString() << u"p0"_s << QString();
        QTest::newRow("stop of p0 included") << u"20240101210000"_s << QString() << u"p0"_s << QString();
        // 21:30 lies between the stop of p0 at 21:00 and the start of p1 at 22:00. No programme is
        // on air then, and the shown one is kept instead of cleared.
        QTest::newRow("ended p0 stays across the gap")
            << u"20240101203000"_s << u"20240101213000"_s << u"p0"_s << u"p0"_s;
        // The clock lands exactly on the start of p1, which already counts as on air.
        QTest::newRow("p1 follows once it starts") << u"20240101203000"_s << u"20240101220000"_s << u"p0"_s << u"p1"_s;
    }
    void programmeOnAir()
    {
        QFETCH(QString, at);
        QFETCH(QString, later);
        QFETCH(QString, first);
        QFETCH(QString, second);
        LiveRig rig;
        rig.addLibrary();
        rig.server.route("GET", u"/guide.xml"_s,
                         FixtureResponse::text(liveGuideXml(u"CCTV-1"_s,
                                                            {{u"20240101200000"_s, u"20240101210000"_s},
                                                             {u"20240101220000"_s, u"20240101230000"_s}})));
        rig.server.streamRoute("GET", u"/seg.ts"_s, MediaStreams::file(TestMedia::segmentTs(), 1.0, "video/mp2t"));
        // The guide address has to be saved before reloadApis(). Reloading takes in the list but
        // fetches no guide yet, which is why the first open below still finds none.
        rig.settings.saveEpgApiList({EpgApiBean{u"guide"_s, rig.server.url(u"/guide.xml"_s).toString(), 1}});
        QCoro::waitFor(rig.epg->reloadApis());
        rig.now = liveUtc(at);
        LogCapture logs;
        LivePlayerCtr &ctr = rig.make();
        // Used for both sources, so the second open below can go to source 1 and still play.
        const QString seg = rig.server.url(u"/seg.ts"_s).toString();
        // The first open finds no guide yet and starts loading it.
        rig.start(liveOneChannel(rig.library.idValue(), {seg, seg}));
        QVERIFY(!ctr.hasEpg());
        QVERIFY(!ctr.programmeTimerActive());
        QVERIFY(logs.contains(u"节目单数量 null"_s));
        // Once loaded, the channel that plays looks again, without another open; the programme on
        // air shows with the guide.
        QTRY_COMPARE_WITH_TIMEOUT(rig.epg->guides().size(), 1, 10000);
        QTRY_VERIFY(ctr.hasEpg());
        QVERIFY(logs.contains(u"节目单数量 2"_s));
        QCOMPARE(ctr.currentEpg()->programmes.size(), 2);
        // The timer runs only while the channel has a guide; it was still off before the guide
        // came in.
        QVERIFY(ctr.programmeTimerActive());
        QVERIFY(ctr.hasProgramme());
        QCOMPARE(ctr.currentProgramme()->title, first);
        // The next open finds it at once too.
        QCoro::waitFor(ctr.playSource(1, std::nullopt, std::nullopt));
        QVERIFY(ctr.hasEpg());
        QVERIFY(ctr.programmeTimerActive());
        QVERIFY(ctr.hasProgramme());
        QCOMPARE(ctr.currentProgramme()->title, first);
        if (!later.isEmpty()) {
            // Nothing but the clock changes: no open and no call to the controller. The running
            // programme timer has to notice it alone.
            rig.now = liveUtc(later);
            QTRY_COMPARE(ctr.currentProgramme()->title, second);
        }
    }

    void channelWithoutGuide()
    {
        LiveRig rig;
        LogCapture logs;
        rig.addLibrary();
        rig.server.route("GET", u"/guide.xml"_s,
                         FixtureResponse::text(liveGuideXml(u"CCTV-1"_s,
                                                            {{u"20240101200000"_s, u"20240101210000"_s}})));
        rig.settings.saveEpgApiList({EpgApiBean{u"guide"_s, rig.server.url(u"/guide.xml"_s).toString(), 1}});
        QCoro::waitFor(rig.epg->reloadApis());
        // The guide is fully loaded before the channel opens, so its absence below comes from the
        // channel's name and not from a load still under way.
        QCoro::waitFor(rig.epg->loadAllEpg());
        LivePlayerCtr &ctr = rig.make(u"MPV"_s, false);
        rig.start(liveOneChannel(rig.library.idValue(), {u"http://127.0.0.1:9/x.ts"_s}, u"Other <b>TV</b>"_s));
        ctr.loadEpg();
        QVERIFY(!ctr.hasEpg());
        // The page gets an invalid value, not an empty map, so it can tell that there is no guide.
        QVERIFY(!ctr.currentEpgValue().isValid());
        QVERIFY(!ctr.programmeTimerActive());
        QVERIFY(logs.contains(u"节目单数量 null"_s));
        // Names go to the page as they are; it shows them as plain text.
        QCOMPARE(ctr.title(), u"group0 - Other <b>TV</b>"_s);
    }
};

// The opener, what the page reads, and the close.
class LivePlayerPageSideTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The route opens at once with the controller registered; the route's release closes it.
    void openerHandsTheControllerToTheRoute()
    {
        LiveRig rig;
        rig.addLibrary();
        ServiceRegistry registry;
        // Does not own the controller; it turns null when the controller is destroyed, which the
        // end of the test relies on.
        QPointer<LivePlayerCtr> shown;
        ServiceRegistry::Owner route = registry.newOwner();
        // Declared ahead of registration because the route callback captures it by reference. It
        // is set by the time openLivePlayer() runs that callback.
        LivePlayerOpener *opener = nullptr;
        QStringList routes;
        auto factory = [&rig] {
            LivePlayerCtr::Deps deps;
            deps.settings = &rig.settings;
            deps.database = &rig.database;
            deps.toast = &rig.toastService;
            deps.player.settings = &rig.settings;
            deps.player.mpvOptions = testMpvOptions();
            return std::make_unique<LivePlayerCtr>(std::move(deps));
        };
        opener = registry.registerService(std::make_unique<LivePlayerOpener>(registry, factory,
                                                                             [&](const QString &name) {
                                                                                 routes << name;
                                                                                 // Adopting happens inside the openLivePlayer() call,
                                                                                 // so the controller has to be registered before the
                                                                                 // route is asked for. From here on the route owns
                                                                                 // it.
                                                                                 shown = opener->adopt(route);
                                                                                 return true;
                                                                             }));
        QVERIFY(opener->openLivePlayer(0, 1, liveListOf(rig.library.idValue(), {2}, [](int, int c) {
                                           return QStringList{u"http://127.0.0.1:9/%1.ts"_s.arg(c)};
                                       })));
        QCOMPARE(routes, QStringList{u"/livePlayer"_s});
        QVERIFY(shown);
        // Made with its player when registered; the list is there before the library is read.
        QVERIFY(shown->player());
        QCOMPARE(shown->groupCount(), 1);
        // The indexes are set only once the library has been read, so this is polled, unlike the
        // group count above.
        QTRY_COMPARE(shown->channelIndex(), 1);
        QCOMPARE(shown->title(), u"group0 - g0c1"_s);
        // A controller can be handed over once; a second adopt() gets nothing.
        QVERIFY(!opener->adopt(route));
        // Has to be fetched before the release, which destroys the controller at once.
        const QPointer<KPlayer> player = shown->player();
        registry.releaseOwner(route);
        QVERIFY(!shown);
        liveWaitDisposed(player);
    }

    // On source 2 of channel 0 the information panel shows channel 0, with no card for the
    // pseudo-tracks; the guide reaches the page as plain maps.
    void pageReadsPlainValues()
    {
        LiveRig rig;
        rig.addLibrary();
        rig.serveLive(u"ch"_s);
        LivePlayerCtr &ctr = rig.make();
        // With two dead sources before the live one, playback ends on source 2 of channel 0. The
        // two indexes differ, so reading the panel's channel by the source index would show up.
        // Only channel 0 gets a cover, which the check below looks for.
        LiveListBean list = liveListOf(rig.library.idValue(), {2}, [&rig](int, int) {
            return QStringList{rig.deadUrl(u"x.ts"_s), rig.deadUrl(u"y.ts"_s), rig.liveUrl(u"ch"_s)};
        });
        (*(*list.groups)[0].channels)[0].cover = u"http://127.0.0.1:9/logo0.png"_s;
        rig.serveDead(u"x.ts"_s);
        rig.serveDead(u"y.ts"_s);
        rig.start(list);
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), KStatusType::MAIN, 20000);
        QCOMPARE(ctr.sourceIndex(), 2);
        // The picture size can become known after MAIN is reached, so it is polled separately.
        QTRY_VERIFY_WITH_TIMEOUT(!ctr.resolutionText().isEmpty(), 10000);
        QCOMPARE(ctr.resolutionText(), u"320x180"_s);
        const QVariantMap info = ctr.liveInfo();
        QCOMPARE(info.value(u"name"_s).toString(), u"g0c0"_s);
        QCOMPARE(info.value(u"cover"_s).toString(), u"http://127.0.0.1:9/logo0.png"_s);
        const QVariantList sections = info.value(u"sections"_s).toList();
        QCOMPARE(sections.size(), 2);
        // Counts real tracks by leaving out those with the id "auto", "no" or none. Tracks auto,
        // no and 1 would give 1, and the panel has to show that many cards.
        int realVideo = 0;
        for (const KVideoTrack &t : ctr.getVideoTracks().value_or(QList<KVideoTrack>{}))
            realVideo += t.id.isEmpty() || t.id == u"auto"_s || t.id == u"no"_s ? 0 : 1;
        QCOMPARE(sections.at(0).toMap().value(u"cards"_s).toList().size(), realVideo);
        QVERIFY(realVideo >= 1);
        // The audio cards carry no codec line.
        const QVariantList audioCards = sections.at(1).toMap().value(u"cards"_s).toList();
        QVERIFY(!audioCards.isEmpty());
        for (const QVariant &card : audioCards)
            QVERIFY(!card.toStringList().join(u'\n').contains(translate(u"codec"_s) + u": "_s));

        // Close: the player goes, the programme timer stops.
        const QPointer<KPlayer> player = ctr.player();
        ctr.onClose();
        liveWaitDisposed(player);
        QVERIFY(!ctr.player());
        QVERIFY(!ctr.programmeTimerActive());
        // Without a player the video section still exists, but it carries a "missing" text.
        QVERIFY(ctr.liveInfo().value(u"sections"_s).toList().at(0).toMap().value(u"missing"_s).toString()
                == translate(u"no_video_info"_s));
    }

    void guideAsMaps()
    {
        LiveRig rig;
        rig.addLibrary();
        rig.server.route("GET", u"/guide.xml"_s,
                         FixtureResponse::text(liveGuideXml(u"g0c0"_s, {{u"20240101200000"_s, u"20240101210000"_s}})));
        // As in the other guide tests, the list is saved first, then reloaded, then the guides are
        // loaded. The guide's display name g0c0 equals the generated channel name, and that is how
        // the channel finds it.
        rig.settings.saveEpgApiList({EpgApiBean{u"guide"_s, rig.server.url(u"/guide.xml"_s).toString(), 1}});
        QCoro::waitFor(rig.epg->reloadApis());
        QCoro::waitFor(rig.epg->loadAllEpg());
        // Half an hour into p0, so there is a programme on air to show.
        rig.now = liveUtc(u"20240101203000"_s);
        LivePlayerCtr &ctr = rig.make(u"MPV"_s, false);
        rig.start(liveListOf(rig.library.idValue(), {1},
                             [](int, int) { return QStringList{u"http://127.0.0.1:9/a"_s}; }));
        ctr.loadEpg();
        const QVariantMap epg = ctr.currentEpgValue().toMap();
        QCOMPARE(epg.value(u"displayName"_s).toString(), u"g0c0"_s);
        const QVariantList programmes = epg.value(u"programmes"_s).toList();
        QCOMPARE(programmes.size(), 1);
        // The start reaches the page as seconds since the epoch, not as the guide's text.
        QCOMPARE(programmes.at(0).toMap().value(u"start"_s).toLongLong(), liveUtc(u"20240101200000"_s));
        QTRY_VERIFY(ctr.hasProgramme());
        QCOMPARE(ctr.currentProgrammeValue().toMap().value(u"title"_s).toString(), u"p0"_s);
    }
};

TEST_CLASS(LivePeersTest);
TEST_CLASS(LivePlayerPageSideTest);
TEST_CLASS(LiveSourcesTest);
TEST_CLASS(LiveChannelStepsTest);
TEST_CLASS(LiveGuideTest);

#include "tst_liveplayerctr.moc"
