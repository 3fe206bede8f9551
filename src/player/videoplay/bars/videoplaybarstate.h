#pragma once

#include "player/api/ktracks.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class KPlayer;
class VideoCacheService;
class VideoPlayCtr;

// What the video player's bars and panels read from the page controller and ask of it. The page
// holds one, which all its bars and panels read; it follows the controller's item, indexes and
// player.
class VideoPlayBarState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("player/videoplay/videoplayctr.h")
    Q_MOC_INCLUDE("player/cache/mediacacheservice.h")
    Q_PROPERTY(VideoPlayCtr *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(KPlayer *player READ player NOTIFY controllerChanged)
    Q_PROPERTY(QString itemName READ itemName NOTIFY itemChanged)
    Q_PROPERTY(QString logo READ logo NOTIFY itemChanged)
    // The request headers of the item's library, for its images.
    Q_PROPERTY(QVariantMap logoHeaders READ logoHeaders NOTIFY itemChanged)
    // Source name, " - ", episode name; empty without play sources.
    Q_PROPERTY(QString extraText READ extraText NOTIFY itemChanged)
    // The play sources: [{name, episodes: [{id, name}]}].
    Q_PROPERTY(QVariantList sources READ sources NOTIFY itemChanged)
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY itemChanged)
    Q_PROPERTY(int episodeIndex READ episodeIndex NOTIFY itemChanged)
    // "1920x1080" while the engine reports a sized video track, else empty.
    Q_PROPERTY(QString resolutionText READ resolutionText NOTIFY resolutionChanged)
    // The video stream cache the speed badge follows.
    Q_PROPERTY(VideoCacheService *videoCache READ videoCache NOTIFY controllerChanged)
    // The controller's TV flag: the bottom bar has no full-screen button in TV mode.
    Q_PROPERTY(bool tvMode READ tvMode NOTIFY controllerChanged)
public:
    explicit VideoPlayBarState(QObject *parent = nullptr);

    VideoPlayCtr *controller() const;
    void setController(VideoPlayCtr *controller);
    KPlayer *player() const;
    QString itemName() const;
    QString logo() const;
    QVariantMap logoHeaders() const;
    QString extraText() const;
    QVariantList sources() const;
    int sourceIndex() const;
    int episodeIndex() const;
    QString resolutionText() const;
    VideoCacheService *videoCache() const;
    bool tvMode() const;

    Q_INVOKABLE void playPrevious();
    Q_INVOKABLE void playNext();

    // The entries of the track panels as they are now: [{label, current}]; the choice by index.
    Q_INVOKABLE QVariantList audioEntries();
    Q_INVOKABLE void chooseAudio(int index);
    Q_INVOKABLE QVariantList subtitleEntries();
    Q_INVOKABLE void chooseSubtitle(int index);

    // The media information panel: hasEntry, cover, name, premiereDate, synopsis, file, and
    // sections [{title, missing (text or ""), cards: [[line]]}] for video, audio and subtitles.
    Q_INVOKABLE QVariantMap mediaInfo() const;
    // The play-source cards of the current episode (PlayerBarTexts::playSourceCard).
    Q_INVOKABLE QVariantList playSources() const;
    // Restarts playback on link `index` unless it is the current one; answers whether it did.
    Q_INVOKABLE bool choosePlaySource(int index);

Q_SIGNALS:
    void controllerChanged();
    void itemChanged();
    void resolutionChanged();

private:
    void updateResolution();

    QPointer<VideoPlayCtr> m_ctr;
    QPointer<KPlayer> m_player;
    QMetaObject::Connection m_valueConnection;
    // Followed on every player change only while the resolution is shown (something is connected
    // to resolutionChanged); otherwise marked stale and read from the tracks when asked.
    mutable QString m_resolution;
    mutable bool m_resolutionStale = true;
    QList<KAudioTrack> m_audioEntries;
    QList<KSubtitleTrack> m_subtitleEntries;
};

// QML's handle on a KPlayer's commands (they are coroutines in C++).
class KPlayerCommands : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
public:
    using QObject::QObject;
    KPlayer *player() const { return m_player; }
    void setPlayer(KPlayer *player);

    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seekTo(double milliseconds);
    // 0..100; saved as the "volume" setting.
    Q_INVOKABLE void setVolume(double volume);

Q_SIGNALS:
    void playerChanged();

private:
    QPointer<KPlayer> m_player;
};

// The network speed badge's text: the rate of the video stream cache as formatByteCount and
// "/s", shown only while the cache says a stream is active.
class NetworkSpeedState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VideoCacheService *cacheService READ cacheService WRITE setCacheService NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    using QObject::QObject;
    VideoCacheService *cacheService() const;
    void setCacheService(VideoCacheService *service);
    bool active() const;
    QString text() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<VideoCacheService> m_service;
};
