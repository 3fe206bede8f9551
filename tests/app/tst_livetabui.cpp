#include "shellrig.h"

#include "core/db/databaseservice.h"
#include "core/db/dbexecutor.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/live/livegroupctr.h"
#include "pages/home/live/livehomectr.h"
#include "player/liveplay/liveplayerctr.h"
#include "support/hometabsonly.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/nginxfixture.h"
#include "support/mediastreams.h"
#include "support/testregistry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A logo: the channel's initials on a coloured square, as PNG.
QByteArray liveTabLogo(const QString &text, QColor colour)
{
    QImage image(160, 120, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The real program with two IPTV libraries on a loopback server: library 7 (chosen) with the
// groups 央视 and 卫视, whose 卫视 channels ffmpeg encodes live, and library 5 with one group.
// Libraries 1 to 4 and 6 are video libraries off the home screen.
struct LiveTabRig : WindowRig
{
    FixtureServer server;
    LibraryBean seven;
    LibraryBean five;
    // Library 7's list answers 500 while set.
    bool listFails = false;
    HomeCtr *home = nullptr;
    LiveHomeCtr *live = nullptr;

    LiveTabRig()
        : WindowRig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }())
    {
    }

    QString url(const QString &path) const { return server.baseUrl() + path; }

    QByteArray sevenList() const
    {
        const auto entry = [this](const QString &group, const QString &name, const QString &logo,
                                  const QString &stream) {
            QString line = u"#EXTINF:-1"_s;
            if (!logo.isEmpty())
                line += u" tvg-logo=\""_s + url(u"/logo/"_s + logo + u".png"_s) + u"\""_s;
            line += u" group-title=\""_s + group + u"\","_s + name + u"\n"_s + stream + u"\n"_s;
            return line;
        };
        QString text = u"#EXTM3U\n"_s;
        text += entry(u"央视"_s, u"CCTV-1 综合"_s, u"c1"_s, u"http://127.0.0.1:9/c1.ts"_s);
        text += entry(u"央视"_s, u"CCTV-2 财经频道高清版（测试用的长名称会折成两行）"_s, u"c2"_s,
                      u"http://127.0.0.1:9/c2.ts"_s);
        text += entry(u"央视"_s, u"CCTV-5 体育"_s, QString(), u"http://127.0.0.1:9/c5.ts"_s);
        text += entry(u"卫视"_s, u"湖南卫视"_s, u"s1"_s, url(u"/live/s1.ts"_s));
        text += entry(u"卫视"_s, u"浙江卫视"_s, u"s2"_s, url(u"/live/s2a.ts"_s));
        text += entry(u"卫视"_s, u"浙江卫视"_s, QString(), url(u"/live/s2b.ts"_s));
        return text.toUtf8();
    }

    bool prepare(QString *error)
    {
        server.route("GET", u"/seven.m3u"_s, [this](const FixtureRequest &) {
            return listFails ? FixtureResponse::text("down", 500) : FixtureResponse::text(sevenList());
        });
        server.route("GET", u"/five.txt"_s, FixtureResponse::text("其他,#genre#\nOther 1,http://127.0.0.1:9/o1\n"));
        const QList<QPair<QString, QColor>> logos{{u"c1"_s, QColor(0xc6, 0x28, 0x28)},
                                                  {u"c2"_s, QColor(0x15, 0x65, 0xc0)},
                                                  {u"s1"_s, QColor(0xef, 0x6c, 0x00)},
                                                  {u"s2"_s, QColor(0x2e, 0x7d, 0x32)}};
        for (const auto &[name, colour] : logos)
            server.route(
                "GET", u"/logo/"_s + name + u".png"_s,
                FixtureResponse::text(liveTabLogo(name.toUpper(), colour)).withHeader("Content-Type", "image/png"));
        for (const QString &name : {u"s1"_s, u"s2a"_s, u"s2b"_s}) {
            const QString video = u"testsrc2=s=320x180:r=25"_s;
            server.streamRoute("GET", u"/live/"_s + name + u".ts"_s,
                               MediaStreams::liveTs({u"-re"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, video, u"-c:v"_s,
                                                     u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-g"_s, u"25"_s,
                                                     u"-pix_fmt"_s, u"yuv420p"_s}));
        }
        if (!server.listen()) {
            *error = u"no fixture server"_s;
            return false;
        }
        if (!startAndShow()) {
            *error = u"no active window"_s;
            return false;
        }
        window()->resize(1280, 760);
        auto *settings = registry.lookup<SettingService>();
        settings->saveHomeSetting(homeTabsOnly({u"live"}));
        LibraryRepository repository(*registry.lookup<DatabaseService>(), settings);
        for (int id = 1; id <= 7; ++id) {
            LibraryBean l;
            l.type = id == 5 || id == 7 ? LibraryType::Iptv : LibraryType::Emby;
            l.isMain = id == 5 || id == 7 ? 1 : 0;
            l.name = id == 7 ? u"电视直播"_s : (id == 5 ? u"Other TV"_s : u"video %1"_s.arg(id));
            l.url = id == 7 ? url(u"/seven.m3u"_s)
                            : (id == 5 ? url(u"/five.txt"_s) : u"http://127.0.0.1:9/v%1"_s.arg(id));
            const auto added = QCoro::waitFor(repository.insertLibrary(l));
            if (!added.ok() || added.value().idValue() != id) {
                *error = u"library %1 not stored as %1"_s.arg(id);
                return false;
            }
            if (id == 5)
                five = added.value();
            if (id == 7)
                seven = added.value();
        }
        settings->saveLibraryLiveChoose(7);
        QQuickItem *page = waitForPage(u"homePage"_s);
        home = page ? qobject_cast<HomeCtr *>(page->property("controller").value<QObject *>()) : nullptr;
        if (!home) {
            *error = u"no home page"_s;
            return false;
        }
        home->loadHomeTabs();
        registry.lookup<LibraryStore>()->refreshLibraries();
        if (!QTest::qWaitFor(
                [this] { return (live = registry.lookup<LiveHomeCtr>()) && live->groupList().size() == 2; }, 20000)) {
            *error = u"no two live groups"_s;
            return false;
        }
        return true;
    }

    QQuickItem *focused() const { return window()->activeFocusItem(); }
    QString focusedObject() const { return focused() ? focused()->objectName() : QString(); }
    qsizetype listRequests() const { return server.requestsTo(u"/seven.m3u"_s).size(); }
    LiveGroupCtr *group(qint64 library, int index) const
    {
        return registry.lookup<LiveGroupCtr>(LiveGroupCtr::tagOf(library, index));
    }
    QQuickItem *cellNamed(const QString &name) const
    {
        for (QQuickItem *c : sceneItems(window(), u"liveChannelCell"_s))
            if (c->isVisible() && c->property("accessibleName").toString() == name)
                return c;
        return nullptr;
    }
};

// Holds the database thread until released: reads of the library table wait behind it.
class LiveTabDatabaseHold
{
public:
    explicit LiveTabDatabaseHold(DatabaseService &database)
        : m_gate(std::make_shared<QSemaphore>())
    {
        const auto gate = m_gate;
        m_job = std::make_unique<QCoro::Task<DbResult<bool>>>(
            database.database().executor()->run<bool>([gate](SqliteConnection &) {
                gate->acquire();
                return DbResult<bool>(true);
            }));
    }
    ~LiveTabDatabaseHold()
    {
        release();
        QCoro::waitFor(std::move(*m_job));
    }
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_gate->release();
        }
    }

private:
    std::shared_ptr<QSemaphore> m_gate;
    std::unique_ptr<QCoro::Task<DbResult<bool>>> m_job;
    bool m_released = false;
};

constexpr int kBigListChannels = 50000;
constexpr int kBigListGroups = 30;
constexpr int kBigGroupSize = 1667; // the last group holds the rest

// The real program on a 50,000-channel M3U in 30 groups, list and logos served by nginx on
// loopback from a folder. The logos of groups 0 and 1 are there; those of group 2 are missing
// (404) or on a port where nothing listens, behind user information and a token.
struct BigListRig : WindowRig
{
    NginxFixture nginx;
    QTemporaryDir root;
    quint16 refusedPort = freeLoopbackPort();
    LiveHomeCtr *live = nullptr;
    LibraryBean library;

    bool writeFiles(QString *error)
    {
        const QDir dir(root.path());
        if (!dir.mkpath(u"logo"_s) || refusedPort == 0) {
            *error = u"no logo folder or port"_s;
            return false;
        }
        const QString png = dir.filePath(u"logo.png"_s);
        QFile logo(png);
        if (!logo.open(QIODevice::WriteOnly) || logo.write(liveTabLogo(u"TV"_s, QColor(0x15, 0x65, 0xc0))) <= 0) {
            *error = u"cannot write the logo"_s;
            return false;
        }
        logo.close();
        QByteArray text = "#EXTM3U\n";
        for (int i = 0; i < kBigListChannels; ++i) {
            const int group = std::min(kBigListGroups - 1, i / kBigGroupSize);
            QString cover;
            if (group < 2) {
                cover = u"{nginx}/logo/%1.png"_s.arg(i);
                if (!QFile::link(png, dir.filePath(u"logo/%1.png"_s.arg(i)))) {
                    *error = u"cannot link a logo"_s;
                    return false;
                }
            } else if (i % 2 == 0) {
                cover = u"{nginx}/missing/%1.png?token=SECRETTOKEN"_s.arg(i);
            } else {
                cover = u"http://viewer:PASSWORD@127.0.0.1:%1/logo/%2.png"_s.arg(refusedPort).arg(i);
            }
            text += u"#EXTINF:-1 tvg-logo=\"%1\" group-title=\"组 %2\",频道 %3\nhttp://127.0.0.1:9/live/%3.ts\n"_s
                        .arg(cover)
                        .arg(group)
                        .arg(i)
                        .toUtf8();
        }
        QFile list(dir.filePath(u"big.m3u.in"_s));
        if (!list.open(QIODevice::WriteOnly) || list.write(text) != text.size()) {
            *error = u"cannot write the list"_s;
            return false;
        }
        return true;
    }

    bool prepare(QString *error)
    {
        if (!writeFiles(error))
            return false;
        nginx.setStaticRoot(root.path());
        if (!nginx.start(error))
            return false;
        // The logos name nginx's address, known only now.
        QFile in(QDir(root.path()).filePath(u"big.m3u.in"_s));
        QFile out(QDir(root.path()).filePath(u"big.m3u"_s));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)
            || out.write(in.readAll().replace("{nginx}", nginx.plainUrl().toUtf8())) <= 0) {
            *error = u"cannot write the list"_s;
            return false;
        }
        out.close();
        if (!startAndShow()) {
            *error = u"no active window"_s;
            return false;
        }
        window()->resize(1280, 760);
        LibraryBean l;
        l.type = LibraryType::Iptv;
        l.isMain = 1;
        l.name = u"五万频道"_s;
        l.url = nginx.plainUrl() + u"/big.m3u"_s;
        const auto added = storeLibraryForTab(u"live"_s, l);
        if (!added) {
            *error = u"library not stored"_s;
            return false;
        }
        library = *added;
        registry.lookup<SettingService>()->saveLibraryLiveChoose(static_cast<int>(library.idValue()));
        if (!reloadHome()) {
            *error = u"no home page"_s;
            return false;
        }
        if (!QTest::qWaitFor(
                [this] {
                    return (live = registry.lookup<LiveHomeCtr>()) && live->groupList().size() == kBigListGroups;
                },
                60000)) {
            *error = u"no 30 live groups"_s;
            return false;
        }
        return true;
    }

    // The logo requests nginx has logged so far.
    int logoRequests() const
    {
        QFile f(nginx.accessLogPath());
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            n += line.contains(" /logo/") || line.contains(" /missing/") ? 1 : 0;
        return n;
    }
    QQuickItem *groupView(int index) const
    {
        LiveGroupCtr *ctr = registry.lookup<LiveGroupCtr>(LiveGroupCtr::tagOf(library.idValue(), index));
        for (QQuickItem *view : sceneItems(window(), u"liveGroupView"_s))
            if (ctr && view->property("ctr").value<QObject *>() == ctr)
                return view;
        return nullptr;
    }
    static QQuickItem *gridOf(QQuickItem *view)
    {
        QObject *grid = view ? view->property("grid").value<QObject *>() : nullptr;
        return grid ? grid->property("gridView").value<QQuickItem *>() : nullptr;
    }
    QList<QQuickItem *> cellsOf(QQuickItem *view) const
    {
        QList<QQuickItem *> out;
        for (QQuickItem *c : sceneItems(window(), u"liveChannelCell"_s))
            if (view->isAncestorOf(c))
                out << c;
        return out;
    }
    // The most cells a grid may make: the rows on screen and its cache of 500 px above and below,
    // with a part row at each end.
    static int cellBound(QQuickItem *grid)
    {
        const int columns = grid->property("columns").toInt();
        const double cell = grid->property("cellHeight").toDouble();
        const double buffer = grid->property("cacheBuffer").toDouble();
        return columns * (static_cast<int>(std::ceil((grid->height() + 2 * buffer) / cell)) + 2);
    }
    // The cells wholly on screen in `grid`.
    static QList<QQuickItem *> onScreen(QQuickItem *grid, const QList<QQuickItem *> &cells)
    {
        QList<QQuickItem *> out;
        for (QQuickItem *c : cells) {
            const QRectF r = c->mapRectToItem(grid, QRectF(0, 0, c->width(), c->height()));
            if (c->isVisible() && r.top() >= -0.5 && r.bottom() <= grid->height() + 0.5)
                out << c;
        }
        return out;
    }
    static int channelNumber(QQuickItem *cell)
    {
        return cell ? cell->property("accessibleName").toString().section(u' ', 1).toInt() : -1;
    }
    static bool logoSettled(QQuickItem *cell)
    {
        const int status = cell->property("logo").value<QQuickItem *>()->property("status").toInt();
        return status == 1 /* Ready */ || status == 3 /* Error */;
    }
};

} // namespace

// A channel list of 50,000 in 30 groups with logos from nginx, by keys.
class LiveBigListUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void groupsAreVirtualised()
    {
        LogCapture log;
        BigListRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));

        // Group 0 opens with the cells of its first screen and a margin; only they ask for logos.
        QQuickItem *view = nullptr;
        LiveGroupCtr *first = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((first = rig.registry.lookup<LiveGroupCtr>(LiveGroupCtr::tagOf(rig.library.idValue(),
                                                                                                0)))
                                     && first->channelList().size() == kBigGroupSize,
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT((view = rig.groupView(0)) && !rig.cellsOf(view).isEmpty(), 20000);
        QQuickItem *grid = BigListRig::gridOf(view);
        QVERIFY(grid);
        const int bound = BigListRig::cellBound(grid);
        const int columns = grid->property("columns").toInt();
        QVERIFY2(bound < 150, qPrintable(QString::number(bound)));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto cells = rig.cellsOf(view);
                return std::all_of(cells.begin(), cells.end(), BigListRig::logoSettled);
            }(),
            20000);
        const QList<QQuickItem *> shown = BigListRig::onScreen(grid, rig.cellsOf(view));
        QVERIFY(shown.size() >= 2 * columns);
        for (QQuickItem *cell : shown)
            QVERIFY(cell->property("logo").value<QQuickItem *>()->property("loaded").toBool());
        QVERIFY2(rig.cellsOf(view).size() <= bound, qPrintable(QString::number(rig.cellsOf(view).size())));
        const int opened = rig.logoRequests();
        QVERIFY2(opened >= shown.size() && opened <= bound,
                 qPrintable(u"%1 logo requests, %2 on screen, at most %3"_s.arg(opened).arg(shown.size()).arg(bound)));

        // Keys: Down from the first tab into the grid, then Down row by row; the focused cell
        // always lies on screen, and the cells and logos stay those near it.
        QQuickItem *firstTab = nullptr;
        QTRY_VERIFY((firstTab = sceneItem(rig.window(), u"tab0"_s)));
        firstTab->forceActiveFocus();
        QTRY_VERIFY(!sceneItem(rig.window(), u"tabPages"_s)->property("moving").toBool());
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"频道 0"_s);
        const int rows = 40;
        for (int row = 1; row <= rows; ++row) {
            rig.key(Qt::Key_Down);
            QTRY_VERIFY2(rig.focusInView(), qPrintable(rig.focusedName()));
            QCOMPARE(BigListRig::channelNumber(rig.focused()), row * columns);
            QVERIFY2(rig.cellsOf(view).size() <= bound, qPrintable(QString::number(rig.cellsOf(view).size())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto cells = BigListRig::onScreen(grid, rig.cellsOf(view));
                return std::all_of(cells.begin(), cells.end(), [](QQuickItem *c) {
                    return c->property("logo").value<QQuickItem *>()->property("loaded").toBool();
                });
            }(),
            20000);
        const int scrolled = rig.logoRequests();
        QVERIFY2(scrolled <= bound + rows * columns,
                 qPrintable(u"%1 logo requests after %2 rows"_s.arg(scrolled).arg(rows)));
        rig.shot(u"livegroup-held-down.png"_s);
        rig.key(Qt::Key_Right);
        QCOMPARE(BigListRig::channelNumber(rig.focused()), rows * columns + 1);

        // Groups 1 and 2 by the tab bar: each makes only its own screen of cells; the three
        // groups together stay bounded.
        for (int index = 1; index <= 2; ++index) {
            firstTab->forceActiveFocus();
            for (int n = 0; n < index; ++n)
                rig.key(Qt::Key_Right);
            QCOMPARE(rig.focusedName(), u"组 %1"_s.arg(index));
            rig.key(Qt::Key_Return);
            QQuickItem *other = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((other = rig.groupView(index)) && !rig.cellsOf(other).isEmpty(), 30000);
            QTRY_VERIFY(!sceneItem(rig.window(), u"tabPages"_s)->property("moving").toBool());
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const auto cells = rig.cellsOf(other);
                    return std::all_of(cells.begin(), cells.end(), BigListRig::logoSettled);
                }(),
                30000);
            QVERIFY(rig.cellsOf(other).size() <= BigListRig::cellBound(BigListRig::gridOf(other)));
            const int cells = static_cast<int>(sceneItems(rig.window(), u"liveChannelCell"_s).size());
            QVERIFY2(cells <= 3 * bound, qPrintable(QString::number(cells)));
        }
        // Group 2's logos all failed: one line for nginx's 404s, one for the port that refuses.
        QStringList failures;
        for (const LogEntry &e : log.entries())
            if (e.message.contains(u"图片加载失败"_s))
                failures << e.message;
        QCOMPARE(failures.size(), 2);
        QCOMPARE(log.count(rig.nginx.plainUrl() + u" => HTTP 404"_s), 1);
        QCOMPARE(log.count(u"http://127.0.0.1:%1 => "_s.arg(rig.refusedPort)), 1);
        for (const QString &line : failures)
            for (const QString &secret : {u"SECRETTOKEN"_s, u"PASSWORD"_s, u"viewer"_s, u"/missing/"_s})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        QCOMPARE(log.count(u"CoverImage.qml"_s), 0);
        // Down from the tab: the cell of the first row below it.
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedObject(), u"liveChannelCell"_s);
        const int below = BigListRig::channelNumber(rig.focused()) - 2 * kBigGroupSize;
        QVERIFY2(below >= 0 && below < columns, qPrintable(rig.focusedName()));
        QTRY_VERIFY(rig.focusInView());
        rig.shot(u"livegroup-failed-logos.png"_s);
    }
};

// The live tab in the real window, by keys: one tab per group, the channel grid, a channel into
// the live player and back, a library switch.
class LiveTabUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void groupsGridAndPlayerByKeys()
    {
        LiveTabRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QCOMPARE(rig.live->currentLibrary().idValue(), 7);
        QCOMPARE(rig.live->groupList().at(0).name, u"央视"_s);
        QCOMPARE(rig.live->groupList().at(1).id, u"1"_s);

        // The first group's page is shown and registered; its cells reserve two lines of name.
        LiveGroupCtr *cctv = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cctv = rig.registry.lookup<LiveGroupCtr>(u"live=7&group=0"_s)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(cctv->channelList().size(), 3, 20000);
        QQuickItem *shortName = nullptr;
        QQuickItem *longName = nullptr;
        QTRY_VERIFY((shortName = rig.cellNamed(u"CCTV-1 综合"_s)));
        QVERIFY((longName = rig.cellNamed(u"CCTV-2 财经频道高清版（测试用的长名称会折成两行）"_s)));
        QQuickItem *shortText = shortName->property("nameText").value<QQuickItem *>();
        QQuickItem *longText = longName->property("nameText").value<QQuickItem *>();
        QCOMPARE(shortText->property("lineCount").toInt(), 1);
        QCOMPARE(longText->property("lineCount").toInt(), 2);
        const auto boxOf = [](QQuickItem *cell) { return cell->property("nameBox").value<QQuickItem *>(); };
        QCOMPARE(boxOf(shortName)->height(), boxOf(longName)->height());
        QVERIFY(boxOf(shortName)->height() >= longText->height());
        QVERIFY(boxOf(shortName)->height() > 1.5 * shortText->height());
        QCOMPARE(shortName->width(), longName->width());
        // 180 wide at most, width / height 0.94.
        QVERIFY(shortName->width() <= 180);
        QVERIFY(qAbs(shortName->width() / shortName->height() - 0.94) < 0.01);
        QTRY_VERIFY_WITH_TIMEOUT(shortName->property("logo").value<QQuickItem *>()->property("loaded").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(longName->property("logo").value<QQuickItem *>()->property("loaded").toBool(), 20000);
        rig.shot(u"livetab-groups.png"_s);

        // The tab bar by keys: Right to 卫视, Enter shows its page and registers its controller.
        QQuickItem *firstTab = nullptr;
        QTRY_VERIFY((firstTab = sceneItem(rig.window(), u"tab0"_s)));
        firstTab->forceActiveFocus();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"卫视"_s);
        rig.key(Qt::Key_Return);
        LiveGroupCtr *satellite = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((satellite = rig.registry.lookup<LiveGroupCtr>(u"live=7&group=1"_s)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(satellite->state().status, KStatusType::MAIN, 20000);
        QCOMPARE(rig.registry.lookup<LiveGroupCtr>(u"live=7&group=0"_s), cctv);
        // Once the pages have slid, Down from the tab goes into the grid, Right to the second channel.
        QTRY_VERIFY(rig.cellNamed(u"湖南卫视"_s) && rig.cellNamed(u"湖南卫视"_s)->mapToScene(QPointF(0, 0)).x() < 200);
        QTRY_VERIFY(!sceneItem(rig.window(), u"tabPages"_s)->property("moving").toBool());
        QCOMPARE(rig.focusedName(), u"卫视"_s);
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"湖南卫视"_s);
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"浙江卫视"_s);
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.cellNamed(u"浙江卫视"_s)->property("logo").value<QQuickItem *>()->property("loaded").toBool(), 20000);
        rig.shot(u"livetab-grid.png"_s);

        // The pull-down refresh reads the kept list again: no download.
        const qsizetype lists = rig.listRequests();
        QObject *refreshList = nullptr;
        for (QQuickItem *view : sceneItems(rig.window(), u"liveGroupView"_s))
            if (view->property("ctr").value<QObject *>() == satellite)
                refreshList = view->property("refreshList").value<QObject *>();
        QVERIFY(refreshList);
        QSignalSpy reloaded(satellite, &LiveGroupCtr::channelsLoaded);
        QMetaObject::invokeMethod(refreshList, "refresh");
        QVERIFY(!reloaded.isEmpty() || reloaded.wait(10000));
        QCOMPARE(satellite->state().status, KStatusType::MAIN);
        QCOMPARE(rig.listRequests(), lists);
        QTRY_VERIFY(rig.cellNamed(u"浙江卫视"_s));
        rig.cellNamed(u"浙江卫视"_s)->forceActiveFocus();

        // Enter while the library table is held: the player page opens at once, and plays
        // source 0 of (1, 1) once the library has been read.
        {
            LiveTabDatabaseHold hold(*rig.registry.lookup<DatabaseService>());
            rig.key(Qt::Key_Return);
            QQuickItem *page = rig.waitForPage(u"livePlayerPage"_s);
            QVERIFY(page);
            auto *player = qobject_cast<LivePlayerCtr *>(page->property("controller").value<QObject *>());
            QVERIFY(player);
            QCOMPARE(player->pageState().status, KStatusType::LOADING);
            QTest::qWait(100); // nothing plays while the library cannot be read
            QCOMPARE(player->pageState().status, KStatusType::LOADING);
            QVERIFY(rig.server.requestsTo(u"/live/s2a.ts"_s).isEmpty());
            hold.release();
            QTRY_COMPARE_WITH_TIMEOUT(player->pageState().status, KStatusType::MAIN, 20000);
            QCOMPARE(player->groupIndex(), 1);
            QCOMPARE(player->channelIndex(), 1);
            QCOMPARE(player->sourceIndex(), 0);
            QCOMPARE(player->currentUrl(), rig.url(u"/live/s2a.ts"_s));
            QTRY_VERIFY_WITH_TIMEOUT(!rig.server.requestsTo(u"/live/s2a.ts"_s).isEmpty(), 20000);
        }
        QVERIFY(rig.server.requestsTo(u"/live/s2b.ts"_s).isEmpty());
        // Back leaves the player; the grid is as it was.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QCOMPARE(rig.registry.lookup<LiveGroupCtr>(u"live=7&group=1"_s), satellite);

        // The list lost (the driver rebuilt) and failing: a tap shows the failure, opens nothing.
        rig.registry.lookup<DriverManager>()->refreshDriver(rig.seven);
        rig.listFails = true;
        const qsizetype toasts = rig.toasts.size();
        rig.cellNamed(u"湖南卫视"_s)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.toasts.size(), toasts + 1, 20000);
        QTest::qWait(200); // no page opens after the failure
        QCOMPARE(rig.currentPage()->objectName(), u"homePage"_s);
        QVERIFY(rig.stackIdle());

        // Library 5: the pages of library 7 go with their controllers.
        rig.listFails = false;
        rig.live->selectLibrary(5);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<LiveGroupCtr>(u"live=7&group=0"_s), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<LiveGroupCtr>(u"live=7&group=1"_s), 20000);
        LiveGroupCtr *other = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((other = rig.registry.lookup<LiveGroupCtr>(u"live=5&group=0"_s)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(other->channelList().size(), 1, 20000);
        QTRY_VERIFY(rig.cellNamed(u"Other 1"_s));
        QVERIFY(!rig.cellNamed(u"湖南卫视"_s));
    }
};

TEST_CLASS_XVFB(LiveTabUiTest);
TEST_CLASS_XVFB(LiveBigListUiTest);

#include "tst_livetabui.moc"
