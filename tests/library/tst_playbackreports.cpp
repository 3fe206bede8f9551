#include "core/async/throttleutil.h"
#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/driver/playbackreports.h"
#include "library/progress/playprogressreporter.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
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

using Kind = PlaybackEvent::Kind;

// Everything the fake server was told, one line each: the event's name and its position (s).
QStringList g_told;

QString secondsText(std::chrono::microseconds d)
{
    return QString::number(static_cast<double>(d.count()) / 1e6);
}

// A server told of videos, songs and books alike.
class FakeReportServer : public BaseDriver, public VideoDriver, public PlaybackReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"FakeReportServer"_s; }
    QCoro::Task<> report(PlaybackEvent e) override
    {
        g_told << playbackEventName(e.kind) + u' ' + secondsText(e.position);
        co_return;
    }
};

struct Rig
{
    TempXdg xdg;
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    DriverManager drivers;
    ThrottleUtil throttle{ThrottleUtil::Clock::Manual};
    PlayProgressReporter reporter{PlayProgressReporter::Deps{&drivers, &throttle, &database}};
    LibraryBean library;
    VideoBean video;
    MusicBean song;

    Rig()
    {
        g_told.clear();
        QCoro::waitFor(database.init());
        for (int type : {int(LibraryType::Emby), int(LibraryType::Audiobookshelf)})
            drivers.registerDriver(type,
                                   [](DriverContext c) { return std::make_shared<FakeReportServer>(std::move(c)); });
        LibraryBean l;
        l.type = LibraryType::Emby;
        l.name = u"emby"_s;
        l.url = u"http://emby"_s;
        library = QCoro::waitFor(LibraryRepository(database, &settings).insertLibrary(l)).value();
        video.id = u"v1"_s;
        video.name = u"Film"_s;
        VideoPlayBean entry;
        entry.id = u"e1"_s;
        VideoGroupBean group;
        group.episodes = {entry};
        video.groups = QList<VideoGroupBean>{group};
        song.id = u"s1"_s;
    }
    ~Rig() { reporter.onClose(); }
};

// Plays `steps` through the reporter as the players hand events in: the position moves only
// while playing, and "play N" gives N seconds of positions at 4 Hz. After each event and each
// step of the clock the history writes it caused have landed.
//   start | pause | unpause | stop   the event at the current position
//   play N                           N s of positions, one each 250 ms
//   wait N                           N s without events
void run(Rig &rig, const QString &media, const QStringList &steps)
{
    std::chrono::milliseconds position{0};
    bool paused = false;
    const auto settle = [&rig] { QTRY_VERIFY(!rig.reporter.isWriting()); };
    const auto tell = [&](Kind kind) {
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(position);
        if (media == u"video"_s)
            rig.reporter.updateHistory(rig.library, 3600s, kind, 0, 0, paused, at, 0, rig.video);
        else if (media == u"song"_s)
            rig.reporter.reportPlayback(rig.library, at, kind, paused, rig.song);
        else if (kind == Kind::Progress)
            rig.reporter.syncProgress(
                rig.library, u"ps"_s,
                static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(at).count()));
        settle();
    };
    for (const QString &step : steps) {
        const QStringList parts = step.split(u' ');
        const QString &name = parts.first();
        const int count = parts.size() > 1 ? parts.at(1).toInt() : 0;
        if (name == u"play"_s) {
            for (int i = 0; i < count * 4; ++i) {
                tell(Kind::Progress);
                rig.throttle.advance(250ms);
                settle();
                position += 250ms;
            }
        } else if (name == u"wait"_s) {
            rig.throttle.advance(std::chrono::seconds(count));
            settle();
        } else {
            const Kind kind = name == u"start"_s     ? Kind::Start
                              : name == u"pause"_s   ? Kind::Pause
                              : name == u"unpause"_s ? Kind::Unpause
                                                     : Kind::Stop;
            paused = kind == Kind::Pause || kind == Kind::Stop;
            tell(kind);
        }
    }
    // Every window ends: writes and syncs kept for a window's end go.
    rig.throttle.advance(60s);
    settle();
}

QStringList told(const QString &event, const QList<double> &positions)
{
    QStringList lines;
    for (double p : positions)
        lines << event + u' ' + QString::number(p);
    return lines;
}

QList<double> every(double from, double step, double to)
{
    QList<double> list;
    for (double p = from; p <= to; p += step)
        list << p;
    return list;
}

} // namespace

// A minute of playback at 4 position events a second through the reporter, on a clock the test
// moves: what the server is told and what the history holds, event by event (README "Playback
// reports").
class PlaybackReportTableTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aMinuteOfPlayback_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QList<qint64>>("written"); // the history positions, in the order written
        QTest::addColumn<int>("lookUps");           // reads of the item's stored row

        // Each 5 s window's first position, all written; the history's first window keeps the
        // progress sample of 0 s for its end, its second that of 5 s.
        const QStringList samples = told(u"timeupdate"_s, every(0, 5, 55));
        const QList<qint64> writes{0, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55};
        QTest::newRow("video positions") << u"video"_s << QStringList{u"start"_s, u"play 60"_s}
                                         << QStringList{u"start 0"_s} + samples << writes << 1;
        QTest::newRow("video stopped at the end")
            << u"video"_s << QStringList{u"start"_s, u"play 60"_s, u"stop"_s}
            << QStringList{u"start 0"_s} + samples + QStringList{u"stop 60"_s} << writes + QList<qint64>{60} << 1;
        // Completion, then the page closes: one stopped report, both positions written, and the
        // second stop (a burst of its own) looks the row up again.
        QTest::newRow("video stopped twice")
            << u"video"_s << QStringList{u"start"_s, u"play 60"_s, u"stop"_s, u"wait 1"_s, u"stop"_s}
            << QStringList{u"start 0"_s} + samples + QStringList{u"stop 60"_s} << writes + QList<qint64>{60, 60} << 2;
        // Paused at 22 s for 10 s. The pause is written at the end of the history window the
        // sample of 20 s opened; the first position after the unpause is a new progress window's
        // sample, kept for the end of the history window the unpause opened.
        QTest::newRow("video paused for 10 s")
            << u"video"_s << QStringList{u"start"_s, u"play 22"_s, u"pause"_s, u"wait 10"_s, u"unpause"_s, u"play 28"_s}
            << QStringList{u"start 0"_s} + told(u"timeupdate"_s, every(0, 5, 20))
                   + QStringList{u"pause 22"_s, u"unpause 22"_s} + told(u"timeupdate"_s, every(22, 5, 47))
            << QList<qint64>{0, 0, 5, 10, 15, 20, 22, 22, 22, 27, 32, 37, 42, 47} << 1;
        // Every song event once per 3 s; songs have no local history.
        QTest::newRow("song") << u"song"_s << QStringList{u"start"_s, u"play 60"_s, u"stop"_s}
                              << QStringList{u"start 0"_s} + told(u"timeupdate"_s, every(0, 3, 57))
                                     + QStringList{u"stop 60"_s}
                              << QList<qint64>{} << 0;
        // A book's whole seconds once per 10 s, the latest of each window at its end.
        QTest::newRow("book") << u"book"_s << QStringList{u"play 60"_s}
                              << told(u"timeupdate"_s, {0, 9, 19, 29, 39, 49, 59}) << QList<qint64>{} << 0;
    }
    void aMinuteOfPlayback()
    {
        QFETCH(QString, media);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, server);
        QFETCH(QList<qint64>, written);
        QFETCH(int, lookUps);
        Rig rig;
        if (media == u"book"_s) {
            LibraryBean books;
            books.type = LibraryType::Audiobookshelf;
            books.name = u"books"_s;
            books.url = u"http://books"_s;
            rig.library = QCoro::waitFor(LibraryRepository(rig.database, &rig.settings).insertLibrary(books)).value();
        }
        VideoHistoryRepository history(rig.database);
        if (media == u"video"_s) {
            // Watched before: the first write updates that row.
            VideoHistoryRow before;
            before.libraryId = rig.library.idValue();
            before.videoId = rig.video.id;
            before.position = 600;
            QVERIFY(QCoro::waitFor(history.save(before)).ok());
        }
        QSignalSpy saved(&rig.reporter, &PlayProgressReporter::historySaved);
        LogCapture log;

        run(rig, media, steps);

        QCOMPARE(g_told, server);
        QList<qint64> positions;
        for (const QList<QVariant> &args : std::as_const(saved))
            positions << args.at(0).value<VideoHistoryRow>().position;
        QCOMPARE(positions, written);
        QCOMPARE(log.count(u"查询到播放记录"_s), lookUps);
        const auto rows = QCoro::waitFor(history.getHistoryPage(1));
        QVERIFY(rows.ok());
        if (media != u"video"_s) {
            QVERIFY(rows.value().isEmpty());
            return;
        }
        QCOMPARE(rows.value().size(), 1);
        QCOMPARE(rows.value().first().position, written.last());
        QCOMPARE(rows.value().first().duration, std::optional<qint64>(3600));
    }
};

TEST_CLASS(PlaybackReportTableTest);
#include "tst_playbackreports.moc"
