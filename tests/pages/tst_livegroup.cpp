#include "homerig.h"
#include "library/records/librarytype.h"
#include "pages/home/live/livegroupctr.h"
#include "pages/home/live/livehomectr.h"
#include "support/fixtureserver.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "News" with two channels, "Sport" with one; a text list.
const QByteArray kLiveGroupTwoGroups = "News,#genre#\nN1,http://127.0.0.1:9/n1\nN2,http://127.0.0.1:9/n2\n"
                                       "Sport,#genre#\nS1,http://127.0.0.1:9/s1\n";

// A live library on a loopback list, with the drivers and the registry the live tab works in;
// what the group controllers showed as toasts and asked to open.
struct LiveGroupRig : HomeRig
{
    FixtureServer server;
    // The list answers 500 while set.
    bool listFails = false;
    LibraryBean library;
    QStringList toasts;
    struct Opening
    {
        int group;
        int channel;
        LiveListBean list;
    };
    QList<Opening> opened;

    LiveGroupRig()
        : HomeRig(true)
    {
    }

    bool prepare()
    {
        server.route("GET", u"/list.txt"_s, [this](const FixtureRequest &) {
            return listFails ? FixtureResponse::text("upstream trace: worker 7 down", 500)
                             : FixtureResponse::text(kLiveGroupTwoGroups);
        });
        if (!server.listen())
            return false;
        library = add(LibraryType::Iptv, u"tv"_s, 1, 0, server.url(u"/list.txt"_s).toString());
        return library.id.has_value();
    }

    qsizetype listRequests() const { return server.requestsTo(u"/list.txt"_s).size(); }

    LiveGroupCtr::Deps groupDeps()
    {
        LiveGroupCtr::Deps d;
        d.drivers = &drivers;
        d.toast = [this](const QString &m) { toasts << m; };
        d.openLivePlayer = [this](int g, int c, const LiveListBean &list) {
            opened << Opening{g, c, list};
            return true;
        };
        return d;
    }

    // The groups loaded the way the live tab loads them (the driver keeps the list).
    bool loadGroups()
    {
        LiveHomeCtr live(tabDeps());
        QSignalSpy content(&live, &HomeTabCtr::contentLoaded);
        live.loadLibraries();
        return (!content.isEmpty() || content.wait(10000)) && live.groupList().size() == 2;
    }
};

QStringList liveGroupChannelNames(const LiveGroupCtr &ctr)
{
    QStringList names;
    for (const LiveChannelBean &c : ctr.channelList())
        names << c.name;
    return names;
}

bool liveGroupLoad(LiveGroupCtr &ctr)
{
    QSignalSpy loaded(&ctr, &LiveGroupCtr::channelsLoaded);
    ctr.loadChannels();
    return !loaded.isEmpty() || loaded.wait(10000);
}

} // namespace

// The group pages of the live tab: their controllers, channels and the opening of a channel.
class LiveGroupCtrTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The tab registers one controller per group under its tag, each loading its group from the
    // list the tab read; they go when their pages have gone.
    void groupsRegisterUnderTheirTags()
    {
        LiveGroupRig rig;
        QVERIFY(rig.prepare());
        HomeTabDeps deps = rig.tabDeps();
        deps.registry = &rig.registry;
        LiveHomeCtr live(deps);
        QSignalSpy content(&live, &HomeTabCtr::contentLoaded);
        live.loadLibraries();
        QVERIFY(content.wait(10000));
        QCOMPARE(live.groupList().size(), 2);
        QCOMPARE(live.groupList().at(1).id, u"1"_s);
        const QString id = QString::number(rig.library.idValue());
        QCOMPARE(LiveGroupCtr::tagOf(rig.library.idValue(), 1), u"live="_s + id + u"&group=1"_s);

        auto *news = qobject_cast<LiveGroupCtr *>(live.attachGroup(0));
        auto *sport = qobject_cast<LiveGroupCtr *>(live.attachGroup(1));
        QVERIFY(news && sport);
        QCOMPARE(rig.registry.lookup<LiveGroupCtr>(u"live="_s + id + u"&group=0"_s), news);
        QCOMPARE(rig.registry.lookup<LiveGroupCtr>(u"live="_s + id + u"&group=1"_s), sport);
        // A second page of the same group shares its controller.
        QCOMPARE(live.attachGroup(1), sport);
        QTRY_COMPARE(news->state().status, KStatusType::MAIN);
        QTRY_COMPARE(sport->state().status, KStatusType::MAIN);
        QCOMPARE(liveGroupChannelNames(*news), (QStringList{u"N1"_s, u"N2"_s}));
        QCOMPARE(liveGroupChannelNames(*sport), QStringList{u"S1"_s});
        QCOMPARE(rig.listRequests(), 1);

        live.detachGroup(news->tag());
        live.detachGroup(sport->tag());
        // Removals come on a later turn, the one asked for and any wrong one alike.
        QTRY_VERIFY(!rig.registry.lookup<LiveGroupCtr>(u"live="_s + id + u"&group=0"_s));
        QCOMPARE(rig.registry.lookup<LiveGroupCtr>(u"live="_s + id + u"&group=1"_s), sport);
        live.detachGroup(sport->tag());
        QTRY_VERIFY(!rig.registry.lookup<LiveGroupCtr>(u"live="_s + id + u"&group=1"_s));
    }

    // A reload reads the list the driver keeps: no download; a group the list no longer has, or a
    // list the driver lost, shows the error view with the failure's text.
    void loadChannelsReadsTheKeptList_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("driverRebuilt");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("second group") << 1 << false << int(KStatusType::MAIN) << QStringList{u"S1"_s};
        QTest::newRow("past the end") << 2 << false << int(KStatusType::ERROR) << QStringList();
        QTest::newRow("driver rebuilt") << 0 << true << int(KStatusType::ERROR) << QStringList();
    }
    void loadChannelsReadsTheKeptList()
    {
        QFETCH(int, group);
        QFETCH(bool, driverRebuilt);
        QFETCH(int, status);
        QFETCH(QStringList, names);
        LiveGroupRig rig;
        QVERIFY(rig.prepare());
        QVERIFY(rig.loadGroups());
        QCOMPARE(rig.listRequests(), 1);
        if (driverRebuilt)
            rig.drivers.refreshDriver(rig.library);
        LiveGroupCtr ctr(rig.groupDeps(), rig.library, group);
        QCOMPARE(ctr.state().status, KStatusType::LOADING);
        QVERIFY(liveGroupLoad(ctr));
        QCOMPARE(int(ctr.state().status), status);
        QCOMPARE(liveGroupChannelNames(ctr), names);
        QCOMPARE(!ctr.state().errorMessage.value_or(QString()).isEmpty(), status == int(KStatusType::ERROR));
        // The pull-down refresh: the same answer, still without a request.
        QVERIFY(liveGroupLoad(ctr));
        QCOMPARE(int(ctr.state().status), status);
        QCOMPARE(rig.listRequests(), 1);
        QVERIFY(!ctr.loading());
    }

    // A tap opens the player with the whole list at (group, tapped cell); when the list cannot be
    // had the failure shows as a toast and nothing opens.
    void openChannel_data()
    {
        QTest::addColumn<bool>("listLost");
        QTest::addColumn<bool>("listFails");
        QTest::newRow("kept list") << false << false;
        QTest::newRow("lost, downloaded again") << true << false;
        QTest::newRow("lost, download fails") << true << true;
    }
    void openChannel()
    {
        QFETCH(bool, listLost);
        QFETCH(bool, listFails);
        LiveGroupRig rig;
        QVERIFY(rig.prepare());
        QVERIFY(rig.loadGroups());
        LiveGroupCtr ctr(rig.groupDeps(), rig.library, 1);
        QVERIFY(liveGroupLoad(ctr));
        if (listLost)
            rig.drivers.refreshDriver(rig.library);
        rig.listFails = listFails;
        QSignalSpy ended(&ctr, &LiveGroupCtr::channelOpened);
        ctr.openChannel(0);
        QVERIFY(!ended.isEmpty() || ended.wait(10000));
        QCOMPARE(rig.listRequests(), listLost ? 2 : 1);
        QCOMPARE(ended.constFirst().at(0).toBool(), !listFails);
        if (listFails) {
            QVERIFY(rig.opened.isEmpty());
            QCOMPARE(rig.toasts.size(), 1);
            QVERIFY(!rig.toasts.constFirst().isEmpty());
            // Said by cause, never the server's text.
            QVERIFY2(!rig.toasts.constFirst().contains(u"worker"_s), qPrintable(rig.toasts.constFirst()));
            return;
        }
        QVERIFY(rig.toasts.isEmpty());
        QCOMPARE(rig.opened.size(), 1);
        QCOMPARE(rig.opened.at(0).group, 1);
        QCOMPARE(rig.opened.at(0).channel, 0);
        QCOMPARE(rig.opened.at(0).list.libraryId, rig.library.idValue());
        QCOMPARE(rig.opened.at(0).list.groups->size(), 2);
        QCOMPARE(rig.opened.at(0).list.groups->at(1).channels->at(0).urls, QStringList{u"http://127.0.0.1:9/s1"_s});
    }
};

TEST_CLASS(LiveGroupCtrTest);

#include "tst_livegroup.moc"
