#include "support/testregistry.h"

#include <QAccessible>
#include <QProcess>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)

using namespace Qt::StringLiterals;

namespace {

struct Heard
{
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
};

QList<Heard> *g_heard = nullptr;

void listen(QAccessibleEvent *event)
{
    if (!g_heard)
        return;
    QAccessibleInterface *iface = event->accessibleInterface();
    g_heard->append({event->type(), iface ? iface->role() : QAccessible::NoRole,
                     iface ? iface->text(QAccessible::Name) : QString()});
}

} // namespace

// What a screen reader hears of the shared controls, through Qt's accessibility layer.
class AccessibilityTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Accessibility is on only while a reader's bus runs: start the session's AT-SPI bus, and let
    // Qt's bridge take it as a reader (it reports every event to our handler instead).
    void initTestCase()
    {
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        QProcess bus;
        bus.start(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                   u"org.a11y.Bus.GetAddress"_s});
        QVERIFY2(bus.waitForFinished(10000) && bus.exitCode() == 0,
                 "needs a D-Bus session with at-spi2-core and an X server (the CTest entry gives both)");
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        g_heard = &m_heard;
        QAccessible::installUpdateHandler(listen);
    }

    void cleanupTestCase()
    {
        QAccessible::installUpdateHandler(nullptr);
        g_heard = nullptr;
    }

    void aToastIsAnnounced()
    {
        QQuickView view;
        view.engine()->addImportPath(u"qrc:/"_s);
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/ToastProbe.qml")));
        QVERIFY2(view.status() == QQuickView::Ready,
                 qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // A button is found by its name and role.
        auto *button = view.rootObject()->property("button").value<QQuickItem *>();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), u"Play all"_s);

        m_heard.clear();
        auto *host = view.rootObject()->property("host").value<QObject *>();
        QVERIFY(QMetaObject::invokeMethod(host, "show", Q_ARG(QVariant, u"Saved to the library"_s)));
        const auto heard = [this](QAccessible::Event type) {
            return std::any_of(m_heard.cbegin(), m_heard.cend(), [type](const Heard &h) {
                return h.type == type && h.role == QAccessible::AlertMessage && h.name == u"Saved to the library"_s;
            });
        };
        // Shown (what AT-SPI readers speak for an alert) and alerted (the platforms that listen to that).
        QTRY_VERIFY(heard(QAccessible::ObjectShow));
        QVERIFY(heard(QAccessible::Alert));
    }

private:
    QList<Heard> m_heard;
};

// Its CTest entry (tests/ui/CMakeLists.txt) runs it under Xvfb inside a D-Bus session.
static const bool AccessibilityTest_registered = registerTestClass("AccessibilityTest", [] {
    return std::make_unique<AccessibilityTest>();
});
#include "tst_accessibility.moc"
