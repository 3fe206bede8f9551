// The folder tab over a 10,000-entry folder, on a local folder and on WebDAV (rclone): the load of
// the folder with its sort and keyword pass, beside the driver's listing alone and beside sorting
// the entries alone with compareByName (the floors); then the keyword filter per keystroke. Each
// figure is the median of five runs; peak memory (VmHWM) is reset before each library.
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
#include "pages/home/files/filehomectr.h"
#include "procstatus.h"
#include "support/webdavfixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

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

bool waitFolder(FileHomeCtr &ctr, const std::function<void()> &call)
{
    bool loaded = false;
    QEventLoop loop;
    const QMetaObject::Connection c = QObject::connect(&ctr, &FileHomeCtr::folderLoaded, &loop, [&] {
        loaded = true;
        loop.quit();
    });
    call();
    if (!loaded) {
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(c);
    return loaded;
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

    FileHomeCtr ctr(HomeTabDeps{&database, &settings, &drivers, nullptr});
    if (!waitFolder(ctr, [&] { ctr.loadLibraries(); }))
        std::printf("  the tab did not open\n");
    printFigure("folder load (listing, sort, keyword pass, shown model)",
                medianOfFive([&] { waitFolder(ctr, [&] { ctr.loadPath(u"/big/"_s); }); }));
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tree;
    QTemporaryDir xdg;
    qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
    qputenv("XDG_DATA_HOME", xdg.path().toUtf8());
    QDir().mkpath(tree.path() + u"/big"_s);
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
    return 0;
}
