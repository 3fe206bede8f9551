// The folder tab over a 10,000-entry folder, on a local folder and on WebDAV (rclone): the load of
// the folder with its sort and keyword pass, beside the driver's listing alone and beside sorting
// the entries alone with compareByName (the floors); the bytes written per folder change; then the
// keyword filter per keystroke. Each
// figure is the median of five runs; peak memory (VmHWM) is reset before each library.
//
// Then the folder on screen (under Xvfb), each side in a process of its own: the tab's own page
// (FileHomePage with its grid), beside a plain GridView of the same tiles over the same model with
// no height bound to its content (the floor). Both start when the tab, showing the library's
// root, is told to open the folder, and stop at the first frame that shows a tile of it: time to
// first screen; the longest gap of a 10 ms timer from the start until 1.5 s after that frame
// (while the covers come); the rise of the peak RSS over that time; and the RSS kept 1.5 s after
// the tab went back to the root. Each side's best of three runs by time.
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/files/filetypeutil.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "loopgapprobe.h"
#include "pages/home/files/filehomectr.h"
#include "folderwait.h"
#include "procstatus.h"
#include "support/webdavfixture.h"
#include "ui/images/coverimageprovider.h"
#include "ui/images/imagecacheservice.h"
#include "xvfbrun.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The folder tab's deps: the stores and the drivers, no openers.
HomeTabDeps folderTabDeps(DatabaseService &database, SettingService &settings, DriverManager &drivers)
{
    HomeTabDeps deps;
    deps.database = &database;
    deps.settings = &settings;
    deps.drivers = &drivers;
    return deps;
}

constexpr int kFolderBenchEntries = 10000;

double medianOfFive(const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times << double(t.nsecsElapsed()) / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

void printFigure(const char *label, double ms)
{
    std::printf("  %-58s %9.2f ms\n", label, ms);
    std::fflush(stdout);
}

void benchLibrary(const char *title, DatabaseService &database, SettingService &settings, DriverManager &drivers,
                  LibraryBean library)
{
    resetPeakRss();
    LibraryRepository repository(database, &settings);
    library = QCoro::waitFor(repository.insertLibrary(library)).value();
    settings.saveLibraryFolderChoose(static_cast<int>(library.idValue()));
    std::printf("%s\n", title);
    FileFacade facade(drivers, library);
    QList<FileItemBean> listed;
    printFigure("floor: the driver's listing alone", medianOfFive([&] {
                    listed = QCoro::waitFor(facade.getFileList(1, u"/big/"_s)).data.value_or(QList<FileItemBean>());
                }));
    std::printf("  entries: %lld\n", qlonglong(listed.size()));
    printFigure("floor: sorting the entries alone with compareByName", medianOfFive([&] {
                    QList<FileItemBean> copy = listed;
                    std::stable_sort(copy.begin(), copy.end(), [](const FileItemBean &a, const FileItemBean &b) {
                        return compareByName(a, b) < 0;
                    });
                }));

    FileHomeCtr ctr(folderTabDeps(database, settings, drivers));
    if (!waitFolder(ctr, [&] { ctr.loadLibraries(); }))
        std::printf("  the tab did not open\n");
    printFigure("folder load (listing, sort, keyword pass, shown model)",
                medianOfFive([&] { waitFolder(ctr, [&] { ctr.loadPath(u"/big/"_s); }); }));
    // What a folder change writes: the process's write(2) bytes across the change and the database
    // writes it queued (the database thread takes its work in order, so a write queued after
    // them ends after them).
    QList<qint64> written;
    for (int i = 0; i < 10; ++i) {
        const QString path = i % 2 ? u"/big/"_s : u"/"_s;
        const qint64 before = procWrittenBytes();
        waitFolder(ctr, [&] { ctr.loadPath(path); });
        QCoro::waitFor(repository.updateLibraryExtend(-1, QString()));
        written << procWrittenBytes() - before;
    }
    // Less what the same listings write by themselves (WebDAV's requests).
    QList<qint64> traffic;
    for (int i = 0; i < 10; ++i) {
        const qint64 before = procWrittenBytes();
        QCoro::waitFor(facade.getFileList(1, i % 2 ? u"/big/"_s : u"/"_s));
        traffic << procWrittenBytes() - before;
    }
    std::sort(written.begin(), written.end());
    std::sort(traffic.begin(), traffic.end());
    std::printf("  %-58s %9lld B (the paths \"/\" and \"/big/\": 1 and 5 B; target <= 2x)\n",
                "bytes written per folder change (median, less the listing's)",
                qlonglong(written.at(written.size() / 2) - traffic.at(traffic.size() / 2)));
    std::fflush(stdout);
    std::printf("  shown: %d\n", ctr.shownEntries()->count());
    const QString typed = u"Episode 12"_s;
    QList<double> perKey;
    for (int run = 0; run < 5; ++run) {
        ctr.setKeyword(QString());
        QElapsedTimer t;
        t.start();
        for (qsizetype n = 1; n <= typed.size(); ++n)
            ctr.setKeyword(typed.left(n));
        perKey << double(t.nsecsElapsed()) / 1e6 / double(typed.size());
    }
    std::sort(perKey.begin(), perKey.end());
    printFigure("keyword filter per keystroke (\"Episode 12\" typed)", perKey[2]);
    std::printf("  shown after the last key: %d\n", ctr.shownEntries()->count());
    std::printf("  peak RSS since this library began: %lld MiB\n", qlonglong(procStatusKiB("VmHWM:") / 1024));
    std::fflush(stdout);
}

// ---- The folder on screen -------------------------------------------------------------------

// Whether a tile of an entry inside `folder` (not the folder's own tile) is made and shown among
// the view's items.
bool showsTileOf(QQuickItem *item, const QString &folder)
{
    if (!item->isVisible())
        return false;
    if (item->objectName() == u"fileItemTile"_s) {
        const QObject *entry = item->property("entry").value<QObject *>();
        const QString path = entry ? entry->property("path").toString() : QString();
        return path.size() > folder.size() && path.startsWith(folder);
    }
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *c) { return showsTileOf(c, folder); });
}

void settle(int ms)
{
    runEventsUntil([] { return false; }, ms);
}

// One side in this process: prints "<first screen ms> <longest stall ms> <peak rise KiB>
// <retained KiB>", or nothing when the folder did not show.
int runView(bool plain, const QString &kind, const QString &url)
{
    QTemporaryDir xdg;
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, (xdg.path() + u'/' + QString::fromLatin1(var)).toUtf8());
    SettingService settings;
    QCoro::waitFor(settings.init());
    DatabaseService::Options options;
    options.useCredentialStore = false;
    DatabaseService database(options);
    QCoro::waitFor(database.init());
    HttpClientFactory http(&settings);
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});
    ImageCacheService images(&http);
    QCoro::waitFor(images.init());

    LibraryBean library;
    library.name = u"bench"_s;
    library.url = url;
    if (kind == u"dav"_s) {
        library.type = LibraryType::Webdav;
        library.account = u"u"_s;
        library.password = u"p"_s;
    } else {
        library.type = LibraryType::Local;
    }
    LibraryRepository repository(database, &settings);
    library = QCoro::waitFor(repository.insertLibrary(library)).value();
    settings.saveLibraryFolderChoose(static_cast<int>(library.idValue()));
    FileHomeCtr ctr(folderTabDeps(database, settings, drivers));
    if (!waitFolder(ctr, [&] { ctr.loadLibraries(); }))
        return 2;

    QQuickView view;
    view.engine()->addImportPath(u"qrc:/"_s);
    CoverImageProvider::install(*view.engine(), images);
    view.setInitialProperties({{u"ctr"_s, QVariant::fromValue(&ctr)}, {u"plain"_s, plain}});
    view.setSource(QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/foldertab_view.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError &e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 3;
    }
    view.resize(1280, 720);
    view.show();
    if (!runEventsUntil([&] { return view.isExposed(); }, 10000))
        return 4;
    // The root shows and the window is idle.
    settle(1500);

    const qint64 baseline = procStatusKiB("VmRSS:");
    resetPeakRss();
    const QString folder = u"/big/"_s;
    QElapsedTimer clock;
    double firstMs = -1;
    QObject frames;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &frames, [&] {
        if (firstMs < 0 && showsTileOf(view.contentItem(), folder))
            firstMs = double(clock.nsecsElapsed()) / 1e6;
    });
    LoopGapProbe stalls(10);
    stalls.start();
    clock.start();
    ctr.loadPath(folder);
    if (!runEventsUntil([&] { return firstMs >= 0; }, 120000))
        return 5;
    settle(1500);
    const double stallMs = stalls.stopMs();
    const qint64 peak = procStatusKiB("VmHWM:") - baseline;

    if (!waitFolder(ctr, [&] { ctr.loadPath(u"/"_s); }))
        return 6;
    settle(1500);
    const qint64 retained = procStatusKiB("VmRSS:") - baseline;
    std::printf("%.1f %.1f %lld %lld\n", firstMs, stallMs, qlonglong(peak), qlonglong(retained));
    std::fflush(stdout);
    return 0;
}

struct ViewFigures
{
    double firstMs = -1;
    double stallMs = -1;
    double peakMiB = -1;
    double retainedMiB = -1;
};

// The best of `runs` child runs of one side, by time to first screen.
ViewFigures bestView(bool plain, const QString &kind, const QString &url, int runs = 3)
{
    ViewFigures best;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {u"--view"_s, plain ? u"plain"_s : u"tab"_s, kind, url});
        p.waitForFinished(-1);
        const QList<QByteArray> words = p.readAllStandardOutput().trimmed().split(' ');
        if (p.exitCode() != 0 || words.size() < 4) {
            std::printf("  (a %s run ended with %d)\n", plain ? "plain" : "tab", p.exitCode());
            continue;
        }
        const double first = words[0].toDouble();
        if (best.firstMs >= 0 && first >= best.firstMs)
            continue;
        best = ViewFigures{first, words[1].toDouble(), words[2].toDouble() / 1024, words[3].toDouble() / 1024};
    }
    return best;
}

void benchView(const char *title, const QString &kind, const QString &url)
{
    std::printf("%s, on screen (best of three by time)\n", title);
    std::printf("  %-40s %12s %12s %12s %12s\n", "", "first ms", "stall ms", "peak MiB", "kept MiB");
    const ViewFigures tab = bestView(false, kind, url);
    const ViewFigures plain = bestView(true, kind, url);
    for (const auto &[label, f] :
         {std::pair{"the folder tab (FileHomePage)", tab}, std::pair{"floor: plain GridView of the same tiles", plain}})
        std::printf("  %-40s %12.1f %12.1f %12.1f %12.1f\n", label, f.firstMs, f.stallMs, f.peakMiB, f.retainedMiB);
    if (tab.firstMs > 0 && plain.firstMs > 0)
        std::printf("  time to first screen: %.2fx the floor; kept memory: %+.1f MiB beside it\n",
                    tab.firstMs / plain.firstMs, tab.retainedMiB - plain.retainedMiB);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 4 && qstrcmp(argv[1], "--view") == 0) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        QGuiApplication gui(argc, argv);
        return runView(qstrcmp(argv[2], "plain") == 0, QString::fromLocal8Bit(argv[3]),
                       QString::fromLocal8Bit(argv[4]));
    }
    // The on-screen half needs an X server.
    if (const std::optional<int> wrapped = rerunUnderXvfb(argc, argv))
        return *wrapped;
    QCoreApplication app(argc, argv);
    QTemporaryDir tree;
    QTemporaryDir xdg;
    qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
    qputenv("XDG_DATA_HOME", xdg.path().toUtf8());
    QDir().mkpath(tree.path() + u"/big"_s);
    // The pictures' bytes: a small cover the tiles show.
    QImage cover(64, 96, QImage::Format_RGB32);
    cover.fill(QColor(0x3d, 0x5a, 0x80));
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    cover.save(&jpegBuffer, "JPEG", 85);
    // Mixed names, in no order: folders, videos, songs and pictures.
    for (int i = 0; i < kFolderBenchEntries; ++i) {
        const int k = (i * 7919) % kFolderBenchEntries;
        const QString base = tree.path() + u"/big/"_s;
        if (k % 10 == 0) {
            QDir().mkpath(base + u"Season %1"_s.arg(k));
            continue;
        }
        const char *ext = k % 10 < 7 ? ".mkv" : (k % 10 < 9 ? ".mp3" : ".jpg");
        QFile f(base + u"Episode %1 第%1集"_s.arg(k) + QString::fromLatin1(ext));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        if (k % 10 == 9)
            f.write(jpeg);
    }

    SettingService settings;
    QCoro::waitFor(settings.init());
    DatabaseService::Options options;
    options.useCredentialStore = false;
    DatabaseService database(options);
    QCoro::waitFor(database.init());
    HttpClientFactory http(&settings);
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});
    std::printf("Folder tab over a folder of %d entries\n", kFolderBenchEntries);

    LibraryBean local;
    local.type = LibraryType::Local;
    local.name = u"bench local"_s;
    local.url = tree.path();
    benchLibrary("local folder", database, settings, drivers, local);

    WebDavFixture dav(WebDavFixture::Server::Rclone);
    QString error;
    if (!dav.start(tree.path(), u"u"_s, u"p"_s, &error)) {
        std::printf("rclone: %s\n", qPrintable(error));
        return 1;
    }
    LibraryBean webdav;
    webdav.type = LibraryType::Webdav;
    webdav.name = u"bench dav"_s;
    webdav.url = dav.url();
    webdav.account = u"u"_s;
    webdav.password = u"p"_s;
    benchLibrary("WebDAV on rclone serve webdav", database, settings, drivers, webdav);

    benchView("local folder", u"local"_s, tree.path());
    benchView("WebDAV on rclone serve webdav", u"dav"_s, dav.url());
    return 0;
}
