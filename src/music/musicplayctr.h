#pragma once

#include "music/browse/musicopeners.h"
#include "music/musicplayerservice.h"
#include "player/kplayer.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

// The play page's controller: the record disk's turn (one per 6 s, on while the music plays and
// held where it is otherwise) and the needle (300 ms onto the disk when playback starts, off it
// when it stops), following every change of the shared player's value. It also opens the artist
// and album pages of the current song. The view turns its disk with an animation of its own that
// starts and stops with `diskRunning`, so that no binding runs on each frame of the turn.
class MusicPlayCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the play page's route")
    Q_PROPERTY(MusicPlayerService *service READ service CONSTANT)
    // 0..1 of one turn.
    Q_PROPERTY(double diskValue READ diskValue NOTIFY diskValueChanged)
    Q_PROPERTY(bool diskRunning READ diskRunning NOTIFY diskRunningChanged)
    // The length of one turn, in ms.
    Q_PROPERTY(int diskTurnMs READ diskTurnMs CONSTANT)
    // 0 lifted off the disk, 1 on it.
    Q_PROPERTY(double needleValue READ needleValue NOTIFY needleValueChanged)
public:
    static constexpr int kDiskTurnMs = 6000;
    static constexpr int kNeedleMs = 300;

    MusicPlayCtr(MusicPlayerService *service, MusicRoutes routes, QObject *parent = nullptr);
    ~MusicPlayCtr() override;

    MusicPlayerService *service() const { return m_service; }
    double diskValue() const { return m_diskValue; }
    double needleValue() const { return m_needleValue; }
    bool diskRunning() const { return m_disk && m_disk->state() == QAbstractAnimation::Running; }
    static int diskTurnMs() { return kDiskTurnMs; }
    // Whether the controller follows the shared player just now.
    bool listening() const { return static_cast<bool>(m_playerLink); }

    // Makes the animations and starts following the shared player.
    void onInit();
    void onPlayerValue();
    // Playing: the disk runs on from where it is and the needle goes down; otherwise the disk
    // holds and the needle lifts.
    void syncDiskAnimation(bool playing);
    // Lets go of the shared player and the animations.
    void onClose();

    // "/artist_detail" and "/album_detail" of the current song's library; an empty or "null" id
    // opens nothing.
    Q_INVOKABLE bool openArtist(const QString &artistId);
    Q_INVOKABLE bool openAlbum();

Q_SIGNALS:
    void diskValueChanged();
    void diskRunningChanged();
    void needleValueChanged();

private:
    QPointer<MusicPlayerService> m_service;
    MusicRoutes m_routes;
    QPointer<KPlayer> m_player;
    QMetaObject::Connection m_playerLink;
    QVariantAnimation *m_disk = nullptr;
    QVariantAnimation *m_needle = nullptr;
    double m_diskValue = 0;
    double m_needleValue = 0;
    bool m_closed = false;
};
