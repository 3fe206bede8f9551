#pragma once

#include "core/settings/settingservice.h"
#include "player/kplayer.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

// Records what a KPlayer tells its owner: every value and every callback.
struct PlayerRecorder
{
    QList<KPlayerValue> values;
    QList<KDuration> durations;
    QList<KDuration> positions;
    QList<bool> playing;
    QStringList errors;
    int completed = 0;

    KPlayerCallbacks callbacks()
    {
        KPlayerCallbacks c;
        c.onDuration = [this](KDuration d) { durations.append(d); };
        c.onError = [this](const QString &e) { errors.append(e); };
        c.onPosition = [this](KDuration p) { positions.append(p); };
        c.onPlayingChanged = [this](bool p) { playing.append(p); };
        c.onCompleted = [this] { ++completed; };
        return c;
    }

    void follow(KPlayer *player)
    {
        QObject::connect(player, &KPlayer::valueChanged, player, [this](const KPlayerValue &v) { values.append(v); });
    }
};

// libmpv without a sound device.
inline MpvOptionList testMpvOptions()
{
    return {{"ao", "null"}};
}

inline std::unique_ptr<KPlayer> makeTestPlayer(SettingService *settings, PlayerRecorder &rec,
                                               std::optional<KPlayerOptions> options = std::nullopt,
                                               VideoPlayerPlugin *plugin = nullptr)
{
    KPlayer::Deps deps;
    deps.settings = settings;
    deps.plugin = plugin;
    deps.mpvOptions = testMpvOptions();
    auto player = std::make_unique<KPlayer>(deps, rec.callbacks(), options);
    rec.follow(player.get());
    return player;
}
