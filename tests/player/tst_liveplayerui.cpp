#include "probeview.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "core/settings/settingservice.h"
#include "player/api/playerclock.h"
#include "player/liveplay/liveplayerctr.h"

#include <QCoroTask>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

// Tavolen.Player is imported by the surface test's file of this executable, Tavolen.Ui by the
// player controls test's file (one import each per executable).

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kLiveUiEpoch = 1'700'000'000'000;

QObject *liveUiObject(QObject *object, const char *name)
{
    return object ? object->property(name).value<QObject *>() : nullptr;
}

// The first visible item named `name` in the visual tree (list delegates included).
QQuickItem *liveUiNamed(QQuickView &view, const QString &name)
{
    QList<QQuickItem *> todo{view.contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName() == name && item->isVisible())
            return item;
        todo << item->childItems();
    }
    return nullptr;
}

LiveChannelBean liveUiChannel(const QString &name, const QStringList &urls)
{
    LiveChannelBean c;
    c.name = name;
    c.urls = urls;
    return c;
}

LiveGroupBean liveUiGroup(const QString &name, const QList<LiveChannelBean> &channels)
{
    LiveGroupBean g;
    g.groupName = name;
    g.channels = channels;
    return g;
}

// A live page controller without a player (it opens nothing) on channel 2 of group 1 of three
// groups, the last one empty, and the probe over it; `opened` keeps the addresses it turned to
// after that start. Each channel's address names it: "u0" to "u8" in list order.
struct LiveUiRig
{
    TempXdg xdg;
    SettingService settings;
    std::unique_ptr<LivePlayerCtr> ctr;
    QStringList opened;
    std::unique_ptr<QQuickView> view;

    explicit LiveUiRig(QVariantMap properties = {}, bool tv = false)
    {
        settings.setTvMode(tv);
        LivePlayerCtr::Deps deps;
        deps.settings = &settings;
        ctr = std::make_unique<LivePlayerCtr>(std::move(deps));
        LiveListBean list;
        list.groups = QList<LiveGroupBean>{liveUiGroup(u"央视"_s,
                                                       {liveUiChannel(u"CCTV-1"_s, {u"u0"_s, u"u1"_s, u"u2"_s}),
                                                        liveUiChannel(u"CCTV-2"_s, {u"u3"_s})}),
                                           liveUiGroup(u"卫视"_s, {liveUiChannel(u"湖南卫视"_s, {u"u4"_s}),
                                                                   liveUiChannel(u"浙江卫视"_s, {u"u5"_s, u"u6"_s}),
                                                                   liveUiChannel(u"东方卫视"_s, {u"u7"_s, u"u8"_s})}),
                                           liveUiGroup(u"空"_s, {})};
        QCoro::waitFor(ctr->setLiveList(1, 2, list));
        QObject::connect(ctr.get(), &LivePlayerCtr::sourceOpening, ctr.get(),
                         [this](const QString &address) { opened << address; });
        properties.insert(u"ctr"_s, QVariant::fromValue<QObject *>(ctr.get()));
        view = openProbeView(QStringLiteral("LiveProbe.qml"), properties);
    }
    ~LiveUiRig()
    {
        view.reset();
        ctr.reset();
    }
};

} // namespace

// The live view's channel keys and bars, and the channel drawer's rows, over a live page
// controller.
class LivePlayerUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Up and Down step channels only while the controls are hidden and no drawer is open; the
    // other keys are never the channel's.
    void channelKeys_data()
    {
        QTest::addColumn<bool>("controlsShown");
        QTest::addColumn<bool>("drawerOpen");
        // The addresses opened: Up the previous channel, Down the next one (back where it was).
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("controls hidden") << false << false << QStringList{u"u5"_s, u"u7"_s};
        QTest::newRow("controls shown: the bars'") << true << false << QStringList{};
        QTest::newRow("drawer open") << false << true << QStringList{};
    }
    void channelKeys()
    {
        QFETCH(bool, controlsShown);
        QFETCH(bool, drawerOpen);
        QFETCH(QStringList, expected);
        LiveUiRig rig({{u"drawerOpen"_s, drawerOpen}});
        QQuickView *view = rig.view.get();
        QVERIFY(view);
        auto *clock = qobject_cast<PlayerClock *>(liveUiObject(view->rootObject(), "clock"));
        clock->setManual(kLiveUiEpoch);
        QObject *layer = liveUiObject(liveUiObject(liveUiObject(view->rootObject(), "view"), "overlay"), "gestures");
        QVERIFY(layer);
        if (controlsShown)
            QMetaObject::invokeMethod(layer, "showControls");
        QCOMPARE(layer->property("controlsVisible").toBool(), controlsShown);
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_PageDown}) {
            clock->advance(600);
            QTest::keyClick(view, key);
        }
        QCOMPARE(rig.opened, expected);
    }

    // The title lines: "group - channel" and the translated "route" with the source from 1.
    void titleLines()
    {
        LiveUiRig rig;
        const auto &view = rig.view;
        QVERIFY(view);
        QObject *liveView = liveUiObject(view->rootObject(), "view");
        QCOMPARE(liveView->property("titleText").toString(), u"卫视 - 东方卫视"_s);
        // No translation tables are loaded in this executable: the key stands for its text.
        QCOMPARE(liveView->property("routeText").toString(), u"route1"_s);
        rig.ctr->playSource(1);
        QTRY_COMPARE(liveView->property("routeText").toString(), u"route2"_s);
    }

    // TV mode has no full-screen button in the control bar; elsewhere it has one.
    void fullScreenButtonOutsideTvMode_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("TV") << true;
    }
    void fullScreenButtonOutsideTvMode()
    {
        QFETCH(bool, tv);
        LiveUiRig rig({}, tv);
        const auto &view = rig.view;
        QVERIFY(view);
        QObject *layer = liveUiObject(liveUiObject(liveUiObject(view->rootObject(), "view"), "overlay"), "gestures");
        QMetaObject::invokeMethod(layer, "showControls");
        QTRY_VERIFY(liveUiNamed(*view, u"liveControlBar"_s));
        QVERIFY(liveUiNamed(*view, u"channelListButton"_s));
        QCOMPARE(liveUiNamed(*view, u"liveFullScreenButton"_s) != nullptr, !tv);
    }

    // The drawer starts from the playing channel; a group tap resets the drawer's channel and
    // source and plays nothing; channel and source taps play on the drawer's group.
    void drawerRows()
    {
        LiveUiRig rig({{u"showDrawer"_s, true}});
        const auto &view = rig.view;
        QVERIFY(view);
        QObject *drawer = liveUiObject(view->rootObject(), "drawer");
        QVERIFY(drawer);
        const auto strings = [drawer](const char *name) { return drawer->property(name).toStringList(); };
        QCOMPARE(strings("groupNames"), (QStringList{u"央视"_s, u"卫视"_s, u"空"_s}));
        QCOMPARE(strings("channelNames"), (QStringList{u"湖南卫视"_s, u"浙江卫视"_s, u"东方卫视"_s}));
        QCOMPARE(drawer->property("channelIndex").toInt(), 2);
        QCOMPARE(strings("sourceLabels"), (QStringList{u"route1"_s, u"route2"_s}));
        // 0.8 of the width, at most 360; the lists 2 : 3 : 2 with 10 between.
        auto *drawerItem = qobject_cast<QQuickItem *>(drawer);
        QCOMPARE(drawerItem->width(), 360.0);
        const double groups = liveUiObject(drawer, "groupList")->property("width").toDouble();
        const double channels = liveUiObject(drawer, "channelList")->property("width").toDouble();
        const double sources = liveUiObject(drawer, "sourceList")->property("width").toDouble();
        QCOMPARE(groups + channels + sources + 2 * 10 + 2 * 10, 360.0);
        QCOMPARE(channels * 2, groups * 3);
        QCOMPARE(sources, groups);

        // The selected channel has focus; Left reaches the groups, Up group 0.
        QQuickItem *focused = nullptr;
        QTRY_VERIFY((focused = view->activeFocusItem()) && focused->objectName() == u"channelEntry2"_s);
        QTest::keyClick(view.get(), Qt::Key_Left);
        QTRY_VERIFY(view->activeFocusItem()->objectName().startsWith(u"groupEntry"_s));
        for (int i = 0; i < 3 && view->activeFocusItem()->objectName() != u"groupEntry0"_s; ++i)
            QTest::keyClick(view.get(), Qt::Key_Up);
        QTRY_COMPARE(view->activeFocusItem()->objectName(), u"groupEntry0"_s);
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(drawer->property("groupIndex").toInt(), 0);
        QCOMPARE(drawer->property("channelIndex").toInt(), 0);
        QCOMPARE(drawer->property("sourceIndex").toInt(), 0);
        QCOMPARE(strings("channelNames"), (QStringList{u"CCTV-1"_s, u"CCTV-2"_s}));
        QCOMPARE(strings("sourceLabels").size(), 3);
        QCOMPARE(rig.opened, QStringList{});
        // The empty group shows no channels and no sources.
        QMetaObject::invokeMethod(drawer, "selectGroup", Q_ARG(QVariant, 2));
        QCOMPARE(strings("channelNames"), QStringList{});
        QCOMPARE(strings("sourceLabels"), QStringList{});
        QMetaObject::invokeMethod(drawer, "selectGroup", Q_ARG(QVariant, 0));

        // Channel 1 of group 0 plays from source 0; back on channel 0, Enter on its third source.
        QMetaObject::invokeMethod(drawer, "selectChannel", Q_ARG(QVariant, 1));
        QMetaObject::invokeMethod(drawer, "selectChannel", Q_ARG(QVariant, 0));
        QQuickItem *source = nullptr;
        QTRY_VERIFY((source = liveUiNamed(*view, u"sourceEntry2"_s)));
        source->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(drawer->property("sourceIndex").toInt(), 2);
        // Channel 1 of group 0, channel 0 from source 0, then its third source.
        QCOMPARE(rig.opened, (QStringList{u"u3"_s, u"u0"_s, u"u2"_s}));
    }

    // While the drawer shows the channel that plays, its source mark follows the source that
    // plays (a failed source gave way to the next one); a channel browsed to keeps its own mark.
    void drawerFollowsTheSourceThatPlays()
    {
        LiveUiRig rig({{u"showDrawer"_s, true}});
        QVERIFY(rig.view);
        QObject *drawer = liveUiObject(rig.view->rootObject(), "drawer");
        QVERIFY(drawer);
        const auto marked = [&rig](int i) {
            QQuickItem *entry = liveUiNamed(*rig.view, u"sourceEntry%1"_s.arg(i));
            return entry && entry->property("selected").toBool();
        };
        QCOMPARE(drawer->property("sourceIndex").toInt(), 0);
        QTRY_VERIFY(marked(0));
        rig.ctr->playSource(1);
        QTRY_COMPARE(rig.ctr->sourceIndex(), 1);
        QCOMPARE(drawer->property("sourceIndex").toInt(), 1);
        QTRY_VERIFY(marked(1));
        QVERIFY(!marked(0));
        // Browsing another channel: the playing one's source changes nothing there.
        QMetaObject::invokeMethod(drawer, "selectGroup", Q_ARG(QVariant, 0));
        rig.ctr->playSource(0);
        QTRY_COMPARE(rig.ctr->sourceIndex(), 0);
        rig.ctr->playSource(1);
        QTRY_COMPARE(rig.ctr->sourceIndex(), 1);
        QCOMPARE(drawer->property("sourceIndex").toInt(), 0);
        QCOMPARE(drawer->property("groupIndex").toInt(), 0);
    }
};

TEST_CLASS_XVFB(LivePlayerUiTest);

#include "tst_liveplayerui.moc"
