#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWindow;

// The tray icon with its two-entry menu. Where no tray host runs there is no icon and the
// program carries on; the menu exists all the same.
class TrayService : public QObject
{
    Q_OBJECT
public:
    explicit TrayService(QObject *parent = nullptr);
    ~TrayService() override;

    // Builds the menu and, where a tray host answers, the icon.
    QCoro::Task<> init();
    void attach(QWindow *window);

    QMenu *menu() const { return m_menu.get(); }
    bool hasIcon() const { return m_icon != nullptr; }

    // "click" opens the menu, "right-click" brings the window up; other names do nothing.
    void onTrayEvent(const QString &eventName);
    void showAppWindow();

    // Ends the run; tests replace it.
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
    QPointer<QWindow> m_window;
    std::function<void()> m_quit;
};
