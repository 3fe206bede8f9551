/*
 * Checks an image viewer at two levels: as a QML scene in a real window, and through its page
 * state object alone. The scene tests build the services in ViewerRig, hand them to ViewerScene,
 * open the viewer with a list of entries and then read its items by object name. The download
 * tests drive ImageViewerPageState directly: download() obtains the bytes from the disk cache or
 * the fixture server, a signal offers a file name, and saveTo() writes them. Request counts at the
 * cache and the server show where the bytes came from. The rig has to be created before the scene
 * or state that uses it.
 */
#include "core/http/httpclientfactory.h"
#include "core/platform/appdirs.h"
#include "core/settings/settingservice.h"
#include "support/consolecapture.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/images/coverimageprovider.h"
#include "ui/images/imagecacheservice.h"
#include "ui/images/imageviewerpagestate.h"
#include "uitestimages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

QByteArray viewerPng(int width, int height, QColor colour = QColor(40, 120, 200))
{
    return uiTestPng(width, height, colour);
}

// The address goes under playUrl, the key the picture is loaded from, while path is only the text
// the viewer shows. Tests can therefore give the two different values.
QVariantMap viewerEntry(const QString &name, const QString &path, const QString &address)
{
    return {{u"name"_s, name}, {u"path"_s, path}, {u"type"_s, u"Image"_s}, {u"playUrl"_s, address}};
}

// A file that can't be opened yields an empty array, so a QTRY_COMPARE on the result keeps polling
// until the file has been written.
QByteArray readViewerFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The viewer's services: a fresh image cache over the HTTP clients, a fixture server, and
// local images in a folder of their own.
struct ViewerRig
{
    // The order of these members matters: each service takes a pointer to the one before it, so
    // settings, factory and images must be built in this order and are destroyed in reverse. The
    // temporary XDG folders come first and so exist before any service does.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory factory{&settings};
    ImageCacheService images{&factory};
    FixtureServer server;
    // Initialised after server because it is declared after it. Tests that use the server verify
    // this flag first.
    bool listening = server.listen();
    QTemporaryDir files;

    // Writes a 90 by 60 PNG and returns its full path. Calling it again with the same name
    // overwrites the file.
    QString localImage(const QString &name, QColor colour = QColor(200, 60, 40))
    {
        const QString path = QDir(files.path()).filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(viewerPng(90, 60, colour));
        return path;
    }
    // Uses the cache's own naming function, so a test can plant a file where the service will look
    // for it, or check that none was stored, without going through the service.
    QString cacheFile(const QString &address)
    {
        return QDir(images.diskCacheDir()).filePath(ImageCacheService::diskFileName(address));
    }
    // Only builds the path. Nothing is created, so a test can later check that the file is still
    // absent.
    QString saveTarget(const QString &name) const { return QDir(files.path()).filePath(name); }
    // Serves a picture at `path`; answers its bytes.
    QByteArray servePng(const QString &path, int width, int height)
    {
        // The same bytes are served and returned, which lets callers compare a saved or cached
        // file byte for byte.
        const QByteArray bytes = viewerPng(width, height);
        server.route("GET", path, FixtureResponse::text(bytes).withHeader("Content-Type", "image/png"));
        return bytes;
    }
};

// The viewer in a window.
struct ViewerScene
{
    // Held by reference, and the image provider is built on its cache, so the rig must be declared
    // before the scene in a test and outlive it.
    ViewerRig &rig;
    QQuickView view;

    // The import path and the image provider are installed before setSource, because loading the
    // QML already resolves its imports and may request images.
    explicit ViewerScene(ViewerRig &r)
        : rig(r)
    {
        view.engine()->addImportPath(u"qrc:/"_s);
        CoverImageProvider::install(*view.engine(), rig.images);
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/ViewerProbe.qml")));
        view.resize(800, 600);
        view.show();
    }
    // A load error ends the check at once, since the window is only waited for when the status is
    // Ready.
    bool ready() { return view.status() == QQuickView::Ready && QTest::qWaitForWindowExposed(&view); }
    // Calls the probe's QML function with the properties as one map and waits until the viewer
    // reports itself opened. Null means that no viewer was made or that it did not open in time,
    // so callers verify the result before using it.
    QObject *open(const QVariantMap &props)
    {
        // Untyped QML functions take and return QVariant through invokeMethod, hence the unpacking
        // afterwards.
        QVariant made;
        QMetaObject::invokeMethod(view.rootObject(), "open", Q_RETURN_ARG(QVariant, made), Q_ARG(QVariant, props));
        QObject *viewer = made.value<QObject *>();
        if (viewer && !QTest::qWaitFor([viewer] { return viewer->property("opened").toBool(); }))
            return nullptr;
        return viewer;
    }
    QObject *chooser() const { return view.rootObject()->property("chooser").value<QObject *>(); }
    // The first item of that name in the viewer's item tree (pages are items of the pager, not
    // its QObject children).
    static QQuickItem *find(QQuickItem *item, const QString &name)
    {
        // Accepting null here lets part() pass on a missing content item, and ends the search with
        // null instead of a crash. The search is depth first, with a parent tested before its
        // children.
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = find(child, name))
                return found;
        return nullptr;
    }
    // Null when the item does not exist yet, so tests poll this call for items that a page creates
    // later.
    static QQuickItem *part(QObject *viewer, const char *name)
    {
        return find(viewer->property("contentItem").value<QQuickItem *>(), QString::fromLatin1(name));
    }
    static ImageViewerPageState *state(QObject *viewer)
    {
        return viewer->property("viewerState").value<ImageViewerPageState *>();
    }
};

} // namespace

// What the viewer shows and how it pages.
class ImageViewerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void arrowsAndPosition_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("initialIndex");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("position");
        QTest::newRow("one image: no arrows") << 1 << 0 << false << false << u"1/1"_s;
        QTest::newRow("opened on the last: only the left") << 3 << 2 << true << false << u"3/3"_s;
        QTest::newRow("opened on the first: only the right") << 3 << 0 << false << true << u"1/3"_s;
        QTest::newRow("in the middle: both") << 3 << 1 << true << true << u"2/3"_s;
        // Index 9 of 3 images is clamped to min(9, 2) = 2, so the last image is shown as 3/3 and
        // only the left arrow remains.
        QTest::newRow("past the end: the last") << 3 << 9 << true << false << u"3/3"_s;
    }
    void arrowsAndPosition()
    {
        QFETCH(int, count);
        QFETCH(int, initialIndex);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(QString, position);
        ViewerRig rig;
        ViewerScene scene(rig);
        QVERIFY(scene.ready());
        QVariantList images;
        for (int i = 0; i < count; ++i) {
            const QString path = rig.localImage(u"p%1.png"_s.arg(i));
            // The displayed path differs from the file's place on disk, so the check of imagePath
            // shows that the label takes the entry's path and not its address.
            images << viewerEntry(u"p%1"_s.arg(i), u"/pictures/p%1.png"_s.arg(i), path);
        }
        QObject *viewer = scene.open({{u"images"_s, images}, {u"initialIndex"_s, initialIndex}});
        QVERIFY(viewer);
        QCOMPARE(ViewerScene::part(viewer, "leftArrow")->isVisible(), left);
        QCOMPARE(ViewerScene::part(viewer, "rightArrow")->isVisible(), right);
        QCOMPARE(ViewerScene::part(viewer, "imagePosition")->property("text").toString(), position);
        const int shown = std::min(initialIndex, count - 1);
        QCOMPARE(ViewerScene::part(viewer, "imageName")->property("text").toString(), u"p%1"_s.arg(shown));
        QCOMPARE(ViewerScene::part(viewer, "imagePath")->property("text").toString(),
                 u"/pictures/p%1.png"_s.arg(shown));
        // The pager shows the image of the position.
        auto *pager = ViewerScene::part(viewer, "imagePager");
        // Page n starts n pager widths from the left, so index 2 of 3 sits at twice the width.
        // Polled because the pager may reach it after the viewer has opened.
        QTRY_COMPARE(pager->property("contentX").toReal(), shown * pager->width());
    }

    // The arrows slide the pager, and where it settles is the image shown; a hidden arrow
    // hands its focus on.
    void arrowsPageWithTheKeyboard()
    {
        ViewerRig rig;
        ViewerScene scene(rig);
        QVERIFY(scene.ready());
        scene.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&scene.view));
        QVariantList images;
        for (int i = 0; i < 3; ++i)
            images << viewerEntry(u"p%1"_s.arg(i), u"/p%1.png"_s.arg(i), rig.localImage(u"p%1.png"_s.arg(i)));
        // Without an initialIndex the viewer starts at the first image; the first Return below
        // therefore leads to index 1.
        QObject *viewer = scene.open({{u"images"_s, images}});
        QVERIFY(viewer);
        auto *right = ViewerScene::part(viewer, "rightArrow");
        auto *left = ViewerScene::part(viewer, "leftArrow");
        auto *pager = ViewerScene::part(viewer, "imagePager");
        // Key clicks go to whichever item has the focus, so the arrow must hold it before Return
        // is sent.
        QTRY_VERIFY(right->hasActiveFocus());
        QTest::keyClick(&scene.view, Qt::Key_Return);
        QTRY_COMPARE(ViewerScene::state(viewer)->currentIndex(), 1);
        // Compared without waiting: the index may change only once the slide has ended, so at
        // index 1 the pager must already stand exactly one width along.
        QCOMPARE(pager->property("contentX").toReal(), pager->width());
        QCOMPARE(ViewerScene::part(viewer, "imagePosition")->property("text").toString(), u"2/3"_s);
        QTest::keyClick(&scene.view, Qt::Key_Return);
        QTRY_COMPARE(ViewerScene::state(viewer)->currentIndex(), 2);
        // The last image has nothing to its right. The arrow that was just pressed disappears, and
        // the next Return works only because the left arrow has taken the focus.
        QVERIFY(!right->isVisible());
        QTRY_VERIFY(left->hasActiveFocus());
        QTest::keyClick(&scene.view, Qt::Key_Return);
        QTRY_COMPARE(ViewerScene::state(viewer)->currentIndex(), 1);
        QCOMPARE(ViewerScene::part(viewer, "imageName")->property("text").toString(), u"p1"_s);
    }

    // A local address is read from the file system, never requested, and without the headers;
    // its download control does nothing.
    void localImageShownWithoutHeaders()
    {
        ViewerRig rig;
        QVERIFY(rig.listening);
        ViewerScene scene(rig);
        QVERIFY(scene.ready());
        const QString path = rig.localImage(u"local.png"_s);
        QObject *viewer = scene.open({{u"images"_s, QVariantList{viewerEntry(u"local"_s, u"/local.png"_s, path)}},
                                      {u"headers"_s, QVariantMap{{u"X-Library"_s, u"abc"_s}}}});
        QVERIFY(viewer);
        QQuickItem *picture = nullptr;
        // The assignment is part of the polled condition: the page makes its picture some time
        // after opening, and the pointer keeps the result of the last try.
        QTRY_VERIFY((picture = ViewerScene::part(viewer, "viewerPicture")));
        QTRY_COMPARE(picture->property("status").toInt(), 1 /* Ready */);
        const QString source = picture->property("source").toUrl().toString();
        const auto request = CoverImageProvider::parseId(source.section(u'/', 3));
        QVERIFY2(request, qPrintable(source));
        QCOMPARE(request->kind, CoverRequest::Kind::Local);
        // Headers were passed to open(), yet a local request must carry header set 0, meaning
        // none.
        QCOMPARE(request->headerSet, 0);
        QCOMPARE(request->source, path);

        // The wheel zooms the picture; while it is zoomed the pager leaves the drag to the pan.
        auto *pager = ViewerScene::part(viewer, "imagePager");
        QVERIFY(pager->property("interactive").toBool());
        const QPointF at(500, 300);
        // An angle delta of 120 is one notch of an ordinary wheel. Two notches have to bring the
        // scale above 1.5, which also turns off the pager's own dragging.
        for (int i = 0; i < 2; ++i) {
            QWheelEvent wheel(at, scene.view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&scene.view, &wheel);
        }
        QTRY_VERIFY(picture->scale() > 1.5);
        QVERIFY(!pager->property("interactive").toBool());

        QSignalSpy failed(ViewerScene::state(viewer), &ImageViewerPageState::downloadFailed);
        QMetaObject::invokeMethod(ViewerScene::part(viewer, "downloadButton"), "activate");
        // The failure is signalled during the activation itself, so no wait is needed, and the
        // save dialog is never called.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(scene.chooser()->property("calls").toInt(), 0);
        QCOMPARE(rig.images.requestCount(), 0);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // An http image is requested once with the library's headers; its download takes the
    // bytes the page fetched from the cache and saves them where the dialog says.
    void downloadThroughTheSaveDialog()
    {
        ViewerRig rig;
        QVERIFY(rig.listening);
        const QByteArray served = rig.servePng(u"/photos/b.png"_s, 120, 80);
        ViewerScene scene(rig);
        QVERIFY(scene.ready());
        // The query belongs to the requested address but must not appear in the proposed name,
        // which is b.png further down.
        const QString address = rig.server.baseUrl() + u"/photos/b.png?x=1"_s;
        QObject *viewer = scene.open({{u"images"_s, QVariantList{viewerEntry(u"b"_s, u"/photos/b.png"_s, address)}},
                                      {u"headers"_s, QVariantMap{{u"X-Library"_s, u"abc"_s}}}});
        QVERIFY(viewer);
        QQuickItem *picture = nullptr;
        QTRY_VERIFY((picture = ViewerScene::part(viewer, "viewerPicture")));
        QTRY_COMPARE(picture->property("status").toInt(), 1 /* Ready */);
        QCOMPARE(rig.server.requests().size(), 1);
        QCOMPARE(rig.server.requests().constFirst().header("X-Library"), QByteArray("abc"));

        const QString target = rig.saveTarget(u"saved.png"_s);
        scene.chooser()->setProperty("answer", target);
        QMetaObject::invokeMethod(ViewerScene::part(viewer, "downloadButton"), "activate");
        QTRY_COMPARE(scene.chooser()->property("calls").toInt(), 1);
        QCOMPARE(scene.chooser()->property("proposedName").toString(), u"b.png"_s);
        // Polled because the file may be written after the dialog's call is counted; until then
        // the read gives an empty array.
        QTRY_COMPARE(readViewerFile(target), served);
        // Still the single request made to show the page, so the download took its bytes from the
        // cache.
        QCOMPARE(rig.server.requests().size(), 1);

        // A cancelled dialog writes nothing.
        scene.chooser()->setProperty("answer", QString());
        QMetaObject::invokeMethod(ViewerScene::part(viewer, "downloadButton"), "activate");
        QTRY_COMPARE(scene.chooser()->property("calls").toInt(), 2);
        // After the cancel no bytes are left waiting to be saved, so a late saveTo returns false
        // and creates no file.
        QVERIFY(!ViewerScene::state(viewer)->saveTo(rig.saveTarget(u"late.png"_s)));
        QVERIFY(!QFile::exists(rig.saveTarget(u"late.png"_s)));
    }

    // Each page prints its address, with the secrets of the query masked.
    void consoleLineIsRedacted()
    {
        // No cache or server is needed, since asking for an image's address is what prints the
        // line. The expected lines keep harmless parameters such as x=1, mask the values of sign
        // and token, and drop the user and password part entirely.
        ImageViewerPageState state;
        state.setImages({viewerEntry(u"a"_s, u"/a.jpg"_s, u"http://127.0.0.1:9/a.jpg?sign=s3cret&x=1"_s),
                         viewerEntry(u"b"_s, u"/b.jpg"_s, u"http://user:pw@127.0.0.1:9/b.jpg?token=t0k"_s)});
        ConsoleCapture console;
        state.imageUrl(0);
        state.imageUrl(1);
        QCOMPARE(console.lines(), QStringList({u"图片===>http://127.0.0.1:9/a.jpg?sign=***&x=1"_s,
                                               u"图片===>http://127.0.0.1:9/b.jpg?token=***"_s}));
    }

    // The name is the last path segment, percent-decoded and then cut down to a bare file name.
    // For example, ..%2F..%2Fx.jpg decodes to ../../x.jpg, of which only x.jpg is kept, so a
    // server can't steer the file into another folder. An empty result means no name can be
    // proposed.
    void proposedFileName_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("last segment without the query") << u"http://h/a/b.jpg?x=1"_s << u"b.jpg"_s;
        QTest::newRow("path ends in a slash") << u"http://h/a/"_s << QString();
        QTest::newRow("encoded parent steps") << u"http://h/a/..%2F..%2Fx.jpg"_s << u"x.jpg"_s;
        QTest::newRow("encoded backslashes") << u"https://h/a/..%5C..%5Cy.png"_s << u"y.png"_s;
        QTest::newRow("leading dots") << u"http://h/a/..hidden.png"_s << u"hidden.png"_s;
        QTest::newRow("percent-decoded") << u"http://h/a/%E5%9B%BE%20%31.jpg"_s << u"图 1.jpg"_s;
        QTest::newRow("no path") << u"http://h"_s << QString();
        QTest::newRow("a local path") << u"/home/u/pictures/c.jpg"_s << QString();
        // The port is above 65535, so the address is not a valid URL and gives no name.
        QTest::newRow("not parseable") << u"http://h:99999999/a.jpg"_s << QString();
    }
    void proposedFileName()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(ImageViewerPageState::proposedFileName(address), name);
    }
};

// Where a download's bytes come from.
class ImageViewerDownloadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Bytes in the disk cache are saved as they are, without a request.
    void cachedImageSavesTheCacheFile()
    {
        ViewerRig rig;
        QVERIFY(rig.listening);
        const QString address = rig.server.baseUrl() + u"/cached.png"_s;
        const QByteArray stored = viewerPng(64, 64, Qt::green);
        {
            // The inner scope closes the file, and so flushes it, before the state looks for it in
            // the cache.
            QFile file(rig.cacheFile(address));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stored);
        }
        ImageViewerPageState state;
        state.setImageCache(&rig.images);
        state.setImages({viewerEntry(u"cached"_s, u"/cached.png"_s, address)});
        // The spy is attached before download() so that the signal can't be missed, however soon
        // it comes.
        QSignalSpy offered(&state, &ImageViewerPageState::saveRequested);
        state.download();
        QTRY_COMPARE(offered.count(), 1);
        QCOMPARE(offered.constFirst().constFirst().toString(), u"cached.png"_s);
        const QString target = rig.saveTarget(u"out.png"_s);
        // saveTo accepts a file URL here and a plain path in the next test; both forms have to
        // reach the same kind of target.
        QVERIFY(state.saveTo(QUrl::fromLocalFile(target).toString()));
        QCOMPARE(readViewerFile(target), stored);
        QCOMPARE(rig.images.requestCount(), 0);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // Missing from the cache: fetched once, with the library's headers, and stored.
    void uncachedImageIsFetchedOnce()
    {
        ViewerRig rig;
        QVERIFY(rig.listening);
        const QByteArray served = rig.servePng(u"/dir/new.png"_s, 30, 40);
        const QString address = rig.server.baseUrl() + u"/dir/new.png"_s;
        ImageViewerPageState state;
        state.setImageCache(&rig.images);
        state.setImages({viewerEntry(u"new"_s, u"/dir/new.png"_s, address)});
        state.setHeaders({{u"X-Library-Token"_s, u"lib-1"_s}});
        QSignalSpy offered(&state, &ImageViewerPageState::saveRequested);
        state.download();
        // The fetch runs asynchronously: download() returns while it is still under way, and the
        // flag is already set.
        QVERIFY(state.downloading());
        QTRY_COMPARE(offered.count(), 1);
        QCOMPARE(rig.server.requests().size(), 1);
        QCOMPARE(rig.server.requests().constFirst().header("X-Library-Token"), QByteArray("lib-1"));
        // The cache keeps the served bytes unchanged, not a re-encoded image, so cached and
        // freshly fetched downloads save identical files.
        QCOMPARE(readViewerFile(rig.cacheFile(address)), served);
        const QString target = rig.saveTarget(u"new.png"_s);
        QVERIFY(state.saveTo(target));
        QCOMPARE(readViewerFile(target), served);
    }

    // Each row is an answer that must not count as an image, even with status 200. The attempts
    // are the requests the server sees for one download() call: 4 means that the fetch is repeated
    // before it is given up.
    void failingFetchSavesNothing_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<int>("attempts"); // -1: not counted (the client may resend a cut answer)
        QTest::newRow("500") << FixtureResponse::text("oops", 500) << 4;
        QTest::newRow("200 with an HTML page")
            << FixtureResponse::text("<html><body>login</body></html>").withHeader("Content-Type", "text/html") << 4;
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200) << 4;
        QTest::newRow("body cut short") << FixtureResponse::text(viewerPng(50, 50))
                                               .withHeader("Content-Type", "image/png")
                                               .cutOff(FixtureResponse::Cut::ShortBody)
                                        << -1;
    }
    // A failure must leave nothing behind: no offer to save, no running download, no cache file
    // that a later page would take for the image, and no bytes that saveTo could write.
    void failingFetchSavesNothing()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(int, attempts);
        ViewerRig rig;
        QVERIFY(rig.listening);
        rig.server.route("GET", u"/bad.png"_s, answer);
        const QString address = rig.server.baseUrl() + u"/bad.png"_s;
        ImageViewerPageState state;
        state.setImageCache(&rig.images);
        state.setImages({viewerEntry(u"bad"_s, u"/bad.png"_s, address)});
        QSignalSpy offered(&state, &ImageViewerPageState::saveRequested);
        QSignalSpy failed(&state, &ImageViewerPageState::downloadFailed);
        state.download();
        // Waits up to 20 seconds instead of the usual five, because the failure is reported only
        // after the last of the repeated attempts.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(offered.count(), 0);
        QVERIFY(!state.downloading());
        if (attempts >= 0)
            QCOMPARE(rig.server.requests().size(), attempts);
        QVERIFY(!QFile::exists(rig.cacheFile(address)));
        QVERIFY(!state.saveTo(rig.saveTarget(u"bad.png"_s)));
        QVERIFY(!QFile::exists(rig.saveTarget(u"bad.png"_s)));
    }
};

TEST_CLASS(ImageViewerTest);
TEST_CLASS(ImageViewerDownloadTest);
#include "tst_imageviewer.moc"
