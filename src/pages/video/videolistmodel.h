#pragma once

#include "library/records/videobean.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The videos of a paged grid, in the order loaded. Made once by its controller; pages are
// appended and a refresh clears it, so a view keeps its scroll position while more arrive.
class VideoListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("VideoListModel comes from a list controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { ItemRole = Qt::UserRole + 1, IdRole, NameRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_items.size()); }
    const QList<VideoBean> &items() const { return m_items; }
    void append(const QList<VideoBean> &items);
    void clear();

Q_SIGNALS:
    void countChanged();

private:
    QList<VideoBean> m_items;
};
