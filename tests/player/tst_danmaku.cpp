/*
 * Tests danmaku, the comments that go with an episode, on three levels: parsing raw answers, the
 * HTTP client against a fake API, and the service that searches several sources and chooses a
 * work. The fake servers record their requests, so the tests check what was sent, and in which
 * order, as well as what came back. Coroutines are driven by QCoro::waitFor, which runs an event
 * loop until the task ends. Each client and service test builds its own settings and servers, so
 * no state passes from one to the next.
 */
#include "support/fakedanmakuserver.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "player/danmaku/danmakuapiclient.h"
#include "player/danmaku/danmakuservice.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QCoroTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

DanMuApiBean danmakuSource(const QString &name, const QString &url)
{
    DanMuApiBean b;
    b.name = name;
    b.url = url;
    b.type = 1;
    return b;
}

// Settings with the given danmaku sources, an HTTP factory and the service over them.
struct DanmakuRig
{
    // The member order matters. The temporary folders exist before the settings are constructed,
    // the HTTP factory takes the address of the settings, and the service, which gets pointers to
    // both, is destroyed first.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    std::unique_ptr<DanmakuService> service;

    explicit DanmakuRig(const QList<DanMuApiBean> &sources = {})
    {
        // Saved before the service is built, so it finds the sources whenever it reads the
        // settings.
        settings.saveDanMuApiList(sources);
        service = std::make_unique<DanmakuService>(DanmakuService::Deps{&settings, &http, nullptr});
    }
};

} // namespace

// How the two answers of a danmaku API become records.
class DanmakuParseTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void comments_data()
    {
        // The four lists run in parallel, one entry per comment expected to survive, in output
        // order. `skipped` counts single comments that were dropped, while `failed` means the
        // whole body was refused; a refused body has no skipped entries.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<QList<int>>("colors");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<bool>("failed");
        // The second and third fields of `p` are the mode and the decimal colour:
        // "12.70,5,16711680" gives mode 5 and 16711680 = 0xFF0000.
        QTest::newRow("top comment in red")
            << QByteArray(R"({"comments":[{"cid":1,"t":12.7,"p":"12.70,5,16711680,u","m":"x"}]})")
            << QList<double>{12.7} << QList<int>{5} << QList<int>{0xFF0000} << QStringList{u"x"_s} << 0 << false;
        // The comment at 30 s comes first in the body and last in the result, and its mode and
        // colour must move with it. A time given as text, "4.5", is accepted.
        QTest::newRow("modes 1 and 6, sorted by time") << QByteArray(
            R"({"comments":[{"cid":2,"t":30,"p":"30,6,255,u","m":"b"},{"cid":3,"t":"4.5","p":"4.5,1,65280,u","m":"a"}]})")
                                                       << QList<double>{4.5, 30} << QList<int>{1, 6}
                                                       << QList<int>{0x00FF00, 0x0000FF} << QStringList{u"a"_s, u"b"_s}
                                                       << 0 << false;
        QTest::newRow("a single-field p skips that comment only")
            << QByteArray(
                   R"({"comments":[{"cid":1,"t":1,"p":"1","m":"bad"},{"cid":2,"t":2,"p":"2,4,0,u","m":"good"}]})")
            << QList<double>{2} << QList<int>{4} << QList<int>{0} << QStringList{u"good"_s} << 1 << false;
        // Five of the six entries before the last are not all alike in shape, but each breaks one
        // rule and is dropped alone. The last one has no `t` and is kept with time 0, which is
        // also the first field of its `p`.
        QTest::newRow("two fields, a fractional cid, a text cid, a numeric m, a string")
            << QByteArray(R"({"comments":[{"cid":1,"t":1,"p":"1,1","m":"a"},{"cid":1.5,"t":1,"p":"1,1,0","m":"b"},)"
                          R"({"cid":"3","t":1,"p":"1,1,0","m":"c"},{"cid":4,"t":1,"p":"1,1,0","m":5},"x",)"
                          R"({"cid":6,"p":"0,1,0","m":"kept"}]})")
            << QList<double>{0} << QList<int>{1} << QList<int>{0} << QStringList{u"kept"_s} << 5 << false;
        // Guards the stability of the sort: with an unstable one, comments of the same moment
        // could change places.
        QTest::newRow("equal times keep their order") << QByteArray(
            R"({"comments":[{"cid":1,"t":3,"p":"3,1,0","m":"first"},{"cid":2,"t":3,"p":"3,1,0","m":"second"}]})")
                                                      << QList<double>{3, 3} << QList<int>{1, 1} << QList<int>{0, 0}
                                                      << QStringList{u"first"_s, u"second"_s} << 0 << false;
        // A missing list counts as an answer without comments, not as an error. The next row shows
        // the contrast: a member of the wrong type fails the whole body.
        QTest::newRow("no comments member") << QByteArray(R"({"count":0})") << QList<double>{} << QList<int>{}
                                            << QList<int>{} << QStringList{} << 0 << false;
        QTest::newRow("comments not a list") << QByteArray(R"({"comments":{"cid":1}})") << QList<double>{}
                                             << QList<int>{} << QList<int>{} << QStringList{} << 0 << true;
        QTest::newRow("HTML") << QByteArray("<html><body>502</body></html>") << QList<double>{} << QList<int>{}
                              << QList<int>{} << QStringList{} << 0 << true;
        QTest::newRow("a list, not an object")
            << QByteArray("[]") << QList<double>{} << QList<int>{} << QList<int>{} << QStringList{} << 0 << true;
        // Zero bytes are not a JSON object, so this fails, unlike an object that simply has no
        // comments.
        QTest::newRow("empty body") << QByteArray() << QList<double>{} << QList<int>{} << QList<int>{} << QStringList{}
                                    << 0 << true;
    }
    void comments()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<double>, times);
        QFETCH(QList<int>, modes);
        QFETCH(QList<int>, colors);
        QFETCH(QStringList, texts);
        QFETCH(int, skipped);
        QFETCH(bool, failed);
        const DanmakuParsed<DanmakuCommentBean> parsed = DanmakuApiClient::parseComments(body);
        QList<double> gotTimes;
        QList<int> gotModes;
        QList<int> gotColors;
        QStringList gotTexts;
        // Split into one list per field, so that a failing comparison points to the field and the
        // index that differ.
        for (const DanmakuCommentBean &c : parsed.items) {
            gotTimes << c.time;
            gotModes << c.mode;
            gotColors << c.color;
            gotTexts << c.text;
        }
        QCOMPARE(gotTimes, times);
        QCOMPARE(gotModes, modes);
        QCOMPARE(gotColors, colors);
        QCOMPARE(gotTexts, texts);
        QCOMPARE(parsed.skipped.size(), skipped);
        QCOMPARE(!parsed.error.isEmpty(), failed);
    }

    void search_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("skipped");
        // Carries the values that search() checks after conversion: a numeric rating, numeric
        // episode ids and a second episode without a title. It must stay the last work of every
        // row that expects a title, because search() looks at the last item.
        const QByteArray work =
            R"({"animeId":7,"bangumiId":"7","animeTitle":"Blue Harbor","type":"tvseries",)"
            R"("typeDescription":"TV动画","imageUrl":"","startDate":"2024","episodeCount":2,"rating":8.5,)"
            R"("episodes":[{"episodeId":701,"episodeTitle":"第1话"},{"episodeId":702}]})";
        QTest::newRow("success true") << QByteArray(R"({"success":true,"animes":[)" + work + "]}")
                                      << QStringList{u"Blue Harbor"_s} << 0;
        // Only a JSON true lets the works through. False, a missing member and the text "true" all
        // give an empty list, and nothing is counted as skipped because the works are not judged
        // one by one.
        QTest::newRow("success false is ignored")
            << QByteArray(R"({"success":false,"animes":[)" + work + "]}") << QStringList{} << 0;
        QTest::newRow("without success is ignored") << QByteArray(R"({"animes":[)" + work + "]}") << QStringList{} << 0;
        QTest::newRow("success as text is ignored")
            << QByteArray(R"({"success":"true","animes":[)" + work + "]}") << QStringList{} << 0;
        // The bad work comes first, which shows that it costs one skipped entry and does not stop
        // the parser from reaching the good one.
        QTest::newRow("a work whose type is no string is skipped")
            << QByteArray(R"({"success":true,"animes":[{"animeTitle":"Numbered","type":3},)" + work + "]}")
            << QStringList{u"Blue Harbor"_s} << 1;
        QTest::newRow("a work without type is skipped")
            << QByteArray(R"({"success":true,"animes":[{"animeTitle":"Untyped"},)" + work + "]}")
            << QStringList{u"Blue Harbor"_s} << 1;
    }
    void search()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, titles);
        QFETCH(int, skipped);
        // The source is only attached to the parsed works; this test sends no request to its
        // address.
        const DanMuApiBean source = danmakuSource(u"弹弹"_s, u"http://127.0.0.1:1"_s);
        const DanmakuParsed<DanmakuAnimeBean> parsed = DanmakuApiClient::parseSearch(source, body);
        QStringList got;
        for (const DanmakuAnimeBean &a : parsed.items)
            got << a.animeTitle;
        QCOMPARE(got, titles);
        QCOMPARE(parsed.skipped.size(), skipped);
        // The rows that expect no work end here, since constLast() below needs a list that is not
        // empty.
        if (titles.isEmpty())
            return;
        const DanmakuAnimeBean &a = parsed.items.constLast();
        QCOMPARE(a.source, source);
        // Numbers arrive as text: 8.5 becomes "8.5" and 701 becomes "701". The title missing from
        // the second episode becomes the literal text "null", not an empty string.
        QCOMPARE(a.rating, u"8.5"_s);
        QCOMPARE(a.episodeCount, 2);
        QCOMPARE(a.episodes.size(), 2);
        QCOMPARE(a.episodes.at(0).episodeId, u"701"_s);
        QCOMPARE(a.episodes.at(1).episodeTitle, u"null"_s);
    }
};

// The client against the fake API: what it sends and what broken answers give.
class DanmakuClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestsAndBrokenAnswers()
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory http(&settings);
        FakeDanmakuServer api;
        QVERIFY(api.start());
        // The last argument is the prefix of the episode ids, followed by the episode's number
        // from 1: prefix 80 with one episode gives the id 801 used below.
        api.addAnime(FakeDanmakuServer::anime(u"Blue Harbor + Co"_s, 1, u"80"_s));
        api.setComments(u"801"_s, QJsonArray{FakeDanmakuServer::comment(1, 3.5, 1, 0xFFFFFF, u"<b>hi</b>"_s)});
        DanmakuApiClient client(&http);
        const DanMuApiBean source = danmakuSource(u"fake"_s, api.baseUrl());

        const QList<DanmakuAnimeBean> works = QCoro::waitFor(client.searchAnime(source, u"Blue Harbor + Co"_s));
        QCOMPARE(works.size(), 1);
        QCOMPARE(api.searches().size(), 1);
        // The plus sign must travel as %2B, because servers commonly read a bare plus in a query
        // as a space. The spaces go out as %20.
        QCOMPARE(api.searches().at(0).target, QByteArray("/api/v2/search/episodes?anime=Blue%20Harbor%20%2B%20Co"));
        const QList<DanmakuCommentBean> comments = QCoro::waitFor(client.getComments(source, u"801"_s));
        QCOMPARE(comments.size(), 1);
        QCOMPARE(comments.at(0).text, u"<b>hi</b>"_s);
        QCOMPARE(api.commentRequests().at(0).target, QByteArray("/api/v2/comment/801"));
        // An id never leaves its path segment.
        QCoro::waitFor(client.getComments(source, u"../search/episodes?anime=x"_s));
        // Unescaped, the slashes and the question mark would make this path resolve to the search
        // endpoint with a query of its own.
        QCOMPARE(api.commentRequests().constLast().target,
                 QByteArray("/api/v2/comment/..%2Fsearch%2Fepisodes%3Fanime%3Dx"));

        // A body cut short, an HTML error page and a 200 with nothing: empty lists, logged.
        LogCapture log;
        api.server().route("GET", u"/api/v2/comment/901"_s,
                           FixtureResponse::json(R"({"comments":[{"cid":1,"t":1,"p":"1,1,0","m":"a"}]})")
                               .cutOff(FixtureResponse::Cut::ShortBody));
        api.server().route("GET", u"/api/v2/comment/902"_s, FixtureResponse::text("<html>bad gateway</html>", 502));
        // The HTTP exchange itself succeeds here, so the error can only come from parsing the
        // empty body.
        api.server().route("GET", u"/api/v2/comment/903"_s, FixtureResponse::text(""));
        for (const QString &id : {u"901"_s, u"902"_s, u"903"_s})
            QVERIFY(QCoro::waitFor(client.getComments(source, id)).isEmpty());
        // One error for each of the three answers. The capture starts after the earlier requests,
        // so whatever those logged is not counted.
        QCOMPARE(log.count(QString(), LogLevel::Error), 3);
    }

    // The 50,000 comments of one episode come back complete and in order.
    void manyCommentsSorted()
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory http(&settings);
        FakeDanmakuServer api;
        QVERIFY(api.start());
        api.setCommentBody(u"1"_s, FakeDanmakuServer::manyComments(50000));
        DanmakuApiClient client(&http);
        const QList<DanmakuCommentBean> comments =
            QCoro::waitFor(client.getComments(danmakuSource(u"fake"_s, api.baseUrl()), u"1"_s));
        QCOMPARE(comments.size(), 50000);
        // The comparison is strict, so equal times pass; the order among equals is covered by the
        // parse test.
        QVERIFY(std::is_sorted(comments.cbegin(), comments.cend(),
                               [](const DanmakuCommentBean &a, const DanmakuCommentBean &b) {
                                   return a.time < b.time;
                               }));
    }
};

// The service: sources in turn, the automatic match, the comments by second.
class DanmakuServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutSourcesEndsEmpty()
    {
        FakeDanmakuServer api;
        QVERIFY(api.start());
        DanmakuRig rig;
        QSignalSpy states(rig.service.get(), &DanmakuService::stateChanged);
        // The second argument asks the service to drop earlier results before searching; left out,
        // results that are already there are returned again.
        QCoro::waitFor(rig.service->searchEpisodes(u"Blue Harbor"_s, true));
        QCOMPARE(rig.service->state().status, KStatusType::EMPTY);
        QVERIFY(states.size() >= 2);
        QCoro::waitFor(rig.service->autoMatch(0, u"Blue Harbor"_s));
        QVERIFY(rig.service->commentsBySecond().isEmpty());
        QCOMPARE(api.server().requests().size(), 0);
    }

    // A slow source, one that refuses connections and a good one: asked in list order, each after
    // the one before has answered; the refusing one is logged and the others still count.
    void sourcesOneAfterAnother()
    {
        FakeDanmakuServer slow;
        FakeDanmakuServer good;
        QVERIFY(slow.start() && good.start());
        // The delay gives a service that asked its sources in parallel the time to reach the good
        // one before this answer is in, which the count below would reveal.
        slow.setLatency(300);
        slow.addAnime(FakeDanmakuServer::anime(u"Blue Harbor"_s, 2, u"10"_s));
        good.addAnime(FakeDanmakuServer::anime(u"Blue Harbor: Second Voyage"_s, 2, u"20"_s));
        const quint16 closed = freeLoopbackPort();
        DanmakuRig rig({danmakuSource(u"slow"_s, slow.baseUrl()),
                        danmakuSource(u"refusing"_s, u"http://127.0.0.1:%1"_s.arg(closed)),
                        danmakuSource(u"good"_s, good.baseUrl())});
        // Stays -1 if the good source is never asked, so that case cannot be mistaken for a count
        // of 0.
        int resultsWhenGoodAsked = -1;
        // Takes the service's result count at the moment the good source receives its request, not
        // after the search has ended.
        QObject::connect(&good.server(), &FixtureServer::requestReceived, rig.service.get(),
                         [&] { resultsWhenGoodAsked = rig.service->resultCount(); });
        LogCapture log;
        const QList<DanmakuAnimeBean> results = QCoro::waitFor(rig.service->searchEpisodes(u"Blue Harbor"_s));
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(0).source.name, u"slow"_s);
        QCOMPARE(results.at(1).source.name, u"good"_s);
        // Exactly one result: the slow source's work is already stored, and the refusing source in
        // between added nothing.
        QCOMPARE(resultsWhenGoodAsked, 1);
        QCOMPARE(log.count(QString(), LogLevel::Error), 1);
        QCOMPARE(rig.service->state().status, KStatusType::MAIN);

        // Without clearing, the earlier results come back without a request.
        QCoro::waitFor(rig.service->searchEpisodes(u"other"_s));
        // Still one search each from the first call, although the title asked for is a different
        // one.
        QCOMPARE(slow.searches().size() + good.searches().size(), 2);
        QCOMPARE(rig.service->resultCount(), 2);
    }

    void autoMatchTakesTheFirstFittingWork()
    {
        FakeDanmakuServer api;
        QVERIFY(api.start());
        // Each work tests one condition for episode index 1. The first has enough episodes but
        // differs in letter case, the second begins with the title but has a single episode, and
        // the third meets both conditions, so index 2 is expected.
        api.addAnime(FakeDanmakuServer::anime(u"BLUE HARBOR"_s, 3, u"30"_s));
        api.addAnime(FakeDanmakuServer::anime(u"Blue Harbor OVA"_s, 1, u"40"_s));
        api.addAnime(FakeDanmakuServer::anime(u"Blue Harbor: Second Voyage"_s, 3, u"50"_s));
        // The works that should lose have comments too, so a wrong choice would also bring three
        // comments; the selected indices and the requested path are what expose it.
        for (const QString &id : {u"302"_s, u"402"_s, u"502"_s})
            api.setComments(id, QJsonArray{FakeDanmakuServer::comment(1, 12.2, 1, 0xFFFFFF, u"a"_s),
                                           FakeDanmakuServer::comment(2, 12.9, 5, 0xFF0000, u"b"_s),
                                           FakeDanmakuServer::comment(3, 40, 4, 0x00FF00, u"c"_s)});
        DanmakuRig rig({danmakuSource(u"fake"_s, api.baseUrl())});
        // In this mode a model that breaks the rules of QAbstractItemModel fails the test. The
        // testers are attached before the match so that they watch the rows arrive.
        const auto mode = QAbstractItemModelTester::FailureReportingMode::QtTest;
        QAbstractItemModelTester resultTester(rig.service->resultModel(), mode);
        QAbstractItemModelTester commentTester(rig.service->matchComments(), mode);
        LogCapture log;
        // Episodes are counted from 0 here: index 1 is the second episode, requested as id 502 and
        // logged as number 2.
        QCoro::waitFor(rig.service->autoMatch(1, u"Blue Harbor"_s));
        QCOMPARE(rig.service->selectedAnime(), 2);
        QCOMPARE(rig.service->selectedEpisode(), 1);
        QCOMPARE(api.commentRequests().size(), 1);
        QCOMPARE(api.commentRequests().at(0).path, u"/api/v2/comment/502"_s);
        const DanmakuMatchBean match = rig.service->currentMatch();
        QVERIFY(match.anime && match.episode && match.comments);
        QCOMPARE(match.anime->animeTitle, u"Blue Harbor: Second Voyage"_s);
        QCOMPARE(match.comments->size(), 3);
        QCOMPARE(rig.service->resultModel()->rowCount(), 3);
        // The data panel's snapshot fills its comment rows.
        QCOMPARE(rig.service->matchSnapshot().value(u"commentCount"_s).toInt(), 3);
        QCOMPARE(rig.service->matchComments()->rowCount(), 3);
        // Comments are grouped by whole second, rounded down: 12.2 and 12.9 both belong to 12,
        // whereas rounding to the nearest would move the second one to 13.
        QCOMPARE(rig.service->commentsAt(12).size(), 2);
        QCOMPARE(rig.service->commentsAt(40).size(), 1);
        // These checks compare the log wording itself, so a change to the service's messages has
        // to be made here as well.
        QCOMPARE(log.count(u"fake 自动查询弹幕:BLUE HARBOR => Blue Harbor"_s), 1);
        QCOMPARE(log.count(u"开始获取弹幕 fake => Blue Harbor: Second Voyage 第2话"_s), 1);
        QCOMPARE(log.count(u"fake => Blue Harbor: Second Voyage 第2话 获取到3条弹幕"_s), 1);
        QCOMPARE(log.count(u"fake 自动查询到3条弹幕"_s), 1);

        // The page's close empties the lists and keeps the choice.
        rig.service->clear();
        QCOMPARE(rig.service->resultCount(), 0);
        QCOMPARE(rig.service->resultModel()->rowCount(), 0);
        QVERIFY(rig.service->commentsBySecond().isEmpty());
        QCOMPARE(rig.service->selectedAnime(), 2);
        // The kept indices no longer point at anything once the results are gone, so the match
        // must come back without a work.
        QVERIFY(!rig.service->currentMatch().anime);
    }

    void loadCommentsOutsideTheResults_data()
    {
        QTest::addColumn<int>("episode");
        QTest::addColumn<int>("anime");
        // The search finds one work with two episodes, so the valid indices are 0 for the work and
        // 0 or 1 for the episode. These rows use the first value past each end and a negative one.
        QTest::newRow("work past the results") << 0 << 1;
        QTest::newRow("episode past the work's") << 2 << 0;
        QTest::newRow("negative") << -1 << 0;
    }
    void loadCommentsOutsideTheResults()
    {
        QFETCH(int, episode);
        QFETCH(int, anime);
        FakeDanmakuServer api;
        QVERIFY(api.start());
        api.addAnime(FakeDanmakuServer::anime(u"Blue Harbor"_s, 2, u"10"_s));
        DanmakuRig rig({danmakuSource(u"fake"_s, api.baseUrl())});
        // Needed so that there are results at all; without them any index would be out of range
        // and the rows would prove nothing.
        QCoro::waitFor(rig.service->searchEpisodes(u"Blue"_s));
        // The episode comes before the work in the argument list. A pair outside the results gives
        // an empty list, leaves the selection as it was and sends no request.
        QVERIFY(QCoro::waitFor(rig.service->loadComments(episode, anime)).isEmpty());
        QCOMPARE(rig.service->selectedAnime(), 0);
        QCOMPARE(rig.service->selectedEpisode(), 0);
        QCOMPARE(api.commentRequests().size(), 0);
    }

    // Comments that arrive after the page closed (or after a new search) land nowhere.
    void lateCommentsAfterClose()
    {
        FakeDanmakuServer api;
        QVERIFY(api.start());
        api.addAnime(FakeDanmakuServer::anime(u"Blue Harbor"_s, 2, u"10"_s));
        api.setComments(u"102"_s, QJsonArray{FakeDanmakuServer::comment(1, 5, 1, 0, u"late"_s)});
        DanmakuRig rig({danmakuSource(u"fake"_s, api.baseUrl())});
        QCoro::waitFor(rig.service->searchEpisodes(u"Blue"_s));
        // Set only after the search, so it slows the comment request alone and leaves 200 ms in
        // which to close the page.
        api.setLatency(200);
        // The task is kept instead of awaited: it starts at once and suspends while the request is
        // under way.
        auto loading = rig.service->loadComments(1, 0);
        // Waiting until the server has seen the request places clear() between request and answer.
        // Clearing earlier would test a load that had not gone out yet.
        QTRY_COMPARE(api.commentRequests().size(), 1);
        rig.service->clear();
        const QList<DanmakuCommentBean> comments = QCoro::waitFor(std::move(loading));
        // The caller still receives the comment it asked for; only the service's own lists must
        // stay empty.
        QCOMPARE(comments.size(), 1);
        QVERIFY(rig.service->commentsBySecond().isEmpty());
        QCOMPARE(rig.service->resultCount(), 0);
        // The pair was chosen before the request went out.
        QCOMPARE(rig.service->selectedEpisode(), 1);
    }
};

TEST_CLASS(DanmakuParseTest);
TEST_CLASS(DanmakuClientTest);
TEST_CLASS(DanmakuServiceTest);

#include "tst_danmaku.moc"
