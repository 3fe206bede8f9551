/*
 * Plays a small test clip through real players and checks what a view puts on screen, by grabbing
 * the window and examining its pixels. One test class runs under OpenGL and repeats its test for
 * three engine kinds; the other uses the software scene graph and also loads the view from QML.
 * Both follow the same path: build a player, open the clip, wait for its size, then poll until the
 * grabbed image has a bright centre and enough colours. Engines and rendering work asynchronously,
 * so most checks on them retry until a timeout.
 */
#include "playerrecorder.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "testmedia.h"

#include "player/kplayerview.h"
#include "surfacewindow.h"
#include "player/mpv/mpvsoftwarevideoitem.h"
#include "player/mpv/mpvvideoitem.h"
#include "player/engines/pluginvideoitem.h"
#include "player/engines/videoplayerplugin.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

// Refers to the statically linked QML module so that the linker keeps it; isAvailableToQml()
// depends on this for its import.
Q_IMPORT_QML_PLUGIN(Tavolen_PlayerPlugin)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Adds the three channels of the centre pixel: black gives 0, and a grey of 20, 20, 20 gives
// exactly 60 and still fails. A null grab counts as no picture, so polling callers simply try
// again.
bool showsPicture(const QImage &image)
{
    if (image.isNull())
        return false;
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return centre.red() + centre.green() + centre.blue() > 60;
}

// The test pattern has many colours; a black or flat frame has few.
int colourCount(const QImage &image)
{
    // Samples every eighth pixel and keeps the top four bits of each channel, so near shades
    // merge: 0x13 and 0x1f both become 0x10. Alpha is masked out.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y) & 0xf0f0f0u);
    return static_cast<int>(colours.size());
}

} // namespace

// The video surface on a real X server with OpenGL, for each kind of engine.
class SurfaceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Applies to the whole process and must be set before the first QQuickWindow is created.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        TestMedia::smallMp4();
    }

    void showsThePictureOnceInitialized_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("mpv") << u"MPV"_s;
        QTest::newRow("system") << u"EXO"_s;
        QTest::newRow("mdk") << u"MDK"_s;
    }

    void showsThePictureOnceInitialized()
    {
        QFETCH(QString, kind);
        TempXdg xdg;
        SettingService settings;
        VideoPlayerPlugin plugin(testMpvOptions());
        PlayerRecorder rec;
        // The player is declared after the settings, plugin and recorder it is given, so it is
        // destroyed before them.
        auto player = makeTestPlayer(&settings, rec, KPlayerOptions{.kind = kind, .hardwareDecoding = false}, &plugin);
        SurfaceWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.view->setPlayer(player.get());
        // Attaching a player with nothing open must not create a picture.
        QVERIFY(w.view->pictureRect().isEmpty());
        QVERIFY(!w.view->picture());

        QVERIFY(QCoro::waitFor(player->open({}, false, TestMedia::smallMp4(), 1s)));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isInitialized() && player->value().height() == 180, 15000);
        QVERIFY(w.view->picture());
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(w.window.grabWindow()), 15000);
        const QImage shot = w.window.grabWindow();
        QVERIFY(colourCount(shot) >= 6);
        saveScreenshot(shot, u"surface-"_s + kind);
        if (kind == u"MPV"_s)
            QVERIFY(qobject_cast<MpvVideoItem *>(w.view->picture()));
        else
            QVERIFY(qobject_cast<PluginVideoItem *>(w.view->picture()));
        // The 180-line clip is shown 1.5 times its own height, so the rectangle is scaled rather
        // than taken from the video size.
        QCOMPARE(w.view->pictureRect().height(), 270.0);

        // Position changes leave the surface alone; a new video width rebuilds it.
        const int builds = w.view->buildCount();
        QCoro::waitFor(player->seekTo(2s));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player->value().position().count() - 2000) < 200, 10000);
        QCOMPARE(w.view->buildCount(), builds);
        // Sets the width directly on the driver's value, without a new clip. The next check does
        // not poll, so the rebuild must happen during this call, and exactly once.
        player->driver()->setValue(player->driver()->value().copyWith({.width = 160}));
        QCOMPARE(w.view->buildCount(), builds + 1);

        QCoro::waitFor(player->stop());
        QTRY_VERIFY_WITH_TIMEOUT(!w.view->picture(), 5000);
        QVERIFY(w.view->pictureRect().isEmpty());
    }
};

// The software scene graph (offscreen): the mpv picture comes from the software render API.
class SoftwareSurfaceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        TestMedia::smallMp4();
    }

    void showsTheTestPattern()
    {
        TempXdg xdg;
        SettingService settings;
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec);
        // The surface arrives after the paused player has shown its first frame elsewhere.
        QVERIFY(QCoro::waitFor(player->open({}, false, TestMedia::smallMp4(), 1s)));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isInitialized() && player->value().height() == 180, 10000);
        QTest::qWait(300); // the first frame goes by unseen: no new frame comes for the surface
        SurfaceWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.view->setPlayer(player.get());
        // Unlike in the OpenGL test, the player already knows its video size here, so setPlayer()
        // must build the surface at once.
        QCOMPARE(w.view->buildCount(), 1);
        auto *item = qobject_cast<MpvSoftwareVideoItem *>(w.view->picture());
        QVERIFY(item);
        // The frame count is tested first, so no window is grabbed until the item has rendered
        // something.
        QTRY_VERIFY_WITH_TIMEOUT(item->renderedFrames() > 0 && showsPicture(w.window.grabWindow()), 10000);
        const QImage shot = w.window.grabWindow();
        QVERIFY(colourCount(shot) >= 6);
        saveScreenshot(shot, u"surface-software"_s);
    }

    void isAvailableToQml()
    {
        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(u"View.qml"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("import QtQuick\nimport Tavolen.Player\nKPlayerView { width: 10; height: 10 }\n");
        // Closing flushes the text to disk before the engine reads the file.
        f.close();
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine, QUrl::fromLocalFile(file));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY(qobject_cast<KPlayerView *>(object.get()));
    }
};

TEST_CLASS_XVFB(SurfaceTest);
TEST_CLASS(SoftwareSurfaceTest);
#include "tst_surface.moc"
