#pragma once

#include "shellrig.h"

// From the focused "menuButton" of the library page, by keys: the menu, then its entry whose
// accessible name is `name` by Down and Enter. Answers whether the entry was chosen.
inline bool chooseLibraryMenuEntry(ShellRig &rig, const QString &name)
{
    if (rig.focusedObject() != QStringLiteral("menuButton"))
        return false;
    rig.key(Qt::Key_Return);
    // The keys go to the menu once it stands open with its first entry focused.
    const auto ready = [&rig] {
        QQuickItem *first = sceneItem(rig.window(), QStringLiteral("menu_add"));
        return first && first->hasActiveFocus() && popupsSettled(rig.window());
    };
    if (!QTest::qWaitFor(ready, 10000))
        return false;
    for (int i = 0; i < 6 && rig.focusedName() != name; ++i)
        if (!keyMovesFocus(rig.window(), Qt::Key_Down))
            return false;
    if (rig.focusedName() != name)
        return false;
    rig.key(Qt::Key_Return);
    return true;
}
