#pragma once

#include "shellrig.h"

#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/store/libraryrepository.h"

#include <QCoroTask>
#include <QStringList>

// Stores a library of `type` in a started shell; answers the stored record (with its id).
inline LibraryBean storeLibrary(ShellRig &rig, int type, const QString &name, const QString &url,
                                const QString &account = {})
{
    LibraryBean l;
    l.type = type;
    l.name = name;
    l.url = url;
    l.account = account;
    LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), rig.registry.lookup<SettingService>());
    return QCoro::waitFor(repository.insertLibrary(l)).value();
}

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

// From the page on top, by arrows and Enter: the row named by each of `steps` in turn, each row
// opening the page named after it in `pages`. Answers whether the last page came.
inline bool openRowsByKeys(ShellRig &rig, const QStringList &steps, const QStringList &pages, int limit = 60)
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!arrowFocusTo(rig.window(), steps.at(i), limit))
            return false;
        rig.key(Qt::Key_Return);
        if (!rig.waitForPage(pages.at(i)))
            return false;
    }
    return true;
}
