#pragma once

#include "core/settings/settingbeans.h"
#include "ui/theme/apptheme.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class SettingService;

// Chooses between the light and the dark theme: mode 0 follows the system (read once, when the
// mode is set), 1 light, 2 dark. Holds no model until init() restores the stored one.
class ThemeService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)
    Q_PROPERTY(AppTheme *theme READ theme CONSTANT)
public:
    enum class Appearance { System, Light, Dark };
    Q_ENUM(Appearance)

    // `settings` may be null (nothing is saved then).
    explicit ThemeService(SettingService *settings = nullptr, QObject *parent = nullptr);

    std::optional<ThemeModelBean> model() const { return m_model; }
    // The stored mode, or -1 before init().
    int themeMode() const { return m_model ? m_model->themeMode : -1; }
    Appearance appearance() const { return m_appearance; }
    bool dark() const { return m_theme.dark(); }
    AppTheme *theme() { return &m_theme; }

    // Whether the platform looks dark right now; tests replace the probe.
    void setSystemDarkProbe(std::function<bool()> probe) { m_systemDark = std::move(probe); }
    static bool platformIsDark();

    // Reads "theme_model" and applies its mode.
    QCoro::Task<> init();

    // 0, 1 or 2; any other value changes nothing and is not saved.
    Q_INVOKABLE void setThemeMode(int mode);

Q_SIGNALS:
    void themeModeChanged(int mode);
    void themeChanged();
    // 500 ms after every setThemeMode: views that cache theme values rebuild.
    void rebuildRequested();

private:
    SettingService *m_settings = nullptr;
    std::function<bool()> m_systemDark = &ThemeService::platformIsDark;
    std::optional<ThemeModelBean> m_model;
    Appearance m_appearance = Appearance::System;
    AppTheme m_theme{buildDarkTheme(), nullptr};
    QTimer m_rebuild;
};
