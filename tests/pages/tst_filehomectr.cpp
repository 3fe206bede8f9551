#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "music/musicplayerservice.h"
#include "pages/home/files/filehomectr.h"
#include "support/keyringlessdatabase.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "support/webdavfixture.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

#include <QAbstractItemModelTester>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kFolderDavUser = u"walker"_s;
const QString kFolderDavPassword = u"f0lder-Pa55 word"_s;

const QByteArray kChannelList = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",One\nhttp://127.0.0.1:9/one.m3u8\n"
                                "#EXTINF:-1 group-title=\"News\",Two\nhttp://127.0.0.1:9/two.m3u8\n";

// What the folder tab opened, by the road it took.
struct FolderOpened
{
    struct Video
    {
        qint64 libraryId = 0;
        QString videoId;
        VideoOpenOptions options;
    };
    QList<Video> videos;
    QList<LiveListBean> lives;
    QList<QPair<int, int>> liveIndexes;
    QStringList toasts;
    QList<bool> loadingDialog;
};

// The tree both libraries serve:
//   /root.mkv  /live.m3u  /urls.txt
//   /Movies/Film/movie.nfo  /Movies/Film/movie.mkv  /Movies/Film 1.mkv  /Movies/Film 2.mkv  /Movies/Other.mkv
//   /Sort/b/  /Sort/B/  /Sort/a/
//   /Music/A/  /Music/B/  /Music/a.mp3  /Music/b.mp3
//   /Pics/x.jpg  /Pics/y.jpg
bool writeFolderTree(const QString &root)
{
    const QList<QPair<QString, QByteArray>> files{
        {u"root.mkv"_s, "mkv"},
        {u"live.m3u"_s, kChannelList},
        {u"urls.txt"_s, "http://127.0.0.1:9/a.m3u8\nhttp://127.0.0.1:9/b.m3u8\n"},
        {u"Movies/Film/movie.nfo"_s, "<movie><title>Film</title></movie>"},
        {u"Movies/Film/movie.mkv"_s, "mkv"},
        {u"Movies/Film 1.mkv"_s, "mkv"},
        {u"Movies/Film 2.mkv"_s, "mkv"},
        {u"Movies/Other.mkv"_s, "mkv"},
        {u"Sort/b/keep"_s, ""},
        {u"Sort/B/keep"_s, ""},
        {u"Sort/a/keep"_s, ""},
        {u"Music/A/keep"_s, ""},
        {u"Music/B/keep"_s, ""},
        {u"Music/a.mp3"_s, "mp3"},
        {u"Music/b.mp3"_s, "mp3"},
        {u"Pics/x.jpg"_s, "jpg"},
        {u"Pics/y.jpg"_s, "jpg"},
    };
    for (const auto &[name, body] : files) {
        const QString path = QDir(root).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
            return false;
    }
    return true;
}

// Settings, the database, the drivers and a registry with the music player; one file library
// (WebDAV on rclone or a local folder) over the tree above.
struct FolderRig
{
    TempXdg xdg;
    SettingService settings;
    DatabaseService database{keyringlessDatabase()};
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager drivers;
    ServiceRegistry registry;
    QTemporaryDir tree;
    WebDavFixture dav{WebDavFixture::Server::Rclone};
    LibraryBean library;
    FolderOpened opened;
    ToastService toast;
    LoadingDialogService loadingDialog;

    FolderRig()
    {
        QCoro::waitFor(settings.init());
        QCoro::waitFor(database.init());
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, &mbua});
        registry.registerService(std::make_unique<MusicPlayerService>());
        QObject::connect(&toast, &ToastService::toastRequested, &toast,
                         [this](const QString &m) { opened.toasts << m; });
        QObject::connect(&loadingDialog, &LoadingDialogService::showRequested, &loadingDialog,
                         [this] { opened.loadingDialog << true; });
        QObject::connect(&loadingDialog, &LoadingDialogService::hideRequested, &loadingDialog,
                         [this] { opened.loadingDialog << false; });
    }

    bool prepare(bool overDav, QString *error)
    {
        if (!writeFolderTree(tree.path())) {
            *error = u"tree not written"_s;
            return false;
        }
        LibraryBean l;
        l.name = overDav ? u"Shelf DAV"_s : u"Shelf Local"_s;
        if (overDav) {
            if (!dav.start(tree.path(), kFolderDavUser, kFolderDavPassword, error))
                return false;
            l.type = LibraryType::Webdav;
            l.url = dav.url();
            l.account = kFolderDavUser;
            l.password = kFolderDavPassword;
        } else {
            l.type = LibraryType::Local;
            l.url = tree.path();
        }
        LibraryRepository repository(database, &settings);
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
        return true;
    }

    // The library is an AList one whose driver is `Driver`, a test driver of this file.
    template<typename Driver>
    void prepareWith(const QString &name)
    {
        drivers.registerDriver(LibraryType::Alist,
                               [](DriverContext c) { return std::make_shared<Driver>(std::move(c)); });
        LibraryBean l;
        l.type = LibraryType::Alist;
        l.name = name;
        l.url = u"http://127.0.0.1:9"_s;
        LibraryRepository repository(database, &settings);
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
    }

    // The tab's deps with openers that record what the tab opens; the toast and the loading
    // dialog are the shell's own services.
    HomeTabDeps deps()
    {
        HomeTabDeps d{&database, &settings, &drivers, &registry, {}, {}, {}};
        d.openVideoWithOptions = [this](qint64 libraryId, const QString &videoId, VideoOpenOptions options) {
            opened.videos << FolderOpened::Video{libraryId, videoId, std::move(options)};
        };
        d.openLivePlayer = [this](int group, int channel, LiveListBean list) {
            opened.liveIndexes << qMakePair(group, channel);
            opened.lives << list;
            return true;
        };
        d.music = registry.lookup<MusicPlayerService>();
        d.toast = &toast;
        d.loadingDialog = &loadingDialog;
        return d;
    }

    std::unique_ptr<FileHomeCtr> makeCtr() { return std::make_unique<FileHomeCtr>(deps()); }

    std::optional<LibraryBean> stored()
    {
        LibraryRepository repository(database, &settings);
        const auto read = QCoro::waitFor(repository.getLibraryById(library.idValue()));
        return read.ok() ? read.value() : std::nullopt;
    }

    // The folder stored as the library's last one ("" for none).
    QString storedFolder()
    {
        LibraryRepository repository(database, &settings);
        const auto read = QCoro::waitFor(repository.lastFolder(library.idValue()));
        return read.ok() && read.value() ? *read.value() : QString();
    }
};

// Waits for the folder load a call starts (it may answer before the call returns).
template<typename Call>
bool loadFolder(FileHomeCtr &ctr, Call call)
{
    QSignalSpy loaded(&ctr, &FileHomeCtr::folderLoaded);
    call();
    return !loaded.isEmpty() || loaded.wait(15000);
}

bool openTab(FileHomeCtr &ctr)
{
    return loadFolder(ctr, [&] { ctr.loadLibraries(); });
}

QStringList shownNames(FileHomeCtr &ctr)
{
    QStringList names;
    for (const FileItemBean &e : ctr.shownEntries()->items())
        names << e.name;
    return names;
}

int rowOfPath(FileHomeCtr &ctr, const QString &path)
{
    const QList<FileItemBean> &items = ctr.shownEntries()->items();
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).path == path)
            return i;
    return -1;
}

QStringList episodeIds(const VideoBean &video)
{
    QStringList ids;
    if (video.groups && !video.groups->isEmpty())
        for (const VideoPlayBean &p : video.groups->first().episodes)
            ids << p.id;
    return ids;
}

void addFolderBackends()
{
    QTest::addColumn<bool>("overDav");
    QTest::newRow("rclone") << true;
    QTest::newRow("local") << false;
}

// Answers its listings on the next turn, with one video named after the folder, except the
// folders named in `held`, which answer once release() is called.
class HeldFolderGate : public QObject
{
    Q_OBJECT
public:
    QStringList held;
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};
HeldFolderGate *g_heldFolders = nullptr;

class HeldFolderDriver : public BaseDriver, public FileDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"HeldFolderDriver"_s; }
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int, QString path) override
    {
        HeldFolderGate *gate = g_heldFolders;
        if (gate->held.contains(path)) {
            co_await qCoro(gate, &HeldFolderGate::released);
        } else {
            QTimer turn;
            turn.setSingleShot(true);
            turn.start(0);
            co_await turn;
        }
        FileItemBean item;
        item.name = u"in "_s + path;
        item.path = path + u"clip.mkv"_s;
        item.type = u"Video"_s;
        co_return DriverResult<QList<FileItemBean>>::ok({item});
    }
};

// Answers page n of every folder with the names of `pages`[n - 1] (videos named after the
// folder), and an empty page after the last, on the next turn.
QList<QStringList> g_folderPages;

class PagedFolderDriver : public BaseDriver, public FileDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"PagedFolderDriver"_s; }
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int page, QString path) override
    {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        QList<FileItemBean> items;
        for (const QString &name : g_folderPages.value(page - 1)) {
            FileItemBean item;
            item.name = name;
            item.path = path + name + u".mkv"_s;
            item.type = u"Video"_s;
            items << item;
        }
        co_return DriverResult<QList<FileItemBean>>::ok(items);
    }
};

// Learns an id per folder it lists, as the cloud drives do, into its record's "test_id_map".
class MappingFolderDriver : public BaseDriver, public FileDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"MappingFolderDriver"_s; }
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int, QString path) override
    {
        QJsonObject extend = library().extendMap();
        QJsonObject ids = extend.value(u"test_id_map"_s).toObject();
        if (!ids.contains(path)) {
            ids.insert(path, QString::number(ids.size() + 1));
            extend.insert(u"test_id_map"_s, ids);
            library().setExtendMap(extend);
        }
        FileItemBean item;
        item.name = u"in "_s + path;
        item.path = path + u"clip.mkv"_s;
        item.type = u"Video"_s;
        co_return DriverResult<QList<FileItemBean>>::ok({item});
    }
};

} // namespace

// The folder tab over a WebDAV share on rclone and over a local folder holding the same tree.
class FileHomeCtrTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lastFolderIsStoredApartFromTheRecord_data() { addFolderBackends(); }
    void lastFolderIsStoredApartFromTheRecord()
    {
        QFETCH(bool, overDav);
        FolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QCOMPARE(ctr->breadcrumb(), QStringList{QString()});
        QCOMPARE(ctr->listState().status, KStatusType::MAIN);

        // The library is edited meanwhile; the folder change must not write the old record back.
        LibraryBean edited = *rig.stored();
        edited.name = u"Renamed Shelf"_s;
        edited.userAgent = u"edited-agent"_s;
        LibraryRepository repository(rig.database, &rig.settings);
        QVERIFY(QCoro::waitFor(repository.updateLibrary(edited)).ok());

        // Without the closing "/": loaded with one.
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Movies"_s); }));
        QCOMPARE(ctr->breadcrumb(), (QStringList{QString(), u"Movies"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.storedFolder(), u"/Movies/"_s, 5000);
        const LibraryBean after = *rig.stored();
        // The row is not written for a folder change.
        QCOMPARE(after.extend, edited.extend);
        QCOMPARE(after.nameText(), u"Renamed Shelf"_s);
        QCOMPARE(after.userAgent, std::optional<QString>(u"edited-agent"_s));
        QCOMPARE(after.url, rig.library.url);
        QCOMPARE(after.password, rig.library.password);

        // A new controller (the tab opened again) starts in /Movies/.
        auto again = rig.makeCtr();
        QVERIFY(openTab(*again));
        QCOMPARE(again->breadcrumb(), (QStringList{QString(), u"Movies"_s}));
        QCOMPARE(again->lastPath(), u"/Movies/"_s);
        QVERIFY(rowOfPath(*again, u"/Movies/Film 1.mkv"_s) >= 0);

        // The root segment loads "/".
        QCOMPARE(again->pathOfSegment(0), u"/"_s);
        QCOMPARE(again->pathOfSegment(1), u"/Movies/"_s);
        QVERIFY(loadFolder(*again, [&] { again->loadPath(again->pathOfSegment(0)); }));
        QCOMPARE(again->breadcrumb(), QStringList{QString()});
    }

    // A store of an earlier version kept the folder in the extend: it opens there.
    void lastFolderOfAnOlderStore()
    {
        FolderRig rig;
        rig.prepareWith<PagedFolderDriver>(u"Older"_s);
        g_folderPages = {{u"Film"_s}};
        LibraryBean older = *rig.stored();
        older.extend = u"{\"lastPath\":\"/Kept/\"}"_s;
        LibraryRepository repository(rig.database, &rig.settings);
        QVERIFY(QCoro::waitFor(repository.updateLibrary(older)).ok());
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QCOMPARE(ctr->breadcrumb(), (QStringList{QString(), u"Kept"_s}));
        // The folder table wins once it has a row.
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Other/"_s); }));
        QTRY_COMPARE_WITH_TIMEOUT(rig.storedFolder(), u"/Other/"_s, 5000);
        auto again = rig.makeCtr();
        QVERIFY(openTab(*again));
        QCOMPARE(again->breadcrumb(), (QStringList{QString(), u"Other"_s}));
        g_folderPages.clear();
    }

    // The driver's maps reach the record when a listing adds to them, not on every folder change.
    void driverMapsAreStoredWhenTheyGrow()
    {
        FolderRig rig;
        rig.prepareWith<MappingFolderDriver>(u"Mapped"_s);
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/A/"_s); }));
        QTRY_COMPARE_WITH_TIMEOUT(rig.stored()->extendMap().value(u"test_id_map"_s).toObject().size(), 2, 5000);

        // Something else writes the row; folders the driver knows leave it as it is.
        LibraryRepository repository(rig.database, &rig.settings);
        QVERIFY(QCoro::waitFor(repository.updateLibraryExtend(rig.library.idValue(), u"{\"other\":1}"_s)).value());
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/"_s); }));
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/A/"_s); }));
        QTRY_COMPARE_WITH_TIMEOUT(rig.storedFolder(), u"/A/"_s, 5000);
        QCOMPARE(rig.stored()->extend, std::optional<QString>(u"{\"other\":1}"_s));

        // A new folder grows the map, and the record is written with it.
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/B/"_s); }));
        QTRY_COMPARE_WITH_TIMEOUT(rig.stored()->extendMap().value(u"test_id_map"_s).toObject().size(), 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.storedFolder(), u"/B/"_s, 5000);
    }

    // A file reads the same over either backend: its extension without the dot, and its size.
    void entriesSayExtensionAndSize_data() { addFolderBackends(); }
    void entriesSayExtensionAndSize()
    {
        QFETCH(bool, overDav);
        FolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Movies/"_s); }));
        const qsizetype row = ctr->rowOfPath(u"/Movies/Other.mkv"_s);
        QVERIFY(row >= 0);
        const FileItemBean &other = ctr->shownEntries()->items().at(row);
        QCOMPARE(other.extensionText(), u"mkv"_s);
        QCOMPARE(other.sizeValue(), qint64(3));
        QCOMPARE(other.name, u"Other"_s);
    }

    void namesSortByCodeUnit_data() { addFolderBackends(); }
    void namesSortByCodeUnit()
    {
        QFETCH(bool, overDav);
        FolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Sort/"_s); }));
        QCOMPARE(shownNames(*ctr), (QStringList{u"B"_s, u"a"_s, u"b"_s}));

        // Local folders and WebDAV answer the whole folder at once: no more pages (no load-more
        // button under a complete list), and a load-more asks for nothing.
        QVERIFY(ctr->noMore());
        QSignalSpy loaded(ctr.get(), &FileHomeCtr::folderLoaded);
        ctr->loadMore();
        QTest::qWait(50); // a load would answer within a turn or two
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(ctr->page(), 1);
        QCOMPARE(shownNames(*ctr), (QStringList{u"B"_s, u"a"_s, u"b"_s}));
        QCOMPARE(ctr->listState().status, KStatusType::MAIN);
    }

    void keywordFiltersCaseSensitiveAndFolderOpenClearsIt_data() { addFolderBackends(); }
    void keywordFiltersCaseSensitiveAndFolderOpenClearsIt()
    {
        QFETCH(bool, overDav);
        FolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        auto ctr = rig.makeCtr();
        QAbstractItemModelTester tester(ctr->shownEntries(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(openTab(*ctr));
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Movies/"_s); }));
        QCOMPARE(ctr->shownEntries()->count(), 4);

        LogCapture log;
        ctr->setKeyword(u"Film"_s);
        QVERIFY(log.contains(u"filterController==> Film"_s));
        QCOMPARE(ctr->shownEntries()->count(), 3);
        for (const QString &name : shownNames(*ctr))
            QVERIFY2(name.contains(u"Film"_s), qPrintable(name));
        ctr->setKeyword(u"film"_s);
        QCOMPARE(ctr->shownEntries()->count(), 0);
        QCOMPARE(ctr->listState().status, KStatusType::EMPTY);

        // Entering a folder empties the field.
        ctr->setKeyword(u"Film"_s);
        QSignalSpy keyword(ctr.get(), &FileHomeCtr::keywordChanged);
        // A folder's path may come with or without its closing "/".
        const int film = std::max(rowOfPath(*ctr, u"/Movies/Film/"_s), rowOfPath(*ctr, u"/Movies/Film"_s));
        QVERIFY(film >= 0);
        QVERIFY(loadFolder(*ctr, [&] { ctr->openItem(film); }));
        QVERIFY(!keyword.isEmpty());
        QCOMPARE(ctr->keyword(), QString());
        QCOMPARE(ctr->breadcrumb(), (QStringList{QString(), u"Movies"_s, u"Film"_s}));
        QCOMPARE(ctr->shownEntries()->count(), 2);
    }

    void videoTapPlaysTheShownVideos_data() { addFolderBackends(); }
    void videoTapPlaysTheShownVideos()
    {
        QFETCH(bool, overDav);
        FolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Movies/"_s); }));
        ctr->setKeyword(u"Film "_s);
        QCOMPARE(ctr->shownEntries()->count(), 2);
        ctr->openItem(rowOfPath(*ctr, u"/Movies/Film 2.mkv"_s));
        QCOMPARE(rig.opened.videos.size(), 1);
        const FolderOpened::Video &v = rig.opened.videos.first();
        QCOMPARE(v.libraryId, rig.library.idValue());
        QCOMPARE(v.videoId, u"/Movies/Film 2.mkv"_s);
        QVERIFY(v.options.forcePlay);
        QCOMPARE(v.options.sourceIndex, 0);
        QCOMPARE(v.options.episodeIndex, 1);
        QVERIFY(v.options.item);
        const VideoBean &item = *v.options.item;
        QCOMPARE(item.name, u"Movies"_s);
        QCOMPARE(item.id, u"/Movies"_s);
        QCOMPARE(item.type, u"Movie"_s);
        QCOMPARE(item.groups->first().name, translate(u"default_filter"_s));
        QCOMPARE(episodeIds(item), (QStringList{u"/Movies/Film 1.mkv"_s, u"/Movies/Film 2.mkv"_s}));
        const PlayLinkBean link = item.groups->first().episodes.at(1).links->first();
        QCOMPARE(link.name, std::optional<QString>(translate(u"direct_link"_s)));
        QCOMPARE(link.path, u"/Movies/Film 2.mkv"_s);
        QVERIFY(link.url.endsWith(u"/Movies/Film 2.mkv"_s));

        // At the root: no folder name, no id.
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/"_s); }));
        ctr->openItem(rowOfPath(*ctr, u"/root.mkv"_s));
        QCOMPARE(rig.opened.videos.size(), 2);
        QCOMPARE(rig.opened.videos.at(1).options.item->name, QString());
        QCOMPARE(rig.opened.videos.at(1).options.item->id, QString());
        QCOMPARE(episodeIds(*rig.opened.videos.at(1).options.item), QStringList{u"/root.mkv"_s});
    }

    void nfoOpensItsFolderAndAudioGoesToTheMusicPlayer_data() { addFolderBackends(); }
    void nfoOpensItsFolderAndAudioGoesToTheMusicPlayer()
    {
        QFETCH(bool, overDav);
        FolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Movies/Film/"_s); }));
        ctr->openItem(rowOfPath(*ctr, u"/Movies/Film/movie.nfo"_s));
        QCOMPARE(rig.opened.videos.size(), 1);
        QCOMPARE(rig.opened.videos.first().videoId, u"/Movies/Film"_s);
        QVERIFY(!rig.opened.videos.first().options.forcePlay);
        QVERIFY(!rig.opened.videos.first().options.item);

        // Folders A and B, songs a and b: b starts a list of the two songs at index 1.
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Music/"_s); }));
        QCOMPARE(ctr->shownEntries()->count(), 4);
        ctr->openItem(rowOfPath(*ctr, u"/Music/b.mp3"_s));
        auto *music = rig.registry.lookup<MusicPlayerService>();
        const QList<MusicBean> &queue = music->playListModel().songs();
        QCOMPARE(queue.size(), 2);
        QTRY_VERIFY(music->currentMusic().has_value());
        QCOMPARE(music->currentMusic()->id, std::optional<QString>(u"/Music/b.mp3"_s));
        QCOMPARE(queue.at(0).id, std::optional<QString>(u"/Music/a.mp3"_s));
        QCOMPARE(queue.at(1).id, std::optional<QString>(u"/Music/b.mp3"_s));
        QCOMPARE(queue.at(1).libraryId, rig.library.idValue());
        QCOMPARE(queue.at(1).libraryName, rig.library.nameText());
        QVERIFY(queue.at(1).url.value_or(QString()).endsWith(u"/Music/b.mp3"_s));
    }

    void channelListFilesOpenTheLivePlayer_data() { addFolderBackends(); }
    void channelListFilesOpenTheLivePlayer()
    {
        QFETCH(bool, overDav);
        FolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QSignalSpy live(ctr.get(), &FileHomeCtr::liveItemOpened);
        ctr->openItem(rowOfPath(*ctr, u"/live.m3u"_s));
        QVERIFY(!live.isEmpty() || live.wait(15000));
        QCOMPARE(rig.opened.liveIndexes, (QList<QPair<int, int>>{{0, 0}}));
        QCOMPARE(rig.opened.lives.first().libraryId, rig.library.idValue());
        QVERIFY(rig.opened.lives.first().groups && !rig.opened.lives.first().groups->isEmpty());
        QCOMPARE(rig.opened.loadingDialog, (QList<bool>{true, false}));
        QVERIFY(rig.opened.toasts.isEmpty());

        // Plain addresses are no channel list.
        ctr->openItem(rowOfPath(*ctr, u"/urls.txt"_s));
        QVERIFY(live.size() == 2 || live.wait(15000));
        QCOMPARE(live.last().first().toBool(), false);
        QCOMPARE(rig.opened.lives.size(), 1);
        QCOMPARE(rig.opened.toasts, QStringList{translate(u"file_read_fail"_s)});
    }

    // Two folders tapped quickly: the first one's late answer does not replace the second.
    void aLaterFolderLoadOvertakesAnEarlierOne()
    {
        FolderRig rig;
        HeldFolderGate gate;
        gate.held = {u"/Slow/"_s};
        g_heldFolders = &gate;
        rig.prepareWith<HeldFolderDriver>(u"Held"_s);
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));

        QSignalSpy loaded(ctr.get(), &FileHomeCtr::folderLoaded);
        ctr->loadPath(u"/Slow/"_s);
        ctr->loadPath(u"/Fast/"_s);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(ctr->breadcrumb(), (QStringList{QString(), u"Fast"_s}));
        gate.release();
        QTest::qWait(50); // the released answer comes now and must be dropped
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(ctr->breadcrumb(), (QStringList{QString(), u"Fast"_s}));
        QCOMPARE(shownNames(*ctr), QStringList{u"in /Fast/"_s});
        QTRY_COMPARE_WITH_TIMEOUT(rig.storedFolder(), u"/Fast/"_s, 5000);
        g_heldFolders = nullptr;
    }

    // A further page, an empty page, a narrower keyword and a reload change the shown entries
    // row by row: a view keeps its rows, its focus and its place. Another folder replaces them.
    void laterPagesArriveAsRows()
    {
        FolderRig rig;
        g_folderPages = {{u"e1"_s, u"c1"_s, u"a1"_s}, {u"b1"_s, u"f1"_s, u"d2"_s}};
        rig.prepareWith<PagedFolderDriver>(u"Paged"_s);
        auto ctr = rig.makeCtr();
        FileItemListModel *shown = ctr->shownEntries();
        QAbstractItemModelTester tester(shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(openTab(*ctr));
        QCOMPARE(shownNames(*ctr), (QStringList{u"a1"_s, u"c1"_s, u"e1"_s}));

        QSignalSpy resets(shown, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(shown, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(shown, &QAbstractItemModel::rowsRemoved);
        QSignalSpy counts(shown, &FileItemListModel::countChanged);
        // Page 2 sorts in between: three runs of one row each.
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadMore(); }));
        QCOMPARE(shownNames(*ctr), (QStringList{u"a1"_s, u"b1"_s, u"c1"_s, u"d2"_s, u"e1"_s, u"f1"_s}));
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(inserted.at(1).at(1).toInt(), 3);
        QCOMPARE(counts.size(), 1);
        // The empty page 3 changes nothing.
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadMore(); }));
        QVERIFY(ctr->noMore());
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(counts.size(), 1);
        // A keyword drops rows and gives them back.
        ctr->setKeyword(u"1"_s);
        QCOMPARE(shownNames(*ctr), (QStringList{u"a1"_s, u"b1"_s, u"c1"_s, u"e1"_s, u"f1"_s}));
        QCOMPARE(removed.size(), 1);
        ctr->setKeyword(QString());
        QCOMPARE(inserted.size(), 4);
        // A pull-down reload reads page 1 again: the rows of the later pages go, the rest stay.
        QVERIFY(loadFolder(*ctr, [&] { ctr->reloadCurrent(); }));
        QCOMPARE(shownNames(*ctr), (QStringList{u"a1"_s, u"c1"_s, u"e1"_s}));
        QCOMPARE(resets.size(), 0);

        // Another folder: its own rows, at once.
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Other/"_s); }));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(shown->items().constFirst().path, u"/Other/a1.mkv"_s);
        g_folderPages.clear();
    }

    // Back's road: up one folder at a time, answering the folder left; at the root nothing loads.
    void goUpClimbsToTheRoot_data() { addFolderBackends(); }
    void goUpClimbsToTheRoot()
    {
        QFETCH(bool, overDav);
        FolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Movies/Film/"_s); }));
        QString left;
        {
            // The load names the folder left, for a view that hears the answer before goUp()
            // returns; other loads name none.
            // A view scrolled to the end of the folder left asks for more as the load starts;
            // that must not replace the climb.
            QSignalSpy loaded(ctr.get(), &FileHomeCtr::folderLoaded);
            QVERIFY(loadFolder(*ctr, [&] {
                left = ctr->goUp();
                ctr->loadMore();
            }));
            QCOMPARE(left, u"/Movies/Film/"_s);
            QCOMPARE(loaded.size(), 1);
            QCOMPARE(loaded.at(0).at(0).toString(), left);
            QVERIFY(loadFolder(*ctr, [&] { ctr->reloadCurrent(); }));
            QCOMPARE(loaded.size(), 2);
            QCOMPARE(loaded.at(1).at(0).toString(), QString());
        }
        QCOMPARE(ctr->breadcrumb(), (QStringList{QString(), u"Movies"_s}));
        // The folder left is a row of its parent, whether its path ends with "/" or not.
        QVERIFY(ctr->rowOfPath(left) >= 0);
        QCOMPARE(ctr->rowOfPath(u"/Movies/Film"_s), ctr->rowOfPath(left));
        QCOMPARE(ctr->shownEntries()->items().at(ctr->rowOfPath(left)).name, u"Film"_s);
        QVERIFY(loadFolder(*ctr, [&] { left = ctr->goUp(); }));
        QCOMPARE(left, u"/Movies/"_s);
        QCOMPARE(ctr->breadcrumb(), QStringList{QString()});
        QTRY_COMPARE_WITH_TIMEOUT(rig.storedFolder(), u"/"_s, 5000);

        QSignalSpy loaded(ctr.get(), &FileHomeCtr::folderLoaded);
        QCOMPARE(ctr->goUp(), QString());
        QTest::qWait(50); // a load would answer within a turn or two
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(ctr->listState().status, KStatusType::MAIN);
        QCOMPARE(ctr->rowOfPath(u"/nowhere/"_s), -1);
    }

    // The viewer opens at the tapped image: by path, then by thumbnail, else the first.
    void imageStartIndex_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("thumbs");
        QTest::addColumn<QString>("tappedPath");
        QTest::addColumn<QString>("tappedThumb");
        QTest::addColumn<int>("index");
        QTest::newRow("own thumbs") << QStringList{u"/x.jpg"_s, u"/y.jpg"_s} << QStringList{u"tx"_s, u"ty"_s}
                                    << u"/y.jpg"_s << u"ty"_s << 1;
        QTest::newRow("shared thumb") << QStringList{u"/x.jpg"_s, u"/y.jpg"_s} << QStringList{u"t"_s, u"t"_s}
                                      << u"/y.jpg"_s << u"t"_s << 1;
        QTest::newRow("thumb only") << QStringList{u"/x.jpg"_s, u"/y.jpg"_s} << QStringList{u"tx"_s, u"ty"_s}
                                    << u"/moved.jpg"_s << u"ty"_s << 1;
        QTest::newRow("neither") << QStringList{u"/x.jpg"_s, u"/y.jpg"_s} << QStringList{u"tx"_s, u"ty"_s}
                                 << u"/z.jpg"_s << u"tz"_s << 0;
    }
    void imageStartIndex()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, thumbs);
        QFETCH(QString, tappedPath);
        QFETCH(QString, tappedThumb);
        QFETCH(int, index);
        QList<FileItemBean> images;
        for (int i = 0; i < paths.size(); ++i) {
            FileItemBean e;
            e.path = paths.at(i);
            e.thumb = thumbs.at(i);
            e.type = u"Image"_s;
            images << e;
        }
        FileItemBean tapped;
        tapped.path = tappedPath;
        tapped.thumb = tappedThumb;
        QCOMPARE(FileHomeCtr::imageIndexOf(images, tapped), index);
    }

    void imageTapAnswersTheViewersList_data() { addFolderBackends(); }
    void imageTapAnswersTheViewersList()
    {
        QFETCH(bool, overDav);
        FolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        auto ctr = rig.makeCtr();
        QVERIFY(openTab(*ctr));
        QVERIFY(loadFolder(*ctr, [&] { ctr->loadPath(u"/Pics/"_s); }));
        const QVariantMap viewer = ctr->openItem(rowOfPath(*ctr, u"/Pics/y.jpg"_s));
        QCOMPARE(viewer.value(u"images"_s).toList().size(), 2);
        QCOMPARE(viewer.value(u"index"_s).toInt(), 1);
        if (overDav)
            QVERIFY(viewer.value(u"headers"_s).toMap().value(u"authorization"_s).toString().startsWith(u"Basic "_s));
    }
};

TEST_CLASS(FileHomeCtrTest);

#include "tst_filehomectr.moc"
