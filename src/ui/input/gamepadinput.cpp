#include "ui/input/gamepadinput.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <map>

#ifdef TAVOLEN_HAVE_SDL2
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

using namespace Qt::StringLiterals;

namespace {
// A poll per frame is quick enough for a button and costs nothing measurable.
constexpr int kGamepadPollMs = 16;
constexpr int kGamepadRepeatDelayMs = 500;
constexpr int kGamepadRepeatIntervalMs = 33;
} // namespace

struct GamepadInput::Sdl
{
#ifdef TAVOLEN_HAVE_SDL2
    bool started = false;
    std::map<SDL_JoystickID, SDL_GameController *> controllers;

    ~Sdl()
    {
        for (auto &[id, controller] : controllers)
            SDL_GameControllerClose(controller);
        if (started)
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void open(int deviceIndex)
    {
        if (!SDL_IsGameController(deviceIndex))
            return;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
        if (id < 0 || controllers.count(id))
            return;
        if (SDL_GameController *controller = SDL_GameControllerOpen(deviceIndex))
            controllers.emplace(id, controller);
    }
    void close(SDL_JoystickID id)
    {
        const auto it = controllers.find(id);
        if (it == controllers.end())
            return;
        SDL_GameControllerClose(it->second);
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
    if (!m_sdl->started) {
        // SDL must not take over the program's signals, and it has no window of its own whose
        // focus would gate the buttons.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_SetMainReady();
        m_sdl->started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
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
        rescan();
    }
#endif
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
    poll();
    const int before = controllerCount();
    const int devices = SDL_NumJoysticks();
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
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            m_sdl->open(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            m_sdl->close(event.cdevice.which);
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
    if (controllerCount() != before) {
        Q_EMIT controllersChanged();
        updatePolling();
    }
#endif
}

void GamepadInput::updatePolling()
{
    if (controllerCount() > 0) {
        if (!m_poll.isActive())
            m_poll.start();
    } else {
        m_poll.stop();
    }
}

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
    m_repeatDelay.stop();
    m_repeat.stop();
    sendSelect(false, false);
}

void GamepadInput::sendSelect(bool press, bool autoRepeat)
{
    QWindow *window = m_target ? m_target.data() : QGuiApplication::focusWindow();
    if (!window)
        return;
    // The window hands the key to its focused item, as it does with the keyboard's keys.
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Select, Qt::NoModifier, QString(),
                    autoRepeat);
    QCoreApplication::sendEvent(window, &event);
}
