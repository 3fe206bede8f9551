#include "app/shellrig.h"
#include "loadedlibraries.h"
#include "support/fixtureserver.h"
#include "support/testregistry.h"

#include "app/lazycmsparser.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "player/videoplay/videoplayctr.h"
#include "player/videoplay/videoplayopener.h"

#include <QPointer>
#include <QQmlEngineExtensionPlugin>
#include <QSignalSpy>

Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)
Q_IMPORT_QML_PLUGIN(Tavolen_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tavolen_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Tavolen_PlayerPlugin)

using namespace Qt::StringLiterals;

namespace {

// Before the application object, as the program does: Qt WebEngine shares its OpenGL contexts.
const bool kSharedContexts = (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true);

// The program with the CMS parse, loaded from the plugin at the first parse as the program
// loads it, an Apple-CMS library on the fixture and one parse source whose API answers nothing,
// so the episode's page is loaded headless.
struct CmsParseRoadRig : ShellRig
{
    FixtureServer server;
    LibraryBean library;

    CmsParseRoadRig()
        : ShellRig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            o.makeCmsParser = [](ServiceRegistry &services) {
                return std::make_unique<LazyCmsParser>(services, QStringLiteral(CMSPARSE_PLUGIN));
            };
            return o;
        }())
    {
    }

    bool prepare(const FixtureResponse &page)
    {
        server.script("GET", u"/jx/"_s, {FixtureResponse::json("{\"code\":404}"), page});
        server.route("GET", u"/live/*"_s,
                     FixtureResponse::text("#EXTM3U\n#EXT-X-ENDLIST\n")
                         .withHeader("Content-Type", "application/vnd.apple.mpegurl"));
        if (!server.listen() || !start())
            return false;
        auto *settings = registry.lookup<SettingService>();
        settings->saveVideoCacheStream(false);
        settings->saveCmsParseApiList({CmsParseApiBean{u"路线解析"_s, server.baseUrl() + u"/jx/?url="_s,
                                                       u"UA-road/1"_s}});
        LibraryBean l;
        l.type = LibraryType::AppleCms;
        l.name = u"Road CMS"_s;
        l.url = server.baseUrl();
        LibraryRepository repository(*registry.lookup<DatabaseService>(), settings);
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
        return true;
    }

    QString episodePage() const { return server.baseUrl() + u"/vod/play/1-1.html"_s; }

    VideoBean series() const
    {
        VideoBean v;
        v.libraryId = library.idValue();
        v.id = u"c1"_s;
        v.name = u"Road Series"_s;
        v.type = u"Series"_s;
        VideoPlayBean entry;
        entry.id = u"c1-1"_s;
        entry.name = u"第1集"_s;
        PlayLinkBean link;
        link.url = episodePage();
        entry.links = QList<PlayLinkBean>{link};
        VideoGroupBean group;
        group.name = u"线路一"_s;
        group.episodes = {entry};
        v.groups = QList<VideoGroupBean>{group};
        return v;
    }

    VideoPlayCtr *open()
    {
        auto *opener = registry.lookup<VideoPlayOpener>();
        if (!opener || !QCoro::waitFor(opener->openVideoPlayPage(0, 0, series())))
            return nullptr;
        if (!waitForPage(u"videoPlayPage"_s))
            return nullptr;
        return qobject_cast<VideoPlayCtr *>(currentPage()->property("controller").value<QObject *>());
    }
};

// A page whose script asks for the playlist.
FixtureResponse roadPage(int delayMs)
{
    return FixtureResponse::text("<!doctype html><script>fetch('/live/road.m3u8')</script>")
        .withHeader("Content-Type", "text/html")
        .withDelay(delayMs);
}

} // namespace

// A web-page episode of an Apple-CMS library: the dialog shows the source, the page is loaded
// headless and the player is handed the playlist it asked for. Qt WebEngine is not there until
// that first parse.
class CmsParseRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void webPageEpisodePlaysTheSniffedAddress()
    {
        CmsParseRoadRig rig;
        // The page answers late, so that the dialog can be looked at meanwhile.
        QVERIFY(rig.prepare(roadPage(2500)));
        QVERIFY(!webEngineMapped());
        QQuickWindow *window = rig.window();
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QSignalSpy opened(ctr.data(), &VideoPlayCtr::playbackOpened);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(window, u"cmsParseSourceLine"_s)
                                     && sceneItem(window, u"cmsParseSourceLine"_s)->isVisible(),
                                 10000);
        QCOMPARE(sceneItem(window, u"cmsParseSourceLine"_s)->property("text").toString(), u"路线解析(1/1)"_s);
        QVERIFY(sceneItem(window, u"cmsParseCancel"_s));
        // The dialog's fade-in is over (under Xvfb its animation may advance slowly).
        QQuickItem *popupItem = sceneItem(window, u"cmsParseView"_s);
        while (popupItem && !QByteArray(popupItem->metaObject()->className()).contains("PopupItem"))
            popupItem = popupItem->parentItem();
        QVERIFY(popupItem);
        QTRY_COMPARE_WITH_TIMEOUT(popupItem->opacity(), 1.0, 10000);
        QVERIFY(window->grabWindow().save(shotPath(u"cmsparse_dialog.png"_s)));

        QVERIFY(webEngineMapped());
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
        QCOMPARE(opened.at(0).at(0).toString(), rig.server.baseUrl() + u"/live/road.m3u8"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!sceneItem(window, u"cmsParseView"_s), 5000);
        const QList<FixtureRequest> asked = rig.server.requestsTo(u"/jx/"_s);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).queryValue(u"url"_s), rig.episodePage());
        QCOMPARE(asked.at(1).header("User-Agent"), QByteArray("UA-road/1"));
        QCOMPARE(ctr->item().groups->at(0).episodes.at(0).links->at(0).url,
                 rig.server.baseUrl() + u"/live/road.m3u8"_s);
    }

    // Escape closes the dialog and ends the parse: the page's late playlist reaches nobody.
    void escapeClosesTheDialog()
    {
        CmsParseRoadRig rig;
        QVERIFY(rig.prepare(roadPage(1500)));
        QQuickWindow *window = rig.window();
        QPointer<VideoPlayCtr> ctr = rig.open();
        QVERIFY(ctr);
        QSignalSpy opened(ctr.data(), &VideoPlayCtr::playbackOpened);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(window, u"cmsParseView"_s), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.requestsTo(u"/jx/"_s).size(), 2, 10000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!sceneItem(window, u"cmsParseView"_s), 5000);
        QVERIFY(ctr);
        // Past the page's answer: nothing is played and the playlist is never asked for.
        QTest::qWait(2500);
        QCOMPARE(opened.size(), 0);
        QVERIFY(rig.server.requestsTo(u"/live/road.m3u8"_s).isEmpty());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!ctr, 10000);
    }
};
TEST_CLASS_XVFB(CmsParseRoadTest);

#include "tst_cmsparseroad.moc"
