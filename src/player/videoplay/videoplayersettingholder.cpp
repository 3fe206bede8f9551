/*
 * Keeps two views of the player settings in step: the record that is stored and the option the
 * danmaku renderer reads. load() fills the record from the setting service and derives the option
 * from it. Each setter then changes the copy in memory, emits settingsChanged and has save() write
 * the whole record back. Because of that whole write, load() has to come before the first setter,
 * or defaults would replace what was stored.
 */
#include "player/videoplay/videoplayersettingholder.h"

#include "core/settings/settingservice.h"

#include <algorithm>
#include <cmath>

VideoPlayerSettingHolder::VideoPlayerSettingHolder(SettingService *settings, QObject *parent)
    : QObject(parent)
    , m_store(settings)
{
}

void VideoPlayerSettingHolder::load()
{
    // Without a setting service the record keeps the values it has, and the steps below still run
    // on them.
    if (m_store)
        m_settings = m_store->getVideoPlayerSetting();
    // Starts from the current option, so its fields stay as they are when the record has no
    // danmaku part.
    DanmakuOption option = m_option;
    if (const auto &d = m_settings.danMu) {
        option.opacity = d->opacity;
        option.fontSize = d->fontSize;
        option.fontWeight = d->fontWeight;
        option.duration = d->duration;
        option.massiveMode = d->massiveMode;
        option.hideScroll = d->hideScroll;
        option.hideTop = d->hideTop;
        option.hideBottom = d->hideBottom;
        option.area = d->area;
    }
    option.strokeWidth = 1.0;
    m_option = option;
    Q_EMIT settingsChanged();
}

void VideoPlayerSettingHolder::save()
{
    // m_option is not written: a danmaku style value reaches storage only through
    // m_settings.danMu.
    if (m_store)
        m_store->saveVideoPlayerSetting(m_settings);
}

void VideoPlayerSettingHolder::setSpeed(double speed)
{
    m_settings.speed = speed;
    Q_EMIT settingsChanged();
    save();
}

void VideoPlayerSettingHolder::setDanmakuHidden(bool hidden)
{
    // The flag lives only in the record, not in the renderer option. It is set before both
    // signals, so a slot of either one reads the new state.
    if (m_settings.danMu)
        m_settings.danMu->hide = hidden;
    Q_EMIT settingsChanged();
    Q_EMIT danmakuSwitched();
    save();
}

// Writes one value to a pair of matching fields, named by member pointers: one in the renderer
// option, one in the record. Without a danmaku part in the record the renderer still gets the
// value, but it is not stored.
template<typename OptionField, typename BeanField, typename V>
void VideoPlayerSettingHolder::setDanmakuStyle(OptionField optionField, BeanField beanField, V value)
{
    DanmakuOption option = m_option;
    option.*optionField = value;
    m_option = option;
    if (m_settings.danMu)
        (*m_settings.danMu).*beanField = value;
    Q_EMIT settingsChanged();
    save();
}

void VideoPlayerSettingHolder::setDanmakuHideScroll(bool value)
{
    setDanmakuStyle(&DanmakuOption::hideScroll, &DanmakuSettingBean::hideScroll, value);
}

void VideoPlayerSettingHolder::setDanmakuHideTop(bool value)
{
    setDanmakuStyle(&DanmakuOption::hideTop, &DanmakuSettingBean::hideTop, value);
}

void VideoPlayerSettingHolder::setDanmakuHideBottom(bool value)
{
    setDanmakuStyle(&DanmakuOption::hideBottom, &DanmakuSettingBean::hideBottom, value);
}

void VideoPlayerSettingHolder::setDanmakuMassiveMode(bool value)
{
    setDanmakuStyle(&DanmakuOption::massiveMode, &DanmakuSettingBean::massiveMode, value);
}

void VideoPlayerSettingHolder::setDanmakuDuration(double seconds)
{
    setDanmakuStyle(&DanmakuOption::duration, &DanmakuSettingBean::duration, seconds);
}

void VideoPlayerSettingHolder::setDanmakuFontWeight(int index)
{
    setDanmakuStyle(&DanmakuOption::fontWeight, &DanmakuSettingBean::fontWeight, index);
}

void VideoPlayerSettingHolder::setDanmakuOpacity(double value)
{
    setDanmakuStyle(&DanmakuOption::opacity, &DanmakuSettingBean::opacity, value);
}

void VideoPlayerSettingHolder::setDanmakuFontSize(double value)
{
    setDanmakuStyle(&DanmakuOption::fontSize, &DanmakuSettingBean::fontSize, value);
}

void VideoPlayerSettingHolder::setDanmakuArea(double value)
{
    // For example 0.46 becomes 4.6, then 5, then 0.5; 0.04 rounds to 0 and is raised to 0.1; 1.27
    // rounds to 1.3 and is cut to 1.0.
    const double rounded = std::round(value * 10) / 10;
    setDanmakuStyle(&DanmakuOption::area, &DanmakuSettingBean::area, std::clamp(rounded, 0.1, 1.0));
}

void VideoPlayerSettingHolder::setSkip(double jumpStart, double jumpEnd)
{
    // Both ends change before the one signal, so no listener sees a new start with an old end.
    m_settings.jumpStart = jumpStart;
    m_settings.jumpEnd = jumpEnd;
    Q_EMIT settingsChanged();
    save();
}

void VideoPlayerSettingHolder::setSubtitleFontSize(double value)
{
    if (m_settings.subtitle)
        m_settings.subtitle->fontSize = value;
    Q_EMIT settingsChanged();
    save();
}

void VideoPlayerSettingHolder::setSubtitleLetterSpacing(double value)
{
    if (m_settings.subtitle)
        m_settings.subtitle->letterSpacing = value;
    Q_EMIT settingsChanged();
    save();
}

void VideoPlayerSettingHolder::setSubtitleWordSpacing(double value)
{
    if (m_settings.subtitle)
        m_settings.subtitle->wordSpacing = value;
    Q_EMIT settingsChanged();
    save();
}
