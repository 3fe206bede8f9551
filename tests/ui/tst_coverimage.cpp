#include "core/http/httpclientfactory.h"
#include "core/platform/appdirs.h"
#include "core/settings/settingservice.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/settledgrab.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/theme/apptheme.h"
#include "ui/images/coverimageprovider.h"
#include "ui/images/imagecacheservice.h"
#include "uitestimages.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpSocket>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QByteArray coverPng(int width, int height, QColor colour = QColor(200, 60, 40))
{
    return uiTestPng(width, height, colour);
}

// How a fetch fails.
enum class CoverFailure { Status500, Html, Empty, CutBody, Stall };

FixtureResponse failingCover(CoverFailure how)
{
    switch (how) {
    case CoverFailure::Status500:
        return FixtureResponse::text("oops", 500);
    case CoverFailure::Html:
        return FixtureResponse::text("<html><body>login</body></html>").withHeader("Content-Type", "text/html");
    case CoverFailure::Empty:
        return FixtureResponse::empty(200);
    case CoverFailure::CutBody: {
        FixtureResponse r = FixtureResponse::text(coverPng(60, 90)).withHeader("Content-Type", "image/png");
        return r.cutOff(FixtureResponse::Cut::ShortBody);
    }
    case CoverFailure::Stall: {
        FixtureResponse r = FixtureResponse::text(coverPng(60, 90)).withHeader("Content-Type", "image/png");
        return r.cutOff(FixtureResponse::Cut::StallAfterHeaders);
    }
    }
    return FixtureResponse::empty(500);
}

FixtureResponse goodCover(int width = 60, int height = 90)
{
    return FixtureResponse::text(coverPng(width, height)).withHeader("Content-Type", "image/png");
}

// The cover provider over a fresh cache, a fixture server, and a scene that makes covers.
struct CoverRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory factory{&settings};
    ImageCacheService images{&factory};
    FixtureServer server;
    bool listening = server.listen();
    QQuickView view;

    // `theme`, when given, is the one the covers draw with.
    explicit CoverRig(AppTheme *theme = nullptr)
    {
        view.engine()->addImportPath(u"qrc:/"_s);
        CoverImageProvider::install(*view.engine(), images);
        if (theme)
            AppTheme::provide(*view.engine(), *theme);
        view.setInitialProperties({{u"baseUrl"_s, server.baseUrl()}});
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/CoverProbe.qml")));
        view.resize(800, 600);
        view.show();
    }
    bool ready() { return listening && view.status() == QQuickView::Ready && QTest::qWaitForWindowExposed(&view); }
    QQuickItem *make(const QVariantMap &props, const char *maker = "make")
    {
        QVariant made;
        QMetaObject::invokeMethod(view.rootObject(), maker, Q_RETURN_ARG(QVariant, made), Q_ARG(QVariant, props));
        return made.value<QQuickItem *>();
    }
    QString cacheFile(const QString &address) const
    {
        return QDir(AppDirs::cacheDir()).filePath(u"cacheimage/"_s + ImageCacheService::diskFileName(address));
    }
};

// Waits until the cover has shown its picture or settled on the placeholder.
bool settled(QQuickItem *cover)
{
    const auto done = [cover] {
        const int status = cover->property("status").toInt();
        return status == 1 /* Ready */ || status == 3 /* Error */;
    };
    return QTest::qWaitFor(done, 15000);
}

} // namespace

Q_DECLARE_METATYPE(CoverFailure)

// The decode-width rule and the memory cache, without a window.
class CoverCacheTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decodeWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("multiplier");
        QTest::addColumn<int>("expected");
        const double unbounded = std::numeric_limits<double>::infinity();
        QTest::newRow("200 at 2, x3") << 200.0 << 2.0 << 3 << 1200;
        QTest::newRow("300 at 2: x3 passes 1500, x1") << 300.0 << 2.0 << 3 << 600;
        QTest::newRow("250 at 1, x3") << 250.0 << 1.0 << 3 << 750;
        QTest::newRow("unbounded at 2: 800 x 2, clamped") << unbounded << 2.0 << 3 << 1500;
        QTest::newRow("no width is unbounded") << 0.0 << 1.0 << 3 << 800;
        QTest::newRow("fraction cut off") << 100.5 << 1.0 << 3 << 301;
        QTest::newRow("wider than 1500 at x1") << 2000.0 << 1.0 << 3 << 1500;
    }
    void decodeWidth()
    {
        QFETCH(double, width);
        QFETCH(double, ratio);
        QFETCH(int, multiplier);
        QFETCH(int, expected);
        QCOMPARE(CoverImageProvider::decodeWidth(width, ratio, multiplier), expected);
    }

    void addressesCarryNoHeaders()
    {
        TempXdg xdg;
        ImageCacheService images;
        const int set = images.registerHeaders({{u"Authorization"_s, u"Bearer secret-token"_s}});
        QCOMPARE(images.registerHeaders({{u"Authorization"_s, u"Bearer secret-token"_s}}), set);
        QVERIFY(images.registerHeaders({{u"Authorization"_s, u"Bearer other"_s}}) != set);
        CoverRequest request{CoverRequest::Kind::Http, 600, set, u"http://127.0.0.1:9/p.jpg?a=1&b=/x"_s};
        const QString id = CoverImageProvider::imageId(request);
        QVERIFY(!id.contains(u"secret"_s));
        const auto back = CoverImageProvider::parseId(id);
        QVERIFY(back);
        QCOMPARE(back->source, request.source);
        QCOMPARE(back->headerSet, set);
        QCOMPARE(back->decodeWidth, 600);
        QCOMPARE(images.headers(back->headerSet).value(u"Authorization"_s), u"Bearer secret-token"_s);
        QVERIFY(!CoverImageProvider::parseId(u"file/1/0/"_s
                                             + QString::fromLatin1(QByteArray("/etc/passwd").toBase64())));
        QVERIFY(!CoverImageProvider::parseId(u"http/99999/0/aGk"_s));
    }

    void memoryLimits_data()
    {
        QTest::addColumn<int>("mib"); // the bound set, 0 for the default
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("side"); // square ARGB32 pictures of side x side
        QTest::addColumn<bool>("touchFirst");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QList<int>>("gone");
        QTest::addColumn<QList<int>>("kept");
        // 1024 x 1024 x 4 bytes = 4 MiB; 25 of them are exactly 100 MiB.
        QTest::newRow("201 small keep 200, the first goes")
            << 0 << 201 << 10 << false << 200 << QList<int>{0} << QList<int>{1, 200};
        QTest::newRow("past 100 MiB the oldest goes first")
            << 0 << 27 << 1024 << false << 25 << QList<int>{0, 1} << QList<int>{2, 26};
        QTest::newRow("a picture used again stays")
            << 0 << 26 << 1024 << true << 25 << QList<int>{1} << QList<int>{0, 2, 25};
        QTest::newRow("a bound of 40 MiB set: 10 stay")
            << 40 << 12 << 1024 << false << 10 << QList<int>{0, 1} << QList<int>{2, 11};
    }
    void memoryLimits()
    {
        QFETCH(int, mib);
        QFETCH(int, count);
        QFETCH(int, side);
        QFETCH(bool, touchFirst);
        QFETCH(int, entries);
        QFETCH(QList<int>, gone);
        QFETCH(QList<int>, kept);
        ImageCacheService images;
        QCOMPARE(images.maxBytes(), qint64{kImageCacheDefaultMib} * 1024 * 1024);
        if (mib > 0)
            images.setMaxBytes(qint64{mib} * 1024 * 1024);
        QImage picture(side, side, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        const auto address = [](int i) { return u"http://127.0.0.1/"_s + QString::number(i); };
        for (int i = 0; i < count; ++i) {
            // Each entry a picture of its own (a copy, so that the bytes are really held).
            QImage own = picture.copy();
            images.insert(address(i), 300, own);
            if (touchFirst && i == count - 2)
                QVERIFY(!images.find(address(0), 300).isNull());
            QVERIFY(images.memoryBytes() <= images.maxBytes());
            QVERIFY(images.memoryCount() <= kImageCacheMaxEntries);
        }
        QCOMPARE(images.memoryCount(), entries);
        for (int i : gone)
            QVERIFY2(images.find(address(i), 300).isNull(), qPrintable(QString::number(i)));
        for (int i : kept)
            QVERIFY2(!images.find(address(i), 300).isNull(), qPrintable(QString::number(i)));
        // Another decode width is another entry.
        QVERIFY(images.find(address(count - 1), 600).isNull());

        images.clear();
        QCOMPARE(images.memoryCount(), 0);
        QCOMPARE(images.memoryBytes(), 0);
        QVERIFY(images.find(address(count - 1), 300).isNull());
    }

    void diskCacheMeasuredAndCleared()
    {
        TempXdg xdg;
        ImageCacheService images;
        const QString dir = images.diskCacheDir();
        QVERIFY(dir.startsWith(xdg.cacheHome()));
        QVERIFY(!dir.startsWith(QDir::tempPath() + u"/cacheimage"_s));
        for (const char *name : {"a", "b"}) {
            QFile f(QDir(dir).filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000, 'x'));
        }
        QCOMPARE(QCoro::waitFor(images.diskCacheSize()), 2000);
        QCoro::waitFor(images.clearDiskCache());
        QCOMPARE(QCoro::waitFor(images.diskCacheSize()), 0);
        QCOMPARE(ImageCacheService::diskFileName(u"http://a/b.jpg"_s),
                 QString::fromLatin1(QCryptographicHash::hash("http://a/b.jpg", QCryptographicHash::Md5).toHex()));
    }
};

// Covers in a real scene, fetched from a loopback server.
class CoverImageTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fetchedWithHeadersThenFromDisk()
    {
        CoverRig rig;
        QVERIFY(rig.ready());
        rig.server.route("GET", u"/poster.png"_s, goodCover());
        const QString address = rig.server.baseUrl() + u"/poster.png"_s;
        const QVariantMap headers{{u"Authorization"_s, u"MediaBrowser Token=\"abc\""_s}};

        QQuickItem *first = rig.make({{u"source"_s, address}, {u"headers"_s, headers}});
        QVERIFY(first && settled(first));
        QVERIFY(first->property("loaded").toBool());
        QCOMPARE(rig.server.requestsTo(u"/poster.png"_s).size(), 1);
        QCOMPARE(rig.server.requestsTo(u"/poster.png"_s).first().header("Authorization"),
                 QByteArray("MediaBrowser Token=\"abc\""));
        QVERIFY(!first->property("imageUrl").toString().contains(u"Token"_s));
        QVERIFY(QFileInfo(rig.cacheFile(address)).isFile());

        // Another cover of the address, once the decoded picture is gone too: the file serves it.
        rig.images.clear();
        QQuickItem *second = rig.make({{u"source"_s, address}, {u"headers"_s, headers}, {u"width"_s, 90}});
        QVERIFY(second && settled(second));
        QVERIFY(second->property("loaded").toBool());
        QCOMPARE(rig.server.requestsTo(u"/poster.png"_s).size(), 1);
        QCOMPARE(rig.images.requestCount(), 1);
    }

    void retries_data()
    {
        QTest::addColumn<CoverFailure>("failure");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("shown");
        QTest::newRow("500 twice, then the picture") << CoverFailure::Status500 << 2 << true;
        QTest::newRow("HTML twice, then the picture") << CoverFailure::Html << 2 << true;
        QTest::newRow("200 with nothing twice") << CoverFailure::Empty << 2 << true;
        QTest::newRow("body cut short twice") << CoverFailure::CutBody << 2 << true;
        QTest::newRow("stalls twice") << CoverFailure::Stall << 2 << true;
        QTest::newRow("four failures: the placeholder") << CoverFailure::Status500 << 4 << false;
        QTest::newRow("four HTML answers: the placeholder") << CoverFailure::Html << 4 << false;
    }
    void retries()
    {
        QFETCH(CoverFailure, failure);
        QFETCH(int, failures);
        QFETCH(bool, shown);
        CoverRig rig;
        QVERIFY(rig.ready());
        rig.images.setRequestTimeoutMs(300);
        QList<FixtureResponse> answers(failures, failingCover(failure));
        answers << goodCover();
        rig.server.script("GET", u"/flaky.png"_s, answers);
        const QString address = rig.server.baseUrl() + u"/flaky.png"_s;

        QQuickItem *cover = rig.make({{u"source"_s, address}});
        QVERIFY(cover && settled(cover));
        QCOMPARE(cover->property("loaded").toBool(), shown);
        QCOMPARE(cover->property("showingPlaceholder").toBool(), !shown);
        QCOMPARE(rig.server.requestsTo(u"/flaky.png"_s).size(), shown ? failures + 1 : 4);
        // Only a picture reaches the disk.
        QCOMPARE(QFileInfo(rig.cacheFile(address)).isFile(), shown);
        if (shown) {
            QImage stored(rig.cacheFile(address));
            QCOMPARE(stored.size(), QSize(60, 90));
        }
    }

    void badStoredFileIsFetchedAgain_data()
    {
        QTest::addColumn<QByteArray>("stored");
        const QByteArray png = coverPng(60, 90);
        QTest::newRow("cut short") << png.left(png.size() / 2);
        QTest::newRow("an HTML page") << QByteArray("<html>error</html>");
        QTest::newRow("empty") << QByteArray();
    }
    void badStoredFileIsFetchedAgain()
    {
        QFETCH(QByteArray, stored);
        CoverRig rig;
        QVERIFY(rig.ready());
        rig.server.route("GET", u"/again.png"_s, goodCover());
        const QString address = rig.server.baseUrl() + u"/again.png"_s;
        QVERIFY(QDir().mkpath(QFileInfo(rig.cacheFile(address)).path()));
        {
            QFile f(rig.cacheFile(address));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(stored);
        }
        QQuickItem *cover = rig.make({{u"source"_s, address}});
        QVERIFY(cover && settled(cover));
        QVERIFY(cover->property("loaded").toBool());
        QCOMPARE(rig.server.requestsTo(u"/again.png"_s).size(), 1);
        QVERIFY(!QImage(rig.cacheFile(address)).isNull());
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(QFileInfo(rig.cacheFile(address)).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void sourceKinds_data()
    {
        QTest::addColumn<QString>("source"); // "%file": the path of an existing picture
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("shown");
        QTest::newRow("asset") << u"assets/images/ic_status_empty.png"_s << false << true;
        QTest::newRow("base64") << QString::fromLatin1(coverPng(30, 40).toBase64()) << false << true;
        QTest::newRow("a local item's file") << u"%file"_s << true << true;
        QTest::newRow("a server's cover naming a file") << u"%file"_s << false << false;
        QTest::newRow("a local item naming a folder") << u"%dir"_s << true << false;
        QTest::newRow("no asset, address, file or base64") << u"not a picture at all"_s << false << false;
        QTest::newRow("empty") << QString() << false << false;
    }
    void sourceKinds()
    {
        QFETCH(QString, source);
        QFETCH(bool, local);
        QFETCH(bool, shown);
        CoverRig rig;
        QVERIFY(rig.ready());
        const QString file = QDir(rig.xdg.path()).filePath(u"picture.png"_s);
        QVERIFY(QImage::fromData(coverPng(60, 90)).save(file));
        source.replace(u"%file"_s, file).replace(u"%dir"_s, rig.xdg.path());

        QQuickItem *cover = rig.make({{u"source"_s, source}, {u"local"_s, local}});
        QVERIFY(cover);
        if (!source.isEmpty())
            QVERIFY(settled(cover));
        QCOMPARE(cover->property("loaded").toBool(), shown);
        auto *logo = cover->findChild<QQuickItem *>(u"placeholderLogo"_s);
        QCOMPARE(logo != nullptr, !shown);
        if (logo)
            QCOMPARE(logo->property("source").toUrl(), QUrl(u"qrc:/assets/images/ic_play_logo.png"_s));
        QCOMPARE(rig.server.requests().size(), 0);
        QCOMPARE(rig.images.requestCount(), 0);
    }

    // The picture as the window shows it: laid out by the fill mode, its corners cut round.
    // The served picture is three upright bands, red, green and blue, over a white window.
    void drawnPicture_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("fillMode");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPoint>("at"); // inside the 120 x 180 cover
        QTest::addColumn<QColor>("expected");
        const int crop = 2, fit = 1; // Image.PreserveAspectCrop, Image.PreserveAspectFit
        const QColor white(255, 255, 255), red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
        QTest::newRow("round corner cut") << 20 << crop << QSize(60, 90) << QPoint(1, 1) << white;
        QTest::newRow("round corner, edge kept") << 20 << crop << QSize(60, 90) << QPoint(60, 1) << green;
        QTest::newRow("round corner, bottom right cut") << 20 << crop << QSize(60, 90) << QPoint(118, 178) << white;
        QTest::newRow("square corner kept") << 0 << crop << QSize(60, 90) << QPoint(1, 1) << red;
        // A wide picture cropped to the cover's height shows its middle band only.
        QTest::newRow("crop, left of middle") << 6 << crop << QSize(300, 100) << QPoint(10, 90) << green;
        QTest::newRow("crop, right of middle") << 6 << crop << QSize(300, 100) << QPoint(110, 90) << green;
        // Fitted, it shows whole, centred, with clear bands above and below.
        QTest::newRow("fit, left band") << 6 << fit << QSize(300, 100) << QPoint(10, 90) << red;
        QTest::newRow("fit, right band") << 6 << fit << QSize(300, 100) << QPoint(110, 90) << blue;
        QTest::newRow("fit, clear above") << 6 << fit << QSize(300, 100) << QPoint(60, 20) << white;
    }
    void drawnPicture()
    {
        QFETCH(int, radius);
        QFETCH(int, fillMode);
        QFETCH(QSize, picture);
        QFETCH(QPoint, at);
        QFETCH(QColor, expected);
        CoverRig rig;
        QVERIFY(rig.ready());
        rig.view.setColor(Qt::white);
        QImage bands(picture, QImage::Format_RGB32);
        const int third = picture.width() / 3;
        for (int x = 0; x < picture.width(); ++x)
            for (int y = 0; y < picture.height(); ++y)
                bands.setPixelColor(x, y, x < third ? Qt::red : x < 2 * third ? Qt::green : Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        bands.save(&buffer, "PNG");
        rig.server.route("GET", u"/bands.png"_s, FixtureResponse::text(png).withHeader("Content-Type", "image/png"));
        QQuickItem *cover = rig.make({{u"source"_s, rig.server.baseUrl() + u"/bands.png"_s},
                                      {u"radius"_s, radius},
                                      {u"fillMode"_s, fillMode},
                                      {u"x"_s, 40},
                                      {u"y"_s, 30}});
        QVERIFY(cover && settled(cover));
        QVERIFY(cover->property("loaded").toBool());
        const QColor seen = grabSettled(&rig.view).pixelColor(40 + at.x(), 30 + at.y());
        const auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
                   && std::abs(a.blue() - b.blue()) < 40;
        };
        QVERIFY2(near(seen, expected), qPrintable(seen.name() + u" where "_s + expected.name() + u" was expected"_s));
    }

    // A cover without a picture shows its box with the play logo drawn faintly in the body
    // colour: darker than the box where the logo is, never the logo's own white (the light
    // theme, whose body colour is dark).
    void placeholderLogoIsTinted()
    {
        AppTheme light(buildLightTheme(), nullptr);
        CoverRig rig(&light);
        QVERIFY(rig.ready());
        rig.view.setColor(Qt::white);
        QQuickItem *cover = rig.make({{u"source"_s, QString()}, {u"x"_s, 40}, {u"y"_s, 30}});
        QVERIFY(cover);
        auto *logo = cover->findChild<QQuickItem *>(u"placeholderLogo"_s);
        QVERIFY(logo);
        QTRY_COMPARE(logo->property("status").toInt(), 1 /* Image.Ready */);
        const QImage shot = grabSettled(&rig.view);
        const QPointF boxPoint = cover->mapToScene(QPointF(cover->width() / 2, 6));
        const int box = qGray(shot.pixel(boxPoint.toPoint()));
        QVERIFY2(box < 250, qPrintable(u"no box drawn: %1"_s.arg(box)));
        const QRect area = logo->mapRectToScene(QRectF(0, 0, logo->width(), logo->height())).toRect();
        int darkest = 255, lightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const int g = qGray(shot.pixel(x, y));
                darkest = std::min(darkest, g);
                lightest = std::max(lightest, g);
            }
        }
        QVERIFY2(darkest < box - 15, qPrintable(u"logo %1 on box %2"_s.arg(darkest).arg(box)));
        QVERIFY2(lightest <= box + 3, qPrintable(u"logo shows light %1 on box %2"_s.arg(lightest).arg(box)));
    }

    // Covers that fail alike (one host's 404s, its HTML pages, a host that refuses) write one log
    // line per host and reason, without the addresses' secrets, paths or queries; no image prints
    // a warning of its own, and each shows its placeholder.
    void failuresLoggedOncePerHostAndReason()
    {
        LogCapture log;
        CoverRig rig;
        QVERIFY(rig.ready());
        QStringList qmlWarnings;
        connect(rig.view.engine(), &QQmlEngine::warnings, &rig.view, [&qmlWarnings](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                qmlWarnings << e.toString();
        });
        rig.server.route("GET", u"/gone/*"_s, FixtureResponse::text("not here", 404));
        rig.server.route("GET", u"/page/*"_s, failingCover(CoverFailure::Html));
        const quint16 refused = freeLoopbackPort();
        QVERIFY(refused != 0);
        const QString base = rig.server.baseUrl();
        QStringList sources;
        for (int i = 0; i < 6; ++i) {
            sources << base + u"/gone/%1.png?api_key=SECRETKEY"_s.arg(i);
            sources << base + u"/page/%1.png"_s.arg(i);
            sources << u"http://viewer:PASSWORD@127.0.0.1:%1/logo/%2.png?token=SECRETKEY"_s.arg(refused).arg(i);
        }
        QList<QQuickItem *> covers;
        for (const QString &source : sources) {
            QQuickItem *cover = rig.make({{u"source"_s, source}});
            QVERIFY(cover);
            covers << cover;
        }
        for (QQuickItem *cover : covers) {
            QVERIFY(settled(cover));
            QCOMPARE(cover->property("status").toInt(), 3 /* Image.Error */);
            QVERIFY(!cover->property("loaded").toBool());
            QVERIFY(cover->findChild<QQuickItem *>(u"placeholderLogo"_s));
        }
        QCOMPARE(rig.server.requestsTo(u"/gone/0.png"_s).size(), 4);

        const QString origin = base;
        const QString refusedOrigin = u"http://127.0.0.1:%1"_s.arg(refused);
        QStringList lines;
        for (const LogEntry &e : log.entries())
            if (e.message.contains(u"图片加载失败"_s))
                lines << e.message;
        QCOMPARE(lines.size(), 3);
        QCOMPARE(log.count(origin + u" => HTTP 404"_s, LogLevel::Warning), 1);
        QCOMPARE(log.count(origin + u" => HTTP 200 not a picture"_s, LogLevel::Warning), 1);
        QCOMPARE(log.count(refusedOrigin + u" => "_s, LogLevel::Warning), 1);
        for (const QString &line : lines) {
            for (const QString &secret : {u"SECRETKEY"_s, u"PASSWORD"_s, u"viewer"_s, u"/gone/"_s, u".png"_s})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(u'\n')));

        // The same failures again: nothing more is logged.
        for (int i = 6; i < 9; ++i) {
            QQuickItem *cover = rig.make({{u"source"_s, base + u"/gone/%1.png"_s.arg(i)}});
            QVERIFY(cover && settled(cover));
        }
        QCOMPARE(log.count(u"图片加载失败"_s), 3);
    }

    // A cover whose cell leaves the grid ends its fetch: the server sees the connection closed,
    // and the covers that show next are fetched without waiting for the ones that left (the
    // client holds few connections to a host). Every answer here stalls after its headers.
    void fetchesEndWhenTheirCellsLeave()
    {
        struct Seen
        {
            QStringList asked;
            QSet<QString> closed;
        };
        const auto seen = std::make_shared<Seen>();
        CoverRig rig;
        QVERIFY(rig.ready());
        rig.images.setRequestTimeoutMs(300000);
        rig.server.streamRoute("GET", u"/grid/*"_s, [seen](const FixtureRequest &request, QTcpSocket *socket) {
            const QString path = request.path;
            seen->asked << path;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [seen, path] { seen->closed << path; });
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000\r\n\r\n");
        });
        const int count = 300;
        rig.view.rootObject()->setProperty("gridCount", count);
        auto *grid = rig.view.rootObject()->findChild<QQuickItem *>(u"responsiveGrid"_s);
        QVERIFY(grid);
        // The client's connections to the host fill (six for HTTP/1.1); the other covers queue.
        QTRY_VERIFY(seen->asked.size() >= 6);
        const QStringList first = seen->asked;
        for (const QString &path : first)
            QVERIFY2(path.section(u'/', -1).section(u'.', 0, 0).toInt() < 60, qPrintable(path));

        // To the end at once: the first rows go, the last ones come. (A grid keeps its current
        // cell, the focused one in the program's grids, wherever it scrolls: here there is none.)
        grid->setProperty("currentIndex", -1);
        grid->setProperty("contentY", grid->property("contentHeight").toReal() - grid->height());
        QTRY_VERIFY(grid->property("atYEnd").toBool());
        for (const QString &path : first)
            QTRY_VERIFY2_WITH_TIMEOUT(seen->closed.contains(path), qPrintable(path), 15000);
        const auto askedForTheEnd = [&] {
            for (const QString &path : std::as_const(seen->asked))
                if (path.section(u'/', -1).section(u'.', 0, 0).toInt() >= count - 60)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(askedForTheEnd(), 15000);
        // The rows jumped over were never asked for.
        for (const QString &path : std::as_const(seen->asked)) {
            const int index = path.section(u'/', -1).section(u'.', 0, 0).toInt();
            QVERIFY2(index < 60 || index >= count - 60, qPrintable(path));
        }
    }

    // A grid scrolled end to end loads far more covers than the memory cache keeps.
    void limitsHoldAfterGridScroll()
    {
        CoverRig rig;
        QVERIFY(rig.ready());
        rig.server.route("GET", u"/grid/*"_s, goodCover(30, 45));
        rig.view.rootObject()->setProperty("gridCount", 260);
        auto *grid = rig.view.rootObject()->findChild<QQuickItem *>(u"responsiveGrid"_s);
        QVERIFY(grid);
        QTRY_VERIFY(grid->property("contentHeight").toReal() > 2 * grid->height());
        const auto loadedAll = [grid] {
            // Every cover the grid holds now has settled, and it holds some.
            const auto cells = grid->property("contentItem").value<QQuickItem *>()->childItems();
            int covers = 0;
            for (QQuickItem *cell : cells) {
                if (!cell->property("imageUrl").isValid())
                    continue;
                ++covers;
                const int status = cell->property("status").toInt();
                if (status != 1 /* Ready */ && status != 3 /* Error */)
                    return false;
            }
            return covers > 0;
        };
        for (int step = 0; step < 80; ++step) {
            QTRY_VERIFY_WITH_TIMEOUT(loadedAll(), 15000);
            QVERIFY(rig.images.memoryCount() <= kImageCacheMaxEntries);
            QVERIFY(rig.images.memoryBytes() <= rig.images.maxBytes());
            if (grid->property("atYEnd").toBool())
                break;
            grid->setProperty("contentY", grid->property("contentY").toReal() + 150);
        }
        QVERIFY(grid->property("atYEnd").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(loadedAll(), 15000);
        QCOMPARE(rig.server.requestsTo(u"/grid/259.png"_s).size(), 1);
        QCOMPARE(rig.images.memoryCount(), kImageCacheMaxEntries);
        QVERIFY(rig.images.memoryBytes() <= rig.images.maxBytes());
    }
};

TEST_CLASS(CoverCacheTest);
TEST_CLASS_XVFB(CoverImageTest);

#include "tst_coverimage.moc"
