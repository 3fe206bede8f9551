/*
 * Checks window sizing and placement as pure calculations from data tables, then runs the window,
 * tray and full-screen services against real QWindow objects. The service tests wait for init()
 * before they attach a window, then change settings, send events or toggle, and look at the
 * window's own state. Tests that store settings do so in temporary folders, so one run can't
 * affect the next.
 */
#include "ui/shell/fullscreenmanager.h"
#include "app/trayservice.h"
#include "app/windowservice.h"
#include "core/settings/settingservice.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

// The main window's size rules, the tray menu and full screen.
class WindowTrayTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startSize_data()
    {
        QTest::addColumn<QSizeF>("stored");
        QTest::addColumn<QSizeF>("display");
        QTest::addColumn<QSizeF>("expected");
        // A stored size of 0 means there is none, so the size comes from the display: 0.6 x 1920 =
        // 1152 wide and 0.8 x 1152 = 921.6 high.
        QTest::newRow("first start, 1920 x 1080") << QSizeF(0, 0) << QSizeF(1920, 1080) << QSizeF(1152, 921.6);
        QTest::newRow("1280 x 720: height below the cap") << QSizeF(0, 0) << QSizeF(1280, 720) << QSizeF(768, 614.4);
        // The width gives 0.6 x 2000 = 1200, and 0.8 x 1200 would be 960 high, but the cap for
        // this display brings it down to 880.
        QTest::newRow("2000 x 900: height capped") << QSizeF(0, 0) << QSizeF(2000, 900) << QSizeF(1200, 880);
        // Half a stored size counts as none: the 1000 is dropped and both dimensions are worked
        // out from the display.
        QTest::newRow("only the width stored") << QSizeF(1000, 0) << QSizeF(1920, 1080) << QSizeF(1152, 921.6);
        QTest::newRow("only the height stored") << QSizeF(0, 700) << QSizeF(1920, 1080) << QSizeF(1152, 921.6);
        QTest::newRow("stored size used unchanged") << QSizeF(900.5, 640) << QSizeF(1920, 1080) << QSizeF(900.5, 640);
    }

    void startSize()
    {
        QFETCH(QSizeF, stored);
        QFETCH(QSizeF, display);
        QFETCH(QSizeF, expected);
        const QSizeF got = WindowService::startSizeFor(stored, display);
        // The sizes are products of fractions, so they are compared with a tolerance;
        // qFuzzyCompare suits this because no expected value is 0.
        QVERIFY2(qFuzzyCompare(got.width(), expected.width()) && qFuzzyCompare(got.height(), expected.height()),
                 qPrintable(u"%1 x %2"_s.arg(got.width()).arg(got.height())));
    }

    // A stored size never makes a window larger than its screen, smaller than the minimum, or
    // with its title bar off the screen.
    void placeOnScreen_data()
    {
        QTest::addColumn<QSizeF>("wanted");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("expected");
        const QRect fullHd(0, 0, 1920, 1080);
        // The height 921.6 is rounded to 922, then the rest is split evenly: (1920 - 1152) / 2 =
        // 384 and (1080 - 922) / 2 = 79.
        QTest::newRow("fits: centred") << QSizeF(1152, 921.6) << fullHd << QMargins() << QRect(384, 79, 1152, 922);
        QTest::newRow("99999 x 99999") << QSizeF(99999, 99999) << fullHd << QMargins() << fullHd;
        QTest::newRow("2560 x 1440 on 1920 x 1080") << QSizeF(2560, 1440) << fullHd << QMargins() << fullHd;
        // The size is raised to 480 x 360 before centring, which gives (1920 - 480) / 2 = 720 and
        // (1080 - 360) / 2 = 360.
        QTest::newRow("10 x 10: the minimum") << QSizeF(10, 10) << fullHd << QMargins() << QRect(720, 360, 480, 360);
        QTest::newRow("negative") << QSizeF(-5, -5) << fullHd << QMargins() << QRect(720, 360, 480, 360);
        // The frame takes its share first: 1920 - 4 - 4 = 1912 wide and 1080 - 30 - 4 = 1046 high,
        // with the content starting at (4, 30).
        QTest::newRow("a title bar stays on screen")
            << QSizeF(2560, 1440) << fullHd << QMargins(4, 30, 4, 4) << QRect(4, 30, 1912, 1046);
        // The available area doesn't start at the origin, so the position must be offset by its
        // corner (1920, 32).
        QTest::newRow("a panel at the top, a second screen")
            << QSizeF(3000, 3000) << QRect(1920, 32, 1280, 988) << QMargins() << QRect(1920, 32, 1280, 988);
        // Where the two rules conflict the screen wins: the window shrinks to 400 x 300 although
        // the minimum is 480 x 360.
        QTest::newRow("a screen below the minimum")
            << QSizeF(800, 600) << QRect(0, 0, 400, 300) << QMargins() << QRect(0, 0, 400, 300);
    }

    void placeOnScreen()
    {
        QFETCH(QSizeF, wanted);
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, expected);
        const QRect placed = WindowService::placeOnScreen(wanted, available, frame);
        QCOMPARE(placed, expected);
        // Whatever the row expects, the window together with its frame has to lie inside the
        // available area.
        QVERIFY(available.contains(placed.marginsAdded(frame)));
    }

    void resizedSizeIsUsedAtTheNextStart()
    {
        TempXdg xdg;
        // The log is captured across both starts, so the line checked at the end may come from
        // either of them.
        LogCapture log;
        {
            SettingService settings;
            QCoro::waitFor(settings.init());
            WindowService service(&settings);
            QCoro::waitFor(service.init());
            QWindow window;
            service.attach(&window);
            QVERIFY(window.isVisible());
            QCOMPARE(window.size(), service.startSize().toSize());
            window.resize(903, 611);
            // Storing the width is waited for, but the height is then read at once, so the two
            // have to be saved together.
            QTRY_COMPARE(settings.getWindowWidth(), 903.0);
            QCOMPARE(settings.getWindowHeight(), 611.0);
            // The values must be on disk before this scope ends, because the second start below
            // reads them through a new settings service.
            settings.store()->sync();
        }
        SettingService settings;
        QCoro::waitFor(settings.init());
        WindowService service(&settings);
        QCoro::waitFor(service.init());
        QCOMPARE(service.startSize(), QSizeF(903, 611));
        QVERIFY(log.contains(u"窗口大小 903 611"_s));
    }

    void alwaysOnTopFollowsItsSetting()
    {
        TempXdg xdg;
        SettingService settings;
        // Saved before the window is attached, so attaching alone has to apply the flag; the later
        // save tests a change on a live window.
        settings.saveAlwaysOnTop(true);
        QCoro::waitFor(settings.init());
        WindowService service(&settings);
        QCoro::waitFor(service.init());
        QWindow window;
        service.attach(&window);
        QVERIFY(window.flags().testFlag(Qt::WindowStaysOnTopHint));
        settings.saveAlwaysOnTop(false);
        QVERIFY(!window.flags().testFlag(Qt::WindowStaysOnTopHint));
        // Dropping the flag must not hide the window that is already shown.
        QVERIFY(window.isVisible());
    }

    void trayMenuAndClicks()
    {
        LogCapture log;
        TrayService tray;
        int quits = 0;
        // A counter stands in for quitting, so the quit entry can be triggered without ending the
        // test process.
        tray.setQuitAction([&] { ++quits; });
        QCoro::waitFor(tray.init()); // no tray host here: still a menu, no icon, no failure
        QWindow window;
        tray.attach(&window);
        const auto actions = tray.menu()->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), u"Tavolen"_s);
        QCOMPARE(actions.at(1)->text(), u"quit"_s); // the translation key until a translator answers
        QVERIFY(actions.at(0)->isEnabled() && actions.at(1)->isEnabled());

        tray.onTrayEvent(u"right-click"_s);
        QVERIFY(window.isVisible());
        window.hide();
        // The first entry must bring back a window that was hidden, as closing to the tray would
        // leave it.
        actions.at(0)->trigger();
        QVERIFY(window.isVisible());

        tray.onTrayEvent(u"click"_s);
        QVERIFY(tray.menu()->isVisible());
        tray.menu()->hide();
        // The menu is hidden beforehand, so this shows that a double click doesn't open it, unlike
        // the single click above.
        tray.onTrayEvent(u"double-click"_s);
        QVERIFY(!tray.menu()->isVisible());
        // One log line for each of the three tray events sent; triggering a menu entry adds none.
        QCOMPARE(log.count(u"eventName: "_s), 3);

        QCOMPARE(quits, 0);
        actions.at(1)->trigger();
        QCOMPARE(quits, 1);
    }

    void toggleFullScreenTwiceReturnsToTheWindow()
    {
        FullScreenManager manager;
        QCoro::waitFor(manager.init());
        QWindow window;
        window.resize(400, 300);
        window.show();
        manager.attach(&window);
        QSignalSpy changed(&manager, &FullScreenManager::fullScreenChanged);
        manager.toggleFullScreen();
        QVERIFY(manager.isFullScreen()); // at once, before the window system answers
        // The window itself must reach full screen before the second toggle, otherwise the way
        // back would not be tested.
        QTRY_VERIFY(window.windowStates() & Qt::WindowFullScreen);
        manager.toggleFullScreen();
        QVERIFY(!manager.isFullScreen());
        QTRY_VERIFY(!(window.windowStates() & Qt::WindowFullScreen));
        // One signal per toggle: the window system's later confirmation must not be reported as a
        // further change.
        QCOMPARE(changed.size(), 2);
        QVERIFY(!manager.refreshFullScreen());
    }
};

TEST_CLASS(WindowTrayTest);
#include "tst_window.moc"
