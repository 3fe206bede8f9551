/*
 * Puts a menu and an icon in the system tray and brings the main window up from there. init()
 * builds the menu first and the icon only when a tray is available; attach() supplies the window,
 * and without one showAppWindow() does nothing. Icon activations are turned into event names for
 * onTrayEvent().
 */
#include "app/trayservice.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>

using namespace Qt::StringLiterals;

TrayService::TrayService(QObject *parent)
    : QObject(parent)
{
    m_quit = [this] {
        if (m_window)
            m_window->close();
        QCoreApplication::quit();
    };
}

TrayService::~TrayService()
{
    // Runs before the members are destroyed, so the icon goes while the menu it points to still
    // exists.
    delete m_icon;
}

QCoro::Task<> TrayService::init()
{
    m_menu = std::make_unique<QMenu>();
    QAction *show = m_menu->addAction(u"Tavolen"_s);
    connect(show, &QAction::triggered, this, &TrayService::showAppWindow);
    // Added without text; retranslate() fills it in below and again after a language change.
    QAction *quit = m_menu->addAction(QString());
    quit->setObjectName(u"quit"_s);
    // m_quit is read when the entry is chosen, so an action set after init() still takes effect.
    connect(quit, &QAction::triggered, this, [this] { m_quit(); });
    retranslate();
    // The menu is a widget: it hears of a language change.
    m_menu->installEventFilter(this);

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        AppLogger::info(u"no system tray: the program runs without a tray icon"_s);
        co_return;
    }
    m_icon = new QSystemTrayIcon(QIcon(u":/assets/images/logo.png"_s));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            onTrayEvent(u"click"_s);
        else if (reason == QSystemTrayIcon::Context)
            onTrayEvent(u"right-click"_s);
    });
    m_icon->show();
    co_return;
}

void TrayService::attach(QWindow *window)
{
    m_window = window;
}

void TrayService::retranslate()
{
    const auto actions = m_menu->actions();
    if (actions.size() == 2)
        actions.at(1)->setText(translate(u"quit"_s));
}

bool TrayService::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menu.get() && event->type() == QEvent::LanguageChange)
        retranslate();
    return QObject::eventFilter(watched, event);
}

void TrayService::onTrayEvent(const QString &eventName)
{
    AppLogger::debug(u"eventName: "_s + eventName);
    if (eventName == u"click"_s) {
        if (m_menu)
            m_menu->popup(QCursor::pos());
    } else if (eventName == u"right-click"_s) {
        showAppWindow();
    }
}

void TrayService::showAppWindow()
{
    if (!m_window)
        return;
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->showNormal();
    else
        m_window->show();
    // A window that is already visible may still lie behind others, so both cases raise it and ask
    // for focus.
    m_window->raise();
    m_window->requestActivate();
}
