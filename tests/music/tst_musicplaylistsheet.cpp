/*
 * Drives the play list drawer with key presses in a real window and compares what it shows with
 * the music service behind it. Each test fills or plays a queue through the rig first, then calls
 * start() to load the page and open() to raise the drawer, because the sheet picks its row when it
 * opens. SheetRig reaches the QML items by property name, and the rig's services and player are
 * the state that both the page and the checks look at.
 */
#include "scaffoldrig.h"
#include "support/testregistry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {

// The scaffold page over the rig's music player, in Chinese.
struct SheetRig : ScaffoldRig
{
    bool start() { return startScaffold("PlayListScaffold.qml"); }

    QObject *drawer() const { return window->property("drawer").value<QObject *>(); }
    QQuickItem *sheet() const { return drawer()->property("sheet").value<QQuickItem *>(); }
    QQuickItem *list() const { return sheet()->property("list").value<QQuickItem *>(); }
    // Asks the view for its item. The result stays null when the view has no item for that index,
    // for example a row far outside the visible part, so callers must allow for null.
    QQuickItem *row(int index) const
    {
        QQuickItem *found = nullptr;
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
        return found;
    }
    QQuickItem *focused() const { return window->activeFocusItem(); }
    // The row at the top of the list.
    int topRow() const
    {
        int at = -1;
        // One pixel below the upper edge, so that the point lies inside the top row and not on the
        // border with the row above it.
        const qreal y = list()->property("contentY").toReal() + 1;
        QMetaObject::invokeMethod(list(), "indexAt", Q_RETURN_ARG(int, at), Q_ARG(qreal, 10), Q_ARG(qreal, y));
        return at;
    }
    // Opens the drawer with the keyboard and waits until the sheet has settled on its row.
    bool open()
    {
        window->property("openButton").value<QQuickItem *>()->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Return);
        // A negative openedRow means the sheet has not chosen its row yet. The sheet itself may
        // still be null on the first polls, hence the check before reading it.
        return QTest::qWaitFor([this] { return sheet() && sheet()->property("openedRow").toInt() >= 0; }, 5000);
    }
    // A row without an item counts as not current.
    bool nameIsCurrent(int index) const
    {
        QQuickItem *r = row(index);
        return r && r->property("current").toBool();
    }
};

QString titleText(const SheetRig &s)
{
    auto *title = s.sheet()->findChild<QQuickItem *>(u"playListTitle"_s);
    return title ? title->property("text").toString() : QString();
}

} // namespace

// The play list drawer over the music queue, driven by keys.
class MusicPlayListSheetTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SineMedia::b(); }

    // The top column is the row expected at the upper edge: the first row with the current song's
    // id, or 0 when no row has it. In "twice" rows 12 and 31 share one id, so 12 wins although 31
    // was played.
    void itOpensAtTheCurrentSong_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");   // -1: no current song
        QTest::addColumn<int>("duplicate"); // another row with the current song's id, or -1
        // The list is replaced by one without the song that plays.
        QTest::addColumn<bool>("missing");
        QTest::addColumn<int>("top");
        QTest::newRow("the 30th of 40") << 40 << 29 << -1 << false << 29;
        QTest::newRow("the 80th of 100") << 100 << 79 << -1 << false << 79;
        QTest::newRow("none") << 40 << -1 << -1 << false << 0;
        QTest::newRow("not in the list") << 40 << 29 << -1 << true << 0;
        QTest::newRow("twice") << 40 << 31 << 12 << false << 12;
    }
    void itOpensAtTheCurrentSong()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(int, duplicate);
        QFETCH(bool, missing);
        QFETCH(int, top);
        SheetRig s;
        QList<MusicBean> songs = s.rig.localSongs(count);
        if (duplicate >= 0)
            songs[duplicate].id = songs.at(current).id;
        if (current >= 0) {
            // The spy has to exist before the call that plays, or a quick finish would be missed.
            QSignalSpy finished(s.rig.music.get(), &MusicPlayerService::playIndexFinished);
            s.rig.music->playMusicList(current, songs);
            QVERIFY(MusicQueueRig::waitPlay(finished));
        } else {
            // Fills the queue without playing, so there is no current song.
            s.rig.music->playList()->replace(songs);
        }
        // Every id gets a suffix, so no row matches the song that still plays. Setting current to
        // -1 makes the checks below expect no highlighted row.
        if (missing) {
            for (MusicBean &song : songs)
                song.id = song.idText() + u"-other"_s;
            s.rig.music->playList()->replace(songs);
            QVERIFY(s.rig.music->hasCurrentMusic());
            current = -1;
        }
        QVERIFY(s.start());
        QVERIFY(s.open());
        QCOMPARE(s.sheet()->property("openedRow").toInt(), top);
        QTRY_COMPARE(s.topRow(), top);
        QCOMPARE(s.focused(), s.row(top));
        QCOMPARE(titleText(s), u"播放列表 (%1)"_s.arg(count));
        // For "twice" this looks at rows 12, 13, 31 and 12 again: 12 and 31 must be marked, 13
        // must not. Rows that the view has not built are passed over.
        for (int i : {top, top + 1, current, duplicate}) {
            if (i >= 0 && s.row(i))
                QCOMPARE(s.nameIsCurrent(i), i == current || i == duplicate);
        }
        // True for the first data row alone: "not in the list" also starts with 29, but has set
        // current to -1 by now.
        if (current == 29)
            s.shot(u"music_playlist_sheet.png"_s);
    }

    // Down three times, Enter plays that row's song without a page; Back closes the drawer and
    // the button that opened it has the focus again.
    void keysAlone()
    {
        SheetRig s;
        QSignalSpy finished(s.rig.music.get(), &MusicPlayerService::playIndexFinished);
        s.rig.music->playMusicList(2, s.rig.localSongs(12));
        QVERIFY(MusicQueueRig::waitPlay(finished));
        // Reset after the first play, so that the counts below cover just the plays started from
        // the sheet.
        s.rig.pageOpens = 0;
        QVERIFY(s.start());
        QVERIFY(s.open());
        QCOMPARE(s.focused(), s.row(2));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(s.window.get(), Qt::Key_Down);
        QTRY_COMPARE(s.focused(), s.row(5));
        QTest::keyClick(s.window.get(), Qt::Key_Return);
        const auto play = MusicQueueRig::waitPlay(finished);
        QVERIFY(play);
        // The drawer opened on row 2 and three steps down lead to row 5.
        QCOMPARE(*play, std::pair(5, true));
        QTRY_VERIFY(s.nameIsCurrent(5));
        QVERIFY(!s.nameIsCurrent(2));
        QCOMPARE(s.rig.pageOpens, 0);
        s.shot(u"music_playlist_keys.png"_s);

        // The current row again: the song starts over.
        QTest::keyClick(s.window.get(), Qt::Key_Return);
        QVERIFY(MusicQueueRig::waitPlay(finished));
        QCOMPARE(s.rig.pageOpens, 0);
        QCOMPARE(s.rig.music->playListModel().count(), 12);

        QTest::keyClick(s.window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!s.drawer()->property("visible").toBool());
        QTRY_COMPARE(s.focused(), s.window->property("openButton").value<QQuickItem *>());
    }

    // Clearing while the audiobook plays: the audiobook goes on, the queue is stored empty and
    // the saved index stays.
    void clearingLeavesTheAudiobook()
    {
        SheetRig s;
        QSignalSpy finished(s.rig.music.get(), &MusicPlayerService::playIndexFinished);
        s.rig.music->playMusicList(1, s.rig.localSongs(3));
        QVERIFY(MusicQueueRig::waitPlay(finished));
        // Started after the song, so the audiobook takes the shared player over while the music
        // queue stays filled.
        QCoro::waitFor(s.rig.audio->play(&s.rig.audiobook, {}, true, SineMedia::b()));
        QTRY_VERIFY(s.rig.player()->value().isPlaying());
        QVERIFY(s.start());
        QVERIFY(s.open());
        // Created after the drawer is open, so the single signal expected below comes from
        // clearing.
        QSignalSpy changed(s.rig.music.get(), &MusicPlayerService::currentMusicChanged);
        s.sheet()->property("clearButton").value<QQuickItem *>()->forceActiveFocus();
        QTest::keyClick(s.window.get(), Qt::Key_Return);
        QTRY_COMPARE(s.rig.music->playListModel().count(), 0);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!s.rig.music->currentMusic());
        QTRY_COMPARE(titleText(s), u"播放列表 (0)"_s);
        // Gives a late stop the time to arrive before the player is checked.
        QTest::qWait(200);
        QVERIFY(s.rig.player()->value().isPlaying());
        QVERIFY(s.rig.audio->isOwner(&s.rig.audiobook));
        QCOMPARE(s.rig.settings->getMusicPlayListText(), QByteArray("[]"));
        // Index 1 is the song that was played at the start; clearing must not reset it.
        QCOMPARE(s.rig.settings->getMusicPlayListIndex(), 1);
        s.shot(u"music_playlist_empty.png"_s);
    }
};

TEST_CLASS_XVFB(MusicPlayListSheetTest);

#include "tst_musicplaylistsheet.moc"
