#include "player/kplayer.h"
#include "player/controls/kplayergesturelayerstate.h"
#include "player/videoplay/bars/playerbartexts.h"
#include "player/api/playerclock.h"
#include "player/videoplay/videoplayctr.h"
#include "player/videoplay/videoplayopener.h"
#include "support/consolecapture.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// Three episodes of one season; the first is the rig's clip, the second a picture of its own.
VideoBean drawerRoadSeries(const VideoPlayRig &rig)
{
    VideoBean v = rig.movie();
    v.name = u"Drawer Series"_s;
    v.type = u"Series"_s;
    VideoGroupBean season;
    season.name = u"第一季"_s;
    for (int e = 0; e < 3; ++e) {
        VideoPlayBean entry;
        entry.id = e == 0 ? u"m1"_s : u"ep-%1"_s.arg(e + 1);
        entry.name = u"第%1集"_s.arg(e + 1);
        season.episodes.append(entry);
    }
    v.groups = QList<VideoGroupBean>{season};
    return v;
}

QString drawerRoadResolution(const VideoPlayCtr &ctr)
{
    return PlayerBarTexts::resolutionText(ctr.player()->getVideoTracks());
}

// The lines of QML's runtime errors among `lines`.
QStringList drawerRoadScriptErrors(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        if (line.contains(u"TypeError"_s) || line.contains(u"ReferenceError"_s)
            || line.contains(u"is not a function"_s))
            out << line;
    return out;
}

} // namespace

// The episode drawer of the video page over the fake Emby server and real libmpv, by keys alone:
// Back closes it, Enter on an episode closes it and plays that episode.
class EpisodeDrawerRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void enterOnAnEpisodePlaysIt()
    {
        ConsoleCapture console;
        VideoPlayRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        // Episode 2 is a smaller picture of colour bars: its size tells which file plays.
        const QString second = QDir(rig.media.path()).filePath(u"episode2.mp4"_s);
        QVERIFY2(VideoPlayRig::makeClip(second, u"smptebars=size=480x270:rate=25"_s, &error), qPrintable(error));
        rig.emby.setMediaSources(u"ep-2"_s,
                                 QJsonArray{QJsonObject{{u"Id"_s, u"ms2"_s},
                                                        {u"Name"_s, u"Bars 270p"_s},
                                                        {u"Container"_s, u"mp4"_s},
                                                        {u"Path"_s, rig.nginx.plainUrl() + u"/episode2.mp4"_s}}});
        QQuickWindow *window = rig.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto key = [window](Qt::Key k) { QTest::keyClick(window, k); };

        auto *opener = rig.registry.lookup<VideoPlayOpener>();
        QVERIFY(QCoro::waitFor(opener->openVideoPlayPage(0, 0, drawerRoadSeries(rig))));
        QQuickItem *page = rig.waitForPage(u"videoPlayPage"_s);
        QVERIFY(page);
        QPointer<VideoPlayCtr> ctr = rig.shownController();
        QVERIFY(ctr);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().position() > std::chrono::milliseconds(1000), 20000);
        QCOMPARE(drawerRoadResolution(*ctr), u"640x360"_s);

        // The controls' time stands still on a clock of the test's own: the bars stay up while the
        // keys move among them, and those keys are not also the player's seek and volume keys.
        auto *layer = page->findChild<KPlayerGestureLayerState *>(u"playerGestureLayer"_s);
        QVERIFY(layer);
        PlayerClock clock;
        clock.setManual(1'700'000'000'000);
        layer->setClock(&clock);
        key(Qt::Key_Menu);
        QVERIFY(layer->controlsVisible());

        // Enter on the bottom bar's episode button opens the drawer at the start edge; Back
        // closes it and the page stays.
        QTRY_VERIFY(sceneItem(window, u"episodeListButton"_s));
        QVERIFY(arrowFocusTo(window, u"episodeListButton"_s));
        key(Qt::Key_Return);
        QTRY_VERIFY(page->property("episodeDrawerOpen").toBool());
        QTRY_VERIFY(sceneItem(window, u"episodeChip1"_s));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!page->property("episodeDrawerOpen").toBool());
        QTRY_VERIFY(!sceneItem(window, u"episodeListPanel"_s));
        QCOMPARE(rig.currentPage(), page);
        QVERIFY(ctr);

        // Again, then Enter on the second episode: the drawer closes, the controller asks the
        // server for that episode's play links and the player opens them.
        QSignalSpy requested(ctr.data(), &VideoPlayCtr::episodeRequested);
        QSignalSpy opened(ctr.data(), &VideoPlayCtr::playbackOpened);
        QVERIFY(arrowFocusTo(window, u"episodeListButton"_s));
        key(Qt::Key_Return);
        QTRY_VERIFY(page->property("episodeDrawerOpen").toBool());
        QTRY_VERIFY(sceneItem(window, u"episodeChip1"_s));
        QVERIFY(arrowFocusTo(window, u"episodeChip1"_s));
        QVERIFY(rig.emby.requestsTo(u"/Items/ep-2/PlaybackInfo"_s).isEmpty());
        key(Qt::Key_Return);
        QTRY_VERIFY(!page->property("episodeDrawerOpen").toBool());
        QTRY_COMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).toInt(), 0);
        QCOMPARE(requested.at(0).at(1).toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.emby.requestsTo(u"/Items/ep-2/PlaybackInfo"_s).size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
        QCOMPARE(ctr->episodeIndex(), 1);

        // Episode 2 plays: its own picture moves on, and the bars name it.
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(drawerRoadResolution(*ctr), u"480x270"_s, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->player()->value().position() > std::chrono::milliseconds(1000), 20000);
        QVERIFY(layer->controlsVisible());
        QTRY_VERIFY(sceneItem(window, u"extraRowText"_s));
        QTRY_COMPARE(sceneItem(window, u"extraRowText"_s)->property("text").toString(), u"第一季 - 第2集"_s);
        QTRY_COMPARE(sceneItem(window, u"resolutionBadge"_s)->property("text").toString(), u"480x270"_s);
        QVERIFY(window->grabWindow().save(shotPath(u"episodedrawer_episode2.png"_s)));
        QCOMPARE(drawerRoadScriptErrors(console.lines()), QStringList{});
    }
};

TEST_CLASS_XVFB(EpisodeDrawerRoadTest);

#include "tst_episodedrawerroad.moc"
