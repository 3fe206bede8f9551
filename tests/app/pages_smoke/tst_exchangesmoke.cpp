#include "pages_smoke/fakeroutefixtures.h"
#include "pages_smoke/smokerig.h"
#include "support/testregistry.h"

using namespace Qt::StringLiterals;

// The data centre, its pages and dialogs, and the library page's share dialogs, opened by keys
// from the settings page and the library page, each walked, photographed and left with Back. The
// receive page runs its service on 127.0.0.1:8188 (CTest holds that port for this class).
class ExchangePagesSmokeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dataPagesAndShareDialogs()
    {
        SmokeRig rig;
        QVERIFY(rig.startToHome());
        ExchangeSmoke data(rig);
        QVERIFY(data.prepare());
        PageWalker walker(rig);
        // Checks of the receive page with its service on, on the walker's terms.
        QStringList running;

        const auto sendPage = [&] {
            walker.checkDialog(data.peerDialog().name, data.peerDialog().open);
            data.connectTo(u"http://127.0.0.1:%1"_s.arg(DataShareProtocol::kPort));
            for (const SmokeDialog &d : data.sendDialogs())
                walker.checkDialog(d.name, d.open);
            // The type picker over the send library dialog.
            pressOn(rig, u"send_sendLibrary"_s)();
            QTRY_VERIFY(sceneItem(rig.window(), u"sendLibraryDialog"_s) && popupsSettled(rig.window()));
            walker.checkDialog(data.sendLibraryTypePicker().name, data.sendLibraryTypePicker().open);
            rig.key(Qt::Key_Escape);
            QTRY_VERIFY(!sceneItem(rig.window(), u"sendLibraryDialog"_s) && popupsSettled(rig.window()));
            // No EPG source stored: its dialog says so and closes at once.
            rig.toasts.clear();
            pressOn(rig, u"send_sendEpgApi"_s)();
            QTRY_COMPARE(rig.toasts, QStringList{u"暂无数据"_s});
            QTRY_VERIFY(!sceneItem(rig.window(), u"sendEpgApiDialog"_s) && popupsSettled(rig.window()));
            QTRY_COMPARE(rig.focusedObject(), u"send_sendEpgApi"_s);
        };
        const auto receivePage = [&] {
            QVERIFY(data.switchReceiving(true));
            const QString name = u"/dataReceive (on)"_s;
            QVERIFY(walker.waitForPageStates(name));
            for (const QString &f : walker.keysShown() + walker.walkKeys() + walker.takeMessages())
                running << name + u": "_s + f;
            walker.shot(name);
            for (const SmokeDialog &d : data.receiveDialogs())
                walker.checkDialog(d.name, d.open);
            // "sure" on the library question: the import's progress.
            walker.expectLogErrors(ExchangeSmoke::importProgressErrors());
            walker.checkDialog(data.importProgress().name, data.importProgress().open);
            // A tap outside leaves it open; its "sure" closes it as Back does, the focus back
            // where it was.
            walker.expectLogErrors(ExchangeSmoke::importProgressErrors());
            QQuickItem *const focused = rig.window()->activeFocusItem();
            data.importProgress().open();
            QTest::mouseClick(rig.window(), Qt::LeftButton, {}, QPoint(4, rig.window()->height() - 4));
            parkPointer(rig.window());
            QCoreApplication::processEvents();
            QVERIFY(sceneItem(rig.window(), u"libraryImportProgress"_s) && popupsSettled(rig.window()));
            pressOn(rig, u"importSure"_s)();
            QTRY_VERIFY(!sceneItem(rig.window(), u"libraryImportProgress"_s) && popupsSettled(rig.window()));
            QTRY_COMPARE(rig.window()->activeFocusItem(), focused);
            for (const QString &f : walker.takeMessages())
                running << name + u" \"sure\": "_s + f;
        };
        const auto sharePage = [&] {
            walker.checkPage(data.dataSend().name, data.dataSend().open, sendPage);
            walker.checkPage(data.dataReceive().name, data.dataReceive().open, receivePage);
        };
        const auto centre = [&] {
            walker.checkPage(data.tvBoxImport().name, data.tvBoxImport().open);
            walker.checkPage(data.dataShare().name, data.dataShare().open, sharePage);
        };
        walker.checkPage(data.setting().name, data.setting().open,
                         [&] { walker.checkPage(data.dataCenter().name, data.dataCenter().open, centre); });
        // Back from the receive page switched the service off.
        QTRY_VERIFY(!data.receiver()->isRunning());

        // The library page's import and export dialogs.
        walker.checkPage(data.library().name, data.library().open, [&] {
            for (const SmokeDialog &d : data.shareDialogs())
                walker.checkDialog(d.name, d.open);
        });
        const QStringList faults = walker.faults() + running;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

TEST_CLASS_XVFB_DBUS(ExchangePagesSmokeTest);
#include "tst_exchangesmoke.moc"
