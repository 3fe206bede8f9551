// The audiobook player's cost per position event: one minute at 50 Hz (3,000 events) through
// AudiobookPlayerService::onPosition on a book of 1,000 tracks with the last one current, the
// real reporter and throttle, and a driver that only counts the syncs it is handed.
//
// Floor: the same loop handing the facade the position with the track's offset given as a
// constant. Beside it, a loop that finds the offset by walking the tracks before the current one
// on every event, as a per-event scan would.

#include "framestats.h"
#include "audiobook/audiobookplayerservice.h"
#include "core/async/throttleutil.h"
#include "library/driver/basedriver.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/driver/playbackreports.h"
#include "library/facade/libraryfacade.h"
#include "library/progress/playprogressreporter.h"
#include "support/scriptedaudioplayer.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kTracks = 1000;
constexpr int kCurrent = 999;
constexpr int kEvents = 3000; // 60 s at 50 Hz
constexpr int kRounds = 7;
constexpr auto kStep = 20ms;

int g_sends = 0;

// An audiobook server that only counts the positions it is told.
class CountingDriver : public BaseDriver, public AudiobookDriver, public PlaybackReports
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"CountingDriver"_s; }
    QCoro::Task<> report(PlaybackEvent) override
    {
        ++g_sends;
        co_return;
    }
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Figures
{
    double perEventUs = 0;
    int sends = 0;
};

// Runs `event(i)` for each event with the player's position moved on by 20 ms each time.
template<typename Event>
Figures run(ScriptedAudioPlayer &shared, ThrottleUtil &throttle, Event event)
{
    std::vector<double> rounds;
    int sends = 0;
    for (int r = 0; r < kRounds; ++r) {
        g_sends = 0;
        const double start = cpuSeconds();
        for (int i = 0; i < kEvents; ++i) {
            shared.setPosition(30.0 + 0.02 * i);
            event(i);
            throttle.advance(kStep);
        }
        const double spent = cpuSeconds() - start;
        throttle.advance(20s);
        rounds.push_back(spent);
        sends = g_sends;
    }
    return {benchMedian(rounds) / kEvents * 1e6, sends};
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    DriverManager drivers;
    drivers.registerDriver(11, [](DriverContext context) { return std::make_shared<CountingDriver>(context); });
    ThrottleUtil throttle(ThrottleUtil::Clock::Manual);
    PlayProgressReporter reporter(PlayProgressReporter::Deps{&drivers, &throttle, nullptr});
    LibraryBean library;
    library.id = 1;
    library.type = 11;
    library.url = u"http://127.0.0.1:9"_s;

    AudiobookDetailBean book;
    book.libraryId = 1;
    book.id = u"li_bench"_s;
    book.sessionId = u"ps_bench"_s;
    book.title = u"A long book"_s;
    for (int i = 0; i < kTracks; ++i) {
        AudiobookTrackBean t;
        t.id = QString::number(i + 1);
        t.fileName = u"part%1.mp3"_s.arg(i + 1);
        t.duration = 600 + i % 7;
        t.url = u"http://127.0.0.1:9/public/session/ps_bench/track/%1"_s.arg(i + 1);
        book.tracks << t;
    }

    ScriptedAudioPlayer shared;
    AudiobookPlayerService::Deps deps;
    deps.drivers = &drivers;
    deps.findLibrary = [library](qint64) -> QCoro::Task<std::optional<LibraryBean>> { co_return library; };
    deps.reporter = [&reporter] { return &reporter; };
    AudiobookPlayerService service(deps);
    service.setAudioPlayer(&shared);
    service.playBook(book, kCurrent);
    if (!QTest::qWaitFor([&] { return service.ownsPlayer() && service.facade(); }, 5000)) {
        std::fprintf(stderr, "the chapter did not open\n");
        return 1;
    }
    const qint64 offset = service.trackOffset(kCurrent);
    AudiobookFacade facade(drivers, library);

    const Figures measured = run(shared, throttle, [&](int) { service.onPosition(KDuration(0)); });
    const Figures floor = run(shared, throttle, [&](int) {
        const qint64 s = std::chrono::duration_cast<std::chrono::seconds>(shared.player()->value().position()).count();
        facade.syncProgress(&reporter, book.sessionId, double(offset + s));
    });
    const Figures scan = run(shared, throttle, [&](int) {
        qint64 walked = 0;
        for (const AudiobookTrackBean &t : book.tracks) {
            if (t.id == book.tracks.at(kCurrent).id)
                break;
            walked += t.duration;
        }
        const qint64 s = std::chrono::duration_cast<std::chrono::seconds>(shared.player()->value().position()).count();
        facade.syncProgress(&reporter, book.sessionId, double(walked + s));
    });

    const double seconds = double(kEvents) * std::chrono::duration<double>(kStep).count();
    std::printf("audiobook position events: %d over %.0f s of playback, book of %d tracks, track %d current\n", kEvents,
                seconds, kTracks, kCurrent);
    std::printf("(CPU time, median of %d rounds; each row sends %d, %d and %d syncs)\n", kRounds, measured.sends,
                floor.sends, scan.sends);
    const auto row = [seconds](const char *name, const Figures &f) {
        std::printf("  %-34s %8.2f us/event %8.3f ms CPU per s of playback\n", name, f.perEventUs,
                    f.perEventUs * kEvents / seconds / 1000.0);
    };
    row("onPosition (prefix sums)", measured);
    row("floor: offset given as a constant", floor);
    row("per-event scan of the tracks", scan);
    std::printf("  ratio to the floor: %.2f\n", measured.perEventUs / floor.perEventUs);
    service.setAudioPlayer(nullptr);
    return 0;
}
