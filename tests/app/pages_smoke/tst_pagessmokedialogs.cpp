#include "pages_smoke/pagewalker.h"
#include "pages_smoke/routefixtures.h"
#include "pages_smoke/smokerig.h"
#include "support/testregistry.h"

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

// The dialogs over the fakes: the home page's library chooser and assistant sheet, and the
// episode panel of the video page, opened from its bottom bar.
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
