#pragma once

#include "library/records/fileitembean.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The entries a folder listing shows, in the order given. Replaced as a whole when the keyword or
// the folder changes.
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
    QList<FileItemBean> m_items;
};
