#pragma once

#include "playerrecorder.h"
#include "support/tempxdg.h"

#include "player/engines/videoplayerplugin.h"

#include <QCoroTask>
#include <QTest>

#include <memory>
#include <optional>

// One KPlayer of a given kind on the real platforms (libmpv, the MDK layer, Qt Multimedia), with
// its own settings and a plugin of its own, recording everything it tells its owner.
struct EngineRig
{
    TempXdg xdg;
    SettingService settings;
    MpvOptionList mpvOptions;
    VideoPlayerPlugin plugin;
    PlayerRecorder rec;
    std::unique_ptr<KPlayer> player;

    // `extraMpvOptions` go to every libmpv player of the rig, after the tests' own.
    explicit EngineRig(const QString &kind, const MpvOptionList &extraMpvOptions = {})
        : mpvOptions(testMpvOptions() + extraMpvOptions)
        , plugin(mpvOptions)
    {
        player = makeTestPlayer(&settings, rec, options(kind), &plugin, mpvOptions);
    }

    static KPlayerOptions options(const QString &kind)
    {
        return KPlayerOptions{.kind = kind, .hardwareDecoding = false};
    }

    bool open(const QString &url, bool autoPlay = true, std::optional<KDuration> start = std::nullopt)
    {
        return QCoro::waitFor(player->open({}, autoPlay, url, start));
    }
};

// The engine kinds every behaviour of the contract holds for: mpv, the MDK layer, the system player.
inline const QStringList &engineKinds()
{
    static const QStringList kinds{QStringLiteral("MPV"), QStringLiteral("MDK"), QStringLiteral("EXO")};
    return kinds;
}

// A call that is awaited to its end in the background: `done` turns true when it returns.
struct Awaited
{
    bool done = false;
    std::optional<bool> result;
};

inline QCoro::Task<> awaitInto(QCoro::Task<bool> task, std::shared_ptr<Awaited> into)
{
    const bool r = co_await std::move(task);
    into->result = r;
    into->done = true;
}

inline QCoro::Task<> awaitInto(QCoro::Task<> task, std::shared_ptr<Awaited> into)
{
    co_await std::move(task);
    into->done = true;
}

// Starts `task` without waiting for it; the answer is read from the returned record.
template<typename T>
std::shared_ptr<Awaited> startAwaited(QCoro::Task<T> task)
{
    auto into = std::make_shared<Awaited>();
    awaitInto(std::move(task), into);
    return into;
}
