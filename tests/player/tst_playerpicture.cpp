#include "enginerig.h"
#include "support/fixtureserver.h"
#include "support/settledgrab.h"
#include "support/mediastreams.h"
#include "support/testregistry.h"
#include "testmedia.h"

#include "player/kplayerview.h"
#include "surfacewindow.h"
#include "player/mpv/mpvsoftwarevideoitem.h"
#include "player/mpv/mpvvideoitem.h"
#include "player/engines/pluginvideoitem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Five points spread over the picture.
QList<QColor> samples(const QImage &image)
{
    QList<QColor> out;
    const int w = image.width();
    const int h = image.height();
    for (const auto &[fx, fy] : {std::pair{0.5, 0.5}, {0.3, 0.3}, {0.7, 0.3}, {0.3, 0.7}, {0.7, 0.7}})
        out.append(image.pixelColor(static_cast<int>(w * fx), static_cast<int>(h * fy)));
    return out;
}

bool isBlack(const QImage &image)
{
    for (const QColor &c : samples(image)) {
        if (c.red() + c.green() + c.blue() > 45)
            return false;
    }
    return true;
}

bool isFlat(const QImage &image, QColor colour)
{
    for (const QColor &c : samples(image)) {
        if (qAbs(c.red() - colour.red()) > 60 || qAbs(c.green() - colour.green()) > 60
            || qAbs(c.blue() - colour.blue()) > 60)
            return false;
    }
    return true;
}

QString describe(const QImage &image)
{
    QStringList parts;
    for (const QColor &c : samples(image))
        parts.append(c.name());
    return parts.join(u' ');
}

// The box of pixels that are not black.
QRect pictureBox(const QImage &image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > 45) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Grabs the window until it shows more than black; answers that first picture (null when none
// came within `timeoutMs`).
QImage firstPicture(QQuickWindow &window, int timeoutMs)
{
    QImage shot;
    const bool came = QTest::qWaitFor(
        [&] {
            shot = window.grabWindow();
            return !shot.isNull() && !isBlack(shot);
        },
        timeoutMs);
    return came ? shot : QImage();
}

// A live channel on the loopback server: a few seconds of `colour`, then the test pattern.
struct LiveChannels
{
    FixtureServer server;

    LiveChannels()
    {
        server.listen();
        server.streamRoute("GET", u"/live/red.ts"_s, MediaStreams::liveTs(TestMedia::liveChannelArgs(u"red"_s)));
        server.streamRoute("GET", u"/live/blue.ts"_s, MediaStreams::liveTs(TestMedia::liveChannelArgs(u"blue"_s)));
    }
    QString url(const QString &colour) const { return server.url(u"/live/"_s + colour + u".ts"_s).toString(); }
};

// The live-channel story shared by both scene graphs: the picture of a live MPEG-TS starts with
// its first frames, and again after a channel change.
template<typename Item>
void showsTheFirstFramesOfEachChannel(const QString &name)
{
    LiveChannels channels;
    EngineRig rig(u"MPV"_s);
    SurfaceWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // As the player pages do: the surface is there before the open.
    w.view->setPlayer(rig.player.get());

    QVERIFY(rig.open(channels.url(u"red"_s)));
    QImage shot = firstPicture(w.window, 20000);
    QVERIFY2(!shot.isNull(), "the channel stays black");
    saveScreenshot(shot, u"first-frame-"_s + name + u"-1"_s);
    // The channel's first seconds are red: nothing was skipped up to a later key frame.
    QVERIFY2(isFlat(shot, Qt::red), qPrintable(describe(shot)));
    const QList<Item *> outputs = w.view->findChildren<Item *>();
    QCOMPARE(outputs.size(), 1);
    const QPointer<Item> output = outputs.first();

    // Channel change: the owners stop, then open the next channel.
    QCoro::waitFor(rig.player->stop());
    QTRY_VERIFY_WITH_TIMEOUT(isBlack(w.window.grabWindow()), 10000);
    QVERIFY(rig.open(channels.url(u"blue"_s)));
    shot = firstPicture(w.window, 20000);
    QVERIFY2(!shot.isNull(), "the second channel stays black");
    saveScreenshot(shot, u"first-frame-"_s + name + u"-2"_s);
    QVERIFY2(isFlat(shot, Qt::blue), qPrintable(describe(shot)));
    // The same video output served both channels.
    QCOMPARE(w.view->findChildren<Item *>().size(), 1);
    QVERIFY(output);
    QVERIFY(rig.rec.errors.isEmpty());
}

} // namespace

// A live MPEG-TS on the software scene graph (offscreen).
class FirstFrameTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void showsTheFirstFramesOfEachChannel() { ::showsTheFirstFramesOfEachChannel<MpvSoftwareVideoItem>(u"software"_s); }
};

// The same on OpenGL under a real X server.
class FirstFrameGlTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); }
    void showsTheFirstFramesOfEachChannel() { ::showsTheFirstFramesOfEachChannel<MpvVideoItem>(u"opengl"_s); }
};

// A 720x576 picture stored with a 64:45 sample aspect is shown at 16:9 by every engine.
class DisplayAspectTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        TestMedia::anamorphicMp4();
    }

    void showsTheDisplayAspect_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind : engineKinds())
            QTest::newRow(qPrintable(kind)) << kind;
    }

    void showsTheDisplayAspect()
    {
        QFETCH(QString, kind);
        EngineRig rig(kind);
        // Square, so a picture of the wrong shape shows in its box.
        SurfaceWindow w(QSize(480, 480));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.view->setPlayer(rig.player.get());
        QVERIFY(rig.open(TestMedia::anamorphicMp4(), false, 1s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().isInitialized() && rig.player->value().height() > 0, 15000);
        // No engine publishes a size it does not know.
        for (const KPlayerValue &each : std::as_const(rig.rec.values))
            QVERIFY2(each.width() >= 0 && each.height() >= 0,
                     qPrintable(u"%1x%2"_s.arg(each.width()).arg(each.height())));
        const KPlayerValue v = rig.player->value();
        QVERIFY2(qAbs(v.aspectRatio() - 16.0 / 9.0) < 0.01, qPrintable(QString::number(v.aspectRatio())));
        QVERIFY2(qAbs(static_cast<double>(v.width()) / v.height() - 16.0 / 9.0) < 0.01,
                 qPrintable(u"%1x%2"_s.arg(v.width()).arg(v.height())));

        QImage shot;
        // Each grab is a software-rendered frame: under the sanitizers on a busy machine they come slowly.
        QTRY_VERIFY_WITH_TIMEOUT(!(shot = w.window.grabWindow()).isNull() && pictureBox(shot).height() > 200, 60000);
        shot = grabSettled(&w.window);
        saveScreenshot(shot, u"aspect-"_s + kind);
        const QRect box = pictureBox(shot);
        const double shown = static_cast<double>(box.width()) / box.height();
        QVERIFY2(qAbs(shown - 16.0 / 9.0) < 0.06,
                 qPrintable(u"picture %1x%2 at %3,%4"_s.arg(box.width()).arg(box.height()).arg(box.x()).arg(box.y())));
        QVERIFY2(box.width() >= 470, qPrintable(u"picture %1 wide"_s.arg(box.width())));
    }
};

// Pictures drawn by the CPU keep the colours of the media.
class SoftwareColourTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        TestMedia::colourQuartersMp4(false);
        TestMedia::colourQuartersMp4(true);
    }

    void keepsTheColours_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("hd");
        for (const QString &kind : engineKinds()) {
            QTest::addRow("%s SD", qPrintable(kind)) << kind << false;
            QTest::addRow("%s HD BT.709", qPrintable(kind)) << kind << true;
        }
    }

    void keepsTheColours()
    {
        QFETCH(QString, kind);
        QFETCH(bool, hd);
        EngineRig rig(kind);
        SurfaceWindow w(QSize(320, 180));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.view->setPlayer(rig.player.get());
        QVERIFY(rig.open(TestMedia::colourQuartersMp4(hd), false, 1s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().isInitialized() && rig.player->value().height() > 0, 15000);
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(!(shot = w.window.grabWindow()).isNull() && !isBlack(shot), 15000);
        shot = grabSettled(&w.window);
        saveScreenshot(shot, u"colours-"_s + kind + (hd ? u"-hd"_s : u"-sd"_s));
        const struct
        {
            double x, y;
            QColor colour;
        } quarters[] = {{0.25, 0.25, QColor(255, 0, 0)},
                        {0.75, 0.25, QColor(0, 255, 0)},
                        {0.25, 0.75, QColor(0, 0, 255)},
                        {0.75, 0.75, QColor(255, 255, 255)}};
        for (const auto &q : quarters) {
            const QColor c = shot.pixelColor(static_cast<int>(shot.width() * q.x),
                                             static_cast<int>(shot.height() * q.y));
            const int off = std::max({qAbs(c.red() - q.colour.red()), qAbs(c.green() - q.colour.green()),
                                      qAbs(c.blue() - q.colour.blue())});
            QVERIFY2(off <= 24, qPrintable(u"%1 shown as %2"_s.arg(q.colour.name(), c.name())));
        }
    }
};

TEST_CLASS(FirstFrameTest);
TEST_CLASS_XVFB(FirstFrameGlTest);
TEST_CLASS_XVFB(DisplayAspectTest);
TEST_CLASS(SoftwareColourTest);
#include "tst_playerpicture.moc"
