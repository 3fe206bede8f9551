#include "player/controls/kplayergesturelayerstate.h"
#include "player/controls/playercontrolsoverlaystate.h"
#include "player/videoplay/videoplayctr.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

// The controls over a real libmpv picture in the program's own window, driven by keys and the
// mouse: shown with the bars and the level indicator, locked (Back refused), a drawer.
class PlayerControlsShotTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void controlsOverAPlayingVideo()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QQuickWindow *window = rig.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().position() > std::chrono::milliseconds(1500), 20000);
        QQuickItem *page = rig.currentPage();
        QVERIFY(page);
        auto *layer = page->findChild<KPlayerGestureLayerState *>(u"playerGestureLayer"_s);
        QVERIFY(layer);
        // The page's overlay state, whose lock the back guard reads.
        auto *overlayState = page->property("overlayState").value<PlayerControlsOverlayState *>();
        QVERIFY(overlayState);
        // The overlay takes one key per 500 ms: a press waits until its gate is open again.
        const auto keyGateOpen = [layer] {
            return layer->clock()->now() - layer->lastKeyTime() >= KPlayerGestureLayerState::kKeyGateMs;
        };

        // With the controls hidden, Down shows the volume and Right seeks the real player 10 s on.
        QVERIFY(!layer->controlsVisible());
        const double volume = ctr->player()->value().volume();
        QTRY_VERIFY(keyGateOpen());
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_COMPARE(ctr->player()->value().volume(), volume - 1);
        QVERIFY(sceneItem(window, u"playerLevelIndicator"_s));
        const qint64 before = ctr->player()->value().positionMs();
        QTRY_VERIFY(keyGateOpen());
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().positionMs() > before + 8000, 10000);
        QVERIFY(!layer->controlsVisible());

        // The menu key shows the controls.
        QTRY_VERIFY(keyGateOpen());
        QTest::keyClick(window, Qt::Key_Menu);
        QVERIFY(layer->controlsVisible());
        QTRY_VERIFY(sceneItem(window, u"playerTopBar"_s));
        QVERIFY(sceneItem(window, u"playerBottomBar"_s));
        QVERIFY(window->grabWindow().save(shotPath(u"player_controls_shown.png"_s)));

        // Locked: no bars, Back refused.
        layer->showControls();
        QQuickItem *lock = sceneItem(window, u"playerLockButton"_s);
        QVERIFY(lock);
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(lock));
        QTRY_VERIFY(overlayState->isLocked());
        QVERIFY(!sceneItem(window, u"playerTopBar"_s));
        QVERIFY(window->grabWindow().save(shotPath(u"player_controls_locked.png"_s)));
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::qWait(500); // locked, Back leaves nothing
        QVERIFY(ctr);
        QCOMPARE(rig.currentPage(), page);

        // Unlocked again, the episode drawer takes the keys while it is open.
        layer->showControls();
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(sceneItem(window, u"playerLockButton"_s)));
        QTRY_VERIFY(!overlayState->isLocked());
        QVERIFY(QMetaObject::invokeMethod(page, "openEpisodeDrawer"));
        QTRY_VERIFY(page->property("episodeDrawerOpen").toBool());
        QVERIFY(sceneItem(window, u"episodeListPanel"_s));
        const bool playing = ctr->player()->value().isPlaying();
        QTRY_VERIFY(keyGateOpen());
        QTest::keyClick(window, Qt::Key_Space);
        QTest::qWait(300); // the drawer keeps the key: the player neither pauses nor plays
        QCOMPARE(ctr->player()->value().isPlaying(), playing);
        QTRY_VERIFY(popupsSettled(window));
        QVERIFY(window->grabWindow().save(shotPath(u"player_drawer.png"_s)));
        // Back closes the drawer first, then leaves the page.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!page->property("episodeDrawerOpen").toBool());
        QTRY_VERIFY(!sceneItem(window, u"episodeListPanel"_s));
        QVERIFY(ctr);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }
};

TEST_CLASS_XVFB(PlayerControlsShotTest);
#include "tst_playercontrolsshot.moc"
