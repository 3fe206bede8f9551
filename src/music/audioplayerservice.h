#pragma once

#include <QCoroTask>
#include <QObject>

// The one audio player shared by music and audiobooks. The player and the media-controls handler
// are built by init().
class AudioPlayerService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool hasPlayer() const { return m_playerBuilt; }
    qint64 storedDuration() const { return m_duration; }

    QCoro::Task<> init();

private:
    bool m_playerBuilt = false;
    qint64 m_duration = 0;
};
