#include "support/testregistry.h"
#include "ui/input/gamepadinput.h"

#include <QCoroTask>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#ifdef TAVOLEN_HAVE_SDL2
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

using namespace Qt::StringLiterals;

// A game pad's A button activates the focused button like Select; a virtual controller of SDL
// stands in for the device.
class GamepadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void buttonAActsAsSelect()
    {
#ifndef TAVOLEN_HAVE_SDL2
        QSKIP("built without SDL");
#else
        QQuickView view;
        view.engine()->addImportPath(u"qrc:/"_s);
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/GamepadProbe.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto *first = view.rootObject()->findChild<QQuickItem *>(u"first"_s);
        auto *second = view.rootObject()->findChild<QQuickItem *>(u"second"_s);
        QVERIFY(first && second);
        first->forceActiveFocus();
        QVERIFY(first->hasActiveFocus());

        GamepadInput input;
        // Long enough that a short press never repeats.
        input.setRepeat(600000, 600000);
        QCoro::waitFor(input.init());
        QVERIFY(input.available());
        // No controller: SDL is not polled.
        QCOMPARE(input.controllerCount(), 0);
        QVERIFY(!input.polling());

        const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                     SDL_CONTROLLER_BUTTON_MAX, 0);
        QVERIFY2(device >= 0, SDL_GetError());
        SDL_Joystick *pad = SDL_JoystickOpen(device);
        QVERIFY(pad);
        input.rescan(); // as a new device node would make it
        QCOMPARE(input.controllerCount(), 1);
        QVERIFY(input.polling());

        // SDL reports a virtual button's change when it is read next: each change is read at
        // once, so that a press and a release never fall between two reads.
        const auto setButton = [pad, &input](SDL_GameControllerButton button, bool down) {
            SDL_JoystickSetVirtualButton(pad, button, down ? 1 : 0);
            input.rescan();
        };
        // Pressed once: the polling reads it; one activation, of the focused button only.
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
        QTRY_COMPARE(first->property("taps").toInt(), 1);
        setButton(SDL_CONTROLLER_BUTTON_A, false);

        // Other buttons do nothing: the A press after them is the next activation.
        for (auto button : {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
                            SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_DPAD_UP}) {
            setButton(button, true);
            setButton(button, false);
        }
        QCOMPARE(first->property("taps").toInt(), 1);
        setButton(SDL_CONTROLLER_BUTTON_A, true);
        QCOMPARE(first->property("taps").toInt(), 2);
        setButton(SDL_CONTROLLER_BUTTON_A, false);
        QCOMPARE(second->property("taps").toInt(), 0);

        // Held: the key repeats while A stays down, for the button with the focus.
        second->forceActiveFocus();
        input.setRepeat(20, 20);
        setButton(SDL_CONTROLLER_BUTTON_A, true);
        QTRY_VERIFY(second->property("taps").toInt() >= 3);
        setButton(SDL_CONTROLLER_BUTTON_A, false);
        QCOMPARE(first->property("taps").toInt(), 2);

        // Unplugged: the polling stops.
        SDL_JoystickClose(pad);
        SDL_JoystickDetachVirtual(device);
        QTRY_COMPARE(input.controllerCount(), 0);
        QVERIFY(!input.polling());
#endif
    }
};

TEST_CLASS(GamepadTest);
#include "tst_gamepad.moc"
