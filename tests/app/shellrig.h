#pragma once

#include "app/appshell.h"
#include "app/router.h"
#include "core/db/databaseservice.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "support/hometabsonly.h"
#include "support/settledgrab.h"
#include "support/tempxdg.h"
#include "ui/focus/spatialnavigator.h"
#include "ui/shell/toastservice.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>

// Where the app tests leave their screenshots: beside the test executable.
inline QString shotPath(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// Every item of the scene named `name`, in the visual tree (delegates and popups included).
inline QList<QQuickItem *> sceneItems(QQuickWindow *window, const QString &name)
{
    QList<QQuickItem *> out;
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName() == name)
            out << item;
        todo << item->childItems();
    }
    return out;
}

// The first visible item of the scene named `name`, or nullptr.
inline QQuickItem *sceneItem(QQuickWindow *window, const QString &name)
{
    for (QQuickItem *item : sceneItems(window, name)) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

// Whether every popup shown in the window has ended its enter transition: none is half open or
// half closed.
inline bool popupsSettled(QQuickWindow *window)
{
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        todo << item->childItems();
        if (!item->isVisible() || !item->inherits("QQuickPopupItem"))
            continue;
        const QObject *popup = item->parent();
        if (popup && !popup->property("opened").toBool())
            return false;
    }
    return true;
}

// Presses `key` and waits until the focus has left `from`; answers whether it did. Focus mostly
// moves at once; a list may lay out or make the next cell first.
inline bool keyMovesFocus(QQuickWindow *window, Qt::Key key, int timeoutMs = 2000)
{
    const QQuickItem *from = window->activeFocusItem();
    QTest::keyClick(window, key);
    return QTest::qWaitFor([&] { return window->activeFocusItem() != from; }, timeoutMs);
}

// Moves focus with arrow keys until the item named `name` has it: at most `limit` presses, each
// towards the item's centre. The item is looked up afresh for every press: a virtualised list
// may make its delegates again while it settles, and a view that has just been filled makes them
// at its next layout. Two presses that undo each other (Up to a bar, Right back into a grid) are
// not made again: the press after them takes the other axis. `beforeKey` runs before each press.
inline bool arrowFocusTo(QQuickWindow *window, const QString &name, int limit = 30,
                         const std::function<void()> &beforeKey = {})
{
    const QQuickItem *twoAgo = nullptr;
    const QQuickItem *oneAgo = nullptr;
    Qt::Key keyTwoAgo = Qt::Key_unknown;
    Qt::Key keyOneAgo = Qt::Key_unknown;
    for (int i = 0; i < limit; ++i) {
        if (beforeKey)
            beforeKey();
        QQuickItem *target = nullptr;
        if (!QTest::qWaitFor([&] { return (target = sceneItem(window, name)) != nullptr; }, 5000))
            return false;
        if (target->hasActiveFocus())
            return true;
        QQuickItem *from = window->activeFocusItem();
        Qt::Key key = Qt::Key_Down;
        if (from && from != window->contentItem()) {
            const QPointF a = from->mapToScene(QPointF(from->width() / 2, from->height() / 2));
            const QPointF b = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            const QPointF d = b - a;
            const Qt::Key vertical = d.y() > 0 ? Qt::Key_Down : Qt::Key_Up;
            const Qt::Key horizontal = d.x() > 0 ? Qt::Key_Right : Qt::Key_Left;
            key = std::abs(d.y()) > std::max(20.0, std::abs(d.x()) / 4) ? vertical : horizontal;
            if (from == twoAgo && key == keyTwoAgo)
                key = key == vertical ? horizontal : vertical;
        }
        twoAgo = oneAgo;
        keyTwoAgo = keyOneAgo;
        oneAgo = from;
        keyOneAgo = key;
        keyMovesFocus(window, key);
    }
    QQuickItem *target = sceneItem(window, name);
    return target && target->hasActiveFocus();
}

// The real program's start-up and root view in fresh directories, and its page stack.
struct ShellRig
{
    TempXdg xdg;
    ServiceRegistry registry;
    AppShell shell;

    explicit ShellRig(AppShell::Options options = {})
        : shell(registry, std::move(options))
    {
    }

    // Runs the start-up; answers whether the root view is up.
    bool start()
    {
        QCoro::waitFor(shell.startApp());
        return shell.window() != nullptr;
    }

    QQuickWindow *window() const { return shell.window(); }
    Router *router() const { return shell.router(); }
    QQuickItem *stack() const { return window()->findChild<QQuickItem *>(QStringLiteral("pageStack")); }
    QQuickItem *currentPage() const { return stack()->property("currentItem").value<QQuickItem *>(); }
    bool stackIdle() const { return !stack()->property("busy").toBool(); }

    // The window at the size the screenshots show, active (keys go to it); false with `error` set
    // when it does not become active.
    bool showActive(QString *error)
    {
        window()->resize(1280, 720);
        window()->requestActivate();
        if (QTest::qWaitForWindowActive(window()))
            return true;
        *error = QStringLiteral("window not active");
        return false;
    }

    // Shows the test page `file` (next to the tests) for `route` from now on.
    void usePage(const QString &route, const char *file)
    {
        router()->setPage(route, QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/") + QString::fromLatin1(file)));
    }

    // The page on top once it is the one named `objectName` and its slide has ended; nullptr when
    // it does not come.
    QQuickItem *waitForPage(const QString &objectName)
    {
        QQuickItem *top = nullptr;
        // Generous: on a busy machine a page's slide can take seconds.
        const bool shown = QTest::qWaitFor(
            [&] { return (top = currentPage()) && top->objectName() == objectName && stackIdle(); }, 20000);
        return shown ? top : nullptr;
    }

    // Stores `l` in a home that shows only the tab `tab`, as a user who added the library and
    // kept that one tab has them; the stored record, or nothing when the store refused it.
    std::optional<LibraryBean> storeLibraryForTab(const QString &tab, const LibraryBean &l)
    {
        auto *settings = registry.lookup<SettingService>();
        settings->saveHomeSetting(homeTabsOnly({tab}));
        LibraryRepository repository(*registry.lookup<DatabaseService>(), settings);
        const auto added = QCoro::waitFor(repository.insertLibrary(l));
        if (!added.ok())
            return std::nullopt;
        return added.value();
    }

    // The home page's controller once the page is up, its tabs and libraries read afresh from
    // what is stored; nullptr when no home page came.
    HomeCtr *reloadHome()
    {
        QQuickItem *page = waitForPage(QStringLiteral("homePage"));
        auto *home = page ? qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>()) : nullptr;
        if (!home)
            return nullptr;
        home->loadHomeTabs();
        registry.lookup<LibraryStore>()->refreshLibraries();
        return home;
    }

    // Keys and focus, as a keyboard-only user meets them.
    void key(int k) { QTest::keyClick(window(), Qt::Key(k)); }
    QQuickItem *focused() const { return window()->activeFocusItem(); }
    QString focusedObject() const { return focused() ? focused()->objectName() : QString(); }
    // The object name of the control Down would move the focus to ("" for none): tests wait on
    // it until a page has laid itself out.
    QString objectBelowFocus() const
    {
        QQuickItem *next = SpatialNavigator::findNext(window(), focused(), SpatialNavigator::Direction::Down);
        return next ? next->objectName() : QString();
    }
    QString focusedName() const { return focused() ? focused()->property("accessibleName").toString() : QString(); }
    // Whether the focused control lies wholly inside every scrolling view around it: the scroll
    // that brings it into view has ended, as a person sees it before the next press.
    bool focusInView() const
    {
        QQuickItem *f = focused();
        if (!f)
            return false;
        for (QQuickItem *view = f->parentItem(); view; view = view->parentItem()) {
            if (!view->inherits("QQuickFlickable"))
                continue;
            const QRectF r = f->mapRectToItem(view, QRectF(0, 0, f->width(), f->height()));
            if (r.left() < -0.5 || r.top() < -0.5 || r.right() > view->width() + 0.5
                || r.bottom() > view->height() + 0.5)
                return false;
        }
        return true;
    }
    // Presses `k` until the control named `object` has the focus, at most `limit` times.
    bool pressUntil(int k, const QString &object, int limit)
    {
        for (int n = 0; n < limit && focusedObject() != object; ++n)
            keyMovesFocus(window(), Qt::Key(k));
        return focusedObject() == object;
    }
    // The visible control named `object` whose accessible name is `accessibleName`, or nullptr.
    QQuickItem *visibleNamed(const QString &object, const QString &accessibleName) const
    {
        for (QQuickItem *i : sceneItems(window(), object))
            if (i->isVisible() && i->property("accessibleName").toString() == accessibleName)
                return i;
        return nullptr;
    }
};

// Opens the settings page from the home page by keyboard: the focus on its settings button, then
// Enter. Answers the settings page once it is on top, or nullptr. Generous waits: the machine may
// be busy with other builds.
inline QQuickItem *openSettingPageByKeyboard(ShellRig &rig)
{
    if (!rig.waitForPage(QStringLiteral("homePage")))
        return nullptr;
    QQuickItem *button = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (button = sceneItem(rig.window(), QStringLiteral("homeSettingButton"))) != nullptr; }, 20000))
        return nullptr;
    button->forceActiveFocus();
    QTest::keyClick(rig.window(), Qt::Key_Return);
    QQuickItem *page = nullptr;
    if (!QTest::qWaitFor([&] { return (page = rig.waitForPage(QStringLiteral("settingPage"))) != nullptr; }, 20000))
        return nullptr;
    return page;
}

// The shell in a shown, active window, driven by keys, with the toasts it showed.
struct WindowRig : ShellRig
{
    using ShellRig::ShellRig;
    QStringList toasts;

    bool startAndShow()
    {
        if (!start())
            return false;
        QObject::connect(registry.lookup<ToastService>(), &ToastService::toastRequested, window(),
                         [this](const QString &m) { toasts << m; });
        window()->requestActivate();
        return QTest::qWaitForWindowActive(window());
    }

    // Saves the window beside the test executable, once the last change is on screen.
    void shot(const QString &name) { grabSettled(window()).save(shotPath(name)); }

    void key(int k) { QTest::keyClick(window(), Qt::Key(k)); }

    QString focusedName() const
    {
        QQuickItem *f = window()->activeFocusItem();
        return f ? f->property("accessibleName").toString() : QString();
    }
};
