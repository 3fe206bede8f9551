#include "app/shellrig.h"

#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/files/filehomectr.h"
#include "pages/home/homectr.h"
#include "pages/video/detail/videodetailctr.h"
#include "player/videoplay/videoplayctr.h"
#include "support/hometabsonly.h"
#include "support/testregistry.h"
#include "support/webdavfixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString kRoadDavUser = u"road walker"_s;
const QString kRoadDavPassword = u"r0ad:Pa55 word"_s;

// The program with only the folder tab on its home page and one file library whose "Films"
// folder holds an ffmpeg-made "Movie 1.mkv": a WebDAV share on rclone, or a local folder.
struct FolderRoadRig : ShellRig
{
    QTemporaryDir tree;
    WebDavFixture dav{WebDavFixture::Server::Rclone};
    LibraryBean library;
    HomeCtr *home = nullptr;

    FolderRoadRig()
        : ShellRig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }())
    {
    }

    bool makeMovie(QString *error)
    {
        QDir(tree.path()).mkpath(u"Films"_s);
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s, {u"-v"_s,
                                   u"error"_s,
                                   u"-y"_s,
                                   u"-f"_s,
                                   u"lavfi"_s,
                                   u"-i"_s,
                                   u"testsrc2=size=640x360:rate=25"_s,
                                   u"-f"_s,
                                   u"lavfi"_s,
                                   u"-i"_s,
                                   u"sine=frequency=440"_s,
                                   u"-t"_s,
                                   u"20"_s,
                                   u"-c:v"_s,
                                   u"libx264"_s,
                                   u"-preset"_s,
                                   u"ultrafast"_s,
                                   u"-pix_fmt"_s,
                                   u"yuv420p"_s,
                                   u"-c:a"_s,
                                   u"aac"_s,
                                   QDir(tree.path()).filePath(u"Films/Movie 1.mkv"_s)});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            *error = QString::fromUtf8(ffmpeg.readAllStandardError());
            return false;
        }
        return true;
    }

    // "Show/": an NFO naming the series, its pictures and two season folders of episodes.
    bool makeShow(QString *error)
    {
        QDir root(tree.path());
        for (const QString &season : {u"Show/Season 1"_s, u"Show/Season 2"_s})
            root.mkpath(season);
        QFile nfo(root.filePath(u"Show/tvshow.nfo"_s));
        if (!nfo.open(QIODevice::WriteOnly)) {
            *error = nfo.errorString();
            return false;
        }
        nfo.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tvshow>\n  <title>Blue Harbor</title>\n"
                  "  <plot>Two seasons at sea.</plot>\n  <year>2021</year>\n  <genre>Drama</genre>\n"
                  "  <genre>Adventure</genre>\n  <actor>\n    <name>Lin Wei</name>\n    <role>Captain</role>\n"
                  "  </actor>\n</tvshow>\n");
        nfo.close();
        QImage poster(300, 450, QImage::Format_RGB32);
        poster.fill(QColor(u"#2a6f97"_s));
        QImage fanart(1280, 720, QImage::Format_RGB32);
        fanart.fill(QColor(u"#14213d"_s));
        if (!poster.save(root.filePath(u"Show/poster.jpg"_s)) || !fanart.save(root.filePath(u"Show/fanart.jpg"_s))) {
            *error = u"pictures not saved"_s;
            return false;
        }
        for (const QString &episode :
             {u"Show/Season 1/E01.mkv"_s, u"Show/Season 1/E02.mkv"_s, u"Show/Season 2/E01.mkv"_s}) {
            if (!QFile::copy(root.filePath(u"Films/Movie 1.mkv"_s), root.filePath(episode))) {
                *error = u"episode not copied"_s;
                return false;
            }
        }
        return true;
    }

    bool prepare(bool overDav, QString *error)
    {
        if (!makeMovie(error) || !makeShow(error))
            return false;
        LibraryBean l;
        if (overDav) {
            if (!dav.start(tree.path(), kRoadDavUser, kRoadDavPassword, error))
                return false;
            l.type = LibraryType::Webdav;
            l.name = u"Road DAV"_s;
            l.url = dav.url();
            l.account = kRoadDavUser;
            l.password = kRoadDavPassword;
        } else {
            l.type = LibraryType::Local;
            l.name = u"Road Folder"_s;
            l.url = tree.path();
        }
        if (!start()) {
            *error = u"no root view"_s;
            return false;
        }
        auto *settings = registry.lookup<SettingService>();
        settings->saveHomeSetting(homeTabsOnly({u"folder"}));
        LibraryRepository repository(*registry.lookup<DatabaseService>(), settings);
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
        if (!showActive(error))
            return false;
        QQuickItem *page = waitForPage(u"homePage"_s);
        home = page ? qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>()) : nullptr;
        if (!home) {
            *error = u"no home page"_s;
            return false;
        }
        home->loadHomeTabs();
        registry.lookup<LibraryStore>()->refreshLibraries();
        return true;
    }

    VideoPlayCtr *shownPlayer() const
    {
        QQuickItem *top = currentPage();
        if (!top || top->objectName() != u"videoPlayPage"_s)
            return nullptr;
        return qobject_cast<VideoPlayCtr *>(top->property("controller").value<QObject *>());
    }

    // Arrows toward the tile named `name` until it has the focus. Inside the keyword field Left and
    // Right move the cursor, so from there the way out is Down or Up.
    static bool isTile(const QQuickItem *item) { return item->objectName() == u"fileItemTile"_s; }

    bool arrowToTile(const QString &name)
    {
        for (int n = 0; n < 30; ++n) {
            QQuickItem *target = visibleNamed(u"fileItemTile"_s, name);
            if (!target)
                return false;
            if (target->hasActiveFocus())
                return true;
            QQuickItem *from = focused();
            int k = Qt::Key_Down;
            if (from && from != window()->contentItem()) {
                const QRectF f = from->mapRectToScene(QRectF(0, 0, from->width(), from->height()));
                const QRectF t = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
                const QPointF d = t.center() - f.center();
                const bool editing = from->inherits("QQuickTextInput") || from->inherits("QQuickTextEdit");
                // A column beside the tiles (the side bar) is left sideways: Down stays in it.
                if (!editing && (f.right() <= t.left() || f.left() >= t.right()) && !isTile(from)
                    && f.bottom() > t.top())
                    k = d.x() > 0 ? Qt::Key_Right : Qt::Key_Left;
                // A bar above the tiles (the path bar) is left downwards: sideways walks the bar.
                else if (!editing && !isTile(from) && f.bottom() <= t.top())
                    k = Qt::Key_Down;
                else if (editing || std::abs(d.y()) > std::max(20.0, std::abs(d.x()) / 4))
                    k = d.y() >= 0 ? Qt::Key_Down : Qt::Key_Up;
                else
                    k = d.x() > 0 ? Qt::Key_Right : Qt::Key_Left;
            }
            keyMovesFocus(window(), Qt::Key(k));
        }
        QQuickItem *target = visibleNamed(u"fileItemTile"_s, name);
        return target && target->hasActiveFocus();
    }

    void shot(const QString &name) { QVERIFY(grabSettled(window()).save(shotPath(name))); }
};

} // namespace

// A new user's road through the folder tab, by keys: the library's root, Enter on "Films", the
// mode button to rows, Enter on the movie plays it with real libmpv, Back, and the root
// breadcrumb segment goes home to the root.
class FolderRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folderTabToPlayer_data()
    {
        QTest::addColumn<bool>("overDav");
        QTest::newRow("rclone") << true;
        QTest::newRow("local") << false;
    }
    void folderTabToPlayer()
    {
        QFETCH(bool, overDav);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        FolderRoadRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        FileHomeCtr *files = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((files = rig.registry.lookup<FileHomeCtr>()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"fileItemTile"_s, u"Films"_s), 20000);
        QCOMPARE(files->breadcrumb(), QStringList{QString()});

        // Keys only: to the tile and Enter opens the folder.
        QVERIFY(rig.arrowToTile(u"Films"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(files->breadcrumb(), (QStringList{QString(), u"Films"_s}), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"fileItemTile"_s, u"Movie 1"_s), 20000);
        rig.shot(u"folder_tab_grid_"_s + tag + u".png"_s);

        // The mode button shows rows.
        // Up leaves the tile for the keyword field, Up again for the mode button.
        QVERIFY(rig.pressUntil(Qt::Key_Up, u"fileModeButton"_s, 3));
        rig.key(Qt::Key_Return);
        QVERIFY(!files->gridMode());
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"fileItemCell"_s, u"Movie 1"_s), 20000);
        rig.shot(u"folder_tab_list_"_s + tag + u".png"_s);

        // Enter on the row plays the movie: its address keeps the blank, the share its sign-in.
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"fileItemCell"_s, 3));
        QCOMPARE(rig.focusedName(), u"Movie 1"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoPlayPage"_s));
        VideoPlayCtr *player = rig.shownPlayer();
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->player()->value().position() > std::chrono::milliseconds(1500), 30000);
        QCOMPARE(player->item().name, u"Films"_s);
        QCOMPARE(player->item().id, u"/Films"_s);
        rig.shot(u"folder_road_player_"_s + tag + u".png"_s);

        // Back: the tab is where it was; the root segment goes to the root.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QCOMPARE(files->breadcrumb(), (QStringList{QString(), u"Films"_s}));
        QVERIFY(rig.pressUntil(Qt::Key_Up, u"fileModeButton"_s, 4));
        QVERIFY(rig.pressUntil(Qt::Key_Left, u"pathSegment0"_s, 3));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(files->breadcrumb(), QStringList{QString()}, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"fileItemCell"_s, u"Films"_s), 20000);
    }

    // By keys, into "Show" and Enter on its NFO: the series' detail page built from the folder.
    void nfoOpensTheSeriesDetail_data() { folderTabToPlayer_data(); }
    void nfoOpensTheSeriesDetail()
    {
        QFETCH(bool, overDav);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        FolderRoadRig rig;
        QString error;
        QVERIFY2(rig.prepare(overDav, &error), qPrintable(error));
        FileHomeCtr *files = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((files = rig.registry.lookup<FileHomeCtr>()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"fileItemTile"_s, u"Show"_s), 20000);
        QVERIFY(rig.arrowToTile(u"Show"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(files->breadcrumb(), (QStringList{QString(), u"Show"_s}), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"fileItemTile"_s, u"tvshow"_s)
                                     || rig.visibleNamed(u"fileItemTile"_s, u"tvshow.nfo"_s),
                                 20000);
        const QString nfoTile = rig.visibleNamed(u"fileItemTile"_s, u"tvshow"_s) ? u"tvshow"_s : u"tvshow.nfo"_s;
        QVERIFY(rig.arrowToTile(nfoTile));
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        auto *detail = qobject_cast<VideoDetailCtr *>(rig.currentPage()->property("controller").value<QObject *>());
        QVERIFY(detail);
        QTRY_COMPARE_WITH_TIMEOUT(detail->video().name, u"Blue Harbor"_s, 20000);
        QCOMPARE(detail->actors().size(), 1);
        QCOMPARE(detail->sources().size(), 2);
        rig.shot(u"folder_show_detail_"_s + tag + u".png"_s);

        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QCOMPARE(files->breadcrumb(), (QStringList{QString(), u"Show"_s}));
    }

    // By keys, Enter on a picture in the folder tab opens the viewer over the tab (its component
    // is made at this first use), and Back closes it with the focus back on the tile.
    void aPictureOpensTheViewerAndBackClosesIt()
    {
        FolderRoadRig rig;
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(QColor(u"#e07a5f"_s));
        QVERIFY(picture.save(QDir(rig.tree.path()).filePath(u"Photo.png"_s)));
        QString error;
        QVERIFY2(rig.prepare(false, &error), qPrintable(error));
        // The pointer away from the tiles, so that only the focus draws a frame in the pictures.
        QTest::mouseMove(rig.window(), QPoint(rig.window()->width() - 5, rig.window()->height() - 5));
        const auto tileName = [&rig] {
            return rig.visibleNamed(u"fileItemTile"_s, u"Photo"_s) ? u"Photo"_s : u"Photo.png"_s;
        };
        QTRY_VERIFY_WITH_TIMEOUT(rig.visibleNamed(u"fileItemTile"_s, tileName()), 20000);
        QVERIFY(rig.arrowToTile(tileName()));
        rig.key(Qt::Key_Return);
        const auto viewerShown = [&rig] {
            for (QQuickItem *i : sceneItems(rig.window(), u"imagePager"_s))
                if (i->isVisible())
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(viewerShown(), 20000);
        rig.shot(u"folder_picture_viewer.png"_s);

        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!viewerShown());
        QCOMPARE(rig.currentPage()->objectName(), u"homePage"_s);
        QTRY_COMPARE(rig.focusedName(), tileName());
        rig.shot(u"folder_picture_viewer_closed.png"_s);
    }
};

TEST_CLASS_XVFB(FolderRoadTest);

#include "tst_folderroad.moc"
