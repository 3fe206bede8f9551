/*
 * Chooses the main window's first size, keeps the window on a screen and stores the size the user
 * gives it. init() works out m_startSize from the stored size or the display and has to run before
 * attach(), which places and shows the window. From then on m_startSize is the last size set or
 * recorded here: a size change that differs from it starts m_resizeEnd, whose timeout saves the
 * new size.
 */
#include "app/windowservice.h"

#include "core/log/applogger.h"
#include "core/settings/settingservice.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Window systems report no end of a resize: a pause this long after the last size change is one.
constexpr int kResizeSettleMs = 300;
} // namespace

WindowService::WindowService(SettingService *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    m_resizeEnd.setSingleShot(true);
    m_resizeEnd.setInterval(kResizeSettleMs);
    connect(&m_resizeEnd, &QTimer::timeout, this, &WindowService::onWindowResized);
}

QSizeF WindowService::startSizeFor(QSizeF stored, QSizeF display)
{
    if (stored.width() != 0.0 && stored.height() != 0.0)
        return stored;
    // The height is 80 % of the width, cut where it would leave less than 20 of the display free.
    // A 1280x720 display gives 768x614.4; 3440x1440 gives a width of 2064 and a height of 1651.2,
    // cut to 1420.
    const double width = 0.6 * display.width();
    double height = 0.8 * width;
    if (height > display.height() - 20)
        height = display.height() - 20;
    return {width, height};
}

QCoro::Task<> WindowService::init()
{
    const QSizeF stored = m_settings ? QSizeF(m_settings->getWindowWidth(), m_settings->getWindowHeight()) : QSizeF();
    QSizeF display(1280, 720);
    double scale = 1.0;
    // The screen is asked only when no full size is stored; without a screen, 1280x720 is used.
    if (stored.width() == 0.0 || stored.height() == 0.0) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            display = screen->size();
            scale = screen->devicePixelRatio();
        }
        AppLogger::debug(u"屏幕宽度:"_s + QString::number(display.width()) + u" 屏幕高度: "_s
                         + QString::number(display.height()) + u" 屏幕缩放比例:"_s + QString::number(scale));
    }
    m_startSize = startSizeFor(stored, display);
    AppLogger::debug(u"窗口大小 "_s + QString::number(m_startSize.width()) + u" "_s
                     + QString::number(m_startSize.height()));
    co_return;
}

// Limits the content size so that content and frame together fit `available`, then centres both.
// With 1920x1040 available at the origin and a frame of 30 at the top only, a wanted 1920x1080
// becomes 1920x1010 at y 30, which leaves the title bar on the screen.
QRect WindowService::placeOnScreen(QSizeF wanted, const QRect &available, const QMargins &frame)
{
    const int maxWidth = std::max(1, available.width() - frame.left() - frame.right());
    const int maxHeight = std::max(1, available.height() - frame.top() - frame.bottom());
    const auto side = [](double value, int minimum, int maximum) {
        if (!std::isfinite(value))
            value = maximum;
        // std::clamp needs a lower bound that is not above the upper one, so where kMinimumSize
        // does not fit, the minimum drops to the maximum.
        return static_cast<int>(std::clamp(std::round(value), double(std::min(minimum, maximum)), double(maximum)));
    };
    const QSize size(side(wanted.width(), kMinimumSize.width(), maxWidth),
                     side(wanted.height(), kMinimumSize.height(), maxHeight));
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    return outer.marginsRemoved(frame);
}

void WindowService::attach(QWindow *window)
{
    m_window = window;
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // A stored size from a larger screen, or a damaged one, must still give a usable window.
        const QRect placed = placeOnScreen(m_startSize, screen->availableGeometry(), window->frameMargins());
        // Recorded before the size signals are connected, so the placement itself is not taken for
        // a resize by the user.
        m_startSize = placed.size();
        m_placed = placed;
        window->setMinimumSize(kMinimumSize.boundedTo(placed.size()));
        window->setGeometry(placed);
    } else {
        window->resize(m_startSize.toSize());
    }
    if (m_settings) {
        applyAlwaysOnTop(m_settings->alwaysOnTopAtStart());
        connect(m_settings, &SettingService::alwaysOnTopChanged, this, &WindowService::applyAlwaysOnTop);
    }
    window->show();
    window->requestActivate();
    const auto resized = [this] {
        // Starting a running timer begins the pause anew, so a drag with many size steps is saved
        // once, after the last.
        if (m_window && m_window->size() != m_startSize.toSize())
            m_resizeEnd.start();
    };
    connect(window, &QWindow::widthChanged, this, resized);
    connect(window, &QWindow::heightChanged, this, resized);
    // The frame is known only once the window is shown, and with a window manager only once it
    // has decorated the window (by the time it first activates it).
    QTimer::singleShot(0, this, &WindowService::keepOnScreen);
    // The lambda needs its own connection to end it, but the handle exists only after connect()
    // returns; the shared pointer lets it be filled in afterwards.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(window, &QWindow::activeChanged, this, [this, once] {
        disconnect(*once);
        keepOnScreen();
    });
}

void WindowService::keepOnScreen()
{
    // Only the placement of attach(): a size the user has chosen since stays.
    if (!m_window || !m_window->isVisible() || m_window->geometry() != m_placed
        || m_window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        return;
    const QRect frame = m_window->frameGeometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The whole frame must lie on one screen; a window spread over two counts as not fitting.
    const bool fits = std::any_of(screens.cbegin(), screens.cend(),
                                  [&frame](const QScreen *s) { return s->availableGeometry().contains(frame); });
    if (fits)
        return;
    const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect placed = placeOnScreen(m_window->size(), screen->availableGeometry(), m_window->frameMargins());
    // Set before setGeometry(), so the size signals this causes match m_startSize and start no
    // save.
    m_startSize = placed.size();
    m_window->setGeometry(placed);
}

void WindowService::applyAlwaysOnTop(bool on)
{
    if (!m_window || m_window->flags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = m_window->isVisible();
    m_window->setFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags of a shown window hides it on some window systems.
    if (visible && !m_window->isVisible())
        m_window->show();
}

void WindowService::onWindowResized()
{
    // The size in these states is not one the user chose for the normal window, so it must not
    // replace the stored one.
    if (!m_window || m_window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        return;
    const QSize size = m_window->size();
    AppLogger::debug(u"窗口大小 "_s + QString::number(size.width()) + u" "_s + QString::number(size.height()));
    m_startSize = size;
    if (m_settings) {
        m_settings->saveWindowWidth(size.width());
        m_settings->saveWindowHeight(size.height());
    }
}
