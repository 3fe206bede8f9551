/*
 * Maps album, artist, song and playlist records to the values QML delegates read. In each model
 * roleNames gives a role the name a delegate uses, and data answers that role for one row. The two
 * must be changed together: a role missing from roleNames cannot be reached by name, and one
 * missing from data reads as undefined.
 */
#include "music/browse/musicrecordmodels.h"

#include "core/util/textformat.h"

// --- albums ------------------------------------------------------------------------------------

QVariant AlbumListModel::data(const QModelIndex &index, int role) const
{
    // recordAt answers null when the index has no record, and the row then yields an invalid
    // QVariant.
    const AlbumBean *found = recordAt(index);
    if (!found)
        return {};
    const AlbumBean &a = *found;
    switch (role) {
    case NameRole:
        return a.nameText();
    case CoverRole:
        return a.coverText();
    case ArtistsRole:
        // A list of artists becomes one text here, so the delegate can show it without a loop.
        return joinArtistNames(a.artists);
    case IdRole:
        // The same "null" text the list controllers use for a missing id, which the detail openers
        // refuse.
        return a.id.value_or(QStringLiteral("null"));
    case LibraryIdRole:
        return a.libraryId;
    default:
        return {};
    }
}

QHash<int, QByteArray> AlbumListModel::roleNames() const
{
    // The id is exposed as "itemId" because `id` is reserved in QML and cannot serve as a property
    // name.
    return {{NameRole, "name"},
            {CoverRole, "cover"},
            {ArtistsRole, "artists"},
            {IdRole, "itemId"},
            {LibraryIdRole, "libraryId"}};
}

// --- artists -----------------------------------------------------------------------------------

QVariant ArtistListModel::data(const QModelIndex &index, int role) const
{
    const ArtistBean *found = recordAt(index);
    if (!found)
        return {};
    const ArtistBean &a = *found;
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

// --- songs -------------------------------------------------------------------------------------

QVariant SongListModel::data(const QModelIndex &index, int role) const
{
    const MusicBean *found = recordAt(index);
    if (!found)
        return {};
    const MusicBean &s = *found;
    // Unlike the other models, this one has no library id role; asking for it falls to the
    // default.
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
        // Delegates get the finished text, not a number, so they cannot calculate with this role.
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

// --- playlists ---------------------------------------------------------------------------------

QVariant PlaylistListModel::data(const QModelIndex &index, int role) const
{
    const PlaylistBean *found = recordAt(index);
    if (!found)
        return {};
    const PlaylistBean &p = *found;
    switch (role) {
    case NameRole:
        return p.nameText();
    case CoverRole:
        return p.coverText();
    case IdRole:
        return p.idText();
    case LibraryIdRole:
        return p.libraryId;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistListModel::roleNames() const
{
    // These names replace Qt's default ones, so "display" and the like are not available to
    // delegates.
    return {{NameRole, "name"}, {CoverRole, "cover"}, {IdRole, "itemId"}, {LibraryIdRole, "libraryId"}};
}
