#pragma once

#include "library/records/musicbean.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The rows of the music grids and lists: albums, artists or songs with the texts their cells show
// (an absent text is empty). Pages append rows (never a reset while entries stay), so the cells
// already made keep their focus and the view its scroll position.
template<typename Record>
class MusicRecordRows
{
public:
    const QList<Record> &records() const { return m_rows; }
    qsizetype size() const { return m_rows.size(); }
    const Record &at(qsizetype row) const { return m_rows.at(row); }

protected:
    QList<Record> m_rows;
};

// Album cells: name, cover, the artists' names joined by "/", id and library id.
class AlbumListModel : public QAbstractListModel, public MusicRecordRows<AlbumBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the albums of a music page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, CoverRole, ArtistsRole, IdRole, LibraryIdRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    void append(const QList<AlbumBean> &albums);
    void replace(QList<AlbumBean> albums);
    void clear() { replace({}); }

Q_SIGNALS:
    void countChanged();
};

// Artist cells: name, cover, id and library id.
class ArtistListModel : public QAbstractListModel, public MusicRecordRows<ArtistBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the artists of a music page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, CoverRole, IdRole, LibraryIdRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    void append(const QList<ArtistBean> &artists);
    void replace(QList<ArtistBean> artists);
    void clear() { replace({}); }

Q_SIGNALS:
    void countChanged();
};

// Song rows: name, cover, album name, the artists' names joined by "/", the duration as "mm:ss".
class SongListModel : public QAbstractListModel, public MusicRecordRows<MusicBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the songs of a music page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, CoverRole, AlbumRole, ArtistsRole, DurationRole, IdRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    void append(const QList<MusicBean> &songs);
    void replace(QList<MusicBean> songs);
    void clear() { replace({}); }

Q_SIGNALS:
    void countChanged();
};
