// The program's side of bench_epg, one measurement per process, built from the core library and
// the guide service alone (what the load runs on, nothing of the UI):
//
//   bench_epg_load file GUIDE    the file read in 64 KiB pieces into XmltvGuideReader: the records
//   bench_epg_load tokens GUIDE  QXmlStreamReader alone over the same pieces (Qt's floor)
//   bench_epg_load http URL      EpgService loading the guide from URL, then 10,000 lookups
//
// Prints "<channels> <programmes> <peak resident KiB>" (its own VmHWM at the end); the http mode
// adds "<longest UI-loop gap ms> <ns per lookup>".
#include "core/epg/epgguidebean.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "player/liveplay/epgservice.h"

#include "loopgapprobe.h"
#include "procstatus.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kPiece = 64 * 1024;

int readFile(const QString &path, bool recordsToo)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    qint64 channels = 0;
    qint64 programmes = 0;
    if (recordsToo) {
        XmltvGuideReader reader;
        for (QByteArray piece = f.read(kPiece); !piece.isEmpty(); piece = f.read(kPiece))
            if (!reader.add(piece))
                break;
        QString error;
        const std::optional<EpgGuideBean> guide = reader.finish(&error);
        if (!guide) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        channels = guide->channels.size();
        for (const EpgChannelBean &c : guide->channels)
            programmes += c.programmes.size();
    } else {
        QXmlStreamReader xml;
        for (QByteArray piece = f.read(kPiece); !piece.isEmpty(); piece = f.read(kPiece)) {
            xml.addData(piece);
            for (QXmlStreamReader::TokenType t = xml.readNext();
                 t != QXmlStreamReader::Invalid && t != QXmlStreamReader::EndDocument; t = xml.readNext())
                if (t == QXmlStreamReader::StartElement)
                    ++channels; // elements, in this mode
        }
    }
    std::printf("%lld %lld %lld\n", static_cast<long long>(channels), static_cast<long long>(programmes),
                static_cast<long long>(procStatusKiB("VmHWM:")));
    return 0;
}

int loadOverHttp(const QString &url)
{
    SettingService settings;
    HttpClientFactory http(&settings);
    settings.saveEpgApiList({EpgApiBean{u"bench"_s, url, 1}});
    EpgService::Deps deps;
    deps.settings = &settings;
    deps.http = &http;
    EpgService epg(deps);
    QCoro::waitFor(epg.reloadApis());

    LoopGapProbe gaps(5);
    gaps.start();
    epg.findChannel(u"频道1"_s);
    while (epg.loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double longestGap = gaps.stopMs();
    if (epg.guides().isEmpty())
        return 1;
    qint64 programmes = 0;
    for (const EpgChannelBean &c : epg.guides().first().channels)
        programmes += c.programmes.size();
    const qint64 peak = procStatusKiB("VmHWM:");

    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names << (i % 2 ? u"频道%1"_s.arg(i * 7) : u"missing %1"_s.arg(i));
    QElapsedTimer lookups;
    lookups.start();
    int found = 0;
    for (int round = 0; round < 10; ++round)
        for (const QString &n : std::as_const(names))
            found += epg.findChannel(n) ? 1 : 0;
    const double nsPerCall = double(lookups.nsecsElapsed()) / 10000.0;
    std::printf("%lld %lld %lld %.1f %.0f\n", static_cast<long long>(epg.guides().first().channels.size()),
                static_cast<long long>(programmes), static_cast<long long>(peak), longestGap,
                found > 0 ? nsPerCall : -1.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_epg_load file|tokens|http GUIDE|URL\n");
        return 2;
    }
    if (args[1] == u"file"_s || args[1] == u"tokens"_s)
        return readFile(args[2], args[1] == u"file"_s);
    if (args[1] == u"http"_s)
        return loadOverHttp(args[2]);
    return 2;
}
