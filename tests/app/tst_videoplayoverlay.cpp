/*
 * Drives the real video page through a test rig and compares its scene items with the controller
 * behind it. In the tests here the rig is prepared first, then the server's answer or the source
 * is changed where needed, and the page is opened last. Named scene items are then looked up while
 * the controller moves through loading, playing or failure. Escape ends the test by leaving the
 * page.
 */
#include "core/i18n/translate.h"
#include "player/videoplay/videoplayctr.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QPointer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

// The controls overlay of the real video page follows its controller's loading state: shown
// with the controller's text while the link resolves, gone once the video plays, and still
// following it under the failure dialog of a dead link.
class VideoPlayOverlayTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadingWhileTheLinkResolves()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        // The server never answers the play-link query.
        FixtureResponse held;
        held.hang = true;
        // The route has to be replaced before the page opens, since opening it is what sends this
        // query.
        rig.emby.server().route("POST", rig.emby.prefix() + u"/Items/m1/PlaybackInfo"_s, held);
        QQuickWindow *window = rig.window();
        window->requestActivate();
        // The QPointer turns null when the controller is destroyed, which is how the last check
        // sees that leaving the page released it.
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        // Once the request has arrived and hangs, the loading state can't end by itself, so the
        // checks below don't race with playback.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.emby.requestsTo(u"/Items/m1/PlaybackInfo"_s).isEmpty(), 10000);
        QVERIFY(ctr->loading());
        QTRY_VERIFY(sceneItem(window, u"playerLoadingLayer"_s));
        QTRY_VERIFY(sceneItem(window, u"playerLoadingText"_s));
        QCOMPARE(sceneItem(window, u"playerLoadingText"_s)->property("text").toString(), translate(u"get_play_url"_s));
        QCOMPARE(ctr->loadingText(), translate(u"get_play_url"_s));
        QVERIFY(sceneItem(window, u"playerCover"_s));
        QVERIFY(window->grabWindow().save(shotPath(u"videoplay_loading.png"_s)));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }

    void playingHidesTheLoadingLayer()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QQuickWindow *window = rig.window();
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        // A position past 1.5 seconds shows that playback is really advancing, beyond the status
        // having changed.
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().position() > std::chrono::milliseconds(1500), 20000);
        QVERIFY(!ctr->loading());
        QTRY_VERIFY(!sceneItem(window, u"playerLoadingLayer"_s));
        QVERIFY(!sceneItem(window, u"playerCover"_s));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }

    void deadLinkShowsTheFailure()
    {
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        rig.useSource(rig.nginx.plainUrl() + u"/missing.mp4"_s);
        QQuickWindow *window = rig.window();
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        // The spy is connected after the page opens, so it counts failures reported from here on,
        // and exactly one is expected.
        QSignalSpy failed(ctr.data(), &VideoPlayCtr::playFailDialogRequested);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(window, u"playFailMessage"_s), 5000);
        QCOMPARE(sceneItem(window, u"playFailMessage"_s)->property("text").toString(), failed.at(0).at(0).toString());
        // The page never reached its picture: the overlay shows what the controller says.
        QVERIFY(ctr->pageState().status != KStatusType::MAIN);
        // Either loading state is accepted here; what must hold is that the layer exists exactly
        // when the controller says it is loading.
        QCOMPARE(sceneItem(window, u"playerLoadingLayer"_s) != nullptr, ctr->loading());
        if (ctr->loading())
            QCOMPARE(sceneItem(window, u"playerLoadingText"_s)->property("text").toString(), ctr->loadingText());
        QVERIFY(sceneItem(window, u"playerCover"_s));
        QTRY_VERIFY(popupsSettled(window));
        // Right moves from the retry button to the other one, so Return closes the dialog without
        // starting another attempt.
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(window, u"playFailMessage"_s));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }
};

TEST_CLASS_XVFB(VideoPlayOverlayTest);

#include "tst_videoplayoverlay.moc"
