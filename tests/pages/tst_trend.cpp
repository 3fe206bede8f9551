#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "drivers/tmdb/tmdbtrendsource.h"
#include "pages/video/trend/trendctr.h"
#include "pages/video/trend/trendlistctr.h"
#include "support/faketmdbserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The key of this run; no log line may hold it.
const QString kTrendKey = u"5c4b3a29180f1e2d3c4b5a6978879605"_s;
const QString kTrendWrongKey = u"aaaabbbbccccddddeeeeffff00001111"_s;

const QStringList kTrendPaths{
    u"/3/movie/now_playing"_s, u"/3/movie/popular"_s, u"/3/movie/top_rated"_s, u"/3/movie/upcoming"_s,
    u"/3/tv/airing_today"_s,   u"/3/tv/popular"_s,    u"/3/tv/top_rated"_s,    u"/3/tv/on_the_air"_s,
};

QJsonArray trendTitles(const QString &prefix, int count, bool tv = false)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        QJsonObject o{{u"id"_s, 1000 + i},
                      {u"overview"_s, u"About "_s + prefix},
                      {u"vote_average"_s, 7.5},
                      {u"poster_path"_s, u"/p%1.jpg"_s.arg(i)},
                      {u"backdrop_path"_s, u"/b%1.jpg"_s.arg(i)}};
        o.insert(tv ? u"name"_s : u"title"_s, u"%1 %2"_s.arg(prefix).arg(i));
        out.append(o);
    }
    return out;
}

QByteArray trendPageBody(const QJsonArray &results)
{
    return QJsonDocument(QJsonObject{{u"page"_s, 1},
                                     {u"results"_s, results},
                                     {u"total_pages"_s, 1},
                                     {u"total_results"_s, results.size()}})
        .toJson(QJsonDocument::Compact);
}

QUrlQuery trendQueryOf(const FixtureRequest &r)
{
    const qsizetype at = r.target.indexOf('?');
    return QUrlQuery(at < 0 ? QString() : QString::fromLatin1(r.target.mid(at + 1)));
}

// Counts the calls of the wrapped source that have ended, so a test can wait for answers that the
// controller drops without a trace.
class EndCountingTrendSource final : public TrendSource
{
public:
    explicit EndCountingTrendSource(TrendSource &inner)
        : m_inner(inner)
    {
    }
    int ended = 0;

    QCoro::Task<std::optional<QList<VideoBean>>> getNowPlaying(QString kind) override
    {
        co_return counted(co_await m_inner.getNowPlaying(kind));
    }
    QCoro::Task<std::optional<QList<VideoBean>>> getPopular(QString kind) override
    {
        co_return counted(co_await m_inner.getPopular(kind));
    }
    QCoro::Task<std::optional<QList<VideoBean>>> getTopRated(QString kind) override
    {
        co_return counted(co_await m_inner.getTopRated(kind));
    }
    QCoro::Task<std::optional<QList<VideoBean>>> getUpcoming(QString kind) override
    {
        co_return counted(co_await m_inner.getUpcoming(kind));
    }
    QCoro::Task<std::optional<QList<VideoBean>>> discover(QString kind, QString genre, QString region,
                                                          int page) override
    {
        co_return counted(co_await m_inner.discover(kind, genre, region, page));
    }
    QCoro::Task<QList<OptionBean>> getGenres(QString kind) override
    {
        QList<OptionBean> out = co_await m_inner.getGenres(kind);
        ++ended;
        co_return out;
    }
    QList<OptionBean> getRegions() const override { return m_inner.getRegions(); }

private:
    template<typename T>
    T counted(T value)
    {
        ++ended;
        return value;
    }
    TrendSource &m_inner;
};

// The fake TMDB, the client factory and a trend source on the fake, with the routes the pages
// asked to open.
struct TrendRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    FakeTmdbServer fake{kTrendKey};
    bool listening = fake.start();
    TmdbTrendSource tmdb;
    EndCountingTrendSource source{tmdb};
    QList<QPair<QString, QVariantMap>> pushed;

    explicit TrendRig(const QString &key = kTrendKey)
        : tmdb(&http, TmdbClient::Endpoints{key, fake.baseUrl(), QString(), u"https://image.tmdb.org"_s})
    {
    }
    ~TrendRig() { http.closeAllAndSettle(); }

    std::function<void(const QString &, const QVariantMap &)> navigate()
    {
        return [this](const QString &route, const QVariantMap &args) { pushed << qMakePair(route, args); };
    }

    void fillTrendLists(int count = 3)
    {
        for (int i = 0; i < kTrendPaths.size(); ++i)
            fake.setList(kTrendPaths.at(i), trendTitles(u"Row%1"_s.arg(i), count, i >= 4));
    }
};

QStringList trendNames(VideoListModel *model)
{
    QStringList out;
    for (const VideoBean &v : model->items())
        out << v.name;
    return out;
}

} // namespace

class TrendCtrTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Opening the trend page: eight GETs with the key and the language, MAIN at once, each row
    // filled by its own list; the log never holds the key.
    void eightRows()
    {
        LogCapture log;
        TrendRig rig;
        rig.fillTrendLists(3);
        TrendCtr ctr(TrendCtr::Deps{&rig.source, rig.navigate()});
        QSignalSpy loaded(&ctr, &TrendCtr::rowLoaded);
        ctr.onStart();
        QCOMPARE(ctr.state().status, KStatusType::LOADING);
        QTRY_COMPARE(loaded.count(), 8);
        QCOMPARE(ctr.state().status, KStatusType::MAIN);
        for (int i = 0; i < kTrendPaths.size(); ++i) {
            const QList<FixtureRequest> asked = rig.fake.requestsTo(kTrendPaths.at(i));
            QCOMPARE(asked.size(), 1);
            const QUrlQuery query = trendQueryOf(asked.first());
            QCOMPARE(query.queryItemValue(u"api_key"_s), kTrendKey);
            QCOMPARE(query.queryItemValue(u"language"_s), u"zh-CN"_s);
            QCOMPARE(trendNames(ctr.row(static_cast<TrendCtr::Row>(i))),
                     (QStringList{u"Row%1 0"_s.arg(i), u"Row%1 1"_s.arg(i), u"Row%1 2"_s.arg(i)}));
        }
        QCOMPARE(rig.fake.server().requests().size(), 8);
        QCOMPARE(ctr.bannerItems(), ctr.row(TrendCtr::MovieNowPlaying));
        QCOMPARE(ctr.bannerItems()->items().first().thumb, u"https://image.tmdb.org/t/p/w500/b0.jpg"_s);
        QCOMPARE(ctr.rowMaps().size(), 8);
        QCOMPARE(ctr.rowMaps().at(7).toMap().value(u"titleKey"_s).toString(), u"upcoming_tv"_s);
        QVERIFY(!log.allText().contains(kTrendKey));
    }

    // Every list failing (a refused key) leaves MAIN and a blank page: no row holds anything.
    void allFailing()
    {
        LogCapture log;
        TrendRig rig(kTrendWrongKey);
        rig.fillTrendLists(3);
        TrendCtr ctr(TrendCtr::Deps{&rig.source, rig.navigate()});
        QSignalSpy loaded(&ctr, &TrendCtr::rowLoaded);
        ctr.refresh();
        QTRY_COMPARE(loaded.count(), 8);
        QCOMPARE(ctr.state().status, KStatusType::MAIN);
        for (int i = 0; i < TrendCtr::RowCount; ++i)
            QCOMPARE(ctr.row(static_cast<TrendCtr::Row>(i))->count(), 0);
        QVERIFY(!log.allText().contains(kTrendWrongKey));
    }

    // A refresh begun while the earlier one still waits: the earlier answers are dropped, so no
    // row holds a list twice or an older list after the newer one.
    void refreshSupersedes()
    {
        TrendRig rig;
        rig.fillTrendLists(2);
        // The first request for popular movies answers late, with other titles; later ones at once.
        rig.fake.server().script("GET", u"/3/movie/popular"_s,
                                 {FixtureResponse::json(trendPageBody(trendTitles(u"Old"_s, 2))).withDelay(300),
                                  FixtureResponse::json(trendPageBody(trendTitles(u"New"_s, 2)))});
        TrendCtr ctr(TrendCtr::Deps{&rig.source, rig.navigate()});
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        for (int i = 0; i < TrendCtr::RowCount; ++i)
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                ctr.row(static_cast<TrendCtr::Row>(i)), QAbstractItemModelTester::FailureReportingMode::QtTest));
        ctr.refresh();
        QTRY_COMPARE(rig.fake.requestsTo(u"/3/movie/popular"_s).size(), 1);
        ctr.refresh();
        QCOMPARE(ctr.generation(), quint64(2));
        QTRY_COMPARE(rig.source.ended, 16);
        QCOMPARE(trendNames(ctr.row(TrendCtr::MoviePopular)), (QStringList{u"New 0"_s, u"New 1"_s}));
        for (int i = 0; i < TrendCtr::RowCount; ++i)
            QCOMPARE(ctr.row(static_cast<TrendCtr::Row>(i))->count(), 2);
    }

    // Items open the search with their name and kind "vod"; "more" of any row, a TV row too, opens
    // the trend list without arguments.
    void opening()
    {
        TrendRig rig;
        rig.fillTrendLists(2);
        TrendCtr ctr(TrendCtr::Deps{&rig.source, rig.navigate()});
        QSignalSpy loaded(&ctr, &TrendCtr::rowLoaded);
        ctr.refresh();
        QTRY_COMPARE(loaded.count(), 8);
        ctr.openItem(TrendCtr::TvPopular, 1);
        ctr.openItem(TrendCtr::TvPopular, 5); // past the row: nothing
        ctr.openItem(TrendCtr::RowCount, 0);
        ctr.openTrendList();
        QCOMPARE(rig.pushed.size(), 2);
        QCOMPARE(rig.pushed.at(0).first, u"/search"_s);
        QCOMPARE(rig.pushed.at(0).second, (QVariantMap{{u"searchType"_s, u"vod"_s}, {u"searchKey"_s, u"Row5 1"_s}}));
        QCOMPARE(rig.pushed.at(1).first, u"/trend_list"_s);
        QVERIFY(rig.pushed.at(1).second.isEmpty());
    }
};

class TrendListCtrTest : public QObject
{
    Q_OBJECT

    static void waitForList(TrendListCtr &ctr, QSignalSpy &spy, int count)
    {
        QTRY_COMPARE(spy.count(), count);
        QTRY_VERIFY(!ctr.loading());
    }

private Q_SLOTS:
    // The start: the movie genres and the regions, then page 1 of movies with every genre and
    // region; load-more asks the next pages until an empty one ends the list.
    void firstPagesAndEnd()
    {
        LogCapture log;
        TrendRig rig;
        rig.fake.setDiscover(u"movie"_s, trendTitles(u"Movie"_s, 30));
        rig.fake.setGenres(u"movie"_s, QJsonArray{QJsonObject{{u"id"_s, 28}, {u"name"_s, u"Action"_s}},
                                                  QJsonObject{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}});
        TrendListCtr ctr(TrendListCtr::Deps{&rig.source, rig.navigate()});
        QAbstractItemModelTester tester(ctr.results(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loaded(&ctr, &TrendListCtr::listLoaded);
        ctr.onStart();
        waitForList(ctr, loaded, 1);
        QCOMPARE(ctr.kindIndex(), 0);
        QCOMPARE(ctr.genres().size(), 3);
        QCOMPARE(ctr.genres().first().value, QString());
        QCOMPARE(ctr.genres().at(1), (OptionBean{u"28"_s, u"Action"_s}));
        QCOMPARE(ctr.regions().size(), 20);
        QCOMPARE(ctr.regions().first().value, QString());
        QCOMPARE(ctr.regions().last().value, u"SG"_s);
        QCOMPARE(rig.fake.requestsTo(u"/3/genre/movie/list"_s).size(), 1);
        const QList<FixtureRequest> first = rig.fake.requestsTo(u"/3/discover/movie"_s);
        QCOMPARE(first.size(), 1);
        const QUrlQuery q = trendQueryOf(first.first());
        QVERIFY(q.hasQueryItem(u"with_genres"_s));
        QCOMPARE(q.queryItemValue(u"with_genres"_s), QString());
        QVERIFY(q.hasQueryItem(u"with_origin_country"_s));
        QCOMPARE(q.queryItemValue(u"with_origin_country"_s), QString());
        QCOMPARE(q.queryItemValue(u"page"_s), u"1"_s);
        QCOMPARE(q.queryItemValue(u"api_key"_s), kTrendKey);
        QCOMPARE(q.queryItemValue(u"language"_s), u"zh-CN"_s);
        QCOMPARE(ctr.results()->count(), 20);
        QCOMPARE(ctr.state().status, KStatusType::MAIN);
        QVERIFY(!ctr.atEnd());

        ctr.loadMore();
        QCOMPARE(ctr.state().status, KStatusType::MAIN);
        waitForList(ctr, loaded, 2);
        QCOMPARE(trendQueryOf(rig.fake.requestsTo(u"/3/discover/movie"_s).last()).queryItemValue(u"page"_s), u"2"_s);
        QCOMPARE(ctr.results()->count(), 30);
        QVERIFY(!ctr.atEnd());

        ctr.loadMore();
        waitForList(ctr, loaded, 3);
        QCOMPARE(trendQueryOf(rig.fake.requestsTo(u"/3/discover/movie"_s).last()).queryItemValue(u"page"_s), u"3"_s);
        QVERIFY(ctr.atEnd());
        QCOMPARE(ctr.results()->count(), 30);
        QCOMPARE(ctr.state().status, KStatusType::MAIN);

        // A refresh starts from page 1 again and replaces the results.
        ctr.refreshList();
        QCOMPARE(ctr.state().status, KStatusType::LOADING);
        waitForList(ctr, loaded, 4);
        QCOMPARE(trendQueryOf(rig.fake.requestsTo(u"/3/discover/movie"_s).last()).queryItemValue(u"page"_s), u"1"_s);
        QCOMPARE(ctr.results()->count(), 20);
        QVERIFY(!log.allText().contains(kTrendKey));
    }

    // A failed genre list leaves "all" alone; the list loads all the same.
    void failedGenres()
    {
        TrendRig rig;
        rig.fake.setDiscover(u"movie"_s, trendTitles(u"Movie"_s, 5));
        rig.fake.server().route("GET", u"/3/genre/movie/list"_s, FixtureResponse::text("<html>busy</html>", 503));
        TrendListCtr ctr(TrendListCtr::Deps{&rig.source, rig.navigate()});
        QSignalSpy loaded(&ctr, &TrendListCtr::listLoaded);
        ctr.onInit();
        waitForList(ctr, loaded, 1);
        QCOMPARE(ctr.genres().size(), 1);
        QCOMPARE(ctr.genres().first().value, QString());
        QCOMPARE(ctr.results()->count(), 5);
    }

    // While a request runs: a genre choice stores and starts nothing; a kind choice resets genre
    // and region to "all" at once and, once the running request ends, the list is the new kind's
    // first page (the old kind's answer is dropped).
    void choicesWhileRunning()
    {
        TrendRig rig;
        rig.fake.setDiscover(u"movie"_s, trendTitles(u"Movie"_s, 45));
        rig.fake.setDiscover(u"tv"_s, trendTitles(u"Show"_s, 25, true));
        rig.fake.setGenres(u"movie"_s, QJsonArray{QJsonObject{{u"id"_s, 28}, {u"name"_s, u"Action"_s}},
                                                  QJsonObject{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}});
        rig.fake.setGenres(u"tv"_s, QJsonArray{QJsonObject{{u"id"_s, 10765}, {u"name"_s, u"Sci-Fi"_s}}});
        TrendListCtr ctr(TrendListCtr::Deps{&rig.source, rig.navigate()});
        QSignalSpy loaded(&ctr, &TrendListCtr::listLoaded);
        ctr.onInit();
        waitForList(ctr, loaded, 1);
        ctr.selectGenre(2);
        waitForList(ctr, loaded, 2);
        ctr.selectRegion(4);
        waitForList(ctr, loaded, 3);
        QCOMPARE(ctr.genreIndex(), 2);
        QCOMPARE(ctr.regionIndex(), 4);
        const QUrlQuery narrowed = trendQueryOf(rig.fake.requestsTo(u"/3/discover/movie"_s).last());
        QCOMPARE(narrowed.queryItemValue(u"with_genres"_s), u"18"_s);
        QCOMPARE(narrowed.queryItemValue(u"with_origin_country"_s), u"US"_s);

        // A genre chosen during a load-more changes nothing.
        const int asked = static_cast<int>(rig.fake.requestsTo(u"/3/discover/movie"_s).size());
        ctr.loadMore();
        QVERIFY(ctr.loading());
        ctr.selectGenre(1);
        ctr.selectRegion(1);
        ctr.refreshList();
        QCOMPARE(ctr.genreIndex(), 2);
        QCOMPARE(ctr.regionIndex(), 4);
        waitForList(ctr, loaded, 4);
        QCOMPARE(rig.fake.requestsTo(u"/3/discover/movie"_s).size(), asked + 1);
        QCOMPARE(ctr.genreIndex(), 2);

        // A kind chosen during a load-more.
        ctr.loadMore();
        QVERIFY(ctr.loading());
        ctr.selectType(1);
        QCOMPARE(ctr.kindIndex(), 1);
        QCOMPARE(ctr.genreIndex(), 0);
        QCOMPARE(ctr.regionIndex(), 0);
        QTRY_VERIFY(rig.fake.requestsTo(u"/3/discover/tv"_s).size() >= 1);
        QTRY_VERIFY(!ctr.loading());
        QTRY_COMPARE(rig.source.ended, static_cast<int>(rig.fake.server().requests().size()));
        QTRY_VERIFY(!ctr.loading());
        QCOMPARE(ctr.kindIndex(), 1);
        QCOMPARE(ctr.genreIndex(), 0);
        QCOMPARE(ctr.regionIndex(), 0);
        QCOMPARE(ctr.genres().size(), 2);
        const QUrlQuery tv = trendQueryOf(rig.fake.requestsTo(u"/3/discover/tv"_s).last());
        QCOMPARE(tv.queryItemValue(u"page"_s), u"1"_s);
        QCOMPARE(tv.queryItemValue(u"with_genres"_s), QString());
        QCOMPARE(tv.queryItemValue(u"with_origin_country"_s), QString());
        QCOMPARE(ctr.results()->count(), 20);
        for (const VideoBean &v : ctr.results()->items())
            QVERIFY2(v.name.startsWith(u"Show"_s), qPrintable(v.name));
        // Load-more goes on with the new kind.
        ctr.loadMore();
        QTRY_VERIFY(!ctr.loading());
        QCOMPARE(trendQueryOf(rig.fake.requestsTo(u"/3/discover/tv"_s).last()).queryItemValue(u"page"_s), u"2"_s);
        QCOMPARE(ctr.results()->count(), 25);
    }

    // A failed refresh empties the list and shows ERROR; its retry loads again. A failed load-more
    // keeps the results, shows MAIN and ends the list until the next refresh.
    void failures()
    {
        TrendRig rig;
        rig.fake.setDiscover(u"movie"_s, trendTitles(u"Movie"_s, 30));
        TrendListCtr ctr(TrendListCtr::Deps{&rig.source, rig.navigate()});
        QAbstractItemModelTester tester(ctr.results(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loaded(&ctr, &TrendListCtr::listLoaded);
        ctr.onInit();
        waitForList(ctr, loaded, 1);
        QCOMPARE(ctr.results()->count(), 20);

        rig.fake.server().script("GET", u"/3/discover/movie"_s,
                                 {FixtureResponse::text("<html>bad gateway</html>", 502),
                                  FixtureResponse::json(QByteArray())});
        ctr.loadMore();
        waitForList(ctr, loaded, 2);
        QCOMPARE(ctr.state().status, KStatusType::MAIN);
        QCOMPARE(ctr.results()->count(), 20);
        QVERIFY(ctr.atEnd());

        ctr.refreshList();
        waitForList(ctr, loaded, 3);
        QCOMPARE(ctr.state().status, KStatusType::ERROR);
        QCOMPARE(ctr.results()->count(), 0);
        QVERIFY(ctr.atEnd());

        // The fake answers as before again: the retry shows the first page.
        rig.fake.server().route("GET", u"/3/discover/movie"_s, [](const FixtureRequest &) {
            return FixtureResponse::json(trendPageBody(trendTitles(u"Again"_s, 4)));
        });
        ctr.refreshList();
        waitForList(ctr, loaded, 4);
        QCOMPARE(ctr.state().status, KStatusType::MAIN);
        QCOMPARE(ctr.results()->count(), 4);
        QVERIFY(!ctr.atEnd());
    }

    // An empty first page shows EMPTY; a result opens the search with its name and the page's
    // default kind.
    void emptyAndOpening()
    {
        TrendRig rig;
        rig.fake.setDiscover(u"movie"_s, QJsonArray());
        TrendListCtr ctr(TrendListCtr::Deps{&rig.source, rig.navigate()});
        QSignalSpy loaded(&ctr, &TrendListCtr::listLoaded);
        ctr.onInit();
        waitForList(ctr, loaded, 1);
        QCOMPARE(ctr.state().status, KStatusType::EMPTY);
        QVERIFY(ctr.atEnd());

        rig.fake.setDiscover(u"movie"_s, trendTitles(u"Movie"_s, 3));
        ctr.refreshList();
        waitForList(ctr, loaded, 2);
        ctr.openItem(2);
        ctr.openItem(3);
        QCOMPARE(rig.pushed.size(), 1);
        QCOMPARE(rig.pushed.first().first, u"/search"_s);
        QCOMPARE(rig.pushed.first().second, (QVariantMap{{u"searchKey"_s, u"Movie 2"_s}}));
    }
};

TEST_CLASS(TrendCtrTest);
TEST_CLASS(TrendListCtrTest);

#include "tst_trend.moc"
