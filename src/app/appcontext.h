#pragma once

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
public:
    struct Deps
    {
        ScreenBrightnessService *screenBrightness = nullptr;
    };

    explicit AppContext(Deps deps, QObject *parent = nullptr);
    ~AppContext() override;

    ScreenBrightnessService *screenBrightness() const { return m_deps.screenBrightness; }

    static AppContext *create(QQmlEngine *, QJSEngine *);

private:
    Deps m_deps;
};
