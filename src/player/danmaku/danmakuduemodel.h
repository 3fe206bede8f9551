#pragma once

#include "player/danmaku/danmakuoption.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The danmaku due now: the comments of the playback second just entered, replaced when playback
// enters another. A view puts each row on screen once, when it is inserted; rows that go with
// their second stay on screen for their time. A reset (another episode, the danmaku switched
// off, the page closing) takes what is on screen away too.
class DanmakuDueModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the video player page's controller")
public:
    enum Role { TextRole = Qt::UserRole + 1, ColorRole, TypeRole };

    explicit DanmakuDueModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const DanmakuContentItem &at(int row) const { return m_items.at(row); }
    // The rows become `items` (none for an empty list): the old ones are removed, then the new
    // ones inserted.
    void setDue(const QList<DanmakuContentItem> &items);
    // No rows, and nothing on screen.
    void clear();

private:
    QList<DanmakuContentItem> m_items;
};
