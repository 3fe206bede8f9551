/*
 * Turns search answers into the maps and lists that QML views read. The base model serves the
 * roles every kind shares from a row's head, and passes any other role to kindData, which each
 * kind of model overrides to build cards from its own results. Cards are built anew on each read
 * and not kept, so a read costs time in proportion to the row's items. get() collects the same
 * data into one map by way of data().
 */
#include "pages/search/searchresults.h"

#include "core/util/textformat.h"

using namespace Qt::StringLiterals;

namespace {

QVariantMap searchVideoCard(const VideoBean &v)
{
    return {{u"id"_s, v.id},
            {u"name"_s, v.name},
            {u"cover"_s, v.cover},
            {u"overview"_s, v.overview},
            {u"labels"_s, searchVideoLabels(v)}};
}

QVariantMap searchAudiobookCard(const AudiobookBean &b)
{
    return {{u"id"_s, b.id},
            {u"title"_s, b.title},
            {u"authorName"_s, b.authorName},
            {u"description"_s, b.description},
            {u"cover"_s, b.cover}};
}

// Artists and albums: {id, name, cover, libraryId}; empty for a missing list.
template<typename Named>
QVariantList searchNamedCards(const std::optional<QList<Named>> &list)
{
    QVariantList out;
    // Copies the list, or makes an empty one when it is missing; the range loop keeps that
    // temporary alive to its end.
    for (const Named &a : list.value_or(QList<Named>()))
        out << QVariantMap{{u"id"_s, a.idText()},
                           {u"name"_s, a.nameText()},
                           {u"cover"_s, a.coverText()},
                           {u"libraryId"_s, a.libraryId}};
    return out;
}

// Albums also carry their artists' names joined by "/".
QVariantList searchAlbumCards(const std::optional<QList<AlbumBean>> &albums)
{
    QVariantList out = searchNamedCards(albums);
    // searchNamedCards gives one card per album in the same order, so index i fits both lists. A
    // missing list gives no cards, so the loop body doesn't run and the unset optional isn't
    // dereferenced.
    for (qsizetype i = 0; i < out.size(); ++i) {
        QVariantMap card = out.at(i).toMap();
        card.insert(u"artistNames"_s, joinArtistNames(albums->at(i).artists));
        // toMap() returned a copy, so the extended card has to be written back.
        out[i] = card;
    }
    return out;
}

// Carries the duration as a value and as text; the text of a song without a duration is formatted
// from 0.
QVariantList searchSongRows(const std::optional<QList<MusicBean>> &songs)
{
    QVariantList out;
    for (const MusicBean &m : songs.value_or(QList<MusicBean>()))
        out << QVariantMap{{u"id"_s, m.idText()},
                           {u"name"_s, m.nameText()},
                           {u"cover"_s, m.coverText()},
                           {u"artistNames"_s, m.artistNames()},
                           {u"album"_s, m.albumText()},
                           {u"duration"_s, m.durationValue()},
                           {u"durationText"_s, formatMinutesSeconds(m.duration.value_or(0))},
                           {u"libraryId"_s, m.libraryId}};
    return out;
}

} // namespace

QStringList searchVideoLabels(const VideoBean &video)
{
    QStringList labels;
    // The order here is the order on the card. Year "2020", area "null" and an empty language give
    // just ["2020"].
    for (const QString &value : {video.year, video.area, video.language}) {
        if (!value.isEmpty() && value != u"null"_s)
            labels << value;
    }
    return labels;
}

int SearchResultListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows exist only under the invalid root index, and a row has no children of
    // its own.
    return parent.isValid() ? 0 : size();
}

QHash<int, QByteArray> SearchResultListModel::roleNames() const
{
    return {{LibraryIdRole, "libraryId"},       {LibraryNameRole, "libraryName"}, {LibraryRole, "library"},
            {ImageHeadersRole, "imageHeaders"}, {VideosRole, "videos"},           {AudiobooksRole, "audiobooks"},
            {ArtistsRole, "artists"},           {AlbumsRole, "albums"},           {SongsRole, "songs"}};
}

// The bounds check here also covers head() and the kindData overrides, which index their lists
// without checking.
QVariant SearchResultListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= size())
        return {};
    const RowHead &h = head(index.row());
    switch (role) {
    case LibraryIdRole:
        return h.library.idValue();
    case Qt::DisplayRole:
    case LibraryNameRole:
        return h.library.nameText();
    case LibraryRole:
        return QVariant::fromValue(h.library);
    case ImageHeadersRole:
        return h.imageHeaders;
    default:
        return kindData(index.row(), role);
    }
}

// A row outside the list gives an empty map.
QVariantMap SearchResultListModel::get(int row) const
{
    QVariantMap out;
    if (row < 0 || row >= size())
        return out;
    const QModelIndex at = index(row);
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        const QVariant value = data(at, it.key());
        // Roles of other kinds come back invalid and are left out: a video row has the four shared
        // keys and "videos". A music row keeps "artists" even when the library sent none, because
        // an empty list is still a valid value.
        if (value.isValid())
            out.insert(QString::fromLatin1(it.value()), value);
    }
    return out;
}

// The invalid value for a foreign role matters: get() relies on it to tell which keys belong to
// this kind.
QVariant VideoSearchResultModel::kindData(int row, int role) const
{
    if (role != VideosRole)
        return {};
    QVariantList cards;
    for (const VideoBean &v : m_results.at(row).videos)
        cards << searchVideoCard(v);
    return cards;
}

// One row holds three separate lists, each built only when its role is read.
QVariant MusicSearchResultModel::kindData(int row, int role) const
{
    const MusicSearchResultBean &r = m_results.at(row).result;
    switch (role) {
    case ArtistsRole:
        return searchNamedCards(r.artists);
    case AlbumsRole:
        return searchAlbumCards(r.albums);
    case SongsRole:
        return searchSongRows(r.songs);
    default:
        return {};
    }
}

QVariant AudiobookSearchResultModel::kindData(int row, int role) const
{
    if (role != AudiobooksRole)
        return {};
    QVariantList cards;
    for (const AudiobookBean &b : m_results.at(row).audiobooks)
        cards << searchAudiobookCard(b);
    return cards;
}
