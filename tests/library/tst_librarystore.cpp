/*
 * Tests how libraries are saved, listed, reordered, deleted and exported, and how playback events
 * become history rows and server reports. Each test builds a Rig, which opens a fresh database and
 * registers fake drivers that write what they are told into the global g_reports. Calls go through
 * the store or the reporter, and results are read back from the repositories, the signals and
 * g_reports. Reports and many writes arrive asynchronously, so checks on them poll with QTRY
 * macros. Throttle windows are ended by key with flush or cancel instead of by waiting.
 */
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
#include "support/keyringlessdatabase.h"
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

// A media server: start, progress and stopped reports of the playing session.
class FakeMediaServer : public BaseDriver, public VideoDriver, public PlaybackReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeMediaServer"_s; }
    // Returns the library it was created with, changing only extend to a small JSON text. The flag
    // picks between a text with a user id and an empty object; both are ok results, so a caller
    // has to look inside extend to tell a failed sign-in.
    QCoro::Task<DriverResult<LibraryBean>> login() override
    {
        LibraryBean l = library();
        l.extend = g_loginGivesUser ? u"{\"userId\":\"u1\",\"accessToken\":\"tok\"}"_s : u"{}"_s;
        co_return DriverResult<LibraryBean>::ok(l);
    }
    QCoro::Task<> report(PlaybackEvent e) override
    {
        // The position is in microseconds and the report uses ticks of 100 ns, hence the factor
        // 10: 12 s is 12000000 µs and is written as 120000000.
        const qint64 ticks = e.position.count() * 10;
        // An absent id is written as the word null, so a missing value shows up in the compared
        // line.
        const QString item = e.itemId.value_or(u"null"_s);
        const QString source = e.mediaSourceId.value_or(u"null"_s);
        if (e.kind == PlaybackEvent::Kind::Start)
            g_reports << u"playing %1 %2 %3 %4"_s.arg(ticks).arg(item, e.playSessionId, source);
        else if (e.kind == PlaybackEvent::Kind::Stop)
            g_reports << u"stopped %1 %2 %3 %4"_s.arg(ticks).arg(item, e.playSessionId, source);
        else
            g_reports << u"progress %1 %2 %3 %4 %5 %6"_s.arg(ticks)
                             .arg(item, e.playSessionId, source, playbackEventName(e.kind))
                             .arg(e.paused);
        co_return;
    }
};

// A server that is told every video event; it notes everything the event carries.
class FakeEventServer : public BaseDriver, public VideoDriver, public PlaybackReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeEventServer"_s; }
    QCoro::Task<> report(PlaybackEvent e) override
    {
        // An absent id becomes "-", which keeps it apart from an id that is present but empty. The
        // session is no optional and is inserted as it is, so an empty one leaves the line ending
        // in a space.
        const auto text = [](const std::optional<QString> &id) { return id ? *id : u"-"_s; };
        g_reports << u"%1 at %2 of %3 paused %4 item %5 source %6 first %7 video %8 session %9"_s
                         .arg(playbackEventName(e.kind))
                         .arg(e.position.count())
                         .arg(e.duration.count())
                         .arg(e.paused)
                         .arg(text(e.itemId), text(e.mediaSourceId), text(e.firstLinkId), e.videoId, e.playSessionId);
        co_return;
    }
};

// A Subsonic-style server: a song that starts is scrobbled.
class FakeMusicServer : public BaseDriver, public MusicDriver, public PlaybackReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeMusicServer"_s; }
    QCoro::Task<> report(PlaybackEvent e) override
    {
        // Other kinds and other media leave no line, so a test can send a whole playback and
        // expect exactly one entry.
        if (e.media == PlaybackEvent::Media::Song && e.kind == PlaybackEvent::Kind::Start)
            g_reports << u"scrobble "_s + e.itemId.value_or(QString());
        co_return;
    }
};

// An audiobook server: a book's position is synchronised with its play session.
class FakeBookServer : public BaseDriver, public AudiobookDriver, public PlaybackReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeBookServer"_s; }
    QCoro::Task<> report(PlaybackEvent e) override
    {
        // Converts microseconds to seconds as a double, so 5 s prints as "5" and a fraction of a
        // second would be kept.
        if (e.media == PlaybackEvent::Media::Audiobook)
            g_reports << u"sync %1 %2"_s.arg(e.playSessionId).arg(std::chrono::duration<double>(e.position).count());
        co_return;
    }
};

// Inverse of playbackEventName, found by trying each kind in turn, so the tests can write events
// as the names that also appear in the reports. An unknown name aborts the whole run through
// qFatal, which is why no return follows the loop.
PlaybackEvent::Kind kindNamed(const QString &name)
{
    using Kind = PlaybackEvent::Kind;
    for (Kind k : {Kind::Start, Kind::Pause, Kind::Unpause, Kind::Progress, Kind::Stop}) {
        if (playbackEventName(k) == name)
            return k;
    }
    qFatal("no playback event %s", qPrintable(name));
}

// The services one test needs, wired together by pointer. Member order matters: store and reporter
// hold addresses of the members above them, so they must be constructed after those and destroyed
// before them. xdg stands first so that it exists before settings and database and outlives both.
struct Rig
{
    TempXdg xdg;
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    DriverManager drivers;
    ThrottleUtil throttle;
    LibraryStore store{LibraryStore::Deps{&database, &settings, &drivers}};
    PlayProgressReporter reporter{PlayProgressReporter::Deps{&drivers, &throttle, &database}};

    Rig()
    {
        // Both globals outlive a single test. They are reset here so that a report or a refused
        // sign-in from an earlier test can't leak into this one.
        g_reports.clear();
        g_loginGivesUser = true;
        // Blocks until the database is ready, because add() and the test bodies use it straight
        // after construction.
        QCoro::waitFor(database.init());
        drivers.registerDriver(LibraryType::Emby,
                               [](DriverContext c) { return std::make_shared<FakeMediaServer>(std::move(c)); });
        // These types share one fake because the tests only look at which ids and times reach the
        // driver. It keeps the login of BaseDriver, so g_loginGivesUser has no effect on them.
        for (int t : {int(LibraryType::FeiNiuMovie), int(LibraryType::AppleCms), int(LibraryType::Iptv),
                      int(LibraryType::Quark)})
            drivers.registerDriver(t, [](DriverContext c) { return std::make_shared<FakeEventServer>(std::move(c)); });
        drivers.registerDriver(LibraryType::TavolenPro,
                               [](DriverContext c) { return std::make_shared<FakeEventServer>(std::move(c)); });
        drivers.registerDriver(LibraryType::Navidrom,
                               [](DriverContext c) { return std::make_shared<FakeMusicServer>(std::move(c)); });
        drivers.registerDriver(LibraryType::Audiobookshelf,
                               [](DriverContext c) { return std::make_shared<FakeBookServer>(std::move(c)); });
    }

    // Stores a library through the repository and not through LibraryStore::save, so no form is
    // checked and no sign-in runs. The returned bean carries the id given by the database, which
    // history rows and throttle keys are built from.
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

// Builds a video with one group of two entries. The named entry sits at index 1 behind an empty
// one, so the tests pass group 0 and entry 1, and a wrong entry index would show as a missing item
// id. The entry has a single link, src1, at link index 0.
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

// Reads the row by library and video id, blocking until the query is done. waitFor runs the event
// loop, so pending writes and their continuations can proceed during the call. A row that doesn't
// exist comes back with an empty id, which the delete test relies on.
VideoHistoryRow storedHistory(Rig &rig, qint64 libraryId, const QString &videoId)
{
    VideoHistoryRepository history(rig.database);
    return QCoro::waitFor(history.findHistory(libraryId, videoId)).value();
}

} // namespace

// Covers the library side: what a listing shows, what a save accepts or refuses, and what
// deleting, reordering and exporting do to the stored rows. librariesChanged is spied on to check
// that a successful change announces itself once.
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
        // Teen mode hides the adult library but still lists the retired one. The retired row is
        // dropped only by the listing with teen mode off, below.
        QCOMPARE(names, (QStringList{u"a"_s, u"old"_s}));

        rig.settings.saveTeenMode(false);
        auto all = QCoro::waitFor(repository.getAllLibraries());
        names.clear();
        for (const auto &l : all.value())
            names << l.nameText();
        QCOMPARE(names, (QStringList{u"a"_s, u"adult"_s}));
        // The retired row is deleted in the background.
        QTRY_COMPARE(QCoro::waitFor(repository.getAllLibraries()).value().size(), 2);
        // Back in teen mode, where the retired row was listed before. A size of 1 therefore shows
        // that the row is really gone from the table and not merely filtered out.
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
        // The form has spaces around the name and three slashes after the address. Both are
        // trimmed before storing, which also lets the duplicate check compare like with like.
        QCOMPARE(added.library->urlText(), u"http://emby.local:8096"_s);
        QCOMPARE(added.library->nameText(), u"Home"_s);
        QVERIFY(added.library->id);
        QCOMPARE(changed.size(), 1);
        // Proves that the capture sees the log of the save. Without it the two checks below would
        // also pass on an empty log.
        QVERIFY(log.contains(u"保存library "_s));
        QVERIFY(!log.allText().contains(u"secret-pw"_s));
        // The fake sign-in puts this key into extend, so it would turn up here if the whole
        // library were logged.
        QVERIFY(!log.allText().contains(u"accessToken"_s));

        // The same address and account again: refused after the check and the sign-in.
        const LibrarySaveOutcome again = QCoro::waitFor(rig.store.save(fresh, form));
        QVERIFY(!again.ok);
        QCOMPARE(again.message, translate(u"library_duplicate"_s));
        // Still 1 from the first save: a refused save must not announce a change.
        QCOMPARE(changed.size(), 1);

        // With an empty account any stored library of the same address counts.
        LibraryForm noAccount = form;
        noAccount.account.clear();
        const LibrarySaveOutcome byUrl = QCoro::waitFor(rig.store.save(fresh, noAccount));
        QVERIFY(!byUrl.ok);
        QCOMPARE(byUrl.message, translate(u"library_duplicate"_s));

        // A sign-in without a user id is a failed sign-in.
        g_loginGivesUser = false;
        // A new address, so the refusal below can only come from the sign-in and not from the
        // duplicate check.
        form.address = u"http://other:8096"_s;
        const LibrarySaveOutcome noUser = QCoro::waitFor(rig.store.save(fresh, form));
        QVERIFY(!noUser.ok);
        QCOMPARE(noUser.message, translate(u"login_fail"_s));
        LibraryRepository repository(rig.database, &rig.settings);
        // Three refused saves have left no row behind; only the first library is stored.
        QCOMPARE(QCoro::waitFor(repository.getAllLibraries()).value().size(), 1);
    }

    void cookieDrivesKeepNoPasswordAndLogNoCookie()
    {
        Rig rig;
        LogCapture log;
        LibraryBean quark;
        quark.type = LibraryType::Quark;
        // For this type the account field carries the cookie. The password typed next to it must
        // be dropped, while the save itself succeeds.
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
        // The row saved above is gone: the lookup returns one without an id.
        QVERIFY(!storedHistory(rig, lib.idValue(), u"v1"_s).id);
    }

    void reorderStoresTheOrderGiven()
    {
        Rig rig;
        const LibraryBean a = rig.add(LibraryType::Emby, u"a"_s, u"http://a"_s);
        const LibraryBean b = rig.add(LibraryType::Emby, u"b"_s, u"http://b"_s);
        const LibraryBean c = rig.add(LibraryType::Emby, u"c"_s, u"http://c"_s);
        QSignalSpy changed(&rig.store, &LibraryStore::librariesChanged);
        // The new order differs from the order of insertion in every place, so a listing sorted by
        // id would fail the check below.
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
        // Three libraries are stored but the Emby one, which needs a sign-in, is left out.
        QCOMPARE(list.value().size(), 2);
        QVERIFY(list.value()[0].selected);
        // Compared as exact bytes, so key order and the explicit null count as well. The selected
        // flag checked above is no part of the JSON.
        QCOMPARE(list.value()[0].toJson().toJson(),
                 QByteArray("{\"type\":1,\"name\":\"cms\",\"url\":\"http://cms\",\"is_main\":1,\"is_search\":1,"
                            "\"is_adult\":0,\"user_agent\":null}"));
    }
};

// Covers the reporter, which throttles two things separately: reports to the server, with a key
// per item and event kind, and history writes, with one key per item. A stop goes past the write
// window but not past its own report window.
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
        // Plays group 0, entry 1, link 0 of the video; only kind, position and paused state vary
        // between the calls.
        const auto event = [&](const QString &name, int seconds, bool paused = false) {
            rig.reporter.updateHistory(lib, 3600s, kindNamed(name), 0, 1, paused, std::chrono::seconds(seconds), 0,
                                       video);
        };
        event(u"timeupdate"_s, 10);
        event(u"timeupdate"_s, 11);  // same key within 3 s: dropped entirely
        event(u"pause"_s, 12, true); // reported; its history write waits for the window
        QTRY_COMPARE(saved.size(), 1);
        // Only the first update is stored so far. The position 12 of the pause is held back,
        // though its report has already gone out, because a pause has a report key of its own.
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
        // The row is in the database a moment before its signal: wait for the signal of the stop.
        QTRY_VERIFY(!saved.isEmpty() && saved.last().at(0).value<VideoHistoryRow>().position == 25);
        const VideoHistoryRow row = storedHistory(rig, lib.idValue(), u"v1"_s);
        // The row keeps whole seconds, whereas the drivers get microseconds: 3600 here, 3600000000
        // in a driver's event.
        QCOMPARE(row.duration, std::optional<qint64>(3600));
        QCOMPARE(row.groupName, u"Season 1"_s);
        QCOMPARE(row.indexName, u"S1E2"_s);
        QTRY_VERIFY(g_reports.contains(u"stopped 250000000 e2 sess src1"_s));
        // The count is taken here because the unpause before the stop may or may not have been
        // written on its own. What matters is that it no longer grows.
        const qsizetype writes = saved.size();
        // Ends the write window by hand. The key is made of library id and video id, for example
        // insertOrUpdate_1_v1 for library 1; if it didn't match the reporter's key, this check
        // would prove nothing.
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
        rig.reporter.updateHistory(lib, 3600s, PlaybackEvent::Kind::Progress, 0, 1, false, 100s, 0, video);
        // Follows without a turn of the event loop, so the write at 100 s can still be on its way
        // when the stop at 102 s comes in.
        rig.reporter.updateHistory(lib, 3600s, PlaybackEvent::Kind::Stop, 0, 1, true, 102s, 0, video);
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
        // A second reporter on the heap, sharing the rig's services, so that it can be destroyed
        // while the database and throttle it points to live on.
        auto reporter = std::make_unique<PlayProgressReporter>(PlayProgressReporter::Deps{&rig.drivers, &rig.throttle,
                                                                                          &rig.database});
        reporter->updateHistory(lib, 3600s, PlaybackEvent::Kind::Stop, 0, 1, true, 40s, 0,
                                episodeVideo(u"v8"_s, u"e2"_s));
        // No event loop runs between the update and this reset, so the continuation of the save
        // has to run after the reporter is gone.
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
        rig.reporter.updateHistory(lib, 3600s, PlaybackEvent::Kind::Stop, 0, 1, true, 40s, 0, video);
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(storedHistory(rig, lib.idValue(), u"v3"_s).position, 40);
        rig.reporter.updateHistory(lib, 3600s, PlaybackEvent::Kind::Stop, 0, 1, true, 41s, 0, video);
        QVERIFY(!rig.throttle.hasPending(saveKey)); // written now, not at the end of a window
        QTRY_COMPARE(saved.size(), 2);
        QCOMPARE(storedHistory(rig, lib.idValue(), u"v3"_s).position, 41);
        QTest::qWait(50); // no second stopped report follows
        // Compares the whole list, so a repeated stopped report would fail it even though the
        // position 41 has been stored.
        QCOMPARE(g_reports, QStringList{u"stopped 400000000 e2 sess src1"_s});

        // Once the window has passed, a stop is reported again.
        rig.throttle.cancel(u"updateHistory_"_s + QString::number(lib.idValue()) + u"_v3_stop"_s);
        // The cancelled key ends in the event kind, so only the report window for stops was
        // reopened. The history write needs no such help, since a stop is written at once.
        rig.reporter.updateHistory(lib, 3600s, PlaybackEvent::Kind::Stop, 0, 1, true, 42s, 0, video);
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
        // The first three rows run without a pause between events, so several writes are under way
        // at quit. The value expected is the position of the last event.
        QTest::newRow("stop behind an update on its way") << QStringList{u"timeupdate:100"_s, u"stop:102"_s} << 102;
        QTest::newRow("second stop behind the first") << QStringList{u"stop:50"_s, u"stop:51"_s} << 51;
        QTest::newRow("update, pause, stop together")
            << QStringList{u"timeupdate:10"_s, u"pause:11"_s, u"unpause:12"_s, u"stop:13"_s} << 13;
        // Here the first write must be finished before the pause comes, so that the pause is held
        // back by the window and exists only in memory when the services close.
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
                // Waiting turns the event loop, which lets the writes sent so far finish. In the
                // rows without this step nothing runs the loop before closing.
                QTRY_VERIFY(!saved.isEmpty());
                continue;
            }
            const QStringList parts = event.split(u':');
            rig.reporter.updateHistory(lib, 3600s, kindNamed(parts[0]), 0, 1, parts[0] == u"pause"_s,
                                       std::chrono::seconds(parts[1].toInt()), 0, video);
        }
        // The registry's close order at quit: later services first, no event loop in between.
        rig.reporter.onClose();
        // Comes second because the reporter writes through this database: positions it still holds
        // must be handed over before the database closes.
        rig.database.onClose();

        // The next start, on the same files.
        DatabaseService reopened{keyringlessDatabase()};
        QCoro::waitFor(reopened.init());
        VideoHistoryRepository history(reopened);
        const auto rows = QCoro::waitFor(history.getHistoryPage(1));
        QVERIFY2(rows.ok(), qPrintable(rows.error()));
        // Exactly one row, so neither overlapping writes nor the flush at quit may insert the item
        // a second time.
        QCOMPARE(rows.value().size(), 1);
        QCOMPARE(rows.value().first().libraryId, lib.idValue());
        QCOMPARE(rows.value().first().position, stored);
    }

    // What a driver is handed for a video event: the played entry, its link and the video. How a
    // server names them is the driver's business (tests/drivers).
    void videoEventsCarryTheirIds_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<int>("linkIndex");
        QTest::addColumn<QString>("expected");
        QTest::newRow("an episode playing its link")
            << u"timeupdate"_s << true << 0
            << u"timeupdate at 30000000 of 3600000000 paused 0 item e2 source src1 first src1 video v9 session sess"_s;
        QTest::newRow("a pause") << u"pause"_s << true << 0
                                 << u"pause at 30000000 of 3600000000 paused 1 item e2 source src1 first src1 video v9 "
                                    "session sess"_s;
        // Index 3 with a single link: the source is absent instead of falling back to src1, while
        // the first link is still handed over.
        QTest::newRow("a link index past the links")
            << u"unpause"_s << true << 3
            << u"unpause at 30000000 of 3600000000 paused 0 item e2 source - first src1 video v9 session sess"_s;
        // With the groups removed there is no entry to take ids from. Only the video id is left,
        // and the empty session gives the trailing space.
        QTest::newRow("a video without entries")
            << u"start"_s << false << 0
            << u"start at 30000000 of 3600000000 paused 0 item - source - first - video v9 session "_s;
    }
    void videoEventsCarryTheirIds()
    {
        QFETCH(QString, event);
        QFETCH(bool, withEntry);
        QFETCH(int, linkIndex);
        QFETCH(QString, expected);
        Rig rig;
        const LibraryBean lib = rig.add(LibraryType::FeiNiuMovie, u"s"_s, u"http://s"_s);
        VideoBean video = episodeVideo(u"v9"_s, u"e2"_s);
        if (!withEntry)
            video.groups.reset();
        // Position 30 s and duration 3600 s reach the driver as 30000000 and 3600000000 µs. The
        // paused flag is set for the pause row alone.
        rig.reporter.updateHistory(lib, 3600s, kindNamed(event), 0, 1, event == u"pause"_s, 30s, linkIndex, video);
        QTRY_COMPARE(g_reports, QStringList{expected});
    }

    void songsAndBooks()
    {
        Rig rig;
        const LibraryBean navidrome = rig.add(LibraryType::Navidrom, u"n"_s, u"http://n"_s);
        MusicBean song;
        song.id = u"s1"_s;
        // All four events are sent, but the fake notes only the start of a song, so one scrobble
        // is expected.
        for (const QString &e : {u"start"_s, u"timeupdate"_s, u"pause"_s, u"stop"_s})
            rig.reporter.reportPlayback(navidrome, 5s, kindNamed(e), false, song);
        QTRY_COMPARE(g_reports, QStringList{u"scrobble s1"_s});

        g_reports.clear();
        const LibraryBean books = rig.add(LibraryType::Audiobookshelf, u"b"_s, u"http://b"_s);
        // Five positions in one window: second 1 is sent at once, and 2 to 5 replace one another
        // while they wait.
        for (int second = 1; second <= 5; ++second)
            rig.reporter.syncProgress(books, u"ps"_s, second);
        QTRY_COMPARE(g_reports, QStringList{u"sync ps 1"_s});
        // Ends the window, whose key is library id and play session. Only the latest position, 5,
        // goes out; 2, 3 and 4 are never sent.
        rig.throttle.flush(QString::number(books.idValue()) + u"_ps"_s);
        QTRY_COMPARE(g_reports, (QStringList{u"sync ps 1"_s, u"sync ps 5"_s}));
    }
};

// Both classes use Q_OBJECT inside a .cpp file, so the generated .moc has to be included at the
// end, after their definitions.
TEST_CLASS(LibraryStoreTest);
TEST_CLASS(PlayProgressTest);
#include "tst_librarystore.moc"
