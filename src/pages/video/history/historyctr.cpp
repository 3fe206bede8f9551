#include "pages/video/history/historyctr.h"

#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/util/textformat.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Deletes the rows one after the other; answers the first error, or empty when all went through.
// The repository lives in this frame, so nothing of the caller is held.
QCoro::Task<QString> deleteHistoryRows(const DatabaseService *database, QList<VideoHistoryRow> rows)
{
    const VideoHistoryRepository repository(*database);
    QString firstError;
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
    const VideoHistoryRepository repository(*database);
    auto readTask = repository.getHistoryPage(page);
    co_return co_await std::move(readTask);
}

} // namespace

int VideoHistoryListModel::rowCount(const QModelIndex &parent) const
{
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
    if (rows.isEmpty())
        return;
    const int first = count();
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
    if (!m_deps.database) {
        setState(PageStateBean::empty());
        return;
    }
    if (page == 1)
        m_stale = false;
    setNoMore(false);
    setLoading(true);
    setState(m_rows.count() > 0 ? PageStateBean::main() : PageStateBean::loading());
    QCoro::connect(readHistoryPage(m_deps.database, page), this,
                   [this, page](const DbResult<QList<VideoHistoryRow>> &read) {
                       if (!read.ok()) {
                           AppLogger::error(u"查询记录失败 => "_s + read.error());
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
                       setNoMore(rows.isEmpty());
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
    refreshIfStale();
}

void HistoryCtr::refresh()
{
    if (!m_ready)
        return;
    m_stale = true;
    refreshIfStale();
}

void HistoryCtr::refreshIfStale()
{
    // A read of page 1 in edit mode would drop the selection.
    if (m_stale && !m_loading && !m_deleting && !m_editMode)
        loadPage(1);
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
