#include "shellrig.h"
#include "app/appshell.h"
#include "app/router.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/theme/themeservice.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>
#include <QDir>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Where a person can look at the frames after a run.
QImage firstFrame(QQuickWindow *window)
{
    if (!QTest::qWaitForWindowExposed(window))
        return {};
    return window->grabWindow();
}

} // namespace

// The real window under an X server: its theme at the first frame and across a restart.
class AppFrameTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void darkFirstThenLightAfterChoosingIt()
    {
        TempXdg xdg;
        {
            ServiceRegistry registry;
            AppShell shell(registry, {});
            QCoro::waitFor(shell.startApp());
            QVERIFY(shell.window());
            const QImage frame = firstFrame(shell.window());
            QVERIFY(!frame.isNull());
            frame.save(shotPath(u"frame-dark.png"_s));
            QCOMPARE(frame.pixel(frame.width() / 2, frame.height() * 3 / 4), 0xFF222222u);
            registry.lookup<ThemeService>()->setThemeMode(1);
            registry.lookup<SettingService>()->store()->sync();
        }
        ServiceRegistry registry;
        AppShell shell(registry, {});
        QCoro::waitFor(shell.startApp());
        QVERIFY(shell.window());
        const QImage frame = firstFrame(shell.window());
        QVERIFY(!frame.isNull());
        frame.save(shotPath(u"frame-light.png"_s));
        QCOMPARE(frame.pixel(frame.width() / 2, frame.height() * 3 / 4), 0xFFF8F9FAu);

        // A page with every load state and one toast over it.
        shell.router()->setPage(u"/library"_s,
                                QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/states_page.qml")));
        QVERIFY(shell.router()->push(u"/library"_s));
        registry.lookup<ToastService>()->showToast(u"toast over the page"_s);
        // The toast's box sits 30 above the bottom edge, in the dialog colour of the light theme,
        // once the page's slide and the toast's slide-in have ended.
        const auto toastPixel = [&shell] {
            const QImage shot = shell.window()->grabWindow();
            return shot.pixel(shot.width() / 2, shot.height() - 30 - 5);
        };
        QTRY_COMPARE_WITH_TIMEOUT(toastPixel(), 0xFFFFFFFFu, 10000);
        shell.window()->grabWindow().save(shotPath(u"frame-states.png"_s));
    }
};

TEST_CLASS_XVFB(AppFrameTest);
#include "tst_frame.moc"
