#include "embyhomerig.h"
#include "shellrig.h"
#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/progress/playprogressreporter.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "pages/video/categorylistctr.h"
#include "pages/video/history/historyctr.h"
#include "support/fakemediabrowserserver.h"
#include "support/testregistry.h"
#include "ui/focus/spatialnavigator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The real shell with an Emby library on the fake server, driven by keys.
struct GridUiRig : WindowRig
{
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    LibraryBean library;
    qint64 libraryId = 0;

    bool prepare(const HomeSettingBean &home)
    {
        if (!emby.start())
            return false;
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        if (!startAndShow())
            return false;
        registry.lookup<SettingService>()->saveHomeSetting(home);
        const auto shown = showSignedInEmbyHome(*this, emby.baseUrl(), u"alice"_s, u"pw"_s, u"Emby 影院"_s);
        if (!shown)
            return false;
        library = shown->library;
        libraryId = shown->library.idValue();
        home_ = shown->home;
        return true;
    }

    HomeCtr *home() const { return home_; }
    QQuickItem *focused() const { return window()->activeFocusItem(); }
    QString focusedObject() const { return focused() ? focused()->objectName() : QString(); }

    HomeCtr *home_ = nullptr;
};

QList<FixtureRequest> gridPages(FakeMediaBrowserServer &emby)
{
    return emby.requestsTo(u"/Users/u-alice/Items"_s);
}

// `count` well-formed items named "Item <n>", as a large library answers them page by page.
QJsonArray manyItems(int count)
{
    QJsonArray items;
    for (int n = 0; n < count; ++n)
        items.append(QJsonObject{{u"Id"_s, u"i%1"_s.arg(n)},
                                 {u"Name"_s, u"Item %1"_s.arg(n)},
                                 {u"Type"_s, u"Movie"_s},
                                 {u"ProductionYear"_s, 2000 + n % 25}});
    return items;
}

// The video tab with only its categories (no trend row): "home", "Movies", "Shows", ...
HomeSettingBean videoTabOnly()
{
    HomeSettingBean home;
    home.show_trend = false;
    home.show_live = false;
    home.show_music = false;
    home.show_folder = false;
    home.show_audiobook = false;
    return home;
}

// Counts the key presses the window has taken (a key sent by a test may arrive a turn later).
struct KeyPressCounter : QObject
{
    int presses = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        return QObject::eventFilter(watched, event);
    }
};

// The number of a card's item ("Item 17" -> 17), or -1 for anything else.
int itemNumber(const QQuickItem *item)
{
    const QString name = item ? item->property("accessibleName").toString() : QString();
    bool ok = false;
    const int n = name.startsWith(u"Item "_s) ? name.mid(5).toInt(&ok) : -1;
    return ok ? n : -1;
}

QString whereIs(QQuickItem *f)
{
    QString out;
    if (!f)
        return u"no focus"_s;
    for (QQuickItem *view = f->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        const QRectF r = f->mapRectToItem(view, QRectF(0, 0, f->width(), f->height()));
        out += u"[%1 %2 %3 %4 %5 in %6x%7 cy %8] "_s.arg(view->objectName())
                   .arg(r.left())
                   .arg(r.top())
                   .arg(r.right())
                   .arg(r.bottom())
                   .arg(view->width())
                   .arg(view->height())
                   .arg(view->property("contentY").toDouble());
    }
    if (QQuickItem *bar = sceneItem(f->window(), u"vodCategoryBar"_s)) {
        QObject *c = bar->property("controller").value<QObject *>();
        out += u" bar index %1 offset %2 contentX %3"_s.arg(bar->property("currentIndex").toInt())
                   .arg(c ? c->property("offset").toDouble() : -1)
                   .arg(bar->property("pageView").value<QQuickItem *>()->property("contentX").toDouble());
    }
    return f->property("accessibleName").toString() + u' ' + out;
}

bool isInside(const QQuickItem *ancestor, const QQuickItem *item)
{
    return ancestor && item && ancestor->isAncestorOf(item);
}

// Opens category tab `tab` of the video tab by keys (from the first tab: Right, then Enter) and
// answers its grid controller once the first page is in.
CategoryListCtr *openCategoryByKeys(GridUiRig &rig, int tab, const QString &categoryId)
{
    QQuickItem *firstTab = nullptr;
    if (!QTest::qWaitFor([&] { return (firstTab = sceneItem(rig.window(), u"tab0"_s)) != nullptr; }, 20000))
        return nullptr;
    firstTab->forceActiveFocus();
    for (int n = 0; n < tab; ++n)
        rig.key(Qt::Key_Right);
    rig.key(Qt::Key_Return);
    const QString tag = CategoryListCtr::tagFor(rig.libraryId, categoryId);
    CategoryListCtr *ctr = nullptr;
    if (!QTest::qWaitFor([&] { return (ctr = rig.registry.lookup<CategoryListCtr>(tag)) && ctr->items()->count() > 0; },
                         20000))
        return nullptr;
    return ctr;
}

// The category page of `ctr` and its first card once made.
QQuickItem *categoryPageOf(GridUiRig &rig, const CategoryListCtr *ctr)
{
    for (QQuickItem *page : sceneItems(rig.window(), u"categoryGridView"_s))
        if (page->property("ctr").value<QObject *>() == ctr)
            return page;
    return nullptr;
}

// The cards made in `page` (delegates are items of the page, not its QObject children).
QList<QQuickItem *> cardsOf(QQuickItem *page)
{
    QList<QQuickItem *> out;
    for (QQuickItem *c : sceneItems(page->window(), u"videoCard"_s))
        if (page->isAncestorOf(c))
            out << c;
    return out;
}

QQuickItem *cardNamed(QQuickItem *page, const QString &name)
{
    for (QQuickItem *c : cardsOf(page))
        if (c->property("accessibleName").toString() == name && c->isVisible())
            return c;
    return nullptr;
}

} // namespace

// The category grid with its filter sheet and the history page, in the real window.
class VideoGridUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridAndFilterSheetByKeys()
    {
        GridUiRig rig;
        HomeSettingBean home;
        home.show_trend = false;
        home.show_live = false;
        home.show_music = false;
        home.show_folder = false;
        home.show_audiobook = false;
        QVERIFY(rig.prepare(home));
        auto *vod = rig.registry.lookup<VodHomeCtr>();
        QVERIFY(vod);
        QTRY_VERIFY_WITH_TIMEOUT(vod->categoryList().size() > 1, 20000);
        QCOMPARE(vod->categoryList().at(1).id, u"v-movies"_s);

        // The category bar: Right from the first tab to "Movies", Enter shows its grid.
        QQuickItem *firstTab = nullptr;
        QTRY_VERIFY((firstTab = sceneItem(rig.window(), u"tab0"_s)));
        firstTab->forceActiveFocus();
        rig.key(Qt::Key_Right);
        rig.key(Qt::Key_Return);
        const QString tag = CategoryListCtr::tagFor(rig.libraryId, u"v-movies"_s);
        CategoryListCtr *ctr = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ctr = rig.registry.lookup<CategoryListCtr>(tag)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->items()->count(), 30, 20000);
        QTRY_VERIFY(sceneItem(rig.window(), u"videoCard"_s));
        QCOMPARE(sceneItem(rig.window(), u"totalText"_s)->property("text").toString(), u"共45个资源"_s);

        // From the first card the arrows walk the grid.
        QQuickItem *first = nullptr;
        for (QQuickItem *c : sceneItems(rig.window(), u"videoCard"_s))
            if (c->property("accessibleName").toString() == u"Item 0"_s)
                first = c;
        QVERIFY(first);
        first->forceActiveFocus();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"Item 1"_s);
        rig.key(Qt::Key_Down);
        const QString below = rig.focusedName();
        QVERIFY2(below != u"Item 1"_s && below.startsWith(u"Item "_s), qPrintable(below));
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.focusedName(), u"Item 1"_s);
        // Enter opens the card's video: its detail is asked for (the fake knows none of these).
        const auto details = rig.emby.requestsTo(u"/Users/u-alice/Items/i1"_s).size();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.emby.requestsTo(u"/Users/u-alice/Items/i1"_s).size(), details + 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.toasts.contains(u"视频详情获取失败"_s), 20000);
        QCOMPARE(rig.currentPage()->objectName(), u"homePage"_s);
        QTRY_VERIFY(rig.focused() && rig.focused()->objectName() == u"videoCard"_s);
        // Down to the last row and on: the list scrolls and the load-more control is reached.
        // Each press waits for the focus to move: a loaded machine lays the next row out late.
        QVERIFY2(rig.pressUntil(Qt::Key_Down, u"loadMoreButton"_s, 12), qPrintable(rig.focusedObject()));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->items()->count(), 45, 20000);
        QCOMPARE(gridPages(rig.emby).constLast().queryValue(u"StartIndex"_s), u"30"_s);
        // The button hid while the page loaded: the focus went back to the card it came from.
        QTRY_VERIFY(rig.focusedObject() == u"videoCard"_s && rig.focusInView());
        rig.shot(u"videogrid-grid.png"_s);

        // The filter button opens the sheet.
        sceneItem(rig.window(), u"filterButton"_s)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"videoFilterSheet"_s));
        // The first row's "all" chip has focus; Right and Enter choose the first genre.
        QTRY_COMPARE(rig.focusedName(), u"全部"_s);
        const auto asked = gridPages(rig.emby).size();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"Drama"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(gridPages(rig.emby).size(), asked + 1, 20000);
        QCOMPARE(gridPages(rig.emby).constLast().queryValue(u"GenreIds"_s), u"g1"_s);
        QCOMPARE(gridPages(rig.emby).constLast().queryValue(u"StartIndex"_s), u"0"_s);
        QVERIFY(sceneItem(rig.window(), u"videoFilterSheet"_s));
        // Down reaches the next row.
        rig.key(Qt::Key_Down);
        QTRY_VERIFY(rig.focusedName() == u"全部"_s || rig.focusedName() == u"2019"_s);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->loading(), false, 20000);
        rig.shot(u"videogrid-filter-sheet.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"videoFilterSheet"_s));

        // Back on the home page leaves it in place: the grid reloads from the start.
        const auto before = gridPages(rig.emby).size();
        rig.key(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(gridPages(rig.emby).size(), before + 1, 20000);
        QCOMPARE(gridPages(rig.emby).constLast().queryValue(u"StartIndex"_s), u"0"_s);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        // Another library: the grid's controller goes with its page.
        vod->loadLibraries();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<CategoryListCtr>(tag) || vod->categoryList().size() > 1, 20000);
        vod->clearLibraries();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<CategoryListCtr>(tag), 20000);
    }

    // Holding Down in a library of 5,000: page after page is appended below the focused card,
    // which keeps the focus and its place; the focus never goes back nor off the screen.
    void holdingDownWalksALargeGrid_data()
    {
        QTest::addColumn<bool>("waitForScroll");
        QTest::newRow("as fast as the keys repeat") << false;
        QTest::newRow("each step seen") << true;
    }
    void holdingDownWalksALargeGrid()
    {
        QFETCH(bool, waitForScroll);
        GridUiRig rig;
        rig.emby.setPageItems(manyItems(5000));
        QVERIFY(rig.prepare(videoTabOnly()));
        CategoryListCtr *ctr = openCategoryByKeys(rig, 1, u"v-movies"_s);
        QVERIFY(ctr);
        QCOMPARE(ctr->items()->count(), 30);
        QQuickItem *page = categoryPageOf(rig, ctr);
        QVERIFY(page);
        auto *grid = page->property("grid").value<QQuickItem *>()->property("gridView").value<QQuickItem *>();
        QVERIFY(grid);
        QQuickItem *first = nullptr;
        QTRY_VERIFY((first = cardNamed(page, u"Item 0"_s)));
        first->forceActiveFocus();

        // Each append, seen from the model: the focused card and the scroll position as they
        // were just before, and as the next frame shows them.
        KeyPressCounter keys;
        rig.window()->installEventFilter(&keys);
        int &presses = keys.presses;
        int sent = 0;
        QStringList faults;
        QPointer<QQuickItem> focusedBefore;
        QString nameBefore;
        double yBefore = 0;
        int pressesBefore = 0;
        // The window's navigator: a glide it started toward the focused card may still be on its
        // way when a page lands (a slow frame), and moves the grid by itself.
        SpatialNavigator *navigator = nullptr;
        for (SpatialNavigator *n : rig.window()->findChildren<SpatialNavigator *>())
            if (n->window() == rig.window())
                navigator = n;
        QVERIFY(navigator);
        bool gliding = false;
        VideoListModel *model = ctr->items();
        // Context of the watchers below: it goes before the values they use.
        QObject watching;
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, &watching, [&] {
            focusedBefore = rig.focused();
            nameBefore = rig.focusedName();
            yBefore = grid->property("contentY").toDouble();
            pressesBefore = presses;
            gliding = navigator->scrolling();
        });
        const auto check = [&](const char *when) {
            if (presses != pressesBefore)
                return; // a key came in between
            if (rig.focused() != focusedBefore.data() || rig.focusedName() != nameBefore)
                faults << u"%1: focus went from %2 to %3"_s.arg(QLatin1String(when), nameBefore, rig.focusedName());
            if (!gliding && std::abs(grid->property("contentY").toDouble() - yBefore) > 0.5)
                faults << u"%1: the grid scrolled from %2 to %3"_s.arg(QLatin1String(when))
                              .arg(yBefore)
                              .arg(grid->property("contentY").toDouble());
        };
        bool frameCheck = false;
        connect(model, &QAbstractItemModel::rowsInserted, &watching, [&] {
            check("append");
            frameCheck = true;
        });
        connect(rig.window(), &QQuickWindow::frameSwapped, &watching, [&] {
            if (std::exchange(frameCheck, false))
                check("next frame");
        });

        int last = 0;
        while (last < 300 && sent < 2000) {
            rig.key(Qt::Key_Down);
            ++sent;
            if (waitForScroll)
                QTRY_VERIFY2(rig.focusInView(), qPrintable(whereIs(rig.focused())));
            else
                QTest::qWait(15);
            QQuickItem *f = rig.focused();
            QVERIFY2(f && f->isVisible() && f->activeFocusOnTab(), qPrintable(rig.focusedObject()));
            if (f->objectName() == u"loadMoreButton"_s)
                continue;
            QVERIFY2(isInside(grid, f), qPrintable(f->objectName() + u' ' + rig.focusedName()));
            const int n = itemNumber(f);
            QVERIFY2(n >= last, qPrintable(u"Down went back from Item %1 to %2"_s.arg(last).arg(rig.focusedName())));
            last = n;
        }
        QVERIFY2(last >= 300, qPrintable(u"stopped at Item %1 after %2 presses (%3 loaded, %4 pages asked, loading %5, "
                                         "at end %6, load-more shown %7)"_s.arg(last)
                                             .arg(sent)
                                             .arg(ctr->items()->count())
                                             .arg(gridPages(rig.emby).size())
                                             .arg(ctr->loading())
                                             .arg(ctr->atEnd())
                                             .arg(sceneItem(rig.window(), u"loadMoreButton"_s) != nullptr)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        rig.window()->removeEventFilter(&keys);
        QVERIFY(ctr->items()->count() >= 300);
        QTRY_VERIFY(rig.focusInView());
        // Only the cards near the screen are made, however many are loaded.
        QVERIFY2(cardsOf(page).size() < 120, qPrintable(QString::number(cardsOf(page).size())));
        if (waitForScroll)
            rig.shot(u"videogrid-held-down.png"_s);
    }

    // "Load more" on the second category (the first one made before it): Up stays in its grid,
    // whose page stays where the bar put it.
    void upAfterLoadMoreStaysInItsTab()
    {
        GridUiRig rig;
        QVERIFY(rig.prepare(videoTabOnly()));
        CategoryListCtr *movies = openCategoryByKeys(rig, 1, u"v-movies"_s);
        QVERIFY(movies);
        CategoryListCtr *shows = openCategoryByKeys(rig, 2, u"v-shows"_s);
        QVERIFY(shows);
        QQuickItem *page = categoryPageOf(rig, shows);
        QVERIFY(page);
        QQuickItem *bar = sceneItem(rig.window(), u"vodCategoryBar"_s);
        auto *pager = bar->property("pageView").value<QQuickItem *>();
        QTRY_COMPARE(pager->property("contentX").toDouble(), 2 * pager->width());
        QQuickItem *first = nullptr;
        QTRY_VERIFY((first = cardNamed(page, u"Item 0"_s)));
        first->forceActiveFocus();
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"loadMoreButton"_s, 20));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(shows->items()->count(), 45, 20000);
        // The button went while the page loaded: the focus is back on a card of this grid.
        QTRY_VERIFY(rig.focused() && rig.focusedObject() == u"videoCard"_s);
        QVERIFY(isInside(page, rig.focused()));
        for (int n = 0; n < 3; ++n) {
            rig.key(Qt::Key_Up);
            QTRY_VERIFY(rig.focusInView());
            QVERIFY2(isInside(page, rig.focused()), qPrintable(rig.focusedObject() + u' ' + rig.focusedName()));
            QCOMPARE(pager->property("contentX").toDouble(), 2 * pager->width());
        }
        rig.shot(u"videogrid-shows-after-load-more.png"_s);
        // Enter opens one of the shows, not of the movies.
        QCOMPARE(rig.focusedObject(), u"videoCard"_s);
        QCOMPARE(bar->property("currentIndex").toInt(), 2);
    }

    // The header walked by the arrows: every control in the order it shows, and Down into the
    // page below each one, on a control that shows its focus.
    void headerArrowsFollowTheScreen()
    {
        GridUiRig rig;
        QVERIFY(rig.prepare(videoTabOnly()));
        CategoryListCtr *shows = openCategoryByKeys(rig, 2, u"v-shows"_s);
        QVERIFY(shows);
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryRefreshButton"_s));
        const QStringList row{u"homeSearchBox"_s, u"libraryTypeButton"_s, u"libraryRefreshButton"_s,
                              u"homeHistoryButton"_s, u"homeSettingButton"_s};
        sceneItem(rig.window(), row.constFirst())->forceActiveFocus();
        for (qsizetype i = 1; i < row.size(); ++i) {
            rig.key(Qt::Key_Right);
            QCOMPARE(rig.focusedObject(), row.at(i));
        }
        for (qsizetype i = row.size() - 2; i >= 0; --i) {
            rig.key(Qt::Key_Left);
            QCOMPARE(rig.focusedObject(), row.at(i));
        }
        // Down from each control lands below it, on a control that shows.
        for (const QString &name : row) {
            QQuickItem *from = sceneItem(rig.window(), name);
            from->forceActiveFocus();
            const QRectF above = from->mapRectToScene(QRectF(0, 0, from->width(), from->height()));
            rig.key(Qt::Key_Down);
            QQuickItem *f = rig.focused();
            QVERIFY2(f && f->isVisible() && f->activeFocusOnTab() && f->width() > 0, qPrintable(name));
            const QRectF below = f->mapRectToScene(QRectF(0, 0, f->width(), f->height()));
            QVERIFY2(below.top() >= above.bottom() - 1, qPrintable(name + u" -> "_s + f->objectName()));
        }
        // Down from the search box: a tab of the bar under it, not the far arrows.
        QQuickItem *box = sceneItem(rig.window(), u"homeSearchBox"_s);
        box->forceActiveFocus();
        rig.key(Qt::Key_Down);
        QVERIFY2(rig.focusedObject().startsWith(u"tab"_s) && rig.focusedObject() != u"tabStrip"_s,
                 qPrintable(rig.focusedObject()));
        const QRectF boxRect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QRectF tabRect = rig.focused()->mapRectToScene(QRectF(0, 0, rig.focused()->width(),
                                                                    rig.focused()->height()));
        QVERIFY(tabRect.left() < boxRect.right() && tabRect.right() > boxRect.left());
        rig.shot(u"home-header-down.png"_s);
        // Left from ">" goes to the tab beside it; Right from the last tab back to ">".
        sceneItem(rig.window(), u"nextTabButton"_s)->forceActiveFocus();
        rig.key(Qt::Key_Left);
        QVERIFY2(rig.focusedObject().startsWith(u"tab"_s), qPrintable(rig.focusedObject()));
        const QString lastTab = rig.focusedObject();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedObject(), u"nextTabButton"_s);
        rig.key(Qt::Key_Left);
        QCOMPARE(rig.focusedObject(), lastTab);
        // Up from the first card: the control straight above it, not the filter button at the
        // far right of the page.
        QQuickItem *page = categoryPageOf(rig, shows);
        QQuickItem *first = nullptr;
        QTRY_VERIFY((first = cardNamed(page, u"Item 0"_s)));
        first->forceActiveFocus();
        const QRectF card = first->mapRectToScene(QRectF(0, 0, first->width(), first->height()));
        rig.key(Qt::Key_Up);
        QQuickItem *f = rig.focused();
        QVERIFY(f);
        QVERIFY2(f->objectName() != u"filterButton"_s, "Up went to the far filter button");
        const QRectF up = f->mapRectToScene(QRectF(0, 0, f->width(), f->height()));
        QVERIFY2(up.bottom() <= card.top() + 1 && up.left() < card.right() && up.right() > card.left(),
                 qPrintable(f->objectName()));
        rig.shot(u"home-header-up-from-card.png"_s);
    }

    void historyInEditModeByKeys()
    {
        GridUiRig rig;
        HomeSettingBean home;
        home.show_vod = false;
        home.show_live = false;
        home.show_music = false;
        home.show_folder = false;
        home.show_audiobook = false;
        home.show_history = true;
        QVERIFY(rig.prepare(home));
        const VideoHistoryRepository repository(*rig.registry.lookup<DatabaseService>());
        for (int n = 0; n < 3; ++n) {
            VideoHistoryRow row;
            row.libraryId = rig.libraryId;
            row.libraryName = u"Emby 影院"_s;
            row.videoId = n == 0 ? u"m1"_s : u"i%1"_s.arg(n);
            row.name = n == 0 ? u"Arrival"_s : u"Item %1"_s.arg(n);
            row.overview = u"Linguist meets heptapods. A long overview that goes on to fill the lines."_s;
            row.groupName = u"Season 1"_s;
            row.indexName = u"Episode %1"_s.arg(n + 1);
            row.position = 3725 + n;
            row.duration = 7000;
            QVERIFY(QCoro::waitFor(repository.save(row)).ok());
        }
        QCOMPARE(rig.home()->tabNames(), QStringList{u"history"_s});
        HistoryCtr *ctr = nullptr;
        QTRY_VERIFY((ctr = qobject_cast<HistoryCtr *>(rig.home()->tabController(0))));
        // The refresh button of the home bar reads page 1 (the rows came after the first read).
        QQuickItem *refresh = nullptr;
        QTRY_VERIFY((refresh = sceneItem(rig.window(), u"libraryRefreshButton"_s)));
        refresh->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->rows()->count(), 3, 20000);
        QQuickItem *page = sceneItem(rig.window(), u"historyPage"_s);
        QVERIFY(page);
        QVERIFY(!page->property("header").value<QQuickItem *>()->isVisible());

        // Edit, then down to the rows: Enter selects instead of opening.
        QQuickItem *edit = nullptr;
        QTRY_VERIFY((edit = sceneItem(rig.window(), u"historyButton_edit"_s)));
        edit->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(ctr->editMode());
        QTRY_VERIFY(sceneItem(rig.window(), u"historyButton_exitEditing"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"historyButton_selectAll"_s)->hasActiveFocus());
        // Edit mode builds the rows again: once they are laid out, Down leads to the first one.
        QTRY_COMPARE(rig.objectBelowFocus(), u"historyRow"_s);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedObject(), u"historyRow"_s);
        // A person's second press comes after the list has scrolled the first row in.
        QTRY_VERIFY(rig.focusInView());
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedObject(), u"historyRow"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(ctr->rows()->rows().at(1).selected);
        QVERIFY(!ctr->rows()->rows().at(0).selected);
        QCOMPARE(rig.currentPage()->objectName(), u"homePage"_s);
        QCOMPARE(sceneItem(rig.window(), u"positionText"_s)->property("text").toString().size(), 8);
        rig.shot(u"history-edit.png"_s);

        // Up to the buttons: delete removes the selected row.
        rig.key(Qt::Key_Up);
        rig.key(Qt::Key_Up);
        QTRY_VERIFY(rig.focusedObject().startsWith(u"historyButton_"_s));
        QQuickItem *del = sceneItem(rig.window(), u"historyButton_delete"_s);
        del->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->rows()->count(), 2, 20000);
        QTRY_VERIFY(rig.toasts.contains(u"删除成功"_s));

        // Out of edit mode Enter on a row opens its video's detail page.
        sceneItem(rig.window(), u"historyButton_exitEditing"_s)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!ctr->editMode());
        QQuickItem *arrival = nullptr;
        for (QQuickItem *r : sceneItems(rig.window(), u"historyRow"_s))
            if (r->property("accessibleName").toString() == u"Arrival"_s)
                arrival = r;
        QVERIFY(arrival);
        arrival->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        // The "/history" route shows the same rows with a title bar; Back leaves it.
        rig.router()->push(u"/history"_s);
        QQuickItem *routed = rig.waitForPage(u"historyPage"_s);
        QVERIFY(routed);
        QVERIFY(routed->property("header").value<QQuickItem *>()->isVisible());
        QCOMPARE(routed->property("controller").value<QObject *>(), ctr);
        rig.shot(u"history-route.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTest::qWait(50); // the home tab keeps its controller: no release follows
        QCOMPARE(rig.home()->tabController(0), ctr);

        // A video that played meanwhile comes first: the reporter's write reads the tab again.
        VideoBean played;
        played.id = u"m9"_s;
        played.name = u"Played"_s;
        rig.registry.lookup<PlayProgressReporter>()->updateHistory(rig.library, std::chrono::seconds(7000),
                                                                   PlaybackEvent::Kind::Stop, 0, 0, true,
                                                                   std::chrono::seconds(60), 0, played);
        QTRY_COMPARE(ctr->rows()->count(), 3);
        QCOMPARE(ctr->rows()->rows().constFirst().history.videoId, u"m9"_s);
    }
};

TEST_CLASS_XVFB(VideoGridUiTest);

#include "tst_videogridui.moc"
