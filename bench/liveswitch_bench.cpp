// Channel switch of the live player: from the channel key (LivePlayerCtr.playNextChannel, what the
// page's Down key runs) to the first rendered frame of the next channel, over two kinds of live
// peer on loopback: MPEG-TS over HTTP (ffmpeg encoding while it sends) and an HLS sliding window
// that ffmpeg writes into an nginx root. Beside it, in the same run and on the same addresses, the
// mpv command-line player's time from exec to its first frame. Then the peak resident memory of
// this process after 100 switches.
//
// Usage: bench_liveswitch [switches-timed=10]
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "player/liveplay/liveplayerctr.h"
#include "player/engines/mpvplayerdriver.h"
#include "player/mpv/mpvsoftwarerenderer.h"
#include "player/mpv/mpvvideoviewcontroller.h"
#include "procstatus.h"
#include "support/fixtureserver.h"
#include "support/mediastreams.h"
#include "support/nginxfixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Upper bound for one wait, used both for the controller's first frame and for the mpv process. A
// run that reaches it is reported as -1, not as 30000.
constexpr int kTimeoutMs = 30000;
constexpr int kMemorySwitches = 100;
// Text searched for in mpv's log. It is matched literally, so an mpv that words this message
// differently would give -1 for each run.
const QByteArray kLiveCliMark = "first video frame after restart shown";

// Input and encoder arguments shared by both kinds of peer; the caller adds the output format.
// Each -re applies only to the -i after it, so picture and sound are both paced at real time. With
// -g 25 at 25 frames per second there is a keyframe each second, which bounds how long a joining
// player waits for one and lets the HLS writer cut at 2 s.
QStringList liveBenchPattern(const QString &colour)
{
    return {u"-re"_s,
            u"-f"_s,
            u"lavfi"_s,
            u"-i"_s,
            u"testsrc2=size=640x360:rate=25,drawbox=c=%1:t=20"_s.arg(colour),
            u"-re"_s,
            u"-f"_s,
            u"lavfi"_s,
            u"-i"_s,
            u"sine=frequency=440:sample_rate=48000"_s,
            u"-c:v"_s,
            u"libx264"_s,
            u"-preset"_s,
            u"ultrafast"_s,
            u"-tune"_s,
            u"zerolatency"_s,
            u"-g"_s,
            u"25"_s,
            u"-pix_fmt"_s,
            u"yuv420p"_s,
            u"-c:a"_s,
            u"aac"_s};
}

// Takes a copy because it sorts. An even count gives the upper of the two middle values: for 10,
// 20, 30, 40 the index is 4 / 2 = 2, so the result is 30. An empty set gives -1, the same mark as
// a run without a frame.
double liveMedian(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The mpv command-line player on `url`: exec to its first shown frame, -1 when it shows none.
double liveCliFirstFrame(const QString &url)
{
    QProcess process;
    // Merging puts stderr into what readAll returns, so the mark is found on whichever stream mpv
    // logs to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QElapsedTimer timer;
    // Started before the process, so that process creation and mpv's own start-up count in the
    // figure.
    timer.start();
    // The cplayer=v level lets the player core's verbose lines through, among which the mark is
    // looked for; other modules are held to errors.
    process.start(u"mpv"_s, {u"--no-config"_s, u"--load-scripts=no"_s, u"--ytdl=no"_s, u"--vo=null"_s, u"--ao=null"_s,
                             u"--msg-level=all=error,cplayer=v"_s, url});
    double ms = -1;
    while (timer.elapsed() < kTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        // Output is accumulated, since one read may end in the middle of the mark.
        output += process.readAll();
        if (output.contains(kLiveCliMark)) {
            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
        // An mpv that fails to start or exits early ends the wait here instead of using up the
        // timeout. Unread bytes keep the loop going for one more pass, in case the mark is among
        // them.
        if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
            break;
    }
    // A live address has no end, so mpv has to be stopped. The wait lets the process finish before
    // its QProcess is destroyed.
    process.kill();
    process.waitForFinished(5000);
    return ms;
}

// The live player's controller with its mpv picture rendered in software, as the offscreen
// surface draws it.
struct LiveBenchPlayer
{
    QTemporaryDir home;
    SettingService settings;
    // The options are filled in by a lambda called on the spot, so the credential store is already
    // off when the service is constructed.
    DatabaseService database{[] {
        DatabaseService::Options o;
        o.useCredentialStore = false;
        return o;
    }()};
    HttpClientFactory http{&settings};
    std::unique_ptr<LivePlayerCtr> ctr;
    std::unique_ptr<MpvSoftwareRenderer> renderer;
    QObject context;
    // Set by the render callback and cleared by switchNext. Together with armed it decides which
    // frame ends a measurement.
    bool frameSeen = false;
    bool armed = false;

    // Must succeed before any other method is used. It returns false when the driver is not the
    // mpv one, has no video controller, or the renderer cannot be created.
    bool start()
    {
        QCoro::waitFor(database.init());
        // Saved before the controller is built, so the setting is in place when onInit runs.
        settings.saveHardware(false);
        LivePlayerCtr::Deps deps;
        deps.settings = &settings;
        deps.database = &database;
        deps.driverServices = DriverServices{&http, &settings, nullptr, nullptr};
        deps.player.settings = &settings;
        deps.player.mpvOptions = {{"ao", "null"}};
        ctr = std::make_unique<LivePlayerCtr>(std::move(deps));
        ctr->onInit();
        auto *mpv = qobject_cast<MpvPlayerDriver *>(ctr->player()->driver());
        if (!mpv || !mpv->videoController())
            return false;
        renderer = std::make_unique<MpvSoftwareRenderer>(mpv->videoController()->core());
        // Connected before a channel list is set, so the very first open is seen too. A failed
        // open leaves armed false, and the wait then runs on until a later open succeeds or the
        // timeout ends it.
        QObject::connect(ctr.get(), &LivePlayerCtr::sourceOpened, &context, [this](quint64, bool ok) {
            if (ok)
                armed = true;
        });
        return renderer->create(
            [this] {
                // Queued to the context object, so rendering happens from its thread's event loop
                // and not inside the renderer's callback. Frames are therefore noticed only while
                // something pumps events, as waitFrame does.
                QMetaObject::invokeMethod(
                    &context,
                    [this] {
                        // Only a frame rendered after the new address opened counts.
                        if (armed && !frameSeen && renderer->frameReady() && !renderer->render(QSize(64, 36)).isNull())
                            frameSeen = true;
                        else if (!armed)
                            renderer->frameReady();
                    },
                    Qt::QueuedConnection);
            },
            true);
    }

    // Does not clear frameSeen, so it returns at once if a frame has already been counted. The
    // first call after start relies on the initial false; later ones rely on switchNext.
    bool waitFrame()
    {
        QElapsedTimer timer;
        timer.start();
        while (!frameSeen && timer.elapsed() < kTimeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        return frameSeen;
    }

    // The channel key: the next channel, and the milliseconds to its first frame (-1: none).
    double switchNext()
    {
        // Both flags are cleared before the key is sent, so a late frame of the old channel cannot
        // end the new measurement.
        frameSeen = false;
        armed = false;
        QElapsedTimer timer;
        timer.start();
        ctr->playNextChannel();
        return waitFrame() ? static_cast<double>(timer.nsecsElapsed()) / 1e6 : -1;
    }
};

// One group with one channel per address, and a single address per channel, so a channel has no
// alternative source to fall back on.
LiveListBean liveBenchList(const QStringList &urls)
{
    LiveListBean list;
    LiveGroupBean group;
    group.groupName = u"bench"_s;
    QList<LiveChannelBean> channels;
    for (int i = 0; i < urls.size(); ++i) {
        LiveChannelBean c;
        c.name = u"channel %1"_s.arg(i);
        c.urls = {urls[i]};
        channels.append(c);
    }
    group.channels = channels;
    list.groups = QList<LiveGroupBean>{group};
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before the application object exists, because Qt picks its platform plugin during
    // construction. A platform chosen by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // libmpv requires the C numeric locale, and the application constructor applies the
    // environment's locale on Unix, so this has to come after it.
    std::setlocale(LC_NUMERIC, "C");
    // Text that is not a number converts to 0 and is raised to 1, so at least one switch is timed.
    const int timed = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    QTemporaryDir dir;
    // Redirected before any settings or database service is created, which keeps the run away from
    // the user's own configuration and data.
    qputenv("XDG_CONFIG_HOME", dir.filePath(u"config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(u"data"_s).toUtf8());
    const bool haveCli = !QStandardPaths::findExecutable(u"mpv"_s).isEmpty();

    // MPEG-TS over HTTP: every request starts an encoder of its own.
    FixtureServer server;
    server.listen();
    server.streamRoute("GET", u"/a.ts"_s, MediaStreams::liveTs(liveBenchPattern(u"red"_s)));
    server.streamRoute("GET", u"/b.ts"_s, MediaStreams::liveTs(liveBenchPattern(u"blue"_s)));
    const QStringList tsUrls{server.url(u"/a.ts"_s).toString(), server.url(u"/b.ts"_s).toString()};

    // HLS: two sliding windows of 2 s segments, written while the benchmark runs.
    QDir(dir.path()).mkpath(u"www/a"_s);
    QDir(dir.path()).mkpath(u"www/b"_s);
    NginxFixture nginx;
    nginx.setStaticRoot(dir.filePath(u"www"_s));
    QString error;
    if (!nginx.start(&error)) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(error));
        return 1;
    }
    // Held by pointer because a QProcess can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString &name : {u"a"_s, u"b"_s}) {
        auto p = std::make_unique<QProcess>();
        // Four listed segments of 2 s make a window of about 8 s, and older segments are deleted
        // as it slides.
        p->start(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-nostdin"_s}
                                  + liveBenchPattern(name == u"a"_s ? u"red"_s : u"blue"_s)
                                  + QStringList{u"-f"_s, u"hls"_s, u"-hls_time"_s, u"2"_s, u"-hls_list_size"_s, u"4"_s,
                                                u"-hls_flags"_s, u"delete_segments"_s,
                                                dir.filePath(u"www/%1/index.m3u8"_s.arg(name))});
        writers.push_back(std::move(p));
    }
    const QStringList hlsUrls{nginx.plainUrl() + u"/a/index.m3u8"_s, nginx.plainUrl() + u"/b/index.m3u8"_s};
    // Two segments in each window before the first open.
    QElapsedTimer waited;
    waited.start();
    // Each #EXTINF line stands for one finished segment. A playlist that does not exist yet counts
    // as not ready.
    const auto windowsReady = [&] {
        for (const QString &name : {u"a"_s, u"b"_s}) {
            QFile f(dir.filePath(u"www/%1/index.m3u8"_s.arg(name)));
            if (!f.open(QIODevice::ReadOnly) || f.readAll().count("#EXTINF") < 2)
                return false;
        }
        return true;
    };
    while (!windowsReady() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::printf("live channel switch: channel key -> first rendered frame of the next channel (ms), medians of %d "
                "switches after one warm-up\n",
                timed);
    std::printf("  LivePlayerCtr: mpv engine, software picture; mpv CLI: --vo=null --ao=null, exec to \"%s\"\n",
                kLiveCliMark.constData());
    // The encoders share the machine with the players, so the load is printed to help judge the
    // figures.
    QFile load(u"/proc/loadavg"_s);
    if (load.open(QIODevice::ReadOnly))
        std::printf("  load average at the start: %s\n", load.readLine().trimmed().constData());
    std::printf("  %-26s %10s %10s %8s   %s\n", "peer", "switch", "mpv CLI", "ratio", "switch runs");

    const std::pair<const char *, QStringList> peers[] = {{"MPEG-TS over HTTP", tsUrls},
                                                          {"HLS sliding window", hlsUrls}};
    for (const auto &[name, urls] : peers) {
        LiveBenchPlayer player;
        if (!player.start()) {
            std::fprintf(stderr, "no mpv player\n");
            return 1;
        }
        QCoro::waitFor(player.ctr->setLiveList(0, 0, liveBenchList(urls)));
        // Lets the first channel show a picture, so that the warm-up switch leaves a playing
        // channel.
        player.waitFrame();
        player.switchNext(); // warm-up
        std::vector<double> ours, cli;
        QString runs;
        for (int i = 0; i < timed; ++i) {
            const double ms = player.switchNext();
            // A run without a frame stays out of the median but still appears as -1 in the list of
            // runs.
            if (ms >= 0)
                ours.push_back(ms);
            runs += QString::number(ms, 'f', 0) + u' ';
            if (haveCli) {
                const double c = liveCliFirstFrame(urls[i % urls.size()]);
                if (c >= 0)
                    cli.push_back(c);
            }
        }
        const double o = liveMedian(ours);
        const double c = liveMedian(cli);
        // A ratio above 1 means the controller took longer: 300 ms against 200 ms prints 1.50x. It
        // prints 0.00x when either median is missing, for example without an mpv command.
        std::printf("  %-26s %10.1f %10.1f %7.2fx   %s\n", name, o, c, o > 0 && c > 0 ? o / c : 0.0,
                    qPrintable(runs.trimmed()));
        std::fflush(stdout);
        player.ctr->onClose();
        // Half a second of event processing lets work queued by the close run before the player is
        // destroyed and the next peer starts.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Memory: one controller switching 100 times between the two MPEG-TS channels.
    {
        LiveBenchPlayer player;
        if (!player.start())
            return 1;
        QCoro::waitFor(player.ctr->setLiveList(0, 0, liveBenchList(tsUrls)));
        player.waitFrame();
        // Read once the first channel is playing, so the baseline already includes a loaded
        // player.
        const qint64 before = procStatusKiB("VmRSS:");
        // Without the reset the peak would also cover the timed runs above; when it fails, the
        // printed label says the peak is of the process.
        const bool reset = resetPeakRss();
        int shown = 0;
        for (int i = 0; i < kMemorySwitches; ++i)
            shown += player.switchNext() >= 0 ? 1 : 0;
        std::printf("memory, %d switches over MPEG-TS (%d reached a frame): VmRSS before %lld KiB, after %lld KiB, "
                    "peak %s %lld KiB\n",
                    kMemorySwitches, shown, static_cast<long long>(before),
                    static_cast<long long>(procStatusKiB("VmRSS:")),
                    reset ? "since the first switch" : "of the process",
                    static_cast<long long>(procStatusKiB("VmHWM:")));
        player.ctr->onClose();
    }
    for (auto &w : writers) {
        w->terminate();
        w->waitForFinished(3000);
    }
    return 0;
}
