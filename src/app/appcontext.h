#pragma once

#include "core/i18n/languageservice.h"
#include "ui/screenbrightnessservice.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The services QML may reach. The one instance is made by main before QML is loaded.
class AppContext : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ScreenBrightnessService *screenBrightness READ screenBrightness CONSTANT)
    Q_PROPERTY(LanguageService *language READ language CONSTANT)
public:
    struct Deps
    {
        ScreenBrightnessService *screenBrightness = nullptr;
        LanguageService *language = nullptr;
    };

    explicit AppContext(Deps deps, QObject *parent = nullptr);
    ~AppContext() override;

    ScreenBrightnessService *screenBrightness() const { return m_deps.screenBrightness; }
    LanguageService *language() const { return m_deps.language; }

    static AppContext *create(QQmlEngine *, QJSEngine *);

private:
    Deps m_deps;
};
