#pragma once

#include "core/settings/settingbeans.h"

#include <QStringView>

#include <initializer_list>

// The home setting that shows only the named tabs ("vod", "live", "folder", "music",
// "audiobook", "history", "library"), without the trend list.
inline HomeSettingBean homeTabsOnly(std::initializer_list<QStringView> tabs)
{
    HomeSettingBean b;
    b.show_trend = b.show_vod = b.show_live = b.show_folder = false;
    b.show_history = b.show_library = b.show_music = b.show_audiobook = false;
    for (QStringView t : tabs) {
        b.show_vod |= t == u"vod";
        b.show_live |= t == u"live";
        b.show_folder |= t == u"folder";
        b.show_music |= t == u"music";
        b.show_audiobook |= t == u"audiobook";
        b.show_history |= t == u"history";
        b.show_library |= t == u"library";
    }
    return b;
}
