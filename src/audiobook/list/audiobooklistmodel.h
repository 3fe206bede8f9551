#pragma once

#include "library/records/audiobookbean.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The books of a paged grid, in the order loaded. Pages are appended and a refresh clears it, so
// a view keeps its cells, its focus and its scroll position while more arrive.
class AudiobookListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("comes from the book list controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { BookRole = Qt::UserRole + 1 };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_books.size()); }
    const QList<AudiobookBean> &books() const { return m_books; }
    void append(const QList<AudiobookBean> &books);
    void clear();

Q_SIGNALS:
    void countChanged();

private:
    QList<AudiobookBean> m_books;
};
