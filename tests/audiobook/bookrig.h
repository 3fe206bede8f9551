#pragma once

#include "audiobook/audiobookplayerservice.h"
#include "core/async/throttleutil.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/progress/playprogressreporter.h"
#include "library/records/librarytype.h"
#include "player/kplayer.h"
#include "support/fakeaudiobookshelfserver.h"
#include "support/scriptedaudioplayer.h"
#include "support/ffmpegmedia.h"
#include "support/tempxdg.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QJsonArray>
#include <QTest>

#include <chrono>
#include <memory>

// The token of the fake server's user; no log line may show it.
inline const QString kBookToken = QStringLiteral("abs-book-token-7f3e19");

// `library` signed in, as a library is once it was added; the fake forgets the sign-in's requests.
inline LibraryBean signedIn(DriverManager &drivers, const LibraryBean &library, FakeAudiobookshelfServer &fake)
{
    const auto answer = QCoro::waitFor(AudiobookFacade(drivers, library).login());
    fake.server().clearRequests();
    return answer.success && answer.data ? *answer.data : library;
}

// Another owner of the shared player (the music).
class OtherOwner : public AudioPlayerOwner
{
};

// A fake audiobookshelf server with one user and one book of three tracks (600, 300 and 900 s),
// the drivers, the real progress reporter (its throttle on a clock the test moves) and the
// audiobook player service over a shared player given by the test.
struct BookRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FakeAudiobookshelfServer fake;
    DriverManager drivers;
    ThrottleUtil throttle{ThrottleUtil::Clock::Manual};
    std::unique_ptr<PlayProgressReporter> reporter;
    ToastService toast;
    LibraryBean library;
    // The library is gone from the store while set.
    bool libraryGone = false;
    // The next library look-ups wait while set.
    bool holdLookups = false;
    int lookups = 0;
    std::unique_ptr<AudiobookPlayerService> service;

    explicit BookRig(SharedAudioPlayer *shared,
                     std::chrono::milliseconds syncWindow = PlayProgressReporter::Intervals::audiobookSync,
                     QList<int> durations = {600, 300, 900})
    {
        QCoro::waitFor(settings.init());
        fake.start();
        fake.addUser(QStringLiteral("alice"), QStringLiteral("pw-book"), kBookToken);
        fake.addLibrary(QStringLiteral("lib-books"), QStringLiteral("Books"),
                        {FakeAudiobookshelfServer::book(QStringLiteral("li_1"), QStringLiteral("The Book"))});
        fake.setSession(QStringLiteral("li_1"),
                        FakeAudiobookshelfServer::session(QStringLiteral("ps_1"), QStringLiteral("li_1"), durations,
                                                          0));
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, nullptr});
        PlayProgressReporter::Deps rd{&drivers, &throttle, nullptr};
        rd.audiobookSyncWindow = syncWindow;
        reporter = std::make_unique<PlayProgressReporter>(rd);
        library.id = 11;
        library.type = LibraryType::Audiobookshelf;
        library.name = QStringLiteral("abs");
        library.url = fake.baseUrl();
        library.account = QStringLiteral("alice");
        library.password = QStringLiteral("pw-book");
        library = signedIn(drivers, library, fake);

        AudiobookPlayerService::Deps deps;
        deps.settings = &settings;
        deps.drivers = &drivers;
        deps.findLibrary = [this](qint64 id) -> QCoro::Task<std::optional<LibraryBean>> {
            ++lookups;
            while (holdLookups)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            if (libraryGone || id != library.idValue())
                co_return std::nullopt;
            co_return library;
        };
        deps.reporter = [this] { return reporter.get(); };
        deps.toast = [this] { return &toast; };
        service = std::make_unique<AudiobookPlayerService>(std::move(deps));
        service->setAudioPlayer(shared);
        QCoro::waitFor(service->init());
    }
    ~BookRig() { service->setAudioPlayer(nullptr); }

    // The book as its play session answers it (the detail page's entry point).
    AudiobookDetailBean book()
    {
        AudiobookFacade facade(drivers, library);
        const auto started = QCoro::waitFor(facade.startPlaySession(QStringLiteral("li_1")));
        if (!started.success || !started.data)
            qWarning() << "no play session";
        return started.data.value_or(AudiobookDetailBean{});
    }

    // The currentTime of every sync the server received, in order.
    QList<double> syncs() const
    {
        QList<double> out;
        for (const QJsonObject &body : fake.syncBodies())
            out << body.value(QStringLiteral("currentTime")).toDouble();
        return out;
    }
};

// 20 s of a tone, the audio of every track.
inline QString bookTone()
{
    return FfmpegMedia::make(QStringLiteral("book-tone.mp3"),
                             {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("sine=f=330:d=20")});
}
