// The Quark driver's folder listing with a large id map: 20 folder pages of 100 files each, listed
// one after another by a driver whose library already holds 50,000 entries in "quark_fid_map",
// against the tests' fake Quark drive on loopback. Printed beside it: the same two requests sent
// raw through the HTTP client (the transport floor), QJsonDocument::fromJson alone on that page's
// answer, one encode of the whole extend (what a listing pays once) and 100 encodes (what encoding
// after every id would pay). Also: the bytes the driver writes to the database per folder change
// (none unless a cookie changes), the size of the extend text the folder tab stores with its
// "lastPath" after each listing, and the process's peak memory.
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/files/quarkdriver.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/home/files/filehomectr.h"
#include "folderwait.h"
#include "procstatus.h"
#include "support/fakequarkserver.h"
#include "support/tempxdg.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

constexpr int kMapEntries = 50000;
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http(&settings);
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager manager;
    int patches = 0;
    qint64 patchBytes = 0;
    manager.setLibraryStateSaver([&](const LibraryStatePatch &p) {
        ++patches;
        patchBytes += QJsonDocument(p.extendSet).toJson(QJsonDocument::Compact).size();
    });

    FakeQuarkServer fake(u"S1"_s);
    if (!fake.start()) {
        std::fprintf(stderr, "the fake drive did not start\n");
        return 1;
    }
    settings.saveQuarkApiBase(fake.apiBase());
    settings.saveQuarkDownloadDomains(u"127.0.0.1"_s);
    registerBuiltinDrivers(manager, DriverServices{&http, &settings, &ua, &mbua});

    QStringList folderFids;
    for (int f = 0; f < kFolders; ++f) {
        const QString fid = fake.addFolder(u"0"_s, u"Folder %1"_s.arg(f, 2, 10, QChar(u'0')));
        folderFids << fid;
        for (int i = 0; i < kFilesPerFolder; ++i)
            fake.addFile(fid, u"Episode %1 [1080p] 中文.mkv"_s.arg(i, 3, 10, QChar(u'0')));
    }

    QJsonObject map{{u"/"_s, u"0"_s}};
    for (int i = 0; i < kMapEntries; ++i)
        map.insert(u"/Archive/%1/Movie %2.mkv"_s.arg(i / 500).arg(i), u"%1"_s.arg(i, 32, 16, QChar(u'0')));
    LibraryBean library;
    library.id = 1;
    library.type = LibraryType::Quark;
    library.url = u"https://pan.quark.cn"_s;
    library.account = u"__pus=S1; __puus=P1"_s;
    library.setExtendMap(QJsonObject{{u"lastPath"_s, u"/"_s}, {u"quark_fid_map"_s, map}});
    const qint64 extendBytesBefore = library.extend->toUtf8().size();

    auto driver = std::dynamic_pointer_cast<QuarkDriver>(manager.getDriver(library));
    FileFacade facade(manager, library);

    // The first listing loads the stored map.
    double t0 = cpuMs();
    const auto root = QCoro::waitFor(facade.getFileList(1, u"/"_s));
    const double firstMs = cpuMs() - t0;
    if (!root.success) {
        std::fprintf(stderr, "root listing failed: %s\n", qPrintable(root.message.value_or(QString())));
        return 1;
    }

    QList<double> listing;
    QList<double> extendSizes;
    const int encodesBefore = driver->extendEncodeCount();
    for (int f = 0; f < kFolders; ++f) {
        const QString path = u"/Folder %1/"_s.arg(f, 2, 10, QChar(u'0'));
        t0 = cpuMs();
        const auto page = QCoro::waitFor(facade.getFileList(1, path));
        listing << cpuMs() - t0;
        if (!page.success || page.data->size() != kFilesPerFolder) {
            std::fprintf(stderr, "listing of %s failed\n", qPrintable(path));
            return 1;
        }
        extendSizes << double(facade.library().extend->toUtf8().size());
    }
    const int encodes = driver->extendEncodeCount() - encodesBefore;

    // The floor: the same two requests through the same kind of client, nothing mapped.
    HttpClientPtr client = http.getClient(fake.apiBase());
    QList<double> floor;
    QList<double> decode;
    QByteArray lastPage;
    for (int f = 0; f < kFolders; ++f) {
        t0 = cpuMs();
        HttpRequest sort;
        sort.url = u"/file/sort"_s;
        sort.query = {{u"pr"_s, u"ucpro"_s},
                      {u"fr"_s, u"pc"_s},
                      {u"pdir_fid"_s, folderFids.at(f)},
                      {u"_size"_s, u"100"_s},
                      {u"_page"_s, u"1"_s},
                      {u"_fetch_total"_s, u"1"_s},
                      {u"fetch_all_file"_s, u"1"_s},
                      {u"fetch_risk_file_name"_s, u"1"_s}};
        sort.headers = driver->headers();
        const HttpResponse listed = QCoro::waitFor(client->send(sort));
        QStringList fids;
        const QJsonArray list =
            QJsonDocument::fromJson(listed.body).object().value(u"data"_s).toObject().value(u"list"_s).toArray();
        for (const QJsonValue &v : list)
            fids << v.toObject().value(u"fid"_s).toString();
        HttpRequest download;
        download.method = "POST";
        download.url = u"/file/download"_s;
        download.query = {{u"pr"_s, u"ucpro"_s}, {u"fr"_s, u"pc"_s}};
        download.headers = driver->headers();
        download.body =
            QJsonDocument(QJsonObject{{u"fids"_s, QJsonArray::fromStringList(fids)}}).toJson(QJsonDocument::Compact);
        const HttpResponse addressed = QCoro::waitFor(client->send(download));
        floor << cpuMs() - t0;
        lastPage = listed.body;
        if (!addressed.valid)
            return 1;
        t0 = cpuMs();
        for (int i = 0; i < 10; ++i)
            (void)QJsonDocument::fromJson(listed.body);
        decode << (cpuMs() - t0) / 10;
    }

    // Encoding the extend once, and once after every id of a page.
    const QJsonObject extend = QJsonDocument::fromJson(facade.library().extend->toUtf8()).object();
    t0 = cpuMs();
    const QByteArray encoded = QJsonDocument(extend).toJson(QJsonDocument::Compact);
    const double encodeMs = cpuMs() - t0;
    t0 = cpuMs();
    qint64 sink = 0;
    for (int i = 0; i < kFilesPerFolder; ++i)
        sink += QJsonDocument(extend).toJson(QJsonDocument::Compact).size();
    const double everyIdMs = cpuMs() - t0;

    std::printf("Quark listing, %d-entry quark_fid_map, %d folders of %d files (CPU ms, median)\n", kMapEntries,
                kFolders, kFilesPerFolder);
    std::printf("  first listing (loads the stored map)      %8.2f\n", firstMs);
    std::printf("  driver getFileList, one page               %8.2f\n", median(listing));
    std::printf("  floor: the same two requests, raw          %8.2f\n", median(floor));
    std::printf("  QJsonDocument::fromJson of the page (%lld B) %6.3f\n", qlonglong(lastPage.size()), median(decode));
    std::printf("  one extend encode (%lld B)             %8.2f\n", qlonglong(encoded.size()), encodeMs);
    std::printf("  encoding after every id (100 encodes)      %8.2f  (%lld B)\n", everyIdMs, qlonglong(sink));
    std::printf("  extend encodes by the driver in %d listings: %d\n", kFolders, encodes);
    std::printf("  bytes the driver stored per folder change: %lld (%d saves)\n", qlonglong(patchBytes / kFolders),
                patches);
    std::printf("  the driver's extend text: %lld B before, %lld B after the listings\n", qlonglong(extendBytesBefore),
                qlonglong(extendSizes.isEmpty() ? 0 : extendSizes.last()));

    // The folder tab over the same drive and map, with its database: new folders, then the same again.
    DatabaseService::Options options;
    options.useCredentialStore = false;
    DatabaseService database(options);
    QCoro::waitFor(database.init());
    LibraryRepository repository(database, &settings);
    LibraryBean stored = library;
    stored.id.reset();
    stored.name = u"bench quark"_s;
    stored.setExtendMap(QJsonObject{{u"quark_fid_map"_s, map}});
    stored = QCoro::waitFor(repository.insertLibrary(stored)).value();
    settings.saveLibraryFolderChoose(static_cast<int>(stored.idValue()));
    QStringList tabFolders;
    for (int f = 0; f < kFolders; ++f) {
        const QString name = u"Tab %1"_s.arg(f, 2, 10, QChar(u'0'));
        const QString fid = fake.addFolder(u"0"_s, name);
        for (int i = 0; i < kFilesPerFolder; ++i)
            fake.addFile(fid, u"Clip %1.mkv"_s.arg(i, 3, 10, QChar(u'0')));
        tabFolders << u"/"_s + name + u'/';
    }
    HomeTabDeps deps;
    deps.database = &database;
    deps.settings = &settings;
    deps.drivers = &manager;
    FileHomeCtr tab(deps);
    if (!waitFolder(tab, [&] { tab.loadLibraries(); })) {
        std::fprintf(stderr, "the folder tab did not open\n");
        return 1;
    }
    // Writes queued before it run first: the database thread takes its work in order.
    const auto drained = [&] { QCoro::waitFor(repository.updateLibraryExtend(-1, QString())); };
    drained();
    QList<double> firstVisit;
    QList<double> revisit;
    for (int round = 0; round < 2; ++round) {
        for (const QString &path : std::as_const(tabFolders)) {
            const qint64 before = procWrittenBytes();
            if (!waitFolder(tab, [&] { tab.loadPath(path); })) {
                std::fprintf(stderr, "the tab did not list %s\n", qPrintable(path));
                return 1;
            }
            drained();
            (round == 0 ? firstVisit : revisit) << double(procWrittenBytes() - before);
        }
    }
    // The same listings through the tab's driver alone: what the requests and the fake drive's
    // answers (in this process) write, to take from the tab's figures.
    FileFacade tabFacade(manager, stored);
    QList<double> traffic;
    for (const QString &path : std::as_const(tabFolders)) {
        const qint64 before = procWrittenBytes();
        if (!QCoro::waitFor(tabFacade.getFileList(1, path)).success)
            return 1;
        traffic << double(procWrittenBytes() - before);
    }
    const double trafficBytes = median(traffic);
    const qint64 pathBytes = tabFolders.constFirst().toUtf8().size();
    std::printf("  folder tab, bytes written per folder change, less the listing's own traffic (%.0f B), median;\n"
                "  the folder path alone is %lld B:\n",
                trafficBytes, qlonglong(pathBytes));
    std::printf("    a folder seen for the first time (the map grows) %10.0f\n", median(firstVisit) - trafficBytes);
    std::printf("    a folder seen before (the map stays)            %10.0f  (%.0fx the path; target <= 2x)\n",
                median(revisit) - trafficBytes, (median(revisit) - trafficBytes) / double(pathBytes));
    std::printf("  peak memory (VmHWM)                        %8lld KiB\n", qlonglong(procStatusKiB("VmHWM:")));
    return 0;
}
