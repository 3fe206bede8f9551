// A grid of 1,000 distinct posters (600 x 900 JPEG, made at start) served on loopback, scrolled
// end to end at a fixed speed twice: VideoItemCards through the cover cache, beside plain QML
// Images with sourceSize (the floor). Each kind runs in a child process of its own so that peak
// memory is its own. Run under Xvfb.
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

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)

using namespace Qt::StringLiterals;

namespace {

constexpr int kPosterCount = 1000;
constexpr double kPixelsPerFrame = 24;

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

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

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
    return seen > 0;
}

int runKind(bool plain)
{
    TempXdg xdg;
    std::vector<QByteArray> posters;
    posters.reserve(kPosterCount);
    for (int i = 0; i < kPosterCount; ++i)
        posters.push_back(posterJpeg(i));
    FixtureServer server;
    if (!server.listen())
        return 2;
    server.route("GET", u"/p/*"_s, [&posters](const FixtureRequest &request) {
        const int index = request.path.section(u'/', -1).section(u'.', 0, 0).toInt();
        return FixtureResponse::text(posters[static_cast<size_t>(std::clamp(index, 0, kPosterCount - 1))])
            .withHeader("Content-Type", "image/jpeg");
    });
    SettingService settings;
    HttpClientFactory factory(&settings);
    ImageCacheService images(&factory);

    QQuickView view;
    view.engine()->addImportPath(u"qrc:/"_s);
    CoverImageProvider::install(*view.engine(), images);
    view.setInitialProperties({{u"baseUrl"_s, server.baseUrl()}, {u"plain"_s, plain}});
    QElapsedTimer clock;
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
    const auto dropped = std::count_if(intervals.begin(), intervals.end(),
                                       [median](qint64 v) { return v > 2 * median; });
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

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(u"--kind"_s))
        return runKind(args.value(args.indexOf(u"--kind"_s) + 1) == u"plain"_s);
    std::printf("bench_posters: %d posters of 600 x 900, %g px a frame, two passes\n", kPosterCount, kPixelsPerFrame);
    std::fflush(stdout);
    int failures = 0;
    for (const QString &kind : {u"cards"_s, u"plain"_s}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {u"--kind"_s, kind});
        child.waitForFinished(-1);
        failures += child.exitCode() != 0;
    }
    return failures;
}
