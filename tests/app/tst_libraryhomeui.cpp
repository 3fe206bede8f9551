#include "embyhomerig.h"
#include "shellrig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/libraryhomectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "support/fakemediabrowserserver.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QPainter>
#include <QQuickItemGrabResult>
#include <QSet>
#include <QSignalSpy>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// The real shell with an Emby library of three views on the fake server, driven by keys.
struct OverviewUiRig : WindowRig
{
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    qint64 libraryId = 0;
    VodHomeCtr *vod = nullptr;

    // `extraViews` more movie views after the three named ones, each with a latest row.
    bool prepare(int extraViews = 0)
    {
        if (!emby.start())
            return false;
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        emby.setServesImages(true);
        const auto view = [](const QString &id, const QString &name, bool picture) {
            QJsonObject v{{u"Id"_s, id}, {u"Name"_s, name}, {u"CollectionType"_s, u"movies"_s}};
            if (picture)
                v.insert(u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"vt-"_s + id}});
            return v;
        };
        QJsonArray views{view(u"v-a"_s, u"电影"_s, true), view(u"v-b"_s, u"剧集"_s, true),
                         view(u"v-c"_s, u"纪录片"_s, false)};
        for (int n = 0; n < extraViews; ++n)
            views.append(view(u"v-x%1"_s.arg(n), u"分类 %1"_s.arg(n + 1), false));
        emby.setViews(views);
        if (!startAndShow())
            return false;
        HomeSettingBean home;
        home.show_trend = false;
        home.show_live = false;
        home.show_music = false;
        home.show_folder = false;
        home.show_audiobook = false;
        registry.lookup<SettingService>()->saveHomeSetting(home);
        const auto shown = showSignedInEmbyHome(*this, emby.baseUrl(), u"alice"_s, u"pw"_s, u"Emby 影院"_s);
        if (!shown)
            return false;
        libraryId = shown->library.idValue();
        return QTest::qWaitFor(
            [this, extraViews] {
                return (vod = registry.lookup<VodHomeCtr>()) && vod->categoryList().size() == 4 + extraViews;
            },
            20000);
    }

    // The overview controller once its refresh has ended.
    LibraryHomeCtr *overview()
    {
        LibraryHomeCtr *ctr = nullptr;
        const QString tag = LibraryHomeCtr::tagFor(libraryId);
        const bool ended =
            QTest::qWaitFor([&] { return (ctr = registry.lookup<LibraryHomeCtr>(tag)) && !ctr->refreshing(); }, 20000);
        return ended ? ctr : nullptr;
    }

    // The index of the category bar's tab controller.
    int tabIndex() const
    {
        QQuickItem *bar = sceneItem(window(), u"vodCategoryBar"_s);
        QObject *controller = bar ? bar->property("controller").value<QObject *>() : nullptr;
        return controller ? controller->property("index").toInt() : -1;
    }
    QQuickItem *homeTab() const { return sceneItem(window(), u"tab0"_s); }
};

} // namespace

// The library overview in the real window: its sections, and a keyboard-only pass through them.
class LibraryHomeUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:

    void overviewSectionsByKeys()
    {
        OverviewUiRig rig;
        QVERIFY(rig.prepare());
        LibraryHomeCtr *ctr = rig.overview();
        QVERIFY(ctr);
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QTRY_VERIFY(sceneItem(rig.window(), u"mediaLibrarySection"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"continueWatchSection"_s));
        QTRY_COMPARE(sceneItems(rig.window(), u"latestRow"_s).size(), 3);
        QTRY_VERIFY(sceneItem(rig.window(), u"serverCountSection"_s));
        QCOMPARE(sceneItem(rig.window(), u"serverName"_s)->property("text").toString(), u"Fake Emby"_s);
        // The pseudo-category "home" has no tile.
        QTRY_COMPARE(sceneItems(rig.window(), u"libraryTile"_s).size(), 3);
        QQuickItem *banner = nullptr;
        QTRY_VERIFY((banner = sceneItem(rig.window(), u"randomPicksCarousel"_s)));
        QCOMPARE(banner->property("count").toInt(), 2);
        banner->setProperty("autoAdvance", false);
        rig.shot(u"overview-main.png"_s);
        // The lower sections: continue watching, the latest rows and the counts.
        QQuickItem *list = sceneItem(rig.window(), u"overviewRefreshList"_s);
        QVERIFY(list);
        list->setProperty("contentY", 420);
        rig.shot(u"overview-lower.png"_s);
        list->setProperty("contentY", 0);
        // All five sections at once: the page's whole content, drawn beyond the window's height.
        {
            auto *content = list->property("contentItem").value<QQuickItem *>();
            QVERIFY(content);
            const QSharedPointer<QQuickItemGrabResult> grab = content->grabToImage();
            QVERIFY(grab);
            bool grabbed = false;
            connect(grab.data(), &QQuickItemGrabResult::ready, this, [&grabbed] { grabbed = true; });
            QTRY_VERIFY(grabbed);
            QVERIFY(grab->image().height() > list->height());
            // Over the page's own colour, as the window shows the content.
            QImage page(grab->image().size(), QImage::Format_RGB32);
            page.fill(rig.window()->color());
            QPainter(&page).drawImage(0, 0, grab->image());
            QVERIFY(page.save(shotPath(u"overview-all-sections.png"_s)));
        }

        // The banner by keys: Down from the category bar reaches the current slide, Left and
        // Right move the slides, Down reaches the arrows, Enter on a slide opens its pick.
        rig.homeTab()->forceActiveFocus();
        QVERIFY2(rig.pressUntil(Qt::Key_Down, u"carouselSlide"_s, 6),
                 qPrintable(rig.focusedObject() + u" "_s + rig.focusedName()));
        QCOMPARE(banner->property("currentIndex").toInt(), 0);
        rig.key(Qt::Key_Right);
        QTRY_COMPARE(banner->property("currentIndex").toInt(), 1);
        QTRY_COMPARE(rig.focusedObject(), u"carouselSlide"_s);
        QVERIFY2(arrowFocusTo(rig.window(), u"carouselNext"_s, 6), qPrintable(rig.focusedObject()));
        const int shown = banner->property("currentIndex").toInt();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(banner->property("currentIndex").toInt(), (shown + 1) % 2, 2000);
        // Enter on the current slide opens its pick.
        QVariant made;
        QMetaObject::invokeMethod(banner, "slideItem", Q_RETURN_ARG(QVariant, made),
                                  Q_ARG(QVariant, banner->property("currentIndex")));
        auto *slide = qvariant_cast<QQuickItem *>(made);
        QVERIFY(slide);
        slide->forceActiveFocus();
        const QString pick = rig.focusedName();
        rig.key(Qt::Key_Return);
        QVERIFY2(rig.waitForPage(u"videoDetailPage"_s), qPrintable(pick));
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryHomeView"_s));

        // From the category bar down into the strip: a tile switches the tab to its category.
        rig.homeTab()->forceActiveFocus();
        QVERIFY(arrowFocusTo(rig.window(), u"libraryTile"_s));
        QCOMPARE(rig.focusedName(), u"电影"_s);
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"剧集"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.tabIndex(), 2);
        rig.homeTab()->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.tabIndex(), 0);
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryHomeView"_s));

        // "more" of a latest row switches to that row's category.
        QTRY_VERIFY(sceneItem(rig.window(), u"moreButton"_s));
        sceneItem(rig.window(), u"moreButton"_s)->forceActiveFocus();
        const QString more = rig.focusedName();
        rig.key(Qt::Key_Return);
        int expected = -1;
        for (const LatestRowBean &row : ctr->latestRows()->rows())
            if (more.endsWith(row.title))
                expected = row.index;
        QVERIFY2(expected > 0, qPrintable(more));
        QTRY_COMPARE(rig.tabIndex(), expected);
        rig.homeTab()->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.tabIndex(), 0);

        // A continue-watching card opens its series' detail page; Back comes home.
        QTRY_VERIFY(sceneItem(rig.window(), u"continueCard"_s));
        sceneItem(rig.window(), u"continueCard"_s)->forceActiveFocus();
        QCOMPARE(rig.focusedName(), u"Dark"_s);
        const auto seriesAsked = rig.emby.requestsTo(u"/Users/u-alice/Items/s1"_s).size();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(rig.emby.requestsTo(u"/Users/u-alice/Items/s1"_s).size() > seriesAsked, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.currentPage()->objectName() == u"videoDetailPage"_s && rig.stackIdle(), 20000);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(rig.currentPage()->objectName() == u"homePage"_s && rig.stackIdle(), 20000);

        // A latest poster opens its item (the fake has no detail for it: a toast, no page).
        QTRY_VERIFY(sceneItem(rig.window(), u"latestCard"_s));
        sceneItem(rig.window(), u"latestCard"_s)->forceActiveFocus();
        const QString name = rig.focusedName();
        QVERIFY(name.startsWith(u"Item "_s));
        const QString id = u"i"_s + name.mid(5);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.emby.requestsTo(u"/Users/u-alice/Items/"_s + id).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.toasts.contains(u"视频详情获取失败"_s), 20000);
        QCOMPARE(rig.currentPage()->objectName(), u"homePage"_s);

        // Another library: the overview's controller goes with its page.
        const QString tag = ctr->tag();
        rig.vod->clearLibraries();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<LibraryHomeCtr>(tag), 20000);
    }

    // The video tab's jump requests move the real category bar, and choosing the library again
    // slides it back to the first tab.
    void categoryJumpsMoveTheBar()
    {
        OverviewUiRig rig;
        QVERIFY(rig.prepare());
        QQuickItem *bar = nullptr;
        QTRY_VERIFY((bar = sceneItem(rig.window(), u"vodCategoryBar"_s)));
        // The bar's controller for the library's four categories.
        const auto tabCount = [bar] {
            QObject *controller = bar->property("controller").value<QObject *>();
            return controller ? controller->property("length").toInt() : 0;
        };
        QTRY_COMPARE(tabCount(), 4);
        QCOMPARE(rig.tabIndex(), 0);
        QSignalSpy requested(rig.vod, &VodHomeCtr::tabAnimationRequested);
        rig.vod->jumpToCategory(3);
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).toInt(), 3);
        QTRY_COMPARE(rig.tabIndex(), 3);
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 3);
        rig.vod->jumpToCategory(1);
        QTRY_COMPARE(rig.tabIndex(), 1);
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 1);
        rig.vod->selectLibrary(rig.libraryId);
        QCOMPARE(requested.constLast().at(0).toInt(), 0);
        QTRY_COMPARE(rig.tabIndex(), 0);
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 0);
    }

    // A new user's pass with the arrows alone: down through every section to the last latest
    // row (where Down stays), back up to a row's header and across to its "more".
    void keyboardOnlyPass()
    {
        OverviewUiRig rig;
        QVERIFY(rig.prepare());
        QVERIFY(rig.overview());
        QTRY_COMPARE(sceneItems(rig.window(), u"latestRow"_s).size(), 3);
        QQuickItem *banner = nullptr;
        QTRY_VERIFY((banner = sceneItem(rig.window(), u"randomPicksCarousel"_s)));
        banner->setProperty("autoAdvance", false);
        QQuickItem *list = sceneItem(rig.window(), u"overviewRefreshList"_s);
        QVERIFY(list);
        rig.homeTab()->forceActiveFocus();
        // Once the sections are laid out, Down from the bar leads to the banner.
        QTRY_COMPARE(rig.objectBelowFocus(), u"carouselSlide"_s);

        // The banner: the slide, its arrows, and Up from the arrows back to the slide.
        QVERIFY2(rig.pressUntil(Qt::Key_Down, u"carouselSlide"_s, 3),
                 qPrintable(rig.focusedObject() + u" "_s + rig.focusedName()));
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedObject(), u"carouselPrevious"_s);
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedObject(), u"carouselNext"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(banner->property("currentIndex").toInt(), 1);
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.focusedObject(), u"carouselSlide"_s);

        // Down through the strip, continue watching and every latest row; below the last row
        // Down stays there, in view.
        QVERIFY2(rig.pressUntil(Qt::Key_Down, u"libraryTile"_s, 3),
                 qPrintable(rig.focusedObject() + u" "_s + rig.focusedName()));
        for (int n = 0; n < 3 && rig.focusedName() != u"电影"_s; ++n)
            rig.key(Qt::Key_Left);
        QCOMPARE(rig.focusedName(), u"电影"_s);
        QVERIFY2(rig.pressUntil(Qt::Key_Down, u"continueCard"_s, 3),
                 qPrintable(rig.focusedObject() + u" "_s + rig.focusedName()));
        QVERIFY2(rig.pressUntil(Qt::Key_Down, u"latestCard"_s, 3),
                 qPrintable(rig.focusedObject() + u" "_s + rig.focusedName()));
        QSet<QQuickItem *> rowsVisited;
        const auto rowOfFocus = [&]() -> QQuickItem * {
            for (QQuickItem *p = rig.focused(); p; p = p->parentItem())
                if (p->objectName() == u"latestRow"_s)
                    return p;
            return nullptr;
        };
        for (int n = 0; n < 5; ++n) {
            QCOMPARE(rig.focusedObject(), u"latestCard"_s);
            rowsVisited.insert(rowOfFocus());
            rig.key(Qt::Key_Down);
            QTRY_VERIFY(rig.focusInView());
        }
        QCOMPARE(rowsVisited.size(), 3);
        QCOMPARE(rig.focusedObject(), u"latestCard"_s);
        QQuickItem *card = rig.focused();
        const QRectF shown = card->mapRectToItem(list, QRectF(0, 0, card->width(), card->height()));
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= list->height() + 0.5,
                 qPrintable(u"%1..%2"_s.arg(shown.top()).arg(shown.bottom())));

        // Right along the last row past the cards made at first, then Up to its header and
        // across to "more", which switches the tab to the row's category.
        QQuickItem *lastRow = rowOfFocus();
        const int cards = static_cast<int>(lastRow->property("items").toList().size());
        for (int n = 1; n < cards; ++n)
            rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"Item %1"_s.arg(cards - 1));
        rig.key(Qt::Key_Up);
        QVERIFY2(lastRow->isAncestorOf(rig.focused()), qPrintable(rig.focusedObject()));
        QVERIFY2(rig.pressUntil(Qt::Key_Right, u"moreButton"_s, 3),
                 qPrintable(rig.focusedObject() + u" "_s + rig.focusedName()));
        QVERIFY(lastRow->isAncestorOf(rig.focused()));
        rig.shot(u"overview-keys-more.png"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.tabIndex(), lastRow->property("categoryIndex").toInt());
    }

    // With many categories only the rows near the visible part make their posters; arrowing
    // down makes each row's posters before focus arrives, down to the last row.
    void farRowsMakeTheirPostersOnTheWay()
    {
        OverviewUiRig rig;
        QVERIFY(rig.prepare(12));
        QVERIFY(rig.overview());
        QTRY_COMPARE(sceneItems(rig.window(), u"latestRow"_s).size(), 15);
        QQuickItem *banner = nullptr;
        QTRY_VERIFY((banner = sceneItem(rig.window(), u"randomPicksCarousel"_s)));
        banner->setProperty("autoAdvance", false);
        const auto cardsOf = [](QQuickItem *row) {
            auto *list = row->findChild<QQuickItem *>(u"sectionList"_s);
            return list ? list->property("count").toInt() : -1;
        };
        QList<QQuickItem *> rows = sceneItems(rig.window(), u"latestRow"_s);
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        QCOMPARE(cardsOf(rows.last()), 0);
        QVERIFY(cardsOf(rows.first()) > 0);

        rig.homeTab()->forceActiveFocus();
        QVERIFY2(rig.pressUntil(Qt::Key_Down, u"latestCard"_s, 8), qPrintable(rig.focusedObject()));
        const auto rowOfFocus = [&]() -> QQuickItem * {
            for (QQuickItem *p = rig.focused(); p; p = p->parentItem())
                if (p->objectName() == u"latestRow"_s)
                    return p;
            return nullptr;
        };
        for (int n = 0; n < 20 && rowOfFocus() != rows.last(); ++n) {
            rig.key(Qt::Key_Down);
            QTRY_VERIFY(rig.focusInView());
            QCOMPARE(rig.focusedObject(), u"latestCard"_s);
        }
        QCOMPARE(rowOfFocus(), rows.last());
        QVERIFY(cardsOf(rows.last()) > 0);

        // Rows in sight are drawn, rows well out of it are not: at the end of the page and back
        // at its top.
        QQuickItem *list = sceneItem(rig.window(), u"overviewRefreshList"_s);
        QVERIFY(list);
        const auto checkDrawn = [&] {
            for (QQuickItem *row : std::as_const(rows)) {
                const QRectF place = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
                auto *rowList = row->findChild<QQuickItem *>(u"sectionList"_s);
                QVERIFY(rowList && rowList->parentItem());
                const qreal opacity = rowList->parentItem()->opacity();
                if (place.bottom() > 20 && place.top() < list->height() - 20)
                    QVERIFY2(opacity > 0, qPrintable(u"%1..%2"_s.arg(place.top()).arg(place.bottom())));
                else if (place.bottom() < -100 || place.top() > list->height() + 100)
                    QVERIFY2(opacity == 0, qPrintable(u"%1..%2"_s.arg(place.top()).arg(place.bottom())));
            }
        };
        checkDrawn();
        list->setProperty("contentY", 0);
        checkDrawn();
    }

    void emptyOverviewRetriesByKeys()
    {
        OverviewUiRig rig;
        for (const QString &view : {u"v-a"_s, u"v-b"_s, u"v-c"_s})
            rig.emby.setLatestItems(view, {});
        rig.emby.setResumeItems({});
        QVERIFY(rig.prepare());
        LibraryHomeCtr *ctr = rig.overview();
        QVERIFY(ctr);
        QCOMPARE(ctr->state().status, KStatusType::EMPTY);
        QVERIFY(!ctr->randomPicks().isEmpty());
        QQuickItem *retry = nullptr;
        QTRY_VERIFY((retry = sceneItem(rig.window(), u"overviewRetryButton"_s)));
        QVERIFY(!sceneItem(rig.window(), u"randomPicksCarousel"_s));
        rig.shot(u"overview-empty.png"_s);
        // Down from the category bar reaches the retry button, not the side bar.
        rig.homeTab()->forceActiveFocus();
        QVERIFY2(rig.pressUntil(Qt::Key_Down, u"overviewRetryButton"_s, 3), qPrintable(rig.focusedObject()));
        const auto asked = rig.emby.requestsTo(u"/Users/u-alice/Items/Resume"_s).size();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.emby.requestsTo(u"/Users/u-alice/Items/Resume"_s).size(), asked + 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr->refreshing(), 20000);
        QCOMPARE(ctr->state().status, KStatusType::EMPTY);
    }
};

TEST_CLASS_XVFB(LibraryHomeUiTest);

#include "tst_libraryhomeui.moc"
