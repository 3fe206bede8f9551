/*
 * Drives the library list, its sort and type dialogs, the edit form, the batch page, the import
 * dialog and the home page chooser through real key and mouse events. Each test builds its own
 * LibraryUiRig, puts rows straight into the database, opens a page by key or route, then waits for
 * items found by object name. Results are read back from three places: the items on screen, the
 * page's controller and the stored rows. Focus has to arrive before a key is sent, so most key
 * presses follow a wait for the focused item.
 */
#include "shellrig.h"
#include "core/db/databaseservice.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/pages/libraryeditctr.h"
#include "library/pages/libraryimportrun.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "support/fakemediabrowserserver.h"
#include "support/testregistry.h"
#include "ui/theme/apptheme.h"
#include "ui/theme/themeservice.h"
#include "ui/shell/toastservice.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A port nothing listens on.
quint16 libraryUiClosedPort()
{
    // Port 0 lets the system pick a free port. The number is read while the server still listens;
    // the server is destroyed on return, so a later connection to that port finds no listener and
    // is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Adds library helpers to the window rig. add() and stored() each build a short-lived repository
// on the rig's DatabaseService and go past LibraryStore, so a test whose page has already loaded
// calls refreshLibraries() after adding rows.
struct LibraryUiRig : WindowRig
{
    // Blocks until the insert is done and returns the bean that insertLibrary yields, whose id
    // later checks rely on. Iptv rows are stored with isAdult 1 and all other types with 0, which
    // gives the batch test a known start value.
    LibraryBean add(int type, const QString &name, const QString &url, const QString &account = {})
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = url;
        l.account = account;
        l.isAdult = type == LibraryType::Iptv ? 1 : 0;
        LibraryRepository repository(*registry.lookup<DatabaseService>(), registry.lookup<SettingService>());
        return QCoro::waitFor(repository.insertLibrary(l)).value();
    }

    // Reads the rows from the database and not from a page or the store, so a match proves that a
    // change was written. The order of the list matters too: the sort test compares it with the
    // order on screen.
    QList<LibraryBean> stored()
    {
        LibraryRepository repository(*registry.lookup<DatabaseService>(), nullptr);
        return QCoro::waitFor(repository.getAllLibraries()).value();
    }

    // Gives null while the current page has no LibraryEditCtr as its controller, so callers wait
    // for a non-null result before asking isLoaded(). The page itself is not checked: call this
    // only when the router has a current page.
    LibraryEditCtr *editCtr() const
    {
        return qobject_cast<LibraryEditCtr *>(currentPage()->property("controller").value<QObject *>());
    }
};

} // namespace

// The library pages in the real window, driven by keyboard and mouse.
class LibraryPagesUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Walks one window through the list, the form, the type filter, the menu and the sort dialog.
    // The steps build on each other: each dialog has to be closed again before the next is opened,
    // and the item held in page is used to the end.
    void listPageByKeyboardAndBackOverDialogs()
    {
        LibraryUiRig rig;
        QVERIFY(rig.startAndShow());
        for (int i = 0; i < 12; ++i)
            rig.add(i % 2 ? LibraryType::Emby : LibraryType::Webdav, u"资源库 %1"_s.arg(i),
                    u"http://192.168.1.%1:8096"_s.arg(10 + i), u"user"_s);
        // The loop gives 6 Webdav rows (even i) and 6 Emby rows (odd i). With this one the list
        // holds 13, and the Emby filter further down has to leave 6.
        rig.add(LibraryType::Iptv, u"直播"_s, u"http://iptv.example/list.m3u"_s);

        // The home page's empty video tab (it loaded before the rows were added) links to the
        // library page.
        QQuickItem *home = rig.waitForPage(u"homePage"_s);
        QVERIFY(home);
        QQuickItem *link = nullptr;
        // The lookup sits inside the retried condition, so the scene is searched again on each try
        // until the button exists; a single search could run before the tab has built it.
        QTRY_VERIFY((link = sceneItem(rig.window(), u"emptyTabButton"_s)));
        link->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QQuickItem *page = rig.waitForPage(u"libraryPage"_s);
        QVERIFY(page);
        QQuickItem *list = sceneItem(rig.window(), u"libraryList"_s);
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 13);
        // The menu button shows once: in the title bar on "/library".
        QVERIFY(sceneItem(rig.window(), u"menuButton"_s));
        QVERIFY(!sceneItem(rig.window(), u"rowMenuButton"_s));
        rig.shot(u"library-page-dark.png"_s);
        rig.registry.lookup<ThemeService>()->setThemeMode(1);
        rig.shot(u"library-page-light.png"_s);
        rig.registry.lookup<ThemeService>()->setThemeMode(2);

        // Down from the filter walks the rows; the list keeps the focused row in view.
        QTRY_VERIFY(sceneItem(rig.window(), u"typeFilter"_s)->hasActiveFocus());
        // The first Down goes from the filter to 资源库 0, so the eleventh lands on 资源库 10. This
        // counts on the rows being listed in the order they were added.
        for (int i = 0; i < 11; ++i)
            rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"资源库 10"_s);
        QQuickItem *focused = rig.window()->activeFocusItem();
        // The list glides to the row.
        QRectF inList;
        // The row's rectangle is mapped again on each try because the list may still be moving.
        // One pixel of slack at the top and bottom absorbs fractional positions.
        QTRY_VERIFY2((inList = focused->mapRectToItem(list, focused->boundingRect())).top() >= -1
                         && inList.bottom() <= list->height() + 1,
                     qPrintable(u"row at %1..%2 of %3"_s.arg(inList.top()).arg(inList.bottom()).arg(list->height())));
        rig.shot(u"library-page-scrolled.png"_s);

        // Enter opens the row's form; Escape comes back.
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"libraryEditPage"_s));
        // The page can be current before its controller has read the row, so the name is compared
        // only once isLoaded() is true.
        QTRY_VERIFY(rig.editCtr() && rig.editCtr()->isLoaded());
        QCOMPARE(rig.editCtr()->property("name").toString(), u"资源库 10"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"libraryPage"_s));

        // The type filter: Back over the open picker closes only the picker.
        QMetaObject::invokeMethod(page, "openTypeFilter");
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryTypePicker"_s));
        rig.shot(u"library-type-picker.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryTypePicker"_s));
        // Compares pointers: the same page item must still be current. A test by object name would
        // also pass if the page had been left and built anew.
        QCOMPARE(rig.currentPage(), page);
        // Picking Emby by keyboard filters the list.
        QMetaObject::invokeMethod(page, "openTypeFilter");
        QTRY_VERIFY(sceneItem(rig.window(), u"typeOption_3"_s));
        // The keys are sent only after the first option has the focus, as earlier ones could go
        // elsewhere. The number in an option's name is not its position: two Downs from
        // typeOption_0 land on typeOption_3.
        QTRY_VERIFY(sceneItem(rig.window(), u"typeOption_0"_s)->hasActiveFocus());
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Down);
        QTRY_VERIFY(sceneItem(rig.window(), u"typeOption_3"_s)->hasActiveFocus());
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(list->property("count").toInt(), 6);

        // The menu, then the sort dialog from it; Back closes the dialog, not the page.
        QMetaObject::invokeMethod(page, "openMenu");
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryMenu"_s));
        rig.shot(u"library-menu.png"_s);
        QTRY_VERIFY(sceneItem(rig.window(), u"menu_add"_s)->hasActiveFocus());
        // Add, import, export, batch edit, then sort.
        for (int i = 0; i < 4; ++i)
            rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"排序"_s);
        rig.key(Qt::Key_Return);
        // The menu has to be gone before the dialog is looked at, so that the Escape below meets
        // one open popup and what it closes is clear.
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryMenu"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"librarySortDialog"_s));
        rig.shot(u"library-sort.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"librarySortDialog"_s));
        QCOMPARE(rig.currentPage(), page);

        // English once.
        rig.registry.lookup<LanguageService>()->setLanguage(u"en_US"_s);
        page->setProperty("focus", true);
        // Leaves the page and pushes it again after the language change, so the English shot shows
        // a newly opened page. From here on the old page pointer is not used any more.
        QMetaObject::invokeMethod(rig.router(), "goBack");
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QVERIFY(rig.router()->push(u"/library"_s));
        QVERIFY(rig.waitForPage(u"libraryPage"_s));
        rig.shot(u"library-page-en.png"_s);
        rig.registry.lookup<LanguageService>()->setLanguage(u"zh_CN"_s);
    }

    // A row of the sort dialog held for 300 ms follows the mouse; the list under it does not
    // take the drag, and "save" stores the order shown.
    void sortDialogDragsARowWithTheMouse()
    {
        // Rows are told apart by their names, Row 0 to Row 3, and the order is checked four times:
        // at the start, after the drag, after a plain click, and in the database after saving.
        LibraryUiRig rig;
        QVERIFY(rig.startAndShow());
        for (int i = 0; i < 4; ++i)
            rig.add(LibraryType::Webdav, u"Row %1"_s.arg(i), u"http://192.168.1.%1:5005"_s.arg(10 + i));
        QVERIFY(rig.router()->push(u"/library"_s));
        QQuickItem *page = rig.waitForPage(u"libraryPage"_s);
        QVERIFY(page);
        QMetaObject::invokeMethod(page, "openMenu");
        QTRY_VERIFY(sceneItem(rig.window(), u"menu_add"_s) && sceneItem(rig.window(), u"menu_add"_s)->hasActiveFocus()
                    && popupsSettled(rig.window()));
        // Steps down until the sort entry has the focus, with at most 6 steps, so the entry's
        // position need not be known. keyMovesFocus makes each step fail by itself if the focus
        // stays put, and the compare after the loop catches an entry that was never reached.
        for (int i = 0; i < 6 && rig.focusedName() != u"排序"_s; ++i)
            QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
        QCOMPARE(rig.focusedName(), u"排序"_s);
        rig.key(Qt::Key_Return);
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = sceneItem(rig.window(), u"sortList"_s)));
        QTRY_COMPARE(list->property("count").toInt(), 4);
        // The press point below is computed once in scene coordinates. If the dialog were still
        // moving, the point would no longer lie on the row by the time the mouse goes down.
        QTRY_VERIFY(popupsSettled(rig.window()));
        // Finds a row's item among the children of the list view's contentItem by its name
        // property. Gives null if the view is not there or no child has that name; children
        // without a name property just do not match.
        const auto rowNamed = [&](const QString &name) -> QQuickItem * {
            const auto *view = list->property("listView").value<QQuickItem *>();
            const auto *content = view ? view->property("contentItem").value<QQuickItem *>() : nullptr;
            if (!content)
                return nullptr;
            for (QQuickItem *child : content->childItems())
                if (child->property("name").toString() == name)
                    return child;
            return nullptr;
        };
        // Reads the order from the rows' y positions, because the order of childItems() need not
        // be the order on screen. A row that is not found is left out, so the list gets shorter
        // and the compare fails instead of crashing.
        const auto order = [&] {
            QStringList names;
            QList<QQuickItem *> rows;
            for (int i = 0; i < 4; ++i)
                if (QQuickItem *r = rowNamed(u"Row %1"_s.arg(i)))
                    rows << r;
            std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
            for (QQuickItem *r : rows)
                names << r->property("name").toString();
            return names;
        };
        QCOMPARE(order(), (QStringList{u"Row 0"_s, u"Row 1"_s, u"Row 2"_s, u"Row 3"_s}));
        QQuickItem *first = rowNamed(u"Row 0"_s);
        QVERIFY(first);
        // The middle of Row 0 in scene coordinates, which are the window coordinates that the
        // QTest mouse calls expect.
        const QPoint start = first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint();
        QTest::mousePress(rig.window(), Qt::LeftButton, Qt::NoModifier, start);
        // Has to be longer than the 300 ms hold that starts a drag; 450 leaves some room for a
        // slow machine. Moving earlier would not pick up the row.
        QTest::qWait(450);
        // Down into the third row (rows are 60 px), in small steps as a hand moves.
        for (int dy = 5; dy <= 100; dy += 5)
            QTest::mouseMove(rig.window(), start + QPoint(0, dy), 10);
        // With rows of 60 px the press is at 30 from the top of Row 0 and the release at 130,
        // inside the third place (120 to 180). Rows 1 and 2 move up by one and Row 3 stays, which
        // gives 1, 2, 0, 3.
        QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 100));
        QTest::qWait(400); // the rows glide to their places
        QCOMPARE(order(), (QStringList{u"Row 1"_s, u"Row 2"_s, u"Row 0"_s, u"Row 3"_s}));
        rig.shot(u"library-sort-dragged.png"_s);
        // A short click only picks the row for the keys; it moves nothing.
        QQuickItem *last = rowNamed(u"Row 3"_s);
        QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                          last->mapToScene(QPointF(last->width() / 2, last->height() / 2)).toPoint());
        // Waits as long as after the drag: a row moved by mistake needs that time to show up in
        // the y positions, and an immediate check would miss it.
        QTest::qWait(400);
        QCOMPARE(order(), (QStringList{u"Row 1"_s, u"Row 2"_s, u"Row 0"_s, u"Row 3"_s}));
        QQuickItem *save = sceneItem(rig.window(), u"sortSave"_s);
        QVERIFY(save);
        save->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"librarySortDialog"_s));
        // Collected after the dialog has closed and compared once, without a retry, so the new
        // order must be in the database by the time the dialog is gone.
        QStringList stored;
        for (const LibraryBean &l : rig.stored())
            stored << l.nameText();
        QCOMPARE(stored, (QStringList{u"Row 1"_s, u"Row 2"_s, u"Row 0"_s, u"Row 3"_s}));
    }

    // With no library stored the page offers "添加" first, focused; Enter offers the types. A
    // library added then replaces the offer; the emoji in its name are drawn in colour.
    void emptyListOffersAddFirst()
    {
        // Starts with an empty database and adds a row only near the end, so the same window shows
        // the change from the offer to the list.
        LibraryUiRig rig;
        QVERIFY(rig.startAndShow());
        QVERIFY(rig.waitForPage(u"homePage"_s));
        // Down from the search field reaches the empty video tab's offer.
        QQuickItem *search = nullptr;
        QTRY_VERIFY((search = sceneItem(rig.window(), u"homeSearchBox"_s)));
        QTRY_VERIFY(sceneItem(rig.window(), u"emptyTabButton"_s));
        search->forceActiveFocus();
        rig.key(Qt::Key_Down);
        // focusedObject() is compared with an object name, focusedName() with the text the user
        // gets. Checking both ties the focused item to its label.
        QTRY_COMPARE(rig.focusedObject(), u"emptyTabButton"_s);
        QCOMPARE(rig.focusedName(), u"添加资源库"_s);
        rig.shot(u"home-empty-first-screen.png"_s);
        rig.key(Qt::Key_Return);
        QQuickItem *page = rig.waitForPage(u"libraryPage"_s);
        QVERIFY(page);
        QTRY_COMPARE(rig.focusedObject(), u"libraryAddButton"_s);
        QCOMPARE(rig.focusedName(), u"添加"_s);
        rig.shot(u"library-empty-dark.png"_s);
        rig.registry.lookup<ThemeService>()->setThemeMode(1);
        rig.shot(u"library-empty-light.png"_s);
        rig.registry.lookup<ThemeService>()->setThemeMode(2);

        // Enter offers the types (no "all"); Back closes only the picker.
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryTypePicker"_s));
        QVERIFY(!sceneItem(rig.window(), u"typeOption_0"_s));
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryTypePicker"_s));
        QTRY_COMPARE(rig.focusedObject(), u"libraryAddButton"_s);
        QCOMPARE(rig.currentPage(), page);
        // Enter on the first type opens the form of a new library of it.
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"typeOption_1"_s)
                    && sceneItem(rig.window(), u"typeOption_1"_s)->hasActiveFocus());
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"libraryEditPage"_s));
        QTRY_VERIFY(rig.editCtr() && rig.editCtr()->isLoaded());
        // The first option of this picker is typeOption_1, and the form it opens has to carry that
        // type. Escape leaves the form without saving, so the list is still empty and the add
        // button gets the focus back.
        QCOMPARE(rig.editCtr()->property("libraryType").toInt(), int(LibraryType::AppleCms));
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"libraryPage"_s));
        QTRY_COMPARE(rig.focusedObject(), u"libraryAddButton"_s);

        // A library arrives: the list shows it, the offer goes and the filter takes the focus.
        rig.add(LibraryType::Webdav, u"影院 🌿💙"_s, u"http://127.0.0.1:9/dav"_s, u"user"_s);
        // add() wrote to the database only. Without this call the page already open would not be
        // told about the new row.
        rig.registry.lookup<LibraryStore>()->refreshLibraries();
        QQuickItem *list = sceneItem(rig.window(), u"libraryList"_s);
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryEmptyView"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"typeFilter"_s)->hasActiveFocus());
        QQuickItem *name = nullptr;
        QTRY_VERIFY((name = sceneItem(rig.window(), u"libraryName"_s)));
        const QImage shot = grabSettled(rig.window());
        shot.save(shotPath(u"library-emoji.png"_s));
        // A missing glyph is a box in the text's grey; the two emoji bring green and blue.
        const QRect at = name->mapRectToScene(QRectF(0, 0, name->width(), name->height())).toAlignedRect()
                         & shot.rect();
        int green = 0;
        int blue = 0;
        // QRect's bottom() and right() are the last pixels inside, hence <=. The rectangle was cut
        // to the image, so pixel() is not asked for a point outside. Scene coordinates are used as
        // image pixels, which fits a device pixel ratio of 1.
        for (int y = at.top(); y <= at.bottom(); ++y) {
            for (int x = at.left(); x <= at.right(); ++x) {
                const QRgb p = shot.pixel(x, y);
                // Each comparison adds 0 or 1. Grey has equal channels, so it counts for neither
                // colour. A pixel of (60, 160, 70) is green: 100 over red and 90 over blue. One of
                // (60, 120, 230) is blue: 170 over red and 110 over green. An even cyan such as
                // (0, 200, 200) counts for neither.
                green += qGreen(p) - qRed(p) > 30 && qGreen(p) - qBlue(p) > 50;
                blue += qBlue(p) - qRed(p) > 80 && qBlue(p) - qGreen(p) > 20;
            }
        }
        // More than 20 pixels of each colour are asked for, so a few tinted pixels at the edges of
        // letters are not enough to pass.
        QVERIFY2(green > 20 && blue > 20, qPrintable(u"green %1, blue %2"_s.arg(green).arg(blue)));
    }

    // Takes the form through bad input, a wrong password, success, a duplicate and a dead server.
    // Each save that gets past the field checks ends in one outcome signal (success flag,
    // message), and the growing spy counts tell which save has finished.
    void editFormSavesAgainstEmby()
    {
        LibraryUiRig rig;
        QVERIFY(rig.startAndShow());
        FakeMediaBrowserServer emby(FakeMediaBrowserServer::Flavor::Emby);
        QVERIFY(emby.start());
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-alice"_s);

        // Opens an empty form and waits for its controller. It returns a bool and leaves the check
        // to the caller, since QVERIFY inside a lambda would not end the test function.
        auto openNew = [&rig](int type) {
            rig.router()->push(u"/libraryEdit"_s, {{u"libraryType"_s, type}});
            return rig.waitForPage(u"libraryEditPage"_s)
                   && QTest::qWaitFor([&rig] { return rig.editCtr() && rig.editCtr()->isLoaded(); });
        };
        QVERIFY(openNew(LibraryType::Emby));
        rig.shot(u"library-edit-emby.png"_s);

        // Bad input: every complaint shows under its field, nothing is sent, nothing is lost.
        LibraryEditCtr *ctr = rig.editCtr();
        QQuickItem *nameField = sceneItem(rig.window(), u"field_name"_s);
        QVERIFY(nameField);
        // The form field is a wrapper; its "field" property holds the inner input that takes the
        // keys. Typing here tests the way from keyboard to controller, while the other values are
        // set on the controller directly.
        nameField->property("field").value<QQuickItem *>()->forceActiveFocus();
        for (const char c : {'H', 'o', 'm', 'e'})
            QTest::keyClick(rig.window(), c);
        QTRY_COMPARE(ctr->property("name").toString(), u"Home"_s);
        ctr->setProperty("url", u"ftp://x"_s);
        QMetaObject::invokeMethod(rig.currentPage(), "sure");
        QTRY_COMPARE(sceneItem(rig.window(), u"field_address"_s)->property("errorText").toString(),
                     u"服务器地址不合法"_s);
        // Read without a retry: once the address shows its complaint, the account's must be there
        // too, so the checks may not stop at the first bad field.
        QCOMPARE(sceneItem(rig.window(), u"field_account"_s)->property("errorText").toString(), u"请输入账号"_s);
        QCOMPARE(ctr->property("name").toString(), u"Home"_s);
        QCOMPARE(sceneItem(rig.window(), u"field_address"_s)->property("text").toString(), u"ftp://x"_s);
        QVERIFY(!ctr->busy());
        // No sign-in has reached the server, which shows that the field checks run before the
        // network is used.
        QCOMPARE(emby.signInCount(), 0);
        rig.shot(u"library-edit-errors.png"_s);

        // A wrong password: the toast, the page stays with its input, the loading dialog is gone.
        ctr->setProperty("url", emby.baseUrl() + u"/"_s);
        ctr->setProperty("account", u"alice"_s);
        ctr->setProperty("password", u"wrong"_s);
        QSignalSpy outcome(ctr, &LibraryEditCtr::outcome);
        QVERIFY(QMetaObject::invokeMethod(rig.currentPage(), "sure"));
        // A local sign-in can be over before the scene is searched, so either sign of progress
        // will do: the dialog on screen or the outcome already in.
        QTRY_VERIFY(sceneItem(rig.window(), u"loadingDialog"_s) || !outcome.isEmpty());
        QTRY_COMPARE(outcome.size(), 1);
        QVERIFY(outcome.first().at(1).toString().startsWith(u"登录失败"_s));
        QTRY_VERIFY(!sceneItem(rig.window(), u"loadingDialog"_s));
        QCOMPARE(rig.currentPage()->objectName(), u"libraryEditPage"_s);
        QCOMPARE(ctr->property("password").toString(), u"wrong"_s);

        // The same by keys on "确认": the toasts leave the focused button uncovered.
        QVERIFY(arrowFocusTo(rig.window(), u"sureButton"_s, 40));
        QTRY_VERIFY(rig.focusInView());
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(outcome.size(), 2);
        QTRY_VERIFY(!sceneItem(rig.window(), u"loadingDialog"_s));
        QQuickItem *sure = sceneItem(rig.window(), u"sureButton"_s);
        QTRY_VERIFY(sure->hasActiveFocus());
        QTRY_VERIFY(!sceneItems(rig.window(), u"toast"_s).isEmpty());
        // Toasts from both failed saves may be on screen. Those on their way out are skipped; for
        // the others the position counts only when progress is 1.0, as a toast still sliding in
        // could miss the button by chance.
        for (QQuickItem *toast : sceneItems(rig.window(), u"toast"_s)) {
            if (toast->property("leaving").toBool())
                continue;
            QTRY_COMPARE(toast->property("progress").toReal(), 1.0);
            const QRectF shown = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
            const QRectF button = sure->mapRectToScene(QRectF(0, 0, sure->width(), sure->height()));
            QVERIFY2(!shown.intersects(button), qPrintable(u"toast at y %1..%2, button at %3..%4"_s.arg(shown.top())
                                                               .arg(shown.bottom())
                                                               .arg(button.top())
                                                               .arg(button.bottom())));
        }
        rig.shot(u"library-edit-toast.png"_s);

        // The right one: stored with its user id, toast, page closed.
        ctr->setProperty("password", u"pw"_s);
        QVERIFY(QMetaObject::invokeMethod(rig.currentPage(), "sure"));
        // The third outcome of the same form, after two wrong passwords. The form has to stay
        // usable after a failure, with the same controller.
        QTRY_COMPARE(outcome.size(), 3);
        QVERIFY2(outcome.last().at(0).toBool(), qPrintable(outcome.last().at(1).toString()));
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTRY_VERIFY(!sceneItem(rig.window(), u"loadingDialog"_s));
        QCOMPARE(rig.toasts.last(), u"添加成功"_s);
        QCOMPARE(rig.stored().size(), 1);
        QCOMPARE(rig.stored().first().extendMap().value(u"userId"_s).toString(), u"u-alice"_s);
        // The address was entered with a slash at the end and is stored without it. The duplicate
        // below is entered without one and has to match this row.
        QCOMPARE(rig.stored().first().urlText(), emby.baseUrl());

        // The same url and account again: refused only after the check and the sign-in.
        QVERIFY(openNew(LibraryType::Emby));
        // This is a new form with its own controller, so the pointer is fetched again and a second
        // spy is needed; the first one listens to the form that was closed.
        ctr = rig.editCtr();
        QSignalSpy again(ctr, &LibraryEditCtr::outcome);
        const int signIns = emby.signInCount();
        ctr->setProperty("name", u"Twice"_s);
        ctr->setProperty("url", emby.baseUrl());
        ctr->setProperty("account", u"alice"_s);
        ctr->setProperty("password", u"pw"_s);
        QVERIFY(QMetaObject::invokeMethod(rig.currentPage(), "sure"));
        QTRY_COMPARE(again.size(), 1);
        QCOMPARE(again.first().at(1).toString(), u"资源库已存在,请勿重复添加"_s);
        QCOMPARE(emby.signInCount(), signIns + 1);
        QTRY_VERIFY(!sceneItem(rig.window(), u"loadingDialog"_s));
        QCOMPARE(rig.stored().size(), 1);

        // A closed port: the server-unreachable text with the host, no code and no English.
        const quint16 closed = libraryUiClosedPort();
        ctr->setProperty("url", u"http://127.0.0.1:%1"_s.arg(closed));
        QVERIFY(QMetaObject::invokeMethod(rig.currentPage(), "sure"));
        QTRY_COMPARE(again.size(), 2);
        const QString down = again.last().at(1).toString();
        // The whole text is compared, so a system error code or an English library message added
        // to it would fail here.
        QCOMPARE(down, u"服务器不可用：无法连接 127.0.0.1:%1"_s.arg(closed));
        QTRY_VERIFY(!sceneItem(rig.window(), u"loadingDialog"_s));
        QCOMPARE(rig.currentPage()->objectName(), u"libraryEditPage"_s);

        // Back while the loading dialog shows closes the dialog; the save still ends.
        ctr->setProperty("url", emby.baseUrl());
        ctr->setProperty("account", u"alice"_s);
        QVERIFY(QMetaObject::invokeMethod(rig.currentPage(), "sure"));
        // Escape is sent only while the dialog is up. If the save had already ended, the same key
        // would reach the form and leave the page. There is no wait here, so both courses are
        // valid.
        if (sceneItem(rig.window(), u"loadingDialog"_s))
            rig.key(Qt::Key_Escape);
        // Third outcome on this form, after the duplicate and the closed port: closing the dialog
        // must not swallow the signal.
        QTRY_COMPARE(again.size(), 3);
        QTRY_VERIFY(!sceneItem(rig.window(), u"loadingDialog"_s));
    }

    // Covers what is special about a Local library: no user agent field, an address filled from a
    // folder dialog, and no delete button on a form for a new library.
    void localFolderFormAndFolderDialog()
    {
        LibraryUiRig rig;
        QVERIFY(rig.startAndShow());
        QTemporaryDir folder;
        rig.router()->push(u"/libraryEdit"_s, {{u"libraryType"_s, int(LibraryType::Local)}});
        QVERIFY(rig.waitForPage(u"libraryEditPage"_s));
        QTRY_VERIFY(rig.editCtr() && rig.editCtr()->isLoaded());
        QVERIFY(!sceneItem(rig.window(), u"field_userAgent"_s));
        QVERIFY(!sceneItem(rig.window(), u"deleteButton"_s));
        rig.shot(u"library-edit-local.png"_s);

        // The folder button opens the toolkit's own folder dialog; accepting it fills the address.
        QQuickItem *button = sceneItem(rig.window(), u"selectPath"_s);
        QVERIFY(button);
        button->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QObject *dialog = nullptr;
        // Looked up with findChild among the page's QObject children, not with sceneItem, because
        // a dialog object need not be an item in the window's scene. Existing is not enough: it
        // has to be visible before it is accepted.
        QTRY_VERIFY((dialog = rig.currentPage()->findChild<QObject *>(u"folderDialog"_s))
                    && dialog->property("visible").toBool());
        rig.shot(u"library-folder-dialog.png"_s);
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
        dialog->setProperty("selectedFolder", QUrl::fromLocalFile(folder.path()));
        QMetaObject::invokeMethod(dialog, "accept");
        // The dialog works with file URLs, but the controller and the address field must hold the
        // plain local path.
        QTRY_COMPARE(rig.editCtr()->property("url").toString(), folder.path());
        QTRY_COMPARE(sceneItem(rig.window(), u"field_address"_s)->property("text").toString(), folder.path());

        // Keyboard: the three switches toggle with Enter.
        QQuickItem *adult = sceneItem(rig.window(), u"switch_adult"_s);
        adult->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.editCtr()->property("isAdult").toBool());
        QCOMPARE(adult->property("value").toBool(), true);
    }

    // Four libraries share the fake server and one points to a closed port, so a check has to end
    // with four available and one not. That one row is then selected by the "unavailable" button
    // and changed through the actions popover.
    void batchPageAfterACheck()
    {
        LibraryUiRig rig;
        QVERIFY(rig.startAndShow());
        FakeMediaBrowserServer emby(FakeMediaBrowserServer::Flavor::Emby);
        QVERIFY(emby.start());
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-alice"_s);
        for (int i = 0; i < 4; ++i)
            rig.add(LibraryType::Emby, u"Emby %1"_s.arg(i), emby.baseUrl(), u"alice"_s);
        const LibraryBean down = rig.add(LibraryType::Emby, u"关闭的服务器"_s,
                                         u"http://127.0.0.1:%1"_s.arg(libraryUiClosedPort()), u"alice"_s);
        QVERIFY(rig.router()->push(u"/libraryBatch"_s));
        QQuickItem *page = rig.waitForPage(u"libraryBatchPage"_s);
        QVERIFY(page);
        QQuickItem *counter = sceneItem(rig.window(), u"selectionCounter"_s);
        QTRY_COMPARE(counter->property("text").toString(), u"0/5"_s);
        // Pressed before any check has run, the button has no result to go by and must select
        // nothing: the counter stays at 0/5. The same press after the check gives 1/5.
        QQuickItem *unavailable = sceneItem(rig.window(), u"unavailableButton"_s);
        unavailable->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QCOMPARE(counter->property("text").toString(), u"0/5"_s);

        // The check by keyboard: Left from "unavailable" twice reaches "available_check".
        rig.key(Qt::Key_Left);
        rig.key(Qt::Key_Left);
        QTRY_COMPARE(rig.focusedName(), u"可用检测"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(page->property("ctr").value<QObject *>()->property("checksRunning").toInt(), 0);
        // Counts visible lines only, because the search by name can also return availability lines
        // that are hidden, such as those of rows without a result.
        const auto shownLines = [&rig] {
            const QList<QQuickItem *> lines = sceneItems(rig.window(), u"availability"_s);
            return std::count_if(lines.cbegin(), lines.cend(), [](QQuickItem *i) { return i->isVisible(); });
        };
        // Zero running checks alone does not tell a finished check from one that has not begun.
        // Five visible lines mean that each row has its result, so the texts are read after this.
        QTRY_COMPARE(shownLines(), 5);
        QStringList lines;
        for (QQuickItem *line : sceneItems(rig.window(), u"availability"_s))
            if (line->isVisible())
                lines << line->property("text").toString();
        QCOMPARE(lines.count(u"资源库不可用"_s), 1);
        QCOMPARE(lines.count(u"资源库可用"_s), 4);
        unavailable->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(counter->property("text").toString(), u"1/5"_s);
        rig.shot(u"library-batch-checked.png"_s);

        // The actions popover; Back closes it and leaves the page.
        QMetaObject::invokeMethod(page, "openActions");
        QTRY_VERIFY(sceneItem(rig.window(), u"batchActions"_s));
        rig.shot(u"library-batch-actions.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"batchActions"_s));
        QCOMPARE(rig.currentPage(), page);
        // "adult" for the selected row, by keyboard inside the popover.
        QMetaObject::invokeMethod(page, "openActions");
        QTRY_VERIFY(sceneItem(rig.window(), u"action_home_visible"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"action_home_visible"_s)->hasActiveFocus());
        // The order in the popover is part of the test: four Downs from action_home_visible have
        // to end on action_adult.
        for (int i = 0; i < 4; ++i)
            rig.key(Qt::Key_Down);
        QTRY_VERIFY(sceneItem(rig.window(), u"action_adult"_s)->hasActiveFocus());
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.toasts.contains(u"设置成功"_s));
        LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), nullptr);
        // Reads the row by its id from the database. It is an Emby library, so add() stored
        // isAdult 0 and a 1 can only come from the action. Each try queries again.
        QTRY_COMPARE(QCoro::waitFor(repository.getLibraryById(*down.id)).value()->isAdult, 1);
    }

    // No page opens the import dialog yet: the probe hosts it.
    void importProgressDialog()
    {
        LibraryUiRig rig;
        QVERIFY(rig.startAndShow());
        // The probe is created in the shell's own engine, so it shares that engine's types and
        // imports with the real pages. It is declared after the rig and so destroyed before it,
        // while the engine still exists.
        QQmlComponent component(rig.shell.engine(),
                                QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/library_probe.qml")));
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));

        // Import: one entry that cannot be reached, one already stored.
        const LibraryBean stored = rig.add(LibraryType::AppleCms, u"已有"_s, u"http://cms.example/api"_s);
        // Same type and address as the stored library but another name, so the import has to
        // recognise it and change the name in place.
        LibraryImportBean known;
        known.type = LibraryType::AppleCms;
        known.name = u"已有 (导入)"_s;
        known.url = u"http://cms.example/api"_s;
        LibraryImportBean unreachable;
        unreachable.type = LibraryType::Iptv;
        unreachable.name = u"无法访问"_s;
        unreachable.url = u"http://127.0.0.1:%1/list.m3u"_s.arg(libraryUiClosedPort());
        LibraryPageDeps deps;
        deps.database = rig.registry.lookup<DatabaseService>();
        deps.settings = rig.registry.lookup<SettingService>();
        deps.store = rig.registry.lookup<LibraryStore>();
        deps.drivers = rig.registry.lookup<DriverManager>();
        auto *run = new LibraryImportRun(deps, {known, unreachable});
        QSignalSpy finished(run, &LibraryImportRun::finished);
        probe->setProperty("run", QVariant::fromValue<QObject *>(run));
        QMetaObject::invokeMethod(probe.get(), "openImport",
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(rig.window())));
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryImportProgress"_s));
        // Returns as soon as the run reports its end; 20 seconds is only the upper limit, which
        // leaves time for the connection attempt to fail.
        QVERIFY(finished.wait(20000));
        rig.shot(u"library-import-progress.png"_s);
        QTRY_VERIFY(sceneItem(rig.window(), u"importSure"_s)->hasActiveFocus());
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryImportProgress"_s));
        // The stored library took the entry's name without a second row.
        QCOMPARE(rig.stored().first().nameText(), u"已有 (导入)"_s);
        // The same id shows that the old row was updated, not deleted and inserted again.
        QCOMPARE(rig.stored().first().id, stored.id);
    }

    // The home page's library switch: of 30 libraries the 25th is current, in view and
    // bordered; Down and Enter choose the next one.
    void chooserOnTheHomePage()
    {
        LibraryUiRig rig;
        QVERIFY(rig.startAndShow());
        QQuickItem *page = rig.waitForPage(u"homePage"_s);
        QVERIFY(page);
        auto *home = qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>());
        QVERIFY(home);
        QList<LibraryBean> libraries;
        for (int i = 1; i <= 30; ++i)
            libraries << rig.add(LibraryType::Emby, u"资源库 %1"_s.arg(i), u"http://127.0.0.1:9/%1"_s.arg(i));
        // The home page loaded its tabs while there were no libraries, and add() does not notify
        // it. Both the tabs and the store are reloaded so that the video tab gets a current
        // library.
        home->loadHomeTabs();
        rig.registry.lookup<LibraryStore>()->refreshLibraries();
        // The video tab, the first one.
        QObject *vod = nullptr;
        // The tab controller is fetched on each try, since it may not be there yet right after the
        // reload. A non-empty library name shows that its own loading is done.
        QTRY_VERIFY((vod = home->currentTabController()) && !vod->property("currentLibraryName").toString().isEmpty());
        // The list counts from 0 and the names from 1, so at(24) is 资源库 25. The argument is passed
        // as qint64 because invokeMethod matches it against the method's parameter type.
        QVERIFY(QMetaObject::invokeMethod(vod, "selectLibrary", Q_ARG(qint64, libraries.at(24).idValue())));
        QTRY_COMPARE(vod->property("currentLibraryName").toString(), u"资源库 25"_s);

        QQuickItem *typeButton = nullptr;
        QTRY_VERIFY((typeButton = sceneItem(rig.window(), u"libraryTypeButton"_s)) && typeButton->isVisible());
        typeButton->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryChooser"_s));
        QTRY_COMPARE(rig.focusedName(), u"资源库 25"_s);
        QQuickItem *row = rig.window()->activeFocusItem();
        QQuickItem *list = sceneItem(rig.window(), u"chooserList"_s);
        // Measured once, with no retry: when the chooser has given the row the focus, the row must
        // already be in view. With 30 rows the 25th would not be if the list opened at its top.
        const QRectF inList = row->mapRectToItem(list, row->boundingRect());
        QVERIFY(inList.top() >= -1 && inList.bottom() <= list->height() + 1);
        QQuickItem *box = nullptr;
        // Each row has a chooserRowBox two levels below the row item. Matching the grandparent
        // with the focused item picks the box of this row and not of a neighbour.
        for (QQuickItem *b : sceneItems(rig.window(), u"chooserRowBox"_s))
            if (b->parentItem() && b->parentItem()->parentItem() == row)
                box = b;
        QVERIFY(box);
        QCOMPARE(box->property("borderColor").value<QColor>(), rig.registry.lookup<ThemeService>()->theme()->accent());
        // The other rows keep a transparent border.
        QQuickItem *other = sceneItems(rig.window(), u"chooserRowBox"_s).first();
        QVERIFY(other == box || other->property("borderColor").value<QColor>().alpha() == 0);
        rig.shot(u"library-chooser.png"_s);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"资源库 26"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryChooser"_s));
        // The controller's name changing to the next library shows that Enter made the choice; the
        // chooser closing alone would also happen on a cancel.
        QTRY_COMPARE(vod->property("currentLibraryName").toString(), u"资源库 26"_s);
    }
};

TEST_CLASS_XVFB(LibraryPagesUiTest);
#include "tst_librarypagesui.moc"
