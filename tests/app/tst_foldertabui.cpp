#include "app/shellrig.h"

#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/files/filehomectr.h"
#include "pages/home/homectr.h"
#include "support/fake115server.h"
#include "support/fakequarkserver.h"
#include "support/fixtureserver.h"
#include "support/hometabsonly.h"
#include "support/testregistry.h"
#include "support/webdavfixture.h"
#include "ui/images/imagecacheservice.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// The entry names of the big folder sort as their numbers.
QString bigEntryName(int n)
{
    return u"File %1"_s.arg(n, 5, 10, QChar(u'0'));
}

// The tree of the folder tab's library:
//   /Big/        `count` entries "File 00000" ...: every tenth a small picture, the rest videos
//   /Other/      empty
//   /Outer/Inner/clip.mkv
bool writeFolderTabTree(const QString &root, int count, QString *error)
{
    QDir dir(root);
    if (!dir.mkpath(u"Big"_s) || !dir.mkpath(u"Other"_s) || !dir.mkpath(u"Outer/Inner"_s)) {
        *error = u"folders not made"_s;
        return false;
    }
    QImage picture(64, 96, QImage::Format_RGB32);
    picture.fill(QColor(u"#3d5a80"_s));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const auto write = [&](const QString &path, const QByteArray &bytes) {
        QFile f(dir.filePath(path));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    for (int n = 0; n < count; ++n) {
        const bool image = n % 10 == 0;
        if (!write(u"Big/"_s + bigEntryName(n) + (image ? u".png"_s : u".mkv"_s), image ? png : QByteArray("mkv"))) {
            *error = u"entry %1 not written"_s.arg(n);
            return false;
        }
    }
    if (!write(u"Outer/Inner/clip.mkv"_s, "mkv")) {
        *error = u"clip not written"_s;
        return false;
    }
    return true;
}

// The program with only the folder tab on its home page, over one file library holding the tree
// above: a WebDAV share on rclone or a local folder.
struct FolderTabRig : ShellRig
{
    QTemporaryDir tree;
    WebDavFixture dav{WebDavFixture::Server::Rclone};
    FileHomeCtr *files = nullptr;

    bool prepare(bool overDav, int count, QString *error)
    {
        if (!writeFolderTabTree(tree.path(), count, error))
            return false;
        LibraryBean l;
        if (overDav) {
            if (!dav.start(tree.path(), u"tab user"_s, u"tab pass"_s, error))
                return false;
            l.type = LibraryType::Webdav;
            l.name = u"Tab DAV"_s;
            l.url = dav.url();
            l.account = u"tab user"_s;
            l.password = u"tab pass"_s;
        } else {
            l.type = LibraryType::Local;
            l.name = u"Tab Folder"_s;
            l.url = tree.path();
        }
        if (!start()) {
            *error = u"no root view"_s;
            return false;
        }
        if (!storeLibraryForTab(u"folder"_s, l)) {
            *error = u"library not stored"_s;
            return false;
        }
        if (!showActive(error))
            return false;
        if (!reloadHome()) {
            *error = u"no home page"_s;
            return false;
        }
        if (!QTest::qWaitFor([&] { return (files = registry.lookup<FileHomeCtr>()) != nullptr; }, 20000)) {
            *error = u"no folder tab"_s;
            return false;
        }
        // The pointer away from the entries, so that only the focus draws a frame in the pictures.
        QTest::mouseMove(window(), QPoint(window()->width() - 5, window()->height() - 5));
        return true;
    }

    QString entryObject() const { return files->gridMode() ? u"fileItemTile"_s : u"fileItemCell"_s; }
    // The tiles or rows the view has made (and not let go of).
    int entriesMade() const { return static_cast<int>(sceneItems(window(), entryObject()).size()); }
    QQuickItem *listView() const { return sceneItem(window(), u"fileListView"_s); }
    QQuickItem *flickable() const { return listView()->property("flickable").value<QQuickItem *>(); }
    // The most entries the view may make: the lines on screen and in its cache above and below,
    // and one part-shown line at each edge.
    int madeBound() const
    {
        QQuickItem *view = flickable();
        const bool grid = files->gridMode();
        double line = 0;
        int perLine = 1;
        if (grid) {
            line = view->property("cellHeight").toDouble();
            perLine = static_cast<int>(std::floor(view->width() / view->property("cellWidth").toDouble()));
        } else {
            const QList<QQuickItem *> made = sceneItems(window(), entryObject());
            line = made.isEmpty() ? 1 : made.constFirst()->height() + view->property("spacing").toDouble();
        }
        const double cache = view->property("cacheBuffer").toDouble();
        return (static_cast<int>(std::ceil((view->height() + 2 * cache) / line)) + 2) * perLine;
    }
    // Pictures the made entries asked for (their Image has a source).
    int coversAsked() const
    {
        int n = 0;
        for (QQuickItem *entry : sceneItems(window(), entryObject()))
            for (QQuickItem *child : entry->findChildren<QQuickItem *>(u"picture"_s))
                n += child->property("source").toUrl().isEmpty() ? 0 : 1;
        return n;
    }

    // Focus on the entry `name` of the current folder: the first entry takes it, then the arrows
    // along the tiles' line (Right) or down the rows.
    bool focusEntry(const QString &name)
    {
        QQuickItem *first = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    const QList<QQuickItem *> made = sceneItems(window(), entryObject());
                    for (QQuickItem *e : made)
                        if (e->isVisible() && e->property("accessibleName").toString() == shownName(0))
                            first = e;
                    return first != nullptr;
                },
                20000))
            return false;
        first->forceActiveFocus();
        for (int n = 0; n < 20 && focusedName() != name; ++n)
            keyMovesFocus(window(), files->gridMode() ? Qt::Key_Right : Qt::Key_Down);
        return focusedName() == name && focusedObject() == entryObject();
    }
    QString shownName(int row) const
    {
        const QList<FileItemBean> &items = files->shownEntries()->items();
        return row >= 0 && row < items.size() ? items.at(row).name : QString();
    }
    // Enter on the focused folder; answers once its entries show.
    bool enter(const QStringList &breadcrumb)
    {
        key(Qt::Key_Return);
        return QTest::qWaitFor(
            [&] { return files->breadcrumb() == breadcrumb && files->listState().status == KStatusType::MAIN; }, 20000);
    }
    void shot(const QString &name) { QVERIFY(grabSettled(window()).save(shotPath(name))); }
};

} // namespace

// The folder tab over large folders and by Back, keys only, in the real window.
class FolderTabUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A folder of thousands: the first screen of tiles shows with only the tiles near it made and
    // their pictures asked for; holding Down walks to the last tile with the focus on screen and
    // the tiles made as few; Back to the root lets them go.
    void holdingDownWalksABigFolder_data()
    {
        QTest::addColumn<bool>("overDav");
        QTest::addColumn<int>("count");
        QTest::newRow("rclone, 2000 files") << true << 2000;
        QTest::newRow("local, 10000 files") << false << 10000;
    }
    void holdingDownWalksABigFolder()
    {
        QFETCH(bool, overDav);
        QFETCH(int, count);
        const QString tag = overDav ? u"rclone"_s : u"local"_s;
        FolderTabRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, count, &error), qPrintable(error));
        FileHomeCtr *files = rig.files;
        QVERIFY(rig.focusEntry(u"Big"_s));
        auto *images = rig.registry.lookup<ImageCacheService>();
        QVERIFY(images);
        const int requestsBefore = images->requestCount();
        QVERIFY(rig.enter({QString(), u"Big"_s}));
        QCOMPARE(files->shownEntries()->count(), count);

        // The first screen: tiles from the first, the focus on the first, only the lines near the
        // screen made.
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"fileItemTile"_s, bigEntryName(0)), 20000);
        QTRY_COMPARE(rig.focusedName(), bigEntryName(0));
        const int bound = rig.madeBound();
        QVERIFY2(bound < count / 5, qPrintable(QString::number(bound)));
        // One picture in ten entries: only those of the tiles made are asked for.
        QTRY_VERIFY(rig.coversAsked() > 0);
        const int made = rig.entriesMade();
        const int asked = rig.coversAsked();
        QVERIFY2(made > 9 && made <= bound, qPrintable(u"%1 made, at most %2"_s.arg(made).arg(bound)));
        QVERIFY2(asked <= made / 10 + 1, qPrintable(u"%1 pictures for %2 tiles"_s.arg(asked).arg(made)));
        if (overDav)
            QTRY_VERIFY(images->requestCount() > requestsBefore);
        const int fetched = images->requestCount() - requestsBefore;
        QVERIFY2(fetched <= rig.entriesMade() / 10 + 1, qPrintable(QString::number(fetched)));
        rig.shot(u"foldertab_big_first_"_s + tag + u".png"_s);

        // Held down to the last line: the folder came whole, so the footer says there is no more
        // (no load-more button under a complete list), and Down from the last line stays put.
        QQuickItem *view = rig.flickable();
        QVERIFY(view);
        QVERIFY(files->noMore());
        const QString last = bigEntryName(count - 1);
        int most = made;
        int presses = 0;
        QSignalSpy resets(files->shownEntries(), &QAbstractItemModel::modelReset);
        QSignalSpy loads(files, &FileHomeCtr::folderLoaded);
        while (presses < count) {
            ++presses;
            const QString before = rig.focusedName();
            if (!keyMovesFocus(rig.window(), Qt::Key_Down)) {
                QCOMPARE(rig.focusedName(), before);
                break;
            }
            QQuickItem *f = rig.focused();
            QVERIFY2(f && f->isVisible() && view->isAncestorOf(f),
                     qPrintable(rig.focusedObject() + u' ' + rig.focusedName()));
            QVERIFY(rig.focusedObject() != u"loadMoreButton"_s);
            if (presses % 25 == 0)
                most = std::max(most, rig.entriesMade());
        }
        QVERIFY(presses < count);
        QTRY_VERIFY(rig.focusInView());
        const double yAtEnd = view->property("contentY").toDouble();
        QVERIFY(!keyMovesFocus(rig.window(), Qt::Key_Down));
        QCOMPARE(view->property("contentY").toDouble(), yAtEnd);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(loads.size(), 0);
        // Along the last line to the last tile.
        for (int n = 0; n < 10 && rig.focusedName() != last; ++n)
            keyMovesFocus(rig.window(), Qt::Key_Right);
        QCOMPARE(rig.focusedName(), last);
        QTRY_VERIFY(rig.focusInView());
        most = std::max(most, rig.entriesMade());
        QVERIFY2(most <= bound, qPrintable(u"%1 tiles made, at most %2"_s.arg(most).arg(bound)));
        QVERIFY(sceneItem(rig.window(), u"noMoreText"_s));
        rig.shot(u"foldertab_big_last_"_s + tag + u".png"_s);

        // Back climbs to the root: the big folder's tiles go, the focus is on its tile.
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY2_WITH_TIMEOUT(files->breadcrumb() == QStringList{QString()},
                                  qPrintable(u"breadcrumb %1, list state %2"_s.arg(files->breadcrumb().join(u'/'))
                                                 .arg(static_cast<int>(files->listState().status))),
                                  20000);
        QTRY_COMPARE(rig.focusedName(), u"Big"_s);
        QTRY_VERIFY(rig.entriesMade() <= 3);
        QCOMPARE(rig.currentPage()->objectName(), u"homePage"_s);
    }

    // The rows of a big folder: the same few made while the arrows walk them.
    void rowsOfABigFolderStayFew()
    {
        FolderTabRig rig;
        QString error;
        QVERIFY2(rig.prepare(false, 3000, &error), qPrintable(error));
        FileHomeCtr *files = rig.files;
        QVERIFY(rig.focusEntry(u"Big"_s));
        QVERIFY(rig.enter({QString(), u"Big"_s}));
        QTRY_COMPARE(rig.focusedName(), bigEntryName(0));
        // Up to the mode button (over the keyword field), Enter shows rows.
        QVERIFY(rig.pressUntil(Qt::Key_Up, u"fileModeButton"_s, 3));
        rig.key(Qt::Key_Return);
        QVERIFY(!files->gridMode());
        QTRY_VERIFY(rig.visibleNamed(u"fileItemCell"_s, bigEntryName(0)));
        QCOMPARE(sceneItems(rig.window(), u"fileItemTile"_s).size(), 0);
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"fileItemCell"_s, 3));
        QCOMPARE(rig.focusedName(), bigEntryName(0));
        const int bound = rig.madeBound();
        QVERIFY2(bound < 100, qPrintable(QString::number(bound)));
        int most = rig.entriesMade();
        for (int n = 1; n <= 300; ++n) {
            QVERIFY2(keyMovesFocus(rig.window(), Qt::Key_Down), qPrintable(rig.focusedName()));
            QCOMPARE(rig.focusedName(), bigEntryName(n));
            if (n % 25 == 0) {
                QTRY_VERIFY(rig.focusInView());
                most = std::max(most, rig.entriesMade());
            }
        }
        QVERIFY2(most <= bound, qPrintable(u"%1 rows made, at most %2"_s.arg(most).arg(bound)));
        rig.shot(u"foldertab_big_rows.png"_s);
    }

    // Back goes up one folder with the focus on the folder it came from, in both modes; at the
    // library's root it loads nothing and the home page stays.
    void backClimbsTheBreadcrumb_data()
    {
        QTest::addColumn<bool>("grid");
        QTest::newRow("tiles") << true;
        QTest::newRow("rows") << false;
    }
    void backClimbsTheBreadcrumb()
    {
        QFETCH(bool, grid);
        FolderTabRig rig;
        QString error;
        QVERIFY2(rig.prepare(false, 30, &error), qPrintable(error));
        FileHomeCtr *files = rig.files;
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"fileItemTile"_s, u"Outer"_s), 20000);
        if (!grid) {
            QVERIFY(rig.focusEntry(u"Big"_s));
            QVERIFY(rig.pressUntil(Qt::Key_Up, u"fileModeButton"_s, 3));
            rig.key(Qt::Key_Return);
            QVERIFY(!files->gridMode());
        }
        QVERIFY(rig.focusEntry(u"Outer"_s));
        QVERIFY(rig.enter({QString(), u"Outer"_s}));
        QVERIFY(rig.focusEntry(u"Inner"_s));
        QVERIFY(rig.enter({QString(), u"Outer"_s, u"Inner"_s}));
        QTRY_COMPARE(rig.focusedName(), u"clip"_s);

        rig.key(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(files->breadcrumb(), (QStringList{QString(), u"Outer"_s}), 20000);
        QTRY_COMPARE(rig.focusedName(), u"Inner"_s);
        QCOMPARE(rig.focusedObject(), rig.entryObject());
        rig.shot(u"foldertab_back_"_s + (grid ? u"tiles"_s : u"rows"_s) + u".png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(files->breadcrumb(), QStringList{QString()}, 20000);
        QTRY_COMPARE(rig.focusedName(), u"Outer"_s);

        QSignalSpy loaded(files, &FileHomeCtr::folderLoaded);
        rig.key(Qt::Key_Escape);
        QTest::qWait(200); // a load of a local folder would have answered
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(files->breadcrumb(), QStringList{QString()});
        QCOMPARE(rig.currentPage()->objectName(), u"homePage"_s);
        QCOMPARE(rig.focusedName(), u"Outer"_s);
    }

    // A drive's covers: the cookie goes with a cover from the drive's own host, never with one
    // from another image host (a recording fixture on another loopback port).
    void driveCoversKeepTheCookieAtHome_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("quark") << int(LibraryType::Quark);
        QTest::newRow("115") << int(LibraryType::Drive115);
    }
    void driveCoversKeepTheCookieAtHome()
    {
        QFETCH(int, type);
        ShellRig rig;
        FakeQuarkServer quark(u"S1"_s);
        Fake115Server drive115;
        FixtureServer elsewhere;
        QVERIFY(quark.start());
        QVERIFY(drive115.start());
        QVERIFY(elsewhere.listen());
        FixtureServer &home = type == LibraryType::Quark ? quark.server() : drive115.server();
        QImage picture(32, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        const FixtureResponse cover = FixtureResponse::text(png).withHeader("Content-Type", "image/png");
        home.route("GET", u"/thumb/*"_s, cover);
        elsewhere.route("GET", u"/thumb/*"_s, cover);
        // The drive's API lies on 127.0.0.1; "localhost" is another host, and no download domain.
        const QString homeCover = home.baseUrl() + u"/thumb/home.png"_s;
        const QString awayCover = u"http://localhost:%1/thumb/away.png"_s.arg(elsewhere.port());
        QVERIFY(rig.start());
        auto *settings = rig.registry.lookup<SettingService>();
        settings->saveHomeSetting(homeTabsOnly({u"folder"}));
        LibraryBean l;
        l.type = type;
        l.name = u"Drive"_s;
        QByteArray cookieMark;
        if (type == LibraryType::Quark) {
            quark.addFolder(u"0"_s, u"Home"_s, homeCover);
            quark.addFolder(u"0"_s, u"Away"_s, awayCover);
            settings->saveQuarkApiBase(quark.apiBase());
            settings->saveQuarkDownloadDomains(u"downloads.example.invalid"_s);
            l.url = u"https://pan.quark.cn"_s;
            l.account = u"__pus=S1; other=1"_s;
            cookieMark = "__pus=S1";
        } else {
            for (const QString &host : {Drive115Setting::appVersionHost, Drive115Setting::passportHost,
                                        Drive115Setting::webApiHost, Drive115Setting::proApiHost})
                settings->saveDrive115Setting(host, drive115.baseUrl());
            const auto folder = [](const QString &cid, const QString &name, const QString &thumb) {
                return QJsonObject{{u"cid"_s, cid}, {u"n"_s, name}, {u"u"_s, thumb}};
            };
            drive115.setFolder(u"0"_s, QJsonArray{folder(u"c1"_s, u"Home"_s, homeCover),
                                                  folder(u"c2"_s, u"Away"_s, awayCover)});
            l.url = QString();
            l.account = u"UID=4242_A1_77; CID=c1d2e3f4a5b6; SEID=seid0secret9value"_s;
            l.password = u"unused"_s;
            cookieMark = "SEID=seid0secret9value";
        }
        LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), settings);
        QVERIFY(QCoro::waitFor(repository.insertLibrary(l)).ok());
        QQuickItem *page = rig.waitForPage(u"homePage"_s);
        auto *homeCtr = page ? qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>()) : nullptr;
        QVERIFY(homeCtr);
        homeCtr->loadHomeTabs();
        rig.registry.lookup<LibraryStore>()->refreshLibraries();
        FileHomeCtr *files = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((files = rig.registry.lookup<FileHomeCtr>()) != nullptr, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(files->shownEntries()->items().size(), qsizetype(2), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!home.requestsTo(u"/thumb/home.png"_s).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!elsewhere.requestsTo(u"/thumb/away.png"_s).isEmpty(), 20000);
        for (const FixtureRequest &r : home.requestsTo(u"/thumb/home.png"_s))
            QVERIFY2(r.header("Cookie").contains(cookieMark), r.header("Cookie").constData());
        for (const FixtureRequest &r : elsewhere.requestsTo(u"/thumb/away.png"_s))
            QVERIFY2(r.header("Cookie").isEmpty(), r.header("Cookie").constData());
    }
};

TEST_CLASS_XVFB(FolderTabUiTest);

#include "tst_foldertabui.moc"
