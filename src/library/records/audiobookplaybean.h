#pragma once

#include <QList>
#include <QString>

// One filter or sort choice of an audiobook server library: the text sent to the server and the
// label shown (a translation key for the fixed choices, the server's own text otherwise).
struct FilterOptionBean
{
    QString key;
    QString label;

    bool operator==(const FilterOptionBean &) const = default;
};

// The filter and sort options of an audiobook server library: the server's eight lists, and the
// fixed kinds, sorts and orders every library offers.
struct AudiobookFilterBean
{
    QList<FilterOptionBean> authors;
    QList<FilterOptionBean> genres;
    QList<FilterOptionBean> tags;
    QList<FilterOptionBean> series;
    QList<FilterOptionBean> narrators;
    QList<FilterOptionBean> languages;
    QList<FilterOptionBean> publishers;
    QList<FilterOptionBean> publishedDecades;

    // The empty key ("all"): no restriction.
    QList<FilterOptionBean> filterKinds = defaultFilterKinds();
    QList<FilterOptionBean> sortOptions = defaultSortOptions();
    // Ascending, then descending.
    QList<FilterOptionBean> orderOptions = defaultOrderOptions();

    static QList<FilterOptionBean> defaultFilterKinds();
    static QList<FilterOptionBean> defaultSortOptions();
    static QList<FilterOptionBean> defaultOrderOptions();
    // The order option that asks the server for descending order; any other sorts ascending.
    static FilterOptionBean descendingOrder();

    bool operator==(const AudiobookFilterBean &) const = default;
};

struct AudiobookAuthorBean
{
    QString id;
    QString name;
    bool operator==(const AudiobookAuthorBean &) const = default;
};

struct AudiobookTagBean
{
    QString id; // the server names tags by text only: empty
    QString name;
    bool operator==(const AudiobookTagBean &) const = default;
};

struct AudiobookGenreBean
{
    QString name;
    bool operator==(const AudiobookGenreBean &) const = default;
};

struct AudiobookSeriesBean
{
    QString id;
    QString name;
    bool operator==(const AudiobookSeriesBean &) const = default;
};

struct AudiobookNarratorBean
{
    QString name;
    bool operator==(const AudiobookNarratorBean &) const = default;
};

// One playable file of a book (an audio file, or a podcast episode).
struct AudiobookTrackBean
{
    QString id;
    QString fileName;
    qint64 startOffset = 0; // seconds
    qint64 duration = 0;    // seconds
    qint64 size = 0;        // bytes
    QString url;
    bool operator==(const AudiobookTrackBean &) const = default;
};

// A book opened for playing: its play session, tracks and resume point.
struct AudiobookDetailBean
{
    qint64 libraryId = 0; // the app's library
    QString id;           // the item id
    QString sessionId;
    QString serverLibraryId; // the library on the server
    QString title;
    QString cover;
    QString description;
    QString publishedYear;
    qint64 duration = 0; // seconds
    qint64 size = 0;     // bytes, the sum of the tracks'
    QString language;
    qint64 startTime = 0; // seconds from the start of the book
    qint64 startedAt = 0;
    int startTrackIndex = 0;
    qint64 startTrackPosition = 0; // seconds into that track
    QList<AudiobookAuthorBean> authors;
    QList<AudiobookTagBean> tags;
    QList<AudiobookGenreBean> genres;
    QList<AudiobookSeriesBean> series;
    QList<AudiobookNarratorBean> narrators;
    QList<AudiobookTrackBean> tracks;

    bool operator==(const AudiobookDetailBean &) const = default;
};
