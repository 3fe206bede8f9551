// The desktop's media controls (MPRIS) during plain playback: 60 s of a tone through the shared
// audio player inside a private session bus, once with the media controls on and once with them
// off (the floor), each under a dbus-monitor that counts what reaches the bus. Printed: the
// PropertiesChanged signals by property, the Seeked signals, the player's position events per
// second and the UI thread's CPU time per second of playback.
//
// Usage: bench_audiocontrols [seconds=60]
#include "core/async/background.h"
#include "core/platform/mprisbridge.h"
#include "music/audioplayerservice.h"
#include "player/api/audioplayerowner.h"
#include "player/kplayer.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A music service that plays one song and counts the position events it hears.
class BenchOwner : public AudioPlayerOwner
{
public:
    int positions = 0;
    void onPosition(KDuration) override { ++positions; }
    std::optional<AudioMediaItem> buildMediaItem(KDuration duration) override
    {
        AudioMediaItem item;
        item.id = u"http://127.0.0.1:9/Audio/1/stream.mp3?static=true&api_key=SECRET1"_s;
        item.title = u"Sine A"_s;
        item.artist = u"X"_s;
        item.album = u"Y"_s;
        if (duration > KDuration(0))
            item.duration = duration;
        return item;
    }
};

struct Side
{
    QMap<QString, int> changedProperties;
    int propertiesChanged = 0;
    int seeked = 0;
    bool secretSeen = false;
    double positionsPerSecond = 0;
    double cpuMsPerSecond = 0;
};

Side runSide(const QString &file, bool mediaControls, int seconds)
{
    Side side;
    QProcess monitor;
    monitor.start(u"dbus-monitor"_s, {u"--session"_s});
    monitor.waitForStarted();
    if (!QTest::qWaitFor([&monitor] { return monitor.bytesAvailable() > 0; }, 5000))
        std::fprintf(stderr, "dbus-monitor printed nothing\n");
    {
        AudioPlayerService::Deps deps;
        deps.mpvOptions = {{"ao", "null"}};
        deps.mediaControls = mediaControls;
        AudioPlayerService service(std::move(deps));
        BenchOwner owner;
        QCoro::waitFor(service.init());
        owner.setAudioPlayer(&service);
        QCoro::waitFor(service.play(&owner, {}, true, file));
        if (!QTest::qWaitFor([&service] { return service.player() && service.player()->value().isPlaying(); }, 10000))
            std::fprintf(stderr, "the tone did not start\n");
        const int positionsBefore = owner.positions;
        const double cpuBefore = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(seconds * 1000);
        const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
        side.cpuMsPerSecond = (threadCpuMs() - cpuBefore) / elapsed;
        side.positionsPerSecond = (owner.positions - positionsBefore) / elapsed;
        owner.setAudioPlayer(nullptr);
        service.onClose();
    }
    QTest::qWait(300);
    monitor.terminate();
    monitor.waitForFinished();
    const QString out = QString::fromUtf8(monitor.readAll());
    side.secretSeen = out.contains(u"SECRET1"_s);
    const QStringList blocks = out.split(QRegularExpression(u"\n(?=\\S)"_s));
    for (const QString &b : blocks) {
        if (!b.startsWith(u"signal"_s))
            continue;
        if (b.contains(u"member=Seeked"_s))
            ++side.seeked;
        if (!b.contains(u"member=PropertiesChanged"_s) || !b.contains(u"org.mpris.MediaPlayer2.Player"_s))
            continue;
        ++side.propertiesChanged;
        // The changed properties are the top-level keys: the first entry of each "dict entry(" at
        // the outer indentation.
        static const QRegularExpression top(u"\n      dict entry\\(\n         string \"([A-Za-z]+)\""_s);
        for (auto it = top.globalMatch(b); it.hasNext();)
            side.changedProperties[it.next().captured(1)] += 1;
    }
    return side;
}

void print(const char *name, const Side &s)
{
    std::printf(
        "%-14s PropertiesChanged %3d  Seeked %d  position events/s %6.1f  UI-thread CPU %.3f ms/s  secret on bus: %s\n",
        name, s.propertiesChanged, s.seeked, s.positionsPerSecond, s.cpuMsPerSecond, s.secretSeen ? "YES" : "no");
    if (!s.changedProperties.isEmpty()) {
        std::printf("%-14s   by property:", "");
        for (auto it = s.changedProperties.cbegin(); it != s.changedProperties.cend(); ++it)
            std::printf(" %s %d", qPrintable(it.key()), it.value());
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("TAVOLEN_BENCH_IN_BUS")) {
        // A private session bus of its own: nothing else talks on it.
        qputenv("TAVOLEN_BENCH_IN_BUS", "1");
        QStringList args{u"--"_s};
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        QCoreApplication app(argc, argv);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(u"dbus-run-session"_s, args);
        p.waitForFinished(-1);
        return p.exitCode();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 60;

    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(u"tone.mp3"_s);
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s,
                 {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                  u"sine=f=440:d="_s + QString::number(seconds + 20), u"-metadata"_s, u"title=Sine A"_s, file});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    std::printf("bench_audiocontrols: %d s of a tone through the shared audio player (libmpv, ao=null), "
                "private session bus, dbus-monitor counting\n",
                seconds);
    const Side floor = runSide(file, false, seconds);
    const Side bridge = runSide(file, true, seconds);
    print("controls off", floor);
    print("controls on", bridge);
    std::printf("UI-thread CPU above the floor: %.3f ms/s\n", bridge.cpuMsPerSecond - floor.cpuMsPerSecond);
    return 0;
}
