/*
 * Reads the play history page by page, shows it through a list model and deletes the chosen rows.
 * Free coroutines do the database work and return plain results, which HistoryCtr applies in
 * callbacks bound to its own lifetime. There are two read paths: loadPage replaces or appends one
 * page, while reloadLoaded reads the loaded pages again and merges them by id. m_loading keeps the
 * two from overlapping, and m_stale remembers a wanted reread until refreshIfStale finds nothing
 * in its way.
 */
#include "pages/video/history/historyctr.h"

#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/util/textformat.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>
#include <QSet>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Deletes the rows one after the other; answers the first error, or empty when all went through.
// The repository lives in this frame, so nothing of the caller is held.
QCoro::Task<QString> deleteHistoryRows(const DatabaseService *database, QList<VideoHistoryRow> rows)
{
    const VideoHistoryRepository repository(*database);
    QString firstError;
    // An error does not end the loop: if the second of three rows fails, the third is still tried
    // and the second's message is the one returned.
    for (const VideoHistoryRow &row : rows) {
        auto deleteTask = repository.deleteHistory(row);
        const DbResult<bool> done = co_await std::move(deleteTask);
        if (!done.ok() && firstError.isEmpty())
            firstError = done.error().isEmpty() ? u"delete failed"_s : done.error();
    }
    co_return firstError;
}

QCoro::Task<DbResult<QList<VideoHistoryRow>>> readHistoryPage(const DatabaseService *database, int page)
{
    // A local of the coroutine, so it stays alive across the co_await; the database is held by
    // pointer only and must outlive the read.
    const VideoHistoryRepository repository(*database);
    auto readTask = repository.getHistoryPage(page);
    co_return co_await std::move(readTask);
}

// Pages 1 to `lastPage` read again, up to the first empty one.
struct HistoryPages
{
    QList<VideoHistoryRow> rows;
    QString error; // empty when every read went through
    // The last page that read without error. An empty page counts too, so this can be one past the
    // last page with rows.
    int lastRead = 0;
    bool emptyPage = false;
};

QCoro::Task<HistoryPages> readHistoryPages(const DatabaseService *database, int lastPage)
{
    const VideoHistoryRepository repository(*database);
    HistoryPages out;
    QSet<qint64> seen;
    for (int page = 1; page <= lastPage; ++page) {
        auto readTask = repository.getHistoryPage(page);
        const DbResult<QList<VideoHistoryRow>> read = co_await std::move(readTask);
        // The rows gathered so far go back with the error; reloadLoaded looks at the error first
        // and then leaves them unused.
        if (!read.ok()) {
            out.error = read.error().isEmpty() ? u"read failed"_s : read.error();
            co_return out;
        }
        out.lastRead = page;
        // A row written between two reads shifts the pages: a row met twice is kept once.
        for (const VideoHistoryRow &row : read.value()) {
            // Say page 1 ends with id 7 and a new row is written before page 2 is read: id 7 comes
            // again at the top of page 2 and is skipped here. Rows without an id cannot be
            // compared, so they are all kept.
            if (!row.id || !seen.contains(*row.id))
                out.rows << row;
            if (row.id)
                seen.insert(*row.id);
        }
        if (read.value().isEmpty()) {
            out.emptyPage = true;
            break;
        }
    }
    co_return out;
}

} // namespace

int VideoHistoryListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant VideoHistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const VideoHistoryItem &item = m_rows.at(index.row());
    const VideoHistoryRow &h = item.history;
    switch (role) {
    case SelectedRole:
        return item.selected;
    case NameRole:
    case Qt::DisplayRole:
        return h.name;
    case CoverRole:
        return h.cover;
    case OverviewRole:
        return h.overview;
    case LibraryTextRole:
        // The label is translated at each call, so the text follows the language in force when the
        // view asks.
        return translate(u"library_label"_s) + u": "_s + h.libraryName;
    case PlayToTextRole:
        return translate(u"play_to_label"_s) + u": "_s + h.groupName + u" - "_s + h.indexName;
    case PositionTextRole:
        return formatHms(h.position);
    case UpdateTextRole:
        return formatEpochSeconds(h.updateDate);
    case LibraryIdRole:
        return h.libraryId;
    case VideoIdRole:
        return h.videoId;
    default:
        return {};
    }
}

QHash<int, QByteArray> VideoHistoryListModel::roleNames() const
{
    return {{SelectedRole, "selected"},
            {NameRole, "name"},
            {CoverRole, "cover"},
            {OverviewRole, "overview"},
            {LibraryTextRole, "libraryText"},
            {PlayToTextRole, "playToText"},
            {PositionTextRole, "positionText"},
            {UpdateTextRole, "updateText"},
            {LibraryIdRole, "libraryId"},
            {VideoIdRole, "videoId"}};
}

void VideoHistoryListModel::append(const QList<VideoHistoryRow> &rows)
{
    // An empty list has to leave here, as the range below would end before it starts.
    if (rows.isEmpty())
        return;
    const int first = count();
    // The last index is inclusive: 5 rows added to 20 are announced as 20 to 24.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (const VideoHistoryRow &r : rows)
        m_rows.append(VideoHistoryItem{false, r});
    endInsertRows();
    Q_EMIT countChanged();
}

void VideoHistoryListModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    Q_EMIT countChanged();
}

// Works in two passes: first rows that are no longer wanted go, then the target order is walked
// and each position is filled by an insert, a move or nothing. With ids 5, 4, 3 shown and 6, 5, 3
// wanted, 4 is removed and 6 inserted at 0; 5 and 3 are then already in place.
void VideoHistoryListModel::update(const QList<VideoHistoryRow> &rows)
{
    const int before = count();
    const auto key = [](const VideoHistoryRow &r) { return r.id.value_or(-1); };
    QSet<qint64> wanted;
    for (const VideoHistoryRow &r : rows)
        wanted.insert(key(r));
    // Runs from the back so that a removal does not shift the indexes still to be visited.
    for (int i = count() - 1; i >= 0; --i) {
        if (!wanted.contains(key(m_rows.at(i).history))) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        const qint64 k = key(rows.at(i));
        int at = -1;
        // Positions before i are settled, so the search starts at i and a hit is never above it.
        for (int j = i; j < count(); ++j) {
            if (key(m_rows.at(j).history) == k) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, VideoHistoryItem{false, rows.at(i)});
            endInsertRows();
            continue;
        }
        if (at != i) {
            // Here at is greater than i, so the row moves up and i is a valid destination in Qt's
            // terms, where it names the row to insert before.
            beginMoveRows({}, at, at, {}, i);
            m_rows.move(at, i);
            endMoveRows();
        }
        // Only the history part is replaced, which keeps the selection, and unchanged rows signal
        // nothing.
        if (!(m_rows.at(i).history == rows.at(i))) {
            m_rows[i].history = rows.at(i);
            const QModelIndex changed = index(i);
            Q_EMIT dataChanged(changed, changed);
        }
    }
    // Sent once at the end by comparing totals; one removal balanced by one insert sends nothing.
    if (count() != before)
        Q_EMIT countChanged();
}

void VideoHistoryListModel::setSelected(int row, bool selected)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].selected == selected)
        return;
    m_rows[row].selected = selected;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {SelectedRole});
}

void VideoHistoryListModel::setAllSelected(bool selected)
{
    for (int row = 0; row < count(); ++row)
        setSelected(row, selected);
}

HistoryCtr::HistoryCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

void HistoryCtr::onStart()
{
    QTimer::singleShot(0, this, &HistoryCtr::onReady);
}

void HistoryCtr::onReady()
{
    if (m_ready)
        return;
    m_ready = true;
    loadPage(1);
}

void HistoryCtr::loadPage(int page)
{
    if (m_loading)
        return;
    // Without a database no read starts: neither loading nor pageLoaded is signalled.
    if (!m_deps.database) {
        setState(PageStateBean::empty());
        return;
    }
    // A read of page 1 answers a pending reread. A refresh that arrives during the read sets the
    // flag again and is served when the read ends.
    if (page == 1)
        m_stale = false;
    setNoMore(false);
    setLoading(true);
    // Rows already shown stay visible while more are read; the loading state is for an empty list.
    setState(m_rows.count() > 0 ? PageStateBean::main() : PageStateBean::loading());
    QCoro::connect(readHistoryPage(m_deps.database, page), this,
                   [this, page](const DbResult<QList<VideoHistoryRow>> &read) {
                       // Set on failure too, so a later showing tries to read again even if the
                       // first read failed.
                       m_readOnce = true;
                       if (!read.ok()) {
                           AppLogger::error(u"查询记录失败 => "_s + read.error());
                           // The error state shows only when there are no rows to keep on screen.
                           setState(m_rows.count() > 0 ? PageStateBean::main() : PageStateBean(KStatusType::ERROR));
                           setLoading(false);
                           Q_EMIT pageLoaded();
                           refreshIfStale();
                           return;
                       }
                       const QList<VideoHistoryRow> &rows = read.value();
                       if (m_page != page) {
                           m_page = page;
                           Q_EMIT pageChanged();
                       }
                       // Only an empty page marks the end, not a short one. With 45 rows at 20 a
                       // page, page 3 brings 5 and page 4, being empty, sets the flag.
                       setNoMore(rows.isEmpty());
                       // Cleared only now that the answer is here, so a failed read of page 1
                       // leaves the old rows in place.
                       if (page == 1)
                           m_rows.clear();
                       m_rows.append(rows);
                       setState(m_rows.count() > 0 ? PageStateBean::main() : PageStateBean::empty());
                       setLoading(false);
                       AppLogger::debug(QString::number(page) + u" 查询到 "_s + QString::number(m_rows.count())
                                        + u" 条记录"_s);
                       Q_EMIT pageLoaded();
                       refreshIfStale();
                   });
}

void HistoryCtr::deleteSelected()
{
    if (m_deleting || !m_deps.database)
        return;
    // The rows are copied, so the deletion does not depend on what happens to the list while it
    // runs.
    QList<VideoHistoryRow> chosen;
    for (const VideoHistoryItem &item : m_rows.rows()) {
        if (item.selected)
            chosen << item.history;
    }
    m_deleting = true;
    QCoro::connect(deleteHistoryRows(m_deps.database, chosen), this, [this](const QString &error) {
        m_deleting = false;
        if (error.isEmpty()) {
            toast(u"delete_success"_s);
        } else {
            AppLogger::error(u"删除记录失败 => "_s + error);
            toast(u"delete_fail"_s);
        }
        // Whatever went through is gone from the table; the list shows what is left.
        loadPage(1);
        Q_EMIT deleteFinished(error.isEmpty());
    });
}

void HistoryCtr::selectAll(bool selected)
{
    m_rows.setAllSelected(selected);
}

void HistoryCtr::toggleSelected(int row)
{
    // Checked here as well as in setSelected, because at() below needs a valid index.
    if (row < 0 || row >= m_rows.count())
        return;
    m_rows.setSelected(row, !m_rows.rows().at(row).selected);
}

void HistoryCtr::activateRow(int row)
{
    if (row < 0 || row >= m_rows.count())
        return;
    if (m_editMode) {
        toggleSelected(row);
        return;
    }
    const VideoHistoryRow &h = m_rows.rows().at(row).history;
    if (m_deps.openVideo)
        m_deps.openVideo(h.libraryId, h.videoId);
}

void HistoryCtr::setEditMode(bool on)
{
    if (m_editMode == on)
        return;
    m_editMode = on;
    Q_EMIT editModeChanged();
    // Leaving edit mode lets a postponed reread start; on entering it, the call does nothing.
    refreshIfStale();
}

void HistoryCtr::refresh()
{
    if (!m_ready)
        return;
    // Several calls while a reread is held back collapse into this one flag and lead to a single
    // reread.
    m_stale = true;
    refreshIfStale();
}

void HistoryCtr::setViewShown(QObject *view, bool shown)
{
    if (!view)
        return;
    // Taken before the list changes, so only the step from no view to one triggers a reread; a
    // second view joining does not.
    const bool wasShown = isShown();
    if (shown && !m_shownViews.contains(view)) {
        m_shownViews.append(view);
        connect(view, &QObject::destroyed, this, [this, view] { m_shownViews.removeAll(view); });
    } else if (!shown && m_shownViews.removeAll(view) > 0) {
        // Drops the handler made when the view was shown, so repeated showing and hiding does not
        // pile up connections.
        disconnect(view, &QObject::destroyed, this, nullptr);
    }
    // The first read is onReady's; every later showing reads what changed meanwhile.
    if (!wasShown && isShown() && m_readOnce) {
        m_stale = true;
        refreshIfStale();
    }
}

void HistoryCtr::refreshIfStale()
{
    // Hidden, the next showing rereads; in edit mode a reread would move the rows being chosen.
    if (m_stale && isShown() && !m_loading && !m_deleting && !m_editMode)
        reloadLoaded();
}

void HistoryCtr::reloadLoaded()
{
    if (m_loading || !m_deps.database)
        return;
    // Cleared before the read starts: a write reported during it sets the flag again, and the
    // callback then starts another round.
    m_stale = false;
    setLoading(true);
    QCoro::connect(readHistoryPages(m_deps.database, std::max(1, m_page)), this, [this](const HistoryPages &read) {
        // Has to come before refreshIfStale, which does nothing while loading is set.
        setLoading(false);
        // A failed reread keeps rows, page and state as they were. It is not retried by itself,
        // only when something sets the flag again.
        if (!read.error.isEmpty()) {
            AppLogger::error(u"查询记录失败 => "_s + read.error);
            Q_EMIT pageLoaded();
            refreshIfStale();
            return;
        }
        // The page can go down: with 3 pages loaded and page 2 now empty, reading stops there and
        // m_page becomes 2.
        if (m_page != read.lastRead) {
            m_page = read.lastRead;
            Q_EMIT pageChanged();
        }
        setNoMore(read.emptyPage);
        m_rows.update(read.rows);
        setState(m_rows.count() > 0 ? PageStateBean::main() : PageStateBean::empty());
        AppLogger::debug(QString::number(m_page) + u" 查询到 "_s + QString::number(m_rows.count()) + u" 条记录"_s);
        Q_EMIT pageLoaded();
        refreshIfStale();
    });
}

void HistoryCtr::setState(PageStateBean state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void HistoryCtr::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void HistoryCtr::setNoMore(bool noMore)
{
    if (m_noMore == noMore)
        return;
    m_noMore = noMore;
    Q_EMIT noMoreChanged();
}

void HistoryCtr::toast(const QString &key)
{
    if (m_deps.toast)
        m_deps.toast->showToast(translate(key));
}
