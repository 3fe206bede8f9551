// Time from KPlayer::open to the first decoded frame, for a local file and for the same file over
// loopback HTTP, beside the mpv command-line player's time to its first frame in the same run.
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
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 5;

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
    return v.empty() ? 0 : v[v.size() / 2];
}

// One KPlayer per run; the first frame is the first one mpv's render API has ready.
double kplayerFirstFrame(SettingService &settings, const QString &url)
{
    KPlayer::Deps deps;
    deps.settings = &settings;
    deps.mpvOptions = {{"ao", "null"}};
    KPlayer player(deps, KPlayerCallbacks{});
    auto *mpv = qobject_cast<MpvPlayerDriver *>(player.driver());
    MpvSoftwareRenderer renderer(mpv->videoController()->core());
    QObject context;
    bool ready = false;
    renderer.create(
        [&] {
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    if (!ready && renderer.frameReady()) {
                        renderer.render(QSize(64, 27));
                        ready = true;
                    }
                },
                Qt::QueuedConnection);
        },
        true);
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(player.open({}, false, url));
    while (!ready && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    QCoro::waitFor(player.stop());
    return ready ? ms : -1;
}

double cliRun(const QStringList &args);

double cliFirstFrame(const QString &url)
{
    // Without user scripts and youtube-dl probing, like the libmpv players.
    return cliRun({u"--no-config"_s, u"--load-scripts=no"_s, u"--ytdl=no"_s, u"--vo=null"_s, u"--ao=null"_s,
                   u"--frames=1"_s, u"--really-quiet"_s, url});
}

double cliRun(const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess mpv;
    mpv.start(u"mpv"_s, args);
    // The loopback server lives on this thread: keep its event loop running meanwhile.
    while (mpv.state() != QProcess::NotRunning && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (mpv.state() != QProcess::NotRunning) {
        mpv.kill();
        mpv.waitForFinished();
        return -1;
    }
    if (mpv.exitCode() != 0)
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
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
    SettingService settings;

    std::printf("first decoded frame of a 12 s 1920x800 H.264 file, median of %d runs (ms)\n", kRuns);
    std::printf("%-10s %16s %26s\n", "source", "KPlayer.open", "mpv CLI (process, total)");
    const std::pair<const char *, QString> sources[] = {{"file", media}, {"http", server.url()}};
    for (const auto &[name, url] : sources) {
        std::vector<double> ours, cli;
        for (int i = 0; i < kRuns; ++i) {
            ours.push_back(kplayerFirstFrame(settings, url));
            if (haveCli)
                cli.push_back(cliFirstFrame(url));
        }
        if (haveCli)
            std::printf("%-10s %16.1f %26.1f\n", name, median(ours), median(cli));
        else
            std::printf("%-10s %16.1f %26s\n", name, median(ours), "(mpv not installed)");
    }
    if (haveCli) {
        std::vector<double> startup;
        for (int i = 0; i < kRuns; ++i)
            startup.push_back(cliRun({u"--no-config"_s, u"--version"_s}));
        std::printf("%-10s %16s %26.1f   (mpv --version: process start and exit alone)\n", "none", "-", median(startup));
    }
    return 0;
}
