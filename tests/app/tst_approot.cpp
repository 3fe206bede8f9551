#include "app/appshell.h"
#include "app/router.h"
#include "app/servicetable.h"
#include "core/i18n/languageservice.h"
#include "core/registry/serviceregistry.h"
#include "shellrig.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Calls a QML function of `target` and answers what it returned.
QObject *callQml(QObject *target, const char *function, QVariantList args = {})
{
    QVariant result;
    bool ok = false;
    switch (args.size()) {
    case 0:
        ok = QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result));
        break;
    default:
        ok = QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args.at(0)));
        break;
    }
    return ok ? result.value<QObject *>() : nullptr;
}

} // namespace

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

        // A page not built yet shows the translated title of its route, in the current language.
        // Every route has its page now: one is shown with the placeholder instead.
        shell.router()->setPage(u"/music_play"_s, QUrl(u"qrc:/Tavolen/App/qml/PlaceholderPage.qml"_s));
        QVERIFY(shell.router()->push(u"/music_play"_s));
        QQuickItem *placeholder = nullptr;
        QTRY_VERIFY((placeholder = stack->property("currentItem").value<QQuickItem *>())
                    && placeholder->objectName() == u"placeholderPage"_s
                    && placeholder->property("routeName").toString() == u"/music_play"_s);
        QCOMPARE(placeholder->property("title").toString(), u"音乐"_s);
        registry.lookup<LanguageService>()->setLanguage(u"en_US"_s);
        QTRY_COMPARE(placeholder->property("title").toString(), u"Music"_s);
        registry.lookup<LanguageService>()->setLanguage(u"zh_CN"_s);
        shell.router()->goBack();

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

    // Back (the remote's key) and Escape close the topmost overlay first and leave the page after.
    void backClosesTheTopmostOverlayFirst_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        for (const auto &[name, key] : {std::pair{"Back", Qt::Key_Back}, std::pair{"Escape", Qt::Key_Escape}}) {
            QTest::addRow("dialog, %s", name) << u"dialog"_s << int(key);
            QTest::addRow("dialog a tap outside cannot close, %s", name) << u"fixed dialog"_s << int(key);
            QTest::addRow("popover, %s", name) << u"popover"_s << int(key);
            QTest::addRow("drawer, %s", name) << u"drawer"_s << int(key);
        }
    }

    void backClosesTheTopmostOverlayFirst()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        ShellRig rig;
        QVERIFY(rig.start());
        QQuickWindow *window = rig.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        rig.usePage(u"/library"_s, "overlay_page.qml");
        QVERIFY(rig.router()->push(u"/library"_s));
        QQuickItem *page = rig.waitForPage(u"overlayPage"_s);
        QVERIFY(page);
        QQuickItem *stack = rig.stack();

        QObject *overlay = nullptr;
        if (kind == u"dialog"_s || kind == u"fixed dialog"_s)
            overlay = callQml(page, "openDialog", {kind == u"dialog"_s});
        else if (kind == u"popover"_s)
            overlay = callQml(page, "openPopover");
        else
            overlay = callQml(page, "openDrawer");
        QVERIFY(overlay);
        QPointer<QObject> guard(overlay);
        QTRY_VERIFY(overlay->property("opened").toBool());

        QTest::keyClick(window, Qt::Key(key));
        QTRY_VERIFY(!guard || !guard->property("visible").toBool());
        QTest::qWait(50); // the key closed the overlay only: the page stays
        QCOMPARE(rig.router()->depth(), 2);
        QCOMPARE(stack->property("depth").toInt(), 2);

        QTest::keyClick(window, Qt::Key(key)); // nothing open any more: the page goes
        QCOMPARE(rig.router()->depth(), 1);
        QCOMPARE(stack->property("depth").toInt(), 1);
    }
};

TEST_CLASS(AppRootTest);
#include "tst_approot.moc"
