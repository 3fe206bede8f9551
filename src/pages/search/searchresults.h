#pragma once

#include "library/records/audiobookbean.h"
#include "library/records/librarybean.h"
#include "library/records/musicbean.h"
#include "library/records/videobean.h"

#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// What one library answered to a video search.
struct LibraryVideoResultBean
{
    LibraryBean library;
    QList<VideoBean> videos;
};

// What one library answered to a music search (lists may be empty or missing).
struct LibraryMusicResultBean
{
    LibraryBean library;
    MusicSearchResultBean result;
};

// What one library answered to an audiobook search.
struct LibraryAudiobookResultBean
{
    LibraryBean library;
    QList<AudiobookBean> audiobooks;
};

// The libraries that answered a search, one row each in the order the answers arrived. Made once
// by the search controller; a new search resets it, answers are appended.
//
// Roles of every kind: libraryId, libraryName, library (the LibraryBean), imageHeaders (the
// library driver's headers for cover requests, a name-to-value map).
class SearchResultListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("search results come from SearchCtr")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        LibraryIdRole = Qt::UserRole + 1,
        LibraryNameRole,
        LibraryRole,
        ImageHeadersRole,
        // Video: a list of {id, name, cover, overview, labels (year, area, language: each
        // only when present and not "null")}.
        VideosRole,
        // Audiobook: a list of {id, title, authorName, description, cover}.
        AudiobooksRole,
        // Music: lists of ArtistBean, AlbumBean and MusicBean maps ({id, name, cover, ...});
        // an empty list where the library gave none.
        ArtistsRole,
        AlbumsRole,
        SongsRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }
    // The row as a map of its role names, for views that read one row at a time.
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    void countChanged();

protected:
    struct RowHead
    {
        LibraryBean library;
        QVariantMap imageHeaders;
    };
    virtual int size() const = 0;
    virtual const RowHead &head(int row) const = 0;
    virtual QVariant kindData(int row, int role) const = 0;
    QVariant data(const QModelIndex &index, int role) const override;
};

// The rows of one kind: the results with their library heads, appended as they arrive.
template<typename Result>
class SearchResultModelOf : public SearchResultListModel
{
public:
    using SearchResultListModel::SearchResultListModel;
    const QList<Result> &results() const { return m_results; }
    void append(Result result, QVariantMap imageHeaders = {})
    {
        const int row = size();
        beginInsertRows({}, row, row);
        m_heads.append(RowHead{result.library, std::move(imageHeaders)});
        m_results.append(std::move(result));
        endInsertRows();
        Q_EMIT countChanged();
    }
    void clear()
    {
        if (m_results.isEmpty())
            return;
        beginResetModel();
        m_results.clear();
        m_heads.clear();
        endResetModel();
        Q_EMIT countChanged();
    }

protected:
    int size() const override { return static_cast<int>(m_results.size()); }
    const RowHead &head(int row) const override { return m_heads.at(row); }

    QList<Result> m_results;
    QList<RowHead> m_heads;
};

class VideoSearchResultModel : public SearchResultModelOf<LibraryVideoResultBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("search results come from SearchCtr")
public:
    using SearchResultModelOf::SearchResultModelOf;

protected:
    QVariant kindData(int row, int role) const override;
};

class MusicSearchResultModel : public SearchResultModelOf<LibraryMusicResultBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("search results come from SearchCtr")
public:
    using SearchResultModelOf::SearchResultModelOf;

protected:
    QVariant kindData(int row, int role) const override;
};

class AudiobookSearchResultModel : public SearchResultModelOf<LibraryAudiobookResultBean>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("search results come from SearchCtr")
public:
    using SearchResultModelOf::SearchResultModelOf;

protected:
    QVariant kindData(int row, int role) const override;
};

// The small labels of a video card: year, area and language, each only when present, not empty
// and not the text "null".
QStringList searchVideoLabels(const VideoBean &video);
