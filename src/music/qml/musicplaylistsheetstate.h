#pragma once

#include "music/musicplayerservice.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// What the play list sheet does with the music queue: which row it opens at, starting a row's
// song and clearing the queue. The sheet owns it; the queue belongs to the music player.
class MusicPlayListSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MusicPlayerService *service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(MusicPlayListModel *playList READ playList NOTIFY serviceChanged)
public:
    using QObject::QObject;

    MusicPlayerService *service() const { return m_service; }
    void setService(MusicPlayerService *service);
    MusicPlayListModel *playList() const { return m_service ? m_service->playList() : nullptr; }

    // The first row whose song has the current song's id; 0 without a current song or such a row.
    Q_INVOKABLE int initialRow() const;
    // Plays the row's song without opening the play page.
    Q_INVOKABLE void playRow(int row);
    // Stops the music (when it owns the player), empties the queue and saves it.
    Q_INVOKABLE void clearPlayList();

Q_SIGNALS:
    void serviceChanged();

private:
    QPointer<MusicPlayerService> m_service;
};
