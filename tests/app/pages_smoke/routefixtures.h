#pragma once

#include "app/shellrig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/live/livelistparser.h"
#include "library/store/librarystore.h"
#include "pages/video/videoopener.h"
#include "player/liveplay/epgservice.h"
#include "player/liveplay/liveplayeropener.h"
#include "support/fakeaudiobookshelfserver.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/mediastreams.h"
#include "support/videoplayrig.h"
#include "core/db/videohistoryrepository.h"

#include <QCoroTask>
#include <QElapsedTimer>

#include <optional>

// What the smoke runs store before they open a route, so each page shows rows rather than its
// empty state. Shared with the benchmarks that open the same routes.

// Moves the mouse pointer off the window: the X server leaves it in the middle of the screen,
// where the control below it shows its hover look, which the screenshots would show beside the
// focus.
inline void parkPointer(QQuickWindow *window)
{
    QTest::mouseMove(window, QPoint(-1, -1));
}

// Waits until the program's log has been quiet for `quietMs` (at most `mostMs`): what storing
// the fixtures set off in the background (the libraries' checks against addresses nothing
// answers, loads on a driver the sign-in replaced) has ended before a check starts listening.
inline void waitForQuietLog(int quietMs = 1000, int mostMs = 10000)
{
    LogCapture log;
    QElapsedTimer total;
    total.start();
    qsizetype seen = -1;
    QElapsedTimer quiet;
    quiet.start();
    while (total.elapsed() < mostMs) {
        const qsizetype now = log.entries().size();
        if (now != seen) {
            seen = now;
            quiet.restart();
        } else if (quiet.elapsed() >= quietMs) {
            return;
        }
        QTest::qWait(100);
    }
}

// Stores a library of `type` named `name` at `url`; the stored record, or nothing.
inline std::optional<LibraryBean> storeLibrary(ShellRig &rig, int type, const QString &name, const QString &url)
{
    LibraryBean l;
    l.type = type;
    l.name = name;
    l.url = url;
    LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), rig.registry.lookup<SettingService>());
    const auto added = QCoro::waitFor(repository.insertLibrary(l));
    if (!added.ok())
        return std::nullopt;
    rig.registry.lookup<LibraryStore>()->refreshLibraries();
    return added.value();
}

// Three libraries of three kinds (a catalogue, an Emby server, a WebDAV folder) on an address
// nothing answers; the Emby one (type 3) is answered.
inline std::optional<LibraryBean> storeThreeLibraries(ShellRig &rig)
{
    using namespace Qt::StringLiterals;
    const QString nowhere = u"http://127.0.0.1:9"_s;
    if (!storeLibrary(rig, LibraryType::AppleCms, u"影视采集"_s, nowhere + u"/api.php/provide/vod"_s))
        return std::nullopt;
    const auto emby = storeLibrary(rig, LibraryType::Emby, u"家庭 Emby"_s, nowhere);
    if (!emby || !storeLibrary(rig, LibraryType::Webdav, u"WebDAV 盘"_s, nowhere + u"/dav"_s))
        return std::nullopt;
    return emby;
}

// Two entries in each list of API sources: danmaku, EPG and catalogue parsing.
inline void storeTwoApiSourcesEach(ShellRig &rig)
{
    using namespace Qt::StringLiterals;
    auto *settings = rig.registry.lookup<SettingService>();
    settings->saveDanMuApiList({DanMuApiBean{u"弹幕一"_s, u"http://127.0.0.1:9/danmu1"_s, 1},
                                DanMuApiBean{u"弹幕二"_s, u"http://127.0.0.1:9/danmu2"_s, 1}});
    settings->saveEpgApiList({EpgApiBean{u"央视节目单"_s, u"http://127.0.0.1:9/e.xml"_s, 1},
                              EpgApiBean{u"地方节目单"_s, u"http://127.0.0.1:9/f.xml"_s, 1}});
    settings->saveCmsParseApiList({CmsParseApiBean{u"解析一"_s, u"http://127.0.0.1:9/a?url="_s, u"okhttp/4.9"_s},
                                   CmsParseApiBean{u"解析二"_s, u"http://127.0.0.1:9/b/"_s, {}}});
}

// The assistant on, its key in the credential store (the session's keyring).
inline bool storeAssistantKey(ShellRig &rig)
{
    using namespace Qt::StringLiterals;
    return QCoro::waitFor(rig.registry.lookup<SettingService>()->saveAiSetting(
        AiSettingBean{true, u"http://127.0.0.1:9/v1"_s, u"sk-smoke-2f81"_s, u"smoke-model"_s}));
}

// Three rows of watch history of `library`, saved in the order "Older A", "Arrival", "Older B".
inline bool storeThreeHistoryRows(ShellRig &rig, const LibraryBean &library)
{
    using namespace Qt::StringLiterals;
    const VideoHistoryRepository history(*rig.registry.lookup<DatabaseService>());
    const QStringList ids{u"old-a"_s, u"m1"_s, u"old-b"_s};
    const QStringList names{u"Older A"_s, u"Arrival"_s, u"Older B"_s};
    for (int n = 0; n < ids.size(); ++n) {
        VideoHistoryRow row;
        row.libraryId = library.idValue();
        row.libraryName = library.nameText();
        row.videoId = ids.at(n);
        row.name = names.at(n);
        row.groupName = u"Default"_s;
        row.indexName = names.at(n);
        row.position = 5;
        row.duration = 20;
        if (!QCoro::waitFor(history.save(row)).ok())
            return false;
    }
    return true;
}

// The program against a fake Emby (its series "s1" and movie "m1", their media an ffmpeg-made
// clip on a loopback nginx), a live list served as M3U by a fixture server with one channel
// streaming from it, and a local folder; its window shown and active.
struct SmokeMediaRig : VideoPlayRig
{
    FixtureServer live;
    LibraryBean liveLibrary;
    FakeAudiobookshelfServer books;
    LibraryBean bookLibrary;

    // A guide for CCTV-1: a programme that ended, the one on air, one to come.
    static QByteArray guide()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const auto at = [](qint64 secs) {
            return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1()
                   + " +0000";
        };
        const auto programme = [&](qint64 start, qint64 stop, const QByteArray &title) {
            return "<programme channel=\"c1\" start=\"" + at(start) + "\" stop=\"" + at(stop) + "\"><title>" + title
                   + "</title></programme>";
        };
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tv><channel id=\"c1\"><display-name>CCTV-1</display-name>"
               "</channel>"
               + programme(now - 5400, now - 1800, "朝闻天下") + programme(now - 1800, now + 1800, "新闻30分")
               + programme(now + 1800, now + 5400, "今日说法") + "</tv>";
    }

    QString m3u() const
    {
        return QStringLiteral("#EXTM3U\n#EXTINF:-1 tvg-name=\"CCTV-1\" group-title=\"央视\",CCTV-1\n") + live.baseUrl()
               + QStringLiteral("/live/c1.ts\n#EXTINF:-1 group-title=\"卫视\",湖南卫视\n") + live.baseUrl()
               + QStringLiteral("/live/s1.ts\n");
    }

    bool prepareAll(QString *error)
    {
        using namespace Qt::StringLiterals;
        live.route("GET", u"/list.m3u"_s,
                   [this](const FixtureRequest &) { return FixtureResponse::text(m3u().toUtf8()); });
        for (const QString &name : {u"c1"_s, u"s1"_s})
            live.streamRoute("GET", u"/live/"_s + name + u".ts"_s,
                             MediaStreams::liveTs({u"-re"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=320x180:r=25"_s,
                                                   u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-g"_s,
                                                   u"25"_s, u"-pix_fmt"_s, u"yuv420p"_s}));
        live.route("GET", u"/epg.xml"_s, FixtureResponse::text(guide()).withHeader("Content-Type", "text/xml"));
        if (!live.listen()) {
            *error = u"no fixture server"_s;
            return false;
        }
        if (!prepare(error))
            return false;
        const auto iptv = storeLibrary(*this, LibraryType::Iptv, u"电视直播"_s, live.baseUrl() + u"/list.m3u"_s);
        const auto folder = storeLibrary(*this, LibraryType::Local, u"本地影片"_s, media.path());
        if (!iptv || !folder) {
            *error = u"libraries not stored"_s;
            return false;
        }
        liveLibrary = *iptv;
        if (!storeBookLibrary()) {
            *error = u"no audiobook library"_s;
            return false;
        }
        auto *settings = registry.lookup<SettingService>();
        settings->saveEpgApiList({EpgApiBean{u"guide"_s, live.baseUrl() + u"/epg.xml"_s, 1}});
        if (auto *epg = registry.lookup<EpgService>())
            QCoro::waitFor(epg->reloadApis());
        settings->saveAutoPlay(false);
        // Search suggestions come from public hosts; blank turns them off.
        settings->saveSuggestVideoUrl(QString());
        settings->saveSuggestMusicUrl(QString());
        if (!showActive(error))
            return false;
        parkPointer(window());
        if (!reloadHome()) {
            *error = u"no home page"_s;
            return false;
        }
        // The sign-in replaced the Emby driver while the home page's first loads ran on the old
        // one: let them end (as "client closed") before a check starts listening.
        waitForQuietLog();
        return true;
    }

    // An audiobookshelf server of two libraries (the tab's two categories), the first of two
    // books; signed in and chosen in the audiobook tab.
    bool storeBookLibrary()
    {
        using namespace Qt::StringLiterals;
        books.addUser(u"alice"_s, u"pw-books"_s, u"abs-smoke-token-31c7"_s);
        books.addLibrary(u"lib-books"_s, u"Books"_s,
                         QJsonArray{FakeAudiobookshelfServer::book(u"b1"_s, u"三体"_s, u"刘慈欣"_s),
                                    FakeAudiobookshelfServer::book(u"b2"_s, u"活着"_s, u"余华"_s)});
        books.addLibrary(u"lib-talks"_s, u"Talks"_s,
                         QJsonArray{FakeAudiobookshelfServer::book(u"t1"_s, u"百家讲坛"_s, u"易中天"_s)});
        if (!books.start())
            return false;
        LibraryBean l;
        l.type = LibraryType::Audiobookshelf;
        l.name = u"听书"_s;
        l.url = books.baseUrl();
        l.account = u"alice"_s;
        l.password = u"pw-books"_s;
        LibraryRepository repository(*registry.lookup<DatabaseService>(), registry.lookup<SettingService>());
        const auto added = QCoro::waitFor(repository.insertLibrary(l));
        if (!added.ok())
            return false;
        const auto signedIn = QCoro::waitFor(AudiobookFacade(*registry.lookup<DriverManager>(), added.value()).login());
        if (!signedIn.success || !signedIn.data)
            return false;
        bookLibrary = *signedIn.data;
        registry.lookup<SettingService>()->saveLibraryAudiobookChoose(static_cast<int>(bookLibrary.idValue()));
        registry.lookup<LibraryStore>()->refreshLibraries();
        return true;
    }

    // The live list as the live tab reads it from the served M3U.
    LiveListBean liveList() const
    {
        LiveListBean out;
        out.libraryId = liveLibrary.idValue();
        out.groups = LiveListParser::parseM3u(m3u());
        return out;
    }

    // Opens the live player on the first channel, as the live tab does.
    bool openLive()
    {
        auto *opener = registry.lookup<LivePlayerOpener>();
        return opener && opener->openLivePlayer(0, 0, liveList());
    }

    // Opens the series "s1" as a grid card does (its detail page).
    void openSeries()
    {
        QCoro::waitFor(registry.lookup<VideoOpener>()->openVideo(library.idValue(), QStringLiteral("s1")));
    }

    // Opens the movie "m1" (or the series "s1") straight into playback.
    void forcePlay(const QString &videoId = QStringLiteral("m1"))
    {
        VideoOpener::Options options;
        options.forcePlay = true;
        QCoro::waitFor(registry.lookup<VideoOpener>()->openVideo(library.idValue(), videoId, options));
    }
};
