#include "player/controls/kplayergesturelayerstate.h"
#include "player/kplayer.h"
#include "player/videoplay/videoplayctr.h"
#include "support/logcapture.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// `seconds` of the test pattern with sound as `dir`/clip.mp4, with two subtitle tracks (English,
// the default, and Chinese) when asked; its index at the front.
bool makeRemoteClip(const QString &dir, int seconds, bool subtitles, QString *error)
{
    QStringList args{u"-v"_s,
                     u"error"_s,
                     u"-y"_s,
                     u"-f"_s,
                     u"lavfi"_s,
                     u"-i"_s,
                     u"testsrc2=size=640x360:rate=25"_s,
                     u"-f"_s,
                     u"lavfi"_s,
                     u"-i"_s,
                     u"sine=frequency=440"_s};
    const QList<std::pair<QString, QByteArray>> tracks{
        {u"eng"_s, "A line of the road"}, {u"chi"_s, "\xe8\xb7\xaf\xe4\xb8\x8a\xe7\x9a\x84\xe4\xb8\x80\xe5\x8f\xa5"}};
    if (subtitles) {
        for (const auto &[language, line] : tracks) {
            const QString srt = QDir(dir).filePath(language + u".srt"_s);
            QFile file(srt);
            if (!file.open(QIODevice::WriteOnly)) {
                *error = u"cannot write "_s + srt;
                return false;
            }
            file.write("1\n00:00:00,000 --> 00:00:" + QByteArray::number(seconds).rightJustified(2, '0') + ",000\n"
                       + line + "\n");
            file.close();
            args << u"-i"_s << srt;
        }
    }
    args << u"-t"_s << QString::number(seconds) << u"-map"_s << u"0:v"_s << u"-map"_s << u"1:a"_s;
    if (subtitles) {
        for (int i = 0; i < tracks.size(); ++i)
            args << u"-map"_s << u"%1:s"_s.arg(i + 2) << u"-metadata:s:s:%1"_s.arg(i)
                 << u"language="_s + tracks.at(i).first;
        args << u"-c:s"_s << u"mov_text"_s;
    }
    args << u"-c:v"_s << u"libx264"_s << u"-pix_fmt"_s << u"yuv420p"_s << u"-c:a"_s << u"aac"_s << u"-movflags"_s
         << u"+faststart"_s << QDir(dir).filePath(u"clip.mp4"_s);
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        *error = QString::fromUtf8(ffmpeg.readAllStandardError());
        return false;
    }
    return true;
}

QString focusedName(QQuickWindow *window)
{
    return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
}

QString currentSubtitle(const VideoPlayCtr &ctr)
{
    const auto track = ctr.player()->getCurrentSubtitleTrack();
    return track && track->id ? *track->id : QString();
}

// Keys the player acts on pass its gate once every 500 ms: a remote user's pace.
void remotePause()
{
    QTest::qWait(600);
}

// Makes the clip and points the fake server's movie at it; false with `error` set when either fails.
bool prepareClip(VideoPlayRig &rig, int seconds, bool subtitles, QString *error)
{
    return makeRemoteClip(rig.media.path(), seconds, subtitles, error) && rig.prepare(error, rig.media.path());
}

} // namespace

// The video page as a remote-control user meets it, on the real program, the fake Emby server
// and real libmpv: what the keys show, how the arrows reach the bars, how long the bars stay,
// and a track popover opened by keys.
class PlayerRemoteRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theBarsAnswerTheRemote()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(prepareClip(rig, 20, true, &error), qPrintable(error));
        QQuickWindow *window = rig.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto key = [window](Qt::Key k) { QTest::keyClick(window, k); };
        const auto shot = [window](const QString &name) {
            QTRY_VERIFY(popupsSettled(window));
            // The focus ring fades from the control left (100 ms): the picture shows where it is.
            QTest::qWait(300);
            QVERIFY(window->grabWindow().save(shotPath(name)));
        };
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QQuickItem *page = rig.currentPage();
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().position() > std::chrono::milliseconds(1500), 20000);
        auto *layer = page->findChild<KPlayerGestureLayerState *>(u"playerGestureLayer"_s);
        QVERIFY(layer);
        QVERIFY(!layer->controlsVisible());

        // Right with the bars hidden seeks 10 s and shows where the video now stands; the bars
        // stay hidden, so a second Right seeks again.
        const qint64 before = ctr->player()->value().positionMs();
        key(Qt::Key_Right);
        QTRY_VERIFY(ctr->player()->value().positionMs() >= before + 9000);
        QTRY_VERIFY(sceneItem(window, u"playerPositionIndicator"_s));
        QVERIFY(!layer->controlsVisible());
        shot(u"playerremote_seek.png"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!sceneItem(window, u"playerPositionIndicator"_s), 5000);

        // Space pauses and shows the bars, with nothing in them focused yet.
        remotePause();
        key(Qt::Key_Space);
        QTRY_VERIFY(!ctr->player()->value().isPlaying());
        QVERIFY(layer->controlsVisible());
        QTRY_VERIFY(sceneItem(window, u"playerBottomBar"_s));
        shot(u"playerremote_paused.png"_s);

        // Down enters the bars at the play button; the volume stays where it was.
        remotePause();
        const double volume = ctr->player()->value().volume();
        key(Qt::Key_Down);
        QTRY_COMPARE(focusedName(window), u"playPauseButton"_s);
        QCOMPARE(ctr->player()->value().volume(), volume);
        // Right moves on to the next control and seeks nothing.
        remotePause();
        const qint64 paused = ctr->player()->value().positionMs();
        key(Qt::Key_Right);
        QTRY_COMPARE(focusedName(window), u"nextEpisodeButton"_s);
        QCOMPARE(ctr->player()->value().positionMs(), paused);
        // Up reaches the seek bar, where Left and Right seek.
        remotePause();
        key(Qt::Key_Up);
        QTRY_COMPARE(focusedName(window), u"videoProgressBar"_s);
        QTRY_VERIFY(sceneItem(window, u"seekBarFocusRing"_s));
        shot(u"playerremote_seekbar.png"_s);
        remotePause();
        key(Qt::Key_Left);
        QTRY_VERIFY(ctr->player()->value().positionMs() <= paused - 9000);
        QVERIFY(layer->controlsVisible());

        // Tab on to the subtitle button: the bars stay while one of their controls has the focus,
        // however long the user takes.
        for (int i = 0; i < 20 && focusedName(window) != u"subtitleTrackButton"_s; ++i)
            key(Qt::Key_Tab);
        QCOMPARE(focusedName(window), u"subtitleTrackButton"_s);
        QTest::qWait(4000);
        QVERIFY(layer->controlsVisible());
        QVERIFY(sceneItem(window, u"subtitleTrackButton"_s)->hasActiveFocus());

        // Enter opens the subtitle popover with its current entry focused; 5 s later it is still
        // there, over the bars.
        key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(window, u"trackList"_s));
        QTRY_VERIFY(focusedName(window).startsWith(u"trackEntry"_s));
        QVERIFY(sceneItem(window, u"trackList"_s)->property("count").toInt() >= 2);
        QTest::qWait(5000);
        QVERIFY(layer->controlsVisible());
        QVERIFY(sceneItem(window, u"trackList"_s));
        QVERIFY(focusedName(window).startsWith(u"trackEntry"_s));
        shot(u"playerremote_subtitles.png"_s);

        // Down and Enter choose another track; the popover closes.
        const QString entry = focusedName(window);
        const QString chosenBefore = currentSubtitle(*ctr);
        key(Qt::Key_Down);
        QTRY_VERIFY(focusedName(window) != entry);
        QVERIFY(focusedName(window).startsWith(u"trackEntry"_s));
        key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(window, u"trackList"_s));
        QTRY_VERIFY_WITH_TIMEOUT(currentSubtitle(*ctr) != chosenBefore, 5000);
        QCOMPARE(ctr->player()->getCurrentSubtitleTrack()->language.value_or(QString()), u"chi"_s);
        QVERIFY(layer->controlsVisible());

        // Back with the focus in the bars hides them and the page stays; the next Back leaves.
        QTRY_VERIFY(layer->isAncestorOf(window->activeFocusItem()));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!layer->controlsVisible());
        QCOMPARE(rig.currentPage(), page);
        QVERIFY(ctr);
        shot(u"playerremote_hidden.png"_s);
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }

    // Without focus in them the bars go 3 s after the last key; a popover left open holds them,
    // and closes with them when they go anyway.
    void theBarsGoWhenNothingHoldsThem()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(prepareClip(rig, 20, true, &error), qPrintable(error));
        QQuickWindow *window = rig.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto key = [window](Qt::Key k) { QTest::keyClick(window, k); };
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QQuickItem *page = rig.currentPage();
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        auto *layer = page->findChild<KPlayerGestureLayerState *>(u"playerGestureLayer"_s);
        QVERIFY(layer);

        key(Qt::Key_Space);
        QTRY_VERIFY(layer->controlsVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!layer->controlsVisible(), 6000);

        // The subtitle popover open: the context-menu key is the popover's, and the bars stay.
        remotePause();
        key(Qt::Key_Menu);
        QTRY_VERIFY(layer->controlsVisible());
        remotePause();
        key(Qt::Key_Down);
        QTRY_COMPARE(focusedName(window), u"playPauseButton"_s);
        for (int i = 0; i < 20 && focusedName(window) != u"subtitleTrackButton"_s; ++i)
            key(Qt::Key_Tab);
        key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(window, u"trackList"_s));
        remotePause();
        key(Qt::Key_Menu);
        QVERIFY(layer->controlsVisible());
        // Hidden all the same (by the program), the bars take their popover along.
        layer->hideControls();
        QTRY_VERIFY(!sceneItem(window, u"trackList"_s));
        QTRY_VERIFY(popupsSettled(window));
        // The keys are the player's again.
        remotePause();
        const double volume = ctr->player()->value().volume();
        key(Qt::Key_Up);
        QTRY_COMPARE(ctr->player()->value().volume(), std::min(100.0, volume + 1));
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }

    // With an audio output that cannot open (ALSA with no such device), mpv plays the picture
    // without sound: the file plays to its end and ends as a completion, with no failure dialog.
    void noSoundDeviceStillPlaysToTheEnd()
    {
        LogCapture log;
        VideoPlayRig rig({{"ao", "alsa"}, {"audio-device", "alsa/tavolen-no-such-device"}});
        QString error;
        QVERIFY2(prepareClip(rig, 4, false, &error), qPrintable(error));
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QSignalSpy failed(ctr.data(), &VideoPlayCtr::playFailDialogRequested);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        // The end: the player says completed, the server hears the stop, and the movie being the
        // last entry, the toast says so.
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().isCompleted(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.emby.requestsTo(u"/Sessions/Playing/Stopped"_s).size(), 1, 10000);
        QVERIFY(ctr->player()->value().positionMs() >= 3000);
        QTest::qWait(500);
        QCOMPARE(failed.size(), 0);
        QVERIFY(!sceneItem(rig.window(), u"playFailMessage"_s));
        QVERIFY(log.contains(u"no audio output would open"_s));
        QVERIFY(!log.contains(u"播放错误"_s));
        QVERIFY(rig.window()->grabWindow().save(shotPath(u"playerremote_nosound_end.png"_s)));
        QTest::keyClick(rig.window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }
};

TEST_CLASS_XVFB(PlayerRemoteRoadTest);

#include "tst_playerremoteroad.moc"
