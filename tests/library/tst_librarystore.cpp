#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "core/async/throttleutil.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/driver/playbackreports.h"
#include "library/progress/playprogressreporter.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Every report a fake driver received, as one line each.
QStringList g_reports;
// How the fake media server answers a sign-in: with or without a user id.
bool g_loginGivesUser = true;

class FakeMediaServer : public BaseDriver, public VideoDriver, public MediaBrowserReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeMediaServer"_s; }
    QCoro::Task<DriverResult<LibraryBean>> login() override
    {
        LibraryBean l = library();
        l.extend = g_loginGivesUser ? u"{\"userId\":\"u1\",\"accessToken\":\"tok\"}"_s : u"{}"_s;
        co_return DriverResult<LibraryBean>::ok(l);
    }
    QCoro::Task<void> reportPlaying(std::chrono::microseconds p, QString item, QString session, QString source) override
    {
        g_reports << u"playing %1 %2 %3 %4"_s.arg(p.count() * 10).arg(item, session, source);
        co_return;
    }
    QCoro::Task<void> reportProgress(std::chrono::microseconds p, QString item, QString session, QString source,
                                     QString event, bool paused) override
    {
        g_reports << u"progress %1 %2 %3 %4 %5 %6"_s.arg(p.count() * 10).arg(item, session, source, event).arg(paused);
        co_return;
    }
    QCoro::Task<void> reportStopped(std::chrono::microseconds p, QString item, QString session, QString source) override
    {
        g_reports << u"stopped %1 %2 %3 %4"_s.arg(p.count() * 10).arg(item, session, source);
        co_return;
    }
};

class FakeRecordServer : public BaseDriver, public VideoDriver, public PlayRecordReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeRecordServer"_s; }
    QCoro::Task<> reportPlayRecord(qint64 duration, QString mediaGuid, QString itemGuid, qint64 position) override
    {
        g_reports << u"record %1 %2 %3 %4"_s.arg(duration).arg(mediaGuid, itemGuid).arg(position);
        co_return;
    }
};

class FakeLogServer : public BaseDriver, public VideoDriver, public PlayLogReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeLogServer"_s; }
    QCoro::Task<> reportPlayLog(qint64 duration, qint64 episodeId, QString status, qint64 mediaId,
                                qint64 position) override
    {
        g_reports << u"log %1 %2 %3 %4 %5"_s.arg(duration).arg(episodeId).arg(status).arg(mediaId).arg(position);
        co_return;
    }
};

class FakeMusicServer : public BaseDriver, public MusicDriver, public ScrobbleReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeMusicServer"_s; }
    QCoro::Task<> scrobble(QString songId) override
    {
        g_reports << u"scrobble "_s + songId;
        co_return;
    }
};

class FakeBookServer : public BaseDriver, public AudiobookDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeBookServer"_s; }
    QCoro::Task<DriverResult<NoData>> syncProgress(QString session, double time) override
    {
        g_reports << u"sync %1 %2"_s.arg(session).arg(time);
        co_return DriverResult<NoData>::ok({});
    }
};

struct Rig
{
    TempXdg xdg;
    SettingService settings;
    DatabaseService database{[] {
        DatabaseService::Options o;
        o.useCredentialStore = false;
        return o;
    }()};
    DriverManager drivers;
    ThrottleUtil throttle;
    LibraryStore store{LibraryStore::Deps{&database, &settings, &drivers}};
    PlayProgressReporter reporter{PlayProgressReporter::Deps{&drivers, &throttle, &database}};

    Rig()
    {
        g_reports.clear();
        g_loginGivesUser = true;
        QCoro::waitFor(database.init());
        drivers.registerDriver(LibraryType::Emby,
                               [](DriverContext c) { return std::make_shared<FakeMediaServer>(std::move(c)); });
        for (int t : {int(LibraryType::FeiNiuMovie), int(LibraryType::AppleCms), int(LibraryType::Iptv),
                      int(LibraryType::Quark)})
            drivers.registerDriver(t, [](DriverContext c) { return std::make_shared<FakeRecordServer>(std::move(c)); });
        drivers.registerDriver(LibraryType::TavolenPro,
                               [](DriverContext c) { return std::make_shared<FakeLogServer>(std::move(c)); });
        drivers.registerDriver(LibraryType::Navidrom,
                               [](DriverContext c) { return std::make_shared<FakeMusicServer>(std::move(c)); });
        drivers.registerDriver(LibraryType::Audiobookshelf,
                               [](DriverContext c) { return std::make_shared<FakeBookServer>(std::move(c)); });
    }

    LibraryBean add(int type, const QString &name, const QString &url, bool adult = false)
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = url;
        l.isAdult = adult ? 1 : 0;
        LibraryRepository repository(database, &settings);
        return QCoro::waitFor(repository.insertLibrary(l)).value();
    }
};

VideoBean episodeVideo(const QString &videoId, const QString &entryId)
{
    VideoBean v;
    v.id = videoId;
    v.name = u"Show"_s;
    VideoPlayBean entry;
    entry.id = entryId;
    entry.name = u"S1E2"_s;
    entry.playSessionId = u"sess"_s;
    PlayLinkBean link;
    link.id = u"src1"_s;
    entry.links = QList<PlayLinkBean>{link};
    VideoGroupBean group;
    group.name = u"Season 1"_s;
    group.episodes = {VideoPlayBean{}, entry};
    v.groups = QList<VideoGroupBean>{group};
    return v;
}

VideoHistoryRow storedHistory(Rig &rig, qint64 libraryId, const QString &videoId)
{
    VideoHistoryRepository history(rig.database);
    return QCoro::waitFor(history.findHistory(libraryId, videoId)).value();
}

} // namespace

class LibraryStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listingFollowsOrderTeenModeAndRetiredType()
    {
        Rig rig;
        rig.add(LibraryType::Emby, u"a"_s, u"http://a"_s);
        rig.add(LibraryType::Retired, u"old"_s, u"http://old"_s);
        rig.add(LibraryType::AppleCms, u"adult"_s, u"http://x"_s, true);
        LibraryRepository repository(rig.database, &rig.settings);

        rig.settings.saveTeenMode(true);
        auto teen = QCoro::waitFor(repository.getAllLibraries());
        QVERIFY(teen.ok());
        QStringList names;
        for (const auto &l : teen.value())
            names << l.nameText();
        QCOMPARE(names, (QStringList{u"a"_s, u"old"_s}));

        rig.settings.saveTeenMode(false);
        auto all = QCoro::waitFor(repository.getAllLibraries());
        names.clear();
        for (const auto &l : all.value())
            names << l.nameText();
        QCOMPARE(names, (QStringList{u"a"_s, u"adult"_s}));
        // The retired row is deleted in the background.
        QTRY_COMPARE(QCoro::waitFor(repository.getAllLibraries()).value().size(), 2);
        rig.settings.saveTeenMode(true);
        QTRY_COMPARE(QCoro::waitFor(repository.getAllLibraries()).value().size(), 1);
    }

    void saveChecksLogsInAndRefusesDuplicates()
    {
        Rig rig;
        LogCapture log;
        QSignalSpy changed(&rig.store, &LibraryStore::librariesChanged);
        LibraryBean fresh;
        fresh.type = LibraryType::Emby;
        LibraryForm form{u" Home "_s, u"http://emby.local:8096///"_s, u"alice"_s, u"secret-pw"_s, QString(), true, true,
                         false};
        const LibrarySaveOutcome added = QCoro::waitFor(rig.store.save(fresh, form));
        QVERIFY2(added.ok, qPrintable(added.message));
        QCOMPARE(added.library->urlText(), u"http://emby.local:8096"_s);
        QCOMPARE(added.library->nameText(), u"Home"_s);
        QVERIFY(added.library->id);
        QCOMPARE(changed.size(), 1);
        QVERIFY(log.contains(u"保存library "_s));
        QVERIFY(!log.allText().contains(u"secret-pw"_s));
        QVERIFY(!log.allText().contains(u"accessToken"_s));

        // The same address and account again: refused after the check and the sign-in.
        const LibrarySaveOutcome again = QCoro::waitFor(rig.store.save(fresh, form));
        QVERIFY(!again.ok);
        QCOMPARE(again.message, translate(u"library_duplicate"_s));
        QCOMPARE(changed.size(), 1);

        // With an empty account any stored library of the same address counts.
        LibraryForm noAccount = form;
        noAccount.account.clear();
        const LibrarySaveOutcome byUrl = QCoro::waitFor(rig.store.save(fresh, noAccount));
        QVERIFY(!byUrl.ok);
        QCOMPARE(byUrl.message, translate(u"library_duplicate"_s));

        // A sign-in without a user id is a failed sign-in.
        g_loginGivesUser = false;
        form.address = u"http://other:8096"_s;
        const LibrarySaveOutcome noUser = QCoro::waitFor(rig.store.save(fresh, form));
        QVERIFY(!noUser.ok);
        QCOMPARE(noUser.message, translate(u"login_fail"_s));
        LibraryRepository repository(rig.database, &rig.settings);
        QCOMPARE(QCoro::waitFor(repository.getAllLibraries()).value().size(), 1);
    }

    void cookieDrivesKeepNoPasswordAndLogNoCookie()
    {
        Rig rig;
        LogCapture log;
        LibraryBean quark;
        quark.type = LibraryType::Quark;
        const LibrarySaveOutcome r = QCoro::waitFor(rig.store.save(
            quark,
            LibraryForm{u"q"_s, u"https://pan.example"_s, u"__puus=cookie-text"_s, u"typed"_s, {}, true, true, false}));
        QVERIFY(r.ok);
        QCOMPARE(r.library->passwordText(), QString());
        QVERIFY(!log.allText().contains(u"cookie-text"_s));
    }

    void deleteTakesTheHistoryAlong()
    {
        Rig rig;
        const LibraryBean lib = rig.add(LibraryType::Emby, u"a"_s, u"http://a"_s);
        VideoHistoryRepository history(rig.database);
        VideoHistoryRow row;
        row.libraryId = lib.idValue();
        row.videoId = u"v1"_s;
        QVERIFY(QCoro::waitFor(history.save(row)).ok());
        QSignalSpy changed(&rig.store, &LibraryStore::librariesChanged);
        QVERIFY(QCoro::waitFor(rig.store.remove(lib)).ok);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!storedHistory(rig, lib.idValue(), u"v1"_s).id);
    }

    void reorderStoresTheOrderGiven()
    {
        Rig rig;
        const LibraryBean a = rig.add(LibraryType::Emby, u"a"_s, u"http://a"_s);
        const LibraryBean b = rig.add(LibraryType::Emby, u"b"_s, u"http://b"_s);
        const LibraryBean c = rig.add(LibraryType::Emby, u"c"_s, u"http://c"_s);
        QSignalSpy changed(&rig.store, &LibraryStore::librariesChanged);
        QVERIFY(QCoro::waitFor(rig.store.reorder({c, a, b})).ok());
        QCOMPARE(changed.size(), 1);
        LibraryRepository repository(rig.database, &rig.settings);
        const auto listed = QCoro::waitFor(repository.getAllLibraries());
        QStringList names;
        for (const auto &l : listed.value())
            names << l.nameText();
        QCOMPARE(names, (QStringList{u"c"_s, u"a"_s, u"b"_s}));
    }

    void exportOffersOnlyCredentialFreeKinds()
    {
        Rig rig;
        rig.add(LibraryType::Emby, u"emby"_s, u"http://a"_s);
        rig.add(LibraryType::AppleCms, u"cms"_s, u"http://cms"_s);
        rig.add(LibraryType::Iptv, u"tv"_s, u"http://tv.m3u"_s);
        const auto list = QCoro::waitFor(rig.store.exportList());
        QVERIFY(list.ok());
        QCOMPARE(list.value().size(), 2);
        QVERIFY(list.value()[0].selected);
        QCOMPARE(list.value()[0].toJson().toJson(),
                 QByteArray("{\"type\":1,\"name\":\"cms\",\"url\":\"http://cms\",\"is_main\":1,\"is_search\":1,"
                            "\"is_adult\":0,\"user_agent\":\"\"}"));
    }
};

class PlayProgressTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void burstsWriteOnceThenTheLatestAndStopAtOnce()
    {
        Rig rig;
        const LibraryBean lib = rig.add(LibraryType::Emby, u"emby"_s, u"http://a"_s);
        const VideoBean video = episodeVideo(u"v1"_s, u"e2"_s);
        QSignalSpy saved(&rig.reporter, &PlayProgressReporter::historySaved);
        const auto event = [&](const QString &name, int seconds, bool paused = false) {
            rig.reporter.updateHistory(lib, 3600s, name, 0, 1, paused, std::chrono::seconds(seconds), 0, video);
        };
        event(u"timeupdate"_s, 10);
        event(u"timeupdate"_s, 11);  // same key within 3 s: dropped entirely
        event(u"pause"_s, 12, true); // reported; its history write waits for the window
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(storedHistory(rig, lib.idValue(), u"v1"_s).position, 10);
        QTRY_COMPARE(g_reports.size(), 2);
        QCOMPARE(g_reports[0], u"progress 100000000 e2 sess src1 timeupdate 0"_s);
        QCOMPARE(g_reports[1], u"progress 120000000 e2 sess src1 pause 1"_s);
        // The window ends: the latest record is written once.
        rig.throttle.flush(u"insertOrUpdate_"_s + QString::number(lib.idValue()) + u"_v1"_s);
        QTRY_COMPARE(saved.size(), 2);
        QCOMPARE(storedHistory(rig, lib.idValue(), u"v1"_s).position, 12);

        // Stop writes at once, whatever the windows, and nothing older lands after it.
        event(u"unpause"_s, 21);
        event(u"stop"_s, 25);
        QTRY_COMPARE(storedHistory(rig, lib.idValue(), u"v1"_s).position, 25);
        const VideoHistoryRow row = storedHistory(rig, lib.idValue(), u"v1"_s);
        QCOMPARE(row.duration, std::optional<qint64>(3600));
        QCOMPARE(row.groupName, u"Season 1"_s);
        QCOMPARE(row.indexName, u"S1E2"_s);
        QTRY_VERIFY(g_reports.contains(u"stopped 250000000 e2 sess src1"_s));
        const qsizetype writes = saved.size();
        rig.throttle.flush(u"insertOrUpdate_"_s + QString::number(lib.idValue()) + u"_v1"_s);
        QTest::qWait(50); // no older write lands after the stop
        QCOMPARE(saved.size(), writes);
        QCOMPARE(storedHistory(rig, lib.idValue(), u"v1"_s).position, 25);
    }

    void aStopRightAfterAnUpdateKeepsTheStopPosition()
    {
        Rig rig;
        const LibraryBean lib = rig.add(LibraryType::Emby, u"emby"_s, u"http://a"_s);
        const VideoBean video = episodeVideo(u"v2"_s, u"e2"_s);
        rig.reporter.updateHistory(lib, 3600s, u"timeupdate"_s, 0, 1, false, 100s, 0, video);
        rig.reporter.updateHistory(lib, 3600s, u"stop"_s, 0, 1, true, 102s, 0, video);
        QTRY_COMPARE(storedHistory(rig, lib.idValue(), u"v2"_s).position, 102);
        QTest::qWait(50); // the update before the stop must not land over it
        QCOMPARE(storedHistory(rig, lib.idValue(), u"v2"_s).position, 102);
        // Two writes of one item never make two rows.
        VideoHistoryRepository history(rig.database);
        QCOMPARE(QCoro::waitFor(history.getHistoryPage(1)).value().size(), 1);
    }

    // A reporter deleted while its save waits in the database queue: the save still lands and its
    // continuation, run when the queue drains, must not touch the reporter.
    void aSaveOutlivesItsReporter()
    {
        Rig rig;
        const LibraryBean lib = rig.add(LibraryType::Emby, u"emby"_s, u"http://a"_s);
        auto reporter = std::make_unique<PlayProgressReporter>(PlayProgressReporter::Deps{&rig.drivers, &rig.throttle,
                                                                                          &rig.database});
        reporter->updateHistory(lib, 3600s, u"stop"_s, 0, 1, true, 40s, 0, episodeVideo(u"v8"_s, u"e2"_s));
        reporter.reset();
        // Each read waits behind the save in the queue, and its continuation behind the save's.
        QTRY_COMPARE(storedHistory(rig, lib.idValue(), u"v8"_s).position, 40);
    }

    // A second stop inside the window writes its position at once but tells the server nothing
    // more: one stopped report per window.
    void aSecondStopSendsNoSecondStoppedReport()
    {
        Rig rig;
        const LibraryBean lib = rig.add(LibraryType::Emby, u"emby"_s, u"http://a"_s);
        const VideoBean video = episodeVideo(u"v3"_s, u"e2"_s);
        const QString saveKey = u"insertOrUpdate_"_s + QString::number(lib.idValue()) + u"_v3"_s;
        QSignalSpy saved(&rig.reporter, &PlayProgressReporter::historySaved);
        rig.reporter.updateHistory(lib, 3600s, u"stop"_s, 0, 1, true, 40s, 0, video);
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(storedHistory(rig, lib.idValue(), u"v3"_s).position, 40);
        rig.reporter.updateHistory(lib, 3600s, u"stop"_s, 0, 1, true, 41s, 0, video);
        QVERIFY(!rig.throttle.hasPending(saveKey)); // written now, not at the end of a window
        QTRY_COMPARE(saved.size(), 2);
        QCOMPARE(storedHistory(rig, lib.idValue(), u"v3"_s).position, 41);
        QTest::qWait(50); // no second stopped report follows
        QCOMPARE(g_reports, QStringList{u"stopped 400000000 e2 sess src1"_s});

        // Once the window has passed, a stop is reported again.
        rig.throttle.cancel(u"updateHistory_"_s + QString::number(lib.idValue()) + u"_v3_stop"_s);
        rig.reporter.updateHistory(lib, 3600s, u"stop"_s, 0, 1, true, 42s, 0, video);
        QTRY_COMPARE(g_reports.size(), 2);
        QCOMPARE(g_reports.last(), u"stopped 420000000 e2 sess src1"_s);
        QTRY_COMPARE(saved.size(), 3);
    }

    // Quit right after playback events: every position still on its way to the database is there
    // on the next start, in the item's one row.
    void positionsOnTheirWayAreStoredAtQuit_data()
    {
        QTest::addColumn<QStringList>("events"); // "event:seconds"; "landed" waits for the writes so far
        QTest::addColumn<int>("stored");
        QTest::newRow("stop behind an update on its way") << QStringList{u"timeupdate:100"_s, u"stop:102"_s} << 102;
        QTest::newRow("second stop behind the first") << QStringList{u"stop:50"_s, u"stop:51"_s} << 51;
        QTest::newRow("update, pause, stop together")
            << QStringList{u"timeupdate:10"_s, u"pause:11"_s, u"unpause:12"_s, u"stop:13"_s} << 13;
        QTest::newRow("pause waiting for its window")
            << QStringList{u"timeupdate:100"_s, u"landed"_s, u"pause:130"_s} << 130;
    }
    void positionsOnTheirWayAreStoredAtQuit()
    {
        QFETCH(QStringList, events);
        QFETCH(int, stored);
        Rig rig;
        const LibraryBean lib = rig.add(LibraryType::Emby, u"emby"_s, u"http://a"_s);
        const VideoBean video = episodeVideo(u"v5"_s, u"e2"_s);
        QSignalSpy saved(&rig.reporter, &PlayProgressReporter::historySaved);
        for (const QString &event : std::as_const(events)) {
            if (event == u"landed"_s) {
                QTRY_VERIFY(!saved.isEmpty());
                continue;
            }
            const QStringList parts = event.split(u':');
            rig.reporter.updateHistory(lib, 3600s, parts[0], 0, 1, parts[0] == u"pause"_s,
                                       std::chrono::seconds(parts[1].toInt()), 0, video);
        }
        // The registry's close order at quit: later services first, no event loop in between.
        rig.reporter.onClose();
        rig.database.onClose();

        // The next start, on the same files.
        DatabaseService reopened{[] {
            DatabaseService::Options o;
            o.useCredentialStore = false;
            return o;
        }()};
        QCoro::waitFor(reopened.init());
        VideoHistoryRepository history(reopened);
        const auto rows = QCoro::waitFor(history.getHistoryPage(1));
        QVERIFY2(rows.ok(), qPrintable(rows.error()));
        QCOMPARE(rows.value().size(), 1);
        QCOMPARE(rows.value().first().libraryId, lib.idValue());
        QCOMPARE(rows.value().first().position, stored);
    }

    void playRecordsAndLogs_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("videoId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("feiniu playing names the link")
            << int(LibraryType::FeiNiuMovie) << u"timeupdate"_s << u"v9"_s << u"record 3600 src1 v9 30"_s;
        QTest::newRow("feiniu pause names the episode")
            << int(LibraryType::FeiNiuMovie) << u"pause"_s << u"v9"_s << u"record 3600 e2 v9 30"_s;
        QTest::newRow("pro log with a text id")
            << int(LibraryType::TavolenPro) << u"unpause"_s << u"v9"_s << u"log 3600 0 resume 0 30"_s;
    }
    void playRecordsAndLogs()
    {
        QFETCH(int, type);
        QFETCH(QString, event);
        QFETCH(QString, videoId);
        QFETCH(QString, expected);
        Rig rig;
        const LibraryBean lib = rig.add(type, u"s"_s, u"http://s"_s);
        rig.reporter.updateHistory(lib, 3600s, event, 0, 1, false, 30s, 0, episodeVideo(videoId, u"e2"_s));
        QTRY_COMPARE(g_reports, QStringList{expected});
    }

    void songsAndBooks()
    {
        Rig rig;
        const LibraryBean navidrome = rig.add(LibraryType::Navidrom, u"n"_s, u"http://n"_s);
        MusicBean song;
        song.id = u"s1"_s;
        for (const QString &e : {u"start"_s, u"timeupdate"_s, u"pause"_s, u"stop"_s})
            rig.reporter.reportPlayback(navidrome, 5s, e, false, song);
        QTRY_COMPARE(g_reports, QStringList{u"scrobble s1"_s});

        g_reports.clear();
        const LibraryBean books = rig.add(LibraryType::Audiobookshelf, u"b"_s, u"http://b"_s);
        for (int second = 1; second <= 5; ++second)
            rig.reporter.syncProgress(books, u"ps"_s, second);
        QTRY_COMPARE(g_reports, QStringList{u"sync ps 1"_s});
        rig.throttle.flush(QString::number(books.idValue()) + u"_ps"_s);
        QTRY_COMPARE(g_reports, (QStringList{u"sync ps 1"_s, u"sync ps 5"_s}));
    }
};

TEST_CLASS(LibraryStoreTest);
TEST_CLASS(PlayProgressTest);
#include "tst_librarystore.moc"
