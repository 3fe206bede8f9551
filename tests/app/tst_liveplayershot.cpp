#include "app/shellrig.h"

#include "core/db/databaseservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "player/liveplay/epgservice.h"
#include "player/kplayer.h"
#include "player/controls/kplayergesturelayerstate.h"
#include "player/liveplay/liveplayerctr.h"
#include "player/liveplay/liveplayeropener.h"
#include "support/fixtureserver.h"
#include "support/mediastreams.h"
#include "support/testregistry.h"

#include <QDateTime>
#include <QPointer>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItemGrabResult>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// ffmpeg's live input: a test pattern in `colour`'s frame with a tone, as the channel's picture.
QStringList liveShotArgs(const QString &label)
{
    const QString video =
        u"testsrc2=s=640x360:r=25,drawtext=text=%1:fontsize=40:fontcolor=white:x=20:y=20"_s.arg(label);
    return {u"-re"_s,         u"-f"_s,      u"lavfi"_s,   u"-i"_s,        video,
            u"-re"_s,         u"-f"_s,      u"lavfi"_s,   u"-i"_s,        u"sine=frequency=440:sample_rate=48000"_s,
            u"-c:v"_s,        u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-tune"_s,
            u"zerolatency"_s, u"-g"_s,      u"25"_s,      u"-pix_fmt"_s,  u"yuv420p"_s,
            u"-c:a"_s,        u"aac"_s};
}

// ffmpeg's live input: one flat colour (a picture no black screen can be taken for) with a tone.
QStringList liveShotColourArgs(const QString &colour)
{
    QStringList args = liveShotArgs(QString());
    args[4] = u"color=c=%1:s=640x360:r=25"_s.arg(colour);
    return args;
}

// The share of the points of a 16 x 12 grid over `area` of `image` (in its own pixels) for which
// `test` holds.
double liveShotShare(const QImage &image, const QRectF &area, const std::function<bool(QColor)> &test)
{
    int hits = 0;
    int all = 0;
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 12; ++j) {
            const QPointF p(area.left() + area.width() * (i + 0.5) / 16, area.top() + area.height() * (j + 0.5) / 12);
            const QPoint at(int(p.x() * image.devicePixelRatio()), int(p.y() * image.devicePixelRatio()));
            if (!image.rect().contains(at))
                continue;
            ++all;
            hits += test(image.pixelColor(at)) ? 1 : 0;
        }
    }
    return all ? double(hits) / all : 0;
}

bool liveShotBlack(QColor c)
{
    return std::max({c.red(), c.green(), c.blue()}) < 24;
}

// Near the flat blue of liveShotColourArgs("0x2050d0") after encoding.
bool liveShotBlue(QColor c)
{
    return c.blue() > 150 && c.red() < 90 && c.blue() - c.green() > 60;
}

// A band of the window's picture where neither the bars, the toasts nor the failure's texts lie:
// across the whole width, above the middle.
double liveShotSideShare(const QQuickWindow *window, const QImage &image, const std::function<bool(QColor)> &test)
{
    const double w = window->width();
    const double h = window->height();
    return liveShotShare(image, QRectF(0.05 * w, 0.17 * h, 0.9 * w, 0.18 * h), test);
}

// The picture of one item alone, as the scene graph draws it.
QImage liveShotItemImage(QQuickItem *item)
{
    const QSharedPointer<QQuickItemGrabResult> grab = item->grabToImage();
    if (!grab)
        return {};
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    if (!ready.wait(5000))
        return {};
    return grab->image();
}

// XMLTV time of `secs`.
QByteArray liveShotXmltvTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(u"yyyyMMddHHmmss"_s).toLatin1() + " +0000";
}

// A guide for "CCTV-1": one programme that ended two hours ago, the one on air, one to come.
QByteArray liveShotGuide(qint64 now)
{
    const auto programme = [](qint64 start, qint64 stop, const QByteArray &title) {
        return "<programme channel=\"c1\" start=\"" + liveShotXmltvTime(start) + "\" stop=\"" + liveShotXmltvTime(stop)
               + "\"><title>" + title + "</title></programme>";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tv><channel id=\"c1\"><display-name>CCTV-1</display-name>"
           "</channel>"
           + programme(now - 3 * 3600, now - 2 * 3600, "早间新闻")
           + programme(now - 2 * 3600, now - 1800, "朝闻天下 &lt;b&gt;") + programme(now - 1800, now + 1800, "新闻30分")
           + programme(now + 1800, now + 5400, "今日说法") + "</tv>";
}

// A day's guide for "CCTV-1": 40 half-hour programmes "节目0" ... "节目39", number 20 on air.
QByteArray liveShotLongGuide(qint64 now)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tv><channel id=\"c1\"><display-name>CCTV-1"
                     "</display-name></channel>";
    const qint64 first = now - 20 * 1800 - 600;
    for (int i = 0; i < 40; ++i) {
        const qint64 start = first + i * 1800;
        xml += "<programme channel=\"c1\" start=\"" + liveShotXmltvTime(start) + "\" stop=\""
               + liveShotXmltvTime(start + 1800) + "\"><title>节目" + QByteArray::number(i) + "</title></programme>";
    }
    return xml + "</tv>";
}

// Arrows focus to the item named `name` with the bars kept up: the layer's controls are shown
// again whenever they have hidden.
bool liveShotArrowTo(QQuickWindow *window, const QString &name)
{
    return arrowFocusTo(window, name, 30, [window] {
        QObject *layer = sceneItem(window, QStringLiteral("playerGestureLayer"));
        if (layer && !layer->property("controlsVisible").toBool()) {
            QMetaObject::invokeMethod(layer, "showControls");
            (void)QTest::qWaitFor([layer] { return layer->property("controlsVisible").toBool(); });
        }
    });
}

// The program with an IPTV library whose channels ffmpeg encodes live on a loopback server, and
// a programme guide on the same server.
struct LiveShotRig : ShellRig
{
    FixtureServer server;
    LibraryBean library;
    qint64 now = QDateTime::currentSecsSinceEpoch();
    // A day of programmes in the guide instead of four.
    bool longGuide = false;

    explicit LiveShotRig(bool withLongGuide = false)
        : ShellRig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }())
        , longGuide(withLongGuide)
    {
    }

    bool prepare(QString *error)
    {
        for (const QString &name : {u"c1a"_s, u"c1b"_s, u"c1c"_s, u"c2"_s, u"c3"_s, u"c4"_s})
            server.streamRoute("GET", u"/live/"_s + name + u".ts"_s, MediaStreams::liveTs(liveShotArgs(name)));
        server.streamRoute("GET", u"/live/blue.ts"_s, MediaStreams::liveTs(liveShotColourArgs(u"0x2050d0"_s)));
        // Channels whose sources are gone.
        for (const QString &name : {u"d1"_s, u"d2"_s, u"d3"_s})
            server.route("GET", u"/live/"_s + name + u".ts"_s, FixtureResponse::empty(404));
        server.route("GET", u"/epg.xml"_s,
                     FixtureResponse::text(longGuide ? liveShotLongGuide(now) : liveShotGuide(now))
                         .withHeader("Content-Type", "text/xml"));
        if (!server.listen()) {
            *error = u"no fixture server"_s;
            return false;
        }
        if (!start()) {
            *error = u"no root view"_s;
            return false;
        }
        auto *settings = registry.lookup<SettingService>();
        settings->saveEpgApiList({EpgApiBean{u"guide"_s, server.baseUrl() + u"/epg.xml"_s, 1}});
        if (auto *epg = registry.lookup<EpgService>())
            QCoro::waitFor(epg->reloadApis());
        LibraryBean l;
        l.type = LibraryType::Iptv;
        l.name = u"Live"_s;
        l.url = server.baseUrl() + u"/list.m3u"_s;
        l.userAgent = u"LiveShot/1.0"_s;
        LibraryRepository repository(*registry.lookup<DatabaseService>(), settings);
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
        return true;
    }

    QString stream(const QString &name) const { return server.baseUrl() + u"/live/"_s + name + u".ts"_s; }

    // Two groups: 央视 with CCTV-1 (three sources) and CCTV-2, 卫视 with two channels.
    LiveListBean list() const
    {
        const auto channel = [this](const QString &name, const QStringList &streams, const QString &cover = {}) {
            LiveChannelBean c;
            c.name = name;
            if (!cover.isEmpty())
                c.cover = cover;
            for (const QString &s : streams)
                c.urls.append(stream(s));
            return c;
        };
        LiveGroupBean cctv;
        cctv.groupName = u"央视"_s;
        cctv.channels = QList<LiveChannelBean>{channel(u"CCTV-1"_s, {u"c1a"_s, u"c1b"_s, u"c1c"_s},
                                                       u"assets/images/logo.png"_s),
                                               channel(u"CCTV-2"_s, {u"c2"_s})};
        LiveGroupBean tv;
        tv.groupName = u"卫视"_s;
        tv.channels = QList<LiveChannelBean>{channel(u"湖南卫视"_s, {u"c3"_s}), channel(u"浙江卫视"_s, {u"c4"_s})};
        LiveListBean out;
        out.libraryId = library.idValue();
        out.groups = QList<LiveGroupBean>{cctv, tv};
        return out;
    }

    // One group: CCTV-1 in flat blue, 停播台 whose two sources answer 404, and 备用台 whose first
    // source answers 404 and whose second one plays.
    LiveListBean failingList() const
    {
        const auto channel = [this](const QString &name, const QStringList &streams) {
            LiveChannelBean c;
            c.name = name;
            for (const QString &s : streams)
                c.urls.append(stream(s));
            return c;
        };
        LiveGroupBean group;
        group.groupName = u"央视"_s;
        group.channels = QList<LiveChannelBean>{channel(u"CCTV-1"_s, {u"blue"_s}),
                                                channel(u"停播台"_s, {u"d1"_s, u"d2"_s}),
                                                channel(u"备用台"_s, {u"d3"_s, u"c2"_s})};
        LiveListBean out;
        out.libraryId = library.idValue();
        out.groups = QList<LiveGroupBean>{group};
        return out;
    }

    LivePlayerCtr *shownController() const
    {
        QQuickItem *top = currentPage();
        if (!top || top->objectName() != u"livePlayerPage"_s)
            return nullptr;
        return qobject_cast<LivePlayerCtr *>(top->property("controller").value<QObject *>());
    }
};

} // namespace

// The live player page over real libmpv playback of live MPEG-TS channels, by keyboard alone:
// channel keys, the bars, the programme card and guide, the channel drawer, the information
// panel and the back guard.
class LivePlayerShotTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void livePageByKeys()
    {
        LiveShotRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QQuickWindow *window = rig.window();
        // The overlay takes one key per 500 ms: a press waits until its gate is open again.
        const auto key = [window](int k) {
            auto *layer = qobject_cast<KPlayerGestureLayerState *>(sceneItem(window, u"playerGestureLayer"_s));
            QVERIFY(layer);
            QTRY_VERIFY(layer->clock()->now() - layer->lastKeyTime() >= KPlayerGestureLayerState::kKeyGateMs);
            QTest::keyClick(window, Qt::Key(k));
        };
        // Live video never rests: a shot waits for the panels and dialogs to have opened.
        const auto shot = [window](const QString &name) {
            QTRY_VERIFY(popupsSettled(window));
            QVERIFY(window->grabWindow().save(shotPath(name)));
        };
        auto *opener = rig.registry.lookup<LivePlayerOpener>();
        QVERIFY(opener);
        QVERIFY(opener->openLivePlayer(0, 0, rig.list()));
        QQuickItem *page = rig.waitForPage(u"livePlayerPage"_s);
        QVERIFY(page);
        QPointer<LivePlayerCtr> ctr = rig.shownController();
        QVERIFY(ctr);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->resolutionText() == u"640x360"_s, 20000);
        // The first open started the guide's load; the first channel gets its guide once it is in.
        auto *epg = rig.registry.lookup<EpgService>();
        QTRY_VERIFY_WITH_TIMEOUT(!epg->guides().isEmpty(), 10000);
        QTRY_VERIFY(ctr->hasEpg());

        // Controls hidden: Down and Up step through the channels.
        QQuickItem *layer = sceneItem(window, u"playerGestureLayer"_s);
        QVERIFY(layer);
        QVERIFY(!layer->property("controlsVisible").toBool());
        key(Qt::Key_Down);
        QTRY_COMPARE(ctr->channelIndex(), 1);
        QCOMPARE(ctr->groupIndex(), 0);
        key(Qt::Key_Up);
        QTRY_COMPARE(ctr->channelIndex(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->hasEpg(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);

        // Controls shown: the arrows are the bars'. Up takes the focus into them, Down moves it on;
        // neither the channel nor the volume changes.
        ctr->player()->setVolume(40);
        key(Qt::Key_Menu);
        QTRY_VERIFY(layer->property("controlsVisible").toBool());
        key(Qt::Key_Up);
        QTRY_VERIFY(window->activeFocusItem() && layer->isAncestorOf(window->activeFocusItem()));
        key(Qt::Key_Down);
        QTRY_VERIFY(window->activeFocusItem() && layer->isAncestorOf(window->activeFocusItem()));
        QCOMPARE(ctr->player()->value().volume(), 40.0);
        QCOMPARE(ctr->channelIndex(), 0);

        // The top bar: "group - channel", the route number from 1, the resolution badge.
        QTRY_VERIFY(sceneItem(window, u"liveTopBar"_s));
        QCOMPARE(sceneItem(window, u"liveTitle"_s)->property("text").toString(), u"央视 - CCTV-1"_s);
        QCOMPARE(sceneItem(window, u"liveRoute"_s)->property("text").toString(), translate(u"route"_s) + u"1"_s);
        QCOMPARE(sceneItem(window, u"liveResolutionBadge"_s)->property("text").toString(), u"640x360"_s);
        // The programme on air, after the first tick of the programme timer; the bars may have
        // hidden meanwhile (a busy machine ticks late).
        QTRY_VERIFY_WITH_TIMEOUT(ctr->hasProgramme(), 10000);
        if (!layer->property("controlsVisible").toBool())
            QMetaObject::invokeMethod(layer, "showControls");
        QTRY_VERIFY(sceneItem(window, u"programmeCard"_s));
        QCOMPARE(sceneItem(window, u"programmeTitle"_s)->property("text").toString(), u"新闻30分"_s);
        QCOMPARE(sceneItem(window, u"programmeTime"_s)->property("text").toString(),
                 QDateTime::fromSecsSinceEpoch(rig.now - 1800).toString(u"HH:mm:ss"_s) + u" - "_s
                     + QDateTime::fromSecsSinceEpoch(rig.now + 1800).toString(u"HH:mm:ss"_s));
        QVERIFY(sceneItem(window, u"liveFullScreenButton"_s));
        shot(u"liveplayer_bars.png"_s);

        // The guide: ended programmes in the primary colour, the one on air and later ones grey.
        QVERIFY(liveShotArrowTo(window, u"programmeGuideButton"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QQuickItem *guide = nullptr;
        QTRY_VERIFY((guide = sceneItem(window, u"epgProgrammeDialog"_s)));
        auto *timeline = guide->property("timeline").value<QObject *>();
        QTRY_COMPARE(timeline->property("entries").toList().size(), 4);
        const QColor primary =
            QQmlExpression(qmlContext(guide), guide, u"AppTheme.primary"_s).evaluate().value<QColor>();
        const QList<QColor> dots{primary, primary, QColor(u"#9E9E9E"_s), QColor(u"#9E9E9E"_s)};
        for (int i = 0; i < 4; ++i) {
            QVariant row;
            QMetaObject::invokeMethod(timeline, "rowAt", Q_RETURN_ARG(QVariant, row), Q_ARG(QVariant, i));
            QObject *dot = row.value<QObject *>()->property("dot").value<QObject *>();
            QCOMPARE(dot->property("color").value<QColor>(), dots.at(i));
        }
        shot(u"liveplayer_guide.png"_s);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"epgProgrammeDialog"_s));

        // The drawer opens on the channel that plays; its third source plays source 2.
        const auto showControls = [&] {
            if (!layer->property("controlsVisible").toBool())
                QMetaObject::invokeMethod(layer, "showControls");
            QTRY_VERIFY(layer->property("controlsVisible").toBool());
        };
        showControls();
        QVERIFY(liveShotArrowTo(window, u"channelListButton"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(sceneItem(window, u"liveChannelDrawer"_s));
        QTRY_VERIFY(window->activeFocusItem() && window->activeFocusItem()->objectName() == u"channelEntry0"_s);
        QQuickItem *drawer = sceneItem(window, u"liveChannelDrawer"_s);
        QCOMPARE(drawer->width(), 360.0);
        shot(u"liveplayer_drawer.png"_s);
        QVERIFY(liveShotArrowTo(window, u"sourceEntry2"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(ctr->sourceIndex(), 2);
        QCOMPARE(ctr->currentUrl(), rig.stream(u"c1c"_s));
        // A group only changes the drawer.
        QVERIFY(liveShotArrowTo(window, u"groupEntry1"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(drawer->property("groupIndex").toInt(), 1);
        QCOMPARE(drawer->property("channelIndex").toInt(), 0);
        QCOMPARE(drawer->property("sourceIndex").toInt(), 0);
        QCOMPARE(ctr->groupIndex(), 0);
        QCOMPARE(ctr->channelIndex(), 0);
        QCOMPARE(ctr->sourceIndex(), 2);
        shot(u"liveplayer_drawer_group.png"_s);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"liveChannelDrawer"_s));
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->resolutionText() == u"640x360"_s, 20000);

        // On source 2 of channel 0 the information shows channel 0, and no card for "auto".
        showControls();
        QCOMPARE(sceneItem(window, u"liveRoute"_s)->property("text").toString(), translate(u"route"_s) + u"3"_s);
        QVERIFY(liveShotArrowTo(window, u"liveInfo"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(sceneItem(window, u"liveInfoPanel"_s));
        QCOMPARE(sceneItem(window, u"liveInfoName"_s)->property("text").toString(), u"CCTV-1"_s);
        QCOMPARE(sceneItem(window, u"liveInfoLogo"_s)->property("source").toString(), u"assets/images/logo.png"_s);
        const auto videoTracks = ctr->getVideoTracks();
        QVERIFY(videoTracks && videoTracks->first().id == u"auto"_s);
        QQuickItem *videoSection = sceneItem(window, u"liveInfoSection0"_s);
        int videoCards = 0;
        for (QQuickItem *card : sceneItems(window, u"liveTrackCard"_s))
            videoCards += card->parentItem() == videoSection ? 1 : 0;
        QCOMPARE(videoCards, 1);
        shot(u"liveplayer_info.png"_s);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"liveInfoPanel"_s));

        // Locked, Back does nothing; unlocked, it leaves and the controller goes.
        showControls();
        QQuickItem *lock = sceneItem(window, u"playerLockButton"_s);
        QVERIFY(lock);
        lock->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(layer->property("locked").toBool());
        shot(u"liveplayer_locked.png"_s);
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::qWait(600); // locked, Back leaves nothing
        QCOMPARE(rig.currentPage(), page);
        QVERIFY(ctr);
        QMetaObject::invokeMethod(layer, "toggleLock");
        QTRY_VERIFY(!layer->property("locked").toBool());
        // The focus is on the lock button: Back hides the bars first, then leaves.
        key(Qt::Key_Escape);
        QTRY_VERIFY(!layer->property("controlsVisible").toBool());
        QCOMPARE(rig.currentPage(), page);
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
        QTRY_VERIFY(rig.currentPage() != page);
    }

    // The first channel after a start has its guide without a channel change, and the guide
    // opens at the programme on air. With the controls shown, Down moves the focus into them (to
    // the play button), not the volume, and the Enter after it is the button's: no lock.
    void firstChannelGuideAndBarKeys()
    {
        LiveShotRig rig(true);
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QQuickWindow *window = rig.window();
        auto *opener = rig.registry.lookup<LivePlayerOpener>();
        QVERIFY(opener->openLivePlayer(0, 0, rig.list()));
        QVERIFY(rig.waitForPage(u"livePlayerPage"_s));
        QPointer<LivePlayerCtr> ctr = rig.shownController();
        QVERIFY(ctr);
        auto *layer = qobject_cast<KPlayerGestureLayerState *>(sceneItem(window, u"playerGestureLayer"_s));
        QVERIFY(layer);
        const auto key = [window, layer](int k) {
            QTRY_VERIFY(layer->clock()->now() - layer->lastKeyTime() >= KPlayerGestureLayerState::kKeyGateMs);
            QTest::keyClick(window, Qt::Key(k));
        };
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        // No key pressed: the guide and the programme on air come by themselves.
        QTRY_VERIFY_WITH_TIMEOUT(ctr->hasEpg(), 10000);
        QCOMPARE(ctr->currentEpg()->programmes.size(), 40);
        QTRY_VERIFY(ctr->hasProgramme());
        QCOMPARE(ctr->currentProgramme()->title, u"节目20"_s);
        QCOMPARE(ctr->channelIndex(), 0);

        ctr->player()->setVolume(40);
        QTRY_VERIFY(ctr->player()->value().isPlaying());
        key(Qt::Key_Menu);
        QTRY_VERIFY(layer->controlsVisible());
        QTRY_VERIFY(sceneItem(window, u"programmeCard"_s));
        QCOMPARE(sceneItem(window, u"programmeTitle"_s)->property("text").toString(), u"节目20"_s);
        key(Qt::Key_Down);
        QTRY_VERIFY(window->activeFocusItem() && window->activeFocusItem()->objectName() == u"livePlayPauseButton"_s);
        QCOMPARE(ctr->player()->value().volume(), 40.0);
        QCOMPARE(layer->indicatorType(), int(KPlayerGestureType::None));
        QCOMPARE(ctr->channelIndex(), 0);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!ctr->player()->value().isPlaying());
        QVERIFY(!layer->locked());
        QCOMPARE(ctr->player()->value().volume(), 40.0);
        QVERIFY(window->grabWindow().save(shotPath(u"liveplayer_bar_focus.png"_s)));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(ctr->player()->value().isPlaying());
        QVERIFY(!layer->locked());

        QVERIFY(liveShotArrowTo(window, u"programmeGuideButton"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QQuickItem *guide = nullptr;
        QTRY_VERIFY((guide = sceneItem(window, u"epgProgrammeDialog"_s)));
        QTRY_VERIFY(popupsSettled(window));
        QCOMPARE(guide->property("openingIndex").toInt(), 20);
        QObject *timeline = guide->property("timeline").value<QObject *>();
        QVariant row;
        QMetaObject::invokeMethod(timeline, "rowAt", Q_RETURN_ARG(QVariant, row), Q_ARG(QVariant, 20));
        auto *onAir = qobject_cast<QQuickItem *>(row.value<QObject *>());
        QVERIFY(onAir);
        // The programme on air is the first entry in view.
        QTRY_COMPARE(guide->property("contentY").toDouble(), onAir->y());
        QVERIFY(onAir->y() > 0);
        QVERIFY(window->grabWindow().save(shotPath(u"liveplayer_guide_on_air.png"_s)));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"epgProgrammeDialog"_s));
    }

    // A channel whose sources all answer 404 shows its name, "play_fail" and the reason on black,
    // not the picture of the channel before it, and the player is stopped (its own surface is
    // black). The next channel brings the picture back. A channel whose first source fails plays
    // its second one, and the drawer, open meanwhile or opened later, marks "线路2".
    void deadChannelAndBackupSource()
    {
        LiveShotRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QQuickWindow *window = rig.window();
        auto *opener = rig.registry.lookup<LivePlayerOpener>();
        QVERIFY(opener->openLivePlayer(0, 0, rig.failingList()));
        QVERIFY(rig.waitForPage(u"livePlayerPage"_s));
        QPointer<LivePlayerCtr> ctr = rig.shownController();
        QVERIFY(ctr);
        auto *layer = qobject_cast<KPlayerGestureLayerState *>(sceneItem(window, u"playerGestureLayer"_s));
        QVERIFY(layer);
        const auto key = [window, layer](int k) {
            QTRY_VERIFY(layer->clock()->now() - layer->lastKeyTime() >= KPlayerGestureLayerState::kKeyGateMs);
            QTest::keyClick(window, Qt::Key(k));
        };
        QQuickItem *playerView = sceneItem(window, u"playerView"_s);
        QVERIFY(playerView);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        // The blue picture fills the sides of the window.
        QTRY_VERIFY_WITH_TIMEOUT(liveShotSideShare(window, window->grabWindow(), liveShotBlue) > 0.9, 20000);
        QVERIFY(window->grabWindow().save(shotPath(u"liveplayer_before_dead.png"_s)));

        // Controls hidden: Down to the dead channel.
        QVERIFY(!layer->controlsVisible());
        key(Qt::Key_Down);
        QTRY_COMPARE(ctr->channelIndex(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(ctr->playFailed(), 20000);
        QCOMPARE(ctr->sourceIndex(), 1);
        QTRY_VERIFY(sceneItem(window, u"liveFailureView"_s));
        QCOMPARE(sceneItem(window, u"liveFailureChannel"_s)->property("text").toString(), u"停播台"_s);
        QCOMPARE(sceneItem(window, u"liveFailureTitle"_s)->property("text").toString(), translate(u"play_fail"_s));
        const QString reason = sceneItem(window, u"liveFailureReason"_s)->property("text").toString();
        QVERIFY2(reason.contains(u"404"_s), qPrintable(reason));
        // The player itself has let the blue picture go: its surface alone is black.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage surface = liveShotItemImage(playerView);
                return !surface.isNull()
                       && liveShotShare(surface, QRectF(QPointF(0, 0), playerView->size()), liveShotBlack) > 0.95;
            }(),
            10000);
        const QImage dead = window->grabWindow();
        QVERIFY(dead.save(shotPath(u"liveplayer_dead_channel.png"_s)));
        QCOMPARE(liveShotSideShare(window, dead, liveShotBlue), 0.0);
        QVERIFY(liveShotSideShare(window, dead, liveShotBlack) > 0.95);
        // Nothing plays on: no retry, no wrap to the first source.
        QTest::qWait(1000);
        QVERIFY(ctr->playFailed());
        QCOMPARE(ctr->channelIndex(), 1);
        QVERIFY(liveShotSideShare(window, window->grabWindow(), liveShotBlack) > 0.95);

        // Up: the channel before plays again, its picture replaces the failure.
        key(Qt::Key_Up);
        QTRY_COMPARE(ctr->channelIndex(), 0);
        QTRY_VERIFY(!sceneItem(window, u"liveFailureView"_s));
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(liveShotSideShare(window, window->grabWindow(), liveShotBlue) > 0.9, 20000);

        // The drawer by keys; 备用台 from it, and the drawer stays open while its first source fails.
        key(Qt::Key_Menu);
        QTRY_VERIFY(layer->controlsVisible());
        QVERIFY(liveShotArrowTo(window, u"channelListButton"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(sceneItem(window, u"liveChannelDrawer"_s));
        QTRY_VERIFY(window->activeFocusItem() && window->activeFocusItem()->objectName() == u"channelEntry0"_s);
        QVERIFY(arrowFocusTo(window, u"channelEntry2"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(ctr->channelIndex(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->sourceIndex(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->pageState().status, KStatusType::MAIN, 20000);
        QVERIFY(!ctr->playFailed());
        const QColor primary = QQmlExpression(qmlContext(sceneItem(window, u"liveChannelDrawer"_s)),
                                              sceneItem(window, u"liveChannelDrawer"_s), u"AppTheme.primary"_s)
                                   .evaluate()
                                   .value<QColor>();
        const auto sourceColour = [window](int i) {
            QQuickItem *entry = sceneItem(window, u"sourceEntry%1"_s.arg(i));
            const QList<QQuickItem *> texts = entry ? sceneItems(window, u"drawerEntryText"_s) : QList<QQuickItem *>();
            for (QQuickItem *t : texts) {
                if (entry->isAncestorOf(t))
                    return t->property("color").value<QColor>();
            }
            return QColor();
        };
        QTRY_COMPARE(sourceColour(1), primary);
        QCOMPARE(sourceColour(0), QColor(Qt::white));
        QTRY_VERIFY(popupsSettled(window));
        QVERIFY(window->grabWindow().save(shotPath(u"liveplayer_drawer_backup.png"_s)));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"liveChannelDrawer"_s));

        // Opened again, it starts from the source that plays.
        if (!layer->controlsVisible())
            key(Qt::Key_Menu);
        QTRY_VERIFY(layer->controlsVisible());
        QVERIFY(liveShotArrowTo(window, u"channelListButton"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(sceneItem(window, u"liveChannelDrawer"_s));
        QTRY_COMPARE(sourceColour(1), primary);
        QCOMPARE(sourceColour(0), QColor(Qt::white));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(window, u"liveChannelDrawer"_s));
    }
};

TEST_CLASS_XVFB(LivePlayerShotTest);

#include "tst_liveplayershot.moc"
