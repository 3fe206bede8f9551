#pragma once

#include "core/async/throttleutil.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/progress/playprogressreporter.h"
#include "music/audioplayerservice.h"
#include "music/musicplayerservice.h"
#include "music/queue/musicplaylistcodec.h"
#include "player/engines/mpvplayerdriver.h"
#include "player/kplayer.h"
#include "sinemedia.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"
#include "testowner.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The music player over the real shared player (libmpv, ao=null), the built-in drivers, the
// progress reporter and a library table the test fills; an audiobook test owner shares the player.
// A song host serves the sine tones at "/a.mp3" and "/b.mp3".
struct MusicQueueRig
{
    TempXdg xdg;
    std::unique_ptr<SettingService> settings;
    std::unique_ptr<HttpClientFactory> http;
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    ThrottleUtil throttle;
    std::unique_ptr<PlayProgressReporter> reporter;
    std::unique_ptr<AudioPlayerService> audio;
    std::unique_ptr<MusicPlayerService> music;
    TestOwner audiobook{QStringLiteral("audiobook")};
    FixtureServer songHost;
    QHash<qint64, LibraryBean> libraries;
    QStringList toasts;
    int pageOpens = 0;

    // `mpvOptions` go to the shared player beside ao=null.
    explicit MusicQueueRig(const MpvOptionList &mpvOptions = {})
    {
        ua.setAgent(QStringLiteral("general-agent"));
        mbua.setAgent(QStringLiteral("media-agent"));
        songHost.listen();
        for (const auto &[path, file] : {std::pair{QStringLiteral("/a.mp3"), SineMedia::a()},
                                         std::pair{QStringLiteral("/b.mp3"), SineMedia::b()}}) {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            songHost.route("*", path, FixtureResponse{200, {{"Content-Type", "audio/mpeg"}}, f.readAll()});
        }
        openSettings();
        AudioPlayerService::Deps deps;
        deps.settings = settings.get();
        deps.mpvOptions = MpvOptionList{{"ao", "null"}} + mpvOptions;
        audio = std::make_unique<AudioPlayerService>(std::move(deps));
        QCoro::waitFor(audio->init());
        audio->ensurePlayer();
        audiobook.setAudioPlayer(audio.get());
        makeMusic();
    }

    ~MusicQueueRig()
    {
        music.reset();
        audiobook.setAudioPlayer(nullptr);
        audio->onClose();
        audio.reset();
        http->closeAllAndSettle();
    }

    void openSettings()
    {
        settings = std::make_unique<SettingService>();
        QCoro::waitFor(settings->init());
        http = std::make_unique<HttpClientFactory>(settings.get());
        drivers.clear();
        registerBuiltinDrivers(drivers, services());
        reporter = std::make_unique<PlayProgressReporter>(PlayProgressReporter::Deps{&drivers, &throttle, nullptr});
    }

    DriverServices services() { return DriverServices{http.get(), settings.get(), &ua, &mbua}; }

    // A new music player over the same settings, as at a start of the program (not started yet).
    void makeMusic()
    {
        music.reset();
        MusicPlayerService::Deps deps;
        deps.settings = settings.get();
        deps.drivers = &drivers;
        deps.services = services();
        deps.loadLibrary = [this](qint64 id) -> QCoro::Task<std::optional<LibraryBean>> {
            const auto found = libraries.constFind(id);
            co_return found == libraries.constEnd() ? std::nullopt : std::optional<LibraryBean>(*found);
        };
        deps.reporter = [this] { return reporter.get(); };
        deps.toast = [this](const QString &message) { toasts << message; };
        deps.openPlayPage = [this] { ++pageOpens; };
        music = std::make_unique<MusicPlayerService>(std::move(deps));
        music->setAudioPlayer(audio.get());
    }

    LibraryBean &addLibrary(qint64 id, int type, const QString &url)
    {
        LibraryBean l;
        l.id = id;
        l.type = type;
        l.name = QStringLiteral("library %1").arg(id);
        l.url = url;
        libraries.insert(id, l);
        return libraries[id];
    }

    // A local-folder library over the folder of the sine tones, and songs of it that carry their
    // address and lyrics (nothing to ask for): the first tone for even indexes, the second for odd.
    QList<MusicBean> localSongs(int count, qint64 libraryId = 10)
    {
        if (!libraries.contains(libraryId))
            addLibrary(libraryId, 10, QFileInfo(SineMedia::a()).absolutePath());
        QList<MusicBean> songs;
        for (int i = 0; i < count; ++i) {
            MusicBean s;
            s.libraryId = libraryId;
            s.libraryName = QStringLiteral("local");
            s.id = QStringLiteral("song-%1").arg(i + 1);
            s.name = QStringLiteral("Song %1").arg(i + 1);
            s.url = i % 2 == 0 ? SineMedia::a() : SineMedia::b();
            s.lyrics = QStringLiteral("[00:01.00]line %1").arg(i + 1);
            songs.append(s);
        }
        return songs;
    }

    // Waits for the next play that reaches its end; answers (index, played).
    static std::optional<std::pair<int, bool>> waitPlay(QSignalSpy &spy, int timeoutMs = 15000)
    {
        if (spy.isEmpty() && !spy.wait(timeoutMs))
            return std::nullopt;
        const QList<QVariant> args = spy.takeFirst();
        return std::pair{args.at(0).toInt(), args.at(1).toBool()};
    }

    KPlayer *player() const { return audio->player(); }
    QString mpvPath() const
    {
        auto *mpv = static_cast<MpvPlayerDriver *>(player()->driver());
        return mpv->player()->getPropertyNow("path").toString();
    }
    QList<MusicBean> saved() const
    {
        QString error;
        return MusicPlayListCodec::decode(settings->getMusicPlayListText(), &error);
    }
};
