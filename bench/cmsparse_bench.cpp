// One CMS parse of a local page (its parse API answers nothing, so the page is loaded headless
// and its playlist request caught): time to the address and peak memory during and after it,
// beside a bare QWebEnginePage load of the same page in the same run (the floor).
#include "procstatus.h"
#include "xvfbrun.h"

#include "cmsparse/cmsparsedialogservice.h"
#include "cmsparse/cmsparseviewstate.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The resident sizes (KiB) of the engine's helper processes (renderer), children of this one.
qint64 cmsBenchChildrenKiB(const char *field)
{
    qint64 sum = 0;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (after.value(1) != self.toLatin1())
            continue;
        QFile status(u"/proc/"_s + pid + u"/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                sum += line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return sum;
}

qint64 cmsBenchMedian(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

const QByteArray kCmsBenchPage =
    "<!doctype html><html><head><title>ep</title></head><body><div id=p>player</div>"
    "<script>setTimeout(() => fetch('/live/bench.m3u8?sig=1').catch(() => {}), 0)</script></body></html>";

// A bare page load of `url`, to its loadFinished; ms.
qint64 cmsBenchBareLoad(const QUrl &url)
{
    QWebEngineProfile profile;
    auto *page = new QWebEnginePage(&profile);
    bool done = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [&done](bool) { done = true; });
    QElapsedTimer t;
    t.start();
    page->load(url);
    runEventsUntil([&done] { return done; }, 30000);
    const qint64 ms = t.elapsed();
    delete page;
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> code = rerunUnderXvfb(argc, argv))
        return *code;
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Chromium's sandbox refuses root; the benchmark (like the tests) turns it off only there.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    CmsParseDialogService::prepareWebEngine();
    TempXdg xdg;
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-bench"_s);
    std::setlocale(LC_NUMERIC, "C");
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    FixtureServer server;
    // The API request is answered 404; the page's own load (a browser's Accept) gets the page.
    server.route("GET", u"/jx"_s, [](const FixtureRequest &r) {
        if (r.header("Accept").contains("text/html"))
            return FixtureResponse::text(kCmsBenchPage).withHeader("Content-Type", "text/html");
        return FixtureResponse::empty(404);
    });
    server.route("GET", u"/live/*"_s, FixtureResponse::text("#EXTM3U\n"));
    server.listen();
    SettingService settings;
    settings.saveCmsParseApiList({CmsParseApiBean{u"bench"_s, server.baseUrl() + u"/jx?u="_s, u"UA-bench/1"_s}});
    HttpClientFactory http(&settings);
    const QString pageUrl = u"http://v.example/play/1.html"_s;
    const QUrl bareUrl(server.baseUrl() + u"/jx?u="_s + QString::fromLatin1(QUrl::toPercentEncoding(pageUrl)));

    const qint64 rssStart = procStatusKiB("VmRSS:");
    // The engine's own start (first page of the process), outside the rounds.
    const qint64 coldMs = cmsBenchBareLoad(bareUrl);

    QList<qint64> bare, parse, peakDuring, childPeak, after;
    for (int i = 0; i < rounds; ++i) {
        bare << cmsBenchBareLoad(bareUrl);
        runEventsUntil([] { return false; }, 200);

        resetPeakRss();
        QString found;
        CmsParseViewState state(
            CmsParseViewState::Deps{&settings, &http}, pageUrl, [&found](const QString &a) { found = a; },
            [](const QString &) {});
        qint64 childHigh = 0;
        QElapsedTimer t;
        t.start();
        state.startParse();
        runEventsUntil(
            [&] {
                childHigh = std::max(childHigh, cmsBenchChildrenKiB("VmRSS:"));
                return !found.isEmpty();
            },
            30000);
        parse << t.elapsed();
        peakDuring << procStatusKiB("VmHWM:");
        childPeak << childHigh;
        state.dispose();
        // The page and its renderer go.
        runEventsUntil([] { return false; }, 1000);
        after << procStatusKiB("VmRSS:") + cmsBenchChildrenKiB("VmRSS:");
        if (found.isEmpty()) {
            std::fprintf(stderr, "round %d: no address found\n", i);
            return 1;
        }
    }
    std::printf("cms parse of a local page, %d rounds (median)\n", rounds);
    std::printf("  engine cold start (first bare load)  %6lld ms\n", static_cast<long long>(coldMs));
    std::printf("  bare QWebEnginePage load (floor)     %6lld ms\n", static_cast<long long>(cmsBenchMedian(bare)));
    std::printf("  cms parse to the address             %6lld ms  (API 404, then the page's .m3u8)\n",
                static_cast<long long>(cmsBenchMedian(parse)));
    std::printf("  RSS before the engine started        %6lld KiB\n", static_cast<long long>(rssStart));
    std::printf("  peak RSS during the parse (process)  %6lld KiB\n",
                static_cast<long long>(cmsBenchMedian(peakDuring)));
    std::printf("  renderer processes' RSS, highest     %6lld KiB\n",
                static_cast<long long>(cmsBenchMedian(childPeak)));
    std::printf("  RSS 1 s after (process + renderers)  %6lld KiB\n", static_cast<long long>(cmsBenchMedian(after)));
    return 0;
}
