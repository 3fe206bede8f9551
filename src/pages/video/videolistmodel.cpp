/*
 * Holds a flat list of videos and announces each change to the attached views: append as inserted
 * rows, clear as a reset, both followed by countChanged for bindings on the count.
 */
#include "pages/video/videolistmodel.h"

int VideoListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a video, and videos have no children.
    return parent.isValid() ? 0 : count();
}

QVariant VideoListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const VideoBean &v = m_items.at(index.row());
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(v);
    case IdRole:
        return v.id;
    case NameRole:
    case Qt::DisplayRole:
        return v.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> VideoListModel::roleNames() const
{
    return {{ItemRole, "item"}, {IdRole, "videoId"}, {NameRole, "name"}};
}

void VideoListModel::append(const QList<VideoBean> &items)
{
    if (items.isEmpty())
        return;
    const int first = count();
    // The last row is inclusive: 10 videos added to 20 are rows 20 to 29. An empty list would give
    // 19 as the last, hence the early return.
    beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
    m_items.append(items);
    endInsertRows();
    Q_EMIT countChanged();
}

void VideoListModel::clear()
{
    if (m_items.isEmpty())
        return;
    beginResetModel();
    m_items.clear();
    endResetModel();
    Q_EMIT countChanged();
}
