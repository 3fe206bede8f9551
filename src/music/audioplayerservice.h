#pragma once

#include <QCoroTask>
#include <QObject>

// Stub, until the music and audiobook playback is built: the one audio player that music and
// audiobooks will share. It holds no player and no media-controls handler yet; init() builds
// neither and only logs that it did nothing.
class AudioPlayerService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False: no player is built yet.
    bool hasPlayer() const { return m_playerBuilt; }
    qint64 storedDuration() const { return m_duration; }

    // Logs one debug line saying that no player is built.
    QCoro::Task<> init();

private:
    bool m_playerBuilt = false;
    qint64 m_duration = 0;
};
