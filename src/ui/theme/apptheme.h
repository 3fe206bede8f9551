#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The values of one theme. Light and dark share the structure and differ in colours.
struct ThemeData
{
    bool dark = true;
    QColor accent;
    QColor pageBackground; // also the drawer
    QColor cardColor;      // also dividers
    QColor dialogBackground;
    QColor hintColor;
    QColor iconColor;
    QColor titleColor;
    QColor bodyColor;     // also unselected tab labels
    QColor buttonPrimary; // primary colour of the button colour scheme
    QColor sliderInactive;
    QColor sliderTickActive;
    QString fontFamily;
};

ThemeData buildLightTheme();
ThemeData buildDarkTheme();

// The theme QML draws with. ThemeService keeps it current; every property changes together.
class AppTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor primary READ accent NOTIFY changed)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY changed)
    Q_PROPERTY(QColor dividerColor READ cardColor NOTIFY changed)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY changed)
    Q_PROPERTY(QColor hintColor READ hintColor NOTIFY changed)
    Q_PROPERTY(QColor iconColor READ iconColor NOTIFY changed)
    Q_PROPERTY(QColor titleColor READ titleColor NOTIFY changed)
    Q_PROPERTY(QColor bodyColor READ bodyColor NOTIFY changed)
    Q_PROPERTY(QColor buttonPrimary READ buttonPrimary NOTIFY changed)
    Q_PROPERTY(QColor sliderInactive READ sliderInactive NOTIFY changed)
    Q_PROPERTY(QColor sliderTickActive READ sliderTickActive NOTIFY changed)
    // The inner ring of keyboard focus: the title colour, opaque. It stands out against the page,
    // the cards and the primary colour alike, so a filled button shows its focus too.
    Q_PROPERTY(QColor focusContrast READ focusContrast NOTIFY changed)
    // Device pixels per logical pixel: the highest of the screens, kept current as screens come
    // and go. One value for every item, which the Screen attached object would cost per item.
    Q_PROPERTY(qreal devicePixelRatio READ devicePixelRatio NOTIFY devicePixelRatioChanged)
    // The user asked the desktop for less motion: views jump instead of gliding.
    Q_PROPERTY(bool reducedMotion READ reducedMotion CONSTANT)
    // The one font setting of the interface: the theme's family, then Noto Sans CJK SC, so that
    // Chinese shows its Simplified forms whatever the system's language. Components set sizes and
    // weights only and take the family from here (or from the application font, which is this).
    Q_PROPERTY(QFont font READ font NOTIFY changed)
    // Text sizes in logical pixels; titles are bold (700), body text regular (400).
    Q_PROPERTY(int titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(int titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(int titleSmall READ titleSmall CONSTANT)
    Q_PROPERTY(int bodyLarge READ bodyLarge CONSTANT)
    Q_PROPERTY(int bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(int bodySmall READ bodySmall CONSTANT)
public:
    // The family every text style names, and the one used where it is not installed.
    static QString fontFallback();
    // `base` with the interface's families (the same in both themes): what the application font
    // is set to before any view loads.
    static QFont interfaceFont(QFont base = QFont());
    // Whether the desktop's animations are switched off (GTK's "gtk-enable-animations" in the
    // user's gtk-3.0 or gtk-4.0 settings.ini). Read once.
    static bool desktopReducedMotion();

    // Not default-constructible on purpose: QML would then build its own instead of calling create().
    explicit AppTheme(ThemeData data, QObject *parent);
    ~AppTheme() override;

    void apply(const ThemeData &data);
    const ThemeData &data() const { return m_data; }

    bool dark() const { return m_data.dark; }
    QColor accent() const { return m_data.accent; }
    QColor pageBackground() const { return m_data.pageBackground; }
    QColor cardColor() const { return m_data.cardColor; }
    QColor dialogBackground() const { return m_data.dialogBackground; }
    QColor hintColor() const { return m_data.hintColor; }
    QColor iconColor() const { return m_data.iconColor; }
    QColor titleColor() const { return m_data.titleColor; }
    QColor bodyColor() const { return m_data.bodyColor; }
    QColor buttonPrimary() const { return m_data.buttonPrimary; }
    QColor sliderInactive() const { return m_data.sliderInactive; }
    QColor sliderTickActive() const { return m_data.sliderTickActive; }
    QColor focusContrast() const
    {
        QColor c = m_data.titleColor;
        c.setAlpha(255);
        return c;
    }
    bool reducedMotion() const { return m_reducedMotion; }
    QString fontFamily() const { return m_data.fontFamily; }
    QFont font() const;
    int titleLarge() const { return 20; }
    int titleMedium() const { return 18; }
    int titleSmall() const { return 16; }
    int bodyLarge() const { return 15; }
    int bodyMedium() const { return 13; }
    int bodySmall() const { return 10; }

    // The theme the QML of `engine` draws with: its AppTheme follows `theme` from then on. Call it
    // before the engine's QML first reads AppTheme; without it the engine's QML draws dark.
    static void provide(QQmlEngine &engine, AppTheme &theme);
    // The engine's own instance (a QML singleton belongs to one engine), following the theme
    // provide() gave that engine.
    static AppTheme *create(QQmlEngine *engine, QJSEngine *);

    qreal devicePixelRatio() const { return m_devicePixelRatio; }

Q_SIGNALS:
    void changed();
    void devicePixelRatioChanged();

private:
    void updateDevicePixelRatio();

    ThemeData m_data;
    qreal m_devicePixelRatio = 1;
    bool m_reducedMotion = desktopReducedMotion();
};
