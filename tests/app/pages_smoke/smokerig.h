#pragma once

#include "app/shellrig.h"
#include "core/settings/settingservice.h"
#include "support/hometabsonly.h"

// The real program for the smoke runs of its pages: fresh folders, its window shown and active,
// players that play to no sound device. The route fixtures (routefixtures.h) fill it.
struct SmokeRig : WindowRig
{
    SmokeRig()
        : WindowRig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }())
    {
    }

    // Starts the program and waits for its home page, which shows the history tab alone: the
    // libraries the fixtures store lie on addresses nothing answers, and no tab of the home page
    // behind the checked one loads from them.
    bool startToHome()
    {
        if (!startAndShow() || !waitForPage(QStringLiteral("homePage")))
            return false;
        registry.lookup<SettingService>()->saveHomeSetting(homeTabsOnly({u"history"}));
        return reloadHome() != nullptr;
    }
};
