/*
 * Keeps a percentage in step with a source that works in 0..1. Writes go to the source and then to
 * store(), which clamps and signals only real changes; after init(), changes announced by the
 * source arrive through store() as well.
 */
#include "ui/theme/screenbrightnessservice.h"

#include <algorithm>

void DimmingLayerSource::setApplicationBrightness(double value)
{
    const double clamped = std::clamp(value, 0.0, 1.0);
    if (clamped == m_level)
        return;
    m_level = clamped;
    Q_EMIT applicationBrightnessChanged(m_level);
}

// A given source is not reparented, so it must outlive the service; the default one is its child.
ScreenBrightnessService::ScreenBrightnessService(BrightnessSource *source, QObject *parent)
    : QObject(parent)
    , m_source(source ? source : new DimmingLayerSource(this))
{
}

void ScreenBrightnessService::store(double percent)
{
    const double clamped = std::clamp(percent, 0.0, 100.0);
    if (clamped == m_brightness)
        return;
    m_brightness = clamped;
    Q_EMIT brightnessChanged(m_brightness);
}

void ScreenBrightnessService::setBrightness(double percent)
{
    m_source->setApplicationBrightness(std::clamp(percent, 0.0, 100.0) / 100.0);
    store(percent);
}

void ScreenBrightnessService::resetBrightness()
{
    // Must come before the read: the dimming layer reports its current level as the system
    // brightness, so the dimmed value would be stored otherwise.
    m_source->resetApplicationBrightness();
    store(m_source->systemBrightness() * 100.0);
}

QCoro::Task<> ScreenBrightnessService::init()
{
    store(m_source->systemBrightness() * 100.0);
    connect(m_source, &BrightnessSource::applicationBrightnessChanged, this,
            [this](double value) { store(value * 100.0); });
    co_return;
}
