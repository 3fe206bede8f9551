/*
 * Turns the A button into Select key events by reading SDL on a timer. init loads SDL, starts its
 * controller subsystem and calls rescan, which opens the controllers present and starts the poll
 * timer if there are some. Each poll drains SDL's event queue and passes button changes to press
 * and release, which send the key and run the two repeat timers. With no controller open the poll
 * timer is stopped, so on Linux a watcher on the device folder calls rescan to notice a new one.
 */
#include "ui/input/gamepadinput.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibrary>
#include <QWindow>

#include <map>
#include <type_traits>

#ifdef TAVOLEN_HAVE_SDL2
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

using namespace Qt::StringLiterals;

namespace {
// A poll per frame is quick enough for a button and costs nothing measurable.
constexpr int kGamepadPollMs = 16;
// With these defaults a held button sends its press at 0 ms, the first repeat at about 500 ms,
// then one about every 33 ms, or 30 a second.
constexpr int kGamepadRepeatDelayMs = 500;
constexpr int kGamepadRepeatIntervalMs = 33;
} // namespace

// Owns the SDL side: the resolved functions, the subsystem and the open controllers. The function
// pointers may be called only after load() has returned true.
struct GamepadInput::Sdl
{
#ifdef TAVOLEN_HAVE_SDL2
    // SDL's entry points, resolved from the library once the service starts: linked, SDL and the
    // sound and window-system libraries it needs would load with the program, before its first
    // frame, which never reads a game pad.
    QLibrary library{QStringLiteral(TAVOLEN_SDL2_LIBRARY)};
    decltype(&SDL_SetHint) setHint = nullptr;
    decltype(&SDL_SetMainReady) setMainReady = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_PollEvent) pollEvent = nullptr;
    decltype(&SDL_NumJoysticks) numJoysticks = nullptr;
    decltype(&SDL_IsGameController) isGameController = nullptr;
    decltype(&SDL_JoystickGetDeviceInstanceID) joystickGetDeviceInstanceId = nullptr;
    decltype(&SDL_GameControllerOpen) gameControllerOpen = nullptr;
    decltype(&SDL_GameControllerClose) gameControllerClose = nullptr;
    bool loaded = false;
    bool started = false;
    // Open controllers by instance id, which stays with a device while it is connected; a device
    // index can shift when others come or go.
    std::map<SDL_JoystickID, SDL_GameController *> controllers;

    // Controllers are closed before the subsystem that owns them is shut down. Both steps are
    // skipped when SDL never loaded, as the map is then empty and `started` false, so no null
    // pointer is called.
    ~Sdl()
    {
        for (auto &[id, controller] : controllers)
            gameControllerClose(controller);
        if (started)
            quitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Loads the library and resolves every entry point; false when one is missing.
    bool load()
    {
        if (loaded)
            return true;
        if (!library.load())
            return false;
        const auto resolve = [this](const char *name, auto &out) {
            // decltype(out) is a reference to the pointer type, and the reference must come off
            // before the cast.
            out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(library.resolve(name));
            return out != nullptr;
        };
        // The chain stops at the first missing name and leaves the later pointers null. `loaded`
        // then stays false, which keeps init from starting the subsystem.
        loaded = resolve("SDL_SetHint", setHint) && resolve("SDL_SetMainReady", setMainReady)
                 && resolve("SDL_InitSubSystem", initSubSystem) && resolve("SDL_QuitSubSystem", quitSubSystem)
                 && resolve("SDL_PollEvent", pollEvent) && resolve("SDL_NumJoysticks", numJoysticks)
                 && resolve("SDL_IsGameController", isGameController)
                 && resolve("SDL_JoystickGetDeviceInstanceID", joystickGetDeviceInstanceId)
                 && resolve("SDL_GameControllerOpen", gameControllerOpen)
                 && resolve("SDL_GameControllerClose", gameControllerClose);
        return loaded;
    }
    // Takes a device index, not an instance id. Devices that are no game controllers are passed
    // over.
    void open(int deviceIndex)
    {
        if (!isGameController(deviceIndex))
            return;
        const SDL_JoystickID id = joystickGetDeviceInstanceId(deviceIndex);
        // The same controller can be reported by a device event and by rescan's loop. SDL counts
        // repeated opens of one device, so a second open would need a second close; the map check
        // keeps it to one.
        if (id < 0 || controllers.count(id))
            return;
        if (SDL_GameController *controller = gameControllerOpen(deviceIndex))
            controllers.emplace(id, controller);
    }
    // Takes an instance id; one that was never opened is ignored.
    void close(SDL_JoystickID id)
    {
        const auto it = controllers.find(id);
        if (it == controllers.end())
            return;
        gameControllerClose(it->second);
        controllers.erase(it);
    }
#endif
};

GamepadInput::GamepadInput(QObject *parent)
    : QObject(parent)
    , m_sdl(std::make_unique<Sdl>())
{
    m_poll.setInterval(kGamepadPollMs);
    connect(&m_poll, &QTimer::timeout, this, &GamepadInput::poll);
    m_repeatDelay.setSingleShot(true);
    m_repeatDelay.setInterval(kGamepadRepeatDelayMs);
    m_repeat.setInterval(kGamepadRepeatIntervalMs);
    // The first repeat comes from the single-shot delay, which then hands over to the steady
    // interval timer.
    connect(&m_repeatDelay, &QTimer::timeout, this, [this] {
        sendSelect(true, true);
        m_repeat.start();
    });
    connect(&m_repeat, &QTimer::timeout, this, [this] { sendSelect(true, true); });
}

GamepadInput::~GamepadInput() = default;

QCoro::Task<> GamepadInput::init()
{
#ifdef TAVOLEN_HAVE_SDL2
    if (!m_sdl->started && m_sdl->load()) {
        // SDL must not take over the program's signals, and it has no window of its own whose
        // focus would gate the buttons.
        m_sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Both hints have to be set before the subsystem starts, as SDL reads them while starting.
        m_sdl->setHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // The program has its own main function instead of SDL's, so SDL must be told that it may
        // initialise.
        m_sdl->setMainReady();
        m_sdl->started = m_sdl->initSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    if (m_sdl->started) {
#ifdef Q_OS_LINUX
        // A controller plugged in later shows up as a new device node.
        const QString devices = u"/dev/input"_s;
        if (QFileInfo(devices).isDir()) {
            m_devices = new QFileSystemWatcher({devices}, this);
            connect(m_devices, &QFileSystemWatcher::directoryChanged, this, [this] {
                rescan();
                // The node appears before the device manager has announced it: look again a
                // little later.
                QTimer::singleShot(500, this, &GamepadInput::rescan);
                QTimer::singleShot(2000, this, &GamepadInput::rescan);
            });
        }
#endif
        // Picks up controllers connected before the start and sets the poll timer going if there
        // are any.
        rescan();
    }
#endif
    // Nothing is awaited above; this statement makes the function a coroutine, also in a build
    // without SDL.
    co_return;
}

bool GamepadInput::available() const
{
#ifdef TAVOLEN_HAVE_SDL2
    return m_sdl->started;
#else
    return false;
#endif
}

int GamepadInput::controllerCount() const
{
#ifdef TAVOLEN_HAVE_SDL2
    return static_cast<int>(m_sdl->controllers.size());
#else
    return 0;
#endif
}

void GamepadInput::setRepeat(int delayMs, int intervalMs)
{
    m_repeatDelay.setInterval(delayMs);
    m_repeat.setInterval(intervalMs);
}

void GamepadInput::rescan()
{
#ifdef TAVOLEN_HAVE_SDL2
    if (!m_sdl->started)
        return;
    // Draining the queue first lets SDL update its device list and removes controllers that are
    // gone. The count is taken afterwards because poll announces its own changes: a controller
    // opened there is found again by the loop below, leaves the count alone and causes no second
    // signal.
    poll();
    const int before = controllerCount();
    const int devices = m_sdl->numJoysticks();
    for (int i = 0; i < devices; ++i)
        m_sdl->open(i);
    if (controllerCount() != before)
        Q_EMIT controllersChanged();
    updatePolling();
#endif
}

void GamepadInput::poll()
{
#ifdef TAVOLEN_HAVE_SDL2
    if (!m_sdl->started)
        return;
    const int before = controllerCount();
    SDL_Event event;
    while (m_sdl->pollEvent(&event)) {
        switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // For an added device `which` is a device index; for a removed one it is the instance
            // id. That is why open and close take different numbers.
            m_sdl->open(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            m_sdl->close(event.cdevice.which);
            // With no controller left, no button-up can follow, so a held key is let go here;
            // otherwise the repeat timer would keep sending presses.
            if (m_sdl->controllers.empty())
                release();
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A)
                press();
            break;
        case SDL_CONTROLLERBUTTONUP:
            if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A)
                release();
            break;
        default:
            break;
        }
    }
    // Only the net change counts: one controller added and another removed in the same pass emit
    // nothing.
    if (controllerCount() != before) {
        Q_EMIT controllersChanged();
        updatePolling();
    }
#endif
}

void GamepadInput::updatePolling()
{
    if (controllerCount() > 0) {
        // Starting a running QTimer would restart its interval, so an active one is left alone.
        if (!m_poll.isActive())
            m_poll.start();
    } else {
        m_poll.stop();
    }
}

// m_held is shared by the connected controllers, so a further button-down during a hold is ignored
// and cannot restart the delay.
void GamepadInput::press()
{
    if (m_held)
        return;
    m_held = true;
    sendSelect(true, false);
    m_repeatDelay.start();
}

void GamepadInput::release()
{
    if (!m_held)
        return;
    m_held = false;
    // The button can come up before or after the first repeat, so both timers are stopped. This
    // comes before the release event, so that no repeat follows it.
    m_repeatDelay.stop();
    m_repeat.stop();
    sendSelect(false, false);
}

void GamepadInput::sendSelect(bool press, bool autoRepeat)
{
    // The target is a QPointer, so a destroyed window falls back to the one with focus. The choice
    // is made anew for each event; with no window the event is dropped.
    QWindow *window = m_target ? m_target.data() : QGuiApplication::focusWindow();
    if (!window)
        return;
    // The window hands the key to its focused item, as it does with the keyboard's keys.
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Select, Qt::NoModifier, QString(),
                    autoRepeat);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QCoreApplication::sendEvent(window, &event);
}
