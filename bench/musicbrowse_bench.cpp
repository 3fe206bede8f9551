// The music pages' lists as a library fills them, against the fake Navidrome:
// - SongListView filled with 5,000 songs in 100 pages of 50: the time of one page's append
//   (rows inserted) and of the frame after it, with 50 and with 4,950 songs loaded, and frame
//   times while the list glides from the top to the end, beside a plain ListView of the same rows
//   as one line of text (target p99 <= 1.5x);
// - the same for AlbumGridView with 3,000 albums in pages of 30 (their covers asked of the fake,
//   through the cover cache, answer no picture), beside a plain GridView;
// - the Emby search's mapping of three answers of 100 (artists, albums, songs: parse and read)
//   beside QJsonDocument::fromJson of the same bodies (target <= 5x).
// Medians of 5 runs where repeated. Runs under Xvfb by itself when there is no display.
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/media_server/mediabrowser/mediabrowsermusicitems.h"
#include "drivers/music/navidromdriver.h"
#include "framestats.h"
#include "music/browse/musicrecordmodels.h"
#include "support/fakesubsonicserver.h"
#include "support/tempxdg.h"
#include "ui/images/coverimageprovider.h"
#include "ui/images/imagecacheservice.h"
#include "xvfbrun.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <clocale>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A fixed step per swapped frame, not a speed: a slow frame delays the glide but skips no rows, so
// a slow view has the same steps to draw as a fast one.
constexpr double kPixelsPerFrame = 40;

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The pages of the fake Navidrome as the driver reads them.
struct NavidromePages
{
    // One inner list per page, in page order; runView appends them one at a time.
    QList<QList<MusicBean>> songs;
    QList<QList<AlbumBean>> albums;
};

// Everything the pages and their covers talk to; it lives while the views run.
struct BenchServices
{
    // The order matters: `http` takes a pointer to `settings` and `images` one to `http`, so each
    // is built after what it points to and destroyed before it.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    ImageCacheService images{&http};
    UserAgentService ua;
    FakeSubsonicServer fake{FakeSubsonicServer::Flavor::Navidrome};
};

NavidromePages fetchPages(BenchServices &b)
{
    SettingService &settings = b.settings;
    HttpClientFactory &http = b.http;
    UserAgentService &ua = b.ua;
    FakeSubsonicServer &fake = b.fake;
    ua.setAgent(u"bench"_s);
    fake.start();
    fake.addUser(u"alice"_s, u"secret"_s, u"u-alice"_s, u"nd.jwt.bench"_s);
    // The totals match the loop below: 100 pages of 50 songs and 100 pages of 30 albums. Change
    // them together, along with the row counts that main prints.
    fake.setNativeTotal(u"song"_s, 5000);
    fake.setNativeTotal(u"album"_s, 3000);
    LibraryBean library;
    library.id = 1;
    library.type = 8;
    library.url = fake.baseUrl();
    library.account = u"alice"_s;
    library.password = u"secret"_s;
    // The driver gets its own copy of the library but only pointers to the services, which outlive
    // it because they belong to the caller.
    auto driver = std::make_shared<NavidromDriver>(DriverContext{std::make_shared<LibraryBean>(library),
                                                                 [](const LibraryBean &) {}},
                                                   DriverServices{&http, &settings, &ua, nullptr});
    // waitFor runs an event loop until the coroutine is done, so the application object has to
    // exist before this function is called.
    QCoro::waitFor(driver->login());
    NavidromePages pages;
    // Pages count from 1. One without data becomes an empty list, so both outer lists still end up
    // with 100 entries.
    for (int page = 1; page <= 100; ++page) {
        pages.songs << QCoro::waitFor(driver->getMusicList(QString(), page, 50, u"SortName"_s, u"Ascending"_s))
                           .data.value_or(QList<MusicBean>());
        pages.albums << QCoro::waitFor(driver->getAlbumList(page, 30)).data.value_or(QList<AlbumBean>());
    }
    return pages;
}

// The zeros also stand for a view that could not be created; printView then prints -1 as the ratio
// instead of dividing by zero.
struct ViewFigures
{
    double appendEarly = 0; // the append and its next frame, few rows loaded
    double appendLate = 0;  // the same, nearly everything loaded
    double p50 = 0;
    double p99 = 0;
};

// Spins until the window has swapped a frame after now; answers the time that took.
double untilNextFrame(QQuickWindow *window)
{
    bool swapped = false;
    // With the window as context the handler runs in the window's thread, even when the scene
    // graph swaps on a render thread, so `swapped` is not shared between threads.
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    QElapsedTimer t;
    t.start();
    // A scene in which nothing changed draws no frame by itself, and the wait would run into its
    // 10 s limit.
    window->update();
    runEventsUntil([&] { return swapped; }, 10000);
    // The handler refers to a local variable, so it must not outlive this call.
    QObject::disconnect(c);
    return msSince(t);
}

// Frame intervals while the view glides from the top to its end.
std::vector<double> glide(QQuickWindow *window, QQuickItem *flick)
{
    std::vector<double> frames;
    QElapsedTimer t;
    bool done = false;
    // The handler drives the glide itself: each swap records an interval, moves the view one step
    // and asks for the next frame.
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        // The first swap only starts the clock, so n + 1 swaps give n intervals.
        if (t.isValid())
            frames.push_back(msSince(t));
        t.restart();
        // Read anew at each frame, because a ListView estimates its content height and may move
        // its origin as delegates are made. With origin 0, content 1,000 and height 600 the end is
        // 400, ten steps away; content shorter than the view ends at the origin.
        const double end = flick->property("originY").toDouble()
                           + std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        const double y = flick->property("contentY").toDouble();
        // Half a pixel of tolerance absorbs rounding. The cap stops the glide after about 120,000
        // px, should the end not be reached before.
        if (y >= end - 0.5 || frames.size() > 3000)
            done = true;
        else
            flick->setProperty("contentY", std::min(end, y + kPixelsPerFrame));
        // Without this the chain of swaps could break when a step changes nothing visible.
        window->update();
    });
    window->update();
    runEventsUntil([&] { return done; }, 120000);
    QObject::disconnect(c);
    return frames;
}

template<typename Model, typename Record>
ViewFigures runView(QQmlEngine &engine, const QList<QList<Record>> &pages, bool grid, bool plain)
{
    // Declared before the window that points to it through `rows`, so that it is destroyed after
    // it.
    Model model;
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/musicbrowse_view.qml")));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{u"rows"_s, QVariant::fromValue<QObject *>(&model)}, {u"grid"_s, grid}, {u"plain"_s, plain}}));
    auto *window = qobject_cast<QQuickWindow *>(made.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return {};
    }
    // A first frame with no rows keeps the window's own set-up out of the timings of the appends.
    untilNextFrame(window);
    auto *view = made->property("view").value<QQuickItem *>();
    // A grid host holds its GridView inside.
    QQuickItem *flick = view;
    // An object without a gridView property answers an invalid QVariant, and the view itself is
    // then the item to scroll.
    if (QVariant inner = view->property("gridView"); inner.isValid() && inner.value<QQuickItem *>())
        flick = inner.value<QQuickItem *>();
    ViewFigures f;
    for (qsizetype n = 0; n < pages.size(); ++n) {
        QElapsedTimer t;
        t.start();
        model.append(pages[n]);
        untilNextFrame(window);
        // The second page, appended to one page already loaded. The first is left out because it
        // also pays for the first delegates.
        if (n == 1)
            f.appendEarly = msSince(t);
        if (n == pages.size() - 1)
            f.appendLate = msSince(t);
    }
    // The top is originY, which need not be 0. The frame after it keeps the jump back out of the
    // glide's intervals.
    flick->setProperty("contentY", flick->property("originY"));
    untilNextFrame(window);
    const std::vector<double> frames = glide(window, flick);
    f.p50 = benchPercentile(frames, 0.5);
    f.p99 = benchPercentile(frames, 0.99);
    return f;
}

void printView(const char *what, int rows, const ViewFigures &ours, const ViewFigures &plain)
{
    std::printf("%s, %d rows\n", what, rows);
    std::printf("  append + next frame, 2nd page        ours %7.2f ms   plain %7.2f ms\n", ours.appendEarly,
                plain.appendEarly);
    std::printf("  append + next frame, last page       ours %7.2f ms   plain %7.2f ms (target flat)\n",
                ours.appendLate, plain.appendLate);
    std::printf("  glide frame p50                      ours %7.2f ms   plain %7.2f ms\n", ours.p50, plain.p50);
    std::printf("  glide frame p99                      ours %7.2f ms   plain %7.2f ms (ratio %.2f, target <= 1.5)\n",
                ours.p99, plain.p99, plain.p99 > 0 ? ours.p99 / plain.p99 : -1);
}

// Three Emby answers of 100 entries: artists, albums, songs.
QList<QByteArray> searchBodies()
{
    QJsonArray artists, albums, songs;
    for (int i = 0; i < 100; ++i) {
        // Twenty artists are shared by the 100 entries, so entry 25 is by ar5; the songs below go
        // ten to an album, so song 25 is on al2.
        const QJsonArray by{QJsonObject{{u"Id"_s, u"ar%1"_s.arg(i % 20)}, {u"Name"_s, u"Artist %1"_s.arg(i % 20)}}};
        artists.append(QJsonObject{{u"Id"_s, u"ar%1"_s.arg(i)},
                                   {u"Name"_s, u"Artist %1"_s.arg(i)},
                                   {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"t%1"_s.arg(i)}}}});
        albums.append(QJsonObject{{u"Id"_s, u"al%1"_s.arg(i)},
                                  {u"Name"_s, u"Album %1"_s.arg(i)},
                                  {u"Type"_s, u"MusicAlbum"_s},
                                  {u"ArtistItems"_s, by},
                                  {u"PrimaryImageItemId"_s, u"al%1"_s.arg(i)},
                                  {u"PrimaryImageTag"_s, u"p%1"_s.arg(i)}});
        songs.append(QJsonObject{{u"Id"_s, u"so%1"_s.arg(i)},
                                 {u"Name"_s, u"Song %1"_s.arg(i)},
                                 {u"Type"_s, u"Audio"_s},
                                 {u"RunTimeTicks"_s, qint64(2'000'000'000) + i},
                                 {u"ArtistItems"_s, by},
                                 {u"Album"_s, u"Album %1"_s.arg(i / 10)},
                                 {u"AlbumId"_s, u"al%1"_s.arg(i / 10)},
                                 {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"s%1"_s.arg(i)}}},
                                 {u"MediaSources"_s, QJsonArray{QJsonObject{{u"Id"_s, u"src%1"_s.arg(i)},
                                                                            {u"Container"_s, u"flac"_s},
                                                                            {u"MediaStreams"_s, QJsonArray()}}}}});
    }
    // runMapping reads these by position: 0 for artists, 1 for albums, 2 for songs.
    return {QJsonDocument(QJsonObject{{u"Items"_s, artists}}).toJson(QJsonDocument::Compact),
            QJsonDocument(QJsonObject{{u"Items"_s, albums}}).toJson(QJsonDocument::Compact),
            QJsonDocument(QJsonObject{{u"Items"_s, songs}}).toJson(QJsonDocument::Compact)};
}

void runMapping()
{
    const QList<QByteArray> bodies = searchBodies();
    MediaBrowserMusic::Context context{
        u"http://127.0.0.1:8096"_s, 1, u"Emby"_s, true, u"maxWidth=840"_s, u"maxWidth=1280"_s, u"maxHeight=200"_s};
    std::vector<double> ours, peer;
    // Printed at the end, so the parsing and reading cannot be dropped as unused. Each run adds 1
    // for the single key of each body and then the songs read: 3 + 100, or 2,575 over 25 runs if
    // every song is accepted.
    qsizetype kept = 0;
    for (int run = 0; run < 25; ++run) {
        QElapsedTimer t;
        t.start();
        for (const QByteArray &b : bodies)
            kept += QJsonDocument::fromJson(b).object().size();
        peer.push_back(msSince(t));
        // Both sides are timed in the same run, so a slow spell of the machine tends to touch
        // both.
        t.restart();
        MusicSearchResultBean result;
        QString error;
        // Parses the bytes again rather than reusing the documents above, so that our time holds
        // the full parse as well as the reading.
        const auto items = [](const QByteArray &b) {
            return QJsonDocument::fromJson(b).object().value(u"Items"_s).toArray();
        };
        // The lists are optional; each needs a value before anything is appended through it. An
        // entry that its reader refuses is left out.
        result.artists.emplace();
        for (const QJsonValue &v : items(bodies[0]))
            if (auto a = MediaBrowserMusic::readArtist(v, context, &error))
                result.artists->append(*a);
        result.albums.emplace();
        for (const QJsonValue &v : items(bodies[1]))
            if (auto a = MediaBrowserMusic::readAlbum(v, context, &error))
                result.albums->append(*a);
        result.songs.emplace();
        for (const QJsonValue &v : items(bodies[2]))
            if (auto s = MediaBrowserMusic::readSong(v, context, MediaBrowserMusic::SongCover::Own, &error))
                result.songs->append(*s);
        ours.push_back(msSince(t));
        kept += result.songs->size();
    }
    const double o = benchPercentile(ours, 0.5);
    const double p = benchPercentile(peer, 0.5);
    std::printf("Emby search mapping, 3 answers of 100 (%lld kept)\n", qlonglong(kept));
    std::printf("  parse + read records                 %7.3f ms\n", o);
    // Our time includes a parse, so a ratio of 5 leaves about four times the parse for reading the
    // records.
    std::printf("  QJsonDocument::fromJson only         %7.3f ms (ratio %.2f, target <= 5)\n", p, p > 0 ? o / p : -1);
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes before the application object, which needs a display to start; a value here is the
    // exit code of the run under Xvfb.
    if (const std::optional<int> rerun = rerunUnderXvfb(argc, argv))
        return *rerun;
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    // Set after QGuiApplication, which takes the locale from the environment on Unix; printf would
    // otherwise follow that locale's decimal sign.
    std::setlocale(LC_NUMERIC, "C");
    // Has to be chosen before the first QQuickWindow is made.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);

    // Declared before the engine, so the image provider installed there goes away before the cache
    // it uses.
    BenchServices services;
    const NavidromePages pages = fetchPages(services);
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    CoverImageProvider::install(engine, services.images);
    // The two flags are grid and plain. Each call makes its own model and window, so no rows or
    // delegates carry over to the next.
    const ViewFigures songs = runView<SongListModel>(engine, pages.songs, false, false);
    const ViewFigures plainSongs = runView<SongListModel>(engine, pages.songs, false, true);
    printView("SongListView beside a plain ListView", 5000, songs, plainSongs);
    const ViewFigures albums = runView<AlbumListModel>(engine, pages.albums, true, false);
    const ViewFigures plainAlbums = runView<AlbumListModel>(engine, pages.albums, true, true);
    printView("AlbumGridView beside a plain GridView", 3000, albums, plainAlbums);
    runMapping();
    services.http.closeAllAndSettle();
    return 0;
}
