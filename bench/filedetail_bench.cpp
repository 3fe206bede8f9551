// The video detail of a series folder on rclone's WebDAV server: 10 seasons of 10 episodes, three
// NFO files (tvshow, movie, season), a poster. The detail makes its requests one after the other
// (one listing of the folder, one per season, one GET per NFO), so its floor is one listing's round
// trip times the requests made. Medians of seven runs; the peak resident memory of the detail runs.
#include "drivers/davrig.h"
#include "library/records/librarytype.h"
#include "procstatus.h"
#include "support/webdavfixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The tree written in main and the computed request count both use these three constants, so a
// changed season count moves the measured folder and its floor together. The NFO count is the
// exception: the files are named one by one in main, and kNfoFiles has to match them.
constexpr int kSeasons = 10;
constexpr int kEpisodes = 10;
constexpr int kNfoFiles = 3;

bool benchWrite(const QString &path, const QByteArray &content)
{
    // WriteOnly creates the file but not its parents, so the folders are made first; callers can
    // name a season folder that does not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A short write counts as failure too, not just a file that does not open.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The median milliseconds of seven runs of `work`.
double medianMs(const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times << double(t.nsecsElapsed()) / 1e6;
    }
    std::sort(times.begin(), times.end());
    // Index 3 is the middle of seven sorted times; a different run count needs a different index.
    return times[3];
}

// The body is the same for each root: 30 actors and a 2,000-byte plot. The files therefore differ
// only in the element that wraps it.
QByteArray benchNfo(const char *root)
{
    QByteArray actors;
    for (int i = 0; i < 30; ++i)
        actors += "<actor><name>Actor " + QByteArray::number(i) + "</name><role>Role</role></actor>\n";
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + root + ">\n<title>Series</title>\n" + "<plot>"
           + QByteArray(2000, 'p') + "</plot>\n<genre>Drama</genre>\n<year>2020</year>\n" + actors + "</" + root
           + ">\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tree;
    const QString series = tree.path() + u"/Series"_s;
    bool written = benchWrite(series + u"/tvshow.nfo"_s, benchNfo("tvshow"))
                   && benchWrite(series + u"/movie.nfo"_s, benchNfo("movie"))
                   && benchWrite(series + u"/season.nfo"_s, benchNfo("season"))
                   && benchWrite(series + u"/poster.jpg"_s, "jpg") && benchWrite(series + u"/fanart.jpg"_s, "jpg");
    // After the first failure `written` stays false and the && skips the remaining writes. Both %1
    // take the season: s = 2, e = 3 gives "/Season 2/S2E3.mkv".
    for (int s = 1; s <= kSeasons; ++s)
        for (int e = 1; e <= kEpisodes; ++e)
            written = written && benchWrite(series + u"/Season %1/S%1E%2.mkv"_s.arg(s).arg(e), "v");
    if (!written)
        return 1;

    DavRig rig;
    WebDavFixture dav(WebDavFixture::Server::Rclone);
    QString error;
    if (!dav.start(tree.path(), u"u"_s, u"p"_s, &error)) {
        std::printf("rclone: %s\n", qPrintable(error));
        return 1;
    }
    LibraryBean library;
    library.id = 1;
    library.type = LibraryType::Webdav;
    library.url = dav.url();
    library.account = u"u"_s;
    library.password = u"p"_s;
    auto driver = rig.driver(library);

    std::printf("Series folder on rclone serve webdav: %d seasons of %d episodes, %d NFO files\n", kSeasons, kEpisodes,
                kNfoFiles);
    qsizetype listed = 0;
    const double listing = medianMs([&] {
        listed = QCoro::waitFor(driver->webDavClient()->readDir(u"/Series/"_s)).entries.size();
    });
    VideoBean asked;
    asked.id = u"/Series/"_s;
    qsizetype groups = 0;
    qsizetype actors = 0;
    // Reset after the listing runs, so that their peak is not charged to the detail.
    resetPeakRss();
    const qint64 before = procStatusKiB("VmRSS:");
    const double detail = medianMs([&] {
        const DriverResult<VideoBean> r = QCoro::waitFor(driver->getVideoDetail(asked));
        // -1 means the result carried no data, while 0 means data without groups; the actors below
        // follow the same rule.
        groups = r.data ? r.data->groups.value_or(QList<VideoGroupBean>{}).size() : -1;
        actors = r.data ? r.data->actors.value_or(QList<ActorBean>{}).size() : -1;
    });
    const qint64 peak = procStatusKiB("VmHWM:");
    // Computed from the tree's shape, not counted at the server: 1 + 10 + 3 = 14, so a 2 ms
    // listing gives a 28 ms floor.
    const int requests = 1 + kSeasons + kNfoFiles;
    std::printf("one listing of /Series/ (%lld members)        median %7.2f ms\n", qlonglong(listed), listing);
    std::printf("floor: one listing x %d requests               %7.2f ms\n", requests, listing * requests);
    std::printf("detail of /Series/ (%lld groups, %lld actors)    median %7.2f ms  (%.2fx the floor)\n",
                qlonglong(groups), qlonglong(actors), detail, detail / (listing * requests));
    std::printf("peak RSS during the detail runs %lld KiB (resident before: %lld KiB)\n", qlonglong(peak),
                qlonglong(before));
    return 0;
}
