/*
 * Runs TvBox subscription imports from link to entry list, and also calls the text, host and link
 * checks on their own. TvBoxRig joins a TvBoxImportCtr to its services, a loopback server and a
 * fake file picker; its import() sets link and agent, starts the import, waits until the
 * controller is idle and returns the entries carried by the importReady signal. A failed or
 * refused import returns none and leaves its message in the rig's toast list, while the server's
 * request list tells what was fetched. Routes and settings have to be in place before import() is
 * called.
 */
#include "core/http/httpclientfactory.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "exchange/tvbox/tvboxconfig.h"
#include "exchange/tvbox/tvboximportctr.h"
#include "library/records/librarytype.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Answers the next pick with `nextPath` (none: cancelled), on a later turn.
class TvBoxFakePickers : public FilePickers
{
public:
    using FilePickers::FilePickers;
    void pickFilesByExtension(const QStringList &extensions, PathsDone done) override
    {
        asked << extensions.join(u',');
        // The path is copied now, so a later change of nextPath does not alter a pick already
        // under way. With this as the context object, the timer drops the answer if the pickers
        // are gone by then.
        const std::optional<QString> path = nextPath;
        QTimer::singleShot(0, this, [done = std::move(done), path] {
            done(path ? std::optional<QStringList>(QStringList{*path}) : std::nullopt);
        });
    }
    void chooseSavePath(const QString &, const QString &, PathsDone done) override { done(std::nullopt); }
    QStringList asked;
    std::optional<QString> nextPath;
};

const QByteArray kIPhoneUa = "Mozilla/5.0 (iPhone; CPU iPhone OS 18_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
                             "Gecko) Version/18.5 Mobile/15E148 Safari/604.1";

// Members are built in this order and destroyed in reverse. http takes the address of settings, so
// settings comes first; ctr comes last and is destroyed first, while the services its Deps point
// at still exist. It needs them then: destroying it during a load closes the loading dialog.
struct TvBoxRig
{
    TempXdg xdg;
    SettingService settings;
    LanguageService language{nullptr};
    ToastService toast;
    LoadingDialogService loading;
    HttpClientFactory http{&settings};
    TvBoxFakePickers pickers;
    FixtureServer server;
    QStringList toasts;
    int loadingShown = 0;
    std::unique_ptr<TvBoxImportCtr> ctr;

    TvBoxRig()
    {
        // The expected toasts are Chinese, so the language is fixed before anything can raise one.
        language.setLanguage(u"zh_CN"_s);
        QObject::connect(&toast, &ToastService::toastRequested, &toast, [this](const QString &m) { toasts << m; });
        QObject::connect(&loading, &LoadingDialogService::showRequested, &loading, [this] { ++loadingShown; });
        server.listen();
        TvBoxImportCtr::Deps deps;
        deps.library.settings = &settings;
        deps.library.toast = &toast;
        deps.http = &http;
        deps.loading = &loading;
        deps.pickers = &pickers;
        // Short, so that a server that never answers ends the load long before the 20 seconds
        // import() is ready to wait.
        deps.fetchTimeoutMs = 800;
        ctr = std::make_unique<TvBoxImportCtr>(deps);
    }

    // Imports `link` with `ua`: the entries handed to the import, or none.
    std::optional<QList<LibraryImportBean>> import(const QString &link, const QString &ua = {})
    {
        QSignalSpy ready(ctr.get(), &LibraryImportSource::importReady);
        ctr->setLink(link);
        ctr->setUserAgent(ua);
        ctr->importSubscription();
        // This relies on busy() being true already when importSubscription() returns from starting
        // a load; otherwise the wait would end at once and look like a failed import.
        if (!QTest::qWaitFor([&] { return !ctr->busy(); }, 20000))
            return std::nullopt;
        if (ready.isEmpty())
            return std::nullopt;
        // The signal carries a raw pointer and the test takes ownership of it. The entries are put
        // into the result before run is deleted at the end of the function.
        std::unique_ptr<LibraryImportRun> run(ready.first().first().value<LibraryImportRun *>());
        return run->entries();
    }
};

// Four sites and three lives, of which two each are kept. Sites stand first, so the import has to
// turn the order round. The spider, ext and jar addresses get the server's own port in place of
// PORT, so fetching one of them would appear in its request list.
QByteArray configJson(quint16 port)
{
    QByteArray text =
        "{\"spider\":\"http://127.0.0.1:PORT/s.jar\",\n"
        " \"sites\":[\n"
        "  {\"key\":\"a\",\"name\":\"站A\",\"type\":3,\"api\":\"http://cms.example/api.php/provide/vod\",\"header\":{\"User-Agent\":\"UA1\"}},\n"
        "  {\"name\":\"站B\",\"type\":1,\"api\":\"http://172.32.1.1/x\"},\n"
        "  {\"name\":\"蜘蛛\",\"type\":3,\"api\":\"csp_Foo\",\"ext\":\"http://127.0.0.1:PORT/ext.json\",\"jar\":\"http://127.0.0.1:PORT/a.jar\"},\n"
        "  {\"name\":\"本机\",\"api\":\"http://127.0.0.1:9978/api\"}],\n"
        " \"lives\":[\n"
        "  {\"name\":\"直播1\",\"url\":\"http://iptv.local/a.m3u\",\"ua\":\"okhttp\"},\n"
        "  {\"name\":\"内网\",\"url\":\"http://192.168.1.5:8080/live.m3u\"},\n"
        "  {\"url\":\"https://tv.example/b.txt\"}]}";
    return text.replace("PORT", QByteArray::number(port));
}

} // namespace

// Reading a TvBox subscription: the text forms, the hosts left out, the entries made, and every
// way a download or a file can fail, over a loopback server that records what was asked.
class TvBoxImportTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Comment lines before the object may end in LF, CR LF or CR alone, and Base64 may end in a
    // line break but not hold one. An array is refused as plain text, yet as Base64 it gives an
    // object without keys, hence 0 and not -1. In the last row the decoded byte 0xE9 is not valid
    // UTF-8.
    void parseText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1: unreadable, else the number of keys read
        const QByteArray object = "{\"sites\":[],\"lives\":[]}";
        const QString b64 = QString::fromLatin1(object.toBase64());
        QTest::newRow("comment then object") << (u"// c\n"_s + QString::fromUtf8(object)) << 2;
        QTest::newRow("comments with CR LF and CR") << (u"  // a\r\n//b\r"_s + QString::fromUtf8(object)) << 2;
        QTest::newRow("base64 then newline") << (b64 + u"\n"_s) << 2;
        QTest::newRow("base64 with an inner break") << (b64.left(8) + u"\n"_s + b64.mid(8)) << -1;
        QTest::newRow("array") << u"[1,2]"_s << -1;
        QTest::newRow("base64 of an array") << QString::fromLatin1(QByteArray("[1]").toBase64()) << 0;
        QTest::newRow("html") << u"<html><body>hi</body></html>"_s << -1;
        QTest::newRow("nothing") << u""_s << -1;
        QTest::newRow("base64 of latin-1") << QString::fromLatin1(QByteArray("{\"a\":\"\xe9\"}").toBase64()) << -1;
    }
    void parseText()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QString error;
        const std::optional<QJsonObject> o = parseTvBoxText(text, &error);
        if (expected < 0) {
            QVERIFY(!o);
            QVERIFY(!error.isEmpty());
        } else {
            QVERIFY(o);
            QCOMPARE(o->size(), expected);
        }
    }

    void hosts_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("kept");
        for (const char *host :
             {"192.168.1.5", "[::1]", "localhost", "0.0.0.0", "127.0.0.1:9978", "x.localhost", "[fd00::1]", "[fe80::1]",
              "10.1.2.3", "169.254.0.1", "172.16.0.1", "172.31.9.9", "[::ffff:192.168.0.1]", "LOCALHOST", "localhost.",
              "127.0.0.1.", "127.1", "2130706433", "0x7f.0.0.1"})
            QTest::newRow(host) << u"http://"_s + QString::fromLatin1(host) + u"/x"_s << false;
        for (const char *host : {"172.32.1.1", "iptv.local", "8.8.8.8", "[2001:db8::1]", "[::ffff:8.8.8.8]",
                                 "172.15.0.1", "localhost.example"})
            QTest::newRow(host) << u"http://"_s + QString::fromLatin1(host) + u"/x"_s << true;
        QTest::newRow("not http") << u"csp_Foo"_s << false;
        QTest::newRow("ftp") << u"ftp://8.8.8.8/x"_s << false;
    }
    // Each address is tried in both roles, as url of a live and as api of a site, and must get the
    // same verdict. A bare string, even one with a kept address, is no entry.
    void hosts()
    {
        QFETCH(QString, url);
        QFETCH(bool, kept);
        QCOMPARE(isTvBoxLiveEntry(QJsonObject{{u"url"_s, url}}), kept);
        QCOMPARE(isTvBoxSiteEntry(QJsonObject{{u"api"_s, url}}), kept);
        QVERIFY(!isTvBoxLiveEntry(QJsonValue(url)));
    }

    // The errors are language keys, empty for an accepted link; the controller's validateLink()
    // gives the translated text. A drive path must pass although its letter and colon look like a
    // URL scheme.
    void linkField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << u""_s << u"tvBoxInputHint"_s;
        QTest::newRow("blank") << u"   "_s << u"tvBoxInputHint"_s;
        QTest::newRow("ftp") << u"ftp://x"_s << u"service_illegal"_s;
        QTest::newRow("unix path") << u"/home/u/a.json"_s << QString();
        QTest::newRow("drive") << u"C:\\a.json"_s << QString();
        QTest::newRow("http") << u"http://a.example/tv.json"_s << QString();
    }
    void linkField()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QCOMPARE(validateTvBoxLink(text), error);
    }

    // Lives first whatever their place, private hosts and non-http sites left out, the site's
    // header agent kept, and nothing the configuration names is fetched.
    void importsLivesThenSites()
    {
        TvBoxRig rig;
        rig.server.route("GET", u"/tv.json"_s, FixtureResponse::text(configJson(rig.server.port())));
        const auto entries = rig.import(rig.server.baseUrl() + u"/tv.json"_s);
        QVERIFY(entries);
        QCOMPARE(entries->size(), 4);
        const LibraryImportBean &live = entries->at(0);
        QCOMPARE(live.type, int(LibraryType::Iptv));
        QCOMPARE(live.name, u"直播1"_s);
        QCOMPARE(live.url, u"http://iptv.local/a.m3u"_s);
        QCOMPARE(live.user_agent, u"okhttp"_s);
        QCOMPARE(live.is_main, 1);
        QCOMPARE(live.is_search, 1);
        QCOMPARE(live.is_adult, 0);
        // QString compares null and empty as equal, so these two lines ask only for no text; the
        // isNull() check on the last entry is stricter.
        QCOMPARE(entries->at(1).name, u""_s);
        QCOMPARE(entries->at(1).user_agent, u""_s);
        // The type in the configuration does not decide: 站A has type 3 like the dropped csp_Foo
        // entry, and its http address makes it an AppleCms library.
        QCOMPARE(entries->at(2).type, int(LibraryType::AppleCms));
        QCOMPARE(entries->at(2).name, u"站A"_s);
        QCOMPARE(entries->at(2).user_agent, u"UA1"_s);
        QCOMPARE(entries->at(3).url, u"http://172.32.1.1/x"_s);
        QVERIFY(entries->at(3).user_agent.isNull());
        QVERIFY(entries->at(3).account.isEmpty());
        // Only the subscription itself was asked for; the loading dialog came and went.
        QCOMPARE(rig.server.requests().size(), 1);
        QCOMPARE(rig.server.requests().first().path, u"/tv.json"_s);
        QCOMPARE(rig.loadingShown, 1);
        QVERIFY(!rig.loading.showing());
        QVERIFY(rig.toasts.isEmpty());
    }

    // A blank field falls back to the iPhone browser agent; a given one is sent without the spaces
    // around it.
    void userAgent_data()
    {
        QTest::addColumn<QString>("ua");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("blank") << u"  "_s << kIPhoneUa;
        QTest::newRow("given") << u" MyBox/1.0 "_s << QByteArray("MyBox/1.0");
    }
    void userAgent()
    {
        QFETCH(QString, ua);
        QFETCH(QByteArray, sent);
        TvBoxRig rig;
        rig.server.route("GET", u"/tv.json"_s,
                         FixtureResponse::json("{\"lives\":[{\"url\":\"http://tv.example/a\"}]}"));
        QVERIFY(rig.import(rig.server.baseUrl() + u"/tv.json"_s, ua));
        QCOMPARE(rig.server.requests().first().header("User-Agent"), sent);
        // The agent belongs to that request: the next one through the shared client has its own.
        rig.server.route("GET", u"/other"_s, FixtureResponse::text("x"));
        HttpRequest other;
        other.url = rig.server.baseUrl() + u"/other"_s;
        auto sending = rig.http.getClient()->send(other);
        QCoro::waitFor(std::move(sending));
        QVERIFY(rig.server.requestsTo(u"/other"_s).first().header("User-Agent") != sent);
    }

    // A configuration that cannot be read: a toast with the reason, the loading dialog closed,
    // no import.
    void unreadable_data()
    {
        QTest::addColumn<FixtureResponse>("response");
        const QByteArray object = "{\"lives\":[{\"url\":\"http://tv.example/a\"}]}";
        QTest::newRow("body cut short") << FixtureResponse::json(object).cutOff(FixtureResponse::Cut::ShortBody);
        QTest::newRow("html") << FixtureResponse::text("<!doctype html><html><body>登录</body></html>")
                                     .withHeader("Content-Type", "text/html");
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200);
        FixtureResponse stall = FixtureResponse::json(object);
        stall.hang = true;
        QTest::newRow("stall") << stall;
        // Valid JSON without a usable entry: if its size were accepted, the toast would be the one
        // for no compatible data, which unreadable() tells apart from a failed fetch.
        QTest::newRow("9 MiB") << FixtureResponse::json("{\"lives\":[],\"x\":\"" + QByteArray(9 * 1024 * 1024, 'a')
                                                        + "\"}");
        QTest::newRow("array") << FixtureResponse::json("[{\"url\":\"http://tv.example/a\"}]");
        QTest::newRow("404") << FixtureResponse::empty(404);
        // rtsp is not http, and sites being an object instead of a list counts as having no sites,
        // not as a failure.
        QTest::newRow("no usable entry") << FixtureResponse::json("{\"lives\":[{\"url\":\"rtsp://x\"}],\"sites\":{}}");
    }
    void unreadable()
    {
        QFETCH(FixtureResponse, response);
        TvBoxRig rig;
        rig.server.route("GET", u"/tv.json"_s, response);
        QVERIFY(!rig.import(rig.server.baseUrl() + u"/tv.json"_s));
        QCOMPARE(rig.toasts.size(), 1);
        // The failure prefix has 12 characters, so a size above 13 asks for at least two
        // characters of reason after it.
        if (QString::fromLatin1(QTest::currentDataTag()) == u"no usable entry"_s)
            QCOMPARE(rig.toasts[0], u"未查询到兼容的数据"_s);
        else
            QVERIFY2(rig.toasts[0].startsWith(u"TVBox数据获取失败，"_s) && rig.toasts[0].size() > 13,
                     qPrintable(rig.toasts[0]));
        QCOMPARE(rig.loadingShown, 1);
        QVERIFY(!rig.loading.showing());
        // No decryption service is set: no link went anywhere else.
        QVERIFY(rig.server.requestsTo(u"/jm/jiemi.php"_s).isEmpty());
    }

    // A Base64 text broken by a line: without a service nothing else is asked; with one, the
    // service gets the link as its percent-encoded "url" value.
    void decryptionService()
    {
        // The slash at the end of the service address is not doubled. The link is encoded whole:
        // its & becomes %26 and its # becomes %23, so neither can end the url value early.
        QCOMPARE(tvBoxDecryptUrl(u"http://d.example/"_s, u"http://a/b?x=1&y=2#f"_s),
                 u"http://d.example/jm/jiemi.php?url=http%3A%2F%2Fa%2Fb%3Fx%3D1%26y%3D2%23f"_s);
        const QByteArray b64 = QByteArray("{\"lives\":[{\"url\":\"http://tv.example/a\"}]}").toBase64();
        {
            TvBoxRig rig;
            rig.server.route("GET", u"/enc"_s, FixtureResponse::text(b64.left(10) + "\n" + b64.mid(10)));
            QVERIFY(!rig.import(rig.server.baseUrl() + u"/enc?x=1&y=2"_s));
            QVERIFY(rig.server.requestsTo(u"/jm/jiemi.php"_s).isEmpty());
            QCOMPARE(rig.toasts.size(), 1);
            QVERIFY(rig.toasts[0].startsWith(u"TVBox数据获取失败，"_s));
        }
        TvBoxRig rig;
        rig.settings.saveTvBoxDecryptApi(rig.server.baseUrl());
        rig.server.route("GET", u"/enc"_s, FixtureResponse::text(b64.left(10) + "\n" + b64.mid(10)));
        rig.server.route("GET", u"/jm/jiemi.php"_s, FixtureResponse::text(b64 + "\n"));
        const QString link = rig.server.baseUrl() + u"/enc?x=1&y=2"_s;
        const auto entries = rig.import(link, u"UA9"_s);
        QVERIFY(entries);
        QCOMPARE(entries->size(), 1);
        const QList<FixtureRequest> asked = rig.server.requestsTo(u"/jm/jiemi.php"_s);
        QCOMPARE(asked.size(), 1);
        // The raw target shows the encoding as sent, and the decoded value shows that it leads
        // back to the link, query included. The user's agent goes to the service as well.
        QCOMPARE(asked[0].target, "/jm/jiemi.php?url=" + QUrl::toPercentEncoding(link));
        QCOMPARE(asked[0].queryValue(u"url"_s), link);
        QCOMPARE(asked[0].header("User-Agent"), QByteArray("UA9"));
    }

    // A local file: picked, read when importing, held to the size cap; a cancelled pick toasts.
    void localFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tv.json"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("// 订阅\n{\"sites\":[{\"name\":\"S\",\"api\":\"https://cms.example/api\"}]}");
        f.close();
        TvBoxRig rig;
        rig.pickers.nextPath = std::nullopt;
        rig.ctr->pickJsonFile();
        // The fake answers on a later turn of the event loop, so the checks on a pick retry
        // instead of comparing at once.
        QTRY_COMPARE(rig.toasts, QStringList{u"文件选择失败"_s});
        rig.pickers.nextPath = path;
        rig.ctr->pickJsonFile();
        QTRY_COMPARE(rig.ctr->link(), path);
        QCOMPARE(rig.pickers.asked, (QStringList{u"json"_s, u"json"_s}));
        const auto entries = rig.import(rig.ctr->link());
        QVERIFY(entries);
        QCOMPARE(entries->size(), 1);
        QCOMPARE(entries->at(0).url, u"https://cms.example/api"_s);

        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The filler alone is as long as the cap and the JSON around it adds 19 bytes, so the file
        // lies just above the limit. The rig is used again, hence the toasts are cleared before
        // each import.
        f.write("{\"sites\":[],\"x\":\"" + QByteArray(TvBox::kMaxConfigBytes, 'a') + "\"}");
        f.close();
        rig.toasts.clear();
        QVERIFY(!rig.import(path));
        QCOMPARE(rig.toasts.size(), 1);
        QVERIFY(rig.toasts[0].startsWith(u"TVBox数据获取失败，"_s));
        rig.toasts.clear();
        QVERIFY(!rig.import(dir.filePath(u"missing.json"_s)));
        QCOMPARE(rig.toasts.size(), 1);
    }

    // The checks before anything loads, and a site agent that is not text.
    void refusedInput()
    {
        TvBoxRig rig;
        QVERIFY(!rig.import(u"  "_s));
        QVERIFY(!rig.import(u"ftp://x/tv.json"_s));
        QCOMPARE(rig.toasts, (QStringList{u"请输入TVBox订阅链接"_s, u"服务器地址不合法"_s}));
        QCOMPARE(rig.loadingShown, 0);
        QCOMPARE(rig.ctr->validateLink(u"ftp://x"_s), u"服务器地址不合法"_s);
        QCOMPARE(rig.ctr->validateLink(u"/a.json"_s), QString());

        rig.toasts.clear();
        // An agent that is a number fails the whole import, not just its site. The log capture has
        // to exist before the import starts, since the toast's message is looked for in the log
        // too.
        rig.server.route(
            "GET", u"/tv.json"_s,
            FixtureResponse::json("{\"sites\":[{\"api\":\"http://s.example\",\"header\":{\"User-Agent\":5}}]}"));
        LogCapture capture;
        QVERIFY(!rig.import(rig.server.baseUrl() + u"/tv.json"_s));
        QCOMPARE(rig.toasts.size(), 1);
        QVERIFY(rig.toasts[0].startsWith(u"TVBox数据获取失败，"_s));
        QVERIFY(capture.allText().contains(u"TVBox数据获取失败，"_s));
    }

    // The page closing while the subscription loads closes the loading dialog too.
    void closingWhileLoading()
    {
        TvBoxRig rig;
        FixtureResponse stall = FixtureResponse::json("{}");
        stall.hang = true;
        rig.server.route("GET", u"/tv.json"_s, stall);
        rig.ctr->setLink(rig.server.baseUrl() + u"/tv.json"_s);
        rig.ctr->importSubscription();
        // The dialog has to be up as soon as importSubscription() returns, before the event loop
        // turns.
        QVERIFY(rig.loading.showing());
        // The controller is destroyed only once the server has the request, so the load is under
        // way by then. No events run between reset() and the check, so the dialog must be closed
        // by the time the destructor returns.
        QTRY_COMPARE(rig.server.requests().size(), 1);
        rig.ctr.reset();
        QVERIFY(!rig.loading.showing());
    }
};

TEST_CLASS(TvBoxImportTest);
#include "tst_tvbox.moc"
