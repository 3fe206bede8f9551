#pragma once

#include "player/api/kplayerdriver.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

// What a plugin controller reports on every change.
struct KControllerState
{
    bool initialized = false;
    bool playing = false;
    bool completed = false;
    bool buffering = false;
    KDuration position{0};
    KDuration duration{0};
    QList<std::pair<KDuration, KDuration>> buffered; // start, end
    double volume = 1.0;                             // 0..1
    double speed = 1.0;
    QSizeF size{0, 0}; // the display size; 0x0 until the first frame's size is known
    std::optional<QString> error;

    // width / height once initialized with both non-zero, else 1.0.
    double aspectRatio() const
    {
        if (initialized && size.width() > 0 && size.height() > 0) {
            const double r = size.width() / size.height();
            if (r > 0)
                return r;
        }
        return 1.0;
    }
};

// One stream of the opened media, as the media info describes it.
struct KMediaStream
{
    int index = 0; // position in the container
    QMap<QString, QString> metadata{};
    QString codec{};
    int width = 0;
    int height = 0;
    double frameRate = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitRate = 0;
};

struct KMediaInfo
{
    QList<KMediaStream> video{};
    QList<KMediaStream> audio{};
    QList<KMediaStream> subtitle{};
};

// Where a controller plays from.
struct KControllerSource
{
    enum class Kind { Network, File };
    enum class View { Texture, Platform };
    Kind kind = Kind::File;
    QUrl url;     // network address
    QString path; // local path
    KHeaders headers;
    View view = View::Texture;
    bool mixWithOthers = true;
    bool allowBackgroundPlayback = true;
    bool verifyCertificates = true; // "is_https_verify"
};

// One video controller of the video-player plugin: plays one media.
// Track calls answer nullopt / false where the platform has no media info (a state error).
class KVideoController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    struct InitResult
    {
        bool threw = false; // initialisation failed with `error`
        QString error{};
    };

    virtual QCoro::Task<InitResult> initialize() = 0;
    virtual KControllerState state() const = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> seekTo(KDuration position) = 0;
    virtual QCoro::Task<> setPlaybackSpeed(double speed) = 0;
    virtual QCoro::Task<> setVolume(double volume) = 0; // 0..1
    virtual QCoro::Task<> dispose() = 0;

    virtual std::optional<KMediaInfo> mediaInfo() const = 0;
    virtual std::optional<QList<int>> activeAudioTracks() const = 0;
    virtual std::optional<QList<int>> activeSubtitleTracks() const = 0;
    virtual bool setActiveAudioTracks(const QList<int> &tracks) = 0;
    virtual bool setActiveSubtitleTracks(const QList<int> &tracks) = 0;
    virtual bool addExternalAudio(const QString &url) = 0;
    virtual bool addExternalSubtitle(const QString &url) = 0;

    // The latest decoded picture (null before the first one).
    virtual QImage currentFrame() const { return {}; }

Q_SIGNALS:
    void changed();
    void frameChanged();
};

// Makes the controllers of one platform (the system player, or the MDK layer).
class KVideoPlatform
{
public:
    virtual ~KVideoPlatform() = default;
    virtual QString name() const = 0;
    virtual std::unique_ptr<KVideoController> createController(const KControllerSource &source) = 0;
};
