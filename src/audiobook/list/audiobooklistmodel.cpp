/*
 * Serves a list of books to item views, one row and one role per book, and announces each change
 * of rows to the views around the change itself.
 */
#include "audiobook/list/audiobooklistmodel.h"

int AudiobookListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AudiobookListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_books.size() || role != BookRole)
        return {};
    return QVariant::fromValue(m_books.at(index.row()));
}

QHash<int, QByteArray> AudiobookListModel::roleNames() const
{
    return {{BookRole, "book"}};
}

void AudiobookListModel::append(const QList<AudiobookBean> &books)
{
    // An empty page must stop here, as its row range would end before it begins.
    if (books.isEmpty())
        return;
    // Both ends are inclusive: 20 books added to 40 are rows 40 to 59.
    beginInsertRows({}, count(), count() + int(books.size()) - 1);
    m_books << books;
    endInsertRows();
    Q_EMIT countChanged();
}

void AudiobookListModel::clear()
{
    if (m_books.isEmpty())
        return;
    beginResetModel();
    m_books.clear();
    endResetModel();
    Q_EMIT countChanged();
}
