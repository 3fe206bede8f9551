#include "app/appshell.h"
#include "app/router.h"
#include "app/servicetable.h"
#include "core/registry/serviceregistry.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/toastservice.h"

#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

// The root view over the router: pages in the stack, the back key, toasts from C++.
class AppRootTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void routerDrivesThePageStack()
    {
        TempXdg xdg;
        ServiceRegistry registry;
        AppShell shell(registry, {});
        // A toast asked for before the root view exists waits for it.
        shell.setServiceTableFactory([](ServiceRegistry &r) {
            ServiceTable t = buildServiceTable(r);
            t.phase2.push_back({u"EarlyToast"_s, [&r]() -> QCoro::Task<> {
                                    r.lookup<ToastService>()->showToast(u"early"_s);
                                    co_return;
                                }});
            return t;
        });
        QCoro::waitFor(shell.startApp());
        QQuickWindow *window = shell.window();
        QVERIFY(window);
        auto *stack = window->findChild<QQuickItem *>(u"pageStack"_s);
        QVERIFY(stack);
        QCOMPARE(stack->property("depth").toInt(), 1);

        QVERIFY(shell.router()->push(u"/no/such/page"_s));
        QCOMPARE(stack->property("depth").toInt(), 2);
        QTRY_VERIFY(window->findChild<QQuickItem *>(u"notFoundPage"_s));
        QCOMPARE(window->findChild<QQuickItem *>(u"notFoundPage"_s)->property("title").toString(), u"Unknown"_s);

        // Back always leaves: the back key closes the page.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(shell.router()->depth(), 1);
        QCOMPARE(stack->property("depth").toInt(), 1);
        QTest::keyClick(window, Qt::Key_Back); // nothing under the first page
        QCOMPARE(stack->property("depth").toInt(), 1);

        registry.lookup<ToastService>()->showToast(u"saved"_s);
        QStringList shown;
        for (QQuickItem *item : window->findChildren<QQuickItem *>()) {
            const QVariant message = item->property("message");
            if (message.isValid())
                shown << message.toString();
        }
        QCOMPARE(shown, QStringList({u"early"_s, u"saved"_s}));
        // Toasts lie above the dialogs: their host is in the window's overlay.
        for (QQuickItem *item : window->findChildren<QQuickItem *>()) {
            if (item->property("toastService").isValid())
                QVERIFY(item->parentItem() && item->parentItem()->inherits("QQuickOverlay"));
        }
    }
};

TEST_CLASS(AppRootTest);
#include "tst_approot.moc"
