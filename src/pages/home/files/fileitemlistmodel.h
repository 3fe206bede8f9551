#pragma once

#include "library/records/fileitembean.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The entries a folder listing shows, in the order given. A new list that only adds entries to the
// old one (a further page) or only drops some (a narrower keyword) arrives as inserted or removed
// rows, so a view keeps its rows, its focus and its scroll position; any other change resets.
class FileItemListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("FileItemListModel comes from the folder tab")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { ItemRole = Qt::UserRole + 1, NameRole, PathRole, ThumbRole, KindRole, ExtensionRole, SizeTextRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_items.size()); }
    const QList<FileItemBean> &items() const { return m_items; }
    void setItems(QList<FileItemBean> items);

Q_SIGNALS:
    void countChanged();

private:
    // Inserts the entries of `items` missing from the current list, when the current list is an
    // ordered subsequence of it; answers false (and changes nothing) otherwise.
    bool insertMissing(const QList<FileItemBean> &items);
    // Removes the entries absent from `items`, when `items` is an ordered subsequence of the
    // current list; answers false (and changes nothing) otherwise.
    bool removeAbsent(const QList<FileItemBean> &items);

    QList<FileItemBean> m_items;
};
