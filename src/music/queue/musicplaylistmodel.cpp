/*
 * Presents the queue's songs to views as a flat list. Edits run through replace and append, which
 * wrap the change in the model's begin and end calls and then emit the count and songs signals.
 * The current mark is not stored with a song but worked out from m_currentId, so it holds across a
 * replaced queue.
 */
#include "music/queue/musicplaylistmodel.h"

#include <QStringList>

using namespace Qt::StringLiterals;

int MusicPlayListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MusicPlayListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const MusicBean &song = m_songs.at(index.row());
    switch (role) {
    case NameRole:
        return song.nameText();
    case CoverRole:
        return song.coverText();
    case ArtistsRole: {
        QStringList names;
        for (const ArtistBean &a : song.artist.value_or(QList<ArtistBean>()))
            names << a.nameText();
        return names.join(u'/');
    }
    case HasArtistsRole:
        return song.artist.has_value();
    case AlbumRole:
        return song.albumText();
    case HasAlbumRole:
        return song.album.has_value();
    case SongIdRole:
        return song.idText();
    case CurrentRole:
        // Without a current id no row is marked; if several entries share the current id, each of
        // them is.
        return m_currentId && song.id == m_currentId;
    default:
        return {};
    }
}

QHash<int, QByteArray> MusicPlayListModel::roleNames() const
{
    return {{NameRole, "name"},   {CoverRole, "cover"},       {ArtistsRole, "artists"}, {HasArtistsRole, "hasArtists"},
            {AlbumRole, "album"}, {HasAlbumRole, "hasAlbum"}, {SongIdRole, "songId"},   {CurrentRole, "current"}};
}

int MusicPlayListModel::indexOfId(const QString &id) const
{
    // The first match wins, so a later entry with the same id is not found.
    for (qsizetype i = 0; i < m_songs.size(); ++i) {
        if (m_songs.at(i).id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void MusicPlayListModel::replace(QList<MusicBean> songs)
{
    beginResetModel();
    m_songs = std::move(songs);
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT songsChanged();
}

void MusicPlayListModel::append(MusicBean song)
{
    // The row is announced before the list grows: with three songs, the new one is row 3.
    const int row = count();
    beginInsertRows({}, row, row);
    m_songs.append(std::move(song));
    endInsertRows();
    Q_EMIT countChanged();
    Q_EMIT songsChanged();
}

void MusicPlayListModel::clear()
{
    replace({});
}

void MusicPlayListModel::setCurrentId(std::optional<QString> id)
{
    if (id == m_currentId)
        return;
    m_currentId = std::move(id);
    // The old and the new current row both change, so the whole range is announced, limited to the
    // one role. An empty queue has no last row to name.
    if (!m_songs.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {CurrentRole});
}
