#include "fakevideoplatform.h"
#include "playerrecorder.h"
#include "support/consolecapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "core/platform/screenwakelock.h"
#include "core/settings/settingservice.h"
#include "player/kplayer.h"
#include "player/controls/kplayergesturelayerstate.h"
#include "player/api/playerclock.h"
#include "player/controls/playercontrolsoverlaystate.h"
#include "player/engines/videoplayerplugin.h"
#include "ui/shell/fullscreenmanager.h"
#include "ui/theme/screenbrightnessservice.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kControlsEpoch = 1'750'000'000'000;

// The controls overlay over a KPlayer of the MDK kind on a scripted platform (the engine's state is
// whatever the test reports, every call it gets is recorded), in a shown window, on a manual clock.
struct ControlsRig
{
    TempXdg xdg;
    SettingService settings;
    FakeVideoPlatform *mdk = nullptr;
    std::unique_ptr<VideoPlayerPlugin> plugin;
    PlayerRecorder rec;
    std::unique_ptr<KPlayer> player;
    FullScreenManager fullScreen;
    ScreenBrightnessService brightness;
    PlayerClock clock;
    QQuickView view;
    QQuickItem *root = nullptr;
    KPlayerGestureLayerState *layer = nullptr;

    ControlsRig()
    {
        plugin = std::make_unique<VideoPlayerPlugin>(std::make_unique<FakeVideoPlatform>(u"system"_s, false),
                                                     [this](const MdkOptionMap &) {
                                                         auto p = std::make_unique<FakeVideoPlatform>(u"MDK"_s, true);
                                                         mdk = p.get();
                                                         return p;
                                                     });
        player = makeTestPlayer(&settings, rec, KPlayerOptions{.kind = u"MDK"_s, .hardwareDecoding = false},
                                plugin.get());
        clock.setManual(kControlsEpoch);
    }

    FakeVideoController *engine() const { return mdk ? mdk->last() : nullptr; }

    // Opens the player and shows the scene; answers false when something is missing.
    bool start(qint64 durationMs = 120000, qint64 positionMs = 30000)
    {
        if (!QCoro::waitFor(player->open({}, true, u"http://127.0.0.1:9/v.mp4"_s)) || !engine())
            return false;
        KControllerState s = engine()->current;
        s.duration = KDuration(durationMs);
        s.position = KDuration(positionMs);
        s.playing = true;
        engine()->report(s);
        engine()->calls.clear();
        view.engine()->addImportPath(u"qrc:/"_s);
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/controls_scene.qml")));
        root = view.rootObject();
        if (!root)
            return false;
        QObject *overlay = root->property("overlay").value<QObject *>();
        overlay->setProperty("player", QVariant::fromValue(player.get()));
        overlay->setProperty("fullScreen", QVariant::fromValue(&fullScreen));
        overlay->setProperty("brightness", QVariant::fromValue(&brightness));
        layer = root->findChild<KPlayerGestureLayerState *>(u"playerGestureLayer"_s);
        if (!layer)
            return false;
        layer->setClock(&clock);
        fullScreen.attach(&view);
        view.show();
        view.requestActivate();
        return QTest::qWaitForWindowExposed(&view);
    }

    // What the engine publishes after a call: its own state.
    void publish()
    {
        if (engine())
            engine()->report(engine()->current);
    }

    QStringList calls(const QString &prefix) const
    {
        QStringList out;
        for (const QString &c : engine()->calls)
            if (c.startsWith(prefix))
                out << c;
        return out;
    }
    qsizetype toggles() const { return calls(u"play"_s).size() + calls(u"pause"_s).size(); }

    void setVolume(double percent)
    {
        KControllerState s = engine()->current;
        s.volume = percent / 100.0;
        engine()->report(s);
    }
    void setSpeed(double speed)
    {
        KControllerState s = engine()->current;
        s.speed = speed;
        engine()->report(s);
    }

    QQuickItem *item(const QString &name) const
    {
        QList<QQuickItem *> todo{view.contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *i = todo.takeFirst();
            if (i->objectName() == name && i->isVisible())
                return i;
            todo << i->childItems();
        }
        return nullptr;
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }

    // One key event to the window at manual time `atMs` (from the epoch of the test).
    void key(int k, bool repeat, bool release, qint64 atMs)
    {
        clock.advance(kControlsEpoch + atMs - clock.now());
        const QString text = k == Qt::Key_Space                 ? u" "_s
                             : k >= Qt::Key_A && k <= Qt::Key_Z ? QString(QChar(k)).toLower()
                                                                : QString();
        QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, k, Qt::NoModifier, text, repeat);
        QCoreApplication::sendEvent(&view, &event);
        publish();
    }
};

int keyByName(const QString &name)
{
    static const QHash<QString, int> keys{
        {u"Space"_s, Qt::Key_Space}, {u"Enter"_s, Qt::Key_Return}, {u"Select"_s, Qt::Key_Select},
        {u"Left"_s, Qt::Key_Left},   {u"Right"_s, Qt::Key_Right},  {u"Up"_s, Qt::Key_Up},
        {u"Down"_s, Qt::Key_Down},   {u"F"_s, Qt::Key_F},          {u"Escape"_s, Qt::Key_Escape},
        {u"Menu"_s, Qt::Key_Menu},   {u"A"_s, Qt::Key_A},
    };
    return keys.value(name, 0);
}

// "Space@0 Space:r@500 Space:u@1000": a press, an auto-repeat and a release at those times (ms).
void playKeyScript(ControlsRig &rig, const QString &script)
{
    for (const QString &token : script.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList at = token.split(u'@');
        const QStringList parts = at.at(0).split(u':');
        const int k = keyByName(parts.at(0));
        QVERIFY2(k != 0, qPrintable(token));
        const QString kind = parts.value(1);
        rig.key(k, kind == u"r"_s, kind == u"u"_s, at.value(1).toLongLong());
    }
}

} // namespace

// The keyboard and remote keys of the player: one application filter, a 500 ms gate, action on
// press, nothing while a field or a popup has the keys, only the menu key while locked.
class PlayerKeysTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keyTable_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("before"); // locked, fullscreen, field, popup, button, shown
        QTest::addColumn<double>("volume");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("toggles");
        QTest::addColumn<QString>("seeks");
        QTest::addColumn<double>("volumeAfter");
        QTest::addColumn<QString>("indicator");
        QTest::addColumn<bool>("fullScreenAfter");
        QTest::addColumn<bool>("controlsAfter");

        // Play and pause by key show the bars with the new state.
        QTest::newRow("Space twice 300 ms apart toggles once")
            << "Space@0 Space:u@80 Space@300 Space:u@380"
            << "" << 50.0 << 120000LL << 30000LL << 1 << "" << 50.0 << "" << false << true;
        QTest::newRow("Space held for a second toggles once")
            << "Space@0 Space:r@500 Space:r@530 Space:r@600 Space:r@700 Space:r@800 Space:r@900 Space:r@1000 Space:u@1010"
            << "" << 50.0 << 120000LL << 30000LL << 1 << "" << 50.0 << "" << false << true;
        QTest::newRow("Space, Enter and Select each toggle")
            << "Space@0 Enter@600 Select@1200"
            << "" << 50.0 << 120000LL << 30000LL << 3 << "" << 50.0 << "" << false << true;
        QTest::newRow("a release alone does nothing")
            << "Space:u@0 Enter:u@600"
            << "" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << false;
        QTest::newRow("the gate spans keys")
            << "Space@0 Right@200"
            << "" << 50.0 << 120000LL << 30000LL << 1 << "" << 50.0 << "" << false << true;
        QTest::newRow("Left at 4 s goes to 0")
            << "Left@0"
            << "" << 50.0 << 120000LL << 4000LL << 0 << "seek 0" << 50.0 << "" << false << false;
        QTest::newRow("Right 3 s before the end goes to the end")
            << "Right@0"
            << "" << 50.0 << 120000LL << 117000LL << 0 << "seek 120000" << 50.0 << "" << false << false;
        QTest::newRow("no seek while the duration is 0")
            << "Right@0 Left@600"
            << "" << 50.0 << 0LL << 0LL << 0 << "" << 50.0 << "" << false << false;
        QTest::newRow("a held arrow repeats through the gate")
            << "Right@0 Right:r@100 Right:r@300 Right:r@520 Right:r@700 Right:r@1040 Right:u@1100"
            << "" << 50.0 << 120000LL << 4000LL << 0 << "seek 14000,seek 24000,seek 34000" << 50.0 << "" << false
            << false;
        QTest::newRow("Up at 100 stays 100 showing 100%")
            << "Up@0"
            << "" << 100.0 << 120000LL << 30000LL << 0 << "" << 100.0 << "100%" << false << false;
        QTest::newRow("Down at 0 stays 0")
            << "Down@0"
            << "" << 0.0 << 120000LL << 30000LL << 0 << "" << 0.0 << "0%" << false << false;
        QTest::newRow("Up and Down step by one")
            << "Up@0 Up@500 Down@1000"
            << "" << 40.0 << 120000LL << 30000LL << 0 << "" << 41.0 << "41%" << false << false;
        QTest::newRow("F enters full screen once while held")
            << "F@0 F:r@600 F:u@700"
            << "" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << true << false;
        QTest::newRow("F leaves full screen")
            << "F@0"
            << "fullscreen" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << false;
        QTest::newRow("Escape leaves full screen")
            << "Escape@0"
            << "fullscreen" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << false;
        QTest::newRow("Escape while locked does nothing")
            << "Escape@0"
            << "locked fullscreen" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << true << false;
        QTest::newRow("locked: only the menu key")
            << "Space@0 Right@600 Up@1200 Menu@1800"
            << "locked" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << true;
        QTest::newRow("Menu toggles the controls")
            << "Menu@0 Menu@600"
            << "" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << false;
        QTest::newRow("a key typed into a focused field does nothing")
            << "Space@0 Right@600 Up@1200 F@1800"
            << "field" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << false;
        QTest::newRow("nothing while a popup is open")
            << "Space@0 Right@600 Up@1200"
            << "popup" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << false;
        QTest::newRow("Enter on a focused bar button is the button's")
            << "Enter@0 Space@600"
            << "shown button" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << true;
        // With the bars shown the arrows are theirs: they move the focus, not the video.
        QTest::newRow("arrows leave the video alone with a bar button focused")
            << "Right@0 Up@600 Down@1200"
            << "shown button" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << true;
        QTest::newRow("the first arrow into shown bars moves neither video nor volume")
            << "Down@0 Left@600"
            << "shown" << 50.0 << 120000LL << 30000LL << 0 << "" << 50.0 << "" << false << true;
    }

    void keyTable()
    {
        QFETCH(QString, script);
        QFETCH(QString, before);
        QFETCH(double, volume);
        QFETCH(qint64, duration);
        QFETCH(qint64, position);

        ControlsRig rig;
        QVERIFY(rig.start(duration, position));
        rig.setVolume(volume);
        rig.engine()->calls.clear();
        if (before.contains(u"fullscreen"_s))
            rig.fullScreen.enterFullScreen();
        if (before.contains(u"shown"_s))
            rig.layer->showControls();
        if (before.contains(u"button"_s)) {
            QQuickItem *button = rig.item(u"testBarButton"_s);
            QVERIFY(button);
            button->forceActiveFocus();
        }
        if (before.contains(u"locked"_s))
            rig.layer->toggleLock();
        if (before.contains(u"field"_s)) {
            QQuickItem *field = rig.item(u"testField"_s);
            QVERIFY(field);
            field->forceActiveFocus();
            QVERIFY(field->hasActiveFocus());
        }
        if (before.contains(u"popup"_s)) {
            QObject *popup = rig.root->findChild<QObject *>(u"testPopup"_s);
            QVERIFY(QMetaObject::invokeMethod(popup, "open"));
            QTRY_VERIFY(popup->property("opened").toBool());
        }
        const bool shownBefore = rig.layer->controlsVisible();

        playKeyScript(rig, script);

        QFETCH(int, toggles);
        QFETCH(QString, seeks);
        QFETCH(double, volumeAfter);
        QFETCH(QString, indicator);
        QFETCH(bool, fullScreenAfter);
        QFETCH(bool, controlsAfter);
        QCOMPARE(rig.toggles(), qsizetype(toggles));
        QCOMPARE(rig.calls(u"seek"_s).join(u','), seeks);
        QCOMPARE(rig.player->value().volume(), volumeAfter);
        QCOMPARE(rig.text(u"playerLevelText"_s), indicator);
        QCOMPARE(rig.fullScreen.isFullScreen(), fullScreenAfter);
        if (before.contains(u"shown"_s) || controlsAfter)
            QCOMPARE(rig.layer->controlsVisible(), controlsAfter);
        else
            QCOMPARE(rig.layer->controlsVisible(), shownBefore);
        if (before.contains(u"button"_s))
            QCOMPARE(rig.root->property("barButtonTaps").toInt(),
                     script.count(u"Enter@"_s) + script.count(u"Space@"_s));
        if (before.contains(u"locked"_s))
            QVERIFY(rig.layer->locked());
    }

    // The application's Back shortcut shares Escape: in full screen the key only leaves full
    // screen; windowed, or while locked, Back has it (and a locked page refuses to go).
    void escapeAndTheBackShortcut()
    {
        ControlsRig rig;
        QVERIFY(rig.start());
        rig.fullScreen.enterFullScreen();
        QTest::keyClick(&rig.view, Qt::Key_Escape);
        QVERIFY(!rig.fullScreen.isFullScreen());
        QCOMPARE(rig.root->property("backCount").toInt(), 0);
        rig.clock.advance(600);
        QTest::keyClick(&rig.view, Qt::Key_Escape);
        QCOMPARE(rig.root->property("backCount").toInt(), 1);

        rig.fullScreen.enterFullScreen();
        rig.layer->toggleLock();
        rig.clock.advance(600);
        QTest::keyClick(&rig.view, Qt::Key_Escape);
        QVERIFY(rig.fullScreen.isFullScreen());
        QCOMPARE(rig.root->property("backCount").toInt(), 2);
    }

    // Shown bars: the first arrow takes the focus to their first control; while one of their
    // controls has the focus, or a popup is open, they stay past the hide delay; Back with the
    // focus in them hides them and the page stays.
    void focusAndPopupsHoldTheBars()
    {
        ControlsRig rig;
        QVERIFY(rig.start());
        rig.setVolume(50);
        rig.key(Qt::Key_Menu, false, false, 0);
        QVERIFY(rig.layer->controlsVisible());
        rig.key(Qt::Key_Down, false, false, 600);
        QQuickItem *button = rig.item(u"testBarButton"_s);
        QVERIFY(button && button->hasActiveFocus());
        QCOMPARE(rig.player->value().volume(), 50.0);
        rig.clock.advance(10000);
        QVERIFY(rig.layer->controlsVisible());

        // Back hides them; the application's Back is not run. The next Back is the page's.
        QTest::keyClick(&rig.view, Qt::Key_Escape);
        QVERIFY(!rig.layer->controlsVisible());
        QCOMPARE(rig.root->property("backCount").toInt(), 0);
        QTest::keyClick(&rig.view, Qt::Key_Escape);
        QCOMPARE(rig.root->property("backCount").toInt(), 1);

        // A popup holds them however long it stays; once it closes, they go 3 s later (give or
        // take the quarter second at which held bars are looked at again).
        rig.layer->showControls();
        QObject *popup = rig.root->findChild<QObject *>(u"testPopup"_s);
        QVERIFY(QMetaObject::invokeMethod(popup, "open"));
        QTRY_VERIFY(popup->property("opened").toBool());
        rig.clock.advance(10000);
        QVERIFY(rig.layer->controlsVisible());
        QVERIFY(QMetaObject::invokeMethod(popup, "close"));
        QTRY_VERIFY(!popup->property("visible").toBool());
        QVERIFY(!rig.layer->isAncestorOf(rig.view.activeFocusItem()));
        rig.clock.advance(2999);
        QVERIFY(rig.layer->controlsVisible());
        rig.clock.advance(KPlayerGestureLayerState::kHoldCheckMs + 2);
        QVERIFY(!rig.layer->controlsVisible());

        // Keys keep shown bars up: the delay counts from the last one.
        rig.layer->showControls();
        rig.clock.advance(2500);
        rig.key(Qt::Key_A, false, false, rig.clock.now() - kControlsEpoch);
        rig.clock.advance(2500);
        QVERIFY(rig.layer->controlsVisible());
        rig.clock.advance(500);
        QVERIFY(!rig.layer->controlsVisible());
    }

    // A seek by key with the bars hidden shows the position for 2 s and leaves the bars hidden.
    void aSeekByKeyShowsThePosition()
    {
        ControlsRig rig;
        QVERIFY(rig.start(120000, 30000));
        rig.key(Qt::Key_Right, false, false, 0);
        QCOMPARE(rig.calls(u"seek"_s), QStringList{u"seek 40000"_s});
        QVERIFY(rig.layer->positionIndicatorVisible());
        QVERIFY(rig.item(u"playerPositionIndicator"_s));
        QVERIFY(!rig.layer->controlsVisible());
        rig.clock.advance(2000);
        QVERIFY(!rig.item(u"playerPositionIndicator"_s));
    }

    void leavingFullScreenByTheWindowUnlocks()
    {
        ControlsRig rig;
        QVERIFY(rig.start());
        rig.fullScreen.enterFullScreen();
        QTRY_VERIFY(rig.view.windowStates() & Qt::WindowFullScreen);
        rig.layer->toggleLock();
        QVERIFY(rig.layer->locked());
        // The window's own control, not the manager.
        rig.view.showNormal();
        QTRY_VERIFY(!rig.fullScreen.isFullScreen());
        QVERIFY(!rig.layer->locked());
    }

    // The live page's hook sees every key that passes the gate and may take it.
    void keyHookTakesKeysFirst()
    {
        ControlsRig rig;
        QVERIFY(rig.start());
        rig.setVolume(50);
        rig.root->setProperty("hookOn", true);
        rig.key(Qt::Key_Up, false, false, 0);
        QCOMPARE(rig.root->property("hookCalls").toInt(), 1);
        QCOMPARE(rig.player->value().volume(), 50.0);
        // With the controls shown the hook lets Up go: it takes the focus into the bars.
        rig.layer->showControls();
        rig.key(Qt::Key_Up, false, false, 600);
        QCOMPARE(rig.root->property("hookCalls").toInt(), 2);
        QCOMPARE(rig.player->value().volume(), 50.0);
        QVERIFY(rig.item(u"testBarButton"_s)->hasActiveFocus());
        // While locked the hook is not asked.
        rig.layer->toggleLock();
        rig.key(Qt::Key_Up, false, false, 1200);
        QCOMPARE(rig.root->property("hookCalls").toInt(), 2);
    }
};

// Pointer gestures, the mouse and the auto-hide, on the manual clock.
class PlayerGesturesTest : public QObject
{
    Q_OBJECT
private:
    // A drag of `steps` moves of (dx, dy) from `from`, one every `everyMs`.
    static void drag(ControlsRig &rig, QPoint from, int dx, int dy, int steps, qint64 everyMs)
    {
        QTest::mousePress(&rig.view, Qt::LeftButton, {}, from);
        QPoint at = from;
        for (int i = 0; i < steps; ++i) {
            rig.clock.advance(everyMs);
            at += QPoint(dx, dy);
            QTest::mouseMove(&rig.view, at);
            rig.publish();
        }
        QTest::mouseRelease(&rig.view, Qt::LeftButton, {}, at);
    }

private Q_SLOTS:
    void horizontalDragWithoutDurationNeverSeeks()
    {
        ControlsRig rig;
        QVERIFY(rig.start(0, 0));
        drag(rig, {200, 200}, 5, 0, 100, 10);
        drag(rig, {600, 200}, -5, 0, 100, 10);
        QCOMPARE(rig.calls(u"seek"_s), QStringList());
    }

    void oneSecondDragSeeksAtMostTenTimes()
    {
        ControlsRig rig;
        QVERIFY(rig.start(600000, 0));
        drag(rig, {100, 200}, 5, 0, 100, 10);
        const QStringList seeks = rig.calls(u"seek"_s);
        QVERIFY2(seeks.size() <= 10 && seeks.size() >= 9, qPrintable(seeks.join(u',')));
        // 10 s a step, forward from where the last one went.
        for (int i = 0; i < seeks.size(); ++i)
            QCOMPARE(seeks.at(i), u"seek %1"_s.arg((i + 1) * 10000));
    }

    void dragSeeksStayInsideTheMedia_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("dx");
        QTest::addColumn<QString>("seek");
        QTest::newRow("-10 s at 4 s goes to 0") << 4000LL << -5 << "seek 0";
        QTest::newRow("+10 s 3 s before the end goes to the end") << 117000LL << 5 << "seek 120000";
    }
    void dragSeeksStayInsideTheMedia()
    {
        QFETCH(qint64, position);
        QFETCH(int, dx);
        QFETCH(QString, seek);
        ControlsRig rig;
        QVERIFY(rig.start(120000, position));
        // Short enough for one throttle window after the drag starts.
        drag(rig, {400, 200}, dx, 0, 4, 10);
        QCOMPARE(rig.calls(u"seek"_s), QStringList{seek});
    }

    void longPressShowsThreeAndRestoresTheSpeedBefore()
    {
        ControlsRig rig;
        QVERIFY(rig.start());
        rig.setSpeed(1.5);
        rig.layer->showControls();
        QCOMPARE(rig.text(u"playerSpeedText"_s), u"1.5x"_s);
        QTest::mousePress(&rig.view, Qt::LeftButton, {}, QPoint(400, 200));
        rig.clock.advance(600);
        rig.publish();
        QCOMPARE(rig.engine()->current.speed, 3.0);
        QCOMPARE(rig.text(u"playerSpeedText"_s), u"3.0x"_s);
        QTest::mouseRelease(&rig.view, Qt::LeftButton, {}, QPoint(400, 200));
        rig.publish();
        QCOMPARE(rig.engine()->current.speed, 1.5);
        QCOMPARE(rig.text(u"playerSpeedText"_s), u"1.5x"_s);
        // The press was no tap: the controls stay as they were.
        rig.clock.advance(400);
        QVERIFY(rig.layer->controlsVisible());
        // At 1.0 there is no badge.
        rig.setSpeed(1.0);
        QVERIFY(!rig.item(u"playerSpeedBadge"_s));
    }

    void verticalDrag_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("dy");
        QTest::addColumn<bool>("volumeSide");
        QTest::newRow("up on the left brightens") << 150 << -3 << false;
        QTest::newRow("down on the left dims") << 150 << 3 << false;
        QTest::newRow("up on the right is louder") << 650 << -3 << true;
        QTest::newRow("down on the right is quieter") << 650 << 3 << true;
    }
    void verticalDrag()
    {
        QFETCH(int, x);
        QFETCH(int, dy);
        QFETCH(bool, volumeSide);
        ControlsRig rig;
        QVERIFY(rig.start());
        rig.setVolume(50);
        rig.brightness.setBrightness(50);
        drag(rig, {x, 200}, 0, dy, 20, 60);
        const double volume = rig.player->value().volume();
        const double brightness = rig.brightness.brightness();
        const double moved = volumeSide ? volume : brightness;
        QCOMPARE(volumeSide ? brightness : volume, 50.0);
        QVERIFY2(dy < 0 ? moved > 50 : moved < 50, qPrintable(QString::number(moved)));
        // One value a step, 50 ms apart at most: never more than a step per move.
        QVERIFY(std::abs(moved - 50) <= 20);
        QVERIFY(rig.text(u"playerLevelText"_s) == u"%1%"_s.arg(qRound(moved)));
        rig.clock.advance(2100);
        QVERIFY(!rig.item(u"playerLevelIndicator"_s));
    }

    void tapTogglesAndTheControlsHideAfterThreeSeconds()
    {
        ControlsRig rig;
        QVERIFY(rig.start());
        // The pointer comes to rest on the picture; its controls go after 3 s.
        QTest::mouseMove(&rig.view, QPoint(400, 200));
        QVERIFY(rig.layer->controlsVisible());
        rig.clock.advance(3000);
        QVERIFY(!rig.layer->controlsVisible());
        QTest::mouseClick(&rig.view, Qt::LeftButton, {}, QPoint(400, 200));
        // A tap waits for a second one first.
        QVERIFY(!rig.layer->controlsVisible());
        rig.clock.advance(300);
        QVERIFY(rig.layer->controlsVisible());
        QVERIFY(rig.item(u"testTopBar"_s));
        QVERIFY(rig.item(u"testBottomBar"_s));
        QCOMPARE(rig.layer->cursor().shape(), Qt::ArrowCursor);
        rig.clock.advance(2999);
        QVERIFY(rig.layer->controlsVisible());
        rig.clock.advance(1);
        QVERIFY(!rig.layer->controlsVisible());
        QVERIFY(!rig.item(u"testTopBar"_s));
        QCOMPARE(rig.layer->cursor().shape(), Qt::BlankCursor);
        // A double tap is full screen, not a tap.
        QTest::mouseClick(&rig.view, Qt::LeftButton, {}, QPoint(400, 200));
        rig.clock.advance(100);
        QTest::mouseClick(&rig.view, Qt::LeftButton, {}, QPoint(400, 200));
        QVERIFY(rig.fullScreen.isFullScreen());
        rig.clock.advance(500);
        QVERIFY(!rig.layer->controlsVisible());
    }

    void mouseMovementKeepsTheControlsUntilItStops()
    {
        ControlsRig rig;
        QVERIFY(rig.start());
        QTest::mouseMove(&rig.view, QPoint(300, 200));
        QVERIFY(rig.layer->controlsVisible());
        // Moving on for 5 s, over the bar too: the controls stay.
        for (int i = 0; i < 50; ++i) {
            rig.clock.advance(100);
            QTest::mouseMove(&rig.view, QPoint(300 + i, i < 25 ? 200 : 30));
        }
        QVERIFY(rig.layer->controlsVisible());
        rig.clock.advance(3300);
        QVERIFY(!rig.layer->controlsVisible());
    }

    void lockLeavesOnlyTheTap()
    {
        ControlsRig rig;
        QVERIFY(rig.start(120000, 30000));
        rig.layer->showControls();
        QQuickItem *lock = rig.item(u"playerLockButton"_s);
        QVERIFY(lock);
        QTest::mouseClick(&rig.view, Qt::LeftButton, {},
                          lock->mapToScene(QPointF(lock->width() / 2, lock->height() / 2)).toPoint());
        QVERIFY(rig.layer->locked());
        // The bars are not built while locked; the lock button stays.
        QVERIFY(!rig.item(u"testTopBar"_s));
        QVERIFY(rig.item(u"playerLockButton"_s));
        drag(rig, {400, 200}, 5, 0, 30, 10);
        QTest::mousePress(&rig.view, Qt::LeftButton, {}, QPoint(400, 200));
        rig.clock.advance(800);
        QTest::mouseRelease(&rig.view, Qt::LeftButton, {}, QPoint(400, 200));
        QCOMPARE(rig.calls(u"seek"_s), QStringList());
        QCOMPARE(rig.engine()->current.speed, 1.0);
        // A tap acts at once while locked.
        const bool shown = rig.layer->controlsVisible();
        QTest::mouseClick(&rig.view, Qt::LeftButton, {}, QPoint(400, 200));
        QCOMPARE(rig.layer->controlsVisible(), !shown);
    }

    // Leaving a player gives back the screen: brightness and full screen.
    void disposeRestoresBrightnessAndLeavesFullScreen()
    {
        auto rig = std::make_unique<ControlsRig>();
        QVERIFY(rig->start());
        rig->fullScreen.enterFullScreen();
        rig->layer->stepBrightness(-30);
        QCOMPARE(rig->brightness.brightness(), 70.0);
        QObject *overlay = rig->root->property("overlay").value<QObject *>();
        auto *state = overlay->property("overlayState").value<PlayerControlsOverlayState *>();
        QVERIFY(state);
        overlay->setProperty("loading", true);
        QVERIFY(rig->item(u"playerLoadingLayer"_s));
        overlay->setProperty("loading", false);
        QVERIFY(!rig->item(u"playerLoadingLayer"_s));
        rig->layer->toggleLock();
        QVERIFY(state->isLocked());
        rig->view.setSource({});
        QTRY_COMPARE(rig->brightness.brightness(), 100.0);
        QVERIFY(!rig->fullScreen.isFullScreen());
        // The layer's key filter went with it.
        rig->key(Qt::Key_Space, false, false, 1000);
        QCOMPARE(rig->toggles(), qsizetype(0));
    }
};

namespace {

// org.freedesktop.ScreenSaver as a desktop offers it: counts Inhibit and UnInhibit calls.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList inhibits;
    QList<uint> unInhibits;
    uint lastCookie = 0;

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason)
    {
        inhibits << application + u'|' + reason;
        return lastCookie = 4100 + static_cast<uint>(inhibits.size());
    }
    void UnInhibit(uint cookie) { unInhibits << cookie; }
};

} // namespace

// The screen stays awake while a player's controls exist, over a session bus.
class ScreenWakeLockTest : public QObject
{
    Q_OBJECT
private:
    FakeScreenSaver saver;
    QDBusConnection saverBus{u"none"_s};

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        saverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-screensaver"_s);
        QVERIFY(saverBus.isConnected());
        QVERIFY(saverBus.registerObject(u"/org/freedesktop/ScreenSaver"_s, &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(saverBus.registerService(u"org.freedesktop.ScreenSaver"_s));
    }
    void init()
    {
        saver.inhibits.clear();
        saver.unInhibits.clear();
    }

    void overlayInhibitsAtSetUpAndReleasesAtDispose()
    {
        auto state = std::make_unique<PlayerControlsOverlayState>();
        QCOMPARE(saver.inhibits.size(), 0);
        state->setUp();
        QTRY_COMPARE(saver.inhibits.size(), 1);
        const uint cookie = saver.lastCookie;
        QTest::qWait(50); // held while set up: no release comes
        QCOMPARE(saver.unInhibits.size(), 0);
        state.reset();
        QTRY_COMPARE(saver.unInhibits.size(), 1);
        QCOMPARE(saver.unInhibits.first(), cookie);
        QTest::qWait(50); // no second inhibition comes
        QCOMPARE(saver.inhibits.size(), 1);
    }

    // Closed before the screen saver answered: the inhibition still ends.
    void disposeBeforeTheAnswerStillUnInhibits()
    {
        {
            PlayerControlsOverlayState state;
            state.setUp();
        }
        QTRY_COMPARE(saver.unInhibits.size(), 1);
        QCOMPARE(saver.inhibits.size(), 1);
        QCOMPARE(saver.unInhibits.first(), saver.lastCookie);
    }
};

// Without a screen saver the lock says nothing and holds nothing.
class ScreenWakeLockQuietTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quietWithoutAScreenSaver()
    {
        ConsoleCapture console;
        {
            ScreenWakeLock lock;
            lock.acquire(u"test"_s);
            QVERIFY(lock.isHeld());
            QTest::qWait(200); // a call to a screen saver would be made and fail in this time
            lock.release();
            QVERIFY(!lock.isHeld());
        }
        QTest::qWait(100); // nor after the release
        const QString said = console.lines().join(u'\n');
        QVERIFY2(!said.contains(u"ScreenSaver"_s, Qt::CaseInsensitive), qPrintable(said));
    }
};

// The seek bar over times its owner binds: the elapsed time in whole seconds, the played part
// and the thumb on the device pixel of the position, after a seek too; updates that change
// neither leave the bar as it is.
class PlayerSeekBarTest : public QObject
{
    Q_OBJECT

    struct Bar
    {
        QQmlEngine engine;
        std::unique_ptr<QQuickItem> item;
        QQuickItem *played = nullptr;
        QQuickItem *thumb = nullptr;
        QQuickItem *elapsed = nullptr;

        bool make(double durationMs)
        {
            engine.addImportPath(u"qrc:/"_s);
            QQmlComponent component(&engine);
            component.setData("import Tavolen.Player\nPlayerSeekBar { width: 600; thumbRadius: 5 }", QUrl());
            item.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties({{u"durationMs"_s,
                                                                                          durationMs}})));
            if (!item) {
                qWarning("%s", qPrintable(component.errorString()));
                return false;
            }
            played = item->findChild<QQuickItem *>(u"playedPart"_s);
            thumb = item->findChild<QQuickItem *>(u"seekThumb"_s);
            elapsed = item->property("elapsedLabel").value<QQuickItem *>();
            return played && thumb && elapsed;
        }
        void feed(double ms) { item->setProperty("playerPositionMs", ms); }
        qreal trackWidth() const { return played->parentItem()->width(); }
    };

private Q_SLOTS:
    void showsPosition_data()
    {
        QTest::addColumn<double>("durationMs");
        QTest::addColumn<QList<double>>("positions");
        QTest::addColumn<QString>("elapsed");
        QTest::addColumn<double>("share");
        QTest::newRow("start") << 100000.0 << QList<double>{0} << u"00:00"_s << 0.0;
        QTest::newRow("just before a second") << 100000.0 << QList<double>{59999} << u"00:59"_s << 0.59999;
        QTest::newRow("on a second") << 100000.0 << QList<double>{60000} << u"01:00"_s << 0.6;
        QTest::newRow("seek back") << 100000.0 << QList<double>{90000, 30000} << u"00:30"_s << 0.3;
        QTest::newRow("seek ahead") << 100000.0 << QList<double>{1000, 1500, 88800} << u"01:28"_s << 0.888;
        QTest::newRow("past the end") << 100000.0 << QList<double>{120000} << u"02:00"_s << 1.0;
        QTest::newRow("unknown length") << 0.0 << QList<double>{5000} << u"00:05"_s << 0.0;
    }
    void showsPosition()
    {
        QFETCH(double, durationMs);
        QFETCH(QList<double>, positions);
        QFETCH(QString, elapsed);
        QFETCH(double, share);
        Bar bar;
        QVERIFY(bar.make(durationMs));
        QVERIFY(bar.trackWidth() > 400);
        for (double ms : positions)
            bar.feed(ms);
        QCOMPARE(bar.elapsed->property("text").toString(), elapsed);
        // Offscreen the device pixel is the item's.
        const qreal shown = std::round(bar.trackWidth() * share);
        QCOMPARE(bar.played->width(), shown);
        QCOMPARE(bar.thumb->x(), shown - 5);
    }

    // Ticks within one second and one pixel change nothing; the next second and the next pixel do.
    void stillBetweenSteps()
    {
        Bar bar;
        QVERIFY(bar.make(3600000));
        const double msPerPixel = 3600000 / bar.trackWidth();
        QVERIFY(msPerPixel > 1000);
        bar.feed(10000);
        QSignalSpy widths(bar.played, &QQuickItem::widthChanged);
        QSignalSpy moves(bar.thumb, &QQuickItem::xChanged);
        QSignalSpy texts(bar.elapsed, SIGNAL(textChanged(QString)));
        for (double ms = 10080; ms < 11000; ms += 80)
            bar.feed(ms);
        QCOMPARE(widths.size(), 0);
        QCOMPARE(moves.size(), 0);
        QCOMPARE(texts.size(), 0);
        bar.feed(11000);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(bar.elapsed->property("text").toString(), u"00:11"_s);
        bar.feed(11000 + 2 * msPerPixel);
        QCOMPARE(widths.size(), 1);
        QCOMPARE(moves.size(), 1);
    }
};

TEST_CLASS(PlayerSeekBarTest);
TEST_CLASS(PlayerKeysTest);
TEST_CLASS(PlayerGesturesTest);
TEST_CLASS_DBUS(ScreenWakeLockTest);
TEST_CLASS(ScreenWakeLockQuietTest);
#include "tst_playercontrols.moc"
