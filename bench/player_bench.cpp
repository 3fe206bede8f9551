// Time from starting a process to its first video frame: the program's player (KPlayer on the mpv
// engine, its picture through mpv's software render API, as the offscreen surface draws it) beside
// the mpv command-line player. Both sides start a fresh process for every run and are stopped at
// their first frame, for a local file and for the same file over loopback HTTP; the runs of both
// sides alternate so a busy machine weighs on both alike.
#include "core/settings/settingservice.h"
#include "player/kplayer.h"
#include "player/mpvplayerdriver.h"
#include "player/mpvsoftwarerenderer.h"
#include "player/mpvvideoviewcontroller.h"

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

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 5;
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

// The child: one KPlayer in a fresh process. Its picture (a software render context) is attached
// before the open, as the video surface does; the first frame rendered ends the run.
int runChild(const QString &url)
{
    SettingService settings;
    KPlayer::Deps deps;
    deps.settings = &settings;
    deps.mpvOptions = {{"ao", "null"}};
    KPlayer player(deps, KPlayerCallbacks{});
    auto *mpv = qobject_cast<MpvPlayerDriver *>(player.driver());
    if (!mpv || !mpv->videoController())
        return 2;
    MpvSoftwareRenderer renderer(mpv->videoController()->core());
    QObject context;
    renderer.create(
        [&] {
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    if (renderer.frameReady() && !renderer.render(QSize(64, 27)).isNull()) {
                        std::fwrite(kChildMark.constData(), 1, static_cast<size_t>(kChildMark.size()), stdout);
                        std::fputc('\n', stdout);
                        std::fflush(stdout);
                        // The run ends here; the parent stops the process.
                        std::_Exit(0);
                    }
                },
                Qt::QueuedConnection);
        },
        true);
    auto opening = player.open({}, true, url);
    if (!QCoro::waitFor(std::move(opening)))
        return 3;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return 4;
}

// Starts `program args` and answers the milliseconds until `mark` appears on its output; the
// process is killed there (its teardown is not measured). -1 when it never came.
double timeToMark(const QString &program, const QStringList &args, const QByteArray &mark,
                  const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    double ms = -1;
    // The loopback server lives on this thread: keep its event loop running meanwhile.
    while (timer.elapsed() < kTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        output += process.readAll();
        if (output.contains(mark)) {
            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
        if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
            break;
    }
    process.kill();
    process.waitForFinished(5000);
    return ms;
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
    if (arguments.size() == 3 && arguments[1] == u"--child"_s)
        return runChild(arguments[2]);

    QTemporaryDir dir;
    const QString media = dir.filePath(u"media.mp4"_s);
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"testsrc=size=1920x800:rate=24:duration=12"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"sine=duration=12"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s,
                               u"-c:a"_s, u"aac"_s, u"-movflags"_s, u"+faststart"_s, u"-shortest"_s, media});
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

    std::printf("start of a fresh process to its first video frame, 12 s 1920x800 H.264 + AAC, median of %d runs (ms)\n",
                kRuns);
    std::printf("  KPlayer: this program as a child, mpv engine, software picture attached before the open\n");
    std::printf("  mpv CLI: --no-config --vo=null --ao=null, stopped at \"%s\"\n", kCliMark.constData());
    QFile load(u"/proc/loadavg"_s);
    if (load.open(QIODevice::ReadOnly))
        std::printf("  load average at the start: %s\n", load.readLine().trimmed().constData());
    std::printf("%-8s %12s %12s %10s   %s\n", "source", "KPlayer", "mpv CLI", "ratio", "runs (KPlayer | mpv CLI)");
    const std::pair<const char *, QString> sources[] = {{"file", media}, {"http", server.url()}};
    for (const auto &[name, url] : sources) {
        std::vector<double> ours, cli;
        for (int i = 0; i < kRuns; ++i) {
            ours.push_back(timeToMark(self, {u"--child"_s, url}, kChildMark, env));
            if (haveCli)
                cli.push_back(timeToMark(u"mpv"_s,
                                         {u"--no-config"_s, u"--load-scripts=no"_s, u"--ytdl=no"_s, u"--vo=null"_s,
                                          u"--ao=null"_s, u"--msg-level=all=error,cplayer=v"_s, url},
                                         kCliMark, env));
        }
        QString runs;
        for (double v : ours)
            runs += QString::number(v, 'f', 0) + u' ';
        runs += u"| "_s;
        for (double v : cli)
            runs += QString::number(v, 'f', 0) + u' ';
        const double a = median(ours);
        const double b = median(cli);
        if (haveCli)
            std::printf("%-8s %12.1f %12.1f %10.2f   %s\n", name, a, b, b > 0 ? a / b : 0.0, qPrintable(runs));
        else
            std::printf("%-8s %12.1f %12s %10s   %s\n", name, a, "(no mpv)", "-", qPrintable(runs));
    }
    return 0;
}
