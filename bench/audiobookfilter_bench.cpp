// The book list's filter sheet with 3,000 authors, 500 tags and 200 series: the time from the
// call that makes it to the first frame that shows it (frameSwapped), beside the same sheet with
// only its built-in rows (the floor) and a plain Flow of 3,000 texts (the peer). Medians of 5
// runs in one window (the chips of long rows that come after the first frame are not counted). Runs under Xvfb by
// itself when there is no display.
#include "audiobook/list/audiobooklistctr.h"
#include "framestats.h"
#include "xvfbrun.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 5;
constexpr int kAuthors = 3000;

AudiobookFilterBean largeServer()
{
    AudiobookFilterBean f;
    for (int i = 0; i < kAuthors; ++i)
        f.authors.append({u"authors.a%1"_s.arg(i), u"作者 %1"_s.arg(i)});
    for (int i = 0; i < 500; ++i)
        f.tags.append({u"tags.t%1"_s.arg(i), u"标签 %1"_s.arg(i)});
    for (int i = 0; i < 200; ++i)
        f.series.append({u"series.s%1"_s.arg(i), u"系列 %1"_s.arg(i)});
    return f;
}

// A controller that holds `data` as its filter data (no library: it asks nothing).
std::unique_ptr<AudiobookListCtr> holding(const AudiobookFilterBean &data)
{
    auto ctr = std::make_unique<AudiobookListCtr>(AudiobookListCtr::Deps{}, 1, u"lib"_s, 0, std::nullopt);
    ctr->onFilterDataLoaded(DriverResult<AudiobookFilterBean>::ok(data));
    return ctr;
}

// From open() to the first frame after it.
double openToFrame(QQuickWindow *window, bool plain)
{
    bool swapped = false;
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; });
    QElapsedTimer t;
    t.start();
    QMetaObject::invokeMethod(window, "open", Q_ARG(QVariant, plain));
    const bool shown = QTest::qWaitFor([&] { return swapped; }, 20000);
    const double ms = shown ? double(t.nsecsElapsed()) / 1e6 : -1;
    QObject::disconnect(c);
    QMetaObject::invokeMethod(window, "close");
    QTest::qWait(200);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> rerun = rerunUnderXvfb(argc, argv))
        return *rerun;
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);

    const auto large = holding(largeServer());
    const auto builtIn = holding(AudiobookFilterBean{});
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    QQmlComponent component(&engine,
                            QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/audiobook_filter_sheet.qml")));
    std::unique_ptr<QObject> made(component.createWithInitialProperties({{u"texts"_s, kAuthors}}));
    auto *window = qobject_cast<QQuickWindow *>(made.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    QTest::qWait(300);

    std::vector<double> sheet, floor, peer;
    for (int run = 0; run < kRuns; ++run) {
        window->setProperty("ctr", QVariant::fromValue<QObject *>(large.get()));
        sheet.push_back(openToFrame(window, false));
        window->setProperty("ctr", QVariant::fromValue<QObject *>(builtIn.get()));
        floor.push_back(openToFrame(window, false));
        peer.push_back(openToFrame(window, true));
    }
    std::printf("open to first frame, filter sheet, 3000 authors 500 tags 200 series %8.1f ms (target < 200)\n",
                benchPercentile(sheet, 0.5));
    std::printf("open to first frame, filter sheet, built-in rows only                %8.1f ms (floor)\n",
                benchPercentile(floor, 0.5));
    std::printf(
        "open to first frame, plain Flow of 3000 Text                         %8.1f ms (peer, target ratio <= 2)\n",
        benchPercentile(peer, 0.5));
    return 0;
}
