/*
 * Keeps the due comments as rows and announces each change in the form the view tells apart:
 * `setDue` as a removal followed by an insertion, `clear` as a reset.
 */
#include "player/danmaku/danmakuduemodel.h"

DanmakuDueModel::DanmakuDueModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int DanmakuDueModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant DanmakuDueModel::data(const QModelIndex &index, int role) const
{
    // Also rejects indexes of another model and rows past the end, so `at` below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DanmakuContentItem &item = m_items.at(index.row());
    switch (role) {
    case TextRole:
    case Qt::DisplayRole:
        return item.text;
    case ColorRole:
        return item.color;
    case TypeRole:
        return static_cast<int>(item.type);
    default:
        return {};
    }
}

QHash<int, QByteArray> DanmakuDueModel::roleNames() const
{
    return {{TextRole, "text"}, {ColorRole, "color"}, {TypeRole, "type"}};
}

void DanmakuDueModel::setDue(const QList<DanmakuContentItem> &items)
{
    if (!m_items.isEmpty()) {
        // The last row is inclusive, so an empty list would give the range 0 to -1; both halves
        // are skipped when they have no rows.
        beginRemoveRows({}, 0, static_cast<int>(m_items.size()) - 1);
        m_items.clear();
        endRemoveRows();
    }
    if (items.isEmpty())
        return;
    beginInsertRows({}, 0, static_cast<int>(items.size()) - 1);
    m_items = items;
    endInsertRows();
}

void DanmakuDueModel::clear()
{
    // Resets even without rows, since comments of earlier seconds may still be on screen.
    beginResetModel();
    m_items.clear();
    endResetModel();
}
