#pragma once

#include <QCoroTask>
#include <QObject>

#include "library/records/musicbean.h"
#include "player/api/audioplayerowner.h"

#include <QList>

// Stub, until music playback is built: the music play queue and its player settings. It holds the
// initial settings only (repeat mode 1, speed 1, repeat type 1) and the play list last handed over
// with its start index; nothing plays yet. init() restores and applies nothing and only logs that
// it did nothing.
class MusicPlayerService : public QObject, public AudioPlayerOwner
{
    Q_OBJECT
    Q_PROPERTY(int repeatMode READ repeatMode NOTIFY repeatModeChanged)
public:
    using QObject::QObject;

    int repeatMode() const { return m_repeatMode; }
    double speed() const { return m_speed; }
    int repeatType() const { return m_repeatType; }
    // The play list handed over last and the index of its song to play (0 when the index given
    // lay outside the list). Nothing plays yet, so there is no current song.
    qsizetype queueSize() const { return m_playList.size(); }
    const QList<MusicBean> &playList() const { return m_playList; }
    int currentIndex() const { return m_currentIndex; }
    bool hasCurrentSong() const { return false; }

    // Replaces the play list and takes the song at `startIndex` as the one to play; an index
    // outside the list takes the first.
    void playMusicList(int startIndex, QList<MusicBean> list);

    // Logs one debug line saying that nothing was restored.
    QCoro::Task<> init();

Q_SIGNALS:
    void repeatModeChanged();
    void playListChanged();

private:
    int m_repeatMode = 1;
    double m_speed = 1.0;
    int m_repeatType = 1;
    QList<MusicBean> m_playList;
    int m_currentIndex = 0;
};
