// Folder listings of the file libraries: a 5,000-member WebDAV folder on rclone beside the same
// PROPFIND fetched as bytes only and beside QXmlStreamReader reading those bytes (the floors), and a
// 20,000-file local folder beside QDir::entryInfoList alone. For each: the median time of five
// runs, the longest gap of the UI event loop while it ran, and the process's peak memory after it.
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/files/localdriver.h"
#include "drivers/files/wedavdriver.h"
#include "library/driver/drivermanager.h"
#include "library/records/librarytype.h"
#include "loopgapprobe.h"
#include "support/webdavfixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Linux gives ru_maxrss in KiB. It is the high-water mark of the whole process and does not fall,
// so each measurement's figure includes the peaks of those before it; the order of the measure
// calls in main affects what they print.
long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs `work` five times; prints the median, the worst loop gap and the peak memory.
void measure(const char *label, const std::function<void()> &work)
{
    QList<double> times;
    double gap = 0;
    for (int i = 0; i < 5; ++i) {
        LoopGapProbe probe;
        probe.start();
        // The timer starts after the probe and is read before the probe stops, which keeps the
        // probe's own start and stop out of the time while the gap covers the whole run.
        QElapsedTimer t;
        t.start();
        work();
        times << double(t.nsecsElapsed()) / 1e6;
        // The gap keeps the worst of the five runs, unlike the time: one stall in one run is
        // enough to show.
        gap = std::max(gap, probe.stopMs());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %8.1f ms   longest loop gap %7.1f ms   peak RSS %6ld MiB\n", label, times[2], gap,
                peakKiB() / 1024);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tree;
    QTemporaryDir xdg;
    // Set before SettingService is constructed, so that a config path taken from this variable
    // falls in the temporary folder.
    qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
    QDir().mkpath(tree.path() + u"/dav"_s);
    // Opening is enough to create each file, empty; it closes at the end of its round, so 5,000
    // descriptors are not held at once.
    for (int i = 0; i < 5000; ++i) {
        QFile f(tree.path() + u"/dav/Episode %1 第%1集.mkv"_s.arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }
    // A sibling of "dav", which alone is served below, so these files stay out of the WebDAV
    // listing.
    QDir().mkpath(tree.path() + u"/local"_s);
    for (int i = 0; i < 20000; ++i) {
        QFile f(tree.path() + u"/local/Episode %1.mkv"_s.arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }

    SettingService settings;
    HttpClientFactory http(&settings);
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager manager;
    // The services are declared before this call and after nothing that uses them but the
    // manager's own drivers; their addresses must stay valid while drivers work with them.
    registerBuiltinDrivers(manager, DriverServices{&http, &settings, &ua, &mbua});

    WebDavFixture dav(WebDavFixture::Server::Rclone);
    QString error;
    if (!dav.start(tree.path() + u"/dav"_s, u"u"_s, u"p"_s, &error)) {
        std::printf("rclone: %s\n", qPrintable(error));
        return 1;
    }
    LibraryBean webdav;
    webdav.id = 1;
    webdav.type = LibraryType::Webdav;
    webdav.url = dav.url();
    webdav.account = u"u"_s;
    webdav.password = u"p"_s;
    auto wd = std::dynamic_pointer_cast<WedavDriver>(manager.getDriver(webdav));
    std::printf("WebDAV folder of 5000 files on rclone serve webdav, local folder of 20000 files\n");
    // Shared by the measurements, each overwriting it, so an entry count has to be printed before
    // the next one runs.
    qsizetype count = 0;
    // A listing without data counts as 0 entries and its time is still printed; the entries line
    // below tells such a run from a real one.
    measure("WebDAV listing (request, parse, entries)",
            [&] { count = QCoro::waitFor(wd->getFileList(1, u"/"_s)).data.value_or(QList<FileItemBean>()).size(); });
    std::printf("  entries: %lld\n", qlonglong(count));
    QByteArray bytes;
    const HttpClientPtr raw = http.createWebDavClient(dav.url());
    measure("floor: the same PROPFIND as bytes only", [&] {
        HttpRequest r;
        r.method = "PROPFIND";
        r.url = dav.url() + u"/"_s;
        // The driver's headers go in first, since this assignment replaces the whole set and would
        // drop a Depth inserted earlier. Depth 1 asks for the folder and its direct members.
        r.headers = wd->headers();
        r.headers.insert(u"Depth"_s, u"1"_s);
        // Kept outside the lambda because the parsing floor below reads the last run's answer.
        bytes = QCoro::waitFor(raw->send(r)).body;
    });
    std::printf("  answer: %lld bytes\n", qlonglong(bytes.size()));
    measure("floor: QXmlStreamReader over those bytes", [&] {
        // A new reader for each run, since one that has reached the end has nothing left to read.
        // atEnd() is also true after a parse error, so malformed bytes end the loop early instead
        // of hanging it.
        QXmlStreamReader x(bytes);
        int elements = 0;
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement)
                ++elements;
        count = elements;
    });

    LibraryBean local;
    local.id = 2;
    local.type = LibraryType::Local;
    local.url = tree.path() + u"/local"_s;
    auto ld = std::dynamic_pointer_cast<LocalDriver>(manager.getDriver(local));
    measure("local listing (worker read, entries)",
            [&] { count = QCoro::waitFor(ld->getFileList(1, u"/"_s)).data.value_or(QList<FileItemBean>()).size(); });
    std::printf("  entries: %lld\n", qlonglong(count));
    // This runs on the calling thread without returning to the event loop, so the loop is blocked
    // for the whole call. Unsorted leaves Qt's name sort out of the floor.
    measure("floor: QDir::entryInfoList alone (UI thread)", [&] {
        count = QDir(local.urlText()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted).size();
    });
    return 0;
}
