/*
 * Checks how opening a video settles three things: which page comes up, at which source and
 * episode, and what the user sees meanwhile. A fake driver stands in for the video server and
 * answers from a script the test fills in, while the rig joins it to the settings, database and
 * library store and replaces both pages with callbacks that note what they were asked to open. A
 * test writes its history row and script first, then runs the opener to its end and compares the
 * notes, toasts, dialog state and request count. The script is shared by pointer between rig and
 * driver, so it must outlive any driver made from it.
 */
#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/video/videoopener.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the fake video server answers to a detail request, and what it saw.
struct OpenerDetailScript
{
    // Success and data vary separately: a failure may still carry a usable detail, and a success
    // may carry none.
    enum class Answer { Detail, FailWithoutData, FailWithData, SuccessWithoutData };
    Answer answer = Answer::Detail;
    VideoBean detail;
    int requests = 0;
    QStringList askedIds;
    // Whether the loading dialog was up while a request ran.
    bool dialogUpDuringRequest = false;
    // Not owned. While it is null, dialogUpDuringRequest is recorded as false.
    LoadingDialogService *dialog = nullptr;
};

class OpenerFakeVideoDriver : public BaseDriver, public VideoDriver
{
public:
    OpenerFakeVideoDriver(DriverContext c, OpenerDetailScript *script)
        : BaseDriver(std::move(c))
        , m_script(script)
    {
    }
    QString driverName() const override { return u"OpenerFakeVideoDriver"_s; }
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override
    {
        // After the suspension the body goes through this local pointer and no longer touches the
        // driver object, so it needs the script to be alive, not the driver.
        OpenerDetailScript *s = m_script;
        // Counted before the wait, so a request counts even if its answer is never collected.
        ++s->requests;
        s->askedIds << video.id;
        co_await QCoro::sleepFor(5ms); // answers on a later turn, as a server does
        // Sampled after the wait, so it shows whether the dialog is still up late in the request.
        // A later request overwrites the value.
        s->dialogUpDuringRequest = s->dialog && s->dialog->showing();
        using R = DriverResult<VideoBean>;
        switch (s->answer) {
        case OpenerDetailScript::Answer::Detail:
            co_return R::ok(s->detail);
        case OpenerDetailScript::Answer::FailWithoutData:
            co_return R::fail(u"refused"_s, 500);
        case OpenerDetailScript::Answer::FailWithData: {
            // Starts as a failure and then gets the detail put in, which gives the mixed result
            // where success is false but data is there.
            R r = R::fail(u"partly"_s, 206);
            r.data = s->detail;
            co_return r;
        }
        case OpenerDetailScript::Answer::SuccessWithoutData: {
            // Built by hand because the result must say success while its data stays as default
            // construction left it.
            R r;
            r.success = true;
            r.code = 0;
            co_return r;
        }
        }
        // Reached when the answer holds a number outside the enum, which is possible because
        // routes() casts it from an int.
        co_return R::fail();
    }

private:
    OpenerDetailScript *m_script;
};

// Two sources: "A" with 3 episodes and "B" with 5.
VideoBean twoSourceVideo(qint64 libraryId, int groupIndex, int playIndex)
{
    VideoBean v;
    v.libraryId = libraryId;
    v.id = u"series-1"_s;
    v.name = u"Series One"_s;
    const auto group = [](const QString &name, const QStringList &episodes) {
        VideoGroupBean g;
        g.name = name;
        for (const QString &e : episodes) {
            VideoPlayBean p;
            // Ids join source and episode name, so the first episode of "A" has the id "Aa1" while
            // its name is just "a1". The history cases match on the name.
            p.id = name + e;
            p.name = e;
            g.episodes << p;
        }
        return g;
    };
    v.groups = QList<VideoGroupBean>{group(u"A"_s, {u"a1"_s, u"a2"_s, u"a3"_s}),
                                     group(u"B"_s, {u"b1"_s, u"b2"_s, u"b3"_s, u"b4"_s, u"b5"_s})};
    // Both indexes count from zero: group 1 with play 4 is "b5", the last episode of "B".
    v.groupIndex = groupIndex;
    v.playIndex = playIndex;
    return v;
}

// Members are destroyed in reverse order, so the opener goes before the services whose addresses
// it holds. Lambdas in the constructor capture this, so a rig must stay where it was built.
struct OpenerRig
{
    TempXdg xdg;
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    DriverManager drivers;
    ToastService toastService;
    LoadingDialogService dialog;
    OpenerDetailScript script;
    LibraryBean library;
    QStringList toasts;
    int dialogShows = 0;
    // What opened: "play g p" or "detail g p".
    QStringList opened;
    std::unique_ptr<VideoOpener> opener;

    OpenerRig()
    {
        QCoro::waitFor(settings.init());
        QCoro::waitFor(database.init());
        script.dialog = &dialog;
        // Registered under the type the library below is stored with, which is how the opener's
        // lookup ends up at the fake driver.
        drivers.registerDriver(LibraryType::Emby, [this](DriverContext c) {
            return std::make_shared<OpenerFakeVideoDriver>(std::move(c), &script);
        });
        LibraryBean l;
        l.type = LibraryType::Emby;
        l.name = u"Fake Emby"_s;
        // The fake driver never connects to this address.
        l.url = u"http://127.0.0.1:9"_s;
        LibraryRepository repository(database, &settings);
        // The stored copy is kept because it carries the id that the tests pass to the opener and
        // write into history rows.
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
        QObject::connect(&toastService, &ToastService::toastRequested, [this](const QString &m) { toasts << m; });
        QObject::connect(&dialog, &LoadingDialogService::showRequested, [this] { ++dialogShows; });
        VideoOpener::Deps deps;
        deps.database = &database;
        deps.settings = &settings;
        deps.drivers = &drivers;
        deps.toast = &toastService;
        deps.loadingDialog = &dialog;
        // The note is made after a suspension, so a test reading it right after openVideo() relies
        // on the opener waiting for this page. The lambda is a coroutine that uses its captured
        // this after resuming, so the stored callable must live until the task ends.
        deps.openVideoPlayPage = [this](int s, int e, VideoBean, OpenedVideo) -> QCoro::Task<bool> {
            co_await QCoro::sleepFor(1ms);
            opened << u"play %1 %2"_s.arg(s).arg(e);
            co_return true;
        };
        deps.openVideoDetailPage = [this](VideoBean v, OpenedVideo) {
            // An index that was never set is noted as -9, a value no test expects, so it can't
            // pass for a real 0 or for the -1 used in the options.
            opened << u"detail %1 %2"_s.arg(v.groupIndex.value_or(-9)).arg(v.playIndex.value_or(-9));
            return true;
        };
        opener = std::make_unique<VideoOpener>(deps);
    }

    void writeHistory(int group, int play, const QString &indexName)
    {
        VideoHistoryRow row;
        row.libraryId = library.idValue();
        row.videoId = u"series-1"_s;
        row.name = u"Series One"_s;
        row.groupIndex = group;
        row.playIndex = play;
        row.indexName = indexName;
        // On failure QVERIFY returns from this helper only; the calling test is marked as failed
        // but carries on.
        QVERIFY(QCoro::waitFor(VideoHistoryRepository(database).save(row)).ok());
    }

    void setAutoPlay(bool on) { settings.saveAutoPlay(on); }
};

} // namespace

// Each test builds its own OpenerRig, so no history, settings or counters pass from one case to
// the next.
class VideoOpenerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startPoint_data()
    {
        QTest::addColumn<int>("historyGroup"); // -1: no history row
        QTest::addColumn<int>("historyPlay");
        QTest::addColumn<QString>("historyName");
        // These two also fill the item handed over by the caller when itemGiven is true.
        QTest::addColumn<int>("detailGroup");
        QTest::addColumn<int>("detailPlay");
        // -1 means the caller gave no index. The caller's choice counts when both are given; one
        // alone changes nothing.
        QTest::addColumn<int>("sourceIndex");
        QTest::addColumn<int>("episodeIndex");
        QTest::addColumn<bool>("itemGiven");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("requests");

        // A detail at 0,0 counts as having no resume point, so the row's 1 4 is used.
        QTest::newRow("history beats a detail at 0,0")
            << 1 << 4 << u"b5"_s << 0 << 0 << -1 << -1 << false << u"1 4"_s << 1;
        QTest::newRow("the source's resume point beats the history")
            << 1 << 4 << u"b5"_s << 0 << 2 << -1 << -1 << false << u"0 2"_s << 1;
        // Source 3 doesn't exist among the two sources, so the result would also show if the lone
        // index were used.
        QTest::newRow("source only: the history decides")
            << 1 << 4 << u"b5"_s << 0 << 0 << 3 << -1 << false << u"1 4"_s << 1;
        QTest::newRow("source only: the item's point stays")
            << 1 << 4 << u"b5"_s << 0 << 2 << 3 << -1 << false << u"0 2"_s << 1;
        QTest::newRow("episode only: the history decides")
            << 1 << 4 << u"b5"_s << 0 << 0 << -1 << 2 << false << u"1 4"_s << 1;
        QTest::newRow("the caller's indexes win") << 1 << 4 << u"b5"_s << 0 << 2 << 1 << 0 << false << u"1 0"_s << 1;
        QTest::newRow("no history row") << -1 << 0 << QString() << 0 << 0 << -1 << -1 << false << u"0 0"_s << 1;
        QTest::newRow("an item given: no detail request")
            << 1 << 4 << u"b5"_s << 0 << 0 << -1 << -1 << true << u"1 4"_s << 0;
        // The row points at 1 4, but that episode is called "b5". "b2" is looked up in the same
        // source and found at index 1, giving 1 1.
        QTest::newRow("renamed: that name in the row's source")
            << 1 << 4 << u"b2"_s << 0 << 0 << -1 << -1 << false << u"1 1"_s << 1;
        // "B" has no "a3", so the search moves on to "A", where it is at index 2.
        QTest::newRow("renamed: that name in another source")
            << 1 << 4 << u"a3"_s << 0 << 0 << -1 << -1 << false << u"0 2"_s << 1;
        QTest::newRow("renamed: no source has it") << 1 << 4 << u"zz"_s << 0 << 0 << -1 << -1 << false << u"1 4"_s << 1;
        // Group 5 is out of range, so only the name can help: "b3" is in group 1 at index 2.
        QTest::newRow("row's source gone: found elsewhere")
            << 5 << 0 << u"b3"_s << 0 << 0 << -1 << -1 << false << u"1 2"_s << 1;
        QTest::newRow("row without a name keeps its indexes")
            << 1 << 4 << QString() << 0 << 0 << -1 << -1 << false << u"1 4"_s << 1;
    }

    void startPoint()
    {
        QFETCH(int, historyGroup);
        QFETCH(int, historyPlay);
        QFETCH(QString, historyName);
        QFETCH(int, detailGroup);
        QFETCH(int, detailPlay);
        QFETCH(int, sourceIndex);
        QFETCH(int, episodeIndex);
        QFETCH(bool, itemGiven);
        QFETCH(QString, start);
        QFETCH(int, requests);

        // The start point must not depend on the page, so each case runs once per route with a
        // fresh rig. The unforced run expects the detail page and so relies on auto play being off
        // in new settings.
        for (const bool forced : {false, true}) {
            OpenerRig rig;
            if (historyGroup >= 0)
                rig.writeHistory(historyGroup, historyPlay, historyName);
            rig.script.detail = twoSourceVideo(rig.library.idValue(), detailGroup, detailPlay);
            VideoOpener::Options options;
            options.sourceIndex = sourceIndex;
            options.episodeIndex = episodeIndex;
            options.forcePlay = forced;
            if (itemGiven)
                options.item = twoSourceVideo(rig.library.idValue(), detailGroup, detailPlay);
            const auto item = QCoro::waitFor(rig.opener->openVideo(rig.library.idValue(), u"series-1"_s, options));
            QVERIFY(item);
            QCOMPARE(u"%1 %2"_s.arg(item->groupIndex.value_or(-9)).arg(item->playIndex.value_or(-9)), start);
            // The player starts there, and the detail page gets the item with that start point.
            QCOMPARE(rig.opened, QStringList{(forced ? u"play "_s : u"detail "_s) + start});
            QCOMPARE(rig.script.requests, requests);
            if (requests)
                QCOMPARE(rig.script.askedIds, QStringList{u"series-1"_s});
            QCOMPARE(rig.dialogShows, 1);
            QVERIFY(!rig.dialog.showing());
            QVERIFY(rig.toasts.isEmpty());
        }
    }

    void routes_data()
    {
        QTest::addColumn<bool>("autoPlay");
        QTest::addColumn<bool>("forcePlay");
        QTest::addColumn<bool>("libraryGone");
        // The enum travels as an int column and is cast back in routes().
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("opened"); // "play", "detail" or empty
        QTest::addColumn<QString>("toast");

        using A = OpenerDetailScript::Answer;
        QTest::newRow("auto play off: detail page")
            << false << false << false << int(A::Detail) << u"detail"_s << QString();
        QTest::newRow("auto play on: player") << true << false << false << int(A::Detail) << u"play"_s << QString();
        QTest::newRow("forced: player") << false << true << false << int(A::Detail) << u"play"_s << QString();
        // Auto play and force are both on here, so neither may open a page for a missing library.
        QTest::newRow("library gone") << true << true << true << int(A::Detail) << QString() << u"query_library_fail"_s;
        QTest::newRow("failure without data")
            << false << false << false << int(A::FailWithoutData) << QString() << u"video_detail_fail"_s;
        QTest::newRow("failure with data still opens")
            << false << false << false << int(A::FailWithData) << u"detail"_s << QString();
        QTest::newRow("success without data: nothing")
            << true << true << false << int(A::SuccessWithoutData) << QString() << QString();
    }

    void routes()
    {
        QFETCH(bool, autoPlay);
        QFETCH(bool, forcePlay);
        QFETCH(bool, libraryGone);
        QFETCH(int, answer);
        QFETCH(QString, opened);
        QFETCH(QString, toast);

        OpenerRig rig;
        rig.setAutoPlay(autoPlay);
        rig.script.answer = OpenerDetailScript::Answer(answer);
        rig.script.detail = twoSourceVideo(rig.library.idValue(), 0, 0);
        // The rig stores a single library, so an id 40 higher belongs to none.
        const qint64 id = libraryGone ? rig.library.idValue() + 40 : rig.library.idValue();
        VideoOpener::Options options;
        options.forcePlay = forcePlay;
        QSignalSpy ended(rig.opener.get(), &VideoOpener::videoOpened);
        const auto item = QCoro::waitFor(rig.opener->openVideo(id, u"series-1"_s, options));
        QCOMPARE(bool(item), !opened.isEmpty());
        QCOMPARE(rig.opened.size(), opened.isEmpty() ? 0 : 1);
        // Only the route is compared here; the indexes after the space are covered by
        // startPoint().
        if (!opened.isEmpty())
            QVERIFY(rig.opened.constFirst().startsWith(opened + u' '));
        QCOMPARE(rig.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(rig.script.requests, libraryGone ? 0 : 1);
        // The flag is set inside a request, and a missing library never gets as far as one.
        if (!libraryGone)
            QVERIFY(rig.script.dialogUpDuringRequest);
        QCOMPARE(rig.dialogShows, 1);
        QVERIFY(!rig.dialog.showing());
        // The signal comes exactly once on failure too, with false as its first argument.
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.constFirst().constFirst().toBool(), !opened.isEmpty());
    }

    // The QML entry reads its options from a map and runs the same road.
    void qmlEntryPassesItsOptions()
    {
        OpenerRig rig;
        rig.writeHistory(1, 4, u"b5"_s);
        QSignalSpy ended(rig.opener.get(), &VideoOpener::videoOpened);
        const VideoBean given = twoSourceVideo(rig.library.idValue(), 0, 0);
        // open() hands back no result, so the test waits for the signal. The indexes are doubles,
        // as QML numbers may arrive, and 1 and 2 must win over the history's 1 4 and the item's 0
        // 0.
        rig.opener->open(rig.library.idValue(), u"series-1"_s,
                         {{u"item"_s, QVariant::fromValue(given)},
                          {u"sourceIndex"_s, 1.0},
                          {u"episodeIndex"_s, 2.0},
                          {u"forcePlay"_s, true}});
        QVERIFY(ended.wait());
        QCOMPARE(rig.opened, QStringList{u"play 1 2"_s});
        QCOMPARE(rig.script.requests, 0);
        // Without options the opener has to ask the driver, whose scripted detail was left at its
        // default here, so the 1 4 can only come from the history row.
        rig.opener->open(rig.library.idValue(), u"series-1"_s);
        QVERIFY(ended.wait());
        QCOMPARE(rig.opened.last(), u"detail 1 4"_s);
        QCOMPARE(rig.script.requests, 1);
        QVERIFY(!rig.dialog.showing());
    }
};

TEST_CLASS(VideoOpenerTest);
#include "tst_videoopener.moc"
