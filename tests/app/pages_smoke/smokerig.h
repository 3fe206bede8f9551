#pragma once

#include "app/shellrig.h"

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

    // Starts the program and waits for its home page.
    bool startToHome() { return startAndShow() && waitForPage(QStringLiteral("homePage")) != nullptr; }
};
