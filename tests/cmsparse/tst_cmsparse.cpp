#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "cmsparse/cmsparseaddress.h"
#include "cmsparse/cmsparsedialogservice.h"
#include "cmsparse/cmsparseviewstate.h"
#include "cmsparse/headlesswebview.h"
#include "core/http/httpclientfactory.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Before the application object: the engine shares its OpenGL contexts.
const bool kCmsParseEnginePrepared = (CmsParseDialogService::prepareWebEngine(), true);

// A page of the fixture whose script asks for `paths` in turn.
QByteArray sniffPageHtml(const QStringList &paths, const QString &extra = {})
{
    QString script;
    for (const QString &p : paths)
        script += u"await fetch('"_s + p + u"').catch(() => {});\n"_s;
    return (u"<!doctype html><html><body>page<script>(async () => {\n"_s + script + u"})();\n"_s + extra
            + u"</script></body></html>"_s)
        .toUtf8();
}

FixtureResponse htmlAnswer(const QByteArray &body)
{
    return FixtureResponse::text(body).withHeader("Content-Type", "text/html; charset=utf-8");
}

// One parse against the fixture: the sources, what it reported and in which order.
struct ParseRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    FixtureServer server;
    std::unique_ptr<CmsParseViewState> state;
    QStringList events; // "line:<sourceLine>", "page:<address>", "close", "ok:<url>", "fail:<message>"
    int successes = 0;
    int failures = 0;
    QString found;
    QString failure;

    ParseRig() { server.listen(); }

    void addSources(const QList<std::pair<QString, QString>> &nameAndPath)
    {
        QList<CmsParseApiBean> list;
        for (const auto &[name, path] : nameAndPath)
            list << CmsParseApiBean{name, server.baseUrl() + path, u"UA-parse/1"_s};
        settings.saveCmsParseApiList(list);
    }

    CmsParseViewState &make(const QString &pageUrl, std::chrono::milliseconds period = 10s)
    {
        CmsParseViewState::Deps deps{&settings, &http, period};
        state = std::make_unique<CmsParseViewState>(
            deps, pageUrl,
            [this](const QString &url) {
                ++successes;
                found = url;
                events << u"ok:"_s + url;
            },
            [this](const QString &message) {
                ++failures;
                failure = message;
                events << u"fail:"_s + message;
            });
        QObject::connect(state.get(), &CmsParseViewState::indexChanged, state.get(),
                         [this] { events << u"line:"_s + state->sourceLine(); });
        QObject::connect(state.get(), &CmsParseViewState::webViewStarted, state.get(),
                         [this](const QString &a) { events << u"page:"_s + a; });
        QObject::connect(state.get(), &CmsParseViewState::closeRequested, state.get(),
                         [this] { events << u"close"_s; });
        return *state;
    }

    bool ended() const { return successes + failures > 0; }
};

} // namespace

// The address a parse source is asked for, and which caught addresses count.
class CmsParseAddressTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void joinParseAddress_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("joined"); // empty: the source fails
        const QString page = u"https://v.example/play/1.html?ep=2&t=a b"_s;
        QTest::newRow("query value waiting")
            << u"http://p.example/api/?url="_s << page
            << u"http://p.example/api/?url=https%3A%2F%2Fv.example%2Fplay%2F1.html%3Fep%3D2%26t%3Da%20b"_s;
        QTest::newRow("path prefix, joined as written") << u"https://p.example:8443/jx/"_s << u"v.example/1.html"_s
                                                        << u"https://p.example:8443/jx/v.example/1.html"_s;
        QTest::newRow("joined text changes the host")
            << u"http://p.example"_s << u"@evil.example/x.html"_s << QString();
        QTest::newRow("joined text adds a port") << u"http://p.example"_s << u":8080/x.html"_s << QString();
        QTest::newRow("joined text changes the host by dot")
            << u"http://p.example"_s << u".evil.example/x"_s << QString();
        QTest::newRow("source is no http address") << u"file:///tmp/parse?u="_s << page << QString();
        QTest::newRow("source is javascript") << u"javascript:alert(1)//"_s << page << QString();
    }
    void joinParseAddress()
    {
        QFETCH(QString, source);
        QFETCH(QString, page);
        QFETCH(QString, joined);
        const std::optional<QString> got = CmsParseAddress::joinParseAddress(source, page);
        QCOMPARE(got.value_or(QString()), joined);
    }

    void sniffedPlaylist_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("counts");
        QTest::newRow("query after the playlist") << u"http://h.example/live/x.m3u8?sig=1"_s << true;
        QTest::newRow("upper case") << u"http://h.example/live/X.M3U8"_s << false;
        QTest::newRow("extension in the query only") << u"http://h.example/p?f=x.m3u8"_s << false;
        QTest::newRow("data address") << u"data:application/x-mpegurl,a.m3u8"_s << false;
        QTest::newRow("file address") << u"file:///tmp/x.m3u8"_s << false;
    }
    void sniffedPlaylist()
    {
        QFETCH(QString, url);
        QFETCH(bool, counts);
        QCOMPARE(CmsParseAddress::isSniffedPlaylist(url), counts);
    }

    // A master playlist and then its variant, or the same address twice: the player hears once.
    void oneSuccessPerParse()
    {
        auto delivered = std::make_shared<bool>(false);
        QStringList heard;
        const auto hear = [&heard](const QString &a) { heard << a; };
        CmsParseDialogService::applyParsedPlayUrl(delivered, hear, u"http://h/master.m3u8"_s);
        CmsParseDialogService::applyParsedPlayUrl(delivered, hear, u"http://h/variant.m3u8"_s);
        CmsParseDialogService::applyParsedPlayUrl(delivered, hear, u"http://h/master.m3u8"_s);
        QCOMPARE(heard, QStringList{u"http://h/master.m3u8"_s});
    }
};
TEST_CLASS(CmsParseAddressTest);

// One parse with real Qt WebEngine against a fake parse API and local pages.
class CmsParseTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The API's answer counts only as {"code": 200 (a number), "url": an http(s) address};
    // otherwise the same address is loaded as a page, which here asks for a playlist.
    void apiAnswer_data()
    {
        QTest::addColumn<FixtureResponse>("api");
        QTest::addColumn<bool>("fromApi");
        QTest::newRow("code 200 and url")
            << FixtureResponse::json("{\"code\":200,\"url\":\"http://cdn.example/a.m3u8\"}") << true;
        QTest::newRow("code as text")
            << FixtureResponse::json("{\"code\":\"200\",\"url\":\"http://cdn.example/a.m3u8\"}") << false;
        QTest::newRow("empty url") << FixtureResponse::json("{\"code\":200,\"url\":\"\"}") << false;
        QTest::newRow("file url") << FixtureResponse::json("{\"code\":200,\"url\":\"file:///etc/passwd\"}") << false;
        QTest::newRow("status 500") << FixtureResponse::json("{\"code\":200,\"url\":\"http://cdn.example/a.m3u8\"}",
                                                             500)
                                    << false;
        QTest::newRow("not JSON") << FixtureResponse::text("<html>parse page</html>") << false;
        QTest::newRow("empty body") << FixtureResponse::empty(200) << false;
    }
    void apiAnswer()
    {
        QFETCH(FixtureResponse, api);
        QFETCH(bool, fromApi);
        ParseRig rig;
        rig.addSources({{u"one"_s, u"/jx/?url="_s}});
        // The first request is the API's, the second the page's (the same address).
        rig.server.script("GET", u"/jx/"_s, {api, htmlAnswer(sniffPageHtml({u"/live/x.m3u8?sig=1"_s}))});
        rig.server.route("GET", u"/live/*"_s, FixtureResponse::text("#EXTM3U\n"));
        const QString page = u"http://v.example/play/7.html"_s;
        rig.make(page).startParse();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 20000);
        const QString expected = fromApi ? u"http://cdn.example/a.m3u8"_s
                                         : rig.server.baseUrl() + u"/live/x.m3u8?sig=1"_s;
        QCOMPARE(rig.failures, 0);
        QCOMPARE(rig.found, expected);
        QCOMPARE(rig.state->webViewCount(), fromApi ? 0 : 1);
        const QString asked = rig.server.baseUrl() + u"/jx/?url="_s
                              + QString::fromLatin1(QUrl::toPercentEncoding(page));
        QStringList order{u"line:one(1/1)"_s};
        if (!fromApi)
            order << u"page:"_s + asked;
        order << u"close"_s << u"ok:"_s + expected;
        QCOMPARE(rig.events, order);
        const QList<FixtureRequest> api0 = rig.server.requestsTo(u"/jx/"_s);
        QVERIFY(!api0.isEmpty());
        QCOMPARE(api0.first().header("User-Agent"), QByteArray("UA-parse/1"));
        QCOMPARE(api0.first().queryValue(u"url"_s), page);
        QVERIFY(!rig.state->webView());
    }

    // A master playlist, then its variant: one report, the master's; an upper-case ".M3U8" is
    // not caught and the parse ends in failure once the source's time is up.
    void sniffedPages_data()
    {
        QTest::addColumn<QStringList>("fetches");
        QTest::addColumn<QString>("expected"); // path; empty: the parse fails
        QTest::newRow("master then variant")
            << QStringList{u"/live/master.m3u8"_s, u"/live/variant.m3u8"_s} << u"/live/master.m3u8"_s;
        QTest::newRow("upper case") << QStringList{u"/live/X.M3U8"_s, u"/live/done.txt"_s} << QString();
        QTest::newRow("script and image first")
            << QStringList{u"/static/app.js"_s, u"/live/x.m3u8?sig=1"_s} << u"/live/x.m3u8?sig=1"_s;
    }
    void sniffedPages()
    {
        QFETCH(QStringList, fetches);
        QFETCH(QString, expected);
        ParseRig rig;
        rig.addSources({{u"one"_s, u"/jx?u="_s}});
        rig.server.script("GET", u"/jx"_s, {FixtureResponse::empty(404), htmlAnswer(sniffPageHtml(fetches))});
        rig.server.route("GET", u"/live/*"_s, FixtureResponse::text("#EXTM3U\n"));
        rig.server.route("GET", u"/static/*"_s, FixtureResponse::text("//"));
        // The time of the source ends only once the page asked for all it asks for.
        CmsParseViewState &state = rig.make(u"http://v.example/a.html"_s, expected.isEmpty() ? 60s : 30s);
        state.startParse();
        if (expected.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!rig.server.requestsTo(u"/live/done.txt"_s).isEmpty(), 20000);
            QVERIFY(!rig.ended());
            state.tryNextApi(); // what the timer does when the source's time is up
            QCOMPARE(rig.failures, 1);
            QCOMPARE(rig.failure, translate(u"cms_parse_fail"_s));
            QCOMPARE(rig.successes, 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 20000);
        QCOMPARE(rig.found, rig.server.baseUrl() + expected);
        // Let a variant the page still asks for come and go.
        QTest::qWait(300);
        QCOMPARE(rig.successes, 1);
        QCOMPARE(rig.failures, 0);
        QCOMPARE(rig.events.count(u"close"_s), 1);
    }

    // Two sources that give nothing: "(1/2)", then "(2/2)", then "cms_parse_fail"; each move
    // disposes the page of the source before.
    void twoFailingSources()
    {
        ParseRig rig;
        rig.addSources({{u"A"_s, u"/a?u="_s}, {u"B"_s, u"/b?u="_s}});
        rig.server.route("GET", u"/a"_s, htmlAnswer(sniffPageHtml({u"/nothing.txt"_s})));
        rig.server.route("GET", u"/b"_s, htmlAnswer(sniffPageHtml({u"/nothing.txt"_s})));
        CmsParseViewState &state = rig.make(u"http://v.example/a.html"_s, 1500ms);
        QPointer<HeadlessWebView> firstPage;
        QObject::connect(&state, &CmsParseViewState::webViewStarted, &state, [&] {
            if (!firstPage)
                firstPage = state.webView();
        });
        state.startParse();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 30000);
        QVERIFY(!firstPage);
        const QString base = rig.server.baseUrl();
        const QString page = QString::fromLatin1(QUrl::toPercentEncoding(u"http://v.example/a.html"_s));
        QCOMPARE(rig.events, (QStringList{u"line:A(1/2)"_s, u"page:"_s + base + u"/a?u="_s + page, u"line:B(2/2)"_s,
                                          u"page:"_s + base + u"/b?u="_s + page, u"line:"_s, u"close"_s,
                                          u"fail:"_s + translate(u"cms_parse_fail"_s)}));
        QVERIFY(!state.webView());
    }

    // A source whose joined address would leave it fails at once; the next one is tried.
    void sourceLeavingItsOriginFails()
    {
        ParseRig rig;
        rig.server.route("GET", u"/ok"_s,
                         FixtureResponse::json("{\"code\":200,\"url\":\"http://cdn.example/b.m3u8\"}"));
        rig.settings.saveCmsParseApiList({CmsParseApiBean{u"bad"_s, rig.server.baseUrl(), {}},
                                          CmsParseApiBean{u"good"_s, rig.server.baseUrl() + u"/ok?u="_s, {}}});
        // The page address would turn the first source's port into part of the user info.
        rig.make(u"@cdn.example/x.html"_s).startParse();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), 10000);
        QCOMPARE(rig.events,
                 (QStringList{u"line:bad(1/2)"_s, u"line:good(2/2)"_s, u"close"_s, u"ok:http://cdn.example/b.m3u8"_s}));
        QCOMPARE(rig.server.requests().size(), 1);
    }

    void noSource()
    {
        ParseRig rig;
        rig.make(u"http://v.example/a.html"_s).startParse();
        QCOMPARE(rig.events, (QStringList{u"close"_s, u"fail:"_s + translate(u"no_cms_parse_source"_s)}));
        QCOMPARE(rig.state->webViewCount(), 0);
    }

    // "cancel" while the API request waits: whatever comes back, nothing is reported and no page
    // is made, also not when the source's time would have run out.
    void cancelDuringApiRequest_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("answer with an address") << QByteArray("{\"code\":200,\"url\":\"http://cdn.example/a.m3u8\"}");
        QTest::newRow("answer without one") << QByteArray("nope");
    }
    void cancelDuringApiRequest()
    {
        QFETCH(QByteArray, answer);
        ParseRig rig;
        rig.addSources({{u"slow"_s, u"/slow?u="_s}});
        rig.server.route("GET", u"/slow"_s, FixtureResponse::json(answer).withDelay(600));
        CmsParseViewState &state = rig.make(u"http://v.example/a.html"_s, 800ms);
        state.startParse();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.server.requestsTo(u"/slow"_s).isEmpty(), 10000);
        state.dispose();
        QTest::qWait(1500); // past the answer and the source's time: nothing ends the disposed parse
        QCOMPARE(rig.successes + rig.failures, 0);
        QCOMPARE(state.webViewCount(), 0);
        QCOMPARE(rig.events, QStringList{u"line:slow(1/1)"_s});
    }

    // The page is untrusted: a local file is neither requested nor navigated to, and the
    // profile leaves nothing on the disk.
    void localFileBlocked()
    {
        ParseRig rig;
        QTemporaryDir local;
        QFile secret(local.filePath(u"secret.html"_s));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("<script>fetch('http://127.0.0.1/never.m3u8')</script>");
        secret.close();
        const QString fileUrl = QUrl::fromLocalFile(secret.fileName()).toString();
        rig.addSources({{u"one"_s, u"/evil?u="_s}});
        rig.server.route("GET", u"/evil"_s,
                         htmlAnswer(sniffPageHtml({fileUrl, u"/after-fetch.txt"_s},
                                                  u"setTimeout(() => { location.href = '"_s + fileUrl + u"'; }, 50);"_s
                                                      + u"setTimeout(() => fetch('/after-nav.txt'), 400);"_s)));
        CmsParseViewState &state = rig.make(u"http://v.example/a.html"_s, 60s);
        QStringList blocked;
        QStringList paths;
        QStringList mainFrames;
        QObject::connect(&state, &CmsParseViewState::webViewStarted, &state, [&] {
            HeadlessWebView *view = state.webView();
            QObject::connect(view, &HeadlessWebView::blocked, view, [&](const QUrl &u) { blocked << u.toString(); });
            QObject::connect(view->page(), &QWebEnginePage::urlChanged, view,
                             [&](const QUrl &u) { mainFrames << u.toString(); });
            paths << view->profile()->persistentStoragePath() << view->profile()->cachePath();
            QVERIFY(view->profile()->isOffTheRecord());
        });
        state.startParse();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.server.requestsTo(u"/after-nav.txt"_s).isEmpty(), 20000);
        QVERIFY(!rig.server.requestsTo(u"/after-fetch.txt"_s).isEmpty());
        // The engine refuses the page's own attempts already; a load of a local file from outside
        // the renderer reaches the view's own check.
        QVERIFY(state.webView());
        state.webView()->page()->load(QUrl(fileUrl));
        QTRY_VERIFY_WITH_TIMEOUT(blocked.contains(fileUrl), 10000);
        QTest::qWait(300); // a navigation that got past the check would show now
        for (const QString &u : mainFrames)
            QVERIFY2(!u.startsWith(u"file:"_s), qPrintable(u));
        state.dispose();
        QVERIFY(!paths.isEmpty());
        for (const QString &p : paths) {
            if (p.isEmpty())
                continue;
            QDirIterator it(p, QDir::Files, QDirIterator::Subdirectories);
            QVERIFY2(!it.hasNext(), qPrintable(p));
        }
        QCOMPARE(rig.successes + rig.failures, 0);
    }
};
TEST_CLASS_XVFB(CmsParseTest);

#include "tst_cmsparse.moc"
