/*
 * Runs HistoryCtr against a real database that holds a play history, and checks paging, selection,
 * deletion, refreshing and opening. Each test builds its own HistoryRig, writes rows through the
 * repository and passes deps() to the controller. Actions that end in a page read go through
 * historyWaitForPage, which waits for pageLoaded; the outcome is then read from the list model,
 * the controller's state and the rig's recorded toasts and opened videos. Faults and changed dates
 * are made with plain SQL behind the controller's back, so it sees them only at its next read or
 * delete.
 */
#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/video/history/historyctr.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/shell/toastservice.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The database with a play history written as the player writes it, the toasts shown, and the
// videos opened.
struct HistoryRig
{
    // Stands first because members are built in declaration order and destroyed in reverse: it is
    // there before the settings and the database, and it outlives both.
    TempXdg xdg;
    LanguageService language{nullptr};
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    ToastService toast;
    QStringList toasts;
    QList<QPair<qint64, QString>> opened;
    // 0 until the constructor has inserted the library; after that, the id that each written row
    // carries and that an opened video must report.
    qint64 libraryId = 0;

    // Blocks on each coroutine in turn, so a test starts with settings, database and library
    // ready. The toast lambda holds this rig's address, so the rig has to stay where it was built.
    HistoryRig()
    {
        QCoro::waitFor(settings.init());
        QCoro::waitFor(database.init());
        LibraryBean l;
        l.type = LibraryType::Emby;
        l.name = u"Emby"_s;
        l.url = u"http://127.0.0.1:9"_s;
        LibraryRepository libraries(database, &settings);
        libraryId = QCoro::waitFor(libraries.insertLibrary(l)).value().idValue();
        QObject::connect(&toast, &ToastService::toastRequested, &toast, [this](const QString &m) { toasts << m; });
    }

    // Rows v0 .. v<count-1> through the repository; v0 stopped at 3725 s.
    void write(int count)
    {
        const VideoHistoryRepository repository(database);
        for (int n = 0; n < count; ++n) {
            VideoHistoryRow row;
            row.libraryId = libraryId;
            row.libraryName = u"Emby"_s;
            row.videoId = u"v%1"_s.arg(n);
            row.name = u"Video %1"_s.arg(n);
            row.groupName = u"Season 1"_s;
            row.playIndex = 3;
            row.indexName = u"Episode 4"_s;
            // The position is in seconds: 3725 = 1 × 3600 + 2 × 60 + 5, which the list must show
            // as 01:02:05. The other rows stop at n seconds, so v7 stops at 7.
            row.position = n == 0 ? 3725 : n;
            row.duration = 5400;
            // A failed QVERIFY marks the test as failed but returns only from write(); the calling
            // test runs on with fewer rows.
            QVERIFY(QCoro::waitFor(repository.save(row)).ok());
        }
    }

    // Runs one statement on the database's own executor and blocks until it is done. The result is
    // returned and not asserted here, so callers wrap the call in QVERIFY.
    bool exec(const QString &sql)
    {
        const auto done = QCoro::waitFor(database.database().executor()->run<bool>([sql](SqliteConnection &db) {
            return db.exec(sql) ? DbResult<bool>(true) : DbResult<bool>::failure(db.lastError());
        }));
        return done.ok();
    }

    // Hands out pointers into the rig, so the rig must outlive the controller; the tests declare
    // it first for that reason. Opening a video only appends to opened.
    HistoryCtr::Deps deps()
    {
        HistoryCtr::Deps d;
        d.database = &database;
        d.toast = &toast;
        d.openVideo = [this](qint64 library, const QString &video) { opened << qMakePair(library, video); };
        return d;
    }
};

// The spy is connected before start() runs, since the page may arrive during the call itself;
// waiting without the isEmpty() check would then miss it and time out. pageLoaded also ends a
// failed read, so true means that a read finished, not that it succeeded.
bool historyWaitForPage(HistoryCtr &ctr, const std::function<void()> &start)
{
    QSignalSpy loaded(&ctr, &HistoryCtr::pageLoaded);
    start();
    return !loaded.isEmpty() || loaded.wait(15000);
}

// A set drops repeats, so a size equal to the row count proves that no video was loaded twice
// across pages.
QSet<QString> historyVideoIds(HistoryCtr &ctr)
{
    QSet<QString> ids;
    for (const VideoHistoryItem &item : ctr.rows()->rows())
        ids << item.history.videoId;
    return ids;
}

// An id that is not loaded gives an invalid QVariant, whose text is empty, so a comparison with
// expected text fails.
QVariant historyRoleOf(HistoryCtr &ctr, const QString &videoId, int role)
{
    VideoHistoryListModel *model = ctr.rows();
    for (int row = 0; row < model->count(); ++row) {
        if (model->rows().at(row).history.videoId == videoId)
            return model->data(model->index(row), role);
    }
    return {};
}

} // namespace

// The history page's controller over the real database.
class HistoryCtrTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // 45 rows come as 20, 20 and 5. The short third page does not yet set noMore; the fourth read,
    // which brings nothing, does.
    void pagesOfTwentyNewestFirst()
    {
        HistoryRig rig;
        rig.write(45);
        HistoryCtr ctr(rig.deps());
        // Checks the model's signals and indexes at each change and reports a broken rule as a
        // failure of this test.
        QAbstractItemModelTester tester(ctr.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(ctr.state().status, KStatusType::LOADING);
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.onReady(); }));
        QCOMPARE(ctr.rows()->count(), 20);
        QCOMPARE(ctr.state().status, KStatusType::MAIN);
        QVERIFY(!ctr.noMore());
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.loadMore(); }));
        QCOMPARE(ctr.rows()->count(), 40);
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.loadMore(); }));
        QCOMPARE(ctr.rows()->count(), 45);
        QVERIFY(!ctr.noMore());
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.loadMore(); }));
        QCOMPARE(ctr.rows()->count(), 45);
        QVERIFY(ctr.noMore());
        QCOMPARE(ctr.state().status, KStatusType::MAIN);
        QCOMPARE(historyVideoIds(ctr).size(), 45);

        // What a row shows.
        QCOMPARE(historyRoleOf(ctr, u"v0"_s, VideoHistoryListModel::PositionTextRole).toString(), u"01:02:05"_s);
        QCOMPARE(historyRoleOf(ctr, u"v0"_s, VideoHistoryListModel::LibraryTextRole).toString(), u"资源库: Emby"_s);
        QCOMPARE(historyRoleOf(ctr, u"v0"_s, VideoHistoryListModel::PlayToTextRole).toString(),
                 u"播放到: Season 1 - Episode 4"_s);

        // A row watched again comes first after a refresh, which also clears the selection.
        QVERIFY(rig.exec(u"UPDATE c_video_history SET update_date = update_date + 100 WHERE video_id = 'v30'"_s));
        // All 45 loaded rows are marked first, so the unmarked first row below shows that the
        // refresh cleared the selection. Loading page 1 also drops the list back to 20 rows and
        // makes noMore false again.
        ctr.selectAll(true);
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.loadPage(1); }));
        QCOMPARE(ctr.rows()->count(), 20);
        QCOMPARE(ctr.rows()->rows().constFirst().history.videoId, u"v30"_s);
        QVERIFY(!ctr.rows()->rows().constFirst().selected);
        QVERIFY(!ctr.noMore());
    }

    // A page that could not be read is asked again by the next load-more.
    void failedReadIsAskedAgain()
    {
        HistoryRig rig;
        rig.write(45);
        HistoryCtr ctr(rig.deps());
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.onReady(); }));
        // With the table renamed, the next read fails with an SQL error while its rows stay intact
        // for the rename back.
        QVERIFY(rig.exec(u"ALTER TABLE c_video_history RENAME TO c_video_history_away"_s));
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.loadMore(); }));
        QCOMPARE(ctr.rows()->count(), 20);
        QCOMPARE(ctr.state().status, KStatusType::MAIN);
        QVERIFY(!ctr.loading());
        QVERIFY(rig.exec(u"ALTER TABLE c_video_history_away RENAME TO c_video_history"_s));
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.loadMore(); }));
        // Page 2 and not 3: the failed attempt did not count, so rows 21 to 40 are not skipped.
        QCOMPARE(ctr.page(), 2);
        QCOMPARE(ctr.rows()->count(), 40);
        QCOMPARE(historyVideoIds(ctr).size(), 40);
    }

    // Loads all three pages before selecting, because the whole table has to be covered by
    // selected rows for it to end up empty.
    void selectAllAndDeleteEmptiesTheTable()
    {
        HistoryRig rig;
        rig.write(45);
        HistoryCtr ctr(rig.deps());
        QAbstractItemModelTester tester(ctr.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.onReady(); }));
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.loadMore(); }));
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.loadMore(); }));
        QCOMPARE(ctr.rows()->count(), 45);
        ctr.setEditMode(true);
        ctr.selectAll(true);
        QSignalSpy done(&ctr, &HistoryCtr::deleteFinished);
        // Deleting ends with a page read, so pageLoaded is the signal to wait for; deleteFinished
        // must have been sent exactly once by then.
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.deleteSelected(); }));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(rig.toasts, QStringList{u"删除成功"_s});
        QCOMPARE(ctr.rows()->count(), 0);
        QCOMPARE(ctr.state().status, KStatusType::EMPTY);
        QVERIFY(ctr.editMode());
        // Reads the table itself, so the check does not rest on what the controller's list shows.
        const VideoHistoryRepository fresh(rig.database);
        const auto left = QCoro::waitFor(fresh.getHistoryPage(1));
        QVERIFY(left.ok());
        QVERIFY(left.value().isEmpty());

        // Nothing selected: the same toast, page 1 again.
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.deleteSelected(); }));
        QCOMPARE(rig.toasts, (QStringList{u"删除成功"_s, u"删除成功"_s}));
    }

    void failedDeleteSaysSo()
    {
        HistoryRig rig;
        rig.write(3);
        HistoryCtr ctr(rig.deps());
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.onReady(); }));
        // RAISE(ABORT) makes the DELETE statement fail and undoes its changes. Reading still
        // works, so the page read that follows the failed delete brings back all 3 rows.
        QVERIFY(rig.exec(u"CREATE TRIGGER keep_history BEFORE DELETE ON c_video_history "
                         "BEGIN SELECT RAISE(ABORT, 'history is read-only'); END"_s));
        ctr.setEditMode(true);
        ctr.toggleSelected(1);
        QSignalSpy done(&ctr, &HistoryCtr::deleteFinished);
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.deleteSelected(); }));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(rig.toasts, QStringList{u"删除失败"_s});
        QCOMPARE(ctr.rows()->count(), 3);
    }

    // A video played meanwhile comes first once the history is read again while the page is
    // shown; in edit mode that waits, so the selection stays.
    void refreshShowsWhatWasPlayed()
    {
        HistoryRig rig;
        rig.write(3);
        HistoryCtr ctr(rig.deps());
        // A plain QObject is enough: the controller is only told which object shows it and whether
        // it does so now.
        QObject view;
        ctr.setViewShown(&view, true);
        ctr.refresh(); // before the first read: nothing
        QVERIFY(!ctr.loading());
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.onReady(); }));
        QVERIFY(rig.exec(u"UPDATE c_video_history SET update_date = update_date + 100 WHERE video_id = 'v1'"_s));
        ctr.setEditMode(true);
        // In edit mode this selects row 2. The mark must survive the refresh() that follows, which
        // is put off until edit mode ends.
        ctr.activateRow(2);
        ctr.refresh();
        QVERIFY(!ctr.loading());
        QVERIFY(ctr.rows()->rows().at(2).selected);
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.setEditMode(false); }));
        QCOMPARE(ctr.rows()->rows().constFirst().history.videoId, u"v1"_s);

        // 200 is more than the 100 added to v1 above, so v2 now has the latest date.
        QVERIFY(rig.exec(u"UPDATE c_video_history SET update_date = update_date + 200 WHERE video_id = 'v2'"_s));
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.refresh(); }));
        QCOMPARE(ctr.rows()->rows().constFirst().history.videoId, u"v2"_s);
        QCOMPARE(ctr.rows()->count(), 3);
    }

    // Hidden (under the player), written rows read nothing; shown again, the pages loaded are
    // read again and the rows move in place: the two pages stay, the item of the row watched
    // again is the one now first, and the model is never reset.
    void hiddenPagesRereadWhenShownAgain()
    {
        HistoryRig rig;
        rig.write(30);
        // Gives each row its own date in a known order, all well below the 5000 set later.
        QVERIFY(rig.exec(u"UPDATE c_video_history SET update_date = 1000 + id"_s));
        HistoryCtr ctr(rig.deps());
        QAbstractItemModelTester tester(ctr.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Held by pointer so that the test can destroy the view halfway through, while it still
        // counts as shown.
        auto view = std::make_unique<QObject>();
        ctr.setViewShown(view.get(), true);
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.onReady(); }));
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.loadMore(); }));
        QCOMPARE(ctr.rows()->count(), 30);
        // With 20 rows to a page, row 25 lies on the second one, so moving it to the top crosses a
        // page border.
        const int watchedRow = 25;
        const QString watched = ctr.rows()->rows().at(watchedRow).history.videoId;
        // Follows its item when rows move. Had the row been removed and inserted again, or the
        // model reset, the index would be invalid and its row -1 instead of 0.
        QPersistentModelIndex item(ctr.rows()->index(watchedRow));

        QSignalSpy loaded(&ctr, &HistoryCtr::pageLoaded);
        QSignalSpy reset(ctr.rows(), &QAbstractItemModel::modelReset);
        ctr.setViewShown(view.get(), false);
        QVERIFY(rig.exec(u"UPDATE c_video_history SET update_date = 5000 WHERE video_id = '"_s + watched + u"'"_s));
        ctr.refresh();
        ctr.refresh();
        QVERIFY(!ctr.loading());
        QTest::qWait(100); // proves no read starts later either
        QCOMPARE(loaded.size(), 0);

        QVERIFY(historyWaitForPage(ctr, [&] { ctr.setViewShown(view.get(), true); }));
        // Two refreshes while hidden and two pages to read again still give a single pageLoaded.
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(ctr.rows()->count(), 30);
        QCOMPARE(ctr.page(), 2);
        QCOMPARE(ctr.rows()->rows().constFirst().history.videoId, watched);
        QCOMPARE(item.row(), 0);
        QCOMPARE(reset.size(), 0);

        // Shown by a second view too, then the first one goes: still shown, a write rereads.
        QObject other;
        ctr.setViewShown(&other, true);
        QCOMPARE(loaded.size(), 1);
        // The view is destroyed without being reported as hidden; the controller has to drop it by
        // itself and go on counting the other one.
        view.reset();
        QVERIFY(ctr.isShown());
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.refresh(); }));
        ctr.setViewShown(&other, false);
        QVERIFY(!ctr.isShown());
    }

    void editModeTapsSelectInsteadOfOpening()
    {
        HistoryRig rig;
        rig.write(2);
        HistoryCtr ctr(rig.deps());
        QVERIFY(historyWaitForPage(ctr, [&] { ctr.onReady(); }));
        ctr.setEditMode(true);
        ctr.activateRow(0);
        QVERIFY(ctr.rows()->rows().at(0).selected);
        QCOMPARE(ctr.rows()->data(ctr.rows()->index(0), VideoHistoryListModel::SelectedRole).toBool(), true);
        ctr.activateRow(0);
        QVERIFY(!ctr.rows()->rows().at(0).selected);
        QVERIFY(rig.opened.isEmpty());
        ctr.setEditMode(false);
        ctr.activateRow(1);
        // The expected id is taken from the model, so the test does not depend on which of the two
        // rows comes first.
        const VideoHistoryRow &second = ctr.rows()->rows().at(1).history;
        QCOMPARE(rig.opened, (QList<QPair<qint64, QString>>{{rig.libraryId, second.videoId}}));
    }
};

TEST_CLASS(HistoryCtrTest);

#include "tst_historyctr.moc"
