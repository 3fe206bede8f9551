#include "embyhomerig.h"
#include "shellrig.h"
#include "trendrig.h"
#include "app/servicetable.h"
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "drivers/tmdb/tmdbtrendsource.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "pages/video/trend/trendctr.h"
#include "pages/video/trend/trendlistctr.h"
#include "support/fakemediabrowserserver.h"
#include "support/faketmdbserver.h"
#include "support/logcapture.h"
#include "support/testregistry.h"
#include "core/i18n/translate.h"

#include <QJsonArray>
#include <QPointer>
#include <QJsonObject>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

const QString kTrendUiKey = u"9a8b7c6d5e4f30211203f4e5d6c7b8a9"_s;

QString trendUiPage(const FixtureRequest &r)
{
    const qsizetype at = r.target.indexOf('?');
    return QUrlQuery(at < 0 ? QString() : QString::fromLatin1(r.target.mid(at + 1))).queryItemValue(u"page"_s);
}

// The real shell with an Emby library on its fake (the video tab needs one) and the trend lists
// from the fake TMDB, driven by keys.
struct TrendUiRig : WindowRig
{
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    FakeTmdbServer tmdb{kTrendUiKey};
    HomeCtr *home = nullptr;
    // The program's own trend source, with its key from the settings (the credential store);
    // otherwise one given the key.
    bool keyFromSettings = false;

    bool prepare()
    {
        if (!emby.start() || !tmdb.start())
            return false;
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        fillTrendLists(tmdb);
        // The trend lists from the fake: images from it too (they answer 404: placeholders). The
        // source is put in before the routes are made, which hand it to the video tab.
        shell.setServiceTableFactory([this](ServiceRegistry &r) {
            ServiceTable t = buildServiceTable(r);
            if (keyFromSettings)
                return t;
            t.phase1.push_back({u"FakeTrendSource"_s, [this, &r]() -> QCoro::Task<> {
                                    r.remove<TrendSource>();
                                    r.registerService<TrendSource>(std::make_unique<TmdbTrendSource>(
                                        r.lookup<HttpClientFactory>(),
                                        TmdbClient::Endpoints{kTrendUiKey, tmdb.baseUrl(), QString(), tmdb.baseUrl()}));
                                    co_return;
                                }});
            return t;
        });
        if (!startAndShow())
            return false;
        HomeSettingBean setting;
        setting.show_trend = true;
        setting.show_live = false;
        setting.show_music = false;
        setting.show_folder = false;
        setting.show_audiobook = false;
        registry.lookup<SettingService>()->saveHomeSetting(setting);
        // The search page the trend items open asks no suggestion service.
        registry.lookup<SettingService>()->saveSuggestVideoUrl(QString());
        registry.lookup<SettingService>()->saveSuggestMusicUrl(QString());
        if (keyFromSettings)
            useTmdbFake(registry, tmdb);
        const auto shown = showSignedInEmbyHome(*this, emby.baseUrl(), u"alice"_s, u"pw"_s, u"Emby 影院"_s);
        if (!shown)
            return false;
        home = shown->home;
        return true;
    }

    // The cards the trend list's grid has made. The list has its items before that: the grid
    // makes their cards (and the page places what lies below it) at its next layout, which a busy
    // machine draws late, and arrows measured before it lead to the old places.
    int cardCount() const { return static_cast<int>(sceneItems(window(), u"videoCard"_s).size()); }
    QQuickItem *carousel() const { return sceneItem(window(), u"trendBanner"_s); }
    int carouselIndex() const { return carousel() ? carousel()->property("currentIndex").toInt() : -1; }
    // The focused slide stands in the middle of the banner (no move under way).
    bool slideSettled() const
    {
        QQuickItem *f = focused();
        QQuickItem *c = carousel();
        if (!f || !c)
            return false;
        const double fx = f->mapToScene(QPointF(f->width() / 2, 0)).x();
        const double cx = c->mapToScene(QPointF(c->width() / 2, 0)).x();
        return std::abs(fx - cx) < 1;
    }
    // The search page opened for `text`, then Back to the page named `back`.
    bool searchOpenedFor(const QString &text, const QString &back)
    {
        QQuickItem *search = nullptr;
        if (!QTest::qWaitFor([&] { return (search = waitForPage(u"searchPage"_s)) != nullptr; }, 20000))
            return false;
        const QVariantMap args = search->property("args").toMap();
        if (args.value(u"searchKey"_s).toString() != text) {
            qWarning() << "search opened for" << args;
            return false;
        }
        key(Qt::Key_Escape);
        return QTest::qWaitFor([&] { return waitForPage(back) != nullptr; }, 20000);
    }
};

} // namespace

// The trend tab and the trend list in the real window, by keyboard alone.
class TrendUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trendTabAndListByKeys()
    {
        LogCapture log;
        TrendUiRig rig;
        QVERIFY(rig.prepare());
        auto *vod = rig.registry.lookup<VodHomeCtr>();
        QVERIFY(vod);
        QTRY_VERIFY_WITH_TIMEOUT(vod->categoryList().size() > 1, 20000);
        QCOMPARE(vod->categoryList().first().id, u"trend"_s);
        TrendCtr *trend = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((trend = rig.registry.lookup<TrendCtr>()), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(trend->row(TrendCtr::TvOnTheAir)->count(), 8, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(trend->row(TrendCtr::MovieNowPlaying)->count(), 8, 20000);
        QTRY_VERIFY(rig.carousel());
        QCOMPARE(sceneItems(rig.window(), u"trendRowSection"_s).size(), 8);

        // The first tab, then Down into the banner: its current slide has focus.
        QQuickItem *firstTab = nullptr;
        QTRY_VERIFY((firstTab = sceneItem(rig.window(), u"tab0"_s)));
        firstTab->forceActiveFocus();
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"carouselSlide"_s, 4));
        rig.shot(u"trend-tab.png"_s);
        // The banner may have moved on by itself before the focus came (a busy machine is slow).
        QTRY_VERIFY(rig.slideSettled());
        const int start = rig.carouselIndex();
        rig.key(Qt::Key_Right);
        QTRY_COMPARE(rig.carouselIndex(), (start + 1) % 8);
        QTRY_COMPARE(rig.focusedObject(), u"carouselSlide"_s);
        rig.key(Qt::Key_Left);
        rig.key(Qt::Key_Left);
        QTRY_COMPARE(rig.carouselIndex(), (start + 7) % 8);
        // Select on the slide searches for its name.
        rig.key(Qt::Key_Select);
        QVERIFY(rig.searchOpenedFor(u"Now %1"_s.arg((start + 7) % 8), u"homePage"_s));

        // The banner's arrows: Down from the slide, Right to the next arrow, Enter moves on.
        QTRY_COMPARE(rig.focusedObject(), u"carouselSlide"_s);
        QTRY_VERIFY(rig.slideSettled());
        rig.key(Qt::Key_Down);
        QVERIFY2(rig.focusedObject() == u"carouselPrevious"_s || rig.focusedObject() == u"carouselNext"_s,
                 qPrintable(rig.focusedObject()));
        if (rig.focusedObject() != u"carouselNext"_s)
            rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedObject(), u"carouselNext"_s);
        const int before = rig.carouselIndex();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.carouselIndex(), (before + 1) % 8);

        // Down to the first row's cards and on to a TV row's "more".
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"trendCard"_s, 4));
        const QString cardName = rig.focusedName();
        QVERIFY2(cardName.startsWith(u"Now "_s), qPrintable(cardName));
        rig.key(Qt::Key_Right);
        const QString nextCard = rig.focusedName();
        QVERIFY2(nextCard != cardName && nextCard.startsWith(u"Now "_s), qPrintable(nextCard));
        rig.key(Qt::Key_Return);
        QVERIFY(rig.searchOpenedFor(nextCard, u"homePage"_s));
        QTRY_COMPARE(rig.focusedName(), nextCard);
        // The rows below: Down until a card of the sixth row ("Hot Show"), then Up to its "more".
        for (int n = 0; n < 10 && !rig.focusedName().startsWith(u"Hot Show"_s); ++n)
            keyMovesFocus(rig.window(), Qt::Key_Down);
        QVERIFY2(rig.focusedName().startsWith(u"Hot Show"_s), qPrintable(rig.focusedName()));
        QVERIFY(rig.pressUntil(Qt::Key_Up, u"trendMore"_s, 3) || rig.pressUntil(Qt::Key_Right, u"trendMore"_s, 6));
        rig.key(Qt::Key_Return);

        // The trend list starts on movies, every genre and region, page 1.
        QQuickItem *listPage = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((listPage = rig.waitForPage(u"trendListPage"_s)), 20000);
        auto *list = qobject_cast<TrendListCtr *>(listPage->property("controller").value<QObject *>());
        QVERIFY(list);
        QTRY_COMPARE_WITH_TIMEOUT(list->results()->count(), 20, 20000);
        QCOMPARE(rig.tmdb.requestsTo(u"/3/discover/movie"_s).size(), 1);
        QCOMPARE(trendUiPage(rig.tmdb.requestsTo(u"/3/discover/movie"_s).first()), u"1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(rig.cardCount(), 20, 20000);

        // A back action that leaves the page in place reloads the list.
        QMetaObject::invokeMethod(rig.window(), "backStayed", Q_ARG(QString, u"/trend_list"_s));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tmdb.requestsTo(u"/3/discover/movie"_s).size(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!list->loading(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.cardCount(), 20, 20000);

        // Cards by arrows; Enter searches for the card's name.
        QVERIFY(arrowFocusTo(rig.window(), u"videoCard"_s));
        const QString film = rig.focusedName();
        QVERIFY2(film.startsWith(u"Film "_s), qPrintable(film));
        rig.key(Qt::Key_Return);
        QVERIFY(rig.searchOpenedFor(film, u"trendListPage"_s));

        // Down to the end: load-more asks page 2, then the end of the list shows its footer.
        QVERIFY(arrowFocusTo(rig.window(), u"videoCard"_s));
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"loadMoreButton"_s, 12));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(list->results()->count(), 30, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.cardCount(), 30, 20000);
        QCOMPARE(trendUiPage(rig.tmdb.requestsTo(u"/3/discover/movie"_s).last()), u"2"_s);

        // The filter button opens the sheet; the kind row's "movie" chip has focus.
        QVERIFY(arrowFocusTo(rig.window(), u"filterButton"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"trendFilterSheet"_s));
        QTRY_COMPARE(rig.focusedName(), u"电影"_s);
        // Down to the genres, Right to the first genre, Enter: the list reloads, the sheet stays.
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"全部"_s);
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedName(), u"动作"_s);
        const auto asked = rig.tmdb.requestsTo(u"/3/discover/movie"_s).size();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.tmdb.requestsTo(u"/3/discover/movie"_s).size(), asked + 1, 20000);
        QCOMPARE(list->genreIndex(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!list->loading(), 20000);
        QVERIFY(sceneItem(rig.window(), u"trendFilterSheet"_s));
        // The region row offers "all" and 19 regions.
        QQuickItem *regionRow = sceneItem(rig.window(), u"trendRegionRow"_s);
        QVERIFY(regionRow);
        QCOMPARE(regionRow->property("options").toList().size(), 20);
        rig.shot(u"trend-list-filter-sheet.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"trendFilterSheet"_s));
        rig.shot(u"trend-list.png"_s);

        // Back leaves "/trend_list"; its controller goes with it.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.registry.lookup<TrendListCtr>(), 20000);
        QVERIFY(!log.allText().contains(kTrendUiKey));
    }

    // A first start without an API key: "推荐" says that the key is missing and where it is set
    // instead of a blank page; its button leads to the settings, whose new row takes the key, and
    // back on the home page the rows load from TMDB. All by keys.
    void hintWithoutKeyThenKeyFromSettings()
    {
        LogCapture log;
        TrendUiRig rig;
        rig.keyFromSettings = true;
        QVERIFY(rig.prepare());
        auto *vod = rig.registry.lookup<VodHomeCtr>();
        QTRY_VERIFY_WITH_TIMEOUT(vod->categoryList().size() > 1, 20000);
        QCOMPARE(vod->categoryList().first().id, u"trend"_s); // the first tab stays "推荐"
        TrendCtr *trend = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((trend = rig.registry.lookup<TrendCtr>()), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(trend->setupHint(), translate(u"tmdb_api_key_missing"_s), 20000);
        QQuickItem *hint = nullptr;
        QTRY_VERIFY((hint = sceneItem(rig.window(), u"trendSetupHintText"_s)));
        QCOMPARE(hint->property("text").toString(), translate(u"tmdb_api_key_missing"_s));
        QVERIFY(hint->property("text").toString().contains(translate(u"tmdb_api_key"_s)));
        QCOMPARE(rig.tmdb.server().requests().size(), 0); // nothing goes out without a key

        // Down from the first tab reaches the hint's button; Enter opens the settings.
        QQuickItem *firstTab = nullptr;
        QTRY_VERIFY((firstTab = sceneItem(rig.window(), u"tab0"_s)));
        firstTab->forceActiveFocus();
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"trendSetupButton"_s, 4));
        rig.shot(u"trend-no-key.png"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"settingPage"_s));

        // Down to the key's row (it says "not set"), Enter, type the key, Down to "sure", Enter.
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"setting_tmdb_api_key"_s, 40));
        const QPointer<QQuickItem> row = rig.focused();
        QCOMPARE(row->property("value").toString(), translate(u"secret_not_set"_s));
        rig.key(Qt::Key_Return);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = sceneItem(rig.window(), u"field_secret"_s)));
        QTRY_VERIFY(rig.focused() && rig.focused()->inherits("QQuickTextInput"));
        for (const QChar c : kTrendUiKey)
            QTest::keyClick(rig.window(), c.toLatin1());
        rig.shot(u"setting-tmdb-key.png"_s);
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"sureButton"_s, 3));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"secretSettingDialog"_s));
        QTRY_COMPARE(rig.registry.lookup<SettingService>()->tmdbApiKey(), kTrendUiKey);
        QVERIFY(row); // the row stays while its value changes
        QTRY_COMPARE(row->property("value").toString(), translate(u"secret_set"_s));
        QTRY_COMPARE(rig.focusedObject(), u"setting_tmdb_api_key"_s); // focus back on the row
        rig.shot(u"setting-tmdb-key-set.png"_s);

        // Back on the home page the rows load from the fake with that key.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTRY_COMPARE_WITH_TIMEOUT(trend->row(TrendCtr::MovieNowPlaying)->count(), 8, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(trend->row(TrendCtr::TvOnTheAir)->count(), 8, 20000);
        QCOMPARE(trend->setupHint(), QString());
        QTRY_VERIFY(!sceneItem(rig.window(), u"trendSetupHintText"_s));
        const FixtureRequest sent = rig.tmdb.requestsTo(u"/3/movie/now_playing"_s).constFirst();
        QCOMPARE(
            QUrlQuery(QString::fromLatin1(sent.target.mid(sent.target.indexOf('?') + 1))).queryItemValue(u"api_key"_s),
            kTrendUiKey);
        rig.shot(u"trend-with-key.png"_s);
        QVERIFY(!log.allText().contains(kTrendUiKey));
    }
};

TEST_CLASS_XVFB(TrendUiTest);

#include "tst_trendui.moc"
