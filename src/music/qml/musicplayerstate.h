#pragma once

#include "music/musicplayerservice.h"
#include "player/kplayer.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the play page and the music bar show of the music player and do with it: the current
// song's texts, the player's values while music owns it (zeros, the play icon and the saved speed
// otherwise) and the transport, speed, repeat, stop and seek intents. Player values follow every
// change of the shared player's value; the song texts follow the current song.
class MusicPlayerState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(MusicPlayerService *service READ service WRITE setService NOTIFY serviceChanged)
    // The shared player (the volume acts on it whoever owns it).
    Q_PROPERTY(KPlayer *sharedPlayer READ sharedPlayer NOTIFY serviceChanged)
    Q_PROPERTY(bool hasSong READ hasSong NOTIFY songChanged)
    // Empty without a song or a name.
    Q_PROPERTY(QString songName READ songName NOTIFY songChanged)
    // False without a song or without an artist list (an empty list is a list).
    Q_PROPERTY(bool hasArtists READ hasArtists NOTIFY songChanged)
    // One {id, name} per artist.
    Q_PROPERTY(QVariantList artists READ artists NOTIFY songChanged)
    Q_PROPERTY(QString artistNames READ artistNames NOTIFY songChanged)
    Q_PROPERTY(QString album READ album NOTIFY songChanged)
    Q_PROPERTY(QString albumId READ albumId NOTIFY songChanged)
    Q_PROPERTY(qint64 libraryId READ libraryId NOTIFY songChanged)
    Q_PROPERTY(QString libraryName READ libraryName NOTIFY songChanged)
    Q_PROPERTY(QString cover READ cover NOTIFY songChanged)
    Q_PROPERTY(int repeatType READ repeatType NOTIFY repeatTypeChanged)
    // Each group notifies only when one of its values changed, so the icons and the speed do not
    // re-evaluate on every position tick.
    Q_PROPERTY(bool playing READ playing NOTIFY playbackChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY progressChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY playbackChanged)
    Q_PROPERTY(qint64 bufferedMs READ bufferedMs NOTIFY progressChanged)
    Q_PROPERTY(double speed READ speed NOTIFY playbackChanged)
    Q_PROPERTY(double minSpeed READ minSpeed CONSTANT)
public:
    explicit MusicPlayerState(QObject *parent = nullptr);
    ~MusicPlayerState() override;

    MusicPlayerService *service() const { return m_service; }
    void setService(MusicPlayerService *service);
    KPlayer *sharedPlayer() const { return m_player; }

    bool hasSong() const;
    QString songName() const;
    bool hasArtists() const;
    QVariantList artists() const;
    QString artistNames() const;
    QString album() const;
    QString albumId() const;
    qint64 libraryId() const;
    QString libraryName() const;
    QString cover() const;
    int repeatType() const;
    bool playing() const;
    qint64 positionMs() const;
    qint64 durationMs() const;
    qint64 bufferedMs() const;
    double speed() const;
    double minSpeed() const;

    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void playPrevious();
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void changeSpeed(double speed);
    Q_INVOKABLE void switchRepeatType();
    // Stop and seek act only while music owns the shared player.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void seekToMs(double milliseconds);
    // Opens the play page when there is a current song; answers whether it asked.
    Q_INVOKABLE bool openPlayPage();

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void serviceChanged();
    void songChanged();
    void repeatTypeChanged();
    void playbackChanged();
    void progressChanged();

private:
    void start();
    void end();
    // Reads the player's values again and notifies the groups that changed.
    void refresh();

    struct Playback
    {
        bool playing = false;
        qint64 durationMs = 0;
        double speed = 1;
        bool operator==(const Playback &) const = default;
    };
    struct Progress
    {
        qint64 positionMs = 0;
        qint64 bufferedMs = 0;
        bool operator==(const Progress &) const = default;
    };
    Playback readPlayback() const;
    Progress readProgress() const;

    QPointer<MusicPlayerService> m_service;
    QPointer<KPlayer> m_player;
    QList<QMetaObject::Connection> m_links;
    bool m_complete = false;
    Playback m_playback;
    Progress m_progress;
};
