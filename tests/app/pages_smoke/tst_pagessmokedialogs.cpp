#include "pages_smoke/pagewalker.h"
#include "pages_smoke/routefixtures.h"
#include "pages_smoke/smokerig.h"
#include "support/fakedanmakuserver.h"
#include "support/testregistry.h"
#include "ui/focus/spatialnavigator.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// The dialogs, popovers and sheets of the pages, each opened by keys from the control that opens
// it over its page, checked as a page is, and closed with Back.
class PagesSmokeDialogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dialogs_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("opener");
        QTest::newRow("/setting TeenModePasswordDialog") << u"/setting"_s << u"setting_teenMode"_s;
        QTest::newRow("/danMuApi ApiSourceEditDialog new") << u"/danMuApi"_s << u"addButton"_s;
        QTest::newRow("/danMuApi ApiSourceEditDialog edit") << u"/danMuApi"_s << u"apiSourceRow"_s;
        QTest::newRow("/epgApi ApiSourceEditDialog edit") << u"/epgApi"_s << u"apiSourceRow"_s;
        QTest::newRow("/cmsParseApi ApiSourceEditDialog edit") << u"/cmsParseApi"_s << u"apiSourceRow"_s;
        QTest::newRow("/library LibraryTypePickerDialog") << u"/library"_s << u"typeFilter"_s;
        QTest::newRow("/library menu") << u"/library"_s << u"menuButton"_s;
        // Through the menu: its entry closes it and opens the dialog.
        QTest::newRow("/library LibrarySortDialog") << u"/library"_s << u"menuButton>menu_sort"_s;
    }
    void dialogs()
    {
        QFETCH(QString, route);
        QFETCH(QString, opener);
        SmokeRig rig;
        QVERIFY(rig.startToHome());
        storeTwoApiSourcesEach(rig);
        QVERIFY(storeAssistantKey(rig));
        QVERIFY(storeThreeLibraries(rig));
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        waitForQuietLog();
        PageWalker walker(rig);
        // `opener`: the controls pressed in turn, ">" between them.
        const auto open = [&] {
            for (const QString &control : opener.split(u'>'))
                pressOn(rig, control)();
        };
        walker.checkPage(route, pushRoute(rig, route), [&] { walker.checkDialog(name, open); });
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

// The dialogs over the fakes: the home page's library chooser and assistant sheet, the episode
// panel of the video page, opened from its bottom bar, and its danmaku search with the episode
// dialog of a work stacked on it.
class PagesSmokeMediaDialogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void homeDialogs_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::newRow("/home LibraryChooserDialog") << u"libraryTypeButton"_s;
        QTest::newRow("/home AiChatSheet") << u"aiFloatingButton"_s;
    }
    void homeDialogs()
    {
        QFETCH(QString, opener);
        SmokeMediaRig rig;
        QString error;
        QVERIFY2(rig.prepareAll(&error), qPrintable(error));
        QVERIFY(storeAssistantKey(rig));
        QVERIFY(rig.reloadHome());
        waitForQuietLog();
        PageWalker walker(rig);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        // The assistant's sheet lies inside the home page.
        if (opener == u"aiFloatingButton"_s)
            walker.checkSheet(name, u"aiChatSheet"_s, pressOn(rig, opener));
        else
            walker.checkDialog(name, pressOn(rig, opener));
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
    void episodePanel()
    {
        SmokeMediaRig rig;
        QString error;
        QVERIFY2(rig.prepareAll(&error), qPrintable(error));
        waitForQuietLog();
        PageWalker walker(rig);
        walker.expectFocusOnPage();
        walker.checkPage(
            u"/videoPlay series"_s, [&] { rig.forcePlay(u"s1"_s); },
            [&] { walker.checkDialog(u"/videoPlay EpisodeSelectPanel"_s, pressOn(rig, u"episodeListButton"_s)); });
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }

    // The danmaku search from the danmaku menu, and over it the episodes of the work found: each
    // Back closes one dialog and gives the focus back to what opened it.
    void danmakuSearchWithEpisodes()
    {
        SmokeMediaRig rig;
        FakeDanmakuServer api;
        QVERIFY(api.start());
        api.addAnime(FakeDanmakuServer::anime(u"Arrival"_s, 3, u"90"_s, u"movie"_s));
        QString error;
        QVERIFY2(rig.prepareAll(&error), qPrintable(error));
        rig.registry.lookup<SettingService>()->saveDanMuApiList({DanMuApiBean{u"弹弹play"_s, api.baseUrl(), 1}});
        PageWalker walker(rig);
        walker.expectFocusOnPage();
        const auto openPanel = [&] {
            QObject *layer = sceneItem(rig.window(), u"playerGestureLayer"_s);
            if (layer && !layer->property("controlsVisible").toBool())
                rig.key(Qt::Key_Menu);
            pressOn(rig, u"danmakuMenuButton"_s)();
            pressOn(rig, u"danmakuSearchEntry"_s)();
        };
        const auto openEpisodes = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), u"danmakuResult0"_s), 10000);
            pressOn(rig, u"danmakuResult0"_s)();
        };
        walker.checkPage(
            u"/videoPlay danmaku"_s, [&] { rig.forcePlay(); },
            [&] {
                walker.checkDialog(u"/videoPlay DanmakuSearchPanel"_s, openPanel,
                                   [&] { walker.checkDialog(u"/videoPlay DanmakuEpisodeDialog"_s, openEpisodes); });
                // Back twice in a row: the second closes the panel while the episodes still fade out,
                // and the focus still goes back to the menu.
                openPanel();
                openEpisodes();
                QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), u"danmakuEpisode0"_s), 10000);
                // The bars may hide meanwhile on a slow machine, and the menu button with them.
                const QPointer<QQuickItem> menu = sceneItem(rig.window(), u"danmakuMenuButton"_s);
                QVERIFY(menu);
                rig.key(Qt::Key_Escape);
                rig.key(Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(!SpatialNavigator::topInputPopup(rig.window()), 5000);
                QTRY_VERIFY(!sceneItem(rig.window(), u"danmakuSearchPanel"_s));
                QTRY_VERIFY(!menu || rig.window()->activeFocusItem() == menu.data());
                QCOMPARE(rig.currentPage(), sceneItem(rig.window(), u"videoPlayPage"_s));
            });
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }

    // The live player's programme guide, from the guide button of its bars.
    void liveGuide()
    {
        SmokeMediaRig rig;
        QString error;
        QVERIFY2(rig.prepareAll(&error), qPrintable(error));
        PageWalker walker(rig);
        walker.expectFocusOnPage();
        walker.checkPage(
            u"/livePlayer guide"_s, [&] { QVERIFY(rig.openLive()); },
            [&] {
                QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<EpgService>()->guides().isEmpty(), 10000);
                walker.checkDialog(u"/livePlayer EpgProgrammeDialog"_s, [&] {
                    // The bars come up with Menu when they have hidden.
                    QObject *layer = sceneItem(rig.window(), u"playerGestureLayer"_s);
                    if (layer && !layer->property("controlsVisible").toBool())
                        rig.key(Qt::Key_Menu);
                    pressOn(rig, u"programmeGuideButton"_s)();
                });
            });
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

TEST_CLASS_XVFB_DBUS(PagesSmokeDialogTest);
TEST_CLASS_XVFB_DBUS(PagesSmokeMediaDialogTest);
#include "tst_pagessmokedialogs.moc"
