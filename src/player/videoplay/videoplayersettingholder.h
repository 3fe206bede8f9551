#pragma once

#include "core/settings/settingbeans.h"
#include "player/danmaku/danmakuoption.h"

#include <QObject>

class SettingService;

// The player settings of one player page: loaded once when the page is prepared, observable for
// its views, written back in whole after every change (the write is not awaited).
class VideoPlayerSettingHolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double speed READ speed NOTIFY settingsChanged)
    Q_PROPERTY(double jumpStart READ jumpStart NOTIFY settingsChanged)
    Q_PROPERTY(double jumpEnd READ jumpEnd NOTIFY settingsChanged)
    Q_PROPERTY(bool danmakuHidden READ danmakuHidden NOTIFY settingsChanged)
    // The danmaku renderer's option from the stored style.
    Q_PROPERTY(DanmakuOption danmakuOption READ danmakuOption NOTIFY settingsChanged)
public:
    explicit VideoPlayerSettingHolder(SettingService *settings, QObject *parent = nullptr);

    // Reads the stored record and takes its danmaku style into the renderer option (with the
    // stroke width of the player, 1.0).
    void load();

    const VideoPlayerSettingBean &settings() const { return m_settings; }
    const DanmakuOption &danmakuOption() const { return m_option; }

    double speed() const { return m_settings.speed; }
    double jumpStart() const { return m_settings.jumpStart; }
    double jumpEnd() const { return m_settings.jumpEnd; }
    bool danmakuHidden() const { return m_settings.danMu && m_settings.danMu->hide; }

    Q_INVOKABLE void setSpeed(double speed);
    Q_INVOKABLE void setDanmakuHidden(bool hidden);
    Q_INVOKABLE void setDanmakuHideScroll(bool value);
    Q_INVOKABLE void setDanmakuHideTop(bool value);
    Q_INVOKABLE void setDanmakuHideBottom(bool value);
    Q_INVOKABLE void setDanmakuMassiveMode(bool value);
    Q_INVOKABLE void setDanmakuDuration(double seconds);
    Q_INVOKABLE void setDanmakuFontWeight(int index);
    Q_INVOKABLE void setDanmakuOpacity(double value);
    Q_INVOKABLE void setDanmakuFontSize(double value);
    // Rounded to one decimal, then kept within 0.1 .. 1.0.
    Q_INVOKABLE void setDanmakuArea(double value);
    Q_INVOKABLE void setSkip(double jumpStart, double jumpEnd);
    Q_INVOKABLE void setSubtitleFontSize(double value);
    Q_INVOKABLE void setSubtitleLetterSpacing(double value);
    Q_INVOKABLE void setSubtitleWordSpacing(double value);

Q_SIGNALS:
    void settingsChanged();
    // setDanmakuHidden ran: the comments on screen go, whichever way it switched.
    void danmakuSwitched();

private:
    template<typename OptionField, typename BeanField, typename V>
    void setDanmakuStyle(OptionField optionField, BeanField beanField, V value);
    void save();

    SettingService *m_store;
    VideoPlayerSettingBean m_settings;
    DanmakuOption m_option;
};
