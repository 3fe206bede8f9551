// The play sources of one Apple-CMS detail: 5,000 episodes in three sources (the third of web
// pages) read by parsePlaySources without and with a CMS-parse source, beside a plain
// QString::split of the same text on "$$$", "#" and "$" (the floor). Peak memory per run.
//
//   bench_applecms [EPISODES]
//
// Each figure is the best of five child processes ("--one MODE EPISODES"), each the fastest of
// 20 rounds in that process; "peak" is VmHWM minus the resident size before the rounds.
#include "drivers/vod/applecmsdriver.h"

#include "procstatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

struct CmsBenchText
{
    QString playFrom;
    QString playUrl;
};

CmsBenchText cmsBenchText(int episodes)
{
    QStringList sources;
    for (int s = 0; s < 3; ++s) {
        QStringList parts;
        const int first = episodes * s / 3;
        const int last = episodes * (s + 1) / 3;
        for (int i = first; i < last; ++i) {
            const QString page = s == 2 ? u"http://127.0.0.1:9/play/%1.html"_s.arg(i)
                                        : u"http://127.0.0.1:9/vod/%1/%2/index.m3u8?sign=7f3a"_s.arg(s).arg(i);
            parts << u"第%1集$"_s.arg(i - first + 1) + page;
        }
        sources << parts.join(u'#');
    }
    return {u"line1$$$line2$$$web"_s, sources.join(u"$$$"_s)};
}

int cmsBenchOne(const QString &mode, int episodes)
{
    const CmsBenchText text = cmsBenchText(episodes);
    AppleCmsDriver driver(DriverContext{std::make_shared<LibraryBean>(), {}}, DriverServices{});
    driver.hasCmsParse = mode == u"parse-with"_s;
    resetPeakRss();
    const qint64 base = procStatusKiB("VmRSS:");
    qint64 bestUs = std::numeric_limits<qint64>::max();
    qint64 taken = 0;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer t;
        t.start();
        qint64 count = 0;
        if (mode == u"split"_s) {
            for (const QString &source : text.playUrl.split(u"$$$"_s))
                for (const QString &part : source.split(u'#'))
                    count += part.split(u'$').size() == 2 ? 1 : 0;
            count -= text.playFrom.split(u"$$$"_s).isEmpty() ? 1 : 0;
        } else {
            for (const VideoGroupBean &g : driver.parsePlaySources(text.playFrom, text.playUrl))
                count += g.episodes.size();
        }
        bestUs = std::min(bestUs, t.nsecsElapsed() / 1000);
        taken = count;
    }
    const qint64 peak = procStatusKiB("VmHWM:") - base;
    std::printf("%lld %lld %lld\n", static_cast<long long>(bestUs), static_cast<long long>(peak),
                static_cast<long long>(taken));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == u"--one"_s)
        return cmsBenchOne(args.at(2), args.at(3).toInt());
    const int episodes = args.size() >= 2 ? args.at(1).toInt() : 5000;
    std::printf("play sources: %d episodes in 3 sources, %.1f KB of text\n", episodes,
                double(cmsBenchText(episodes).playUrl.size() * 2) / 1e3);
    std::printf("%-50s %10s %10s %8s\n", "run (best of 5 x 20)", "us", "peak KiB", "episodes");
    const struct
    {
        const char *mode;
        const char *label;
    } runs[] = {{"split", "QString::split on $$$, # and $ (floor)"},
                {"parse-without", "parsePlaySources, no CMS-parse source"},
                {"parse-with", "parsePlaySources, a CMS-parse source"}};
    for (const auto &run : runs) {
        const QList<QByteArray> words = bestChildRun(QString::fromLatin1(run.mode), QString::number(episodes), 5, 3);
        if (words.isEmpty()) {
            std::printf("%-50s failed\n", run.label);
            continue;
        }
        std::printf("%-50s %10s %10s %8s\n", run.label, words[0].constData(), words[1].constData(),
                    words[2].constData());
    }
    return 0;
}
