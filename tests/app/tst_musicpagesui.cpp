#include "navidromerig.h"
#include "music/browse/musicdetailctrs.h"
#include "music/browse/musiclistctrs.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace {

// The real shell with a signed-in Navidrome library on its fake, driven by keys.
struct MusicPagesRig : WindowRig
{
    NavidromeLibrary server;
    const LibraryBean &library = server.library;

    bool prepare()
    {
        return server.startServer() && startAndShow() && server.addTo(*this) && waitForPage(u"homePage"_s);
    }

    QVariantMap listArgs() const { return server.listArgs(u"v1"_s); }

    // The page on top, once it is `objectName`, with the controller `Ctr` that the route made.
    template<typename Ctr>
    Ctr *pageCtr(const QString &objectName)
    {
        QQuickItem *page = waitForPage(objectName);
        return page ? qobject_cast<Ctr *>(page->property("controller").value<QObject *>()) : nullptr;
    }

    // Presses `key` until the focused control is `object`, keeping it in view; at most `limit`.
    bool walkTo(Qt::Key k, const QString &object, int limit)
    {
        for (int n = 0; n < limit; ++n) {
            if (focusedObject() == object)
                return true;
            keyMovesFocus(window(), k);
        }
        return focusedObject() == object;
    }
};

} // namespace

class MusicPagesUiTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Album grid -> album page -> a song, then its artist's tabs, and back, by keys alone.
    void albumsByKeys()
    {
        LogCapture log;
        MusicPagesRig rig;
        QVERIFY(rig.prepare());
        QVERIFY(rig.router()->push(u"/album_list"_s, rig.listArgs()));
        auto *albums = rig.pageCtr<AlbumListCtr>(u"albumListPage"_s);
        QVERIFY(albums);
        QTRY_COMPARE_WITH_TIMEOUT(albums->albums()->count(), 30, 10000);
        QVERIFY(arrowFocusTo(rig.window(), u"albumCard"_s));
        rig.shot(u"music-album-list.png"_s);

        // Down through the grid: the focused card stays in view as the next page comes in.
        for (int n = 0; n < 40 && !albums->noMore(); ++n) {
            rig.key(Qt::Key_Down);
            QTRY_VERIFY(rig.focusInView());
        }
        QTRY_VERIFY_WITH_TIMEOUT(albums->noMore(), 10000);
        QCOMPARE(albums->albums()->count(), 45);
        QCOMPARE(albums->pageState().status, KStatusType::MAIN);
        QTRY_VERIFY(sceneItem(rig.window(), u"noMoreText"_s));
        QCOMPARE(sceneItem(rig.window(), u"noMoreText"_s)->property("text").toString(), u"—— 总要有底线 ——"_s);
        QVERIFY(!sceneItem(rig.window(), u"loadMoreButton"_s));
        rig.shot(u"music-album-list-end.png"_s);

        // Enter opens the focused album.
        QCOMPARE(rig.focusedObject(), u"albumCard"_s);
        rig.key(Qt::Key_Return);
        auto *album = rig.pageCtr<AlbumDetailCtr>(u"albumDetailPage"_s);
        QVERIFY(album);
        QTRY_COMPARE_WITH_TIMEOUT(album->pageState().status, KStatusType::MAIN, 10000);
        QTRY_COMPARE(album->songs()->count(), 12);
        QVERIFY(arrowFocusTo(rig.window(), u"songRow"_s));
        rig.shot(u"music-album-detail.png"_s);
        QVERIFY(rig.walkTo(Qt::Key_Up, u"albumArtistButton"_s, 6));
        rig.shot(u"music-album-detail-artist.png"_s);

        // The artist button opens the artist page on its song tab.
        rig.key(Qt::Key_Return);
        auto *artist = rig.pageCtr<ArtistDetailCtr>(u"artistDetailPage"_s);
        QVERIFY(artist);
        QTRY_COMPARE_WITH_TIMEOUT(artist->pageState().status, KStatusType::MAIN, 10000);
        QTRY_VERIFY(sceneItem(rig.window(), u"artistSongList"_s));
        QCOMPARE(sceneItem(rig.window(), u"artistTabs"_s)->property("currentIndex").toInt(), 0);
        QCOMPARE(sceneItem(rig.window(), u"tab0"_s)->property("accessibleName").toString(), u"歌曲"_s);
        QCOMPARE(sceneItem(rig.window(), u"totalSongsText"_s)->property("text").toString(), u"共12首歌曲"_s);
        QVERIFY(arrowFocusTo(rig.window(), u"songRow"_s));
        rig.shot(u"music-artist-songs.png"_s);
        QVERIFY(arrowFocusTo(rig.window(), u"tab1"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"artistAlbumGrid"_s));
        QVERIFY(arrowFocusTo(rig.window(), u"albumCard"_s));
        rig.shot(u"music-artist-albums.png"_s);

        // Back to the album page, which kept its state, and Enter on a song plays it.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"albumDetailPage"_s));
        QCOMPARE(album->songs()->count(), 12);
        QVERIFY(arrowFocusTo(rig.window(), u"songRow"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.router()->currentRoute(), u"/music_play"_s, 10000);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"albumDetailPage"_s));
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"albumListPage"_s));
        QVERIFY(!log.contains(u"TypeError"_s) && !log.contains(u"ReferenceError"_s));
    }

    // The song list with play all, the artist grid and a playlist, opened and walked by keys.
    void songsArtistsAndPlaylist()
    {
        LogCapture log;
        MusicPagesRig rig;
        QVERIFY(rig.prepare());
        QVERIFY(rig.router()->push(u"/music_list"_s, rig.listArgs()));
        auto *songs = rig.pageCtr<MusicListCtr>(u"musicListPage"_s);
        QVERIFY(songs);
        QTRY_COMPARE_WITH_TIMEOUT(songs->songs()->count(), 12, 10000);
        QVERIFY(arrowFocusTo(rig.window(), u"songRow"_s));
        QVERIFY(rig.walkTo(Qt::Key_Up, u"playAllButton"_s, 4));
        rig.shot(u"music-song-list.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        QVERIFY(rig.router()->push(u"/artist_list"_s, rig.listArgs()));
        auto *artists = rig.pageCtr<ArtistListCtr>(u"artistListPage"_s);
        QVERIFY(artists);
        QTRY_COMPARE_WITH_TIMEOUT(artists->artists()->count(), 8, 10000);
        QVERIFY(arrowFocusTo(rig.window(), u"artistCard"_s));
        rig.shot(u"music-artist-list.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        QVERIFY(rig.router()->push(u"/playlist"_s,
                                   {{u"libraryId"_s, int(rig.library.idValue())}, {u"playlistId"_s, u"pl1"_s}}));
        auto *playlist = rig.pageCtr<PlaylistCtr>(u"playlistPage"_s);
        QVERIFY(playlist);
        QTRY_VERIFY_WITH_TIMEOUT(playlist->pageState().status != KStatusType::LOADING, 10000);
        if (playlist->pageState().status == KStatusType::MAIN)
            QVERIFY(arrowFocusTo(rig.window(), u"playAllButton"_s));
        else
            QTRY_COMPARE(rig.focusedObject(), u"retryButton"_s);
        rig.shot(u"music-playlist.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QVERIFY(!log.contains(u"TypeError"_s) && !log.contains(u"ReferenceError"_s));
    }
};

TEST_CLASS_XVFB(MusicPagesUiTest);

#include "tst_musicpagesui.moc"
