#pragma once

#include "core/db/videohistoryrow.h"
#include "core/util/pagestatebean.h"

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class DatabaseService;
class ToastService;

// One row of the history page: a watched item and whether it is selected in edit mode.
struct VideoHistoryItem
{
    bool selected = false;
    VideoHistoryRow history;
};

// The rows of the history page, newest first.
class VideoHistoryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("VideoHistoryListModel comes from HistoryCtr")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        SelectedRole = Qt::UserRole + 1,
        NameRole,
        CoverRole,
        OverviewRole,
        LibraryTextRole,
        PlayToTextRole,
        PositionTextRole,
        UpdateTextRole,
        LibraryIdRole,
        VideoIdRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    const QList<VideoHistoryItem> &rows() const { return m_rows; }
    void append(const QList<VideoHistoryRow> &rows);
    void clear();
    // Makes the rows `rows` (by history id) with inserts, moves and removals, never a reset, so a
    // view keeps its items (and the focused one) across the change. Selections stay.
    void update(const QList<VideoHistoryRow> &rows);
    void setSelected(int row, bool selected);
    void setAllSelected(bool selected);

Q_SIGNALS:
    void countChanged();

private:
    QList<VideoHistoryItem> m_rows;
};

// The history page: the local play history 20 rows a page, newest first, reopening a row's video
// and deleting the rows selected in edit mode. One page is read at a time; a call while one is
// read is dropped. The page number advances only when its rows arrived, so a failed read is
// asked again by the next load-more.
//
// Its views say when they are shown (setViewShown). A view shown again rereads the pages loaded
// so far and updates the rows in place, so focus and scroll stay with the rows; a history row
// written meanwhile does the same while a view is shown, and nothing while none is (the page
// under the player does not reread every few seconds).
class HistoryCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("HistoryCtr is made by its route or the home page")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    Q_PROPERTY(VideoHistoryListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool noMore READ noMore NOTIFY noMoreChanged)
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(bool editMode READ editMode WRITE setEditMode NOTIFY editModeChanged)
public:
    struct Deps
    {
        DatabaseService *database = nullptr;
        ToastService *toast = nullptr;
        // Opens a video of a library by id (the detail page or the player).
        std::function<void(qint64 libraryId, const QString &videoId)> openVideo;
    };

    explicit HistoryCtr(Deps deps, QObject *parent = nullptr);

    // Run by the registry when registered: onReady on the next turn of the event loop.
    void onStart();
    // The first read: page 1. Runs once.
    Q_INVOKABLE void onReady();
    // Reads page `page` (from 1); page 1 replaces the rows, later pages append.
    Q_INVOKABLE void loadPage(int page);
    // Reads the page after the last one read.
    Q_INVOKABLE void loadMore() { loadPage(m_page + 1); }
    // Deletes the selected rows, tells how it went, then reads page 1 again. Edit mode stays.
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void selectAll(bool selected);
    Q_INVOKABLE void toggleSelected(int row);
    // A tap on a row: in edit mode it toggles the row, otherwise it opens the row's video.
    Q_INVOKABLE void activateRow(int row);
    // The history was written elsewhere (a video played): while a view is shown, the loaded pages
    // are read again, at once or once a read, a deletion or edit mode that is under way has ended.
    // Nothing before the first read, nor while no view is shown (the next showing rereads).
    void refresh();
    // A view of the controller is shown (its page on top, its tab the current one) or hidden;
    // a view destroyed counts as hidden. Shown again after the first read, the pages loaded are
    // read again.
    Q_INVOKABLE void setViewShown(QObject *view, bool shown);
    bool isShown() const { return !m_shownViews.isEmpty(); }

    PageStateBean state() const { return m_state; }
    VideoHistoryListModel *rows() { return &m_rows; }
    bool loading() const { return m_loading; }
    bool noMore() const { return m_noMore; }
    int page() const { return m_page; }
    bool editMode() const { return m_editMode; }
    void setEditMode(bool on);

Q_SIGNALS:
    void stateChanged();
    void loadingChanged();
    void noMoreChanged();
    void pageChanged();
    void editModeChanged();
    // A page read ended (whatever its answer) and was applied; a reread of the loaded pages too.
    void pageLoaded();
    // deleteSelected ended; `ok` is false when a deletion failed.
    void deleteFinished(bool ok);

private:
    void setState(PageStateBean state);
    void setLoading(bool loading);
    void refreshIfStale();
    // Reads pages 1 to `page` again and updates the rows in place.
    void reloadLoaded();
    void setNoMore(bool noMore);
    void toast(const QString &key);

    Deps m_deps;
    PageStateBean m_state = PageStateBean::loading();
    VideoHistoryListModel m_rows;
    int m_page = 1;
    bool m_loading = false;
    bool m_noMore = false;
    bool m_editMode = false;
    bool m_ready = false;
    bool m_deleting = false;
    bool m_stale = false;    // a reread waits for a read, a deletion or edit mode to end
    bool m_readOnce = false; // a first page has been read
    QList<QObject *> m_shownViews;
};
