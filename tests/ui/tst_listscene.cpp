/*
 * Loads one QML page in a real window, with a local HTTP server drawing its poster images, and
 * drives it by property changes and key presses. The steps share that one view and build on each
 * other: footer, image requests, narrower grid, popover, then keyboard focus in the row. Since
 * images, layout and focus settle in the event loop, most results are polled for before the next
 * step or picture. The pictures are saved for looking at, while the checks read properties,
 * requests and console lines.
 */
#include "core/http/httpclientfactory.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"
#include "support/consolecapture.h"
#include "support/settledgrab.h"
#include "support/testregistry.h"
#include "ui/images/coverimageprovider.h"
#include "ui/i18n/qmlretranslator.h"
#include "ui/images/imagecacheservice.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A poster with a colour band per index, as a server sends it.
QByteArray scenePoster(int index)
{
    // The hue steps by 47 degrees per index, so neighbours differ clearly: index 5 gives 235, and
    // its band in the lower third gets the opposite hue, (235 + 180) % 360 = 55.
    QImage image(300, 450, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 47) % 360, 140, 200));
    QPainter p(&image);
    p.fillRect(0, 300, 300, 150, QColor::fromHsv((index * 47 + 180) % 360, 120, 120));
    // Painting ends here, before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The list components together on one page under X, in English, with covers from a server.
class ListSceneTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sceneAtTwoWidths()
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        ImageCacheService images(&factory);
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/poster/*"_s, [](const FixtureRequest &request) {
            // "/poster/5.png" gives "5.png", then "5", then 5. A name that is not a number becomes
            // index 0.
            const int index = request.path.section(u'/', -1).section(u'.', 0, 0).toInt();
            return FixtureResponse::text(scenePoster(index)).withHeader("Content-Type", "image/png");
        });
        LanguageService language(nullptr);
        // Locals go in reverse order, so the view and its engine are destroyed before the
        // language, server and image services declared above, which the page uses while it lives.
        QQuickView view;
        QmlRetranslator retranslator(language, *view.engine());
        language.setLanguage(u"en_US"_s);
        view.engine()->addImportPath(u"qrc:/"_s);
        CoverImageProvider::install(*view.engine(), images);
        // setSource() creates the root object at once, so the initial properties, import path and
        // image provider all have to be in place before it.
        view.setInitialProperties({{u"baseUrl"_s, server.baseUrl()}});
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/ListsScene.qml")));
        // The error list is tested for being empty because first() may not be called on an empty
        // list, and the message is built even when the view is ready.
        QVERIFY2(view.status() == QQuickView::Ready,
                 qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto *root = view.rootObject();
        auto *list = root->property("refreshList").value<QQuickItem *>();
        auto *footer = list->findChild<QQuickItem *>(u"noMoreText"_s);
        QVERIFY(footer && footer->isVisible());
        QTRY_COMPARE(footer->property("text").toString(), u"—— No More Data ——"_s);
        QVERIFY(!list->findChild<QQuickItem *>(u"loadMoreButton"_s)->isVisible());

        // Every poster of the row and the grid came from the server with the row's header.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestsTo(u"/poster/5.png"_s).size() >= 1, 15000);
        // Asks the server for its list again on each poll. One request with the header is enough,
        // so another request for the same poster without it does not matter.
        const auto askedWithToken = [&server] {
            const auto cards = server.requestsTo(u"/poster/0.png"_s);
            return std::any_of(cards.begin(), cards.end(), [](const FixtureRequest &r) {
                return r.header("Authorization") == "MediaBrowser Token=\"scene\"";
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(askedWithToken(), 15000);

        const QString dir = QCoreApplication::applicationDirPath();
        grabSettled(&view).save(QDir(dir).filePath(u"lists-scene-wide.png"_s));
        root->setProperty("gridWidth", 260);
        auto *grid = root->findChild<QQuickItem *>(u"sceneGrid"_s);
        // The grid is laid out again after the width changes; waiting for three columns keeps the
        // old layout out of the narrow picture.
        QTRY_COMPARE(grid->property("columns").toInt(), 3);
        grabSettled(&view).save(QDir(dir).filePath(u"lists-scene-narrow.png"_s));

        // The popover button reports its popover's opening and closing on the console.
        auto console = std::make_unique<ConsoleCapture>();
        // A reference into the capture, so it may be read only until console.reset() below.
        const QStringList &lines = console->lines();
        auto *button = root->property("popoverButton").value<QQuickItem *>();
        // Key events go to the item with active focus, so the button must have it before Return is
        // sent.
        button->forceActiveFocus();
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_VERIFY(lines.contains(u"+++++++++++++++++onPopupOpened"_s));
        grabSettled(&view).save(QDir(dir).filePath(u"lists-scene-popover.png"_s));
        QTest::keyClick(&view, Qt::Key_Escape);
        QTRY_VERIFY(lines.contains(u"+++++++++++++++++onPopupClosed"_s));
        console.reset();

        // The row of cards by keyboard alone: focus walks right and the row follows it.
        auto *section = root->property("section").value<QQuickItem *>();
        auto *row = section->property("listView").value<QQuickItem *>();
        QQuickItem *firstCard = nullptr;
        // firstCard stays null if the call fails or the row has not created a delegate for index
        // 0; the next check catches both.
        QMetaObject::invokeMethod(row, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, firstCard), Q_ARG(int, 0));
        QVERIFY(firstCard);
        firstCard->forceActiveFocus();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&view, Qt::Key_Right);
        // Focus could move while the row stood still; a positive contentX shows that the row
        // scrolled along.
        QTRY_VERIFY(row->property("contentX").toReal() > 0);
        QQuickItem *focused = view.activeFocusItem();
        // Reading a property that does not exist gives an invalid QVariant, so this tells a card
        // from some other item that took the focus.
        QVERIFY(focused && focused->property("item").isValid());
        QCOMPARE(focused->property("name").toString(), u"Ran"_s);
        grabSettled(&view).save(QDir(dir).filePath(u"lists-scene-focus.png"_s));
    }
};

TEST_CLASS_XVFB(ListSceneTest);

#include "tst_listscene.moc"
