#include "pages/home/files/fileitemlistmodel.h"

#include "core/util/textformat.h"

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

void FileItemListModel::setItems(QList<FileItemBean> items)
{
    const bool countChanges = items.size() != m_items.size();
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}
