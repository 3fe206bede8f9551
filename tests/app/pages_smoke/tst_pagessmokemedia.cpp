#include "pages_smoke/pagewalker.h"
#include "pages_smoke/routefixtures.h"
#include "support/testregistry.h"

using namespace Qt::StringLiterals;

// The home page in both frames, each tab shown in turn, over a fake Emby, a served live list and
// a local folder.
class PagesSmokeHomeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyTab_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void everyTab()
    {
        QFETCH(bool, tv);
        SmokeMediaRig rig;
        QString error;
        QVERIFY2(rig.prepareAll(&error), qPrintable(error));
        auto *settings = rig.registry.lookup<SettingService>();
        HomeSettingBean all;
        all.show_history = true;
        all.show_library = true;
        all.show_audiobook = true;
        settings->saveHomeSetting(all);
        settings->setTvMode(tv);
        HomeCtr *home = rig.reloadHome();
        QVERIFY(home);
        const QStringList tabs = home->tabNames();
        QVERIFY2(tabs.size() >= 7, qPrintable(tabs.join(u' ')));
        waitForQuietLog();
        PageWalker walker(rig);
        // Each tab chosen as a keyboard user does: Enter on its side bar entry or chip.
        for (int i = 0; i < tabs.size(); ++i) {
            pressOn(rig, (tv ? u"tabChip_"_s : u"sideItem_"_s) + tabs.at(i))();
            QTRY_COMPARE(home->currentIndex(), i);
            walker.checkShown(u"/home %1 %2"_s.arg(tv ? u"tv"_s : u"desktop"_s, tabs.at(i)));
        }
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

// The video pages through their openers, the search page for videos and for music, and the live
// player on a served channel.
class PagesSmokeVideoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mediaPages_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("/videoDetail") << 0;
        QTest::newRow("/videoPlay") << 1;
        QTest::newRow("/search vod") << 2;
        QTest::newRow("/search music") << 3;
        QTest::newRow("/livePlayer") << 4;
    }
    void mediaPages()
    {
        QFETCH(int, which);
        SmokeMediaRig rig;
        QString error;
        QVERIFY2(rig.prepareAll(&error), qPrintable(error));
        PageWalker walker(rig);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        switch (which) {
        case 0:
            walker.checkPage(name, [&] { rig.openSeries(); });
            break;
        case 1:
            walker.expectFocusOnPage();
            walker.checkPage(name, [&] { rig.forcePlay(); });
            break;
        case 2:
            walker.checkPage(name, pushRoute(rig, u"/search"_s,
                                             {{u"searchType"_s, u"vod"_s}, {u"searchKey"_s, u"Arrival"_s}}));
            break;
        case 3:
            walker.checkPage(name, pushRoute(rig, u"/search"_s,
                                             {{u"searchType"_s, u"music"_s}, {u"searchKey"_s, u"晴天"_s}}));
            break;
        default:
            walker.expectFocusOnPage();
            walker.checkPage(name, [&] { QVERIFY(rig.openLive()); });
            break;
        }
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

TEST_CLASS_XVFB_DBUS(PagesSmokeHomeTest);
TEST_CLASS_XVFB_DBUS(PagesSmokeVideoTest);
#include "tst_pagessmokemedia.moc"
