// A grid of 1,000 distinct posters (600 x 900 JPEG, made at start) served on loopback, scrolled
// end to end at a fixed speed twice: VideoItemCards through the cover cache, beside plain QML
// Images with sourceSize (the floor). Each kind runs in a child process of its own so that peak
// memory is its own. Run under Xvfb.
//
// Then a paged grid as a library fills it: pages of 30 appended to the category page's grid
// (RefreshGridView of VideoItemCards) at 300 and at 4,800 rows loaded, beside a plain GridView
// of Images appending the same rows. For each append: the time the append itself takes, the time
// to the next frame, the longest frame while the view glides down over the new rows, and the
// time until they show their covers.
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"
#include "ui/images/coverimageprovider.h"
#include "ui/images/imagecacheservice.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

// A statically linked QML module registers its types only when the executable refers to its
// plugin, so without this the import in the loaded QML could not resolve.
Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)

using namespace Qt::StringLiterals;

namespace {

constexpr int kPosterCount = 1000;
// A step per swapped frame, not per unit of time: a slow frame makes the run longer instead of the
// next jump bigger. At 24 px, one poster height of 900 px takes 38 frames.
constexpr double kPixelsPerFrame = 24;

// 37 and 360 share no factor, so hues repeat only every 360 posters. Posters 1 and 361 both get
// hue 37, and the drawn number still makes their bytes differ.
QByteArray posterJpeg(int index)
{
    QImage image(600, 900, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 37) % 360, 150, 190));
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(120);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(index));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Linux reports ru_maxrss in KiB, as a high-water mark for the whole process. It therefore
// includes the encoded posters and the server, which both kinds carry alike.
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// True once the cells that touch the viewport all report ready. With contentY 480 and height 720
// the band is 480 to 1200: a cell ending at 400 is skipped, one ending at 500 counts. Children
// without a "ready" property are not cells and are passed over.
bool visibleReady(QQuickItem *grid)
{
    const double top = grid->property("contentY").toDouble();
    const double bottom = top + grid->height();
    int seen = 0;
    for (QQuickItem *cell : grid->property("contentItem").value<QQuickItem *>()->childItems()) {
        if (!cell->property("ready").isValid() || !cell->isVisible())
            continue;
        if (cell->y() + cell->height() < top || cell->y() > bottom)
            continue;
        ++seen;
        if (!cell->property("ready").toBool())
            return false;
    }
    // A grid that has not created its cells yet is not ready, or the waits would end before
    // anything is drawn.
    return seen > 0;
}

// Milliseconds, the last one excepted all measured by one clock started just before the append.
// firstFrameMs is -1 when no frame came in time, and readyMs keeps its 0 if the covers do not show
// before the wait runs out.
struct AppendFigures
{
    double appendMs = 0;
    double firstFrameMs = 0;
    double longestFrameMs = 0;
    double readyMs = 0;
};

// Serves the posters at "/p/<n>.jpg".
void servePosters(FixtureServer &server, const std::vector<QByteArray> &posters)
{
    // The handler keeps a reference, so the posters must outlive the server; both callers declare
    // them first. "/p/12.jpg" is cut to "12.jpg", then "12"; text that is not a number gives 0,
    // and the clamp keeps the index inside the vector.
    server.route("GET", u"/p/*"_s, [&posters](const FixtureRequest &request) {
        const int index = request.path.section(u'/', -1).section(u'.', 0, 0).toInt();
        return FixtureResponse::text(posters[static_cast<size_t>(std::clamp(index, 0, kPosterCount - 1))])
            .withHeader("Content-Type", "image/jpeg");
    });
}

std::vector<QByteArray> makePosters()
{
    std::vector<QByteArray> posters;
    posters.reserve(kPosterCount);
    for (int i = 0; i < kPosterCount; ++i)
        posters.push_back(posterJpeg(i));
    return posters;
}

// Tests the condition before handling events, so one that already holds returns at once. Running
// out of time is not reported: callers look at the state they waited for.
void spin(const std::function<bool()> &until, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The contentY that shows the last row at the bottom edge: origin 0, content 5000 and height 720
// give 4280. originY is added because a GridView may move its origin as it lays rows out; content
// shorter than the view gives the origin itself.
double maxContentY(QQuickItem *grid)
{
    return grid->property("originY").toDouble()
           + std::max(0.0, grid->property("contentHeight").toDouble() - grid->height());
}

// One page of 30 appended with the view at the end of what is loaded, then a glide down over it.
AppendFigures appendOnce(QQuickView &view, QQuickItem *root, QQuickItem *grid)
{
    AppendFigures f;
    QList<qint64> swaps;
    QElapsedTimer clock;
    bool gliding = false;
    bool done = false;
    // With the view as context the handler runs on the GUI thread even if the render loop swaps on
    // another, so it may touch the items and the locals. Until gliding is set it only records
    // swaps.
    const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        swaps << clock.nsecsElapsed();
        if (!gliding)
            return;
        const double y = grid->property("contentY").toDouble();
        // Read anew on each frame, since the content height can change while new rows are laid
        // out.
        const double end = maxContentY(grid);
        if (y >= end - 0.5) {
            if (visibleReady(grid) && !done) {
                f.readyMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                done = true;
            }
        } else {
            // The last step is cut to land on the end: from 4270 with the end at 4280 it goes to
            // 4280, not 4294.
            grid->setProperty("contentY", std::min(end, y + kPixelsPerFrame));
        }
        // Asks for the next frame even when nothing moved; an idle scene stops swapping, and the
        // check for ready covers would then stop too.
        view.update();
    });
    clock.start();
    // Caller and object share a thread, so this returns after the QML function has run, and the
    // clock reads the append's synchronous cost.
    QMetaObject::invokeMethod(root, "appendRows", Q_ARG(QVariant, 30));
    f.appendMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    view.update();
    spin([&] { return !swaps.isEmpty(); }, 10000);
    f.firstFrameMs = swaps.isEmpty() ? -1 : static_cast<double>(swaps.constFirst()) / 1e6;
    gliding = true;
    view.update();
    spin([&] { return done; }, 30000);
    // The handler refers to locals of this call, so it must be cut off before they go out of
    // scope.
    QObject::disconnect(connection);
    // Starting from 0 counts the stretch from the append to the first swap as a frame. Swaps at
    // 12, 29 and 80 ms give 12, 17 and 51, so the longest is 51.
    qint64 previous = 0;
    for (const qint64 t : std::as_const(swaps)) {
        f.longestFrameMs = std::max(f.longestFrameMs, static_cast<double>(t - previous) / 1e6);
        previous = t;
    }
    return f;
}

int runAppend(bool plain)
{
    TempXdg xdg;
    const std::vector<QByteArray> posters = makePosters();
    FixtureServer server;
    if (!server.listen())
        return 2;
    servePosters(server, posters);
    SettingService settings;
    HttpClientFactory factory(&settings);
    ImageCacheService images(&factory);

    QQuickView view;
    view.engine()->addImportPath(u"qrc:/"_s);
    CoverImageProvider::install(*view.engine(), images);
    // Initial properties reach the root object only if they are set before setSource creates it.
    view.setInitialProperties({{u"baseUrl"_s, server.baseUrl()}, {u"plain"_s, plain}});
    view.setSource(QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/posters_append.qml")));
    if (view.status() != QQuickView::Ready)
        return 3;
    view.show();
    QQuickItem *root = view.rootObject();
    auto *grid = root->property("view").value<QQuickItem *>();
    if (!grid)
        return 3;

    // Tops the grid up to the wanted size. The five measured pages add 150 rows, so after the 300
    // step the count is 450 and the next top-up is 4350.
    for (const int loaded : {300, 4800}) {
        const int have = grid->property("count").toInt();
        QMetaObject::invokeMethod(root, "appendRows", Q_ARG(QVariant, loaded - have));
        QList<AppendFigures> runs;
        for (int n = 0; n < 5; ++n) {
            // At the end of what is loaded, covers shown, as the user sees it before the next page.
            // Laid out first: a jump far past rows the view has not placed trips Qt 6.4's
            // GridView while it incubates the cells it passes.
            QMetaObject::invokeMethod(grid, "forceLayout");
            QMetaObject::invokeMethod(grid, "positionViewAtEnd");
            grid->setProperty("contentY", maxContentY(grid));
            spin([&] { return visibleReady(grid); }, 60000);
            QTest::qWait(300);
            runs << appendOnce(view, root, grid);
        }
        const auto median = [&runs](double AppendFigures::*field) {
            QList<double> v;
            for (const AppendFigures &r : std::as_const(runs))
                v << r.*field;
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        double longest = 0;
        for (const AppendFigures &r : std::as_const(runs))
            longest = std::max(longest, r.longestFrameMs);
        std::printf("%-6s append 30 at %4d loaded: append %.2f ms, next frame %.1f ms, longest frame %.1f ms "
                    "(median %.1f), new rows shown in %.0f ms (medians of 5)\n",
                    plain ? "plain" : "cards", loaded, median(&AppendFigures::appendMs),
                    median(&AppendFigures::firstFrameMs), longest, median(&AppendFigures::longestFrameMs),
                    median(&AppendFigures::readyMs));
        std::fflush(stdout);
    }
    std::printf("%-6s peak RSS %ld MiB\n", plain ? "plain" : "cards", peakRssKb() / 1024);
    std::fflush(stdout);
    return 0;
}

int runKind(bool plain)
{
    TempXdg xdg;
    const std::vector<QByteArray> posters = makePosters();
    FixtureServer server;
    if (!server.listen())
        return 2;
    servePosters(server, posters);
    SettingService settings;
    HttpClientFactory factory(&settings);
    ImageCacheService images(&factory);

    QQuickView view;
    view.engine()->addImportPath(u"qrc:/"_s);
    CoverImageProvider::install(*view.engine(), images);
    view.setInitialProperties({{u"baseUrl"_s, server.baseUrl()}, {u"plain"_s, plain}});
    QElapsedTimer clock;
    // Started before setSource, so the first-screen figure includes loading the QML. The
    // ten-minute limit below runs on this clock as well.
    clock.start();
    view.setSource(QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/posters_grid.qml")));
    if (view.status() != QQuickView::Ready)
        return 3;
    view.show();
    auto *grid = view.rootObject()->findChild<QQuickItem *>(u"responsiveGrid"_s);

    while (!visibleReady(grid) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 firstScreenMs = clock.elapsed();

    QList<qint64> swaps;
    QElapsedTimer frameClock;
    frameClock.start();
    int pass = 0;
    int firstPassRequests = 0;
    bool done = false;
    // Each swap drives the next step. The first arrival at the end notes the request count and
    // jumps back to the top; the second finishes without asking for another frame.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        swaps << frameClock.nsecsElapsed();
        const double y = grid->property("contentY").toDouble();
        if (grid->property("atYEnd").toBool()) {
            if (++pass == 2) {
                done = true;
                return;
            }
            firstPassRequests = static_cast<int>(server.requests().size());
            grid->setProperty("contentY", 0);
        } else {
            grid->setProperty("contentY", y + kPixelsPerFrame);
        }
        view.update();
    });
    view.update();
    while (!done && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    QList<qint64> intervals;
    for (qsizetype i = 1; i < swaps.size(); ++i)
        intervals << swaps[i] - swaps[i - 1];
    QList<qint64> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const qint64 median = sorted.isEmpty() ? 0 : sorted[sorted.size() / 2];
    // Late frames are judged against this run's own median, not an assumed refresh rate: with a
    // median of 16.7 ms, 33 ms passes and 50 ms counts as dropped.
    const auto dropped = std::count_if(intervals.begin(), intervals.end(),
                                       [median](qint64 v) { return v > 2 * median; });
    // Second-pass requests are the total less the count at the first end: 1240 after 1000 gives
    // 240. The plain kind prints 0 for the cache instead of reading it.
    std::printf("%-6s first screen %lld ms, frames %lld, dropped %lld (median %.1f ms), second-pass requests %lld, "
                "cache %lld bytes / %d entries, peak RSS %ld MiB\n",
                plain ? "plain" : "cards", static_cast<long long>(firstScreenMs),
                static_cast<long long>(intervals.size()), static_cast<long long>(dropped),
                static_cast<double>(median) / 1e6, static_cast<long long>(server.requests().size() - firstPassRequests),
                static_cast<long long>(plain ? 0 : images.memoryBytes()), plain ? 0 : images.memoryCount(),
                peakRssKb() / 1024);
    std::fflush(stdout);
    return done ? 0 : 4;
}

} // namespace

// Without a mode argument this is the parent, which starts the same executable once for each mode
// and kind; with one it is the child that measures.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(u"--kind"_s))
        return runKind(args.value(args.indexOf(u"--kind"_s) + 1) == u"plain"_s);
    if (args.contains(u"--append"_s))
        return runAppend(args.value(args.indexOf(u"--append"_s) + 1) == u"plain"_s);
    std::printf("bench_posters: %d posters of 600 x 900, %g px a frame, two passes\n", kPosterCount, kPixelsPerFrame);
    // The children write to the same stdout, so the heading must be flushed before they start or
    // it could appear after their lines.
    std::fflush(stdout);
    int failures = 0;
    for (const QString &mode : {u"--kind"_s, u"--append"_s}) {
        if (mode == u"--append"_s) {
            std::printf("bench_posters: pages of 30 appended at 300 and 4,800 loaded, %g px a frame over them\n",
                        kPixelsPerFrame);
            std::fflush(stdout);
        }
        for (const QString &kind : {u"cards"_s, u"plain"_s}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {mode, kind});
            child.waitForFinished(-1);
            failures += child.exitCode() != 0;
        }
    }
    // The exit code is the number of children that returned non-zero, 0 to 4.
    return failures;
}
