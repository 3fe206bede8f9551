#pragma once

#include <QCoroTask>
#include <QObject>

#include "player/api/audioplayerowner.h"

// Stub, until audiobook playback is built: the audiobook player. It holds no book and no chapter
// and the initial speed 1; init() reads no settings and only logs that it did nothing.
class AudiobookPlayerService : public QObject, public AudioPlayerOwner
{
    Q_OBJECT
public:
    using QObject::QObject;

    double speed() const { return m_speed; }
    // Always false: there is no player yet.
    bool hasBook() const { return false; }

    // Logs one debug line saying that no settings were read.
    QCoro::Task<> init();

private:
    double m_speed = 1.0;
};
