/*
 * Opens settings, library and history pages, one route per data row, and fails the row when the
 * page walker holds any fault. Each row builds its own rig and keeps one order: start to the home
 * page, store the entries, wait for a quiet log, then create the walker and push the route.
 */
#include "pages_smoke/pagewalker.h"
#include "pages_smoke/routefixtures.h"
#include "pages_smoke/smokerig.h"
#include "support/testregistry.h"

using namespace Qt::StringLiterals;

// The settings pages and their lists, two entries in each, the assistant's key in the keyring.
class PagesSmokeSettingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void settingPages_data()
    {
        QTest::addColumn<QString>("route");
        // The route serves as both row tag and value, so a failure names its page.
        for (const char *route : {"/setting", "/homeSetting", "/aiSetting", "/danMuApi", "/epgApi", "/cmsParseApi"})
            QTest::newRow(route) << QString::fromLatin1(route);
    }
    void settingPages()
    {
        QFETCH(QString, route);
        SmokeRig rig;
        QVERIFY(rig.startToHome());
        storeTwoApiSourcesEach(rig);
        QVERIFY(storeAssistantKey(rig));
        waitForQuietLog();
        PageWalker walker(rig);
        walker.checkPage(route, pushRoute(rig, route));
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

// The library pages over three stored libraries, and the history page over three rows.
class PagesSmokeLibraryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void libraryPages_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("args");
        QTest::newRow("/library") << u"/library"_s << QVariantMap{};
        QTest::newRow("/libraryBatch") << u"/libraryBatch"_s << QVariantMap{};
        // {libraryId} is filled with the stored Emby library's id.
        QTest::newRow("/libraryEdit edit")
            << u"/libraryEdit"_s << QVariantMap{{u"libraryType"_s, 3}, {u"libraryId"_s, 0}};
        QTest::newRow("/libraryEdit new") << u"/libraryEdit"_s << QVariantMap{{u"libraryType"_s, 5}};
        QTest::newRow("/history") << u"/history"_s << QVariantMap{};
    }
    void libraryPages()
    {
        QFETCH(QString, route);
        QFETCH(QVariantMap, args);
        SmokeRig rig;
        QVERIFY(rig.startToHome());
        const auto emby = storeThreeLibraries(rig);
        // QVERIFY leaves the slot on failure, so *emby is read only when it holds a value.
        QVERIFY(emby);
        QVERIFY(storeThreeHistoryRows(rig, *emby));
        // The id exists only after storing, so the edit row's 0 is replaced here in this run's
        // local copy; "/libraryEdit new" has no such key and stays without one.
        if (args.contains(u"libraryId"_s))
            args.insert(u"libraryId"_s, emby->idValue());
        waitForQuietLog();
        PageWalker walker(rig);
        // Named by tag, not route, because two rows share "/libraryEdit".
        walker.checkPage(QString::fromLatin1(QTest::currentDataTag()), pushRoute(rig, route, args));
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

TEST_CLASS_XVFB_DBUS(PagesSmokeSettingTest);
TEST_CLASS_XVFB_DBUS(PagesSmokeLibraryTest);
#include "tst_pagessmokesetting.moc"
