#pragma once

#include <QCoroTask>
#include <QObject>

// The music play queue and its player settings.
class MusicPlayerService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int repeatMode READ repeatMode NOTIFY repeatModeChanged)
public:
    using QObject::QObject;

    int repeatMode() const { return m_repeatMode; }
    double speed() const { return m_speed; }
    int repeatType() const { return m_repeatType; }
    qsizetype queueSize() const { return 0; }
    bool hasCurrentSong() const { return false; }

    // Restores the saved queue and position without playing; applies speed and repeat mode.
    QCoro::Task<> init();

Q_SIGNALS:
    void repeatModeChanged();

private:
    int m_repeatMode = 1;
    double m_speed = 1.0;
    int m_repeatType = 1;
};
