/*
 * Runs the music calls of the Emby and Jellyfin drivers against a fake server, and checks the LRC
 * text and the stream extension on their own. A server test builds a rig for one flavor, takes a
 * driver from it, sets the fake's items or routes, waits for a call and compares the returned
 * beans or the raw requests the fake recorded. Items and routes have to be set before the call
 * that reads them. The free helpers hold the expected queries and addresses, so a change to a
 * shared parameter is made once for many rows. Where the two servers differ, the expected value is
 * chosen by flavor.
 */
#include "drivers/builtin/builtindrivers.h"
#include "drivers/media_server/mediabrowser/mediabrowsermusicitems.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "mediabrowserrig.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace Qt::StringLiterals;
using Flavor = FakeMediaBrowserServer::Flavor;

namespace {

// Gives the raw text after the first '?', still percent-encoded and in sent order, so a comparison
// also catches changed encoding or reordered parameters. A target without '?' gives a null string,
// which compares equal to an empty one.
QString musicQueryOf(const FixtureRequest &r)
{
    const QByteArray t = r.target;
    const qsizetype mark = t.indexOf('?');
    return mark < 0 ? QString() : QString::fromLatin1(t.mid(mark + 1));
}

// The expected poster address at 840x1260. It includes the flavor's path prefix, which the
// Jellyfin covers of music views do not have, so those are spelled out in musicViews().
QString musicPoster(const MediaBrowserRig &rig, const QString &id, const QString &tag)
{
    return rig.fake.baseUrl() + rig.fake.prefix() + u"/Items/"_s + id + u"/Images/Primary?tag="_s + tag
           + u"&maxWidth=840&maxHeight=1260&quality=90"_s;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
QStringList songIds(const QList<MusicBean> &songs)
{
    QStringList ids;
    for (const MusicBean &s : songs)
        ids << s.idText();
    return ids;
}

// Written already encoded, with %2C for the comma, because the tests compare raw queries.
const QString kShort = u"Fields=BasicSyncInfo%2CCanDelete%2CCanDownload%2CPrimaryImageAspectRatio"_s;
// Everything in kShort and more. MediaSources at the end is what lets an Emby song list bring
// lyrics.
const QString kLong = u"Fields=BasicSyncInfo%2CCanDelete%2CCanDownload%2CPrimaryImageAspectRatio%2CProductionYear%2C"
                      "Status%2CEndDate%2CCommunityRating%2COfficialRating%2CCriticRating%2CMediaSources"_s;
const QString kImages = u"EnableImageTypes=Primary%2CBackdrop%2CThumb"_s;

// The middle part of a song list query, between ParentId and SortBy. Emby leaves out
// ImageTypeLimit and asks for the long field list; Jellyfin sends ImageTypeLimit=1 and asks for
// ParentId only.
QString songsHead(bool emby)
{
    return u"IncludeItemTypes=Audio&CollectionTypes=music&"_s + (emby ? QString() : u"ImageTypeLimit=1&"_s) + kImages
           + u'&' + (emby ? kLong : u"Fields=ParentId"_s);
}

// Builds a song with one media source. The source id is "src-" plus the song id, so "sx" gives
// "src-sx", and that id turns up again in the expected stream and subtitle addresses.
QJsonObject musicSongWith(const QString &id, const QJsonArray &streams, const QString &container = u"flac"_s)
{
    QJsonObject source{{u"Id"_s, u"src-"_s + id}, {u"MediaStreams"_s, streams}};
    // Null, not empty, means no "Container" key: streamAddress() uses this for its row without
    // one.
    if (!container.isNull())
        source.insert(u"Container"_s, container);
    return QJsonObject{{u"Id"_s, id},
                       {u"Name"_s, u"Song "_s + id},
                       {u"Type"_s, u"Audio"_s},
                       {u"MediaSources"_s, QJsonArray{source}}};
}

// The index is the number in the subtitle address: index 2 is fetched from Subtitles/2/Stream.js.
QJsonObject subtitleStream(int index)
{
    return QJsonObject{{u"Type"_s, u"Subtitle"_s}, {u"Index"_s, index}};
}

// Start times are in ticks of 100 ns, ten million to the second: 754'300'000 ticks are 75.43 s.
QJsonObject timedEvents(const QList<QPair<qint64, QString>> &events)
{
    QJsonArray list;
    for (const auto &[ticks, text] : events)
        list.append(QJsonObject{{u"StartPositionTicks"_s, ticks}, {u"Text"_s, text}});
    return QJsonObject{{u"TrackEvents"_s, list}};
}

// The header for a song named "Song sx" with neither artist nor album: both lines stay, with
// nothing after the colon. There is no line break at the end, so the rows that expect events add
// "\n" before each one.
const QString kHeaderLines = u"[ti:Song sx]\n[ar:]\n[al:]\n[by:tavolen]\n[offset:0]"_s;

} // namespace

// The list builders and the list operations: the requests they send and the records they read.
class MediaBrowserMusicQueryTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // One capture lives from before the first test until the check in cleanupTestCase(), so that
    // check looks at the log of the whole class and not of a single test.
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase() { QCOMPARE(tokenInLog(*m_log), QString()); }

    // Each query is the complete expected text, in order. A name without '=' is a parameter sent
    // with no value at all, as in "&SearchTerm", which differs from an empty one such as
    // "Filters=". The two forms are not interchangeable here.
    void requests_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path"); // without the Emby prefix
        QTest::addColumn<QString>("query");
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            const bool emby = flavor == Flavor::Emby;
            // Pages count from 1: the start index is (3 - 1) * 30 = 60.
            QTest::addRow("%s: artists, page 3 of 30", tag)
                << flavor << u"queryArtists"_s << u"/Artists"_s
                << u"ParentId&IncludeItemTypes=MusicAlbum&"_s + kImages + u'&' + kShort
                       + u"&SortBy=SortName&SortOrder=Ascending&Recursive=true&ArtistType=Artist%2CAlbumArtist"
                         "&StartIndex=60&Limit=30&SearchTerm"_s;
            // The search term "a b" has to arrive as a%20b, not with a plus sign.
            QTest::addRow("%s: albums, page 3 of 30", tag)
                << flavor << u"queryAlbums"_s << u"/Users/u-alice/Items"_s
                << u"ParentId=v-music&IncludeItemTypes=MusicAlbum&"_s + kImages + u'&' + kShort
                       + u"&SortBy=SortName&SortOrder=Ascending&Recursive=true&ArtistIds=ar1&StartIndex=60&Limit=30"
                         "&SearchTerm=a%20b"_s;
            // Called with nullopt for the parent, the sort field and the sort order. The names are
            // still sent, only without a value.
            QTest::addRow("%s: songs, page 3 of 30, nothing else given", tag)
                << flavor << u"querySongs"_s << u"/Users/u-alice/Items"_s
                << u"ParentId&"_s + songsHead(emby)
                       + u"&SortBy&SortOrder&Filters&Recursive=true&ArtistIds&StartIndex=60&Limit=30&SearchTerm"_s;
            // Called with page 4 and size 7, yet the request starts at 0 with a limit of 50.
            QTest::addRow("%s: playlists ignore their arguments", tag)
                << flavor << u"getPlaylists"_s << u"/Users/u-alice/Items"_s
                << u"ParentId&IncludeItemTypes=Playlist&"_s + kImages + u'&' + kLong
                       + u"&SortBy=IsFolder%2CFilename&SortOrder=Ascending&Recursive=true&StartIndex=0&Limit=50"_s;
            // The call asks for Random and Descending; the request must still say SortName and
            // Ascending. Page 2 of 30 starts at 30.
            QTest::addRow("%s: album list keeps the name order", tag)
                << flavor << u"getAlbumList"_s << u"/Users/u-alice/Items"_s
                << u"ParentId=v-music&IncludeItemTypes=MusicAlbum&"_s + kImages + u'&' + kShort
                       + u"&SortBy=SortName&SortOrder=Ascending&Recursive=true&ArtistIds&StartIndex=30&Limit=30"
                         "&SearchTerm"_s;
            // The call passes 4 and 10, but random lists start at 0 with a limit of 50. The same
            // holds for the random albums below.
            QTest::addRow("%s: random artists", tag)
                << flavor << u"getRandomArtists"_s << u"/Artists"_s
                << u"ParentId=v-music&IncludeItemTypes=MusicAlbum&"_s + kImages + u'&' + kShort
                       + u"&SortBy=Random&SortOrder=Ascending&Recursive=true&ArtistType=Artist%2CAlbumArtist"
                         "&StartIndex=0&Limit=50&SearchTerm"_s;
            QTest::addRow("%s: random albums", tag)
                << flavor << u"getRandomAlbums"_s << u"/Users/u-alice/Items"_s
                << u"ParentId=v-music&IncludeItemTypes=MusicAlbum&"_s + kImages + u'&' + kShort
                       + u"&SortBy=Random&SortOrder=Ascending&Recursive=true&ArtistIds&StartIndex=0&Limit=50"
                         "&SearchTerm"_s;
            // Here the caller's sort and filter do go through, and page 3 of 10 starts at (3 - 1)
            // * 10 = 20. The album id set in the query must not show up.
            QTest::addRow("%s: songs of a list", tag)
                << flavor << u"getMusicList"_s << u"/Users/u-alice/Items"_s
                << u"ParentId=v-music&"_s + songsHead(emby)
                       + u"&SortBy=Album&SortOrder=Descending&Filters=IsFavorite&Recursive=true&ArtistIds"
                         "&StartIndex=20&Limit=10&SearchTerm"_s;
            // Also called with 3 and 10, and also sent as 0 and 50. Filters is present but empty
            // here, unlike the bare name in the querySongs row.
            QTest::addRow("%s: latest songs, newest first", tag)
                << flavor << u"getMusicListByDate"_s << u"/Users/u-alice/Items"_s
                << u"ParentId=v-music&"_s + songsHead(emby)
                       + u"&SortBy=DateCreated%2CSortName&SortOrder=Descending&Filters=&Recursive=true&ArtistIds"
                         "&StartIndex=0&Limit=50&SearchTerm"_s;
            // The null query stands for a request with no '?' in its target.
            QTest::addRow("%s: music views", tag)
                << flavor << u"getMusicLibraries"_s << u"/Users/u-alice/Views"_s << QString();
        }
    }
    // Turns the operation name of the row into a driver call, with arguments that the expected
    // query was worked out from. Changing an argument here means working out the row again.
    void requests()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QString, query);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const QString view = u"v-music"_s;
        // Stays false when no branch matches, so a new row without a branch, or a misspelled
        // operation, fails at QVERIFY(ok) rather than passing unnoticed.
        bool ok = false;
        if (operation == u"queryArtists"_s) {
            ok = QCoro::waitFor(d->queryArtists(3, 30)).success;
        } else if (operation == u"queryAlbums"_s) {
            MediaBrowserMusic::ListQuery q;
            q.parentId = view;
            q.artistIds = u"ar1"_s;
            q.searchTerm = u"a b"_s;
            ok = QCoro::waitFor(d->queryAlbums(3, 30, q)).success;
        } else if (operation == u"querySongs"_s) {
            ok = QCoro::waitFor(d->querySongs(std::nullopt, 3, 30, std::nullopt, std::nullopt)).success;
        } else if (operation == u"getPlaylists"_s) {
            ok = QCoro::waitFor(d->getPlaylists(4, 7)).success;
        } else if (operation == u"getAlbumList"_s) {
            MusicQuery q;
            q.parentId = view;
            q.sortField = u"Random"_s;
            q.sortOrder = u"Descending"_s;
            ok = QCoro::waitFor(d->getAlbumList(2, 30, q)).success;
        } else if (operation == u"getRandomArtists"_s) {
            ok = QCoro::waitFor(d->getRandomArtists(view, 4, 10)).success;
        } else if (operation == u"getRandomAlbums"_s) {
            ok = QCoro::waitFor(d->getRandomAlbums(view, 4, 10)).success;
        } else if (operation == u"getMusicList"_s) {
            MusicQuery q;
            q.parentId = view;
            q.albumId = u"al1"_s; // not used: albums are asked by parent id
            ok = QCoro::waitFor(d->getMusicList(u"IsFavorite"_s, 3, 10, u"Album"_s, u"Descending"_s, q)).success;
        } else if (operation == u"getMusicListByDate"_s) {
            ok = QCoro::waitFor(d->getMusicListByDate(view, 3, 10)).success;
        } else if (operation == u"getMusicLibraries"_s) {
            ok = QCoro::waitFor(d->getMusicLibraries()).success;
        }
        QVERIFY(ok);
        const QList<FixtureRequest> sent = rig.fake.server().requests();
        // Exactly one request: an operation may not ask twice, and signedIn() may not leave
        // requests of its own in the record.
        QCOMPARE(sent.size(), 1);
        // The rows hold paths without the prefix, so it is added here for the flavor under test.
        QCOMPARE(sent[0].path, rig.fake.prefix() + path);
        QCOMPARE(musicQueryOf(sent[0]), query);
    }

    // Durations, artists, albums, covers and the lyrics of the list answer.
    void songRecords_data() { flavors(); }
    void songRecords()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        // The library gets a name before the driver is made from it, because the records below
        // must carry the library's id and name. That is why this test signs in by login() and not
        // by signedIn().
        LibraryBean l = rig.library();
        l.name = u"Home"_s;
        auto d = rig.driver(l);
        QCoro::waitFor(d->login());
        const DriverResult<QList<MusicBean>> r = QCoro::waitFor(d->getMusicList(u""_s, 1, 30, u"SortName"_s,
                                                                                u"Ascending"_s));
        QVERIFY(r.success);
        QCOMPARE(songIds(*r.data), (QStringList{u"so1"_s, u"so2"_s, u"so3"_s}));
        const MusicBean &hello = r.data->first();
        QCOMPARE(hello.libraryId, 7);
        QCOMPARE(hello.libraryName, u"Home"_s);
        QCOMPARE(hello.name, u"Hello"_s);
        QCOMPARE(hello.type, u"Audio"_s);
        // The fraction is cut off. Rounding would give 246.
        QCOMPARE(hello.duration, 245); // 245.9999999 seconds
        QCOMPARE(hello.album, u"25"_s);
        QCOMPARE(hello.albumId, u"al1"_s);
        QVERIFY(hello.artist);
        QCOMPARE(hello.artist->size(), 1);
        QCOMPARE(hello.artist->first().name, u"Adele"_s);
        QCOMPARE(hello.artist->first().id, u"ar1"_s);
        QCOMPARE(hello.artist->first().libraryId, 7);
        // A list never gives a song its stream address; getMusicDetail() adds it.
        QVERIFY(!hello.url);
        if (flavor == Flavor::Emby) {
            // Emby songs show their own image and bring their media sources with the lyrics stream.
            QCOMPARE(hello.cover, musicPoster(rig, u"so1"_s, u"st-so1"_s));
            QCOMPARE(hello.lyrics, u"[00:01.00]Hello from the list"_s);
        } else {
            // Jellyfin songs take the cover of their album, so the address names al1 and not so1.
            // Lyrics stay unset because the list does not ask for media sources.
            QCOMPARE(hello.cover, musicPoster(rig, u"al1"_s, u"pt-al1"_s));
            QVERIFY(!hello.lyrics);
        }
    }

    // Separates three cases: no "ArtistItems" leaves the artist list unset, an empty array gives a
    // list of size 0, and entries without a name or id still count.
    void artistLists_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QJsonValue>("artistItems"); // undefined: no key
        QTest::addColumn<int>("count");              // -1: no artist list
        QTest::newRow("emby: no ArtistItems") << Flavor::Emby << QJsonValue(QJsonValue::Undefined) << -1;
        QTest::newRow("jellyfin: no ArtistItems") << Flavor::Jellyfin << QJsonValue(QJsonValue::Undefined) << -1;
        // Two empty objects must give two artists with empty names and ids. They are neither
        // dropped nor treated as a wrong shape.
        const QJsonValue twoUnnamed = QJsonArray{QJsonObject(), QJsonObject()};
        QTest::newRow("emby: two unnamed") << Flavor::Emby << twoUnnamed << 2;
        QTest::newRow("jellyfin: two unnamed") << Flavor::Jellyfin << twoUnnamed << 2;
        QTest::newRow("jellyfin: empty list") << Flavor::Jellyfin << QJsonValue(QJsonArray()) << 0;
    }
    // Sends one song with the artist value of the row and checks first whether a list exists, then
    // its size, then its entries.
    void artistLists()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QJsonValue, artistItems);
        QFETCH(int, count);
        MediaBrowserRig rig(flavor);
        QJsonObject s{{u"Id"_s, u"x1"_s}, {u"Name"_s, u"X"_s}, {u"Type"_s, u"Audio"_s}};
        // For an undefined value the key is left out, which is the case the row names describe.
        if (!artistItems.isUndefined())
            s.insert(u"ArtistItems"_s, artistItems);
        rig.fake.setSongs(QJsonArray{s});
        auto d = rig.signedIn();
        const DriverResult<QList<MusicBean>> r = QCoro::waitFor(d->querySongs(u""_s, 1, 10, std::nullopt,
                                                                              std::nullopt));
        QVERIFY(r.success);
        QCOMPARE(r.data->size(), 1);
        const MusicBean &song = r.data->first();
        QCOMPARE(song.artist.has_value(), count >= 0);
        // Without a list there is nothing more to compare, and reading through the unset optional
        // below would be undefined behavior.
        if (count < 0)
            return;
        QCOMPARE(song.artist->size(), count);
        for (const ArtistBean &a : *song.artist) {
            QCOMPARE(a.name, u""_s);
            QCOMPARE(a.id, u""_s);
        }
    }

    // One song of the wrong shape is left out and logged; the page keeps the others.
    void badSongIsSkipped_data()
    {
        // Each row is a single entry the reader has to refuse: a wrong type inside the song, or
        // something that is not an object at all.
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QJsonValue>("bad");
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            // Jellyfin lists ask for no media sources.
            if (flavor == Flavor::Emby)
                QTest::addRow("%s: empty MediaSources", tag)
                    << flavor << QJsonValue(QJsonObject{{u"Id"_s, u"bad"_s}, {u"MediaSources"_s, QJsonArray()}});
            QTest::addRow("%s: RunTimeTicks as text", tag)
                << flavor << QJsonValue(QJsonObject{{u"Id"_s, u"bad"_s}, {u"RunTimeTicks"_s, u"long"_s}});
            QTest::addRow("%s: ArtistItems not a list", tag)
                << flavor << QJsonValue(QJsonObject{{u"Id"_s, u"bad"_s}, {u"ArtistItems"_s, u"Adele"_s}});
            QTest::addRow("%s: not an object", tag) << flavor << QJsonValue(u"so-text"_s);
        }
    }
    // Puts the bad entry into a page with two good ones and expects a successful answer with both
    // good songs and one warning.
    void badSongIsSkipped()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QJsonValue, bad);
        MediaBrowserRig rig(flavor);
        // The bad entry stands in the middle, so reading must go on after it. The good songs have
        // only an id and a name: missing "MediaSources", "RunTimeTicks" or "ArtistItems" keys are
        // fine, while the wrong values in the rows are not.
        rig.fake.setSongs(QJsonArray{QJsonObject{{u"Id"_s, u"a"_s}, {u"Name"_s, u"A"_s}}, bad,
                                     QJsonObject{{u"Id"_s, u"c"_s}, {u"Name"_s, u"C"_s}}});
        auto d = rig.signedIn();
        // Started after the sign-in, so the count below covers the query alone.
        LogCapture log;
        const DriverResult<QList<MusicBean>> r = QCoro::waitFor(d->querySongs(u""_s, 1, 10, std::nullopt,
                                                                              std::nullopt));
        QVERIFY(r.success);
        QCOMPARE(songIds(*r.data), (QStringList{u"a"_s, u"c"_s}));
        // The count is exact: one bad entry, one warning.
        QCOMPARE(log.count(u"querySongs => skipped an entry"_s, LogLevel::Warning), 1);
    }

    void covers_data() { flavors(); }
    // Checks the cover addresses of albums, artists and playlists in one go. Only albums differ
    // between the servers; the other two use the same poster form. In each list the second entry
    // has no image and must have an unset cover rather than an address that leads nowhere.
    void covers()
    {
        QFETCH(Flavor, flavor);
        const bool emby = flavor == Flavor::Emby;
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        // Needed for Emby's square album image, whose size parameters and their order differ from
        // musicPoster().
        const QString base = rig.fake.baseUrl() + rig.fake.prefix();

        const DriverResult<QList<AlbumBean>> albums = QCoro::waitFor(d->queryAlbums(1, 30));
        QVERIFY(albums.success);
        QCOMPARE(albums.data->size(), 2);
        // Emby: the square image of PrimaryImageItemId; an empty tag gives none. Jellyfin: the own poster.
        QCOMPARE(albums.data->at(0).cover,
                 emby ? base + u"/Items/al1/Images/Primary?tag=pt-al1&maxHeight=200&maxWidth=200&quality=90"_s
                      : musicPoster(rig, u"al1"_s, u"it-al1"_s));
        QCOMPARE(albums.data->at(1).cover, std::nullopt);
        QCOMPARE(albums.data->at(0).artists.size(), 1);
        QCOMPARE(albums.data->at(0).artists.first().name, u"Adele"_s);

        const DriverResult<QList<ArtistBean>> artists = QCoro::waitFor(d->queryArtists(1, 30));
        QVERIFY(artists.success);
        // Three artists from the fake, of which the first has the tag at1 and the second has none.
        QCOMPARE(artists.data->size(), 3);
        QCOMPARE(artists.data->at(0).cover, musicPoster(rig, u"ar1"_s, u"at1"_s));
        QCOMPARE(artists.data->at(1).cover, std::nullopt);

        const DriverResult<QList<PlaylistBean>> playlists = QCoro::waitFor(d->getPlaylists(1, 30));
        QVERIFY(playlists.success);
        QCOMPARE(playlists.data->size(), 2);
        QCOMPARE(playlists.data->at(0).cover, musicPoster(rig, u"pl1"_s, u"pt-pl1"_s));
        QCOMPARE(playlists.data->at(1).cover, std::nullopt);
        QCOMPARE(playlists.data->at(0).name, u"Evening"_s);
    }

    // Music, movie and untyped views: one view of music.
    void musicViews_data() { flavors(); }
    // Feeds a mixed set of views, then a single view with an image tag, and checks which ones come
    // back and how their covers are built.
    void musicViews()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const QString views = rig.fake.prefix() + u"/Users/u-alice/Views"_s;
        // Only the first entry passes: "mo" has another collection type, "un" has none, and "mu2"
        // has a number where its name should be.
        const QJsonArray items{
            QJsonObject{{u"Id"_s, u"mu"_s}, {u"Name"_s, u"Music"_s}, {u"CollectionType"_s, u"music"_s}},
            QJsonObject{{u"Id"_s, u"mo"_s}, {u"Name"_s, u"Movies"_s}, {u"CollectionType"_s, u"movies"_s}},
            QJsonObject{{u"Id"_s, u"un"_s}, {u"Name"_s, u"Mixed"_s}},
            QJsonObject{{u"Id"_s, u"mu2"_s}, {u"Name"_s, 5}, {u"CollectionType"_s, u"music"_s}}};
        // Replaces the views the fake would answer with itself. The prefix belongs to the route,
        // since the Emby driver asks below it.
        rig.fake.server().route("GET", views,
                                FixtureResponse::json(QJsonDocument(QJsonObject{{u"Items"_s, items}}).toJson()));
        const DriverResult<QList<CategoryBean>> r = QCoro::waitFor(d->getMusicLibraries());
        QVERIFY(r.success);
        QCOMPARE(r.data->size(), 1); // the nameless music view is left out
        const CategoryBean &music = r.data->first();
        QCOMPARE(music.id, u"mu"_s);
        QCOMPARE(music.name, u"Music"_s);
        // The type is "musics", with an s, although the server sends "music".
        QCOMPARE(music.type, u"musics"_s);
        // Without a Primary tag: Emby has no cover, Jellyfin an address with an empty tag.
        if (flavor == Flavor::Emby)
            QCOMPARE(music.cover, std::nullopt);
        else
            QCOMPARE(music.cover,
                     rig.fake.baseUrl() + u"/Items/mu/Images/Primary?tag=&maxWidth=854&maxHeight=480&quality=90"_s);

        // The fake's own views: the music view with its tag.
        rig.fake.server().route("GET", views, [](const FixtureRequest &) {
            // The route for the same path is set a second time and must win over the first.
            // Otherwise the next call would still see the view without a tag.
            return FixtureResponse::json("{\"Items\":[{\"Id\":\"v\",\"Name\":\"M\",\"CollectionType\":\"music\","
                                         "\"ImageTags\":{\"Primary\":\"t\"}}]}");
        });
        // With a tag, Emby uses the ordinary 840x1260 poster, while Jellyfin keeps 854x480 and an
        // address without the prefix.
        const DriverResult<QList<CategoryBean>> tagged = QCoro::waitFor(d->getMusicLibraries());
        QCOMPARE(tagged.data->first().cover,
                 flavor == Flavor::Emby
                     ? musicPoster(rig, u"v"_s, u"t"_s)
                     : rig.fake.baseUrl() + u"/Items/v/Images/Primary?tag=t&maxWidth=854&maxHeight=480&quality=90"_s);
    }

    // Answers that break off, pages of HTML and 200 with nothing: failures, never empty pages.
    void brokenAnswers_data()
    {
        // The answers are given as finished responses so that the same one can be put on every
        // list path.
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<FixtureResponse>("answer");
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            // What the body says is a valid empty page. The failure has to come from the broken
            // transfer, not from the JSON.
            QTest::addRow("%s: body cut short", tag)
                << flavor << FixtureResponse::json("{\"Items\":[]}").cutOff(FixtureResponse::Cut::ShortBody);
            QTest::addRow("%s: reset after the headers", tag)
                << flavor << FixtureResponse::json("{\"Items\":[]}").cutOff(FixtureResponse::Cut::ResetAfterHeaders);
            QTest::addRow("%s: html", tag)
                << flavor
                << FixtureResponse::text("<html><body>Sign in</body></html>").withHeader("Content-Type", "text/html");
            // Nothing at all is not the same as {"Items":[]}: an empty body must count as a
            // failure.
            QTest::addRow("%s: 200 with nothing", tag) << flavor << FixtureResponse::empty(200);
        }
    }
    // Puts one bad answer on all list paths and expects each kind of list to report a failure.
    void brokenAnswers()
    {
        QFETCH(Flavor, flavor);
        QFETCH(FixtureResponse, answer);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const QString prefix = rig.fake.prefix();
        // Set after the sign-in. Three paths serve the four calls below, because songs and
        // playlists are both read from the user's Items.
        rig.fake.server().route("GET", prefix + u"/Users/u-alice/Items"_s, answer);
        rig.fake.server().route("GET", prefix + u"/Users/u-alice/Views"_s, answer);
        rig.fake.server().route("GET", prefix + u"/Artists"_s, answer);
        const DriverResult<QList<MusicBean>> songs = QCoro::waitFor(d->getMusicList(u""_s, 1, 30, u""_s, u""_s));
        QVERIFY(!songs.success);
        // The code is -1 because no HTTP error status explains the failure. Compare
        // playlistDetail(), where a real status of 500 is passed on.
        QCOMPARE(songs.code, -1);
        // The data is unset, not an empty list, so a caller can tell a failure from a library
        // without songs.
        QVERIFY(!songs.data);
        const DriverResult<QList<ArtistBean>> artists = QCoro::waitFor(d->queryArtists(1, 30));
        QVERIFY(!artists.success);
        QCOMPARE(artists.code, -1);
        const DriverResult<QList<CategoryBean>> views = QCoro::waitFor(d->getMusicLibraries());
        QVERIFY(!views.success);
        const DriverResult<QList<PlaylistBean>> playlists = QCoro::waitFor(d->getPlaylists(1, 30));
        QVERIFY(!playlists.success);
    }

    // The music pages' road: the facade finds the library's driver and forwards.
    void throughTheMusicFacade_data() { flavors(); }
    // Goes the whole way without touching a driver directly: sign in, list the views, take the
    // latest songs of the first view, then ask for the detail of the first song. Each step uses
    // the result of the one before.
    void throughTheMusicFacade()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        DriverManager manager;
        // The services are pointers into the rig. The rig is declared before the manager and so is
        // destroyed after it.
        registerBuiltinDrivers(manager, DriverServices{&rig.http, &rig.settings, &rig.ua, &rig.mbua});
        // This facade is used for the sign-in only. The calls after it go through a second one.
        MusicFacade signIn(manager, rig.library());
        const DriverResult<LibraryBean> login = QCoro::waitFor(signIn.login());
        QVERIFY(login.success);
        // Built from the library that login() returned and not from rig.library() again, so what
        // the sign-in filled in is used for the calls that follow.
        MusicFacade facade(manager, *login.data);
        const DriverResult<QList<CategoryBean>> views = QCoro::waitFor(facade.getMusicLibraries());
        QVERIFY(views.success);
        QCOMPARE(views.data->size(), 1);
        QCOMPARE(views.data->first().id, u"v-music"_s);
        const DriverResult<QList<MusicBean>> latest = QCoro::waitFor(facade.getMusicListByDate(views.data->first().id,
                                                                                               1, 30));
        QVERIFY(latest.success);
        QCOMPARE(latest.data->size(), 3);
        const DriverResult<MusicBean> song = QCoro::waitFor(facade.getMusicDetail(latest.data->first()));
        QVERIFY(song.success);
        QVERIFY(song.data->url);
        // Only the header is compared, since the timed lines depend on the fake's subtitle track.
        // On Emby the list had already given this song lyrics, and the detail must replace them.
        QVERIFY(song.data->lyrics->startsWith(u"[ti:Hello]\n[ar:Adele]\n[al:25]"_s));
    }

    // A token that expires between two pages: one sign-in, and the page is asked again with the
    // new token.
    void tokenExpiresBetweenPages_data() { flavors(); }
    // Reads one album, lets the token expire, then reads the next page. The caller sees only a
    // successful second answer.
    void tokenExpiresBetweenPages()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        QVERIFY(QCoro::waitFor(d->queryAlbums(1, 1)).success);
        // From here on the old token is refused, and the next sign-in hands out kRenewedToken.
        rig.fake.expireTokens(u"alice"_s, kRenewedToken);
        const DriverResult<QList<AlbumBean>> again = QCoro::waitFor(d->queryAlbums(2, 1));
        QVERIFY(again.success);
        // Page 2 of size 1 is the second album, so the repeated request kept its page.
        QCOMPARE(again.data->first().id, u"al2"_s);
        // One, not two: the sign-in behind signedIn() is not counted, and the renewal may not
        // happen more than once.
        QCOMPARE(rig.fake.signInCount(), 1);
        QCOMPARE(d->accessToken(), kRenewedToken);
    }
};

// Artist, album, playlist and song details, stream addresses and lyrics.
class MediaBrowserMusicDetailTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // Again one capture for the class. It matters here in particular, because the song details
    // build stream addresses that contain the token.
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase() { QCOMPARE(tokenInLog(*m_log), QString()); }

    void artistDetail_data() { flavors(); }
    // An artist's detail is put together from three requests: the item, its songs and its albums.
    // The checks go by position, so the order of the requests is part of what is tested.
    void artistDetail()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const DriverResult<ArtistBean> r = QCoro::waitFor(d->getArtistDetail(u"ar1"_s));
        QVERIFY(r.success);
        QCOMPARE(r.data->name, u"Adele"_s);
        QCOMPARE(r.data->id, u"ar1"_s);
        QCOMPARE(r.data->musicSize, 2);
        QCOMPARE(r.data->cover, musicPoster(rig, u"ar1"_s, u"at1"_s));
        QCOMPARE(songIds(r.data->songs), (QStringList{u"so1"_s, u"so2"_s}));
        QCOMPARE(r.data->albums.size(), 1);
        QCOMPARE(r.data->albums.first().id, u"al1"_s);

        const QList<FixtureRequest> sent = rig.fake.server().requests();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(musicQueryOf(sent[0]),
                 u"Fields=ShareLevel&ExcludeFields=VideoChapters%2CVideoMediaSources%2CMediaStreams"_s);
        // Only the tail is compared, because the head differs by server as in songsHead(). Songs
        // come most played first, then by name, at most 200.
        QVERIFY(musicQueryOf(sent[1]).endsWith(u"&SortBy=PlayCount%2CSortName&SortOrder=Descending%2CAscending&Filters="
                                               "&Recursive=true&ArtistIds=ar1&StartIndex=0&Limit=200&SearchTerm"_s));
        // The parent is sent without a value: the songs are chosen by ArtistIds and not by a
        // folder.
        QVERIFY(musicQueryOf(sent[1]).startsWith(u"ParentId&"_s));
        // The albums have a limit of their own, 300 instead of the 200 for songs.
        QVERIFY(musicQueryOf(sent[2]).endsWith(u"&SortBy=SortName&SortOrder=Ascending&Recursive=true&ArtistIds=ar1"
                                               "&StartIndex=0&Limit=300&SearchTerm"_s));
    }

    // Without "ChildCount" Emby counts 0 and Jellyfin leaves the count unset.
    void artistWithoutChildCount_data() { flavors(); }
    // Uses an artist with only an id and a name, so both the count and the cover have to come from
    // missing keys.
    void artistWithoutChildCount()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        rig.fake.setMusicItem(u"ar9"_s, QJsonObject{{u"Id"_s, u"ar9"_s}, {u"Name"_s, u"New"_s}});
        auto d = rig.signedIn();
        const DriverResult<ArtistBean> r = QCoro::waitFor(d->getArtistDetail(u"ar9"_s));
        QVERIFY(r.success);
        // Zero and unset are different answers here. The Emby value is written as an optional so
        // that it is not confused with "no count".
        QCOMPARE(r.data->musicSize, flavor == Flavor::Emby ? std::optional<qint64>(0) : std::nullopt);
        QCOMPARE(r.data->cover, std::nullopt);
    }

    // The artist's songs fail: the artist still comes, with its albums.
    void artistWhoseSongsFail_data() { flavors(); }
    // A failed part does not fail the whole: the result is still a success, with an empty song
    // list. playlistDetail() expects the opposite when its songs fail.
    void artistWhoseSongsFail()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        // Songs and albums are asked on the same path, so the route has to tell them apart by
        // IncludeItemTypes: 500 for audio, one album for everything else.
        rig.fake.server().route("GET", rig.fake.prefix() + u"/Users/u-alice/Items"_s, [](const FixtureRequest &r) {
            if (r.queryValue(u"IncludeItemTypes"_s) == u"Audio"_s)
                return FixtureResponse::text("boom", 500);
            return FixtureResponse::json("{\"Items\":[{\"Id\":\"al1\",\"Name\":\"25\"}]}");
        });
        const DriverResult<ArtistBean> r = QCoro::waitFor(d->getArtistDetail(u"ar1"_s));
        QVERIFY(r.success);
        QCOMPARE(r.data->name, u"Adele"_s);
        QVERIFY(r.data->songs.isEmpty());
        QCOMPARE(r.data->albums.size(), 1);
    }

    void albumDetail_data() { flavors(); }
    // The detail must have the same cover rule as the album list in covers(): the square 200x200
    // image on Emby and the poster on Jellyfin.
    void albumDetail()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const DriverResult<AlbumBean> r = QCoro::waitFor(d->getAlbumDetail(u"al1"_s));
        QVERIFY(r.success);
        QCOMPARE(r.data->name, u"25"_s);
        QCOMPARE(r.data->cover,
                 flavor == Flavor::Emby
                     ? rig.fake.baseUrl()
                           + u"/emby/Items/al1/Images/Primary?tag=pt-al1&maxHeight=200&maxWidth=200&quality=90"_s
                     : musicPoster(rig, u"al1"_s, u"it-al1"_s));
        QCOMPARE(r.data->artists.size(), 1);
        QCOMPARE(songIds(r.data->songs), (QStringList{u"so1"_s, u"so2"_s}));
        // The songs are asked last, after the album itself, so the final request in the record is
        // theirs.
        const FixtureRequest songs = rig.fake.server().requests().constLast();
        // An album's songs are found by using the album id as the parent. ArtistIds goes out
        // without a value, and at most 200 songs are asked for.
        QVERIFY(musicQueryOf(songs).startsWith(u"ParentId=al1&"_s));
        QVERIFY(musicQueryOf(songs).contains(u"&ArtistIds&StartIndex=0&Limit=200&"_s));
    }

    void playlistDetail_data() { flavors(); }
    // Runs the detail twice on one driver: first with the fake's own answers, then with the songs
    // request failing.
    void playlistDetail()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const DriverResult<PlaylistBean> r = QCoro::waitFor(d->getPlaylistDetail(u"pl1"_s));
        QVERIFY(r.success);
        QCOMPARE(r.data->name, u"Evening"_s);
        // Emby's playlist has an overview; on Jellyfin it stays unset.
        QCOMPARE(r.data->overview, flavor == Flavor::Emby ? std::optional(u"Calm songs"_s) : std::nullopt);
        QCOMPARE(r.data->cover, musicPoster(rig, u"pl1"_s, u"pt-pl1"_s));
        QCOMPARE(songIds(r.data->songs), (QStringList{u"so1"_s, u"so2"_s, u"so3"_s}));
        // Playlist songs show their own image on both servers.
        QCOMPARE(r.data->songs.first().cover, musicPoster(rig, u"so1"_s, u"st-so1"_s));
        const QList<FixtureRequest> sent = rig.fake.server().requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(musicQueryOf(sent[0]), u"Fields=ShareLevel"_s);
        // No sort, start or limit is sent for the songs of a playlist, unlike the 200 songs of an
        // album.
        QCOMPARE(musicQueryOf(sent[1]), u"ParentId=pl1&Fields=ShareLevel"_s);

        // The songs request fails: so does the detail.
        rig.fake.server().route("GET", rig.fake.prefix() + u"/Users/u-alice/Items"_s, FixtureResponse::text("no", 500));
        const DriverResult<PlaylistBean> failed = QCoro::waitFor(d->getPlaylistDetail(u"pl1"_s));
        QVERIFY(!failed.success);
        // The server's status is passed on as the code.
        QCOMPARE(failed.code, 500);
    }

    // The stream address: Emby's extension from "Container", the token under the server's own key.
    void streamAddress_data()
    {
        // On Emby "flac,ogg" gives .flac and not the whole list, "strm" is also turned into .flac,
        // and another container such as mp3 is used as it is. Without a container there is no
        // extension. Jellyfin gets none in either case.
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QString>("container"); // null: no "Container"
        QTest::addColumn<QString>("extension");
        QTest::newRow("emby flac,ogg") << Flavor::Emby << u"flac,ogg"_s << u".flac"_s;
        QTest::newRow("emby strm") << Flavor::Emby << u"strm"_s << u".flac"_s;
        QTest::newRow("emby mp3") << Flavor::Emby << u"mp3"_s << u".mp3"_s;
        QTest::newRow("emby without Container") << Flavor::Emby << QString() << QString();
        QTest::newRow("jellyfin flac,ogg") << Flavor::Jellyfin << u"flac,ogg"_s << QString();
        QTest::newRow("jellyfin mp3") << Flavor::Jellyfin << u"mp3"_s << QString();
    }
    // Checks the address built for a song and then really fetches it. For Emby with "flac,ogg" the
    // expected path is /Audio/sx/stream.flac below the prefix, followed by static=true, the source
    // id src-sx and the token.
    void streamAddress()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QString, container);
        QFETCH(QString, extension);
        MediaBrowserRig rig(flavor);
        // An empty stream list, so the detail has no subtitle to fetch and the lyrics set below
        // must survive.
        rig.fake.setMusicItem(u"sx"_s, musicSongWith(u"sx"_s, QJsonArray(), container));
        auto d = rig.signedIn();
        MusicBean song;
        song.id = u"sx"_s;
        song.lyrics = u"kept"_s;
        // Started after the sign-in and kept to the one call, for the message about the format
        // checked below.
        LogCapture log;
        const DriverResult<MusicBean> r = QCoro::waitFor(d->getMusicDetail(song));
        QVERIFY(r.success);
        const bool emby = flavor == Flavor::Emby;
        QCOMPARE(r.data->url, rig.fake.baseUrl() + rig.fake.prefix() + u"/Audio/sx/stream"_s + extension
                                  + u"?static=true&MediaSourceId=src-sx&"_s + (emby ? u"api_key="_s : u"ApiKey="_s)
                                  + kAliceToken);
        QCOMPARE(r.data->lyrics, u"kept"_s); // no subtitle stream: the lyrics it came with
        if (emby)
            QVERIFY(log.contains(u"音频文件格式=> "_s + extension));
        // With no subtitle stream, the request for the item is the last one sent. Only Emby adds
        // ExcludeFields to it.
        QCOMPARE(musicQueryOf(rig.fake.server().requests().constLast()),
                 emby ? u"ExcludeFields=VideoChapters%2CVideoMediaSources%2CMediaStreams"_s : QString());

        // The server lets the address play: the token rides under a key it reads.
        QNetworkAccessManager nam;
        // The reply is owned here and declared after the manager, so it is deleted first. The
        // request carries no extra header: the address alone must be enough.
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(*r.data->url))));
        // Keeps the event loop running until the reply is done; without that the request would
        // never finish.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The fake sends the same FLAC start for each row, mp3 included, so this shows that audio
        // came back and not that the format fits the extension.
        QVERIFY(reply->readAll().startsWith("fLaC"));
    }

    // Lyrics from the song's subtitle streams.
    void lyrics_data()
    {
        // The expected text has three distinct outcomes: null for unset lyrics, an empty string,
        // and a text that starts with the header lines.
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QJsonArray>("streams");
        QTest::addColumn<QJsonObject>("track2"); // Stream.js of index 2; empty: none (404)
        QTest::addColumn<QJsonObject>("track3");
        QTest::addColumn<QString>("lyrics"); // null: unset
        // 754'300'000 ticks are 75.43 s. The expected stamp is [01:15.00]: 75 s are one minute and
        // 15 seconds, and the fraction is dropped.
        const QJsonObject twoEvents = timedEvents({{0, u"first"_s}, {754'300'000LL, u"second"_s}});
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            QTest::addRow("%s: events at 0 and 75.43 s", tag)
                << flavor << QJsonArray{subtitleStream(2)} << twoEvents << QJsonObject()
                << kHeaderLines + u"\n[00:00.00]first\n[01:15.00]second"_s;
            // 60'000'000'000 ticks are 6000 s, or 100 minutes. Minutes simply grow to three
            // digits; there is no hour field.
            QTest::addRow("%s: an event at 6000 s", tag)
                << flavor << QJsonArray{subtitleStream(2)} << timedEvents({{60'000'000'000LL, u"late"_s}})
                << QJsonObject() << kHeaderLines + u"\n[100:00.00]late"_s;
            // An empty event list still gives the header, while an answer without "TrackEvents" in
            // the next row gives an empty string.
            QTest::addRow("%s: no events", tag)
                << flavor << QJsonArray{subtitleStream(2)} << QJsonObject{{u"TrackEvents"_s, QJsonArray()}}
                << QJsonObject() << kHeaderLines;
            QTest::addRow("%s: no TrackEvents", tag) << flavor << QJsonArray{subtitleStream(2)}
                                                     << QJsonObject{{u"Format"_s, u"lrc"_s}} << QJsonObject() << u""_s;
            // Both streams have a track, and the text of the last one replaces the text of the
            // first. The two are not joined.
            QTest::addRow("%s: the second of two streams decides", tag)
                << flavor << QJsonArray{subtitleStream(2), subtitleStream(3)} << twoEvents
                << timedEvents({{10'000'000LL, u"other"_s}}) << kHeaderLines + u"\n[00:01.00]other"_s;
            // No track is registered, so the fetch ends in 404 and the lyrics are unset.
            QTest::addRow("%s: the only fetch fails", tag)
                << flavor << QJsonArray{subtitleStream(2)} << QJsonObject() << QJsonObject() << QString();
            // One event without a start time makes the whole text unusable, so no header is
            // returned either.
            QTest::addRow("%s: an event without a start", tag)
                << flavor << QJsonArray{subtitleStream(2)}
                << QJsonObject{{u"TrackEvents"_s, QJsonArray{QJsonObject{{u"Text"_s, u"x"_s}}}}} << QJsonObject()
                << QString();
        }
    }
    // Asks for the detail of a song that already has lyrics and a subtitle stream. Whatever the
    // fetch gives, the old lyrics must be gone afterwards.
    void lyrics()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QJsonArray, streams);
        QFETCH(QJsonObject, track2);
        QFETCH(QJsonObject, track3);
        QFETCH(QString, lyrics);
        MediaBrowserRig rig(flavor);
        rig.fake.setMusicItem(u"sx"_s, musicSongWith(u"sx"_s, streams));
        // An empty object means that no track is registered, and the fake then answers 404.
        if (!track2.isEmpty())
            rig.fake.setSubtitleTrack(u"sx"_s, 2, track2);
        if (!track3.isEmpty())
            rig.fake.setSubtitleTrack(u"sx"_s, 3, track3);
        auto d = rig.signedIn();
        MusicBean song;
        song.id = u"sx"_s;
        // The title line of the header comes from the song passed in, so the name must match the
        // one in kHeaderLines.
        song.name = u"Song sx"_s;
        // No row expects this text. Once a subtitle stream exists, a failed fetch leaves the
        // lyrics unset and does not bring these back.
        song.lyrics = u"from the list"_s;
        const DriverResult<MusicBean> r = QCoro::waitFor(d->getMusicDetail(song));
        QVERIFY(r.success);
        QVERIFY(r.data->url); // a failed lyrics fetch never costs the address
        // Tests null and not empty, because the rows without "TrackEvents" expect lyrics that are
        // set but empty.
        QCOMPARE(r.data->lyrics.has_value(), !lyrics.isNull());
        if (!lyrics.isNull())
            QCOMPARE(*r.data->lyrics, lyrics);
        // Request 0 is the song's item and request 1 is the first subtitle stream, even in the row
        // where the second stream decides.
        QCOMPARE(rig.fake.server().requests().at(1).path,
                 rig.fake.prefix() + u"/Items/sx/src-sx/Subtitles/2/Stream.js"_s);
    }

    // A song detail without media sources comes back as it went in.
    void songWithoutSources_data() { flavors(); }
    // With no source there is neither a stream address nor a subtitle to ask for, and the call
    // still counts as a success.
    void songWithoutSources()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        rig.fake.setMusicItem(u"sy"_s, QJsonObject{{u"Id"_s, u"sy"_s}, {u"Name"_s, u"Y"_s}});
        auto d = rig.signedIn();
        MusicBean song;
        song.id = u"sy"_s;
        song.lyrics = u"old"_s;
        const DriverResult<MusicBean> r = QCoro::waitFor(d->getMusicDetail(song));
        QVERIFY(r.success);
        // Compares the whole bean: the old lyrics stay and the name "Y" from the server is not
        // taken over.
        QCOMPARE(*r.data, song);
    }

    // Details against answers that break off, HTML pages and 200 with nothing.
    void brokenDetailAnswers_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<int>("songCode"); // the song detail's code: 0 success (unchanged song)
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            QTest::addRow("%s: body cut short", tag)
                << flavor << FixtureResponse::json("{\"Id\":\"x\"}").cutOff(FixtureResponse::Cut::ShortBody) << -1;
            QTest::addRow("%s: html", tag)
                << flavor << FixtureResponse::text("<html>proxy error</html>").withHeader("Content-Type", "text/html")
                << -1;
        }
        // 200 with nothing: Emby goes on with an empty item, Jellyfin answers the status.
        QTest::newRow("emby: 200 with nothing") << Flavor::Emby << FixtureResponse::empty(200) << 0;
        // The code is 200, but the result is still a failure: the test below takes only code 0 as
        // success.
        QTest::newRow("jellyfin: 200 with nothing") << Flavor::Jellyfin << FixtureResponse::empty(200) << 200;
    }
    // Gives all four kinds of detail the same bad answer. Artist, album and playlist must fail in
    // each row; only the song detail depends on the server.
    void brokenDetailAnswers()
    {
        QFETCH(Flavor, flavor);
        QFETCH(FixtureResponse, answer);
        QFETCH(int, songCode);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        // The wildcard covers the single items ar1, al1, pl1 and so1 with one route.
        rig.fake.server().route("GET", rig.fake.prefix() + u"/Users/u-alice/Items/*"_s, answer);
        const DriverResult<ArtistBean> artist = QCoro::waitFor(d->getArtistDetail(u"ar1"_s));
        QVERIFY(!artist.success);
        // Here -1 holds for the empty 200 too, on both servers, unlike the song detail further
        // down.
        QCOMPARE(artist.code, -1);
        QVERIFY(!QCoro::waitFor(d->getAlbumDetail(u"al1"_s)).success);
        QVERIFY(!QCoro::waitFor(d->getPlaylistDetail(u"pl1"_s)).success);
        MusicBean song;
        song.id = u"so1"_s;
        const DriverResult<MusicBean> detail = QCoro::waitFor(d->getMusicDetail(song));
        QCOMPARE(detail.code, songCode);
        QCOMPARE(detail.success, songCode == 0);
        // On Emby the empty item has no media sources, so the song comes back unchanged, just as
        // in songWithoutSources().
        if (detail.success)
            QCOMPARE(*detail.data, song);
    }

    // The lyrics stream answers badly: the song keeps its address; lyrics as each server has it.
    void brokenLyricsAnswers_data()
    {
        // The song's item is answered normally in these rows. Only the subtitle fetch goes wrong.
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<QString>("lyrics"); // null: unset
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            QTest::addRow("%s: body cut short", tag)
                << flavor
                << FixtureResponse::json("{\"TrackEvents\":[]}").cutOff(FixtureResponse::Cut::UnfinishedChunks)
                << QString();
            QTest::addRow("%s: html", tag) << flavor << FixtureResponse::text("<html>gateway</html>") << QString();
        }
        QTest::newRow("emby: 200 with nothing") << Flavor::Emby << FixtureResponse::empty(200) << QString();
        // An empty answer reads like one without "TrackEvents" on Jellyfin, so the lyrics are set
        // but empty. Emby leaves them unset.
        QTest::newRow("jellyfin: 200 with nothing") << Flavor::Jellyfin << FixtureResponse::empty(200) << u""_s;
    }
    // Bad lyrics may not fail the call: the result is a success with a stream address in each row.
    void brokenLyricsAnswers()
    {
        QFETCH(Flavor, flavor);
        QFETCH(FixtureResponse, answer);
        QFETCH(QString, lyrics);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        // Only the subtitle address of so1 is replaced, made up of the song id, the source id and
        // the stream index 2.
        rig.fake.server().route("GET", rig.fake.prefix() + u"/Items/so1/src-so1/Subtitles/2/Stream.js"_s, answer);
        MusicBean song;
        song.id = u"so1"_s;
        const DriverResult<MusicBean> r = QCoro::waitFor(d->getMusicDetail(song));
        QVERIFY(r.success);
        QVERIFY(r.data->url);
        // As in lyrics(), null stands for unset and an empty string for lyrics that are there but
        // empty.
        QCOMPARE(r.data->lyrics.has_value(), !lyrics.isNull());
        if (!lyrics.isNull())
            QCOMPARE(*r.data->lyrics, lyrics);
    }
};

// The LRC text and the stream extension without a server.
class MediaBrowserMusicTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Calls the text builder directly, with the two things the server tests leave out: a filled
    // album and more than one artist.
    void lrcHeader()
    {
        MusicBean song;
        song.name = u"Hello"_s;
        song.album = u"25"_s;
        ArtistBean a;
        a.name = u"A"_s;
        ArtistBean b;
        b.name = u"B"_s;
        // Two artists share one line, joined by a slash: [ar:A/B].
        song.artist = QList<ArtistBean>{a, b};
        QString error;
        const std::optional<QString> text = MediaBrowserMusic::lrcText(
            song, QJsonArray{QJsonObject{{u"StartPositionTicks"_s, 754'300'000LL}, {u"Text"_s, u"line"_s}}}, &error);
        // 75.43 s becomes 01:15.00 here as well, so dropping the fraction is done by the text
        // builder itself.
        QCOMPARE(text, u"[ti:Hello]\n[ar:A/B]\n[al:25]\n[by:tavolen]\n[offset:0]\n[01:15.00]line"_s);
        // Line breaks stand between the lines only, never after the last one.
        QVERIFY(!text->endsWith(u'\n'));
    }

    // The same container rules as in streamAddress_data(), but on bare JSON values, which also
    // allows a null that differs from a missing key.
    void extensions_data()
    {
        QTest::addColumn<QJsonValue>("container");
        QTest::addColumn<QString>("extension");
        QTest::newRow("flac,ogg") << QJsonValue(u"flac,ogg"_s) << u".flac"_s;
        QTest::newRow("strm") << QJsonValue(u"strm"_s) << u".flac"_s;
        QTest::newRow("mp3") << QJsonValue(u"mp3"_s) << u".mp3"_s;
        // A missing container and a null one both give no extension, instead of a lone dot.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QString();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString();
    }
    void extensions()
    {
        QFETCH(QJsonValue, container);
        QFETCH(QString, extension);
        QCOMPARE(MediaBrowserMusic::streamExtension(container), extension);
    }
};

// Nothing else in the file refers to these classes, so a new test class needs its own line here.
// The moc file is included at the end because the Q_OBJECT classes are defined in this source file
// and must be complete before the generated code.
TEST_CLASS(MediaBrowserMusicQueryTest);
TEST_CLASS(MediaBrowserMusicDetailTest);
TEST_CLASS(MediaBrowserMusicTextTest);

#include "tst_mediabrowsermusic.moc"
