#include "pages_smoke/fakeroutefixtures.h"
#include "pages_smoke/smokerig.h"
#include "support/testregistry.h"
#include "ui/focus/spatialnavigator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// The file and folder choosers of the pages, each opened by Enter on the control that opens it
// and checked as a dialog. Without a desktop portal or a GTK theme they are the toolkit's own
// dialogs, drawn in the window: the arrows walk them as they walk the program's dialogs, and Back
// cancels them. They open on the working folder, here a folder of two files and a subfolder.
class PagesSmokeFileChooserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void choosers_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("args");
        // The controls pressed in turn, ">" between them; a "menu:" entry is chosen in the
        // library page's menu. The last one opens the chooser.
        QTest::addColumn<QString>("opener");
        QTest::newRow("/libraryEdit local FolderDialog")
            << u"/libraryEdit"_s << QVariantMap{{u"libraryType"_s, int(LibraryType::Local)}} << u"selectPath"_s;
        QTest::newRow("/tvboxImport FileDialog") << u"/tvboxImport"_s << QVariantMap{} << u"selectPathButton"_s;
        QTest::newRow("/library LibraryImportDialog FileDialog")
            << u"/library"_s << QVariantMap{} << u"menu:导入>importSelectFile"_s;
        QTest::newRow("/library LibraryExportDialog FileDialog")
            << u"/library"_s << QVariantMap{} << u"menu:导出>exportToFile"_s;
    }
    void choosers()
    {
        QFETCH(QString, route);
        QFETCH(QVariantMap, args);
        QFETCH(QString, opener);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(u"影片"_s));
        for (const QString &file : {u"libraries.txt"_s, u"tvbox.json"_s}) {
            QFile f(folder.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });

        SmokeRig rig;
        QVERIFY(rig.startToHome());
        ExchangeSmoke data(rig);
        QVERIFY(data.prepare());
        waitForQuietLog();
        PageWalker walker(rig);
        QStringList steps = opener.split(u'>');
        const QString last = steps.takeLast();
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        walker.checkPage(route, pushRoute(rig, route, args), [&] {
            for (const QString &step : std::as_const(steps)) {
                QVERIFY(step.startsWith(u"menu:"_s));
                QQuickItem *menu = nullptr;
                QTRY_VERIFY((menu = sceneItem(rig.window(), u"menuButton"_s)));
                menu->forceActiveFocus(Qt::TabFocusReason);
                QVERIFY(chooseLibraryMenuEntry(rig, step.mid(5)));
            }
            walker.checkDialog(name, pressOn(rig, last));
            // Back from the dialog the chooser came from.
            if (!steps.isEmpty()) {
                QTRY_VERIFY(popupsSettled(rig.window()));
                rig.key(Qt::Key_Escape);
                QTRY_VERIFY(!SpatialNavigator::topInputPopup(rig.window()) && popupsSettled(rig.window()));
            }
        });
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

TEST_CLASS_XVFB_DBUS(PagesSmokeFileChooserTest);
#include "tst_pagessmokechoosers.moc"
