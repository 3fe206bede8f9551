// Time to the first video frame of the program's player (KPlayer on the mpv engine, its picture
// through mpv's software render API, as the offscreen surface draws it) beside two peers: a plain
// libmpv client doing the same open (bench_mpv_client, the floor) and the mpv command-line player.
// Every run is a fresh process; the player sides open several times in it, so the figures hold the
// in-process open (creation to first frame) and exec to the first frame. One warm-up round is
// dropped, the sides take turns, for a local file and the same file over loopback HTTP.
//
// Usage: bench_player [rounds=5]
#include "core/platform/mpvlibrary.h"
#include "core/settings/settingservice.h"
#include "player/kplayer.h"
#include "player/engines/mpvplayerdriver.h"
#include "player/mpv/mpvsoftwarerenderer.h"
#include "player/mpv/mpvvideoviewcontroller.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 5;
constexpr int kOpensPerProcess = 4;
constexpr int kTimeoutMs = 30000;
const QByteArray kChildMark = "first-frame";
// What the mpv command-line player logs (at "v" level) when it has shown its first frame.
const QByteArray kCliMark = "first video frame after restart shown";

// Serves one file over HTTP/1.1 on 127.0.0.1, with single byte ranges.
class FileServer : public QObject
{
public:
    explicit FileServer(QString path)
        : m_path(std::move(path))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return u"http://127.0.0.1:%1/media.mp4"_s.arg(m_server.serverPort()); }

private:
    void serve(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const qint64 size = f.size();
        qint64 from = 0;
        const qsizetype r = head.toLower().indexOf("range: bytes=");
        if (r >= 0)
            from = head.mid(r + 13).split('-').first().toLongLong();
        from = std::clamp<qint64>(from, 0, size);
        f.seek(from);
        const QByteArray body = f.readAll();
        QByteArray reply = r >= 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        reply += "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(body.size())
                 + "\r\n";
        if (r >= 0)
            reply += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(size - 1) + "/"
                     + QByteArray::number(size) + "\r\n";
        reply += "\r\n";
        s->write(reply + body);
    }

    QString m_path;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The child: `opens` KPlayers one after another in this one process, each created, given a
// software picture (attached before the open, as the video surface does) and opened; its first
// rendered frame ends the open. Prints "first-frame" at the first one's first frame (the parent
// measures exec to that line) and "open-ms <ms>" for each: from creating the player to its first
// frame, the same points as bench_mpv_client's. libmpv is loaded before the first clock starts,
// as the client has it linked before its own: the program loads it once its first frame is up,
// before any player opens. Exec to the first frame counts the load on both sides.
int runChild(const QString &url, int opens)
{
    if (!MpvLibrary::ensureLoaded())
        return 5;
    SettingService settings;
    for (int i = 0; i < opens; ++i) {
        QElapsedTimer timer;
        timer.start();
        KPlayer::Deps deps;
        deps.settings = &settings;
        deps.mpvOptions = {{"ao", "null"}};
        // For finding where an open's time goes: mpv's own log with its timestamps.
        if (const QByteArray log = qgetenv("BENCH_MPV_LOG"); !log.isEmpty())
            deps.mpvOptions.append({"log-file", log + ".kplayer." + QByteArray::number(i)});
        KPlayer player(deps, KPlayerCallbacks{});
        auto *mpv = qobject_cast<MpvPlayerDriver *>(player.driver());
        if (!mpv || !mpv->videoController())
            return 2;
        MpvSoftwareRenderer renderer(mpv->videoController()->core());
        QObject context;
        QEventLoop loop;
        double ms = -1;
        renderer.create(
            [&] {
                QMetaObject::invokeMethod(
                    &context,
                    [&] {
                        if (ms < 0 && renderer.frameReady() && !renderer.render(QSize(64, 27)).isNull()) {
                            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                            loop.quit();
                        }
                    },
                    Qt::QueuedConnection);
            },
            true);
        auto opening = player.open({}, true, url);
        if (!QCoro::waitFor(std::move(opening)))
            return 3;
        if (ms < 0) {
            QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (ms < 0)
            return 4;
        if (i == 0)
            std::printf("%s\n", kChildMark.constData());
        std::printf("open-ms %.2f\n", ms);
        std::fflush(stdout);
    }
    return 0;
}

struct SideRun
{
    double execToFirstFrameMs = -1;
    std::vector<double> opensMs; // the child's own "open-ms" lines, in order
};

// Starts `program args` and measures the milliseconds until `mark` appears on its output. With
// `toTheEnd` the process then runs on to its end for its "open-ms" lines; otherwise it is killed
// at the mark. Its teardown is never part of a figure.
SideRun runSide(const QString &program, const QStringList &args, const QByteArray &mark, const QProcessEnvironment &env,
                bool toTheEnd)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    SideRun run;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    // The loopback server lives on this thread: keep its event loop running meanwhile.
    while (timer.elapsed() < kTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        output += process.readAll();
        if (run.execToFirstFrameMs < 0 && output.contains(mark)) {
            run.execToFirstFrameMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            if (!toTheEnd)
                break;
        }
        if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
            break;
    }
    process.kill();
    process.waitForFinished(5000);
    output += process.readAll();
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("open-ms "))
            run.opensMs.push_back(line.mid(8).trimmed().toDouble());
    }
    return run;
}

QString listOf(const std::vector<double> &values)
{
    QString text;
    for (double v : values)
        text += QString::number(v, 'f', 0) + u' ';
    return text.trimmed();
}

double ratio(double a, double b)
{
    return a > 0 && b > 0 ? a / b : 0.0;
}

} // namespace

int main(int argc, char *argv[])
{
    // No window is shown: the picture is rendered in software.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == u"--child"_s)
        return runChild(arguments[2], std::max(1, arguments[3].toInt()));
    const int rounds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : kRounds;

    QTemporaryDir dir;
    const QString media = dir.filePath(u"media.mp4"_s);
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s,
                               u"error"_s,
                               u"-y"_s,
                               u"-f"_s,
                               u"lavfi"_s,
                               u"-i"_s,
                               u"testsrc=size=1920x800:rate=24:duration=12"_s,
                               u"-f"_s,
                               u"lavfi"_s,
                               u"-i"_s,
                               u"sine=duration=12"_s,
                               u"-c:v"_s,
                               u"libx264"_s,
                               u"-preset"_s,
                               u"veryfast"_s,
                               u"-c:a"_s,
                               u"aac"_s,
                               u"-movflags"_s,
                               u"+faststart"_s,
                               u"-shortest"_s,
                               media});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const bool haveCli = !QStandardPaths::findExecutable(u"mpv"_s).isEmpty();
    FileServer server(media);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    const QString self = QCoreApplication::applicationFilePath();
    const QString opens = QString::number(kOpensPerProcess);

    std::printf("first video frame, 12 s 1920x800 H.264 + AAC; medians of %d interleaved rounds after one warm-up "
                "round (ms)\n",
                rounds);
    std::printf("  KPlayer:     this program's player in a child process, mpv engine, software picture attached "
                "before the open\n");
    std::printf("  mpv client:  bench_mpv_client, a plain libmpv client (client + software render API) doing the "
                "same open\n");
    std::printf("  mpv CLI:     --no-config --vo=null --ao=null, stopped at \"%s\", its exit not measured\n",
                kCliMark.constData());
    std::printf("  in-process:  from creating the player to its first rendered frame, opens 2..%d of each process "
                "(the first is the cold one; libmpv is loaded before it on both sides)\n",
                kOpensPerProcess);
    QFile load(u"/proc/loadavg"_s);
    if (load.open(QIODevice::ReadOnly))
        std::printf("  load average at the start: %s\n", load.readLine().trimmed().constData());

    const std::pair<const char *, QString> sources[] = {{"file", media}, {"http", server.url()}};
    for (const auto &[name, url] : sources) {
        const auto ours = [&] { return runSide(self, {u"--child"_s, url, opens}, kChildMark, env, true); };
        const auto floor = [&] { return runSide(QStringLiteral(MPV_CLIENT_BIN), {url, opens}, kChildMark, env, true); };
        const auto cli = [&] {
            if (!haveCli)
                return SideRun{};
            return runSide(u"mpv"_s,
                           {u"--no-config"_s, u"--load-scripts=no"_s, u"--ytdl=no"_s, u"--vo=null"_s, u"--ao=null"_s,
                            u"--msg-level=all=error,cplayer=v"_s, url},
                           kCliMark, env, false);
        };
        // Warm-up: the page cache, the loader's caches, the server's first connection.
        ours();
        floor();
        cli();
        std::vector<double> oursExec, floorExec, cliExec, oursCold, floorCold, oursWarm, floorWarm;
        const auto keep = [](const SideRun &r, std::vector<double> &exec, std::vector<double> &cold,
                             std::vector<double> &warm) {
            if (r.execToFirstFrameMs >= 0)
                exec.push_back(r.execToFirstFrameMs);
            for (size_t i = 0; i < r.opensMs.size(); ++i)
                (i == 0 ? cold : warm).push_back(r.opensMs[i]);
        };
        std::vector<double> none;
        for (int i = 0; i < rounds; ++i) {
            // The order turns each round, so no side always runs right after the same other.
            for (int k = 0; k < 3; ++k) {
                switch ((i + k) % 3) {
                case 0:
                    keep(ours(), oursExec, oursCold, oursWarm);
                    break;
                case 1:
                    keep(floor(), floorExec, floorCold, floorWarm);
                    break;
                default:
                    keep(cli(), cliExec, none, none);
                    break;
                }
            }
        }
        const double oe = median(oursExec), fe = median(floorExec), ce = median(cliExec);
        const double oc = median(oursCold), fc = median(floorCold);
        const double ow = median(oursWarm), fw = median(floorWarm);
        std::printf("\n[%s]\n", name);
        std::printf("  %-34s %9s %11s %9s   %-22s %s\n", "", "KPlayer", "mpv client", "ratio", "goal", "runs");
        std::printf("  %-34s %9.1f %11.1f %8.2fx   %-22s %s | %s\n", "in-process open, warm", ow, fw, ratio(ow, fw),
                    "<= 1.00x mpv client", qPrintable(listOf(oursWarm)), qPrintable(listOf(floorWarm)));
        std::printf("  %-34s %9.1f %11.1f %8.2fx   %-22s %s | %s\n", "in-process open, first of process", oc, fc,
                    ratio(oc, fc), "<= 1.00x mpv client", qPrintable(listOf(oursCold)), qPrintable(listOf(floorCold)));
        std::printf("  %-34s %9.1f %11.1f %8.2fx   %-22s %s | %s\n", "exec to first frame", oe, fe, ratio(oe, fe), "-",
                    qPrintable(listOf(oursExec)), qPrintable(listOf(floorExec)));
        if (haveCli)
            std::printf("  %-34s %9.1f %11s %8.2fx   %-22s %s\n", "exec to first frame, mpv CLI", ce, "", ratio(oe, ce),
                        "(KPlayer / mpv CLI)", qPrintable(listOf(cliExec)));
        else
            std::printf("  %-34s (no mpv on this machine)\n", "exec to first frame, mpv CLI");
    }
    return 0;
}
