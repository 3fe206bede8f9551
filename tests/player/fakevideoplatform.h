/*
 * Stands in for a video plugin so that player tests can script it. The platform copies its `info`,
 * `nextInit` and `nextInitialized` into a controller at the moment it creates one, so a test sets
 * them beforehand and reaches the live controller through last(). Commands change `current`
 * silently; only report() emits changed(), so the test decides when listeners hear of a new state.
 * Apart from the speed setter, accepted commands also leave a line in `calls`, in call order.
 */
#pragma once

#include "player/engines/kvideocontroller.h"

#include <QList>
#include <QPointer>

// A scripted plugin controller: the test sets its state and decides what initialisation says.
class FakeVideoController : public KVideoController
{
    Q_OBJECT
public:
    explicit FakeVideoController(KControllerSource source, bool hasMediaInfo)
        : m_source(std::move(source))
        , m_hasMediaInfo(hasMediaInfo)
    {
    }

    KControllerSource source() const { return m_source; }
    InitResult initResult;
    // With false, initialize() returns `initResult` as it is, yet the state stays uninitialised: a
    // plugin that reports no error and still is not ready.
    bool initializedAfterInit = true;
    KControllerState current;
    KMediaInfo info;
    QList<int> activeAudio;
    QList<int> activeSubtitles;
    QStringList calls;

    // Replaces the whole state, so start from a copy of `current` to change one field. The
    // assignment comes first because a directly connected slot may call state() at once.
    void report(const KControllerState &state)
    {
        current = state;
        Q_EMIT changed();
    }

    QCoro::Task<InitResult> initialize() override
    {
        calls << QStringLiteral("initialize");
        // A result with `threw` set leaves the state uninitialised whatever `initializedAfterInit`
        // says.
        current.initialized = initializedAfterInit && !initResult.threw;
        co_return initResult;
    }
    KControllerState state() const override { return current; }
    QCoro::Task<> play() override
    {
        // QCoro tasks run as soon as they are called, so the log line and the new state are there
        // even if the caller does not await the task.
        calls << QStringLiteral("play");
        current.playing = true;
        co_return;
    }
    QCoro::Task<> pause() override
    {
        calls << QStringLiteral("pause");
        current.playing = false;
        co_return;
    }
    QCoro::Task<> seekTo(KDuration position) override
    {
        calls << QStringLiteral("seek %1").arg(position.count());
        current.position = position;
        co_return;
    }
    QCoro::Task<> setPlaybackSpeed(double speed) override
    {
        // Leaves no line in `calls`; check the speed through `current`.
        current.speed = speed;
        co_return;
    }
    QCoro::Task<> setVolume(double volume) override
    {
        calls << QStringLiteral("volume %1").arg(volume);
        current.volume = volume;
        co_return;
    }
    QCoro::Task<> dispose() override
    {
        calls << QStringLiteral("dispose");
        co_return;
    }

    std::optional<KMediaInfo> mediaInfo() const override
    {
        // Without media info the answer is nullopt even when `info` was filled, which differs from
        // an empty but present value.
        return m_hasMediaInfo ? std::optional<KMediaInfo>(info) : std::nullopt;
    }
    std::optional<QList<int>> activeAudioTracks() const override
    {
        return m_hasMediaInfo ? std::optional<QList<int>>(activeAudio) : std::nullopt;
    }
    std::optional<QList<int>> activeSubtitleTracks() const override
    {
        return m_hasMediaInfo ? std::optional<QList<int>>(activeSubtitles) : std::nullopt;
    }
    bool setActiveAudioTracks(const QList<int> &tracks) override
    {
        // A refused call returns before the log line, so `calls` holds accepted ones only.
        if (!m_hasMediaInfo)
            return false;
        // value(0) gives 0 for an empty list, so "audio 0" stands for no track as well as for
        // track 0; `activeAudio` tells them apart.
        calls << QStringLiteral("audio %1").arg(tracks.value(0));
        activeAudio = tracks;
        return true;
    }
    bool setActiveSubtitleTracks(const QList<int> &tracks) override
    {
        if (!m_hasMediaInfo)
            return false;
        calls << QStringLiteral("subtitle %1").arg(tracks.value(0));
        activeSubtitles = tracks;
        return true;
    }
    bool addExternalAudio(const QString &url) override
    {
        if (!m_hasMediaInfo)
            return false;
        calls << QStringLiteral("external audio ") + url;
        return true;
    }
    bool addExternalSubtitle(const QString &url) override
    {
        if (!m_hasMediaInfo)
            return false;
        calls << QStringLiteral("external subtitle ") + url;
        return true;
    }

private:
    KControllerSource m_source;
    bool m_hasMediaInfo;
};

// Hands out fake controllers and remembers them. Its media info comes from `info`.
class FakeVideoPlatform : public KVideoPlatform
{
public:
    FakeVideoPlatform(QString name, bool hasMediaInfo)
        : m_name(std::move(name))
        , m_hasMediaInfo(hasMediaInfo)
    {
    }
    QString name() const override { return m_name; }
    std::unique_ptr<KVideoController> createController(const KControllerSource &source) override
    {
        auto c = std::make_unique<FakeVideoController>(source, m_hasMediaInfo);
        c->info = info;
        c->initResult = nextInit;
        c->initializedAfterInit = nextInitialized;
        // The caller owns the controller. The QPointer turns null when it is destroyed, but the
        // entry stays, so the list's size still counts the controllers ever made.
        created.append(c.get());
        return c;
    }
    // Null when no controller was made yet, and also when the newest one is already destroyed.
    FakeVideoController *last() const { return created.isEmpty() ? nullptr : created.last().data(); }

    KMediaInfo info;
    KVideoController::InitResult nextInit;
    bool nextInitialized = true;
    QList<QPointer<FakeVideoController>> created;

private:
    QString m_name;
    bool m_hasMediaInfo;
};
