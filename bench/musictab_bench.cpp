// The music tab's load: the eight requests of its rows and summary answered by an in-process
// music driver after 50, 150, ... 750 ms (50 items a list), timed from switchLibrary to the first
// MAIN and to the last row filled, beside the slowest request (750 ms) awaited alone through the
// same facade: the floor, as the requests run together. Median of 7 runs.
#include "library/driver/basedriver.h"
#include "library/driver/drivermanager.h"
#include "library/driver/operationsets.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "pages/home/music/musichomectr.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kItems = 50;

// Answers every list after its own delay.
class DelayedMusicDriver : public BaseDriver, public MusicDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"DelayedMusicDriver"_s; }

    QCoro::Task<DriverResult<ServerInfoBean>> getServerSummary() override
    {
        co_await after(50);
        ServerInfoBean info;
        info.serverName = u"Bench"_s;
        co_return DriverResult<ServerInfoBean>::ok(info);
    }
    QCoro::Task<DriverResult<QList<CategoryBean>>> getMusicLibraries() override
    {
        co_return DriverResult<QList<CategoryBean>>::ok({});
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicListByDate(std::optional<QString>, int, int) override
    {
        co_await after(150);
        co_return songs();
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getRandomPlayList() override
    {
        co_await after(250);
        co_return songs();
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getRecentlyPlayed(std::optional<QString>, int, int) override
    {
        co_await after(350);
        co_return songs();
    }
    QCoro::Task<DriverResult<QList<AlbumBean>>> getRandomAlbums(std::optional<QString>, int, int) override
    {
        co_await after(450);
        co_return rows<AlbumBean>();
    }
    QCoro::Task<DriverResult<QList<ArtistBean>>> getRandomArtists(std::optional<QString>, int, int) override
    {
        co_await after(550);
        co_return rows<ArtistBean>();
    }
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicList(QString, int, int, QString, QString, MusicQuery) override
    {
        co_await after(650);
        co_return songs();
    }
    QCoro::Task<DriverResult<QList<PlaylistBean>>> getPlaylists(int, int) override
    {
        co_await after(750);
        co_return rows<PlaylistBean>();
    }

private:
    static QCoro::Task<> after(int ms)
    {
        QTimer t;
        t.setSingleShot(true);
        t.start(ms);
        co_await t;
    }
    template<typename Record>
    static DriverResult<QList<Record>> rows()
    {
        QList<Record> out;
        for (int i = 0; i < kItems; ++i) {
            Record r;
            r.id = QString::number(i);
            r.name = u"Item "_s + QString::number(i);
            out << r;
        }
        return DriverResult<QList<Record>>::ok(out);
    }
    static DriverResult<QList<MusicBean>> songs() { return rows<MusicBean>(); }
};

// The tab with its library list given directly (no library table).
class BenchTab : public MusicHomeCtr
{
public:
    using MusicHomeCtr::MusicHomeCtr;
    void give(const QList<LibraryBean> &all) { applyLibraries(all); }
};

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    DriverManager drivers;
    drivers.registerDriver(LibraryType::Navidrom,
                           [](DriverContext c) { return std::make_shared<DelayedMusicDriver>(std::move(c)); });
    LibraryBean library;
    library.id = 1;
    library.type = LibraryType::Navidrom;
    library.isMain = 1;
    library.name = u"bench"_s;
    library.url = u"http://127.0.0.1:9"_s;

    QList<double> toMain;
    QList<double> toFilled;
    QList<double> floor;
    for (int run = 0; run < 7; ++run) {
        HomeTabDeps deps;
        deps.drivers = &drivers;
        BenchTab tab(deps);
        QElapsedTimer clock;
        double mainAt = -1;
        QEventLoop loop;
        QObject::connect(&tab, &HomeTabCtr::stateChanged, &tab, [&] {
            if (mainAt < 0 && tab.state().status == KStatusType::MAIN)
                mainAt = double(clock.nsecsElapsed()) / 1e6;
        });
        QObject::connect(&tab, &MusicHomeCtr::sectionsLoaded, &loop, &QEventLoop::quit);
        tab.give({library});
        clock.start();
        tab.switchLibrary(1);
        loop.exec();
        toFilled << double(clock.nsecsElapsed()) / 1e6;
        toMain << mainAt;
        if (tab.playlists()->count() != kItems)
            std::fprintf(stderr, "the playlists did not fill\n");

        QElapsedTimer alone;
        alone.start();
        QCoro::waitFor(MusicFacade(drivers, library).getPlaylists(1, kItems));
        floor << double(alone.nsecsElapsed()) / 1e6;
    }
    std::printf("music tab load, 8 requests held 50..750 ms, %d items each (median of 7)\n", kItems);
    std::printf("  switchLibrary -> MAIN:              %8.1f ms\n", median(toMain));
    std::printf("  switchLibrary -> last row filled:   %8.1f ms\n", median(toFilled));
    std::printf("  slowest request alone (floor):      %8.1f ms\n", median(floor));
    std::printf("  over the floor:                     %8.1f ms (target <= 50)\n", median(toFilled) - median(floor));
    return 0;
}
