#include "music/musicplayctr.h"
#include "scaffoldrig.h"
#include "support/testregistry.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Animation time that moves only when the test says so.
class SteppedAnimationDriver : public QAnimationDriver
{
public:
    qint64 elapsed() const override { return m_now; }
    // Moves time on by `ms` in frames of 16 ms.
    void run(qint64 ms)
    {
        // Animations started since the last frame join the timer on the next event-loop turn.
        QCoreApplication::processEvents();
        while (ms > 0) {
            const qint64 frame = std::min<qint64>(16, ms);
            m_now += frame;
            ms -= frame;
            advance();
            QCoreApplication::processEvents();
        }
    }

private:
    qint64 m_now = 0;
};

// The drawn disk's angle, in 0..360.
double drawnAngle(const QObject *view)
{
    const double a = std::fmod(view->property("disk").value<QQuickItem *>()->rotation(), 360.0);
    return a < 0 ? a + 360 : a;
}

// Whether the drawn disk stands at the controller's angle, across 0, within the turn of two
// 16 ms frames (1.92 degrees): the view's turn may join the animation clock a frame after the
// controller's.
bool drawnAtController(const QObject *view, const MusicPlayCtr &ctr)
{
    const double d = std::abs(drawnAngle(view) - ctr.diskValue() * 360);
    if (std::min(d, 360 - d) <= 1.921)
        return true;
    qWarning("drawn %.2f, controller %.2f", drawnAngle(view), ctr.diskValue() * 360);
    return false;
}

MusicBean withArtists(MusicBean song, std::optional<QList<ArtistBean>> artists)
{
    song.artist = std::move(artists);
    return song;
}

ArtistBean artist(const QString &id, const QString &name)
{
    ArtistBean a;
    a.id = id;
    a.name = name;
    return a;
}

// Starts `songs` at 0 and waits until music plays.
bool playSongs(MusicQueueRig &rig, QList<MusicBean> songs)
{
    QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
    rig.music->playMusicList(0, std::move(songs));
    const auto played = MusicQueueRig::waitPlay(finished);
    return played && played->second && QTest::qWaitFor([&] { return rig.music->isPlaying(); }, 10000);
}

} // namespace

// The record and its needle against the real shared player, on stepped animation time; the
// drawn disk turns with the controller's turn.
class MusicPlayCtrTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void diskFollowsPlayback()
    {
        MusicQueueRig rig;
        SteppedAnimationDriver driver;
        driver.install();
        // Keeps the animation timer on the stepped clock: with no animation left running it would
        // stop and count wall time until the next start.
        QVariantAnimation keeper;
        keeper.setDuration(1000);
        keeper.setLoopCount(-1);
        keeper.start();
        QVERIFY(playSongs(rig, rig.localSongs(2)));
        auto ctr = std::make_unique<MusicPlayCtr>(rig.music.get(), MusicRoutes{});
        QVERIFY(ctr->listening());
        QVERIFY(ctr->diskRunning());
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine);
        component.setData("import Tavolen.Music\nMusicDiskView { side: 200 }", QUrl());
        std::unique_ptr<QObject> view(
            component.createWithInitialProperties({{u"ctr"_s, QVariant::fromValue<QObject *>(ctr.get())}}));
        QVERIFY2(view, qPrintable(component.errorString()));

        // The needle is down after 300 ms of frames; the disk turns on across the end of a turn.
        driver.run(150);
        QVERIFY(ctr->needleValue() > 0.2 && ctr->needleValue() < 0.8);
        driver.run(150);
        QCOMPARE(ctr->needleValue(), 1.0);
        driver.run(700);
        const double atOne = ctr->diskValue();
        QVERIFY(qAbs(atOne - 1.0 / 6) < 0.01);
        QVERIFY(drawnAtController(view.get(), *ctr));
        driver.run(6000);
        QVERIFY(ctr->diskRunning());
        QVERIFY(qAbs(ctr->diskValue() - atOne) < 0.01);
        QVERIFY(drawnAtController(view.get(), *ctr));

        // Pause: the disk holds its angle and the needle lifts.
        QCoro::waitFor(rig.player()->pause());
        QTRY_VERIFY(!rig.music->isPlaying());
        QTRY_VERIFY(!ctr->diskRunning());
        const double held = ctr->diskValue();
        const double drawnHeld = drawnAngle(view.get());
        driver.run(1000);
        QCOMPARE(ctr->diskValue(), held);
        QCOMPARE(ctr->needleValue(), 0.0);
        QCOMPARE(drawnAngle(view.get()), drawnHeld);
        QVERIFY(drawnAtController(view.get(), *ctr));

        // Playing again: the disk runs on from where it stood.
        QCoro::waitFor(rig.music->togglePlay());
        QTRY_VERIFY(rig.music->isPlaying());
        QTRY_VERIFY(ctr->diskRunning());
        driver.run(600);
        QVERIFY(qAbs(ctr->diskValue() - (held + 0.1)) < 0.01);
        QCOMPARE(ctr->needleValue(), 1.0);
        QVERIFY(drawnAtController(view.get(), *ctr));

        // The audiobook takes the player: the disk stops and the needle lifts.
        QCoro::waitFor(rig.audio->play(&rig.audiobook, {}, true, SineMedia::b()));
        QTRY_VERIFY(rig.audio->isOwner(&rig.audiobook));
        QTRY_VERIFY(!ctr->diskRunning());
        driver.run(300);
        QCOMPARE(ctr->needleValue(), 0.0);
        QVERIFY(drawnAtController(view.get(), *ctr));

        // Closing lets go of the player; the music service and player live on.
        ctr->onClose();
        QVERIFY(!ctr->listening());
        QVERIFY(!ctr->diskRunning());
        view.reset();
        ctr.reset();
        keeper.stop();
        driver.uninstall();
        QVERIFY(rig.player());
    }
};

TEST_CLASS(MusicPlayCtrTest);

// The speed button's steps, on the button alone.
class SpeedButtonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void steps_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("delta");
        QTest::addColumn<double>("expected");
        QTest::newRow("1.0 plus") << 1.0 << 0.1 << 1.1;
        QTest::newRow("0.7 plus, one decimal") << 0.7 << 0.1 << 0.8;
        QTest::newRow("4.95 plus") << 4.95 << 0.1 << 5.0;
        QTest::newRow("5.0 plus stays") << 5.0 << 0.1 << 5.0;
        QTest::newRow("0.2 minus") << 0.2 << -0.1 << 0.1;
        QTest::newRow("0.1 minus stays") << 0.1 << -0.1 << 0.1;
    }
    void steps()
    {
        QFETCH(double, from);
        QFETCH(double, delta);
        QFETCH(double, expected);
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/SpeedProbe.qml")));
        std::unique_ptr<QObject> button(component.createWithInitialProperties({{u"speed"_s, from}}));
        QVERIFY2(button, qPrintable(component.errorString()));
        QMetaObject::invokeMethod(button.get(), "step", Q_ARG(QVariant, delta));
        QCOMPARE(button->property("currentSpeed").toDouble(), expected);
        const QVariantList calls = button->property("calls").toList();
        QCOMPARE(calls.size(), 1);
        // Exactly the one-decimal number, not 0.7999...
        QCOMPARE(calls.first().toDouble(), expected);
        QCOMPARE(QString::number(calls.first().toDouble(), 'g', 17), QString::number(expected, 'g', 17));
    }
};

TEST_CLASS(SpeedButtonTest);

namespace {

// The music bar in a page with the play list drawer, in Chinese.
struct BarRig : ScaffoldRig
{
    bool start() { return startScaffold("MusicBarScaffold.qml"); }

    QQuickItem *bar() const { return window->property("bar").value<QQuickItem *>(); }
    QQuickItem *part(const char *name) const { return bar()->property(name).value<QQuickItem *>(); }
    QQuickItem *transport(const char *name) const { return part("transportRow")->property(name).value<QQuickItem *>(); }
    QObject *drawer() const { return window->property("drawer").value<QObject *>(); }
    QString songLine() const { return part("songLine")->property("text").toString(); }
    QString times() const
    {
        QQuickItem *seek = part("seekBar");
        return seek->property("elapsedLabel").value<QQuickItem *>()->property("text").toString() + u" / "_s
               + seek->property("totalLabel").value<QQuickItem *>()->property("text").toString();
    }
    void press(QQuickItem *button)
    {
        button->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Return);
    }
};

} // namespace

// The music tab's bar over the real music player.
class MusicMiniPlayerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { SineMedia::b(); }

    void withoutSong()
    {
        BarRig s;
        QVERIFY(s.start());
        QCOMPARE(s.songLine(), u"暂无歌曲 - 未知"_s);
        s.press(s.part("coverButton"));
        QTest::qWait(100);
        QCOMPARE(s.rig.pageOpens, 0);
        QVERIFY(!s.transport("playButton")->property("playing").toBool());
        QCOMPARE(s.times(), u"00:00 / 00:00"_s);
        s.shot(u"music_bar_empty.png"_s);
    }

    void songLine_data()
    {
        QTest::addColumn<std::optional<QList<ArtistBean>>>("artists");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two artists") << std::optional(QList{artist(u"a"_s, u"A"_s), artist(u"b"_s, u"B"_s)})
                                     << u"S - A/B"_s;
        QTest::newRow("empty list") << std::optional(QList<ArtistBean>{}) << u"S - "_s;
        QTest::newRow("no list") << std::optional<QList<ArtistBean>>() << u"S - 未知"_s;
    }
    void songLine()
    {
        QFETCH(std::optional<QList<ArtistBean>>, artists);
        QFETCH(QString, expected);
        BarRig s;
        auto songs = s.rig.localSongs(1);
        songs[0].name = u"S"_s;
        songs[0] = withArtists(songs[0], artists);
        QVERIFY(playSongs(s.rig, songs));
        QVERIFY(s.start());
        QCOMPARE(s.songLine(), expected);
        // The cover opens the play page now that there is a song.
        const int before = s.rig.pageOpens;
        s.press(s.part("coverButton"));
        QTRY_COMPARE(s.rig.pageOpens, before + 1);
        QTRY_VERIFY(s.transport("playButton")->property("playing").toBool());
        if (QTest::currentDataTag() == QByteArray("two artists"))
            s.shot(u"music_bar_playing.png"_s);
    }

    // While the audiobook owns the player: zeros and the play icon; play takes the player back
    // and starts the current song from its beginning.
    void audiobookOwnsThePlayer()
    {
        BarRig s;
        QVERIFY(playSongs(s.rig, s.rig.localSongs(2)));
        QTRY_VERIFY(s.rig.music->position() > KDuration(300));
        QCoro::waitFor(s.rig.audio->play(&s.rig.audiobook, {}, true, SineMedia::b()));
        QTRY_VERIFY(s.rig.audio->isOwner(&s.rig.audiobook));
        QVERIFY(s.start());
        QTRY_COMPARE(s.times(), u"00:00 / 00:00"_s);
        QVERIFY(!s.transport("playButton")->property("playing").toBool());
        QSignalSpy finished(s.rig.music.get(), &MusicPlayerService::playIndexFinished);
        s.press(s.transport("playButton"));
        QVERIFY(MusicQueueRig::waitPlay(finished));
        QTRY_VERIFY(s.rig.music->isPlaying());
        QVERIFY(s.rig.music->isOwner());
        QVERIFY(s.rig.music->position() < KDuration(1500));
        QTRY_VERIFY(s.transport("playButton")->property("playing").toBool());
    }

    void repeatModes()
    {
        BarRig s;
        QVERIFY(s.start());
        QQuickItem *repeat = s.part("repeatButton");
        const QString firstIcon = repeat->property("iconPath").toString();
        QStringList icons{firstIcon};
        for (int expected : {2, 3, 1}) {
            s.press(repeat);
            QTRY_COMPARE(s.rig.music->repeatType(), expected);
            QCOMPARE(s.rig.settings->getMusicPlayerSetting().repeatType, expected);
            icons << repeat->property("iconPath").toString();
        }
        // Three different icons, and back to the first.
        QCOMPARE(QSet<QString>(icons.begin(), icons.end()).size(), 3);
        QCOMPARE(icons.last(), firstIcon);
    }

    void playListButton()
    {
        BarRig s;
        QVERIFY(playSongs(s.rig, s.rig.localSongs(3)));
        QVERIFY(s.start());
        s.press(s.part("playListButton"));
        QTRY_VERIFY(s.drawer()->property("opened").toBool());
        QTRY_VERIFY(s.drawer()->property("sheet").value<QQuickItem *>());
        s.shot(u"music_bar_playlist.png"_s);
        QTest::keyClick(s.window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!s.drawer()->property("visible").toBool());
        QTRY_COMPARE(s.window->activeFocusItem(), s.part("playListButton"));

        // Without a hosting drawer the button does nothing.
        s.bar()->setProperty("drawer", QVariant::fromValue<QObject *>(nullptr));
        s.press(s.part("playListButton"));
        QTest::qWait(200);
        QVERIFY(!s.drawer()->property("visible").toBool());
    }
};

TEST_CLASS_XVFB(MusicMiniPlayerTest);

#include "tst_musicplay.moc"
