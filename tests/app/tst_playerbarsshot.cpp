#include "player/kplayer.h"
#include "player/api/playerclock.h"
#include "player/controls/kplayergesturelayerstate.h"
#include "player/videoplay/bars/videoplaybarstate.h"
#include "player/videoplay/videoplayctr.h"
#include "player/videoplay/videoplayopener.h"
#include "support/consolecapture.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QPointer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// A series of two sources over the rig's one media source: the first plays, the drawer lists 40
// and 6 episodes.
VideoBean barsShotSeries(const VideoPlayRig &rig)
{
    VideoBean v = rig.movie();
    v.name = u"Road Series"_s;
    v.type = u"Series"_s;
    QList<VideoGroupBean> groups;
    for (int s = 0; s < 2; ++s) {
        VideoGroupBean g;
        g.name = s == 0 ? u"第一季"_s : u"第二季"_s;
        for (int e = 0; e < (s == 0 ? 40 : 6); ++e) {
            VideoPlayBean entry;
            entry.id = s == 0 && e == 0 ? u"m1"_s : u"ep-%1-%2"_s.arg(s).arg(e);
            entry.name = u"第%1集"_s.arg(e + 1);
            g.episodes.append(entry);
        }
        groups.append(g);
    }
    v.groups = groups;
    return v;
}

} // namespace

// The video page's bars, the media information, a track popover and the episode drawer over real
// libmpv playback, by keyboard alone.
class PlayerBarsShotTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void barsOverPlayingVideo()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QQuickWindow *window = rig.window();
        const auto key = [window](int k) { QTest::keyClick(window, Qt::Key(k)); };
        // The video never rests: a shot waits for the panels and popovers to have opened.
        const auto shot = [window](const QString &name) {
            QTRY_VERIFY(popupsSettled(window));
            QVERIFY(window->grabWindow().save(shotPath(name)));
        };
        auto *opener = rig.registry.lookup<VideoPlayOpener>();
        QVERIFY(QCoro::waitFor(opener->openVideoPlayPage(0, 0, barsShotSeries(rig))));
        QQuickItem *page = rig.waitForPage(u"videoPlayPage"_s);
        QVERIFY(page);
        QPointer<VideoPlayCtr> ctr = rig.shownController();
        QVERIFY(ctr);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().position() > std::chrono::milliseconds(1500), 20000);

        // The controls' time stands still on a clock of the test's own: the bars stay up, and the
        // keys that move among them are not also the player's seek and volume keys.
        auto *layer = page->findChild<KPlayerGestureLayerState *>(u"playerGestureLayer"_s);
        QVERIFY(layer);
        PlayerClock clock;
        clock.setManual(1'700'000'000'000);
        layer->setClock(&clock);
        key(Qt::Key_Menu);
        QVERIFY(layer->controlsVisible());
        QTRY_VERIFY(sceneItem(window, u"resolutionBadge"_s));
        QCOMPARE(sceneItem(window, u"resolutionBadge"_s)->property("text").toString(), u"640x360"_s);
        QCOMPARE(sceneItem(window, u"extraRowText"_s)->property("text").toString(), u"第一季 - 第1集"_s);
        QVERIFY(sceneItem(window, u"centerPlayButton"_s));
        // Every bar reads the page's one bar state.
        auto *barState = page->property("barState").value<VideoPlayBarState *>();
        QVERIFY(barState);
        QCOMPARE(barState->controller(), ctr.data());
        QCOMPARE(page->findChildren<VideoPlayBarState *>().size(), 1);
        bool barsInPage = false;
        for (QObject *o = sceneItem(window, u"playerTopBar"_s); o && !barsInPage; o = o->parent())
            barsInPage = o == page;
        QVERIFY(barsInPage);
        for (const QString &name : {u"playerTopBar"_s, u"playerBottomBar"_s, u"playerExtraRow"_s,
                                    u"subtitleTrackButton"_s, u"audioTrackButton"_s, u"playSourceButton"_s})
            QCOMPARE(sceneItem(window, name)->property("barState").value<VideoPlayBarState *>(), barState);
        shot(u"playerbars_controls.png"_s);

        // The information dialog: Enter on the info button; the engine's "auto" and "no" video
        // entries have no card, its one real stream has.
        QVERIFY(arrowFocusTo(window, u"playerInfo"_s));
        key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(window, u"mediaInfoPanel"_s));
        QQuickItem *videoSection = sceneItem(window, u"mediaInfoSection0"_s);
        QVERIFY(videoSection);
        QCOMPARE(ctr->player()->getVideoTracks()->size(), 3);
        int videoCards = 0;
        for (QQuickItem *card : sceneItems(window, u"trackCard"_s))
            videoCards += card->parentItem() == videoSection ? 1 : 0;
        QCOMPARE(videoCards, 1);
        QCOMPARE(sceneItem(window, u"mediaInfoName"_s)->property("text").toString(), u"第1集"_s);
        // mpv names the audio codec of its tracks.
        QCOMPARE(ctr->player()->getAudioTracks()->last().codec, u"aac"_s);
        shot(u"playerbars_mediainfo.png"_s);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"mediaInfoPanel"_s));

        // The audio popover: the engine's pseudo-tracks and the clip's one stream.
        QVERIFY(arrowFocusTo(window, u"audioTrackButton"_s));
        key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(window, u"trackList"_s));
        QCOMPARE(sceneItem(window, u"trackList"_s)->property("count").toInt(), 3);
        QTRY_VERIFY(window->activeFocusItem() && window->activeFocusItem()->objectName().startsWith(u"trackEntry"_s));
        shot(u"playerbars_audiotracks.png"_s);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"trackList"_s));

        // The volume popover: Up on the slider is louder; opening and closing it are logged.
        ctr->player()->setVolume(40);
        auto console = std::make_unique<ConsoleCapture>();
        const QStringList &lines = console->lines();
        QVERIFY(arrowFocusTo(window, u"volumeButton"_s));
        key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(window, u"volumeSlider"_s) && sceneItem(window, u"volumeSlider"_s)->hasActiveFocus());
        key(Qt::Key_Up);
        QTRY_COMPARE(ctr->player()->value().volume(), 41.0);
        shot(u"playerbars_volume.png"_s);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"volumeSlider"_s));
        QTRY_VERIFY(lines.contains(u"+++++++++++++++++onPopupClosed"_s));
        QVERIFY(lines.contains(u"+++++++++++++++++onPopupOpened"_s));
        console.reset();

        // The episode drawer, then Enter on the third chip plays that episode.
        QVERIFY(arrowFocusTo(window, u"episodeListButton"_s));
        key(Qt::Key_Return);
        QTRY_VERIFY(page->property("episodeDrawerOpen").toBool());
        QTRY_VERIFY(sceneItem(window, u"episodeListPanel"_s));
        QTRY_VERIFY(sceneItem(window, u"episodeChip2"_s));
        shot(u"playerbars_episodes.png"_s);
        QSignalSpy requested(ctr.data(), &VideoPlayCtr::episodeRequested);
        QVERIFY(arrowFocusTo(window, u"episodeChip2"_s));
        key(Qt::Key_Return);
        QTRY_COMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).toInt(), 0);
        QCOMPARE(requested.at(0).at(1).toInt(), 2);
        QTRY_VERIFY(!page->property("episodeDrawerOpen").toBool());
        QTRY_VERIFY(!sceneItem(window, u"episodeListPanel"_s));
        QTRY_COMPARE_WITH_TIMEOUT(ctr->episodeIndex(), 2, 10000);
    }
};

TEST_CLASS_XVFB(PlayerBarsShotTest);

#include "tst_playerbarsshot.moc"
