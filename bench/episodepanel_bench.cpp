// The first frame after the episode drawer's panel is made for 1,000 episodes, beside 10 (the
// floor) and beside 1,000 chips in a plain Flow (no virtualisation); with the peak memory each
// adds. Each case runs in child processes of its own, best of five. Run under Xvfb.
#include "procstatus.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)
Q_IMPORT_QML_PLUGIN(Tavolen_PlayerPlugin)

using namespace Qt::StringLiterals;

namespace {

QVariantList benchSources(int count)
{
    QVariantList episodes;
    for (int i = 0; i < count; ++i)
        episodes.append(QVariantMap{{u"id"_s, u"ep%1"_s.arg(i)}, {u"name"_s, u"第%1集"_s.arg(i + 1)}});
    return {QVariantMap{{u"name"_s, u"线路一"_s}, {u"episodes"_s, episodes}},
            QVariantMap{{u"name"_s, u"线路二"_s}, {u"episodes"_s, QVariantList{}}}};
}

// Prints "<microseconds to the first frame> <peak KiB added>".
int runOne(const QString &mode, int count)
{
    QQuickView view;
    view.engine()->addImportPath(u"qrc:/"_s);
    view.setInitialProperties({{u"sources"_s, benchSources(count)}, {u"flow"_s, mode == u"flow"_s}});
    view.setSource(QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/episode_panel.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    // Settle: the first frame of the empty page, and one more.
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });
    view.show();
    while (frames < 1)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    view.update();
    while (frames < 2)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    resetPeakRss();
    const qint64 before = procStatusKiB("VmHWM:");
    QElapsedTimer timer;
    const int seen = frames;
    timer.start();
    view.rootObject()->setProperty("shown", true);
    view.update();
    while (frames == seen)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 micros = timer.nsecsElapsed() / 1000;
    const qint64 peak = procStatusKiB("VmHWM:") - before;
    std::printf("%lld %lld\n", static_cast<long long>(micros), static_cast<long long>(peak));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--one") == 0) {
        QGuiApplication app(argc, argv);
        return runOne(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]).toInt());
    }
    QCoreApplication app(argc, argv);
    std::printf("episode panel, first frame after it is made (best of 5), peak memory it adds\n");
    const struct
    {
        const char *label;
        QString mode;
        QString count;
    } cases[] = {{"10 episodes (floor)", u"panel"_s, u"10"_s},
                 {"1000 episodes", u"panel"_s, u"1000"_s},
                 {"1000 chips in a plain Flow", u"flow"_s, u"1000"_s}};
    for (const auto &c : cases) {
        const QList<QByteArray> best = bestChildRun(c.mode, c.count, 5, 2);
        if (best.isEmpty()) {
            std::printf("%-28s failed\n", c.label);
            continue;
        }
        std::printf("%-28s %8.2f ms  %6lld KiB\n", c.label, best[0].toDouble() / 1000.0, best[1].toLongLong());
    }
    return 0;
}
