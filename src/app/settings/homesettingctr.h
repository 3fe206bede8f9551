#pragma once

#include "core/settings/settingbeans.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class SettingService;
class ToastService;

// The controller of "/homeSetting": which tabs the home page shows and whether the video tab
// offers the trend list. Every change is stored at once; the open home page and its video tab
// follow the stored record (SettingService::homeSettingChanged). At least two tabs always stay on.
class HomeSettingCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("HomeSettingCtr is made by its route")
    Q_PROPERTY(bool showTrend READ showTrend NOTIFY settingChanged)
    Q_PROPERTY(bool showVod READ showVod NOTIFY settingChanged)
    Q_PROPERTY(bool showLive READ showLive NOTIFY settingChanged)
    Q_PROPERTY(bool showMusic READ showMusic NOTIFY settingChanged)
    Q_PROPERTY(bool showAudiobook READ showAudiobook NOTIFY settingChanged)
    Q_PROPERTY(bool showFolder READ showFolder NOTIFY settingChanged)
    Q_PROPERTY(bool showHistory READ showHistory NOTIFY settingChanged)
    Q_PROPERTY(bool showLibrary READ showLibrary NOTIFY settingChanged)
public:
    struct Deps
    {
        SettingService *settings = nullptr;
        ToastService *toast = nullptr;
    };

    // Holds the defaults until load().
    explicit HomeSettingCtr(Deps deps, QObject *parent = nullptr);

    const HomeSettingBean &setting() const { return m_setting; }
    bool showTrend() const { return m_setting.show_trend; }
    bool showVod() const { return m_setting.show_vod; }
    bool showLive() const { return m_setting.show_live; }
    bool showMusic() const { return m_setting.show_music; }
    bool showAudiobook() const { return m_setting.show_audiobook; }
    bool showFolder() const { return m_setting.show_folder; }
    bool showHistory() const { return m_setting.show_history; }
    bool showLibrary() const { return m_setting.show_library; }

    // Reads the stored record.
    Q_INVOKABLE void load();
    // Never refused.
    Q_INVOKABLE void setShowTrend(bool value);
    // The tab switches: switching off is refused (toast "min_two_tabs") while only two tabs are
    // on. A refused change stores the unchanged record all the same.
    Q_INVOKABLE void setShowVod(bool value);
    Q_INVOKABLE void setShowLive(bool value);
    Q_INVOKABLE void setShowMusic(bool value);
    Q_INVOKABLE void setShowAudiobook(bool value);
    Q_INVOKABLE void setShowFolder(bool value);
    Q_INVOKABLE void setShowHistory(bool value);
    Q_INVOKABLE void setShowLibrary(bool value);
    // Redraws the switches and stores the record.
    Q_INVOKABLE void save();

    void onStart() { load(); }

Q_SIGNALS:
    void settingChanged();

private:
    void setTab(bool HomeSettingBean::*flag, bool value);

    Deps m_deps;
    HomeSettingBean m_setting;
};
