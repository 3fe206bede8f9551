/*
 * Builds three numbered pictures, saves two to a temporary folder and serves the third over HTTP
 * behind a header check, then opens them in the image viewer of a running shell window. Key
 * presses page to the last picture, a direct call zooms into it and Escape closes the viewer, with
 * state checks at each stage and two screenshots on the way. The steps build on each other: the
 * zoom works on the picture item found after paging, and the closing check needs the viewer still
 * open until then.
 */
#include "library/records/fileitembean.h"
#include "shellrig.h"
#include "support/fixtureserver.h"
#include "support/testregistry.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

// A picture with some detail, so that a zoomed view shows what it enlarged.
QImage viewerShotPicture(int index)
{
    QImage image(960, 640, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 960, 640);
    // The hues step by 110 degrees so that the pictures differ at a glance: index 0 runs from 0 to
    // 60, index 1 from 110 to 170 and index 2 from 220 to 280.
    gradient.setColorAt(0, QColor::fromHsv((index * 110) % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((index * 110 + 60) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 6));
    for (int i = 0; i < 6; ++i)
        painter.drawEllipse(QPoint(480, 320), 60 + i * 45, 40 + i * 30);
    QFont font = painter.font();
    font.setPixelSize(72);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, u"Image %1"_s.arg(index + 1));
    return image;
}

FileItemBean viewerShotEntry(const QString &name, const QString &path, const QString &address)
{
    FileItemBean item;
    item.name = name;
    item.path = path;
    item.type = u"Image"_s;
    // The address loads the picture; the path above is only the item's place in its library, so
    // the two may differ, as they do for the local photos.
    item.playUrl = address;
    item.thumb = address;
    return item;
}

// The items of that name in the tree under `item`.
void viewerShotFind(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (!item)
        return;
    if (item->objectName() == name)
        found << item;
    // Walks the visual children, parents before their descendants, and appends to the list, so a
    // caller starts with an empty one.
    for (QQuickItem *child : item->childItems())
        viewerShotFind(child, name, found);
}

QQuickItem *viewerShotPart(QObject *viewer, const char *name)
{
    QList<QQuickItem *> found;
    // The search starts at the viewer's content item. A missing content item or an unknown name
    // gives a null result, and of several matches the first in tree order wins.
    viewerShotFind(viewer->property("contentItem").value<QQuickItem *>(), QString::fromLatin1(name), found);
    return found.isEmpty() ? nullptr : found.constFirst();
}

} // namespace

// The image viewer in the real root view, driven by keys and the wheel, and photographed.
class ImageViewerShotTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void viewerPagesZoomsAndCloses()
    {
        ShellRig rig;
        QVERIFY(rig.start());
        QQuickWindow *window = rig.window();
        window->resize(1280, 720);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));

        // Two pictures of a local folder and one from a server that wants the library's header.
        QTemporaryDir folder;
        FixtureServer server;
        QVERIFY(server.listen());
        QByteArray served;
        {
            QBuffer buffer(&served);
            buffer.open(QIODevice::WriteOnly);
            viewerShotPicture(2).save(&buffer, "PNG");
        }
        // The bytes are captured by value, so the handler keeps its own copy. A request without
        // the header gets a 401, so the third picture can load only if the viewer passes the
        // headers on.
        server.route("GET", u"/share/holiday.png"_s, [served](const FixtureRequest &request) {
            if (request.header("X-Library") != "abc")
                return FixtureResponse::text("denied", 401);
            return FixtureResponse::text(served).withHeader("Content-Type", "image/png");
        });
        QVariantList images;
        for (int i = 0; i < 2; ++i) {
            const QString path = folder.filePath(u"photo-%1.png"_s.arg(i + 1));
            QVERIFY(viewerShotPicture(i).save(path));
            images << QVariant::fromValue(viewerShotEntry(u"photo-%1"_s.arg(i + 1),
                                                          u"/photos/photo-%1.png"_s.arg(i + 1), path));
        }
        images << QVariant::fromValue(viewerShotEntry(u"holiday"_s, u"/share/holiday.png"_s,
                                                      server.baseUrl() + u"/share/holiday.png?sign=abc"_s));

        QVariant made;
        const QVariant headers = QVariantMap{{u"X-Library"_s, u"abc"_s}};
        // Functions declared in QML take and return QVariant when invoked this way, so the list,
        // the headers and the start index are all wrapped.
        QVERIFY(QMetaObject::invokeMethod(window, "showImageViewer", Q_RETURN_ARG(QVariant, made),
                                          Q_ARG(QVariant, images), Q_ARG(QVariant, headers), Q_ARG(QVariant, 0)));
        // The guarded pointer turns null when the viewer is destroyed, which the closing check
        // waits for.
        QPointer<QObject> viewer = made.value<QObject *>();
        QVERIFY(viewer);
        QTRY_VERIFY(viewer->property("opened").toBool());
        QTRY_VERIFY(viewerShotPart(viewer, "rightArrow")->hasActiveFocus());
        QCOMPARE(viewerShotPart(viewer, "imageName")->property("text").toString(), u"photo-1"_s);

        // Enter on the right arrow pages on; on the last image the left arrow takes the focus.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(viewerShotPart(viewer, "imagePosition")->property("text").toString(), u"2/3"_s);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(viewerShotPart(viewer, "imagePosition")->property("text").toString(), u"3/3"_s);
        QTRY_VERIFY(viewerShotPart(viewer, "leftArrow")->hasActiveFocus());
        QCOMPARE(viewerShotPart(viewer, "imageName")->property("text").toString(), u"holiday"_s);
        auto *pager = viewerShotPart(viewer, "imagePager");
        QQuickItem *picture = nullptr;
        // The pager can hold several pictures, so the one on show is picked by its horizontal
        // centre lying inside the window and its status being 1. The search is retried until the
        // page has settled and its picture is there.
        QTRY_VERIFY((picture = [&]() -> QQuickItem * {
            QList<QQuickItem *> pictures;
            viewerShotFind(pager, u"viewerPicture"_s, pictures);
            for (auto *p : pictures)
                if (p->mapToScene(QPointF(p->width() / 2, p->height() / 2)).x() > 0
                    && p->mapToScene(QPointF(p->width() / 2, p->height() / 2)).x() < window->width()
                    && p->property("status").toInt() == 1)
                    return p;
            return nullptr;
        }()));
        QVERIFY(!server.requests().isEmpty());
        QCOMPARE(server.requests().constLast().header("X-Library"), QByteArray("abc"));
        grabSettled(window).save(shotPath(u"imageviewer-last.png"_s)); // once the focus border has faded in

        // Zoomed in around a point right of the centre, as three wheel notches there do (the wheel
        // itself is exercised by the component's own test).
        const QPointF at = picture->parentItem()->mapFromScene(QPointF(window->width() * 0.6, window->height() * 0.45));
        QVERIFY(QMetaObject::invokeMethod(picture->parentItem(), "zoomAt", Q_ARG(QVariant, 1.25 * 1.25 * 1.25),
                                          Q_ARG(QVariant, at.x()), Q_ARG(QVariant, at.y())));
        // Three steps of 1.25 multiply to about 1.953, so 1.9 is passed only near the end of the
        // full zoom.
        QTRY_VERIFY(picture->scale() > 1.9);
        QVERIFY(!pager->property("interactive").toBool());
        grabSettled(window).save(shotPath(u"imageviewer-zoomed.png"_s));

        // Back leaves the viewer and nothing else.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!viewer);
        QCOMPARE(rig.router()->depth(), 1);
    }
};

TEST_CLASS_XVFB(ImageViewerShotTest);
#include "tst_imageviewershot.moc"
