#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/progress/playprogressreporter.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/video/history/historyctr.h"
#include "player/videoplay/videoplayctr.h"
#include "pages_smoke/routefixtures.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// The program signed in to a fake Emby whose media lies on a loopback nginx, with a play history
// of the fake's movie "Arrival" between two older videos of the library.
struct HistoryRoadRig : VideoPlayRig
{
    bool prepareRoad(QString *error, bool withRows)
    {
        if (!prepare(error))
            return false;
        if (!showActive(error))
            return false;
        if (!withRows)
            return true;
        if (!storeThreeHistoryRows(*this, library)) {
            *error = u"history not written"_s;
            return false;
        }
        // Newest first: "Older A", "Arrival", "Older B".
        const auto dated = QCoro::waitFor(
            registry.lookup<DatabaseService>()->database().executor()->run<bool>([](SqliteConnection &db) {
                const bool done =
                    db.exec(u"UPDATE c_video_history SET update_date = 3000 WHERE video_id = 'old-a'"_s)
                    && db.exec(u"UPDATE c_video_history SET update_date = 2000 WHERE video_id = 'm1'"_s)
                    && db.exec(u"UPDATE c_video_history SET update_date = 1000 WHERE video_id = 'old-b'"_s);
                return done ? DbResult<bool>(true) : DbResult<bool>::failure(db.lastError());
            }));
        if (!dated.ok()) {
            *error = dated.error();
            return false;
        }
        return true;
    }

    HistoryCtr *historyCtrOf(QQuickItem *page) const
    {
        return page ? qobject_cast<HistoryCtr *>(page->property("controller").value<QObject *>()) : nullptr;
    }

    // The video names of the history rows on screen, top first.
    QStringList shownRows() const
    {
        QList<QQuickItem *> rows;
        for (QQuickItem *r : sceneItems(window(), u"historyRow"_s))
            if (r->isVisible())
                rows << r;
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList out;
        for (QQuickItem *r : rows)
            out << r->property("accessibleName").toString();
        return out;
    }
};

} // namespace

// The history page and the home page's history tab over the real program: hidden under the
// player they read nothing while the player writes the history; shown again they show what was
// played, with the focus kept on its row.
class HistoryRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void historyPageRereadsWhenShownAgain()
    {
        HistoryRoadRig rig;
        QString error;
        QVERIFY2(rig.prepareRoad(&error, true), qPrintable(error));
        rig.registry.lookup<SettingService>()->saveAutoPlay(true);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        rig.router()->push(u"/history"_s);
        QQuickItem *page = rig.waitForPage(u"historyPage"_s);
        HistoryCtr *ctr = rig.historyCtrOf(page);
        QVERIFY(ctr);
        QTRY_COMPARE_WITH_TIMEOUT(rig.shownRows(), (QStringList{u"Older A"_s, u"Arrival"_s, u"Older B"_s}), 20000);

        // By keys to "Arrival", Enter: the player plays it over the page.
        QTRY_COMPARE(rig.focusedObject(), u"historyButton_edit"_s);
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"historyRow"_s, 3));
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"Arrival"_s);
        QSignalSpy loaded(ctr, &HistoryCtr::pageLoaded);
        QSignalSpy saved(rig.registry.lookup<PlayProgressReporter>(), &PlayProgressReporter::historySaved);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoPlayPage"_s));
        VideoPlayCtr *player = rig.shownController();
        QVERIFY(player);
        // Rows written while the page lies under the player: it reads none of them.
        QTRY_VERIFY_WITH_TIMEOUT(saved.size() >= 2, 30000);
        QCOMPARE(loaded.size(), 0);
        QVERIFY(!ctr->loading());

        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"historyPage"_s));
        QTRY_COMPARE_WITH_TIMEOUT(rig.shownRows(), (QStringList{u"Arrival"_s, u"Older A"_s, u"Older B"_s}), 20000);
        QVERIFY(loaded.size() >= 1);
        // The focus stayed with the row of the video watched, now the first one, in view.
        QTRY_COMPARE(rig.focusedObject(), u"historyRow"_s);
        QCOMPARE(rig.focusedName(), u"Arrival"_s);
        QTRY_VERIFY(rig.focusInView());
        // The pointer (Xvfb puts it in the middle of the screen) away from the rows: the picture
        // shows the focus ring alone, not a hovered row beside it.
        QTest::mouseMove(rig.window(), QPoint(rig.window()->width() / 2, 50));
        QVERIFY(grabSettled(rig.window()).save(shotPath(u"history_shown_again.png"_s)));
    }

    // The history tab read its rows when first shown; a video played from the video tab while
    // the history tab is not the current one is listed when the tab is selected again.
    void historyTabRereadsWhenSelectedAgain()
    {
        HistoryRoadRig rig;
        QString error;
        QVERIFY2(rig.prepareRoad(&error, false), qPrintable(error));
        rig.showVideoTabOnly(true);
        QQuickItem *homePage = rig.waitForPage(u"homePage"_s);
        auto *home = homePage ? qobject_cast<HomeCtr *>(homePage->property("controller").value<QObject *>()) : nullptr;
        QVERIFY(home);
        home->loadHomeTabs();
        rig.registry.lookup<LibraryStore>()->refreshLibraries();
        QQuickItem *side = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((side = sceneItem(rig.window(), u"sideItem_history"_s)), 10000);
        side->forceActiveFocus();
        rig.key(Qt::Key_Return);
        HistoryCtr *ctr = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ctr = qobject_cast<HistoryCtr *>(home->tabController(1))), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ctr->state().status, KStatusType::EMPTY, 20000);

        // The video tab, and a film played from it.
        QQuickItem *vod = sceneItem(rig.window(), u"sideItem_vod"_s);
        QVERIFY(vod);
        vod->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(home->currentTabName(), u"vod"_s);
        QSignalSpy loaded(ctr, &HistoryCtr::pageLoaded);
        VideoPlayCtr *player = rig.open();
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->player()->value().position() > std::chrono::milliseconds(1500), 30000);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<PlayProgressReporter>()->isWriting(), 10000);
        QTest::qWait(200); // proves the hidden tab reads nothing after the stop either
        QCOMPARE(loaded.size(), 0);

        side = sceneItem(rig.window(), u"sideItem_history"_s);
        side->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"historyRow"_s, u"Road Movie"_s), 20000);
        QCOMPARE(ctr->rows()->count(), 1);
        QCOMPARE(ctr->rows()->rows().at(0).history.videoId, u"m1"_s);
        QVERIFY(grabSettled(rig.window()).save(shotPath(u"history_tab_selected_again.png"_s)));
    }
};

TEST_CLASS_XVFB(HistoryRoadTest);

#include "tst_historyroad.moc"
