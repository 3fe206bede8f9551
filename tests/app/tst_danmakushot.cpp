#include "core/settings/settingservice.h"
#include "player/controls/kplayergesturelayerstate.h"
#include "player/danmaku/danmakuview.h"
#include "player/kplayer.h"
#include "player/videoplay/videoplayctr.h"
#include "player/videoplay/videoplayersettingholder.h"
#include "support/fakedanmakuserver.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QJsonArray>
#include <QPointer>
#include <QQuickItem>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

DanmakuView *danmakuShotView(QQuickWindow *window)
{
    return qobject_cast<DanmakuView *>(sceneItem(window, u"danmakuView"_s));
}

// Opens the rig's movie and waits until it has played 1.5 s.
void danmakuShotPlaying(VideoPlayRig &rig, QPointer<VideoPlayCtr> &ctr)
{
    ctr = rig.open();
    QVERIFY(ctr);
    QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().position() > std::chrono::milliseconds(1500), 20000);
}

// Whether the scene paints `a` before `b` (so that `b` lies over it): under their lowest common
// ancestor, the branch with the lower z, or of equal z the earlier child, is painted first.
bool paintedBefore(QQuickItem *a, QQuickItem *b)
{
    QList<QQuickItem *> chainA;
    for (QQuickItem *i = a; i; i = i->parentItem())
        chainA.prepend(i);
    QList<QQuickItem *> chainB;
    for (QQuickItem *i = b; i; i = i->parentItem())
        chainB.prepend(i);
    qsizetype d = 0;
    while (d < chainA.size() && d < chainB.size() && chainA[d] == chainB[d])
        ++d;
    if (d == 0 || d == chainA.size() || d == chainB.size())
        return false; // no common root, or one holds the other
    QQuickItem *branchA = chainA[d];
    QQuickItem *branchB = chainB[d];
    if (branchA->z() != branchB->z())
        return branchA->z() < branchB->z();
    const QList<QQuickItem *> siblings = chainA[d - 1]->childItems();
    return siblings.indexOf(branchA) < siblings.indexOf(branchB);
}

} // namespace

// Danmaku over a real libmpv picture.
class DanmakuShotTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Scrolling comments in colour with a blue top and a magenta bottom comment; then, with
    // scrolling hidden through the setting holder, only the fixed ones stay.
    void commentsOverPlayingVideo()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QQuickWindow *window = rig.window();
        QPointer<VideoPlayCtr> ctr;
        danmakuShotPlaying(rig, ctr);
        if (QTest::currentTestFailed())
            return;
        DanmakuView *view = danmakuShotView(window);
        QVERIFY(view);
        DanmakuView *renderer = view;
        QCOMPARE(view->comments(), ctr->dueComments());
        // The layer lies 30 px in from the top and the bottom, over the whole width.
        const QRectF area = view->mapRectToScene(view->boundingRect());
        QCOMPARE(area.top(), 30.0);
        QCOMPARE(area.bottom(), window->height() - 30.0);
        QCOMPARE(area.width(), double(window->width()));

        const QList<QColor> colours{QColor(0xff, 0x40, 0x40), QColor(0x40, 0xff, 0x60), QColor(0xff, 0xe0, 0x30),
                                    QColor(0x30, 0xd0, 0xff), QColor(0xff, 0x90, 0x20), Qt::white};
        const QStringList texts{u"前方高能！"_s, u"Blue Harbor 第二季"_s, u"这段配乐太好听了"_s,
                                u"2333333"_s,    u"哈哈哈哈"_s,           u"打卡第三遍"_s};
        // One every 300 ms of the layer's clock, so they spread over the width in lanes of their own.
        for (int i = 0; i < 16; ++i) {
            renderer->addItem(DanmakuContentItem{texts[i % texts.size()], colours[(i + i / 6) % colours.size()],
                                                 DanmakuItemType::Scroll});
            const qint64 added = view->clockMs();
            QTRY_VERIFY(view->clockMs() >= added + 300);
        }
        renderer->addItem(DanmakuContentItem{u"顶部弹幕 · 蓝色"_s, QColor(0x40, 0x80, 0xff), DanmakuItemType::Top});
        renderer->addItem(DanmakuContentItem{u"底部弹幕 · 品红"_s, QColor(0xff, 0x40, 0xff), DanmakuItemType::Bottom});
        const auto shows = [view](DanmakuItemType type) {
            const QList<DanmakuView::Shown> shown = view->shown();
            return std::any_of(shown.begin(), shown.end(),
                               [type](const DanmakuView::Shown &s) { return s.type == type; });
        };
        QTRY_VERIFY(shows(DanmakuItemType::Top) && shows(DanmakuItemType::Bottom));
        QVERIFY(window->grabWindow().save(shotPath(u"danmaku_colours.png"_s)));
        int scrolling = 0;
        for (const DanmakuView::Shown &s : view->shown())
            scrolling += s.type == DanmakuItemType::Scroll ? 1 : 0;
        QVERIFY(scrolling >= 12);
        for (const DanmakuView::Shown &s : view->shown())
            QVERIFY(!s.overlapped);
        QCOMPARE(view->shownCount(), scrolling + 2);

        ctr->settingHolder()->setDanmakuHideScroll(true);
        for (int i = 0; i < texts.size(); ++i)
            renderer->addItem(DanmakuContentItem{texts[i], colours[i], DanmakuItemType::Scroll});
        renderer->addItem(DanmakuContentItem{u"第二条顶部弹幕"_s, QColor(0xff, 0xe0, 0x30), DanmakuItemType::Top});
        QTRY_COMPARE(view->shownCount(), 3);
        QVERIFY(window->grabWindow().save(shotPath(u"danmaku_scroll_hidden.png"_s)));
        for (const DanmakuView::Shown &s : view->shown())
            QVERIFY(s.type != DanmakuItemType::Scroll);
        // The page closes before the rig goes, so the player's stop finishes first.
        window->requestActivate();
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }

    // The matched work's comments reach the real page's layer through its controller: the five
    // of second 2 are each drawn once as the video plays through it, and none again later. Paused
    // by keys from the bottom bar, the comments stand still with the video.
    void matchedCommentsOverPlayingVideo()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        FakeDanmakuServer api;
        QVERIFY(api.start());
        api.addAnime(FakeDanmakuServer::anime(u"Road Movie"_s, 1, u"80"_s, u"movie"_s));
        const QStringList texts{u"前方高能！"_s, u"这段配乐太好听了"_s, u"2333333"_s, u"顶部 · 蓝色"_s,
                                u"底部 · 品红"_s};
        const QList<int> modes{1, 1, 1, 5, 4};
        const QList<int> colours{0xff4040, 0x40ff60, 0xffe030, 0x4080ff, 0xff40ff};
        QJsonArray comments;
        for (int i = 0; i < texts.size(); ++i)
            comments.append(FakeDanmakuServer::comment(i + 1, 2.1 + 0.15 * i, modes[i], colours[i], texts[i]));
        api.setComments(u"801"_s, comments);
        DanMuApiBean source;
        source.name = u"fake"_s;
        source.url = api.baseUrl();
        rig.registry.lookup<SettingService>()->saveDanMuApiList({source});
        QQuickWindow *window = rig.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QPointer<VideoPlayCtr> ctr;
        danmakuShotPlaying(rig, ctr);
        if (QTest::currentTestFailed())
            return;
        DanmakuView *view = danmakuShotView(window);
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->drawnCount(), qint64(texts.size()), 10000);
        QCOMPARE(view->shownCount(), int(texts.size()));
        QVERIFY(window->grabWindow().save(shotPath(u"danmaku_playing.png"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().position() > std::chrono::milliseconds(3500), 10000);
        QCOMPARE(view->drawnCount(), qint64(texts.size()));

        // Enter on the play button pauses the video, and the comments with it.
        QTest::keyClick(window, Qt::Key_Menu);
        QTRY_VERIFY(sceneItem(window, u"playerBottomBar"_s));
        // The bars lie over the comments, the comments over the picture.
        QVERIFY(paintedBefore(view, sceneItem(window, u"playerBottomBar"_s)));
        QVERIFY(paintedBefore(sceneItem(window, u"playerView"_s), view));
        QVERIFY(window->grabWindow().save(shotPath(u"danmaku_under_controls.png"_s)));
        QVERIFY(arrowFocusTo(window, u"playPauseButton"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!ctr->player()->value().isPlaying());
        QVERIFY(view->isPaused());
        QVERIFY(arrowFocusTo(window, u"nextEpisodeButton"_s));
        QVERIFY(grabSettled(window).save(shotPath(u"danmaku_paused_controls.png"_s)));
        QVERIFY(arrowFocusTo(window, u"playPauseButton"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(ctr->player()->value().isPlaying());
        QVERIFY(!view->isPaused());
        // Back with the focus in the bars hides them; the next Back leaves.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"playerBottomBar"_s));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }
};

// The settings drawer over a real libmpv picture, driven by the keyboard alone.
class PlayerSettingDrawerShotTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // From the top bar's gear into the drawer, rows stepped and a switch flipped by keys alone;
    // Back closes the drawer, and the next page starts with the changes.
    void settingsDrawerByKeyboard()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QQuickWindow *window = rig.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QPointer<VideoPlayCtr> ctr;
        danmakuShotPlaying(rig, ctr);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *page = rig.currentPage();
        auto *settings = rig.registry.lookup<SettingService>();

        QTest::keyClick(window, Qt::Key_Menu);
        QTRY_VERIFY(sceneItem(window, u"playerSetting"_s));
        QVERIFY(arrowFocusTo(window, u"playerSetting"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(page->property("settingDrawerOpen").toBool());
        QTRY_VERIFY(sceneItem(window, u"playerSettingPanel"_s));
        QTRY_VERIFY(sceneItem(window, u"stepMinus0"_s)->hasActiveFocus());
        QCOMPARE(sceneItem(window, u"playerSettingPanel"_s)->width(), 320.0);

        // Speed: Right to plus, Enter twice.
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_VERIFY(sceneItem(window, u"stepPlus0"_s)->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(ctr->settingHolder()->speed(), 2.0);
        QCOMPARE(sceneItem(window, u"stepValue0"_s)->property("text").toString(), u"2.0"_s);
        QTRY_COMPARE(ctr->player()->value().speed(), 2.0);
        QTRY_VERIFY(popupsSettled(window));
        QVERIFY(window->grabWindow().save(shotPath(u"player_settings_drawer_top.png"_s)));

        // Letter spacing down once.
        QVERIFY(arrowFocusTo(window, u"stepMinus2"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(sceneItem(window, u"stepValue2"_s)->property("text").toString(), u"0.4"_s);

        // Down to the last switch, past the skip slider: scrolling comments off.
        QVERIFY(arrowFocusTo(window, u"scrollDanmakuSwitch"_s, 40));
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(ctr->settingHolder()->danmakuOption().hideScroll);
        QVERIFY(danmakuShotView(window)->option().hideScroll);
        QVERIFY(settings->getVideoPlayerSetting().danMu->hideScroll);
        QVERIFY(window->grabWindow().save(shotPath(u"player_settings_drawer.png"_s)));

        // Up to the danmaku font size and one plus.
        QVERIFY(arrowFocusTo(window, u"stepPlus7"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(danmakuShotView(window)->option().fontSize, 21.0);
        QVERIFY(window->grabWindow().save(shotPath(u"player_settings_drawer_danmaku.png"_s)));

        // Back closes the drawer; the focus is back on the bars' button, so the next Back hides
        // the bars and the one after leaves the page.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!page->property("settingDrawerOpen").toBool());
        // Its content goes once the drawer has slid out.
        QTRY_VERIFY(!sceneItem(window, u"playerSettingPanel"_s));
        auto *layer = page->findChild<KPlayerGestureLayerState *>(u"playerGestureLayer"_s);
        QVERIFY(layer);
        QVERIFY(layer->controlsVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!layer->controlsVisible());
        QVERIFY(ctr);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);

        const VideoPlayerSettingBean stored = settings->getVideoPlayerSetting();
        QCOMPARE(stored.speed, 2.0);
        QCOMPARE(stored.subtitle->letterSpacing, 0.4);
        QCOMPARE(stored.danMu->fontSize, 21.0);
        QPointer<VideoPlayCtr> next = rig.open();
        QVERIFY(next);
        QCOMPARE(next->settingHolder()->speed(), 2.0);
        QVERIFY(next->settingHolder()->danmakuOption().hideScroll);
        QTRY_VERIFY(danmakuShotView(window));
        QCOMPARE(danmakuShotView(window)->option().fontSize, 21.0);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!next, 10000);
    }
};

TEST_CLASS_XVFB(DanmakuShotTest);
TEST_CLASS_XVFB(PlayerSettingDrawerShotTest);
#include "tst_danmakushot.moc"
