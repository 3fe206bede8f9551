#pragma once

#include <QCoroTask>
#include <QObject>

#include "player/audioplayerowner.h"

// Stub, until music playback is built: the music play queue and its player settings. It holds the
// initial settings only (repeat mode 1, speed 1, repeat type 1) and an always empty queue; init()
// restores and applies nothing and only logs that it did nothing.
class MusicPlayerService : public QObject, public AudioPlayerOwner
{
    Q_OBJECT
    Q_PROPERTY(int repeatMode READ repeatMode NOTIFY repeatModeChanged)
public:
    using QObject::QObject;

    int repeatMode() const { return m_repeatMode; }
    double speed() const { return m_speed; }
    int repeatType() const { return m_repeatType; }
    // Always 0 and false: there is no queue yet.
    qsizetype queueSize() const { return 0; }
    bool hasCurrentSong() const { return false; }

    // Logs one debug line saying that nothing was restored.
    QCoro::Task<> init();
    // Never the owner yet: nothing to pause.
    QCoro::Task<> pauseIfOwner() override { co_return; }

Q_SIGNALS:
    void repeatModeChanged();

private:
    int m_repeatMode = 1;
    double m_speed = 1.0;
    int m_repeatType = 1;
};
