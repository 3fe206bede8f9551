/*
 * Builds the light and dark palettes and brings one of them to QML. provide() stores a pointer to
 * a theme in a dynamic property of the engine; create() copies that theme's data into an object of
 * the engine's own and repeats each later change. An AppTheme also follows the application's
 * device pixel ratio.
 */
#include "ui/theme/apptheme.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
// The engine's dynamic property that holds the theme provide() gave it.
const char *const kProvidedTheme = "tavolenProvidedTheme";

// The values both palettes share. The colours are written as alpha, red, green, blue: 0x1AFB4E4E
// is the accent colour at alpha 26 of 255, about 10 %.
ThemeData common()
{
    ThemeData d;
    d.accent = QColor::fromRgba(0xFFFB4E4E);
    d.sliderInactive = QColor::fromRgba(0x1AFB4E4E);
    d.sliderTickActive = QColor::fromRgba(0xE6FB4E4E);
    d.fontFamily = u"HarmonyOS_Sans_SC_Regular"_s;
    return d;
}
} // namespace

ThemeData buildLightTheme()
{
    ThemeData d = common();
    d.dark = false;
    d.pageBackground = QColor::fromRgba(0xFFF8F9FA);
    d.cardColor = QColor::fromRgba(0xFFFFFFFF);
    d.dialogBackground = QColor::fromRgba(0xFFFFFFFF);
    d.hintColor = QColor::fromRgba(0xCC212121);
    d.iconColor = QColor::fromRgba(0xE2212121);
    d.titleColor = QColor::fromRgba(0xF2212121);
    d.bodyColor = QColor::fromRgba(0xE2212121);
    d.buttonPrimary = QColor::fromRgba(0xFFFFFFFF);
    return d;
}

ThemeData buildDarkTheme()
{
    ThemeData d = common();
    d.dark = true;
    d.pageBackground = QColor::fromRgba(0xFF222222);
    d.cardColor = QColor::fromRgba(0xFF2A2A2C);
    d.dialogBackground = QColor::fromRgba(0xFF333333);
    d.hintColor = QColor::fromRgba(0xCCFFFFFF);
    d.iconColor = QColor::fromRgba(0xE6FFFFFF);
    d.titleColor = QColor::fromRgba(0xF2FFFFFF);
    d.bodyColor = QColor::fromRgba(0xE6FFFFFF);
    d.buttonPrimary = QColor::fromRgba(0xFF3A3A3C);
    return d;
}

QString AppTheme::fontFallback()
{
    return u"Noto Sans CJK SC"_s;
}

bool AppTheme::desktopReducedMotion()
{
    // The GTK 4 file comes first; if it is absent or lacks the key, the GTK 3 file is asked.
    for (const char *file : {"gtk-4.0/settings.ini", "gtk-3.0/settings.ini"}) {
        const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QString::fromLatin1(file));
        if (path.isEmpty())
            continue;
        const QSettings ini(path, QSettings::IniFormat);
        const QString value = ini.value(u"Settings/gtk-enable-animations"_s).toString().trimmed().toLower();
        // The key says whether animations are on, so the answer is inverted. Any other non-empty
        // value ends the search with false.
        if (!value.isEmpty())
            return value == u"0"_s || value == u"false"_s;
    }
    return false;
}

AppTheme::AppTheme(ThemeData data, QObject *parent)
    : QObject(parent)
    , m_data(std::move(data))
{
    if (qGuiApp) {
        // The application's ratio is the highest among its screens, so a screen that comes or goes
        // can change it.
        m_devicePixelRatio = qGuiApp->devicePixelRatio();
        connect(qGuiApp, &QGuiApplication::screenAdded, this, &AppTheme::updateDevicePixelRatio);
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &AppTheme::updateDevicePixelRatio);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &AppTheme::updateDevicePixelRatio);
    }
}

void AppTheme::updateDevicePixelRatio()
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1;
    if (qFuzzyCompare(ratio, m_devicePixelRatio))
        return;
    m_devicePixelRatio = ratio;
    Q_EMIT devicePixelRatioChanged();
}

AppTheme::~AppTheme() = default;

void AppTheme::apply(const ThemeData &data)
{
    m_data = data;
    // Sent even when the new data equals the old.
    Q_EMIT changed();
}

QFont AppTheme::interfaceFont(QFont base)
{
    // Replaces the families only; size, weight and the rest of `base` remain.
    base.setFamilies({common().fontFamily, fontFallback()});
    return base;
}

QFont AppTheme::font() const
{
    QFont f;
    f.setFamilies({m_data.fontFamily, fontFallback()});
    return f;
}

void AppTheme::provide(QQmlEngine &engine, AppTheme &theme)
{
    engine.setProperty(kProvidedTheme, QVariant::fromValue<QObject *>(&theme));
    // With the engine as context, the connection ends if the engine goes first, so the captured
    // reference is not used after that.
    QObject::connect(&theme, &QObject::destroyed, &engine, [&engine](QObject *gone) {
        // If another theme has been provided since, its pointer must survive the end of this one.
        if (engine.property(kProvidedTheme).value<QObject *>() == gone)
            engine.setProperty(kProvidedTheme, QVariant());
    });
}

AppTheme *AppTheme::create(QQmlEngine *engine, QJSEngine *)
{
    // Without a provided theme the cast gives nullptr, and the new object gets the dark palette
    // and follows nobody. provide() therefore has to run before QML first uses the singleton.
    auto *source = qobject_cast<AppTheme *>(engine->property(kProvidedTheme).value<QObject *>());
    auto *theme = new AppTheme(source ? source->data() : buildDarkTheme(), engine);
    // The connection ends when either object is destroyed, so both captured pointers are valid
    // whenever the lambda runs.
    if (source)
        connect(source, &AppTheme::changed, theme, [theme, source] { theme->apply(source->data()); });
    return theme;
}
