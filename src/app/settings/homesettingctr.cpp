/*
 * Keeps a working copy of the home page settings, changes one flag at a time and writes the whole
 * record back. load has to run before the first change, because a save from the defaults would
 * overwrite the other stored flags. The tab setters share setTab, which guards the minimum number
 * of tabs, while the trend switch goes straight to save.
 */
#include "app/settings/homesettingctr.h"

#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

HomeSettingCtr::HomeSettingCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
}

void HomeSettingCtr::load()
{
    if (!m_deps.settings)
        return;
    m_setting = m_deps.settings->getHomeSetting();
    Q_EMIT settingChanged();
}

void HomeSettingCtr::setShowTrend(bool value)
{
    m_setting.show_trend = value;
    save();
}

// With three tabs on, one may go off; at two the flag stays and the toast appears. Switching on
// passes at any count. The save also runs after a refusal, since its settingChanged makes a switch
// already flipped on the page read the old value again.
void HomeSettingCtr::setTab(bool HomeSettingBean::*flag, bool value)
{
    if (m_setting.visibleTabCount() > 2 || value)
        m_setting.*flag = value;
    else if (m_deps.toast)
        m_deps.toast->showToast(translate(u"min_two_tabs"_s));
    save();
}

void HomeSettingCtr::setShowVod(bool value)
{
    setTab(&HomeSettingBean::show_vod, value);
}
void HomeSettingCtr::setShowLive(bool value)
{
    setTab(&HomeSettingBean::show_live, value);
}
void HomeSettingCtr::setShowMusic(bool value)
{
    setTab(&HomeSettingBean::show_music, value);
}
void HomeSettingCtr::setShowAudiobook(bool value)
{
    setTab(&HomeSettingBean::show_audiobook, value);
}
void HomeSettingCtr::setShowFolder(bool value)
{
    setTab(&HomeSettingBean::show_folder, value);
}
void HomeSettingCtr::setShowHistory(bool value)
{
    setTab(&HomeSettingBean::show_history, value);
}
void HomeSettingCtr::setShowLibrary(bool value)
{
    setTab(&HomeSettingBean::show_library, value);
}

void HomeSettingCtr::save()
{
    Q_EMIT settingChanged();
    if (!m_deps.settings)
        return;
    m_deps.settings->saveHomeSetting(m_setting);
}
