/*
 * Tests the controllers behind the home settings page and the three address list pages without a
 * window, by calling them directly and reading back the store, the toasts and the signals.
 * SubpagesRig holds one SettingService that is shared by everything in a test, so what a
 * controller saves is seen by the home controllers, the guide service and the exchange functions.
 * Stored data is usually put in place first, then the controller is created and started, then it
 * is changed. Helpers choose the controller or the stored list by Kind, which lets one test body
 * run over all three lists.
 */
#include "app/settings/apisourcectr.h"
#include "app/settings/homesettingctr.h"
#include "core/i18n/languageservice.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "core/settings/settingservice.h"
#include "exchange/apisourceexchange.h"
#include "player/liveplay/epgservice.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/shell/toastservice.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The open home page and its video tab, counting what the stored home settings make them do:
// rebuilds of the tab list and reloads of the video tab's libraries.
struct HomeFollowers
{
    std::unique_ptr<HomeCtr> home;
    std::unique_ptr<VodHomeCtr> vod;
    int homeCalls = 0;
    int vodCalls = 0;

    // The callbacks capture this, so the object must stay at its address while they are connected.
    // Each sender is also the context object, so its connection ends with it. The settings are
    // held by pointer and have to outlive both controllers.
    explicit HomeFollowers(SettingService &settings)
    {
        HomeCtr::Deps deps;
        deps.settings = &settings;
        home = std::make_unique<HomeCtr>(std::move(deps));
        HomeTabDeps tab;
        tab.settings = &settings;
        vod = std::make_unique<VodHomeCtr>(std::move(tab));
        QObject::connect(home.get(), &HomeCtr::tabsChanged, home.get(), [this] { ++homeCalls; });
        QObject::connect(vod.get(), &HomeTabCtr::currentLibraryChanged, vod.get(), [this] { ++vodCalls; });
    }
};

struct SubpagesRig
{
    // Members are built in declaration order and destroyed in reverse, so xdg is in place before
    // the settings are constructed and goes away after them. Keep it first.
    TempXdg xdg;
    SettingService settings;
    LanguageService language{nullptr};
    ToastService toast;
    QStringList toasts;

    SubpagesRig()
    {
        // init() is a coroutine; waitFor() runs the event loop until it has finished, so no test
        // touches settings that are still loading.
        QCoro::waitFor(settings.init());
        // The expected toasts and field errors are Chinese texts, so the language is fixed before
        // any controller can produce one.
        language.setLanguage(u"zh_CN"_s);
        // Keeps every message in order, so a test can check the texts, their number and also that
        // none was shown. The callback captures this, so a rig must not be moved.
        QObject::connect(&toast, &ToastService::toastRequested, &toast, [this](const QString &m) { toasts << m; });
    }

    // Writes the text straight to the store, past the typed save functions. This allows records
    // those would not write, such as an object without fields or with a wrong value type. Tests
    // call it before they create the controller.
    void storeRaw(const QString &key, const QString &text)
    {
        settings.store()->setValue(key, text);
        settings.store()->sync();
    }
    QString raw(const QString &key) const { return settings.store()->value(key).toString(); }

    // onStart() is called by hand because no page does it here. The controller keeps pointers into
    // the rig, so it must be destroyed first, which holds for a local declared after the rig.
    std::unique_ptr<HomeSettingCtr> homeCtr()
    {
        auto ctr = std::make_unique<HomeSettingCtr>(HomeSettingCtr::Deps{&settings, &toast});
        ctr->onStart();
        return ctr;
    }

    // The three controllers take the same Deps, so one template builds them all. Without an
    // EpgService the pointer is null, and saving still works, as the address tests show for each
    // kind.
    template<typename Ctr>
    std::unique_ptr<Ctr> apiCtr(EpgService *epg = nullptr)
    {
        auto ctr = std::make_unique<Ctr>(ApiSourceCtr::Deps{&settings, &toast, epg});
        ctr->onStart();
        return ctr;
    }
};

// Builds a record with exactly the listed tabs on, plus show_trend, which does not count as a tab:
// {show_vod, show_live} gives two tabs. The seven tab flags are cleared first, so the defaults of
// the record play no part. A new tab flag has to join that loop, or its default would change the
// count.
HomeSettingBean homeTabs(std::initializer_list<bool HomeSettingBean::*> on)
{
    HomeSettingBean b;
    b.show_trend = true;
    for (bool HomeSettingBean::*flag :
         {&HomeSettingBean::show_vod, &HomeSettingBean::show_live, &HomeSettingBean::show_folder,
          &HomeSettingBean::show_history, &HomeSettingBean::show_library, &HomeSettingBean::show_music,
          &HomeSettingBean::show_audiobook})
        b.*flag = false;
    for (bool HomeSettingBean::*flag : on)
        b.*flag = true;
    return b;
}

// Keeps order and duplicates, since the tests compare positions and repeated addresses as well.
QStringList subpageUrls(const QList<ApiSourceEntry> &entries)
{
    QStringList out;
    for (const ApiSourceEntry &e : entries)
        out << e.url;
    return out;
}

// A template because the parse list has a bean type of its own; it needs nothing but a url member.
template<typename Bean>
QStringList subpageBeanUrls(const QList<Bean> &beans)
{
    QStringList out;
    for (const Bean &b : beans)
        out << b.url;
    return out;
}

// Asks the service and not the controller, so a match proves that the change was saved and not
// merely shown. The switch has no default, which lets the compiler point out a Kind that was added
// but not handled.
QStringList subpageStoredUrls(const SettingService &settings, ApiSourceCtr::Kind kind)
{
    switch (kind) {
    case ApiSourceCtr::Kind::DanMu:
        return subpageBeanUrls(settings.getDanMuApiList());
    case ApiSourceCtr::Kind::Epg:
        return subpageBeanUrls(settings.getEpgApiList());
    case ApiSourceCtr::Kind::CmsParse:
        return subpageBeanUrls(settings.getCmsParseApiList());
    }
    return {};
}

// The guide service is passed on for Epg alone and ignored for the other kinds.
std::unique_ptr<ApiSourceCtr> subpageCtrOf(SubpagesRig &rig, ApiSourceCtr::Kind kind, EpgService *epg = nullptr)
{
    switch (kind) {
    case ApiSourceCtr::Kind::DanMu:
        return rig.apiCtr<DanMuApiCtr>();
    case ApiSourceCtr::Kind::Epg:
        return rig.apiCtr<EpgApiCtr>(epg);
    case ApiSourceCtr::Kind::CmsParse:
        return rig.apiCtr<CmsParseApiCtr>();
    }
    return nullptr;
}

} // namespace

// QTest columns carry their values in QVariant, so both types must be known to the meta type
// system. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(ApiSourceCtr::Kind)
Q_DECLARE_METATYPE(HomeSettingBean)

// The home settings page and the three source list pages, on their controllers.
class SettingSubpagesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void twoTabsStayOn_data()
    {
        QTest::addColumn<HomeSettingBean>("start");
        QTest::addColumn<QString>("setter");
        QTest::addColumn<bool>("value");
        QTest::addColumn<bool>("refused");
        using B = HomeSettingBean;
        // The limit is two tabs after the change. Two on minus one leaves 1, which is refused;
        // three on minus one leaves 2, which is allowed. Turning trend off leaves both tabs on, so
        // it passes too.
        const B two = homeTabs({&B::show_vod, &B::show_live});
        const B three = homeTabs({&B::show_vod, &B::show_live, &B::show_history});
        QTest::newRow("two on, first off") << two << u"setShowVod"_s << false << true;
        QTest::newRow("two on, second off") << two << u"setShowLive"_s << false << true;
        QTest::newRow("two on, a third on") << two << u"setShowMusic"_s << true << false;
        QTest::newRow("two on, trend off") << two << u"setShowTrend"_s << false << false;
        QTest::newRow("three on, one off") << three << u"setShowHistory"_s << false << false;
    }
    void twoTabsStayOn()
    {
        QFETCH(HomeSettingBean, start);
        QFETCH(QString, setter);
        QFETCH(bool, value);
        QFETCH(bool, refused);
        SubpagesRig rig;
        rig.settings.saveHomeSetting(start);
        // Created before the change, so that both listeners are connected when it is stored.
        HomeFollowers open(rig.settings);
        auto ctr = rig.homeCtr();
        QCOMPARE(ctr->setting(), start);
        // Attached after the controller has started, so only the signal of the change itself is
        // counted.
        QSignalSpy redrawn(ctr.get(), &HomeSettingCtr::settingChanged);

        // Calling the setter by name lets a data row carry it as text. A misspelt name makes
        // invokeMethod() return false, which fails here and is not mistaken for a refusal.
        QVERIFY(QMetaObject::invokeMethod(ctr.get(), setter.toLatin1().constData(), Q_ARG(bool, value)));
        QCOMPARE(rig.toasts, refused ? QStringList{u"至少开启两个Tab"_s} : QStringList{});
        // A refused change still redraws the switch and stores the record it kept.
        QCOMPARE(redrawn.size(), 1);
        QCOMPARE(rig.settings.getHomeSetting(), ctr->setting());
        QCOMPARE(ctr->setting() == start, refused);
        // The home page rebuilds its tabs once per store, even when the record is the same, so a
        // refused row also gives 1. The video tab reacts to the trend row alone: 1 and 1 there, 1
        // and 0 in the other rows.
        QCOMPARE(open.homeCalls, 1);
        QCOMPARE(open.vodCalls, setter == u"setShowTrend"_s ? 1 : 0);
    }

    void storedRecordReads_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        // No record and an empty record differ. Without a record the defaults apply, with history,
        // library and audiobook off. In an empty object each missing field reads as true, so these
        // three are on. A value of the wrong type discards the whole record and brings the
        // defaults back.
        QTest::newRow("absent: defaults")
            << QVariant()
            << u"{\"show_trend\":true,\"show_vod\":true,\"show_live\":true,\"show_folder\":true,"
               "\"show_music\":true,\"show_history\":false,\"show_library\":false,\"show_audiobook\":false}"_s;
        QTest::newRow("empty object: seven tabs and trend")
            << QVariant(u"{}"_s)
            << u"{\"show_trend\":true,\"show_vod\":true,\"show_live\":true,\"show_folder\":true,"
               "\"show_music\":true,\"show_history\":true,\"show_library\":true,\"show_audiobook\":true}"_s;
        QTest::newRow("not booleans: defaults") << QVariant(u"{\"show_vod\":\"yes\"}"_s)
                                                << u"{\"show_trend\":true,\"show_vod\":true,\"show_live\":true,"
                                                   "\"show_folder\":true,\"show_music\":true,\"show_history\":false,"
                                                   "\"show_library\":false,\"show_audiobook\":false}"_s;
    }
    void storedRecordReads()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        SubpagesRig rig;
        // An invalid QVariant stands for a key that was never written, so nothing is stored in
        // that row.
        if (stored.isValid())
            rig.storeRaw(u"home_setting"_s, stored.toString());
        auto ctr = rig.homeCtr();
        // Compared as text, which checks the order of the keys along with their values.
        QCOMPARE(QString::fromUtf8(ctr->setting().toJsonText()), expected);
        // Eight fields are on but the count is 7, because trend is not a tab.
        if (stored == QVariant(u"{}"_s))
            QCOMPARE(ctr->setting().visibleTabCount(), 7);
        // The first change writes the record the page shows, in its key order.
        ctr->setShowTrend(true);
        // Trend is already true in all three rows, so the call alters no value and still writes
        // the full record. That replaces the absent, empty or unusable text with what the page
        // shows.
        QCOMPARE(rig.raw(u"home_setting"_s), expected);
    }

    void homePageSeesEveryChange()
    {
        SubpagesRig rig;
        // No home page registered: changes are stored all the same.
        {
            auto ctr = rig.homeCtr();
            ctr->setShowHistory(true);
            QVERIFY(rig.settings.getHomeSetting().show_history);
        }
        // Held by pointer so that the home page can be destroyed halfway through the test.
        auto open = std::make_unique<HomeFollowers>(rig.settings);
        int homeCalls = 0;
        // Counts in a local variable, because the counter inside HomeFollowers is gone once that
        // object is destroyed and the last check still needs a number.
        QObject::connect(open->home.get(), &HomeCtr::tabsChanged, open->home.get(), [&homeCalls] { ++homeCalls; });
        auto ctr = rig.homeCtr();
        QCOMPARE(homeCalls, 0); // opening the page changes nothing
        ctr->setShowMusic(false);
        // The second identical call and setShowVod(true) alter nothing, yet each is stored and
        // announced, so four calls give 4 and not 2. Enough tabs stay on for none of them to be
        // refused.
        ctr->setShowMusic(false);
        ctr->setShowTrend(false);
        ctr->setShowVod(true);
        QCOMPARE(homeCalls, 4);
        QVERIFY(rig.toasts.isEmpty());
        // Once the home page is gone nobody is asked.
        open.reset();
        ctr->setShowLive(false);
        // The count stays at 4 because the listener no longer exists, while the change itself is
        // still stored.
        QCOMPARE(homeCalls, 4);
        QVERIFY(!rig.settings.getHomeSetting().show_live);
    }

    void addressesAreCleaned_data()
    {
        QTest::addColumn<ApiSourceCtr::Kind>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        using K = ApiSourceCtr::Kind;
        QTest::newRow("danmaku: every trailing slash") << K::DanMu << u"http://x//"_s << u"http://x"_s;
        QTest::newRow("danmaku: blank after the slash") << K::DanMu << u"http://x/ "_s << u"http://x/"_s;
        QTest::newRow("danmaku: blanks around")
            << K::DanMu << u"  https://d.example/api  "_s << u"https://d.example/api"_s;
        QTest::newRow("epg: trailing slash") << K::Epg << u"http://e/guide.xml/"_s << u"http://e/guide.xml"_s;
        // Parse addresses lose the blanks around them but keep a final slash, unlike the other two
        // kinds.
        QTest::newRow("cms: query prefix kept") << K::CmsParse << u"http://p?url="_s << u"http://p?url="_s;
        QTest::newRow("cms: slash kept, trimmed") << K::CmsParse << u" http://p/parse/ "_s << u"http://p/parse/"_s;
    }
    void addressesAreCleaned()
    {
        QFETCH(ApiSourceCtr::Kind, kind);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        SubpagesRig rig;
        auto ctr = subpageCtrOf(rig, kind);
        // Index -1 adds an entry; an index from 0 up edits that row. The same arguments go to each
        // kind, including a user agent that only the parse list stores.
        QVERIFY(ctr->saveEntry(-1, u" 名字 "_s, typed, u"  UA/1 "_s));
        QCOMPARE(subpageStoredUrls(rig.settings, kind), QStringList{stored});
        QCOMPARE(rig.toasts, QStringList{u"添加成功"_s});
        // The name as typed; the user agent trimmed; a new danmaku or EPG entry has type 1.
        switch (kind) {
        case ApiSourceCtr::Kind::DanMu:
            // Compared as raw text to fix the key order and to show that no user agent is written
            // for this list, although one was passed.
            QCOMPARE(rig.raw(u"danmu_apis"_s), u"[{\"name\":\" 名字 \",\"url\":\"%1\",\"type\":1}]"_s.arg(stored));
            break;
        case ApiSourceCtr::Kind::Epg:
            QCOMPARE(rig.settings.getEpgApiList().first(), (EpgApiBean{u" 名字 "_s, stored, 1}));
            break;
        case ApiSourceCtr::Kind::CmsParse:
            QCOMPARE(rig.settings.getCmsParseApiList().first(), (CmsParseApiBean{u" 名字 "_s, stored, u"UA/1"_s}));
            break;
        }
    }

    void badFieldsStoreNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("urlError");
        // Each row has one bad field. An empty error text means that the field was accepted, so
        // the rows also show that the good field is not blamed.
        QTest::newRow("blank name") << u"   "_s << u"http://x"_s << u"请输入名称"_s << QString();
        QTest::newRow("ftp") << u"a"_s << u"ftp://x"_s << QString() << u"服务器地址不合法"_s;
        QTest::newRow("no scheme") << u"a"_s << u"x.example/api"_s << QString() << u"服务器地址不合法"_s;
        QTest::newRow("blank address") << u"a"_s << u"  "_s << QString() << u"请输入服务器地址"_s;
    }
    void badFieldsStoreNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, nameError);
        QFETCH(QString, urlError);
        SubpagesRig rig;
        // The stored entry has type 1 and could be edited, so a refused edit below is due to the
        // fields and not to the type.
        rig.settings.saveDanMuApiList({DanMuApiBean{u"old"_s, u"http://old"_s, 1}});
        auto ctr = rig.apiCtr<DanMuApiCtr>();
        QCOMPARE(ctr->validateName(name), nameError);
        QCOMPARE(ctr->validateServiceUrl(url), urlError);
        // saveEntry() checks the fields itself, for adding and for editing, and does not rely on
        // the caller having asked the validators. The reason for the refusal comes from the
        // validators; no toast is shown.
        QVERIFY(!ctr->saveEntry(-1, name, url, {}));
        QVERIFY(!ctr->saveEntry(0, name, url, {}));
        QCOMPARE(subpageUrls(ctr->entries()), QStringList{u"http://old"_s});
        QCOMPARE(rig.settings.getDanMuApiList().first().name, u"old"_s);
        QVERIFY(rig.toasts.isEmpty());
    }

    void sameUrlReplacesInPlace()
    {
        SubpagesRig rig;
        rig.settings.saveEpgApiList({EpgApiBean{u"a"_s, u"http://a"_s, 1}, EpgApiBean{u"b"_s, u"http://b"_s, 1},
                                     EpgApiBean{u"c"_s, u"http://c"_s, 1}});
        auto ctr = rig.apiCtr<EpgApiCtr>();
        // Watches the model and fails the test when its row signals do not match its contents. It
        // is declared after the controller, so it is gone before the model is.
        QAbstractItemModelTester tester(ctr->apis(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A new entry with a stored url takes that entry's place.
        QVERIFY(ctr->saveEntry(-1, u"B2"_s, u"http://b/"_s, {}));
        QCOMPARE(ctr->entries().size(), 3);
        QCOMPARE(ctr->entries().at(1).name, u"B2"_s);
        // An edit that keeps its url stays where it is.
        QVERIFY(ctr->saveEntry(2, u"C2"_s, u"http://c"_s, {}));
        QCOMPARE(ctr->entries().at(2).name, u"C2"_s);
        // An edit to another row's url is shown once, in that row's place.
        QVERIFY(ctr->saveEntry(2, u"A2"_s, u"http://a"_s, {}));
        QCOMPARE(subpageUrls(ctr->entries()), (QStringList{u"http://a"_s, u"http://b"_s}));
        QCOMPARE(ctr->entries().at(0).name, u"A2"_s);
        QCOMPARE(subpageStoredUrls(rig.settings, ApiSourceCtr::Kind::Epg), (QStringList{u"http://a"_s, u"http://b"_s}));
        // Edits and replacements show the same toast as a new entry.
        QCOMPARE(rig.toasts, (QStringList{u"添加成功"_s, u"添加成功"_s, u"添加成功"_s}));
        ctr->remove(0);
        QCOMPARE(rig.toasts.last(), u"删除成功"_s);
        QCOMPARE(subpageStoredUrls(rig.settings, ApiSourceCtr::Kind::Epg), QStringList{u"http://b"_s});
    }

    void typeZeroRowsOpenNothing()
    {
        SubpagesRig rig;
        // The first entry has no type, which reads as 0 and makes it closed; the second has type
        // 1. Index 2 lies past the end and is answered with false.
        rig.storeRaw(
            u"danmu_apis"_s,
            u"[{\"name\":\"read\",\"url\":\"http://r\"},{\"name\":\"made\",\"url\":\"http://m\",\"type\":1}]"_s);
        rig.storeRaw(u"cms_parse_apis"_s, u"[{\"name\":\"p\",\"url\":\"http://p?u=\",\"userAgent\":\"\"}]"_s);
        auto danmu = rig.apiCtr<DanMuApiCtr>();
        QVERIFY(!danmu->canOpen(0));
        QVERIFY(danmu->canOpen(1));
        QVERIFY(!danmu->canOpen(2));
        QVERIFY(!danmu->apis()->data(danmu->apis()->index(0), ApiSourceListModel::OpenableRole).toBool());
        // Nor can it be changed through the dialog.
        QVERIFY(!danmu->saveEntry(0, u"x"_s, u"http://x"_s, {}));
        QCOMPARE(danmu->entries().at(0).name, u"read"_s);
        auto cms = rig.apiCtr<CmsParseApiCtr>();
        // Parse entries have no type field, so the rule does not apply to them.
        QVERIFY(cms->canOpen(0));
        QVERIFY(rig.toasts.isEmpty());
    }

    void epgChangesReloadTheGuideService()
    {
        SubpagesRig rig;
        EpgService::Deps deps;
        deps.settings = &rig.settings;
        // Declared before the controller that keeps a pointer to it, so it is destroyed after it.
        EpgService epg(deps);
        // Loads the empty list once as a starting point. The spy is attached afterwards, so this
        // load is not counted.
        QCoro::waitFor(epg.reloadApis());
        QVERIFY(epg.sources().isEmpty());
        QSignalSpy dropped(&epg, &EpgService::guidesChanged);
        auto ctr = rig.apiCtr<EpgApiCtr>(&epg);
        QVERIFY(ctr->saveEntry(-1, u"g"_s, u"http://127.0.0.1:1/guide.xml"_s, {}));
        // Read right after the save without waiting, so the service must have taken over the new
        // list before saveEntry() returns.
        QCOMPARE(subpageBeanUrls(epg.sources()), QStringList{u"http://127.0.0.1:1/guide.xml"_s});
        QVERIFY(ctr->saveEntry(0, u"g"_s, u"http://127.0.0.1:2/guide.xml"_s, {}));
        QCOMPARE(subpageBeanUrls(epg.sources()), QStringList{u"http://127.0.0.1:2/guide.xml"_s});
        ctr->remove(0);
        QVERIFY(epg.sources().isEmpty());
        // One signal each for adding, editing and removing.
        QCOMPARE(dropped.size(), 3);
        // The other lists leave the guide service alone.
        auto danmu = rig.apiCtr<DanMuApiCtr>();
        QVERIFY(danmu->saveEntry(-1, u"d"_s, u"http://d"_s, {}));
        QCOMPARE(dropped.size(), 3);
    }

    void draggedCmsEntryIsStoredInItsPlace()
    {
        SubpagesRig rig;
        rig.settings.saveCmsParseApiList({CmsParseApiBean{u"a"_s, u"http://a="_s, {}},
                                          CmsParseApiBean{u"b"_s, u"http://b="_s, {}},
                                          CmsParseApiBean{u"c"_s, u"http://c="_s, {}}});
        auto ctr = rig.apiCtr<CmsParseApiCtr>();
        QAbstractItemModelTester tester(ctr->apis(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy moved(ctr->apis(), &QAbstractItemModel::rowsMoved);
        // The second argument is the final position, not the row to insert before: a, b, c becomes
        // b, c, a. The model reports it as one move and not as a removal plus an insertion, so a
        // view can keep its items.
        ctr->move(0, 2);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(subpageStoredUrls(rig.settings, ApiSourceCtr::Kind::CmsParse),
                 (QStringList{u"http://b="_s, u"http://c="_s, u"http://a="_s}));
        // From b, c, a the last row goes to position 1, which gives b, a, c. This covers the
        // upward direction.
        ctr->move(2, 1);
        QCOMPARE(subpageStoredUrls(rig.settings, ApiSourceCtr::Kind::CmsParse),
                 (QStringList{u"http://b="_s, u"http://a="_s, u"http://c="_s}));
        // Position 7 is past the three rows, so the call is ignored and not cut down to the last
        // row.
        ctr->move(1, 7);
        QCOMPARE(subpageUrls(ctr->entries()), (QStringList{u"http://b="_s, u"http://a="_s, u"http://c="_s}));
        QVERIFY(rig.toasts.isEmpty());
        // The other lists keep their order.
        rig.settings.saveDanMuApiList({DanMuApiBean{u"a"_s, u"http://a"_s, 1}, DanMuApiBean{u"b"_s, u"http://b"_s, 1}});
        auto danmu = rig.apiCtr<DanMuApiCtr>();
        danmu->move(0, 1);
        QCOMPARE(subpageStoredUrls(rig.settings, ApiSourceCtr::Kind::DanMu),
                 (QStringList{u"http://a"_s, u"http://b"_s}));
    }

    void receivedEntriesMerge_data()
    {
        QTest::addColumn<ApiSourceCtr::Kind>("kind");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QStringList>("expected");
        using K = ApiSourceCtr::Kind;
        const QString builtIn = SettingService::defaultDanmakuEndpoint();
        for (K kind : {K::DanMu, K::Epg, K::CmsParse}) {
            const char *k = kind == K::DanMu ? "danmaku" : kind == K::Epg ? "epg" : "cms";
            // Received addresses are compared with the list as it was before the merge, not with
            // each other, so both copies of a new one are stored.
            QTest::addRow("%s: two with one new url both stored", k)
                << kind << QStringList{u"http://a"_s} << QStringList{u"http://n"_s, u"http://n"_s}
                << QStringList{u"http://a"_s, u"http://n"_s, u"http://n"_s};
            QTest::addRow("%s: a stored url skipped", k)
                << kind << QStringList{u"http://a"_s, u"http://b"_s} << QStringList{u"http://b"_s, u"http://c"_s}
                << QStringList{u"http://a"_s, u"http://b"_s, u"http://c"_s};
            QTest::addRow("%s: nothing stored yet", k)
                << kind << QStringList{} << QStringList{u"http://c"_s} << QStringList{u"http://c"_s};
        }
        // A merge also drops the default endpoint from the stored list, by exact match: the copy
        // with an extra slash stays. Three stored entries become two, and the received one follows
        // them.
        QTest::newRow("danmaku: the default endpoint gone after a merge")
            << K::DanMu << QStringList{builtIn, u"http://a"_s, builtIn + u"/"_s} << QStringList{u"http://c"_s}
            << QStringList{u"http://a"_s, builtIn + u"/"_s, u"http://c"_s};
    }
    void receivedEntriesMerge()
    {
        QFETCH(ApiSourceCtr::Kind, kind);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, received);
        QFETCH(QStringList, expected);
        SubpagesRig rig;
        // Both bean types are filled for every kind because the lists differ in type; the switch
        // then uses the matching pair.
        QList<ApiSourceBean> storedSources, receivedSources;
        QList<CmsParseApiBean> storedParse, receivedParse;
        for (const QString &u : stored) {
            storedSources << ApiSourceBean{u"stored"_s, u, 1};
            storedParse << CmsParseApiBean{u"stored"_s, u, {}};
        }
        for (const QString &u : received) {
            receivedSources << ApiSourceBean{u"received"_s, u, 1};
            receivedParse << CmsParseApiBean{u"received"_s, u, {}};
        }
        EpgService::Deps deps;
        deps.settings = &rig.settings;
        EpgService epg(deps);
        switch (kind) {
        case ApiSourceCtr::Kind::DanMu:
            rig.settings.saveDanMuApiList(storedSources);
            ApiSourceExchange::saveReceivedDanMuApis(rig.settings, receivedSources);
            // Looks at the stored text itself, not at what the getter returns. The closing quote
            // is part of the search, so an address that goes on after the endpoint, as with the
            // extra slash, does not match.
            QCOMPARE(rig.settings.store()
                         ->value(u"danmu_apis"_s)
                         .toString()
                         .contains(SettingService::defaultDanmakuEndpoint() + u"\""_s),
                     false);
            break;
        case ApiSourceCtr::Kind::Epg:
            rig.settings.saveEpgApiList(storedSources);
            // Loads the stored list first, so the service starts from the state before the merge.
            QCoro::waitFor(epg.reloadApis());
            ApiSourceExchange::saveReceivedEpgApis(rig.settings, receivedSources, &epg);
            // The guide service reads the merged list at once.
            QCOMPARE(subpageBeanUrls(epg.sources()), expected);
            break;
        case ApiSourceCtr::Kind::CmsParse:
            rig.settings.saveCmsParseApiList(storedParse);
            ApiSourceExchange::saveReceivedCmsParseApis(rig.settings, receivedParse);
            break;
        }
        QCOMPARE(subpageStoredUrls(rig.settings, kind), expected);
        // A received entry with a stored url leaves the stored one as it was.
        if (kind == ApiSourceCtr::Kind::CmsParse) {
            // The names tell where an entry came from. With a and b stored and b and c received, b
            // must still be named "stored" and only c "received".
            for (const CmsParseApiBean &b : rig.settings.getCmsParseApiList())
                QCOMPARE(b.name, stored.contains(b.url) ? u"stored"_s : u"received"_s);
        }
    }

    void sendDialogLoad()
    {
        SubpagesRig rig;
        // Each empty list gives an empty result and a toast of its own, so three calls leave three
        // messages.
        QVERIFY(ApiSourceExchange::loadSendDanMuApis(rig.settings, &rig.toast).isEmpty());
        QVERIFY(ApiSourceExchange::loadSendEpgApis(rig.settings, &rig.toast).isEmpty());
        QVERIFY(ApiSourceExchange::loadSendCmsParseApis(rig.settings, &rig.toast).isEmpty());
        QCOMPARE(rig.toasts, (QStringList{u"暂无数据"_s, u"暂无数据"_s, u"暂无数据"_s}));
        rig.toasts.clear();
        // Only the built-in endpoint stored: nothing to send either.
        rig.settings.saveDanMuApiList({DanMuApiBean{u"d"_s, SettingService::defaultDanmakuEndpoint(), 1}});
        // The endpoint is filtered out before the check for an empty list, so a list with nothing
        // else gives the same message as an empty one.
        QVERIFY(ApiSourceExchange::loadSendDanMuApis(rig.settings, &rig.toast).isEmpty());
        QCOMPARE(rig.toasts, QStringList{u"暂无数据"_s});
        rig.toasts.clear();
        rig.settings.saveCmsParseApiList({CmsParseApiBean{u"b"_s, u"http://b="_s, {}},
                                          CmsParseApiBean{u"a"_s, u"http://a="_s, {}}});
        // Entries come back in stored order, b before a, and without a toast.
        QCOMPARE(subpageBeanUrls(ApiSourceExchange::loadSendCmsParseApis(rig.settings, &rig.toast)),
                 (QStringList{u"http://b="_s, u"http://a="_s}));
        QVERIFY(rig.toasts.isEmpty());
    }
};

TEST_CLASS(SettingSubpagesTest);
#include "tst_settingsubpages.moc"
