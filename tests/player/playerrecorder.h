#pragma once

#include "core/settings/settingservice.h"
#include "player/kplayer.h"
#include "player/engines/mdkplayerdriver.h"
#include "player/engines/mpvplugincontroller.h"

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

// libmpv options that make a dropped HTTP connection of engine `kind` fail at once: the network
// layer reconnects once, without waiting, where the engines' own settings retry for about ten
// seconds. The engine's other network options stay as they are (mpv's own reconnect defaults
// come before these; the MDK layer's list is its own with only the delay changed).
inline MpvOptionList noReconnectWaitOptions(const QString &kind)
{
    QByteArrayList list;
    if (kind == QStringLiteral("MDK")) {
        for (const auto &[name, value] : MpvPluginController::translateOptions(MdkPlayerDriver::optionMap(false))) {
            if (name == "stream-lavf-o")
                list = value.split(',');
        }
    }
    list.removeIf([](const QByteArray &entry) { return entry.startsWith("reconnect_delay_max="); });
    list.append("reconnect_delay_max=0");
    return {{"stream-lavf-o", list.join(',')}};
}

inline std::unique_ptr<KPlayer> makeTestPlayer(SettingService *settings, PlayerRecorder &rec,
                                               std::optional<KPlayerOptions> options = std::nullopt,
                                               VideoPlayerPlugin *plugin = nullptr,
                                               MpvOptionList mpvOptions = testMpvOptions())
{
    KPlayer::Deps deps;
    deps.settings = settings;
    deps.plugin = plugin;
    deps.mpvOptions = std::move(mpvOptions);
    auto player = std::make_unique<KPlayer>(deps, rec.callbacks(), options);
    rec.follow(player.get());
    return player;
}
