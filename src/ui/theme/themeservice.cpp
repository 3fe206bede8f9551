/*
 * Turns a mode into a theme: setThemeMode() records, saves and announces the mode, then builds the
 * matching ThemeData and hands it to m_theme, whose changed signal is passed on as themeChanged.
 * init() sends the stored mode down the same path. A slot called directly by themeModeChanged
 * still sees the previous theme.
 */
#include "ui/theme/themeservice.h"

#include "core/log/applogger.h"
#include "core/settings/settingservice.h"

#include <QGuiApplication>
#include <QPalette>

using namespace Qt::StringLiterals;

ThemeService::ThemeService(SettingService *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    m_rebuild.setSingleShot(true);
    m_rebuild.setInterval(500);
    connect(&m_rebuild, &QTimer::timeout, this, &ThemeService::rebuildRequested);
    connect(&m_theme, &AppTheme::changed, this, &ThemeService::themeChanged);
}

bool ThemeService::platformIsDark()
{
    // Qt 6.4 has no colour-scheme hint: judge by the platform palette's window colour.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QCoro::Task<> ThemeService::init()
{
    const ThemeModelBean stored = m_settings ? m_settings->getThemeModel() : ThemeModelBean{};
    m_model = stored;
    // The model is already set here, so setThemeMode() finds no change of mode and does not send
    // the signal a second time.
    Q_EMIT themeModeChanged(stored.themeMode);
    setThemeMode(stored.themeMode);
    co_return;
}

void ThemeService::setThemeMode(int mode)
{
    if (mode < 0 || mode > 2) {
        AppLogger::warning(u"unknown theme mode "_s + QString::number(mode));
        return;
    }
    const bool modeChanged = !m_model || m_model->themeMode != mode;
    m_model = ThemeModelBean{mode};
    if (m_settings)
        m_settings->saveThemeModel(*m_model);
    if (modeChanged)
        Q_EMIT themeModeChanged(mode);

    bool useDark = true;
    switch (mode) {
    case 1:
        m_appearance = Appearance::Light;
        useDark = false;
        break;
    case 2:
        m_appearance = Appearance::Dark;
        break;
    default:
        m_appearance = Appearance::System;
        // Probed on each call with mode 0, so setting 0 again picks up a changed system look
        // although themeModeChanged stays silent.
        useDark = m_systemDark();
        break;
    }
    m_theme.apply(useDark ? buildDarkTheme() : buildLightTheme());
    // Restarts a pending timer: calls at 0 and 300 ms give one rebuildRequested at about 800 ms.
    m_rebuild.start();
}
