#include "shellrig.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "music/audioplayerservice.h"
#include "music/musicplayctr.h"
#include "music/musicplayerservice.h"
#include "player/kplayer.h"
#include "support/ffmpegmedia.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QFileInfo>
#include <QQuickItem>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// An audiobook that takes the shared player over from the music.
class PageBookOwner : public AudioPlayerOwner
{
};

ArtistBean artist(const QString &id, const QString &name)
{
    ArtistBean a;
    a.id = id;
    a.name = name;
    return a;
}

// The real program with a local music library "Navi" over two tones, driven by keys.
struct MusicPlayRig : WindowRig
{
    // The record as stored, not the draft filled in by prepare(): its id goes into each song and
    // is later expected in the artist page's arguments.
    LibraryBean library;
    PageBookOwner book;

    // The options go in through a lambda because the base class needs them at construction. With
    // mpv's null output no sound device is needed, yet playback still runs in time, so positions
    // advance.
    MusicPlayRig()
        : WindowRig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }())
    {
    }
    // The destructor body runs before the members and the WindowRig base are destroyed, so the
    // book lets go of the audio service first.
    ~MusicPlayRig() { book.setAudioPlayer(nullptr); }

    // The tone lasts 60 s, which gives the seek test its scale: half of the bar is 30 s.
    static QString tone(const QString &name, int hz)
    {
        return FfmpegMedia::make(name, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=%1:d=60"_s.arg(hz)});
    }

    MusicPlayerService *music() const { return registry.lookup<MusicPlayerService>(); }
    AudioPlayerService *audio() const { return registry.lookup<AudioPlayerService>(); }

    // Stops at the first step that fails. The library is stored before the songs are built because
    // they carry its id, and the home page must be up before playback starts. True means that the
    // play page is on top and the music is playing, both of which the tests take for granted.
    bool prepare()
    {
        const QString a = tone(u"play-page-a.mp3"_s, 440);
        const QString b = tone(u"play-page-b.mp3"_s, 550);
        if (!startAndShow())
            return false;
        window()->resize(1280, 720);
        LibraryBean l;
        l.type = LibraryType::Local;
        l.name = u"Navi"_s;
        l.url = QFileInfo(a).absolutePath();
        const auto stored = storeLibraryForTab(u"music"_s, l);
        if (!stored)
            return false;
        library = *stored;
        book.setAudioPlayer(audio());
        QList<MusicBean> songs;
        for (int i = 0; i < 2; ++i) {
            MusicBean s;
            s.libraryId = library.idValue();
            s.libraryName = library.nameText();
            s.id = u"song-%1"_s.arg(i + 1);
            s.name = i == 0 ? u"晚风"_s : u"Second"_s;
            s.url = i == 0 ? a : b;
            s.album = u"Album"_s;
            // This is the text "null", not an empty id; songAndControls expects the album button
            // to open nothing for it.
            s.albumId = u"null"_s;
            s.artist = QList{artist(u"ar-1"_s, u"甲"_s), artist(u"ar-2"_s, u"乙"_s), artist(u"ar-3"_s, u"丙"_s)};
            s.lyrics = u"[00:00.50]第一行\n[00:02.00]第二行\n[00:04.00]第三行\n[00:06.00]第四行"_s;
            songs << s;
        }
        if (!waitForPage(u"homePage"_s))
            return false;
        music()->playMusicList(0, songs);
        return waitForPage(u"musicPlayPage"_s) && QTest::qWaitFor([this] { return music()->isPlaying(); }, 15000);
    }

    QQuickItem *page() const { return currentPage(); }
    // Needs a page on top. The cast gives null if that page's controller is of another type, hence
    // the check after prepare().
    MusicPlayCtr *ctr() const
    {
        return qobject_cast<MusicPlayCtr *>(page()->property("controller").value<QObject *>());
    }
    QQuickItem *named(const QString &name) const { return sceneItem(window(), name); }
    // Focus is forced so that Enter reaches this very button; whether arrow keys can get there is
    // left to keysAlone().
    void press(QQuickItem *button)
    {
        button->forceActiveFocus();
        key(Qt::Key_Return);
    }
    // The popover counts as open for as long as its plus button can be found in the scene.
    bool popoverOpen() const { return named(u"speedPlus"_s) != nullptr; }
    bool drawerOpen() const { return page()->property("drawer").value<QObject *>()->property("visible").toBool(); }
};

} // namespace

class MusicPlayUiTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The song's texts, the artist and album buttons, stop and seek while music or the audiobook
    // owns the player.
    void songAndControls()
    {
        // Made before the rig, so that messages from the shell's start count in the check at the
        // end too.
        LogCapture log;
        MusicPlayRig rig;
        QVERIFY(rig.prepare());
        QVERIFY(rig.ctr());
        QCOMPARE(rig.named(u"musicSongName"_s)->property("text").toString(), u"晚风"_s);
        QCOMPARE(rig.named(u"musicSourceText"_s)->property("text").toString(), u"来源: Navi"_s);
        const QList<QQuickItem *> artists = sceneItems(rig.window(), u"musicArtistButton"_s);
        QCOMPARE(artists.size(), 3);

        // Each artist button opens its own artist page.
        QSignalSpy pushes(rig.router(), &Router::pushRequested);
        const QStringList ids{u"ar-1"_s, u"ar-2"_s, u"ar-3"_s};
        for (int i = 0; i < 3; ++i) {
            // Looked up afresh in each round, since another page has been opened and closed in
            // between.
            QQuickItem *button = sceneItems(rig.window(), u"musicArtistButton"_s).at(i);
            rig.press(button);
            QTRY_COMPARE(pushes.size(), 1);
            // Taking the entry out empties the spy, so each round again waits for exactly one
            // push, and the album check below can expect zero.
            const QVariantMap props = pushes.takeFirst().at(1).toMap();
            QCOMPARE(props.value(u"routeName"_s).toString(), u"/artist_detail"_s);
            const QVariantMap args = props.value(u"args"_s).toMap();
            QCOMPARE(args.value(u"artistId"_s).toString(), ids.at(i));
            QCOMPARE(args.value(u"libraryId"_s).toLongLong(), rig.library.idValue());
            rig.key(Qt::Key_Escape);
            QVERIFY(rig.waitForPage(u"musicPlayPage"_s));
        }
        // The album id "null" opens nothing.
        rig.press(rig.named(u"musicAlbumButton"_s));
        // A push that must not happen gives nothing to wait for, so a fixed pause leaves it time
        // to show up.
        QTest::qWait(300);
        QCOMPARE(pushes.size(), 0);

        // A drag on the seek bar reaches the player.
        QQuickItem *seek = rig.named(u"musicSeekBar"_s);
        QTRY_VERIFY(seek->property("durationMs").toDouble() > 0);
        const auto *elapsed = seek->property("elapsedLabel").value<QQuickItem *>();
        const auto *total = seek->property("totalLabel").value<QQuickItem *>();
        // The track lies between the two time labels, with a gap of 12 on either side.
        const qreal left = elapsed->x() + elapsed->width() + 12;
        const qreal width = total->x() - 12 - left;
        const auto at = [&](qreal share) {
            return seek->mapToScene(QPointF(left + share * width, seek->height() / 2)).toPoint();
        };
        // On the 60 s tone the press is at 12 s, the first move at 21 s and the release at 30 s.
        // The lower bound of 28 s therefore passes only if the release point counts; the upper one
        // leaves room for playback running on.
        QTest::mousePress(rig.window(), Qt::LeftButton, {}, at(0.2));
        QTest::mouseMove(rig.window(), at(0.35));
        QTest::mouseMove(rig.window(), at(0.5));
        QTest::mouseRelease(rig.window(), Qt::LeftButton, {}, at(0.5));
        QTRY_VERIFY(rig.music()->position() >= KDuration(28000));
        QVERIFY(rig.music()->position() < KDuration(40000));
        // The bar shows where the player went: the elapsed time and the played part.
        const auto shownSeconds = [&] {
            // "00:30" gives 0 * 60 + 30 = 30. A missing part reads as 0 instead of going out of
            // range.
            const QStringList mmss = elapsed->property("text").toString().split(u':');
            return mmss.value(0).toInt() * 60 + mmss.value(1).toInt();
        };
        // One second of slack, as the label shows whole seconds while the position keeps moving.
        QTRY_VERIFY(shownSeconds() >= 28 && qAbs(shownSeconds() - rig.music()->position().count() / 1000) <= 1);
        const auto *played = seek->findChild<QQuickItem *>(u"playedPart"_s);
        QVERIFY(played && played->width() > 0.25 * width);

        // Stop does nothing while the audiobook owns the player.
        const QString tone = MusicPlayRig::tone(u"play-page-book.mp3"_s, 330);
        QCoro::waitFor(rig.audio()->play(&rig.book, {}, true, tone));
        QTRY_VERIFY(rig.audio()->isOwner(&rig.book));
        QTRY_VERIFY(rig.audio()->player()->value().isPlaying());
        // A length of zero shows that the page has noticed the change of owner; only then is
        // pressing stop a fair trial.
        QTRY_COMPARE(seek->property("durationMs").toDouble(), 0.0);
        rig.press(rig.named(u"musicStopButton"_s));
        QTest::qWait(300);
        QVERIFY(rig.audio()->player()->value().isPlaying());
        QVERIFY(rig.audio()->isOwner(&rig.book));
        // The speed button shows the saved music speed.
        QCOMPARE(rig.named(u"speedButton"_s)->property("speed").toDouble(), rig.music()->settings().speed);

        // Play takes the player back; stop then stops the music.
        rig.press(rig.named(u"musicPlayButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.music()->isPlaying(), 15000);
        rig.press(rig.named(u"musicStopButton"_s));
        // Asks the shared player itself, so that nothing at all may still be playing, whoever owns
        // it.
        QTRY_VERIFY(!rig.audio()->player()->value().isPlaying());
        QVERIFY2(!log.contains(u"TypeError"_s) && !log.contains(u"ReferenceError"_s) && !log.contains(u".qml:"_s),
                 qPrintable(log.allText().right(2000)));
    }

    // By keys alone: every control from the play button, the speed popover, the play list, and
    // Back closing one layer at a time; the music plays on after the page.
    void keysAlone()
    {
        LogCapture log;
        MusicPlayRig rig;
        QVERIFY(rig.prepare());
        QTRY_COMPARE(rig.focusedObject(), u"musicPlayButton"_s);
        QTest::qWait(1500);
        rig.shot(u"music_play_page.png"_s);

        // Up to the control row, then along it.
        QVERIFY(arrowFocusTo(rig.window(), u"speedButton"_s));
        // Five names from four presses. A press that moves nothing would repeat a name and fail
        // the comparison.
        QStringList seen{rig.focusedObject()};
        for (int i = 0; i < 4; ++i) {
            keyMovesFocus(rig.window(), Qt::Key_Right);
            seen << rig.focusedObject();
        }
        QCOMPARE(seen, (QStringList{u"speedButton"_s, u"volumeButton"_s, u"musicRepeatButton"_s, u"musicStopButton"_s,
                                    u"musicPlayListButton"_s}));
        QVERIFY(arrowFocusTo(rig.window(), u"musicAlbumButton"_s));
        QVERIFY(arrowFocusTo(rig.window(), u"musicArtistButton"_s));
        QVERIFY(arrowFocusTo(rig.window(), u"musicPlayBackButton"_s));
        rig.shot(u"music_play_page_back_focus.png"_s);

        // The speed popover: Enter opens it, plus steps, Back closes only the popover.
        QVERIFY(arrowFocusTo(rig.window(), u"speedButton"_s));
        // Read first so that the test doesn't depend on the starting speed: from 1.0, one step
        // must give 1.1. Qt compares doubles with a tolerance, so rounding in the sum does no
        // harm.
        const double before = rig.music()->speed();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.popoverOpen());
        QTRY_COMPARE(rig.focusedObject(), u"speedPlus"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.music()->speed(), before + 0.1);
        QVERIFY(rig.popoverOpen());
        rig.shot(u"music_play_speed.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.popoverOpen());
        QCOMPARE(rig.page()->objectName(), u"musicPlayPage"_s);

        // The play list: a song picked, Back closes only the drawer.
        QVERIFY(arrowFocusTo(rig.window(), u"musicPlayListButton"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.drawerOpen());
        // The sheet has settled on the current song's row (it moves the focus there) before Down.
        QQuickItem *sheet = nullptr;
        // The lookup is repeated on each try because the sheet may not be there at first;
        // openedRow is read only once it has been found.
        QTRY_VERIFY_WITH_TIMEOUT((sheet = rig.named(u"musicPlayListSheet"_s))
                                     && sheet->property("openedRow").toInt() >= 0,
                                 10000);
        QTRY_VERIFY(rig.window()->activeFocusItem() && rig.focusedObject() != u"musicPlayListButton"_s);
        // The first song is the current one, so one Down reaches the second, which the song name
        // confirms below.
        rig.key(Qt::Key_Down);
        QSignalSpy finished(rig.music(), &MusicPlayerService::playIndexFinished);
        rig.key(Qt::Key_Return);
        QVERIFY(finished.wait(15000));
        QTRY_COMPARE(rig.named(u"musicSongName"_s)->property("text").toString(), u"Second"_s);
        rig.shot(u"music_play_list.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.drawerOpen());
        QCOMPARE(rig.page()->objectName(), u"musicPlayPage"_s);

        // The next Back leaves; the music goes on.
        QTRY_VERIFY(rig.music()->isPlaying());
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        // The position must grow by more than 300 ms after the page has gone, which shows real
        // progress and not just a playing flag.
        const KDuration at = rig.music()->position();
        QTRY_VERIFY(rig.music()->position() > at + KDuration(300));
        QVERIFY2(!log.contains(u"TypeError"_s) && !log.contains(u"ReferenceError"_s) && !log.contains(u".qml:"_s),
                 qPrintable(log.allText().right(2000)));
    }
};

TEST_CLASS_XVFB(MusicPlayUiTest);

#include "tst_musicplayui.moc"
