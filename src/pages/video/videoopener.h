#pragma once

#include "library/facade/openedvideo.h"
#include "library/records/videobean.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class DatabaseService;
class DriverManager;
class LoadingDialogService;
class SettingService;
class ToastService;
struct VideoHistoryRow;

// What a caller of openVideo chooses; -1 leaves an index to the item and the history. Both
// indexes must be given for either to count.
struct VideoOpenOptions
{
    int sourceIndex = -1;
    // The detail is not fetched when it is given.
    std::optional<VideoBean> item;
    bool forcePlay = false;
    int episodeIndex = -1;
    // What an earlier step of this item's road read (the detail page's): not read again.
    OpenedVideo opened;
};

// The one road from any page to a video: fetches the detail when the caller has none, chooses
// the play source and episode to start from (the caller's, the source's own resume point or the
// local history), then opens the detail page, or the player when "auto_play" is on or the
// caller forces playback. The loading dialog is up meanwhile and closes on every path. The
// library record and the history row it reads go on to the page it opens (OpenedVideo).
class VideoOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("VideoOpener is a service")
public:
    struct Deps
    {
        DatabaseService *database = nullptr;
        SettingService *settings = nullptr;
        DriverManager *drivers = nullptr;
        ToastService *toast = nullptr;
        LoadingDialogService *loadingDialog = nullptr;
        // Opens the player on (source index, episode index, item, what was read); answers
        // whether it opened.
        std::function<QCoro::Task<bool>(int, int, VideoBean, OpenedVideo)> openVideoPlayPage;
        // Opens the detail page of the item with what was read; answers whether it opened.
        std::function<bool(VideoBean, OpenedVideo)> openVideoDetailPage;
    };

    // A video's detail and the facade over the library record it was fetched with.
    struct Detail
    {
        std::optional<VideoBean> item;
        std::shared_ptr<VideoFacade> facade;
    };

    using Options = VideoOpenOptions;

    explicit VideoOpener(Deps deps, QObject *parent = nullptr);

    // Answers the item as it was opened, with its start point; none when nothing opened (no
    // library, no detail, or the page refused).
    QCoro::Task<std::optional<VideoBean>> openVideo(qint64 libraryId, QString videoId, Options options = {});

    // For QML: openVideo, not awaited. `options` may hold "sourceIndex", "episodeIndex" (numbers),
    // "forcePlay" (bool) and "item" (a VideoBean).
    Q_INVOKABLE void open(qint64 libraryId, const QString &videoId, const QVariantMap &options = {});

    // The video's detail from its library; no item (after a toast) when the library is missing or
    // the request failed without data.
    QCoro::Task<Detail> loadVideoDetail(qint64 libraryId, QString videoId);

    // The start point a history row gives `item`: its (group_index, play_index), unless the
    // episode there is not the one the row names (the list changed since): then the episode of
    // that name in the row's source, else in any source; the row's indexes when none has it.
    static void applyHistory(VideoBean &item, const VideoHistoryRow &row);

Q_SIGNALS:
    // openVideo ended; `opened` tells whether a page opened.
    void videoOpened(bool opened);

private:
    void toast(const QString &key) const;

    Deps m_deps;
};
