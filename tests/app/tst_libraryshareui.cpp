/*
 * Drives the library page's import and export dialogs with real key events and checks the result
 * in the stored libraries, the clipboard and the toasts. Each test starts its own window, stores
 * libraries through the repository, opens the page and puts the focus on the menu button, from
 * which the dialogs are reached. Keys go to whatever has the focus, so the tests wait for a dialog
 * or a focus change before sending the next one. The steps of a test share one window and one
 * store, so their order matters: the export part relies on the name that the import part wrote.
 */
#include "librarymenurig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "exchange/share/librarysharetext.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "support/testregistry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct ShareUiRig : WindowRig
{
    // Stores a library and returns the repository's result for it, so a test can build share data
    // from the stored record. Blocks until the insert is done.
    LibraryBean add(int type, const QString &name, const QString &url, const QString &account = {})
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = url;
        l.account = account;
        LibraryRepository repository(*registry.lookup<DatabaseService>(), registry.lookup<SettingService>());
        return QCoro::waitFor(repository.insertLibrary(l)).value();
    }

    QList<LibraryBean> stored()
    {
        LibraryRepository repository(*registry.lookup<DatabaseService>(), nullptr);
        return QCoro::waitFor(repository.getAllLibraries()).value();
    }

    // For text inputs: the named item is a wrapper whose "field" property holds the item that
    // really takes the focus, so comparing focusedObject() with the wrapper's name is not used for
    // them. False while the wrapper does not exist yet, which lets callers poll it.
    bool fieldFocused(const QString &name) const
    {
        QQuickItem *field = sceneItem(window(), name);
        return field && field->property("field").value<QQuickItem *>()->hasActiveFocus();
    }
    // Failure message for focus checks: walks from the focused item up its parents, giving "focus:
    // Class:name < ParentClass:name < ". With nothing focused only "focus: " is left.
    QString focusDescription() const
    {
        QQuickItem *f = focused();
        QString out;
        for (QQuickItem *i = f; i; i = i->parentItem())
            out += QString::fromLatin1(i->metaObject()->className()) + u':' + i->objectName() + u" < "_s;
        return u"focus: "_s + out;
    }

    // Types ASCII text key by key into the focused field.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    // Each call here is made with the focus on menuButton.
    bool openFromMenu(const QString &name) { return chooseLibraryMenuEntry(*this, name); }
};

} // namespace

// The library page's import and export dialogs in the real window, by keys only.
class LibraryShareUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void importAndExportByKeys()
    {
        ShareUiRig rig;
        QVERIFY(rig.startAndShow());
        const LibraryBean cms = rig.add(LibraryType::AppleCms, u"影视站"_s,
                                        u"http://cms.example/api.php/provide/vod"_s);
        // Emby is stored to prove that the export list leaves it out; the IPTV library is the one
        // still chosen in the last export.
        rig.add(LibraryType::Emby, u"家庭影院"_s, u"http://192.168.1.20:8096"_s, u"user"_s);
        rig.add(LibraryType::Iptv, u"电视直播"_s, u"http://iptv.example/list.m3u"_s);
        QVERIFY(rig.router()->push(u"/library"_s));
        QVERIFY(rig.waitForPage(u"libraryPage"_s));
        QQuickItem *menuButton = nullptr;
        QTRY_VERIFY((menuButton = sceneItem(rig.window(), u"menuButton"_s)));
        menuButton->forceActiveFocus();

        // The menu offers both entries again.
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryMenu"_s));
        QQuickItem *importEntry = sceneItem(rig.window(), u"menu_import_action"_s);
        QQuickItem *exportEntry = sceneItem(rig.window(), u"menu_export_action"_s);
        // Finding the item is not enough: a hidden or zero-height entry would be found too.
        QVERIFY(importEntry && importEntry->isVisible() && importEntry->height() > 0);
        QVERIFY(exportEntry && exportEntry->isVisible() && exportEntry->height() > 0);
        rig.shot(u"library-share-menu.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryMenu"_s));
        QTRY_COMPARE(rig.focusedObject(), u"menuButton"_s);

        // Import: Back closes the dialog and the focus is on the menu's button again.
        QVERIFY(rig.openFromMenu(u"导入"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryImportDialog"_s));
        QTRY_VERIFY2(rig.fieldFocused(u"importSource"_s), qPrintable(rig.focusDescription()));
        rig.shot(u"library-import-dialog.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryImportDialog"_s));
        QTRY_COMPARE(rig.focusedObject(), u"menuButton"_s);

        // Import a text typed into the source field; the stored CMS library takes the new name.
        LibraryShareBean entry = LibraryShareBean::fromLibrary(cms);
        entry.name = u"Imported CMS"_s;
        // Written with the password "abc" that is typed into the dialog below; the two must stay
        // equal.
        const QString text = *LibraryShareText::write({entry}, u"abc"_s,
                                                      SettingService::defaultLibraryShareKey().toUtf8());
        QVERIFY(rig.openFromMenu(u"导入"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryImportDialog"_s));
        QTRY_VERIFY2(rig.fieldFocused(u"importSource"_s), qPrintable(rig.focusDescription()));
        rig.type(text);
        rig.key(Qt::Key_Down);
        QQuickItem *passwordField =
            sceneItem(rig.window(), u"importPassword"_s)->property("field").value<QQuickItem *>();
        QTRY_VERIFY(passwordField->hasActiveFocus());
        rig.type(u"abc"_s);
        rig.shot(u"library-import-password.png"_s);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedObject(), u"importSelectFile"_s);
        rig.shot(u"library-import-select-file.png"_s);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedObject(), u"importSureButton"_s);
        rig.shot(u"library-import-sure.png"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryImportProgress"_s));
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryImportDialog"_s));
        // Polled, because the import runs on after the dialog has closed.
        QTRY_COMPARE(rig.stored().first().nameText(), u"Imported CMS"_s);
        QTRY_VERIFY(sceneItem(rig.window(), u"importSure"_s)->hasActiveFocus());
        rig.shot(u"library-import-progress-from-text.png"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryImportProgress"_s));
        // Still the three libraries added above: an import that added instead of updating would
        // give four.
        QCOMPARE(rig.stored().size(), 3);

        // Export: the CMS and IPTV libraries, not Emby; Back closes it.
        menuButton->forceActiveFocus();
        QVERIFY(rig.openFromMenu(u"导出"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryExportDialog"_s));
        QTRY_COMPARE(sceneItems(rig.window(), u"exportRow"_s).size(), 2);
        QTRY_COMPARE(rig.focusedObject(), u"exportRow"_s);
        // The rows share one object name, so the displayed name tells which of them has the focus.
        QCOMPARE(rig.focusedName(), u"Imported CMS"_s);
        rig.shot(u"library-export-dialog.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryExportDialog"_s));
        QTRY_COMPARE(rig.focusedObject(), u"menuButton"_s);

        // Again: Enter on the first row takes it out; down to the clipboard export.
        QVERIFY(rig.openFromMenu(u"导出"_s));
        QTRY_COMPARE(rig.focusedObject(), u"exportRow"_s);
        // Rows start out chosen, so this leaves 2 - 1 = 1 library to export.
        rig.key(Qt::Key_Return);
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"selectAll"_s, 4));
        rig.shot(u"library-export-select-all.png"_s);
        // selectAll and notSelectAll are only passed over; Enter on either could undo the choice
        // made on the rows.
        rig.key(Qt::Key_Right);
        QTRY_COMPARE(rig.focusedObject(), u"notSelectAll"_s);
        rig.key(Qt::Key_Down);
        QTRY_VERIFY2(rig.fieldFocused(u"exportPassword"_s), qPrintable(rig.focusDescription()));
        rig.shot(u"library-export-password.png"_s);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedObject(), u"exportToClipboard"_s);
        rig.shot(u"library-export-clipboard-button.png"_s);
        // Emptied first, so that the text read below can only come from this export.
        QGuiApplication::clipboard()->clear();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryExportDialog"_s));
        QTRY_VERIFY(rig.toasts.contains(u"导出资源库已写入剪贴板"_s));
        const QString copied = QGuiApplication::clipboard()->text();
        // The password field was left empty, hence the empty password here.
        const LibraryShareText::ReadResult read =
            LibraryShareText::read(copied, {}, SettingService::defaultLibraryShareKey().toUtf8());
        QCOMPARE(read.status, LibraryShareText::ReadResult::Ok);
        QCOMPARE(read.entries.size(), 1);
        QCOMPARE(read.entries.first().name, u"电视直播"_s);
    }

    // Nothing of the three kinds stored: the dialog says so and both exports answer that none
    // is chosen; the dialog stays.
    void exportWithNothingToExport()
    {
        ShareUiRig rig;
        QVERIFY(rig.startAndShow());
        // The store is not empty, but its one library is of a kind that cannot be exported.
        rig.add(LibraryType::Jellyfin, u"jf"_s, u"http://192.168.1.30:8096"_s, u"user"_s);
        QVERIFY(rig.router()->push(u"/library"_s));
        QVERIFY(rig.waitForPage(u"libraryPage"_s));
        QQuickItem *menuButton = nullptr;
        QTRY_VERIFY((menuButton = sceneItem(rig.window(), u"menuButton"_s)));
        menuButton->forceActiveFocus();
        QVERIFY(rig.openFromMenu(u"导出"_s));
        QQuickItem *none = nullptr;
        // The lookup is repeated on each retry, and the item must be visible as well as present.
        QTRY_VERIFY((none = sceneItem(rig.window(), u"noExportLibrary"_s)) && none->isVisible());
        QCOMPARE(sceneItems(rig.window(), u"exportRow"_s).size(), 0);
        QTRY_COMPARE(rig.focusedObject(), u"selectAll"_s);
        rig.shot(u"library-export-empty.png"_s);
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"exportToClipboard"_s, 4));
        rig.key(Qt::Key_Return);
        // Counted rather than searched for: both buttons give the same toast, so only the step
        // from 1 to 2 shows that the second one answered.
        QTRY_COMPARE(rig.toasts.count(u"暂无选中资源库导出"_s), 1);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedObject(), u"exportToFile"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.toasts.count(u"暂无选中资源库导出"_s), 2);
        QVERIFY(sceneItem(rig.window(), u"libraryExportDialog"_s));
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryExportDialog"_s));
        QTRY_COMPARE(rig.focusedObject(), u"menuButton"_s);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
TEST_CLASS_XVFB(LibraryShareUiTest);
#include "tst_libraryshareui.moc"
