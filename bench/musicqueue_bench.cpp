// The music queue of 5,000 songs with 3 KB of lyrics each (and a run where 20 of them carry a
// 500 KB base64 cover):
// - the longest UI-loop pause while playMusicList's save goes to disk, beside writing the same
//   bytes with QSaveFile on a worker (the floor) and beside the settings file rewrite on the UI
//   thread (QSettings setValue + sync, where the queue used to live);
// - the restore at start (read and decode) beside QJsonDocument::fromJson of the same text;
// - the play list sheet's first frame with 5,000 rows beside a plain ListView of 5,000 text rows.
// Medians of 5 runs. Runs under Xvfb by itself when there is no display.
#include "core/settings/deferredfilewriter.h"
#include "core/settings/settingservice.h"
#include "framestats.h"
#include "loopgapprobe.h"
#include "music/musicplayerservice.h"
#include "music/queue/musicplaylistcodec.h"
#include "support/tempxdg.h"
#include "xvfbrun.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QtConcurrent>

#include <clocale>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSongs = 5000;
constexpr int kRuns = 5;

// Builds the same list on each call: 12 songs to an album and 40 artists in rotation, so song 25
// is on album 2 by artist 25. The lyrics and the big cover are implicitly shared strings, held in
// memory once however many songs carry them.
QList<MusicBean> makeSongs(bool bigCovers)
{
    // 3 KB in UTF-8.
    const QString lyrics(1024, u'歌');
    // 375 * 1024 = 384,000 bytes become 512,000 base64 characters, which is the 500 KB.
    const QString bigCover = QString::fromLatin1(QByteArray(375 * 1024, 'x').toBase64());
    QList<MusicBean> songs;
    songs.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i) {
        MusicBean s;
        s.libraryId = 1;
        s.libraryName = u"local"_s;
        s.id = u"/music/album %1/song %2.flac"_s.arg(i / 12).arg(i);
        s.name = u"Song %1"_s.arg(i);
        s.url = s.id;
        s.album = u"Album %1"_s.arg(i / 12);
        ArtistBean artist;
        artist.libraryId = 1;
        artist.id = u"ar%1"_s.arg(i % 40);
        artist.name = u"Artist %1"_s.arg(i % 40);
        s.artist = QList<ArtistBean>{artist};
        s.lyrics = lyrics;
        s.duration = 200 + i % 100;
        // Hits songs 0, 250, ... 4750: 20 covers, about 10 MB of text in all.
        if (bigCovers && i % 250 == 0)
            s.cover = bigCover;
        songs.append(std::move(s));
    }
    return songs;
}

// Keeps handling events while it waits, so the probes and the saves go on running; false means
// that the time ran out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// A music player over its own settings and no libraries: a play ends at once.
struct MusicAlone
{
    // The order of these members matters: they are destroyed from the last to the first, so the
    // player goes before the settings it points to, and the settings before their directory.
    TempXdg xdg;
    SettingService settings;
    std::unique_ptr<MusicPlayerService> music;
    MusicAlone()
    {
        QCoro::waitFor(settings.init());
        MusicPlayerService::Deps deps;
        deps.settings = &settings;
        music = std::make_unique<MusicPlayerService>(std::move(deps));
    }
};

// playMusicList: its save is the work.
double saveStall(const QList<MusicBean> &songs)
{
    // A new player and new settings for each run, built before the probe starts, so neither setup
    // nor an earlier save counts.
    MusicAlone alone;
    MusicPlayerService &music = *alone.music;
    SettingService &settings = alone.settings;
    LoopGapProbe probe;
    probe.start();
    // The probe is already running, so the time this call itself holds the UI thread falls inside
    // the measured span.
    music.playMusicList(0, songs);
    waitUntil([&] { return !settings.isSavingMusicPlayList(); });
    return probe.stopMs();
}

// The bytes come in already encoded, so the floor holds the write alone. The worker captures the
// path and the bytes by value and uses none of this function's locals.
double workerFloor(const QByteArray &bytes)
{
    TempXdg xdg;
    const QString path = xdg.path() + u"/floor.json"_s;
    LoopGapProbe probe;
    probe.start();
    QFuture<bool> writing = QtConcurrent::run([path, bytes] {
        QString error;
        return DeferredFileWriter::writeWhole(path, bytes, &error);
    });
    // Polled from the event loop; QFuture::waitForFinished() would block this thread and become
    // the very pause being measured.
    waitUntil([&] { return writing.isFinished(); });
    return probe.stopMs();
}

double settingsFileRewrite(const QByteArray &bytes)
{
    TempXdg xdg;
    QSettings store(xdg.path() + u"/settings.ini"_s, QSettings::IniFormat);
    // Puts a file with another key on disk first, so the timed sync rewrites an existing file.
    store.setValue(u"other"_s, 1);
    store.sync();
    LoopGapProbe probe;
    probe.start();
    // Run from the event loop, so the rewrite blocks between two of its turns, as it would in a
    // running program.
    QTimer::singleShot(0, [&] {
        store.setValue(u"music_play_list"_s, QString::fromUtf8(bytes));
        store.sync();
    });
    // A zero timer fires well within these 50 ms, and a longer rewrite holds up the return, so the
    // locals captured by reference are still there when it runs.
    QTest::qWait(50);
    return probe.stopMs();
}

// Returns our time and the peer's, in that order, both in milliseconds.
std::pair<double, double> restore(const QList<MusicBean> &songs)
{
    TempXdg xdg;
    {
        // This first service is destroyed at the end of the block, before the second one is
        // created, so the list read below has to come from what was saved. The count check further
        // down reports a list that came back short.
        SettingService settings;
        QCoro::waitFor(settings.init());
        settings.saveMusicPlayListLater([songs] { return MusicPlayListCodec::encode(songs); });
    }
    SettingService settings;
    QCoro::waitFor(settings.init());
    QElapsedTimer t;
    // Started once init() is done: the figure covers fetching the text and decoding it, not
    // opening the settings.
    t.start();
    QString error;
    const QList<MusicBean> back = MusicPlayListCodec::decode(settings.getMusicPlayListText(), &error);
    const double ours = double(t.nsecsElapsed()) / 1e6;
    if (back.size() != songs.size())
        std::fprintf(stderr, "restore read %lld of %lld songs\n", qlonglong(back.size()), qlonglong(songs.size()));
    // Fetched before the clock restarts, so the peer's figure is the JSON parse alone.
    const QByteArray text = settings.getMusicPlayListText();
    t.restart();
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    const double peer = double(t.nsecsElapsed()) / 1e6;
    if (!doc.isArray())
        std::fprintf(stderr, "the saved text is no array\n");
    return {ours, peer};
}

// From the window's creation to its first frame.
double firstFrame(QQmlEngine &engine, const QString &file, const QVariantMap &properties)
{
    // Started before the component is made, so the figure includes loading the QML file as well as
    // building and drawing the window.
    QElapsedTimer t;
    t.start();
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/") + file));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
    auto *window = qobject_cast<QQuickWindow *>(made.get());
    // Also taken when creation failed, since the cast of a null object is null; the caller gets -1
    // in place of a time.
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
    }
    bool swapped = false;
    // The signal can come from the render thread. With the window as context the lambda runs on
    // the UI thread, so a plain bool is enough.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; });
    // If no frame comes, the wait ends after 10 s and about 10,000 ms is returned.
    waitUntil([&] { return swapped; }, 10000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> rerun = rerunUnderXvfb(argc, argv))
        return *rerun;
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    std::setlocale(LC_NUMERIC, "C");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);

    for (const bool bigCovers : {false, true}) {
        const QList<MusicBean> songs = makeSongs(bigCovers);
        // Encoded once, outside any timing, and written by both the worker floor and the settings
        // file rewrite.
        const QByteArray bytes = MusicPlayListCodec::encode(songs);
        std::vector<double> stall, floor, ini, ours, peer;
        // The measurements take turns within a run, so a slow spell of the machine touches all of
        // them and not just one series.
        for (int run = 0; run < kRuns; ++run) {
            stall.push_back(saveStall(songs));
            floor.push_back(workerFloor(bytes));
            ini.push_back(settingsFileRewrite(bytes));
            const auto [o, p] = restore(songs);
            ours.push_back(o);
            peer.push_back(p);
        }
        std::printf("queue of %d songs%s, %.1f MB saved\n", kSongs, bigCovers ? ", 20 with 500 KB covers" : "",
                    double(bytes.size()) / 1e6);
        std::printf("  longest UI pause, playMusicList save      %8.1f ms (target < 50)\n",
                    benchPercentile(stall, 0.5));
        std::printf("  longest UI pause, QSaveFile on a worker   %8.1f ms (floor)\n", benchPercentile(floor, 0.5));
        std::printf("  longest UI pause, settings file rewrite   %8.1f ms (the queue in the INI file)\n",
                    benchPercentile(ini, 0.5));
        std::printf("  restore (read + decode)                   %8.1f ms (target < 300)\n",
                    benchPercentile(ours, 0.5));
        std::printf("  QJsonDocument::fromJson of the same text  %8.1f ms (peer, target ratio <= 2)\n",
                    benchPercentile(peer, 0.5));
    }

    MusicAlone alone;
    MusicPlayerService &music = *alone.music;
    // Filled once, before the engine exists; the sheets of all runs show this same service.
    music.playList()->replace(makeSongs(false));
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    std::vector<double> sheet, plain;
    // Sheet and plain list alternate on one engine, which caches loaded QML types, so later runs
    // can be cheaper than the first; the median evens that out.
    for (int run = 0; run < kRuns; ++run) {
        sheet.push_back(firstFrame(engine, u"musicqueue_sheet.qml"_s,
                                   {{u"service"_s, QVariant::fromValue<QObject *>(&music)}}));
        plain.push_back(firstFrame(engine, u"musicqueue_plain.qml"_s, {{u"rows"_s, kSongs}}));
    }
    std::printf("first frame, play list sheet of %d rows    %8.1f ms (target < 100)\n", kSongs,
                benchPercentile(sheet, 0.5));
    std::printf("first frame, plain ListView of %d rows     %8.1f ms (peer, target ratio <= 2)\n", kSongs,
                benchPercentile(plain, 0.5));
    return 0;
}
