#pragma once

#include <QCoroTask>
#include <QObject>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QTimer>

class QWindow;
class SettingService;

// The main window: its start size (remembered, or computed from the primary display), the
// always-on-top flag, and the size memory after a user resize.
class WindowService : public QObject
{
    Q_OBJECT
public:
    // `settings` may be null (nothing is read or saved then).
    explicit WindowService(SettingService *settings = nullptr, QObject *parent = nullptr);

    // The stored size when both sides are non-zero; else 0.6 of the display width wide and 0.8 of
    // that high, but no higher than the display height minus 20.
    static QSizeF startSizeFor(QSizeF stored, QSizeF display);

    // The smallest window the pages are laid out for.
    static constexpr QSize kMinimumSize{480, 360};

    // Where a window of `wanted` size goes on a screen whose free area is `available`, with the
    // window system's frame around it: at least the minimum size (unless the screen is smaller),
    // at most what fits, frame included, and centred. Answers the window's own (client) geometry.
    static QRect placeOnScreen(QSizeF wanted, const QRect &available, const QMargins &frame = {});

    // Works out the start size from the settings and the primary display.
    QCoro::Task<> init();
    QSizeF startSize() const { return m_startSize; }

    // Sizes the window to fit its screen and centres it, applies always-on-top, shows and focuses
    // it, and from then on remembers its size at the end of every resize.
    void attach(QWindow *window);

    // End of a resize: stores the window's size. A full-screen or maximised size is not stored.
    void onWindowResized();

private:
    void applyAlwaysOnTop(bool on);
    // Once the window system has put its frame around the window: moves it back onto its screen
    // when the frame does not fit there.
    void keepOnScreen();

    SettingService *m_settings = nullptr;
    QPointer<QWindow> m_window;
    QSizeF m_startSize{1280, 800};
    QRect m_placed; // where attach() put the window
    QTimer m_resizeEnd;
};
