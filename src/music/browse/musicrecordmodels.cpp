#include "music/browse/musicrecordmodels.h"

#include "core/util/textformat.h"

// --- albums ------------------------------------------------------------------------------------

int AlbumListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AlbumListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const AlbumBean &a = m_rows.at(index.row());
    switch (role) {
    case NameRole:
        return a.nameText();
    case CoverRole:
        return a.coverText();
    case ArtistsRole:
        return joinArtistNames(a.artists);
    case IdRole:
        return a.id.value_or(QStringLiteral("null"));
    case LibraryIdRole:
        return a.libraryId;
    default:
        return {};
    }
}

QHash<int, QByteArray> AlbumListModel::roleNames() const
{
    return {{NameRole, "name"},
            {CoverRole, "cover"},
            {ArtistsRole, "artists"},
            {IdRole, "itemId"},
            {LibraryIdRole, "libraryId"}};
}

void AlbumListModel::append(const QList<AlbumBean> &albums)
{
    if (albums.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(albums.size()) - 1);
    m_rows.append(albums);
    endInsertRows();
    Q_EMIT countChanged();
}

void AlbumListModel::replace(QList<AlbumBean> albums)
{
    beginResetModel();
    m_rows = std::move(albums);
    endResetModel();
    Q_EMIT countChanged();
}

// --- artists -----------------------------------------------------------------------------------

int ArtistListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ArtistListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const ArtistBean &a = m_rows.at(index.row());
    switch (role) {
    case NameRole:
        return a.nameText();
    case CoverRole:
        return a.coverText();
    case IdRole:
        return a.id.value_or(QStringLiteral("null"));
    case LibraryIdRole:
        return a.libraryId;
    default:
        return {};
    }
}

QHash<int, QByteArray> ArtistListModel::roleNames() const
{
    return {{NameRole, "name"}, {CoverRole, "cover"}, {IdRole, "itemId"}, {LibraryIdRole, "libraryId"}};
}

void ArtistListModel::append(const QList<ArtistBean> &artists)
{
    if (artists.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(artists.size()) - 1);
    m_rows.append(artists);
    endInsertRows();
    Q_EMIT countChanged();
}

void ArtistListModel::replace(QList<ArtistBean> artists)
{
    beginResetModel();
    m_rows = std::move(artists);
    endResetModel();
    Q_EMIT countChanged();
}

// --- songs -------------------------------------------------------------------------------------

int SongListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SongListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const MusicBean &s = m_rows.at(index.row());
    switch (role) {
    case NameRole:
        return s.nameText();
    case CoverRole:
        return s.coverText();
    case AlbumRole:
        return s.albumText();
    case ArtistsRole:
        return s.artistNames();
    case DurationRole:
        return formatMinutesSeconds(s.durationValue());
    case IdRole:
        return s.idText();
    default:
        return {};
    }
}

QHash<int, QByteArray> SongListModel::roleNames() const
{
    return {{NameRole, "name"},       {CoverRole, "cover"},       {AlbumRole, "album"},
            {ArtistsRole, "artists"}, {DurationRole, "duration"}, {IdRole, "itemId"}};
}

void SongListModel::append(const QList<MusicBean> &songs)
{
    if (songs.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(songs.size()) - 1);
    m_rows.append(songs);
    endInsertRows();
    Q_EMIT countChanged();
}

void SongListModel::replace(QList<MusicBean> songs)
{
    beginResetModel();
    m_rows = std::move(songs);
    endResetModel();
    Q_EMIT countChanged();
}
