#pragma once

#include "music/lyrics/lyricscontroller.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

class KPlayer;
class MusicPlayerService;

// What a lyric panel follows: the music player's current song (its lyrics loaded into the panel's
// own controller every time the song is published, the same song again too) and the shared
// player's position, fed on every change of the player's value. It starts once its service is
// set and the panel is built, and lets go of the service, the player and the controller when it
// goes.
class LyricPanelState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(MusicPlayerService *service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(LyricsController *controller READ controller CONSTANT)
    Q_PROPERTY(bool hasLyrics READ hasLyrics NOTIFY hasLyricsChanged)
public:
    explicit LyricPanelState(QObject *parent = nullptr);
    ~LyricPanelState() override;

    MusicPlayerService *service() const { return m_service; }
    void setService(MusicPlayerService *service);
    LyricsController *controller() { return &m_controller; }
    bool hasLyrics() const { return m_hasLyrics; }

    // Sets the has-lyrics flag; with lyrics, loads them. Without, the controller keeps what it had.
    void loadSongLyrics(const std::optional<QString> &text);
    // Passes the music player's position (zero while another service owns the player).
    void feedPosition();
    // Whether the state listens to the shared player just now.
    bool listening() const { return static_cast<bool>(m_playerLink); }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void serviceChanged();
    void hasLyricsChanged();

protected:
    void start();
    void end();

    QPointer<MusicPlayerService> m_service;
    LyricsController m_controller;

private:
    bool m_complete = false;
    bool m_started = false;
    bool m_hasLyrics = false;
    // The observable workers started: the current-song worker.
    QList<QMetaObject::Connection> m_workers;
    QPointer<KPlayer> m_player;
    QMetaObject::Connection m_playerLink;
};

// The wide panel's state: a lyric panel that also plays the song from a chosen line.
class WideLyricPanelState : public LyricPanelState
{
    Q_OBJECT
    QML_ELEMENT
public:
    using LyricPanelState::LyricPanelState;

    // Ends choosing, moves the player to `startMs` and plays: resumes while the music player owns
    // the player, else starts the current song there.
    Q_INVOKABLE void playFromLine(qint64 startMs);
    QCoro::Task<> playFromLineTask(qint64 startMs);
};
