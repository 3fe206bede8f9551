#pragma once

#include <QCoroTask>
#include <QObject>

// The audiobook player: the current book and chapter and the player settings.
class AudiobookPlayerService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    double speed() const { return m_speed; }
    bool hasBook() const { return false; }

    // Loads "audio_player_setting" and applies its speed.
    QCoro::Task<> init();

private:
    double m_speed = 1.0;
};
