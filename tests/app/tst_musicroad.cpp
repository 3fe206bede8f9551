#include "musictabrig.h"
#include "music/lyrics/lyricscontroller.h"
#include "music/lyrics/lyricstyle.h"
#include "music/lyrics/lyricview.h"
#include "music/musicplayerservice.h"
#include "player/kplayer.h"
#include "support/fakemediabrowserserver.h"
#include "support/ffmpegmedia.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QImage>
#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// A line every three seconds over the tone's two minutes.
QJsonArray navidromeLyrics()
{
    QJsonArray lines;
    for (int n = 0; n < 40; ++n)
        lines.append(QJsonObject{{u"start"_s, n * 3000}, {u"value"_s, u"第%1行 晚风吹过山岗"_s.arg(n + 1)}});
    return QJsonArray{QJsonObject{{u"lang"_s, u"zho"_s}, {u"synced"_s, true}, {u"line"_s, lines}}};
}

// How many pixels of `image` inside `box` lie within `tolerance` of `colour` on every channel.
int pixelsNear(const QImage &image, const QRect &box, const QColor &colour, int tolerance = 48)
{
    int n = 0;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// The whole music road of a keyboard user: a fake Navidrome (structured lyrics) and a fake Emby
// (a lyrics subtitle stream) stored as the home's music libraries, both streaming a made tone
// with byte ranges, libmpv playing it without audio output.
struct MusicRoadRig : MusicTabRig
{
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    LibraryBean embyLibrary;

    bool prepare()
    {
        const QString tone = FfmpegMedia::make(u"music-road-tone.mp3"_s,
                                               {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=440:d=120"_s, u"-ac"_s, u"1"_s,
                                                u"-b:a"_s, u"32k"_s});
        navidrome.setStreamFile(tone);
        navidrome.setSongLyrics(navidromeLyrics());
        navidrome.setSearchResult(QJsonObject{{u"artist"_s,
                                               QJsonArray{QJsonObject{{u"id"_s, u"1"_s}, {u"name"_s, u"Artist 1"_s}}}},
                                              {u"album"_s, QJsonArray{QJsonObject{{u"id"_s, u"al1"_s},
                                                                                  {u"name"_s, u"Album 1"_s},
                                                                                  {u"artist"_s, u"Artist 1"_s},
                                                                                  {u"artistId"_s, u"1"_s}}}},
                                              {u"song"_s, QJsonArray{QJsonObject{{u"id"_s, u"s1"_s},
                                                                                 {u"title"_s, u"Song 1"_s},
                                                                                 {u"album"_s, u"Album 1"_s},
                                                                                 {u"albumId"_s, u"al1"_s},
                                                                                 {u"artist"_s, u"Artist 1"_s},
                                                                                 {u"artistId"_s, u"1"_s},
                                                                                 {u"duration"_s, 120},
                                                                                 {u"suffix"_s, u"mp3"_s}}}}});
        if (!emby.start())
            return false;
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-emby-road"_s);
        emby.setStreamFile(tone);
        return MusicTabRig::prepare([this] {
            // No suggestions from the network while a name is typed.
            auto *settings = registry.lookup<SettingService>();
            settings->saveSuggestMusicUrl(QString());
            settings->saveSuggestVideoUrl(QString());
            const auto signedIn = addSignedInMusicLibrary(*this, LibraryType::Emby, u"Emby 音乐"_s, emby.baseUrl(),
                                                          u"alice"_s, u"pw"_s);
            if (signedIn)
                embyLibrary = *signedIn;
            return signedIn.has_value();
        });
    }

    MusicPlayerService *player() const { return registry.lookup<MusicPlayerService>(); }
    QString playing() const { return player()->hasCurrentMusic() ? player()->currentMusic()->nameText() : QString(); }

    // Waits until the song `name` plays and its position has grown by a second.
    bool playsOn(const QString &name)
    {
        if (!QTest::qWaitFor([&] { return playing() == name && player()->isPlaying(); }, 20000))
            return false;
        const KDuration from = player()->position();
        return QTest::qWaitFor([&] { return player()->position() > from + KDuration(1000); }, 20000);
    }

    // The play page's lyric view, or the one inside the bar's lyric strip.
    LyricView *wideLyrics() const { return qobject_cast<LyricView *>(sceneItem(window(), u"wideLyricView"_s)); }
    LyricView *barLyrics() const
    {
        QQuickItem *strip = sceneItem(window(), u"miniMusicLyric"_s);
        return strip ? qobject_cast<LyricView *>(strip->property("view").value<QQuickItem *>()) : nullptr;
    }
    static QString currentLineText(const LyricView *view)
    {
        const LyricsController *c = view ? view->controller() : nullptr;
        if (!c || c->currentLine() < 0 || c->currentLine() >= c->lineCount())
            return QString();
        return c->lyrics().lines().at(c->currentLine()).text;
    }

    // Whether the wide lyric view paints its current line in the highlight colour and the line
    // under it in none of it, on a grab of the window.
    bool currentLineHighlighted()
    {
        LyricView *view = wideLyrics();
        if (!view || !view->controller() || view->controller()->lineCount() == 0)
            return false;
        const QColor highlight = view->lyricStyle()->property("highlightFrom").value<QColor>();
        const int current = view->controller()->currentLine();
        QRectF box;
        QRectF next;
        QMetaObject::invokeMethod(view, "lineRect", Q_RETURN_ARG(QRectF, box), Q_ARG(int, current));
        QMetaObject::invokeMethod(view, "lineRect", Q_RETURN_ARG(QRectF, next), Q_ARG(int, current + 1));
        const QImage shot = window()->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        const auto inShot = [&](const QRectF &r) {
            const QRectF s = view->mapRectToScene(r);
            return QRect(QPointF(s.topLeft() * dpr).toPoint(), QPointF(s.bottomRight() * dpr).toPoint());
        };
        return pixelsNear(shot, inShot(box), highlight) > 40 && pixelsNear(shot, inShot(next), highlight) == 0;
    }

    bool noQmlFaults(const LogCapture &log) const
    {
        return !log.contains(u"TypeError"_s) && !log.contains(u"ReferenceError"_s) && !log.contains(u".qml:"_s);
    }
};

} // namespace

class MusicRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Home → a shuffle card → the play page with its lyrics → Back → the bar with the song and
    // its line → the bar's play list, a song picked there playing without a page.
    void shuffleCardToPlayPageAndBar()
    {
        LogCapture log;
        MusicRoadRig rig;
        QVERIFY(rig.prepare());
        QCOMPARE(rig.music->currentLibraryName(), u"Navidrome 音乐"_s);

        // Down from the search box to the first shuffle card; Enter plays it and opens its page.
        QQuickItem *search = sceneItem(rig.window(), u"homeSearchBox"_s);
        QVERIFY(search);
        search->forceActiveFocus();
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"songGridCell"_s, 6));
        QCOMPARE(rig.focusedSection(), u"shufflePlaySection"_s);
        rig.shot(u"music-road-1-tab.png"_s);
        const QString song = rig.focusedName();
        QCOMPARE(song, u"Song 1"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"musicPlayPage"_s));
        QCOMPARE(rig.router()->currentRoute(), u"/music_play"_s);
        QVERIFY(rig.playsOn(song));
        QVERIFY(!rig.navidrome.requestsTo(u"/rest/stream"_s).isEmpty());

        // The wide view: its lyrics from the song's structured lyrics, the current line lit.
        QTRY_VERIFY_WITH_TIMEOUT(rig.wideLyrics() && rig.wideLyrics()->controller()->lineCount() == 40, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.currentLineHighlighted(), 15000);
        QVERIFY(rig.currentLineText(rig.wideLyrics()).startsWith(u"第"_s));
        rig.shot(u"music-road-2-play-page.png"_s);

        // Back: the tab's bar shows the song and the line being sung.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QQuickItem *songLine = nullptr;
        QTRY_VERIFY((songLine = sceneItem(rig.window(), u"miniMusicSongLine"_s)));
        QTRY_VERIFY(songLine->property("text").toString().startsWith(song + u" - "_s));
        LyricView *barLyric = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((barLyric = rig.barLyrics()) != nullptr
                                     && rig.currentLineText(barLyric).startsWith(u"第"_s),
                                 10000);
        QVERIFY(barLyric->controller()->currentLine() > 0);
        QVERIFY(rig.player()->isPlaying());
        rig.shot(u"music-road-3-bar.png"_s);

        // The shuffle row's play pill queues the whole row and opens the play page again.
        QVERIFY(arrowFocusTo(rig.window(), u"songGridCell"_s, 60));
        QVERIFY(rig.pressUntil(Qt::Key_Up, u"playPill"_s, 3));
        QCOMPARE(rig.focusedSection(), u"shufflePlaySection"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"musicPlayPage"_s));
        QTRY_COMPARE_WITH_TIMEOUT(rig.player()->playListModel().count(), rig.music->shufflePlay()->count(), 10000);
        QVERIFY(rig.playsOn(rig.music->shufflePlay()->at(0).nameText()));
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        // The bar's play-list button opens the drawer on the song playing; Down and Enter play
        // the next one there, and no page opens.
        QVERIFY(arrowFocusTo(rig.window(), u"miniMusicPlayListButton"_s, 60));
        QQuickItem *tab = sceneItem(rig.window(), u"musicHomePage"_s);
        QObject *drawer = tab->property("playListDrawer").value<QObject *>();
        QSignalSpy pushes(rig.router(), &Router::pushRequested);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(drawer->property("opened").toBool());
        QQuickItem *first = nullptr;
        QTRY_VERIFY((first = sceneItem(rig.window(), u"playListRow0"_s)) && first->property("current").toBool());
        QTRY_COMPARE(rig.focusedObject(), u"playListRow0"_s);
        QQuickItem *name = nullptr;
        for (QQuickItem *n : sceneItems(rig.window(), u"playListRowName"_s))
            if (n->parentItem() && first->isAncestorOf(n))
                name = n;
        QVERIFY(name);
        QCOMPARE(name->property("color").value<QColor>(),
                 rig.barLyrics()->lyricStyle()->property("highlightFrom").value<QColor>());
        rig.shot(u"music-road-4-play-list.png"_s);
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
        QCOMPARE(rig.focusedObject(), u"playListRow1"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.playsOn(u"Song 2"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"playListRow1"_s)->property("current").toBool());
        QCOMPARE(pushes.size(), 0);
        QCOMPARE(rig.router()->currentRoute(), u"/home"_s);
        rig.shot(u"music-road-5-second-song.png"_s);

        // Back closes the drawer; the focus is on the button again, the home page stays.
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!drawer->property("visible").toBool());
        QTRY_COMPARE(rig.focusedObject(), u"miniMusicPlayListButton"_s);
        QCOMPARE(rig.router()->currentRoute(), u"/home"_s);
        QVERIFY2(rig.noQmlFaults(log), qPrintable(log.allText().right(3000)));
    }

    // The chooser → Emby → its rows → an album card → the album page → play all → the play page
    // with the album's first song and the lyrics of its subtitle stream.
    void embyAlbumToPlayAll()
    {
        LogCapture log;
        MusicRoadRig rig;
        QVERIFY(rig.prepare());
        QQuickItem *typeButton = nullptr;
        QTRY_VERIFY((typeButton = sceneItem(rig.window(), u"libraryTypeButton"_s)));
        QVERIFY(arrowFocusTo(rig.window(), u"libraryTypeButton"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryChooser"_s));
        QTRY_COMPARE(rig.focusedName(), u"Navidrome 音乐"_s);
        rig.shot(u"music-road-6-chooser.png"_s);
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
        QCOMPARE(rig.focusedName(), u"Emby 音乐"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryChooser"_s));
        QTRY_COMPARE(rig.music->currentLibraryName(), u"Emby 音乐"_s);
        QTRY_VERIFY_WITH_TIMEOUT(rig.music->state().status == KStatusType::MAIN && rig.music->albums()->count() == 2,
                                 20000);

        // Down to the album row; Enter on its first card opens the album.
        QVERIFY(arrowFocusTo(rig.window(), u"songGridCell"_s, 60));
        for (int n = 0; n < 20 && rig.focusedSection() != u"albumSection"_s; ++n) {
            keyMovesFocus(rig.window(), Qt::Key_Down);
            QTRY_VERIFY(rig.focusInView());
        }
        QCOMPARE(rig.focusedSection(), u"albumSection"_s);
        for (int n = 0; n < 3 && rig.focusedName() != u"25"_s; ++n)
            QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Left));
        QCOMPARE(rig.focusedSection(), u"albumSection"_s);
        QCOMPARE(rig.focusedName(), u"25"_s);
        rig.shot(u"music-road-7-emby-tab.png"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"albumDetailPage"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"songRow"_s));
        QVERIFY(arrowFocusTo(rig.window(), u"playAllButton"_s));
        rig.shot(u"music-road-8-album.png"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"musicPlayPage"_s));
        QVERIFY(rig.playsOn(u"Hello"_s));
        QCOMPARE(rig.player()->playListModel().count(), 2);
        QVERIFY(!rig.emby.requestsTo(u"/Audio/so1/stream.flac"_s).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rig.wideLyrics() && rig.wideLyrics()->controller()->lineCount() == 2, 10000);
        QTRY_COMPARE(rig.currentLineText(rig.wideLyrics()), u"Hello, it's me"_s);
        QTRY_VERIFY_WITH_TIMEOUT(rig.currentLineHighlighted(), 15000);
        // The line after it shows too, though the song's first lyrics (from the list) had one.
        QCOMPARE(rig.wideLyrics()->itemCount(), 2);
        rig.shot(u"music-road-9-emby-play.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"albumDetailPage"_s));
        QTRY_COMPARE(rig.focusedObject(), u"playAllButton"_s);
        QVERIFY2(rig.noQmlFaults(log), qPrintable(log.allText().right(3000)));
    }

    // The search page for a song's name: the artist, album and song rows; Enter on the song
    // plays it.
    void searchPlaysTheSong()
    {
        LogCapture log;
        MusicRoadRig rig;
        QVERIFY(rig.prepare());
        QVERIFY(arrowFocusTo(rig.window(), u"homeSearchBox"_s));
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"searchPage"_s));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = sceneItem(rig.window(), u"searchField"_s)));
        QTRY_VERIFY(rig.focused() && field->isAncestorOf(rig.focused()));
        for (const char c : QByteArrayLiteral("Song 1"))
            QTest::keyClick(rig.window(), c);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), u"musicSearchResultView"_s), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), u"artistCard"_s) && sceneItem(rig.window(), u"albumCard"_s)
                                     && sceneItem(rig.window(), u"songRow"_s),
                                 20000);
        for (const QString &section : {u"musicArtistSection"_s, u"musicAlbumSection"_s, u"musicSongSection"_s})
            QVERIFY2(sceneItem(rig.window(), section), qPrintable(section));
        QVERIFY(arrowFocusTo(rig.window(), u"songRow"_s));
        const QString song = rig.focusedName();
        QVERIFY(!song.isEmpty());
        rig.shot(u"music-road-10-search.png"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.playsOn(song));
        QTRY_COMPARE_WITH_TIMEOUT(rig.router()->currentRoute(), u"/music_play"_s, 10000);
        QVERIFY(rig.waitForPage(u"musicPlayPage"_s));
        rig.shot(u"music-road-11-search-play.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"searchPage"_s));
        QTRY_COMPARE(rig.focusedObject(), u"songRow"_s);
        QVERIFY2(rig.noQmlFaults(log), qPrintable(log.allText().right(3000)));
    }
};

TEST_CLASS_XVFB(MusicRoadTest);

#include "tst_musicroad.moc"
