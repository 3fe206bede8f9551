#pragma once

#include "core/util/pagestatebean.h"
#include "library/facade/libraryfacade.h"
#include "library/facade/openedvideo.h"
#include "library/records/librarybean.h"
#include "library/records/videobean.h"

#include <QHash>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class DatabaseService;
class DriverManager;
class PlayProgressReporter;
class SettingService;
class ToastService;
class VideoOpener;

// The controller of the video detail page: the video it shows, its library and that library's
// facade (the page's image headers). Every play of the page goes through the opener, forced.
//
// The current episode follows the player: each history row written for this video (the player
// moving on to the next episode by itself, its stop when it closes) makes the row's episode the
// current one, and marks how far it was watched beside what the server said of each episode.
class VideoDetailCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the video opener")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    Q_PROPERTY(VideoBean video READ video NOTIFY videoChanged)
    // The library's type code; 0 until the library is read.
    Q_PROPERTY(int libraryType READ libraryType NOTIFY stateChanged)
    // Episodes show as cards with pictures for the media servers, as name chips otherwise.
    Q_PROPERTY(bool episodeCards READ episodeCards NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap imageHeaders READ imageHeaders NOTIFY stateChanged)
    // [{text, icon}] with icon "", "star" or "tomato"; no empty or "null" texts.
    Q_PROPERTY(QVariantList factChips READ factChips NOTIFY videoChanged)
    // [{name, episodes: [{id, name, cover, overview, premiereDate, watched, progress}]}]; watched
    // when seen to its end, progress the part seen (0 to 1) of an episode begun and not finished.
    Q_PROPERTY(QVariantList sources READ sources NOTIFY videoChanged)
    // [{name, avatar}].
    Q_PROPERTY(QVariantList directors READ directors NOTIFY videoChanged)
    Q_PROPERTY(QVariantList actors READ actors NOTIFY videoChanged)
    Q_PROPERTY(int groupIndex READ groupIndex NOTIFY videoChanged)
    Q_PROPERTY(int playIndex READ playIndex NOTIFY videoChanged)
public:
    struct Deps
    {
        DatabaseService *database = nullptr;
        SettingService *settings = nullptr;
        DriverManager *drivers = nullptr;
        ToastService *toast = nullptr;
        VideoOpener *opener = nullptr;
        // Tells of the history rows the player writes; none: the page learns only its own plays.
        PlayProgressReporter *reporter = nullptr;
    };

    explicit VideoDetailCtr(Deps deps, QObject *parent = nullptr);
    ~VideoDetailCtr() override;

    // Takes the video and what its opening read: MAIN at once with the facade handed along,
    // else the library is read (loadLibrary). The first play hands the history row on.
    void setVideo(VideoBean video, OpenedVideo opened = {});
    // MAIN with the library and its facade, or ERROR "query_library_fail" without it.
    QCoro::Task<> loadLibrary();
    // The error view's retry: LOADING, then the library is read again.
    Q_INVOKABLE void retry();

    // The play button: the video's own start point decides.
    Q_INVOKABLE void play();
    // An episode of the page (card, chip or the episode dialog).
    Q_INVOKABLE void playEpisode(int sourceIndex, int episodeIndex);
    // The button beside play, whose feature is not there yet.
    Q_INVOKABLE void showDeveloping();

    const PageStateBean &state() const { return m_state; }
    const std::optional<LibraryBean> &library() const { return m_library; }
    VideoFacade *facade() const { return m_facade.get(); }
    const VideoBean &video() const { return m_video; }
    int libraryType() const { return m_library ? m_library->typeCode() : 0; }
    bool episodeCards() const;
    QVariantMap imageHeaders() const;
    // The headers of a picture at `address`: a drive's cookie goes only to the hosts its play
    // links may reach, never to another image host.
    Q_INVOKABLE QVariantMap imageHeadersFor(const QString &address) const;
    QVariantList factChips() const;
    QVariantList sources() const;
    QVariantList directors() const;
    QVariantList actors() const;
    int groupIndex() const { return m_video.groupIndex.value_or(0); }
    int playIndex() const { return m_video.playIndex.value_or(0); }

    // A history row was written; one of this video moves the current episode to the row's.
    void onHistorySaved(const VideoHistoryRow &row);

Q_SIGNALS:
    void stateChanged();
    void videoChanged();
    // The current episode (groupIndex, playIndex) moved; videoChanged comes too.
    void currentEpisodeChanged();
    // A play of the page ended; `opened` tells whether the player opened.
    void playFinished(bool opened);

private:
    void setState(PageStateBean state);
    void startPlay(int sourceIndex, int episodeIndex);
    // Makes (group, episode) the current episode; answers whether it moved.
    bool setCurrent(std::optional<int> groupIndex, std::optional<int> playIndex);
    // Keeps how far the row's episode was watched.
    void noteProgress(const VideoHistoryRow &row);
    QString episodeKey(int group, int episode) const;

    // How far an episode was watched here, in seconds.
    struct LocalProgress
    {
        qint64 position = 0;
        qint64 duration = 0;
    };

    Deps m_deps;
    PageStateBean m_state;
    std::optional<LibraryBean> m_library;
    std::shared_ptr<VideoFacade> m_facade;
    // The history row the opening read, until the first play takes it.
    std::optional<VideoHistoryRow> m_history;
    VideoBean m_video;
    // By episode id (or "group/episode" for an entry without one).
    QHash<QString, LocalProgress> m_progress;
};
