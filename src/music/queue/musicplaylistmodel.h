#pragma once

#include "library/records/musicbean.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The music queue as the play list sheet shows it: one row per song in queue order, with the
// song's texts and whether its id is the current song's. Made once; its rows are replaced.
class MusicPlayListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the music player's queue")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        CoverRole,
        // The artists' names joined by "/"; empty without an artist list.
        ArtistsRole,
        HasArtistsRole,
        AlbumRole,
        HasAlbumRole,
        SongIdRole,
        CurrentRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_songs.size()); }
    const QList<MusicBean> &songs() const { return m_songs; }
    const MusicBean &at(qsizetype row) const { return m_songs.at(row); }
    // The first row whose song has `id`; -1 when none.
    Q_INVOKABLE int indexOfId(const QString &id) const;

    void replace(QList<MusicBean> songs);
    void append(MusicBean song);
    void clear();
    // The id whose rows are marked current; none marks no row.
    void setCurrentId(std::optional<QString> id);

Q_SIGNALS:
    void countChanged();
    // The rows changed (replaced, appended, cleared).
    void songsChanged();

private:
    QList<MusicBean> m_songs;
    std::optional<QString> m_currentId;
};
