#pragma once

#include "library/records/musicbean.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The rows of the music grids and lists: albums, artists or songs with the texts their cells show
// (an absent text is empty). Pages append rows (never a reset while entries stay), so the cells
// already made keep their focus and the view its scroll position.
class MusicRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the rows of a music page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }
    virtual int count() const = 0;

Q_SIGNALS:
    void countChanged();

protected:
    template<typename Record>
    void appendTo(QList<Record> &rows, const QList<Record> &more)
    {
        if (more.isEmpty())
            return;
        beginInsertRows({}, int(rows.size()), int(rows.size() + more.size()) - 1);
        rows.append(more);
        endInsertRows();
        Q_EMIT countChanged();
    }
    template<typename Record>
    void replaceIn(QList<Record> &rows, QList<Record> with)
    {
        beginResetModel();
        rows = std::move(with);
        endResetModel();
        Q_EMIT countChanged();
    }
};

// The records behind the rows.
template<typename Record>
class MusicRecordRows : public MusicRowsModel
{
public:
    using MusicRowsModel::MusicRowsModel;
    int count() const override { return int(m_rows.size()); }
    const QList<Record> &records() const { return m_rows; }
    const Record &at(qsizetype row) const { return m_rows.at(row); }
    void append(const QList<Record> &more) { appendTo(m_rows, more); }
    void replace(QList<Record> rows) { replaceIn(m_rows, std::move(rows)); }
    void clear() { replaceIn(m_rows, {}); }

protected:
    // The record of a valid row of `index`, or null.
    const Record *recordAt(const QModelIndex &index) const
    {
        return index.isValid() && index.row() < m_rows.size() ? &m_rows.at(index.row()) : nullptr;
    }
    QList<Record> m_rows;
};

// Album cells: name, cover, the artists' names joined by "/", id and library id.
class AlbumListModel : public MusicRecordRows<AlbumBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the albums of a music page")
public:
    enum Role { NameRole = Qt::UserRole + 1, CoverRole, ArtistsRole, IdRole, LibraryIdRole };
    using MusicRecordRows::MusicRecordRows;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// Artist cells: name, cover, id and library id.
class ArtistListModel : public MusicRecordRows<ArtistBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the artists of a music page")
public:
    enum Role { NameRole = Qt::UserRole + 1, CoverRole, IdRole, LibraryIdRole };
    using MusicRecordRows::MusicRecordRows;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// Song rows: name, cover, album name, the artists' names joined by "/", the duration as "mm:ss".
class SongListModel : public MusicRecordRows<MusicBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the songs of a music page")
public:
    enum Role { NameRole = Qt::UserRole + 1, CoverRole, AlbumRole, ArtistsRole, DurationRole, IdRole };
    using MusicRecordRows::MusicRecordRows;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// Playlist cells: name, cover, id and library id.
class PlaylistListModel : public MusicRecordRows<PlaylistBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the playlists of a music page")
public:
    enum Role { NameRole = Qt::UserRole + 1, CoverRole, IdRole, LibraryIdRole };
    using MusicRecordRows::MusicRecordRows;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
