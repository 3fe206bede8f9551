#pragma once

#include "app/appshell.h"
#include "app/router.h"
#include "core/registry/serviceregistry.h"
#include "support/tempxdg.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

// Where the app tests leave their screenshots: beside the test executable.
inline QString shotPath(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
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
        const bool shown = QTest::qWaitFor([&] {
            return (top = currentPage()) && top->objectName() == objectName && stackIdle();
        });
        return shown ? top : nullptr;
    }
};
