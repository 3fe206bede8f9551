#pragma once

// How the smoke run and the page benchmark reach the exchange, music, audiobook and trend routes
// over the in-tree fakes: what each group stores in a started shell, and, per route, what opens
// it the way a user gets there from the page before it (`from`).

#include "audiobooktabrig.h"
#include "librarymenurig.h"
#include "navidromerig.h"
#include "pages_smoke/pagewalker.h"
#include "pages_smoke/routefixtures.h"
#include "trendrig.h"

#include "app/routes/musicroutes.h"
#include "audiobook/audiobookdetailopener.h"
#include "audiobook/list/audiobooklistctr.h"
#include "core/settings/settingservice.h"
#include "exchange/datashareservices.h"
#include "library/records/librarytype.h"
#include "music/browse/musicopeners.h"
#include "music/musicplayerservice.h"
#include "support/faketmdbserver.h"
#include "support/fixtureserver.h"
#include "support/ffmpegmedia.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

// One page of the run: its route, the object name of its page, the name it is reported and
// photographed under, the route on top before it, and what opens it from there.
struct SmokeVisit
{
    QString route;
    QString page;
    QString name;
    QString from;
    std::function<void()> open;
};

// One dialog or sheet opened from the page on top: the object name of its control that opens it
// (where one does), the dialog's object name, the name it is reported and photographed under, and
// what opens it.
struct SmokeDialog
{
    QString opener;
    QString dialog;
    QString name;
    std::function<void()> open;
};

// The dialog opened by Enter on the control `opener`.
inline SmokeDialog dialogFrom(ShellRig &rig, const QString &opener, const QString &dialog, const QString &name)
{
    return {opener, dialog, name, pressOn(rig, opener)};
}

// The data centre and its pages from the settings page, and the library page's share dialogs:
// two danmaku sources and a CMS-parse source stored (no EPG source: its send dialog closes with
// "noData"), libraries of types 1, 3, 4 and 9 on a loopback fixture server, the receiving service
// on 127.0.0.1 at its own port 8188 (the tests that use it hold that port) with the address probe
// off.
struct ExchangeSmoke
{
    ShellRig &rig;
    FixtureServer sources;

    explicit ExchangeSmoke(ShellRig &r)
        : rig(r)
    {
    }

    DataReceiveService *receiver() const { return rig.registry.lookup<DataReceiveService>(); }

    // Once the shell is up (SmokeRig::startToHome). Answers whether the sources' server listens.
    bool prepare()
    {
        using namespace Qt::StringLiterals;
        // The libraries' availability checks run as they are stored: each is answered on
        // loopback (a catalogue with one class, a play list with one channel). The second
        // catalogue comes with a received library list.
        const FixtureResponse catalogue =
            FixtureResponse::json(R"({"code":1,"msg":"ok","class":[{"type_id":1,"type_name":"电影"}],)"
                                  R"("page":1,"pagecount":1,"limit":"20","total":0,"list":[]})");
        sources.route("GET", u"/api.php/provide/vod"_s, catalogue);
        sources.route("GET", u"/cms2/api.php/provide/vod"_s, catalogue);
        sources.route(
            "GET", u"/list.m3u"_s,
            FixtureResponse::text("#EXTM3U\n#EXTINF:-1 group-title=\"央视\",CCTV-1\nhttp://127.0.0.1:9/c1.ts\n"));
        if (!sources.listen())
            return false;
        const QString base = sources.baseUrl();
        auto *settings = rig.registry.lookup<SettingService>();
        settings->saveLanIpProbeHost(QString());
        settings->saveDanMuApiList({DanMuApiBean{u"弹幕一"_s, u"http://127.0.0.1:9/dm1"_s, 1},
                                    DanMuApiBean{u"弹幕二"_s, u"http://127.0.0.1:9/dm2"_s, 1}});
        settings->saveCmsParseApiList({CmsParseApiBean{u"解析"_s, u"http://127.0.0.1:9/parse?url="_s, u""_s}});
        settings->saveEpgApiList({});
        storeLibrary(rig, LibraryType::AppleCms, u"影视站"_s, base + u"/api.php/provide/vod"_s);
        storeLibrary(rig, LibraryType::Emby, u"家庭影院"_s, base + u"/emby"_s);
        storeLibrary(rig, LibraryType::Iptv, u"电视直播"_s, base + u"/list.m3u"_s);
        storeLibrary(rig, LibraryType::GdMusic, u"音乐"_s, base + u"/music"_s);
        receiver()->setListenAddress(QHostAddress(QHostAddress::LocalHost), DataShareProtocol::kPort);
        parkPointer(rig.window());
        return true;
    }

    // "/setting" from the home page's settings button, the data centre from its row, and the
    // data centre's pages from theirs.
    SmokeVisit setting() const
    {
        using namespace Qt::StringLiterals;
        return {u"/setting"_s, u"settingPage"_s, u"/setting"_s, u"/home"_s, pressOn(rig, u"homeSettingButton"_s)};
    }
    SmokeVisit dataCenter() const { return row(u"/dataCenter", u"dataCenterPage", u"/setting", u"setting_dataCenter"); }
    SmokeVisit tvBoxImport() const
    {
        return row(u"/tvboxImport", u"tvBoxImportPage", u"/dataCenter", u"dataCenter_tvBoxSubscriptionImport");
    }
    SmokeVisit dataShare() const
    {
        return row(u"/dataShare", u"dataSharePage", u"/dataCenter", u"dataCenter_dataShare");
    }
    SmokeVisit dataSend() const { return row(u"/dataSend", u"dataSendPage", u"/dataShare", u"dataShare_dataSend"); }
    SmokeVisit dataReceive() const
    {
        return row(u"/dataReceive", u"dataReceivePage", u"/dataShare", u"dataShare_dataReceive");
    }

    // The receive page's switch, by Enter on its row. Answers whether the service then runs (`on`)
    // or has stopped, its address shown or cleared.
    bool switchReceiving(bool on) const
    {
        using namespace Qt::StringLiterals;
        if (receiver()->isRunning() == on)
            return true;
        pressOn(rig, u"startServiceRow"_s)();
        return QTest::qWaitFor([&] { return receiver()->isRunning() == on && receiver()->address().isEmpty() != on; },
                               10000);
    }

    // The send page's peer dialog, then (connected) its four send dialogs; the EPG one shows
    // "noData" and closes at once, so it is not among them.
    SmokeDialog peerDialog() const
    {
        using namespace Qt::StringLiterals;
        return dialogFrom(rig, u"connectButton"_s, u"peerAddressDialog"_s, u"/dataSend PeerAddressDialog"_s);
    }
    QList<SmokeDialog> sendDialogs() const
    {
        using namespace Qt::StringLiterals;
        return {dialogFrom(rig, u"send_sendDanMuApi"_s, u"sendDanMuApiDialog"_s, u"/dataSend SendDanMuApiDialog"_s),
                dialogFrom(rig, u"send_sendCmsParseApi"_s, u"sendCmsParseApiDialog"_s,
                           u"/dataSend SendCmsParseApiDialog"_s),
                dialogFrom(rig, u"send_sendLibrary"_s, u"sendLibraryDialog"_s, u"/dataSend SendLibraryDialog"_s)};
    }
    // The library type picker over the send library dialog (which `open` opens first), from the
    // dialog's type button.
    SmokeDialog sendLibraryTypePicker() const
    {
        using namespace Qt::StringLiterals;
        return dialogFrom(rig, u"sendLibraryType"_s, u"libraryTypePicker"_s, u"/dataSend LibraryTypePickerDialog"_s);
    }
    // Sets `address` as the send page's peer, as its dialog does on "sure".
    void connectTo(const QString &address) const { rig.registry.lookup<DataSendService>()->setPeerAddress(address); }

    // The receive dialogs, each opened by a post of the program's own sender to the receiving
    // service while the receive page runs it; the focus stays where it was.
    QList<SmokeDialog> receiveDialogs() const
    {
        using namespace Qt::StringLiterals;
        auto *sender = rig.registry.lookup<DataSendService>();
        const auto dialog = [sender](const QString &name, const QString &label,
                                     std::function<QCoro::Task<bool>()> post) {
            return SmokeDialog{QString(), name, label, [sender, post] {
                                   sender->setPeerAddress(u"http://127.0.0.1:%1"_s.arg(DataShareProtocol::kPort));
                                   if (!QCoro::waitFor(post()))
                                       QTest::qFail("the receiving service refused the post", __FILE__, __LINE__);
                               }};
        };
        const DanMuApiBean danmaku{u"弹幕三"_s, u"http://127.0.0.1:9/dm3"_s, 1};
        const EpgApiBean epg{u"节目单"_s, u"http://127.0.0.1:9/e.xml"_s, 1};
        const CmsParseApiBean parse{u"解析二"_s, u"http://127.0.0.1:9/parse2?url="_s, u""_s};
        LibraryBean library;
        library.type = LibraryType::Emby;
        library.name = u"客厅"_s;
        library.url = u"http://127.0.0.1:9"_s;
        library.account = u"u"_s;
        return {dialog(u"receiveDanMuApiDialog"_s, u"/dataReceive ReceiveDanMuApiDialog"_s,
                       [sender, danmaku] { return sender->sendDanMuApiList({danmaku}); }),
                dialog(u"receiveEpgApiDialog"_s, u"/dataReceive ReceiveEpgApiDialog"_s,
                       [sender, epg] { return sender->sendEpgApiList({epg}); }),
                dialog(u"receiveCmsParseApiDialog"_s, u"/dataReceive ReceiveCmsParseApiDialog"_s,
                       [sender, parse] { return sender->sendCmsParseApiList({parse}); }),
                dialog(u"libraryReceiveConfirm"_s, u"/dataReceive LibraryReceiveConfirmDialog"_s,
                       [sender, library] { return sender->sendLibraryList({library}); })};
    }

    // The import progress over the receive page: a library list posted by the program's own
    // sender, confirmed with "sure" on the question it brings up. The list holds one library
    // stored already (updated), one new one its server answers (stored) and one nothing answers
    // (refused); `open` returns once every entry has finished.
    SmokeDialog importProgress() const
    {
        using namespace Qt::StringLiterals;
        auto *sender = rig.registry.lookup<DataSendService>();
        const QString base = sources.baseUrl();
        return {u"receiveSure"_s, u"libraryImportProgress"_s, u"/dataReceive LibraryImportProgressDialog"_s,
                [this, sender, base] {
                    const auto library = [](int type, const QString &name, const QString &url) {
                        LibraryBean l;
                        l.type = type;
                        l.name = name;
                        l.url = url;
                        return l;
                    };
                    sender->setPeerAddress(u"http://127.0.0.1:%1"_s.arg(DataShareProtocol::kPort));
                    const QList<LibraryBean> sent{library(LibraryType::AppleCms, u"影视站"_s,
                                                          base + u"/api.php/provide/vod"_s),
                                                  library(LibraryType::AppleCms, u"影视站二"_s,
                                                          base + u"/cms2/api.php/provide/vod"_s),
                                                  library(LibraryType::Emby, u"客厅"_s, u"http://127.0.0.1:9"_s)};
                    if (!QCoro::waitFor(sender->sendLibraryList(sent))) {
                        QTest::qFail("the receiving service refused the post", __FILE__, __LINE__);
                        return;
                    }
                    pressOn(rig, u"receiveSure"_s)();
                    const auto finished = [this] {
                        QQuickItem *view = sceneItem(rig.window(), u"libraryImportProgress"_s);
                        const QObject *run = view ? view->property("run").value<QObject *>() : nullptr;
                        return run && run->property("pending").toInt() == 0 && !run->property("running").toBool();
                    };
                    if (!QTest::qWaitFor(finished, 20000))
                        QTest::qFail("the import did not finish", __FILE__, __LINE__);
                    // The lists' reloads that end the run log what they log before the checks.
                    waitForQuietLog();
                }};
    }
    // What the import logs as errors: the check of the entry nothing answers, and the reloads of
    // the lists after it (the tabs the home page does not show have no controller, and the music
    // tab asks the Emby library, which never signed in).
    static QStringList importProgressErrors()
    {
        using namespace Qt::StringLiterals;
        return {u"检测失败 => Connection refused"_s, u"未注册"_s, u"not signed in"_s};
    }

    // The library page with its menu's import and export dialogs.
    SmokeVisit library() const
    {
        using namespace Qt::StringLiterals;
        return {u"/library"_s, u"libraryPage"_s, u"/library"_s, u"/home"_s, pushRoute(rig, u"/library"_s)};
    }
    QList<SmokeDialog> shareDialogs() const
    {
        using namespace Qt::StringLiterals;
        const auto dialog = [this](const QString &entry, const QString &name, const QString &label) {
            return SmokeDialog{u"menuButton"_s, name, label, [this, entry] {
                                   QQuickItem *button = sceneItem(rig.window(), u"menuButton"_s);
                                   if (button)
                                       button->forceActiveFocus(Qt::TabFocusReason);
                                   if (!chooseLibraryMenuEntry(rig, entry))
                                       QTest::qFail("the library menu did not offer its entry", __FILE__, __LINE__);
                               }};
        };
        return {dialog(u"导入"_s, u"libraryImportDialog"_s, u"/library LibraryImportDialog"_s),
                dialog(u"导出"_s, u"libraryExportDialog"_s, u"/library LibraryExportDialog"_s)};
    }

private:
    SmokeVisit row(const char16_t *route, const char16_t *page, const char16_t *from, const char16_t *rowName) const
    {
        const QString r = QString::fromUtf16(route);
        return {r, QString::fromUtf16(page), r, QString::fromUtf16(from), pressOn(rig, QString::fromUtf16(rowName))};
    }
};

// The music routes over a signed-in Navidrome library on its fake, whose streams answer a tone
// made by ffmpeg and whose songs carry four timed lyric lines; each opened from the home page.
struct MusicSmoke
{
    ShellRig &rig;
    NavidromeLibrary server;

    explicit MusicSmoke(ShellRig &r)
        : rig(r)
    {
    }

    // Before the shell starts.
    bool startServer()
    {
        using namespace Qt::StringLiterals;
        if (!server.startServer())
            return false;
        server.navidrome.setStreamFile(FfmpegMedia::make(u"smoke-song.mp3"_s,
                                                         {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=440:d=120"_s}));
        QJsonArray lines;
        for (int i = 0; i < 4; ++i)
            lines.append(QJsonObject{{u"start"_s, i * 2000}, {u"value"_s, u"第%1行歌词"_s.arg(i + 1)}});
        server.navidrome.setSongLyrics(QJsonArray{QJsonObject{{u"line"_s, lines}}});
        return true;
    }
    // Once the shell is up.
    bool prepare()
    {
        parkPointer(rig.window());
        return server.addTo(rig);
    }

    qint64 libraryId() const { return server.library.idValue(); }
    MusicPlayerService *music() const { return rig.registry.lookup<MusicPlayerService>(); }

    // Plays the fake's album "al1" from its first song, as its page does: the play page opens.
    // Answers whether the song then plays.
    bool playAlbum() const
    {
        using namespace Qt::StringLiterals;
        auto detail = MusicFacade(*rig.registry.lookup<DriverManager>(), server.library).getAlbumDetail(u"al1"_s);
        const auto album = QCoro::waitFor(std::move(detail));
        if (!album.success || !album.data || album.data->songs.isEmpty())
            return false;
        music()->playMusicList(0, album.data->songs);
        return QTest::qWaitFor([this] { return music()->isPlaying(); }, 15000);
    }

    QList<SmokeVisit> visits() const
    {
        using namespace Qt::StringLiterals;
        Router *router = rig.router();
        const MusicRoutes routes = musicRoutesOf(*router);
        const QVariantMap list = server.listArgs(QString());
        const qint64 id = libraryId();
        return {
            {u"/music_list"_s, u"musicListPage"_s, u"/music_list"_s, u"/home"_s,
             pushRoute(rig, u"/music_list"_s, list)},
            {u"/album_list"_s, u"albumListPage"_s, u"/album_list"_s, u"/home"_s,
             pushRoute(rig, u"/album_list"_s, list)},
            {u"/artist_list"_s, u"artistListPage"_s, u"/artist_list"_s, u"/home"_s,
             pushRoute(rig, u"/artist_list"_s, list)},
            {u"/album_detail"_s, u"albumDetailPage"_s, u"/album_detail"_s, u"/home"_s,
             [routes, id] { openAlbumDetail(routes, u"al1"_s, id); }},
            {u"/artist_detail"_s, u"artistDetailPage"_s, u"/artist_detail"_s, u"/home"_s,
             [routes, id] { openArtistDetail(routes, u"1"_s, id); }},
            {u"/playlist"_s, u"playlistPage"_s, u"/playlist"_s, u"/home"_s,
             pushRoute(rig, u"/playlist"_s, {{u"libraryId"_s, int(id)}, {u"playlistId"_s, u"pl1"_s}})},
        };
    }
    SmokeVisit playPage() const
    {
        using namespace Qt::StringLiterals;
        return {u"/music_play"_s, u"musicPlayPage"_s, u"/music_play"_s, u"/home"_s, [this] {
                    if (!playAlbum())
                        QTest::qFail("the fake's song did not play", __FILE__, __LINE__);
                }};
    }

    // On the artist page: Enter on its album tab; answers whether the album grid then shows.
    bool showArtistAlbums() const
    {
        using namespace Qt::StringLiterals;
        pressOn(rig, u"tab1"_s)();
        return QTest::qWaitFor([this] { return sceneItem(rig.window(), u"artistAlbumGrid"_s) != nullptr; }, 10000);
    }

    // The play page's speed and volume popovers and its play list sheet, each from its button.
    QList<SmokeDialog> playPageDialogs() const
    {
        using namespace Qt::StringLiterals;
        return {dialogFrom(rig, u"speedButton"_s, u"speedPlus"_s, u"/music_play speed popover"_s),
                dialogFrom(rig, u"volumeButton"_s, u"volumeSlider"_s, u"/music_play volume popover"_s),
                dialogFrom(rig, u"musicPlayListButton"_s, u"musicPlayListDrawer"_s,
                           u"/music_play MusicPlayListSheet"_s)};
    }
};

// The audiobook routes over the audiobookshelf fake's shelf (BookShelf): the whole list, the
// genre "X", and the detail of a book listened to before ("li_03"); each opened from the home
// page.
struct AudiobookSmoke
{
    WindowRig &rig;
    BookShelf shelf;

    explicit AudiobookSmoke(WindowRig &r)
        : rig(r)
    {
        // The walk presses all four arrows on every chip: a sheet of a few dozen chips shows
        // what one of hundreds would, and keeps the walk short on a two-core machine.
        shelf.authorCount = 24;
        shelf.tagCount = 12;
        shelf.seriesCount = 6;
    }

    // Starts the fake and the shell (not started yet) on the audiobook tab.
    bool prepare(QString *error)
    {
        if (!shelf.show(rig, error))
            return false;
        parkPointer(rig.window());
        return true;
    }

    AudiobookNavigate navigate() const
    {
        Router *router = rig.router();
        return [router](const QString &route, const QVariantMap &args) { return router->push(route, args); };
    }

    QList<SmokeVisit> visits() const
    {
        using namespace Qt::StringLiterals;
        const qint64 id = shelf.library.idValue();
        const AudiobookNavigate go = navigate();
        const QString books = BookShelf::serverLibrary();
        return {
            {u"/audiobook_list"_s, u"audiobookListPage"_s, u"/audiobook_list"_s, u"/home"_s,
             [=] { openAudiobookList(go, books, id, 0); }},
            {u"/audiobook_list"_s, u"audiobookListPage"_s, u"/audiobook_list genre"_s, u"/home"_s,
             [=] { openAudiobookList(go, books, id, 3, u"X"_s); }},
            {u"/audiobook_detail"_s, u"audiobookDetailPage"_s, u"/audiobook_detail"_s, u"/home"_s,
             [=] { openAudiobookDetail(go, u"li_03"_s, id); }},
        };
    }

    // The list page's filter sheet, from its button.
    SmokeDialog filterSheet(const QString &page) const
    {
        using namespace Qt::StringLiterals;
        return dialogFrom(rig, u"audiobookFilterButton"_s, u"audiobookFilterSheet"_s, page + u" filter sheet"_s);
    }
};

// The trend list over the fake TMDB, the key in the credential store as the settings page leaves
// it.
struct TrendSmoke
{
    static QString apiKey() { return QStringLiteral("5f4e3d2c1b0a99887766554433221100"); }

    ShellRig &rig;
    FakeTmdbServer tmdb{apiKey()};

    explicit TrendSmoke(ShellRig &r)
        : rig(r)
    {
    }

    // Before the shell starts.
    bool startServer()
    {
        if (!tmdb.start())
            return false;
        fillTrendLists(tmdb);
        return true;
    }
    // Once the shell is up: the fake as the source, the key stored (false when no credential store
    // took it).
    bool prepare()
    {
        useTmdbFake(rig.registry, tmdb);
        parkPointer(rig.window());
        auto save = rig.registry.lookup<SettingService>()->saveTmdbApiKey(apiKey());
        return QCoro::waitFor(std::move(save));
    }

    // The trend tab's "more" opens the list with no arguments.
    SmokeVisit visit() const
    {
        using namespace Qt::StringLiterals;
        return {u"/trend_list"_s, u"trendListPage"_s, u"/trend_list"_s, u"/home"_s, pushRoute(rig, u"/trend_list"_s)};
    }

    SmokeDialog filterSheet() const
    {
        using namespace Qt::StringLiterals;
        return dialogFrom(rig, u"filterButton"_s, u"trendFilterSheet"_s, u"/trend_list filter sheet"_s);
    }
};
