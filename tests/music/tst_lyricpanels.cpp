#include "core/i18n/languageservice.h"
#include "music/lyrics/lyricscontroller.h"
#include "music/lyrics/lyricstyle.h"
#include "music/lyrics/lyricview.h"
#include "music/qml/lyricpanelstate.h"
#include "musicqueuerig.h"
#include "scaffoldwindow.h"
#include "support/ffmpegmedia.h"
#include "support/testregistry.h"
#include "tagmedia.h"
#include "ui/i18n/qmlretranslator.h"
#include "ui/theme/apptheme.h"

#include <QAnimationDriver>
#include <QDir>
#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {

// Drives every animation and animation-based timer of the process by hand, 16 ms a frame.
class SteppedAnimationDriver : public QAnimationDriver
{
public:
    qint64 elapsed() const override { return m_elapsed; }
    void frames(int count)
    {
        // Animations start on a later turn of the event loop: let them before each frame.
        for (int i = 0; i < count; ++i) {
            QCoreApplication::processEvents();
            m_elapsed += 16;
            advance();
        }
        QCoreApplication::processEvents();
    }
    // Whole frames covering `ms`.
    void ms(int ms) { frames((ms + 15) / 16); }

private:
    qint64 m_elapsed = 0;
};

SteppedAnimationDriver *driver()
{
    static SteppedAnimationDriver *d = [] {
        auto *made = new SteppedAnimationDriver;
        made->install();
        // The clock stops whenever no animation runs, and the wall time until the next start
        // would go into that animation's first frame: one animation that always runs keeps the
        // clock going, so that every frame is 16 ms.
        auto *keepAlive = new QVariantAnimation;
        keepAlive->setStartValue(0.0);
        keepAlive->setEndValue(1.0);
        keepAlive->setDuration(1000);
        keepAlive->setLoopCount(-1);
        keepAlive->start();
        return made;
    }();
    return d;
}

// A 70 s tone, for positions beyond the 20 s ones.
QString longTone()
{
    return FfmpegMedia::make(u"long.mp3"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=440:d=70"_s, u"-b:a"_s, u"32k"_s});
}

QString timedLines(int count, int stepMs, const QString &prefix = u"line"_s)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const int at = i * stepMs;
        lines << u"[%1:%2.%3]%4 %5"_s.arg(at / 60000, 2, 10, QLatin1Char('0'))
                     .arg(at / 1000 % 60, 2, 10, QLatin1Char('0'))
                     .arg(at % 1000 / 10, 2, 10, QLatin1Char('0'))
                     .arg(prefix)
                     .arg(i);
    }
    return lines.join(u'\n');
}

// Lets a test read how many receivers the shared player's value has.
struct PlayerPeek : KPlayer
{
    int valueListeners() const { return receivers(SIGNAL(valueChanged(KPlayerValue))); }
};

// The scaffold window over the rig's music player, in Chinese, with a theme the test can change.
struct PanelRig
{
    // The null output holds back no more than 10 ms of audio, so a paused seek's position stays where it landed
    // (with its default 0.2 s buffer mpv reports the position that much earlier once it is filled).
    MusicQueueRig rig{{{"ao-null-buffer", "0.01"}}};
    LanguageService language{rig.settings.get()};
    AppTheme theme{buildDarkTheme(), nullptr};
    QQmlEngine engine;
    std::unique_ptr<QmlRetranslator> retranslator;
    std::unique_ptr<QQuickWindow> window;

    PanelRig() { driver(); }
    ~PanelRig() { window.reset(); }

    bool start()
    {
        engine.addImportPath(u"qrc:/"_s);
        AppTheme::provide(engine, theme);
        retranslator = std::make_unique<QmlRetranslator>(language, engine);
        window = openScaffoldWindow(engine, "LyricScaffold.qml", rig.music.get());
        return window != nullptr;
    }

    // Plays `lyrics` songs (index 0 first) and leaves the first paused at 0.
    bool playSongs(const QList<std::optional<QString>> &lyrics, const QString &file = QString())
    {
        QList<MusicBean> songs = rig.localSongs(static_cast<int>(lyrics.size()));
        for (int i = 0; i < lyrics.size(); ++i) {
            songs[i].lyrics = lyrics.at(i);
            if (!file.isEmpty())
                songs[i].url = file;
        }
        QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
        rig.music->playMusicList(0, songs);
        if (!MusicQueueRig::waitPlay(finished))
            return false;
        QCoro::waitFor(rig.player()->pause());
        return QTest::qWaitFor([this] {
            return !rig.player()->value().isPlaying() && rig.player()->value().duration().count() > 0;
        });
    }
    bool playIndex(int index)
    {
        QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
        rig.music->playMusic(rig.music->playListModel().at(index), false);
        if (!MusicQueueRig::waitPlay(finished))
            return false;
        QCoro::waitFor(rig.player()->pause());
        return QTest::qWaitFor([this] { return !rig.player()->value().isPlaying(); });
    }
    // Seeks the paused shared player and waits until the panels have the new position.
    bool seek(qint64 ms)
    {
        QCoro::waitFor(rig.player()->seekTo(KDuration(ms)));
        const bool reached = QTest::qWaitFor([&] { return std::abs(rig.player()->value().positionMs() - ms) <= 30; });
        return reached && QTest::qWaitFor([&] { return std::abs(wideOrStrip()->positionMs() - ms) <= 30; });
    }

    LyricsController *wideOrStrip() const { return wide() ? wideController() : stripController(); }
    QQuickItem *strip() const { return window->property("strip").value<QQuickItem *>(); }
    QQuickItem *wide() const { return window->property("wide").value<QQuickItem *>(); }
    LyricView *stripView() const { return strip()->property("view").value<LyricView *>(); }
    LyricView *wideView() const { return wide()->property("view").value<LyricView *>(); }
    LyricPanelState *stripState() const { return strip()->property("panelState").value<LyricPanelState *>(); }
    WideLyricPanelState *wideState() const
    {
        return qobject_cast<WideLyricPanelState *>(wide()->property("panelState").value<LyricPanelState *>());
    }
    LyricsController *stripController() const { return stripState()->controller(); }
    LyricsController *wideController() const { return wideState()->controller(); }
    QQuickItem *indicator() const { return wide()->property("indicator").value<QQuickItem *>(); }
    QQuickItem *background() const { return wide()->property("chosenBackground").value<QQuickItem *>(); }
    QString indicatorTime() const
    {
        return indicator()->property("timeLabel").value<QObject *>()->property("text").toString();
    }
    QQuickItem *noLyrics() const { return wide()->findChild<QQuickItem *>(u"noLyricsText"_s); }

    // The middle of a line's box, against the anchor, in the view's own coordinates.
    static qreal middle(LyricView *view, int line)
    {
        const QRectF r = view->lineRect(line);
        return r.y() + r.height() / 2;
    }
    void settle(int maxMs = 2000)
    {
        for (int t = 0; t < maxMs && (wideView()->scrolling() || wideView()->switching()); t += 16)
            driver()->frames(1);
        driver()->frames(1);
    }
    QImage grab() const { return window->grabWindow(); }
    void shot(const QString &name) const { grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name)); }
    // Whether some pixel of the item's area is `colour` within 2 per channel.
    bool shows(QQuickItem *item, const QColor &colour) const
    {
        const QImage image = grab();
        const qreal dpr = window->devicePixelRatio();
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRect px(QPoint(int(area.left() * dpr), int(area.top() * dpr)),
                       QPoint(int(area.right() * dpr), int(area.bottom() * dpr)));
        for (int y = px.top(); y <= px.bottom(); ++y) {
            for (int x = px.left(); x <= px.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) <= 2 && std::abs(c.green() - colour.green()) <= 2
                    && std::abs(c.blue() - colour.blue()) <= 2)
                    return true;
            }
        }
        return false;
    }
    // A vertical drag on the wide view from `fromY` by `dy`, in `steps` moves of 16 ms each.
    void drag(qreal fromY, qreal dy, int steps = 10)
    {
        LyricView *v = wideView();
        const QPointF start = v->mapToScene(QPointF(v->width() / 2, fromY));
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start.toPoint());
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(window.get(), (start + QPointF(0, dy * i / steps)).toPoint(), 16);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, (start + QPointF(0, dy)).toPoint(), 16);
    }
};

} // namespace

// The lyric strip and the wide lyric panel over the real shared player (libmpv, ao=null), with
// animations stepped frame by frame.
class LyricPanelsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        driver();
        SineMedia::a();
        longTone();
    }

    void stripShowsTheCurrentLine_data()
    {
        QTest::addColumn<QString>("lyrics");
        QTest::addColumn<int>("positionMs");
        QTest::addColumn<int>("line");
        const QString plain = u"[00:01.00]A\n[00:05.00]B"_s;
        const QString offset = u"[offset:1000]\n[00:01.00]A\n[00:05.00]B"_s;
        QTest::newRow("A at 3 s") << plain << 3000 << 0;
        QTest::newRow("B at 5 s") << plain << 5050 << 1;
        QTest::newRow("offset: A at 3.95 s") << offset << 3950 << 0;
        QTest::newRow("offset: B at 4 s") << offset << 4050 << 1;
    }
    void stripShowsTheCurrentLine()
    {
        QFETCH(QString, lyrics);
        QFETCH(int, positionMs);
        QFETCH(int, line);
        PanelRig p;
        QVERIFY(p.playSongs({lyrics}));
        QVERIFY(p.start());
        QVERIFY(p.seek(positionMs));
        driver()->ms(300);
        QCOMPARE(p.stripController()->currentLine(), line);
        QCOMPARE(p.strip()->height(), 20.0);
        QCOMPARE(p.strip()->width(), 280.0);
        // Only the current line has an item, and it lies in the strip.
        QCOMPARE(p.stripView()->itemCount(), 1);
        const QRectF r = p.stripView()->lineRect(line);
        QVERIFY2(r.top() >= -1 && r.bottom() <= 21, qPrintable(QString::number(r.top())));
        QVERIFY(p.shows(p.strip(), p.theme.accent()));
        if (line == 1 && lyrics.startsWith(u"[00"_s))
            p.shot(u"lyric_strip.png"_s);
    }

    // No lyrics: the strip takes no room and the wide panel says so; back to the song with
    // lyrics, both show them at the current line; the audiobook taking the player brings the
    // first line back.
    void songsWithoutLyrics()
    {
        PanelRig p;
        QVERIFY(p.playSongs({u"[00:01.00]A\n[00:05.00]B"_s, std::nullopt}));
        QVERIFY(p.start());
        QVERIFY(p.seek(6000));
        QCOMPARE(p.stripController()->currentLine(), 1);
        QVERIFY(p.playIndex(1));
        QCOMPARE(p.strip()->width(), 0.0);
        QCOMPARE(p.strip()->height(), 0.0);
        QVERIFY(p.noLyrics()->isVisible());
        QCOMPARE(p.noLyrics()->property("text").toString(), u"暂无歌词"_s);
        p.shot(u"lyric_wide_none.png"_s);

        QVERIFY(p.playIndex(0));
        QVERIFY(p.seek(6000));
        QVERIFY(p.stripState()->hasLyrics());
        QVERIFY(!p.noLyrics()->isVisible());
        QCOMPARE(p.strip()->height(), 20.0);
        QCOMPARE(p.stripController()->currentLine(), 1);
        QCOMPARE(p.wideController()->currentLine(), 1);
        p.settle();
        QVERIFY(std::abs(PanelRig::middle(p.wideView(), 1) - 0.48 * p.wideView()->height()) <= 1);

        QCoro::waitFor(p.rig.audio->play(&p.rig.audiobook, {}, false, SineMedia::b()));
        QTRY_COMPARE(p.wideController()->positionMs(), 0);
        QCOMPARE(p.stripController()->currentLine(), 0);
        QCOMPARE(p.wideController()->currentLine(), 0);
    }

    // The music player publishes the same song again once its tags brought the lyrics.
    void lyricsArrivingWithTheTags()
    {
        TagMedia media;
        QString error;
        QVERIFY2(media.make(&error), qPrintable(error));
        PanelRig p;
        p.rig.settings->saveReadId3(true);
        QFile file(media.file(u"mp3"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        p.rig.songHost.route("GET", u"/tagged.mp3"_s,
                             FixtureResponse{200, {{"Content-Type", "audio/mpeg"}}, file.readAll()});
        LibraryBean &l = p.rig.addLibrary(7, 7, p.rig.songHost.baseUrl());
        l.account = u"bob"_s;
        l.password = u"pw"_s;
        QVERIFY(p.start());
        QVERIFY(!p.stripState()->hasLyrics());
        MusicBean song;
        song.libraryId = 7;
        song.id = u"t1"_s;
        song.url = p.rig.songHost.url(u"/tagged.mp3"_s).toString();
        QSignalSpy finished(p.rig.music.get(), &MusicPlayerService::playIndexFinished);
        p.rig.music->playMusicList(0, {song});
        QVERIFY(MusicQueueRig::waitPlay(finished));
        QTRY_VERIFY(p.stripState()->hasLyrics());
        QVERIFY(p.wideState()->hasLyrics());
        QCOMPARE(p.wideController()->lineCount(), 2);
        QCOMPARE(p.wideController()->lyrics().lines().at(1).text, u"从出生那年就飘着"_s);
    }

    void wideViewKeepsTheCurrentLineOnItsAnchor()
    {
        PanelRig p;
        QVERIFY(p.playSongs({timedLines(100, 700)}, longTone()));
        QVERIFY(p.start());
        LyricView *v = p.wideView();
        // At 0 s the first line is not moved below the top padding.
        QVERIFY(v->lineRect(0).top() <= 500.5);
        QVERIFY(v->itemCount() < 30);

        QVERIFY(p.seek(60000));
        QCOMPARE(p.wideController()->currentLine(), 85);
        p.settle();
        QVERIFY(std::abs(PanelRig::middle(v, 85) - 0.48 * v->height()) <= 1);
        // Virtualised: only the lines in view have items.
        QVERIFY2(v->itemCount() < 30, qPrintable(QString::number(v->itemCount())));

        // A resize puts it back at once, with no frame in between.
        p.wide()->setHeight(450);
        QVERIFY(!v->scrolling());
        QVERIFY(std::abs(PanelRig::middle(v, 85) - 0.48 * v->height()) <= 1);

        // A new primary colour shows in the current line's highlight at once.
        QVERIFY(p.seek(60300));
        driver()->ms(300);
        QVERIFY(p.shows(p.wide(), p.theme.accent()));
        ThemeData blue = buildDarkTheme();
        blue.accent = QColor(40, 90, 250);
        p.theme.apply(blue);
        QVERIFY(p.shows(p.wide(), QColor(40, 90, 250)));
        QVERIFY(!p.shows(p.wide(), buildDarkTheme().accent));
        p.wide()->setHeight(600);
        p.settle();
        p.shot(u"lyric_wide_fades.png"_s);
    }

    void wordHighlight()
    {
        PanelRig p;
        QVERIFY(p.playSongs({u"[0,2000]Hel(0,1000)lo(1000,1000)"_s}));
        QVERIFY(p.start());
        LyricView *v = p.wideView();
        LyricStyle *style = v->lyricStyle();
        const QFontMetricsF fm(style->currentFont());
        const qreal textWidth = v->width() - 40;
        const qreal left = 20 + (textWidth - fm.horizontalAdvance(u"Hello"_s)) / 2;
        const qreal hel = fm.horizontalAdvance(u"Hel"_s);
        const qreal hello = fm.horizontalAdvance(u"Hello"_s);
        QCOMPARE(v->highlightLength(), 0.0);

        QVERIFY(p.seek(500));
        driver()->ms(200);
        QVERIFY2(std::abs(v->highlightEnd().x() - (left + hel / 2)) <= 1,
                 qPrintable(QString::number(v->highlightEnd().x())));
        QVERIFY(p.seek(1500));
        driver()->ms(200);
        QVERIFY(std::abs(v->highlightEnd().x() - (left + hel + (hello - hel) / 2)) <= 1);
        p.shot(u"lyric_wide_words.png"_s);
        QVERIFY(p.seek(2000));
        driver()->ms(200);
        QVERIFY(v->highlightEnd().x() >= left + hello - 1);
        // Back to 0.2 s: it shrinks without a frame in between.
        QVERIFY(p.seek(200));
        QVERIFY(std::abs(v->highlightEnd().x() - (left + hel / 5)) <= 1);
    }

    void lineSwitch()
    {
        PanelRig p;
        QVERIFY(p.playSongs({u"[00:01.00]one\n[00:03.00]two\n[00:05.00]three\n[00:07.00]four\n[00:09.00]five"_s}));
        QVERIFY(p.start());
        LyricView *v = p.wideView();
        QCOMPARE(v->lineTextSize(0), 26.0);
        // The first change after the load: the new line grows in, the old one is small at once.
        QVERIFY(p.seek(3050));
        driver()->frames(3);
        QVERIFY(v->lineTextSize(1) > 14 && v->lineTextSize(1) < 27);
        QCOMPARE(v->lineTextSize(0), 14.0);
        p.settle();
        QVERIFY(p.seek(5050));
        driver()->frames(3);
        QVERIFY(v->lineTextSize(2) > 14 && v->lineTextSize(2) < 27);
        QVERIFY(v->lineTextSize(1) > 14 && v->lineTextSize(1) < 26);
        driver()->ms(300);
        QCOMPARE(v->lineTextSize(2), 26.0);
        QCOMPARE(v->lineColor(2), QColor(Qt::white));
        driver()->ms(250);
        QCOMPARE(v->lineTextSize(1), 14.0);
        QCOMPARE(v->lineColor(1), QColor::fromRgba(0xB3FFFFFF));

        // A load during a switch ends it; the next switch shrinks no previous line.
        QVERIFY(p.seek(7050));
        driver()->frames(2);
        QVERIFY(v->switching());
        p.wideState()->loadSongLyrics(p.rig.music->currentMusic()->lyrics);
        QVERIFY(!v->switching());
        QCOMPARE(v->lineTextSize(3), 26.0);
        QCOMPARE(v->lineTextSize(2), 14.0);
        QVERIFY(p.seek(9050));
        driver()->frames(2);
        QCOMPARE(v->lineTextSize(3), 14.0);
        QVERIFY(v->lineTextSize(4) < 26);
    }

    // Drag and let go: the chosen line settles on the anchor with its background, the indicator
    // reads its time, and 3 s after the drag has ended the view is back on the current line.
    void choosingByDrag()
    {
        PanelRig p;
        QVERIFY(p.playSongs({timedLines(40, 400)}));
        QVERIFY(p.start());
        QVERIFY(p.seek(2050));
        p.settle();
        LyricView *v = p.wideView();
        LyricsController *c = p.wideController();
        const qreal home = v->contentY();
        QCOMPARE(c->currentLine(), 5);

        // A tap does nothing.
        QTest::mouseClick(p.window.get(), Qt::LeftButton, {}, v->mapToScene(QPointF(100, 200)).toPoint());
        driver()->ms(500);
        QVERIFY(!c->choosing());
        QCOMPARE(v->contentY(), home);

        p.drag(300, -400);
        QVERIFY(c->choosing());
        QVERIFY(p.indicator()->isVisible());
        const int chosenAtRelease = c->chosenLine();
        QVERIFY(chosenAtRelease > 5);
        // Glide, then 320 ms without movement and the snap.
        for (int t = 0; t < 3000 && !c->settled(); t += 16)
            driver()->frames(1);
        QVERIFY(c->settled());
        driver()->ms(260);
        const int chosen = c->chosenLine();
        QVERIFY(std::abs(PanelRig::middle(v, chosen) - 0.48 * v->height()) <= 1);
        QCOMPARE(p.background()->opacity(), 1.0);
        QCOMPARE(v->lineColor(chosen), QColor(Qt::white));
        QCOMPARE(p.indicatorTime(), LyricsController::formatMinutesSeconds(c->chosenStartMs()));
        p.shot(u"lyric_wide_choosing.png"_s);

        // A second drag at 2 s cancels the return; 3 s after its end choosing is over.
        driver()->ms(2000 - 320 - 260);
        QVERIFY(c->choosing());
        p.drag(300, 60, 4);
        for (int t = 0; t < 3000 && v->gliding(); t += 16)
            driver()->frames(1);
        driver()->ms(2900);
        QVERIFY(c->choosing());
        driver()->ms(150);
        QVERIFY(!c->choosing());
        QVERIFY(!p.indicator()->isVisible());
        p.settle();
        QCOMPARE(c->currentLine(), 5);
        QVERIFY(std::abs(v->contentY() - home) <= 0.5);
        driver()->ms(300);
        QCOMPARE(p.background()->opacity(), 0.0);
    }

    void indicatorTimes_data()
    {
        QTest::addColumn<int>("down");
        QTest::addColumn<QString>("time");
        QTest::newRow("65 s") << 1 << u"01:05"_s;
        QTest::newRow("3661 s") << 2 << u"61:01"_s;
    }
    // Up and Down with the focus on the lyrics choose a line.
    void indicatorTimes()
    {
        QFETCH(int, down);
        QFETCH(QString, time);
        PanelRig p;
        QVERIFY(p.playSongs({u"[00:00.00]a\n[01:05.00]b\n[61:01.00]c"_s}));
        QVERIFY(p.start());
        p.wideView()->forceActiveFocus();
        QVERIFY(p.wideView()->hasActiveFocus());
        QTest::keyClick(p.window.get(), Qt::Key_Down); // starts at the current line
        for (int i = 0; i < down; ++i)
            QTest::keyClick(p.window.get(), Qt::Key_Down);
        p.settle();
        QCOMPARE(p.indicatorTime(), time);
        if (down == 1)
            p.shot(u"lyric_wide_keys.png"_s);
        QTest::keyClick(p.window.get(), Qt::Key_Escape);
        QVERIFY(!p.wideController()->choosing());
    }

    void playFromTheChosenLine_data()
    {
        QTest::addColumn<QString>("before"); // "playing", "paused", "audiobook"
        QTest::newRow("playing") << u"playing"_s;
        QTest::newRow("paused") << u"paused"_s;
        QTest::newRow("the audiobook has the player") << u"audiobook"_s;
    }
    void playFromTheChosenLine()
    {
        QFETCH(QString, before);
        PanelRig p;
        QVERIFY(p.playSongs({timedLines(10, 1500)}));
        QVERIFY(p.start());
        if (before == u"playing"_s)
            QCoro::waitFor(p.rig.player()->play());
        if (before == u"audiobook"_s)
            QCoro::waitFor(p.rig.audio->play(&p.rig.audiobook, {}, false, SineMedia::b()));
        QTRY_COMPARE(p.rig.player()->value().isPlaying(), before == u"playing"_s);
        p.wideView()->forceActiveFocus();
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(p.window.get(), Qt::Key_Down);
        QCOMPARE(p.wideController()->chosenLine(), 8);
        // To the play button and Enter.
        QTest::keyClick(p.window.get(), Qt::Key_Right);
        QVERIFY(p.indicator()->property("playButton").value<QQuickItem *>()->hasActiveFocus());
        p.settle();
        p.shot(u"lyric_wide_play_focus.png"_s);
        QTest::keyClick(p.window.get(), Qt::Key_Return);
        QVERIFY(!p.wideController()->choosing());
        QTRY_VERIFY(p.rig.music->isOwner() && p.rig.player()->value().isPlaying());
        QTRY_VERIFY(p.rig.player()->value().positionMs() >= 12000);
        QVERIFY2(p.rig.player()->value().positionMs() < 14000,
                 qPrintable(QString::number(p.rig.player()->value().positionMs())));
    }

    void aNewSongEndsChoosing()
    {
        PanelRig p;
        QVERIFY(p.playSongs({timedLines(10, 1000), u"[00:00.00]<b>x</b>"_s}));
        QVERIFY(p.start());
        p.drag(300, -200);
        QVERIFY(p.wideController()->choosing());
        QVERIFY(p.playIndex(1));
        QVERIFY(!p.wideController()->choosing());
        QVERIFY(!p.indicator()->isVisible());
        // Markup shows as its characters.
        QCOMPARE(p.wideController()->lyrics().lines().at(0).text, u"<b>x</b>"_s);
        const QFontMetricsF fm(p.wideView()->lyricStyle()->currentFont());
        QVERIFY(std::abs(p.wideView()->highlightLength() - fm.horizontalAdvance(u"<b>x</b>"_s)) <= 1);
    }

    // The next song's lyrics begin with the same line, so the view stays where it was: the lines
    // it adds still get their items.
    void aNewSongUnderTheSamePlaceShowsAllItsLines()
    {
        PanelRig p;
        QVERIFY(p.playSongs({u"[00:00.00]Same"_s, u"[00:00.00]Same\n[00:01.00]Next"_s}));
        QVERIFY(p.start());
        QCOMPARE(p.wideView()->itemCount(), 1);
        const qreal at = p.wideView()->contentY();
        QVERIFY(p.playIndex(1));
        QTRY_COMPARE(p.wideController()->lineCount(), 2);
        QCOMPARE(p.wideView()->contentY(), at);
        QCOMPARE(p.wideView()->itemCount(), 2);
    }

    // Closing the page leaves no listener on the shared player; the strip goes on following it.
    void closingLetsGo()
    {
        PanelRig p;
        QVERIFY(p.playSongs({u"[00:01.00]A\n[00:05.00]B"_s}));
        auto *peek = static_cast<PlayerPeek *>(p.rig.player());
        const int before = peek->valueListeners();
        QVERIFY(p.start());
        QCOMPARE(peek->valueListeners(), before + 2);
        QPointer<LyricPanelState> wide = p.wideState();
        p.window->setProperty("showWide", false);
        QTRY_VERIFY(!wide);
        QCOMPARE(peek->valueListeners(), before + 1);
        QCoro::waitFor(p.rig.player()->seekTo(KDuration(6000)));
        QTRY_COMPARE(p.stripController()->currentLine(), 1);
        p.window.reset();
        QCOMPARE(peek->valueListeners(), before);
    }
};

TEST_CLASS_XVFB(LyricPanelsTest);

#include "tst_lyricpanels.moc"
