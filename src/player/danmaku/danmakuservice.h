#pragma once

#include "core/util/pagestatebean.h"
#include "player/danmaku/danmakuapiclient.h"
#include "player/danmaku/danmakubeans.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class HttpClientFactory;
class QThreadPool;
class SettingService;

// The works found by a danmaku search, one row each, for the search panel.
class DanmakuResultModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        AnimeTitleRole = Qt::UserRole + 1,
        SourceNameRole,
        TypeDescriptionRole,
        ImageUrlRole,
        StartDateRole,
        EpisodeCountRole,
        RatingRole,
        HasEpisodesRole,
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(const QList<DanmakuAnimeBean> &results);

private:
    QList<DanmakuAnimeBean> m_rows;
};

// The comments of the current match, one row each (time as "HH:MM:SS" and text), for the data panel.
class DanmakuCommentModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { TimeTextRole = Qt::UserRole + 1, TextRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(const QList<DanmakuCommentBean> &comments);

private:
    QList<DanmakuCommentBean> m_rows;
};

// Danmaku for the video player: searches the sources of "danmu_apis" one after another for works
// matching a title, remembers the works found and the chosen work and episode, loads the chosen
// episode's comments and keeps them by whole second. Lives for the whole run; the player page's
// close clears the lists (the choice stays).
class DanmakuService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DanmakuService comes from the video player's controller")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY resultsChanged)
    Q_PROPERTY(int selectedAnime READ selectedAnime NOTIFY selectionChanged)
    Q_PROPERTY(int selectedEpisode READ selectedEpisode NOTIFY selectionChanged)
    Q_PROPERTY(QAbstractItemModel *resultModel READ resultModel CONSTANT)
    Q_PROPERTY(QAbstractItemModel *matchComments READ matchComments CONSTANT)
public:
    struct Deps
    {
        SettingService *settings = nullptr;
        HttpClientFactory *http = nullptr;
        // Worker threads for comment answers; the global pool when null.
        QThreadPool *parsers = nullptr;
    };

    // Without services: no sources, every search ends EMPTY.
    explicit DanmakuService(QObject *parent = nullptr);
    explicit DanmakuService(Deps deps, QObject *parent = nullptr);

    // LOADING, then MAIN or EMPTY. With `clear` the earlier results go first; otherwise earlier
    // results are answered again without asking any source.
    QCoro::Task<QList<DanmakuAnimeBean>> searchEpisodes(QString keyword, bool clear = false);
    // Selects the pair (even when the request fails), loads its comments and makes them current.
    // Indexes outside the results give an empty list and change nothing.
    QCoro::Task<QList<DanmakuCommentBean>> loadComments(int episodeIndex, int animeIndex);
    // Searches `keyword` afresh and loads episode `episodeIndex` of the first work whose title
    // contains the keyword (case-sensitive) and that has comments for it.
    QCoro::Task<> autoMatch(int episodeIndex, QString keyword);
    // Rebuilds the comments by whole second (time truncated), in list order.
    void setComments(const QList<DanmakuCommentBean> &comments);
    DanmakuMatchBean currentMatch() const;
    // Empties the results and the comments by second; the selection stays.
    void clear();

    const PageStateBean &state() const { return m_state; }
    const QList<DanmakuAnimeBean> &results() const { return m_results; }
    int resultCount() const { return int(m_results.size()); }
    int selectedAnime() const { return m_selectedAnime; }
    int selectedEpisode() const { return m_selectedEpisode; }
    const QHash<int, QList<DanmakuCommentBean>> &commentsBySecond() const { return m_commentsBySecond; }
    // The comments of second `second`, or none.
    QList<DanmakuCommentBean> commentsAt(int second) const { return m_commentsBySecond.value(second); }
    // Whether the current match has a non-empty comment list.
    bool hasMatchComments() const;
    QAbstractItemModel *resultModel() { return &m_resultModel; }
    QAbstractItemModel *matchComments() { return &m_matchComments; }

    // For the panels.
    Q_INVOKABLE void search(const QString &keyword, bool clear);
    // The episode titles of work `animeIndex`.
    Q_INVOKABLE QStringList episodeTitles(int animeIndex) const;
    // Loads episode `episodeIndex` of work `animeIndex`; episodeLoaded tells the outcome.
    Q_INVOKABLE void chooseEpisode(int episodeIndex, int animeIndex);
    // The current match as the data panel shows it (the comment rows go to matchComments):
    // hasComments, animeTitle, imageUrl, sourceName, typeDescription, episodeCount,
    // episodeTitle, commentCount.
    Q_INVOKABLE QVariantMap matchSnapshot();

Q_SIGNALS:
    void stateChanged();
    void resultsChanged();
    void selectionChanged();
    // chooseEpisode ended with `count` comments.
    void episodeLoaded(int animeIndex, int episodeIndex, int count);

private:
    void setState(PageStateBean state);
    void publishResults();

    Deps m_deps;
    DanmakuApiClient m_apiClient;
    QList<DanmakuAnimeBean> m_results;
    QHash<int, QList<DanmakuCommentBean>> m_commentsBySecond;
    PageStateBean m_state; // LOADING
    int m_selectedAnime = 0;
    int m_selectedEpisode = 0;
    DanmakuResultModel m_resultModel;
    DanmakuCommentModel m_matchComments;
};
