#include "pages/home/files/fileitemlistmodel.h"

#include "core/util/textformat.h"

#include <algorithm>
#include <optional>

int FileItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant FileItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const FileItemBean &item = m_items.at(index.row());
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(item);
    case Qt::DisplayRole:
    case NameRole:
        return item.name;
    case PathRole:
        return item.path;
    case ThumbRole:
        return item.thumbText();
    case KindRole:
        return item.type;
    case ExtensionRole:
        return item.extensionText();
    case SizeTextRole:
        return item.size ? formatBytes(*item.size) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> FileItemListModel::roleNames() const
{
    return {{ItemRole, "item"}, {NameRole, "name"},           {PathRole, "path"},        {ThumbRole, "thumb"},
            {KindRole, "kind"}, {ExtensionRole, "extension"}, {SizeTextRole, "sizeText"}};
}

namespace {

// Past this many separate runs of rows a reset is cheaper than moving the rows run by run.
constexpr qsizetype kMaxRuns = 200;

// Runs of rows that `longer` holds and `shorter` lacks, as (first row in `longer`, row count),
// in order; nullopt when `shorter` is not an ordered subsequence of `longer` or the runs are too
// many.
std::optional<QList<QPair<qsizetype, qsizetype>>> extraRuns(const QList<FileItemBean> &shorter,
                                                            const QList<FileItemBean> &longer)
{
    QList<QPair<qsizetype, qsizetype>> runs;
    qsizetype j = 0;
    for (const FileItemBean &kept : shorter) {
        const qsizetype start = j;
        while (j < longer.size() && !(longer.at(j) == kept))
            ++j;
        if (j == longer.size())
            return std::nullopt;
        if (j > start) {
            runs.append({start, j - start});
            if (runs.size() > kMaxRuns)
                return std::nullopt;
        }
        ++j;
    }
    if (j < longer.size())
        runs.append({j, longer.size() - j});
    return runs;
}

} // namespace

bool FileItemListModel::insertMissing(const QList<FileItemBean> &items)
{
    const auto runs = extraRuns(m_items, items);
    if (!runs)
        return false;
    // In ascending order each run's place in the new list is its place in the model by then.
    for (const auto &[first, size] : *runs) {
        beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + size - 1));
        m_items.insert(first, size, FileItemBean());
        std::copy(items.begin() + first, items.begin() + first + size, m_items.begin() + first);
        endInsertRows();
    }
    return true;
}

bool FileItemListModel::removeAbsent(const QList<FileItemBean> &items)
{
    const auto runs = extraRuns(items, m_items);
    if (!runs)
        return false;
    // From the last run back, so that the earlier runs keep their rows.
    for (auto it = runs->crbegin(); it != runs->crend(); ++it) {
        const auto &[first, size] = *it;
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(first + size - 1));
        m_items.remove(first, size);
        endRemoveRows();
    }
    return true;
}

void FileItemListModel::setItems(QList<FileItemBean> items)
{
    const qsizetype before = m_items.size();
    if (items == m_items)
        return;
    const bool changed = !m_items.isEmpty() && !items.isEmpty()
                         && (items.size() > before ? insertMissing(items) : removeAbsent(items));
    if (!changed) {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
    }
    if (m_items.size() != before)
        Q_EMIT countChanged();
}
