#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Where the screen brightness comes from. A desktop has no backlight control here, so the
// default source is the window's own dimming layer (1.0 = not dimmed).
class BrightnessSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual double systemBrightness() const = 0; // 0..1
    virtual void setApplicationBrightness(double value) = 0;
    // Gives the screen back the system's own brightness.
    virtual void resetApplicationBrightness() { setApplicationBrightness(systemBrightness()); }

Q_SIGNALS:
    void applicationBrightnessChanged(double value); // 0..1
};

class DimmingLayerSource : public BrightnessSource
{
    Q_OBJECT
public:
    using BrightnessSource::BrightnessSource;
    double systemBrightness() const override { return m_level; }
    void setApplicationBrightness(double value) override;
    void resetApplicationBrightness() override { setApplicationBrightness(1.0); }

private:
    double m_level = 1.0;
};

// The screen brightness as a percentage (0..100), 100 at start.
class ScreenBrightnessService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScreenBrightnessService comes from AppContext")
    Q_PROPERTY(double brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
public:
    // Takes a source of its own when none is given.
    explicit ScreenBrightnessService(BrightnessSource *source = nullptr, QObject *parent = nullptr);

    double brightness() const { return m_brightness; }
    void setBrightness(double percent);
    // The application's brightness returns to the system's.
    Q_INVOKABLE void resetBrightness();
    BrightnessSource *source() const { return m_source; }

    // Reads the system brightness, then follows the application-brightness events.
    QCoro::Task<> init();

Q_SIGNALS:
    void brightnessChanged(double percent);

private:
    void store(double percent);

    BrightnessSource *m_source = nullptr;
    double m_brightness = 100.0;
};
