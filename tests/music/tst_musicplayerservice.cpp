/*
 * Runs the music player service against local fake servers and a temporary settings folder, and
 * checks what it opens, saves, logs and reports. A typical test builds a MusicQueueRig, registers
 * a library under a fixed number, gives the service songs whose libraryId points at that library,
 * and waits for playIndexFinished, which carries the queue index and whether the play succeeded.
 * It then compares the player's path, the settings, the log lines or the requests the fake servers
 * recorded. Libraries have to be registered before a song of theirs is played. The tests for next
 * and previous by mode need no server and use a bare service instead.
 */
#include "core/i18n/translate.h"
#include "library/play/playlinkresolver.h"
#include "musicqueuerig.h"
#include "support/fakemediabrowserserver.h"
#include "support/fakesubsonicserver.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Both tokens are fixed, distinctive strings, so a plain search can find them in request headers,
// in a song's address or in the bytes of a saved file.
const QString kEmbyToken = u"tok-emby-9d2c7a41"_s;
const QString kNavidromeToken = u"tok-navi-41be7713"_s;

// The fake Emby server with one signed-in account, as library 3 of the rig.
struct EmbyLibrary
{
    FakeMediaBrowserServer fake{FakeMediaBrowserServer::Flavor::Emby};

    // Signed in; with `playable`, the server's song streams are a real tone.
    bool start(MusicQueueRig &rig, bool playable = true)
    {
        if (!fake.start())
            return false;
        // Added before the login below, which has to find this account to succeed.
        fake.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, kEmbyToken);
        if (playable) {
            QFile tone(SineMedia::a());
            tone.open(QIODevice::ReadOnly);
            // The wildcard covers each song id and stream name, such as
            // /emby/Audio/so2/stream.mp3. The tone is read once into the response, so the file
            // need not stay open.
            fake.server().route("GET", u"/emby/Audio/*"_s,
                                FixtureResponse{200, {{"Content-Type", "audio/mpeg"}}, tone.readAll()});
        }
        // A reference into the rig's libraries: the account and password set here are what the
        // driver logs in with.
        LibraryBean &l = rig.addLibrary(3, 3, fake.baseUrl());
        l.account = u"alice"_s;
        l.password = u"pw"_s;
        // The login is a coroutine; waitFor blocks until it ends, so a test never starts with a
        // half signed-in library.
        const DriverResult<LibraryBean> signedIn = QCoro::waitFor(rig.drivers.getDriver(l)->login());
        if (!signedIn.success || !signedIn.data)
            return false;
        // The login returns an updated library. Storing it under number 3 lets later plays use the
        // signed-in state rather than the bare account and password.
        rig.libraries[3] = *signedIn.data;
        // Forgets the login's own requests, so the counts a test makes start from zero.
        fake.server().clearRequests();
        return true;
    }
    // An absent `url` or `lyrics` makes the service ask the server for the song's detail; a song
    // given both is played without asking. The id doubles as the name.
    static MusicBean song(const QString &id, std::optional<QString> url = std::nullopt,
                          std::optional<QString> lyrics = std::nullopt)
    {
        MusicBean s;
        s.libraryId = 3;
        s.libraryName = u"emby"_s;
        s.id = id;
        s.name = id;
        s.url = std::move(url);
        s.lyrics = std::move(lyrics);
        return s;
    }
    // Counts requests whose path ends in exactly "/Items/" plus the id. For "so1" a path ending in
    // /Items/so1 counts, while /Items/so12 or /Items/so1/x does not, and whatever precedes /Items/
    // is ignored.
    int detailRequests(const QString &id) const
    {
        int n = 0;
        for (const FixtureRequest &r : const_cast<FakeMediaBrowserServer &>(fake).server().requests()) {
            if (r.path.endsWith(u"/Items/"_s + id))
                ++n;
        }
        return n;
    }
};

// The fake Navidrome with one account, as library 8 of the rig.
bool startNavidrome(MusicQueueRig &rig, FakeSubsonicServer &navidrome)
{
    // Unlike EmbyLibrary::start, this does not log in and does not clear the recorded requests, so
    // tests count only specific paths on this server.
    if (!navidrome.start())
        return false;
    navidrome.addUser(u"carol"_s, u"pw"_s, u"u-carol"_s, kNavidromeToken);
    LibraryBean &l = rig.addLibrary(8, 8, navidrome.baseUrl());
    l.account = u"carol"_s;
    l.password = u"pw"_s;
    return true;
}

// A song of library 8 with its lyrics; its address is the test's.
MusicBean navidromeSong()
{
    MusicBean song;
    song.libraryId = 8;
    song.libraryName = u"navidrome"_s;
    song.id = u"nd1"_s;
    song.lyrics = u"[00:01.00]la"_s;
    return song;
}

// The address the last play handed to the player, as its log line shows it.
QString openedUrl(const LogCapture &log)
{
    const QString head = u"音乐播放链接=> "_s;
    const QList<LogEntry> entries = log.entries();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->message.startsWith(head))
            return it->message.mid(head.size()).section(u"   header=> "_s, 0, 0);
    }
    return {};
}

// Plays `songs` from `index` and waits for the play to end.
std::optional<std::pair<int, bool>> playList(MusicQueueRig &rig, QList<MusicBean> songs, int index = 0)
{
    // The spy is connected before the play is asked for, or a play that ends quickly would be
    // missed. The result is the index and the success flag, or nullopt when no play ended in time,
    // so callers test the optional before they read the flag.
    QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
    rig.music->playMusicList(index, std::move(songs));
    return MusicQueueRig::waitPlay(finished);
}

} // namespace

// At a start the saved queue is back: its saved song opened paused, the settings applied.
class MusicQueueRestoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SineMedia::b(); }

    // The queue holds three songs, so the valid indexes are 0 to 2. An index outside that range
    // falls back to the first song, not to the nearest end: 5 gives 0, not 2.
    void theSavedSongOpensPaused_data()
    {
        QTest::addColumn<int>("savedIndex");
        QTest::addColumn<int>("expected");
        QTest::newRow("index 1") << 1 << 1;
        QTest::newRow("past the end") << 5 << 0;
        QTest::newRow("below 0") << -3 << 0;
    }
    void theSavedSongOpensPaused()
    {
        QFETCH(int, savedIndex);
        QFETCH(int, expected);
        MusicQueueRig rig;
        const QList<MusicBean> songs = rig.localSongs(3);
        // Only the encoding function is handed over here. It captures the songs by value, so it
        // can run later without depending on this scope.
        rig.settings->saveMusicPlayListLater([songs] { return MusicPlayListCodec::encode(songs); });
        rig.settings->saveMusicPlayListIndex(savedIndex);
        // Forces the delayed save to disk now; init() reads the queue from there.
        rig.settings->flushMusicPlayList();

        // Connected before init(), because init() itself starts the play that is waited for.
        QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
        QCoro::waitFor(rig.music->init());
        const auto play = MusicQueueRig::waitPlay(finished);
        QVERIFY(play);
        QCOMPARE(*play, std::pair(expected, true));
        QCOMPARE(rig.music->playListModel().count(), 3);
        QCOMPARE(rig.music->currentMusic()->id, songs.at(expected).id);
        QVERIFY(rig.audio->isOwner(rig.music.get()));
        QCOMPARE(rig.mpvPath(), *songs.at(expected).url);
        // A known duration shows that the file is really loaded. Without this wait the next check
        // would also pass for a player that has not opened anything yet.
        QTRY_VERIFY(rig.player()->value().duration() > KDuration(0));
        QVERIFY(!rig.player()->value().isPlaying());
        // The corrected index is stored as well: after a saved 5 or -3, the settings read 0.
        QCOMPARE(rig.settings->getMusicPlayListIndex(), expected);
    }

    // The text breaks off inside the first object, so neither the object nor the array is closed.
    // Nothing is salvaged from it: the queue is empty, there is no current song, and the error is
    // logged exactly once.
    void aDamagedListReadsEmpty()
    {
        MusicQueueRig rig;
        LogCapture log;
        QFile file(rig.settings->musicPlayListPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[{\"libraryId\": 1, \"libraryName\": \"x\"");
        file.close();
        QCoro::waitFor(rig.music->init());
        QCOMPARE(rig.music->playListModel().count(), 0);
        QVERIFY(!rig.music->currentMusic());
        QCOMPARE(log.count(u"getMusicPlayList error: "_s, LogLevel::Debug), 1);
    }

    // An older version kept the queue in the settings file: it is read, and leaves that file
    // once the queue's own file is written.
    void anOlderListIsReadAndMoved()
    {
        MusicQueueRig rig;
        const QList<MusicBean> songs = rig.localSongs(2);
        rig.settings->store()->setValue(u"music_play_list"_s, QString::fromUtf8(MusicPlayListCodec::encode(songs)));
        QCoro::waitFor(rig.music->init());
        QCOMPARE(rig.music->playListModel().songs(), songs);
        // This song is already in the queue. The saved list is compared with the same two songs
        // below, so playing it must not append a second copy.
        rig.music->playMusic(songs.at(1), false);
        rig.settings->flushMusicPlayList();
        QVERIFY(!rig.settings->store()->contains(u"music_play_list"_s));
        QCOMPARE(rig.saved(), songs);
    }

    // Stored speeds are held within 0.1 to 5: 0.0 is raised to 0.1, 9 is lowered to 5, and 1.5
    // stays as it is. The repeat mode passes through unchanged in each row.
    void settingsComeBack_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<double>("expected");
        QTest::newRow("1.5, shuffle") << 1.5 << 3 << 1.5;
        // mpv refuses a rate of 0.
        QTest::newRow("0.0 reads 0.1") << 0.0 << 1 << 0.1;
        QTest::newRow("9 reads 5") << 9.0 << 2 << 5.0;
    }
    void settingsComeBack()
    {
        QFETCH(double, stored);
        QFETCH(int, repeat);
        QFETCH(double, expected);
        MusicQueueRig rig;
        const QList<MusicBean> songs = rig.localSongs(1);
        // One saved song is enough to make init() open something, and the speed can be checked on
        // the player only once a play has taken place.
        rig.settings->saveMusicPlayListLater([songs] { return MusicPlayListCodec::encode(songs); });
        rig.settings->saveMusicPlayerSetting({stored, repeat});
        QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
        QCoro::waitFor(rig.music->init());
        QVERIFY(MusicQueueRig::waitPlay(finished));
        QCOMPARE(rig.music->repeatType(), repeat);
        QCOMPARE(rig.music->settings().speed, expected);
        QTRY_COMPARE(rig.player()->value().speed(), expected);
        // The settings must return the limited speed too, not the one that was stored: 9 was
        // saved, 5 is read.
        QCOMPARE(rig.settings->getMusicPlayerSetting(), (MusicPlayerSettingBean{expected, repeat}));
    }
};

// One play's road: detail, ".strm" file, redirects, headers, and what happens when it cannot go on.
class MusicPlayIndexTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SineMedia::b(); }

    // The first song brings both address and lyrics, so no detail request may appear. The second
    // brings neither and must cause exactly one, whose address goes to the current song while the
    // queue entry stays without one.
    void theDetailIsAskedOnlyForWhatIsMissing()
    {
        MusicQueueRig rig;
        EmbyLibrary emby;
        QVERIFY(emby.start(rig));
        const QString hosted = rig.songHost.url(u"/a.mp3"_s).toString();
        auto play = playList(rig, {EmbyLibrary::song(u"so1"_s, hosted, u"[00:01.00]la"_s)});
        QVERIFY(play && play->second);
        QCOMPARE(emby.detailRequests(u"so1"_s), 0);
        QCOMPARE(rig.mpvPath(), hosted);

        play = playList(rig, {EmbyLibrary::song(u"so2"_s)});
        QVERIFY(play && play->second);
        QCOMPARE(emby.detailRequests(u"so2"_s), 1);
        const QString detailed = rig.music->currentMusic()->url.value_or(QString());
        QVERIFY2(detailed.startsWith(emby.fake.baseUrl() + u"/emby/Audio/so2/stream"_s), qPrintable(detailed));
        // Polled rather than compared once, because the player may still show the previous song's
        // path when the play is reported as finished.
        QTRY_COMPARE(rig.mpvPath(), detailed);
        // The queue keeps its own entry.
        QVERIFY(!rig.music->playListModel().at(0).url);
    }

    // A ".strm" file's first line is followed (and its redirects, where the library takes them);
    // a file that cannot be read or names no stream plays as the ".strm" address itself.
    void strmFiles_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<FixtureResponse>("strm");
        QTest::addColumn<QString>("opened"); // path on the song host, or "strm"
        QTest::addColumn<bool>("logged");
        // The song host's port is not known while the rows are built, so a placeholder stands in
        // the body and the test replaces it. The leading blank line and the spaces check that the
        // target is found and trimmed.
        const FixtureResponse target = FixtureResponse::text("\n  http://127.0.0.1:%PORT%/r1 \n");
        // Type 3 goes from /r1 over /r2 to /a.mp3 before the player is given an address. Type 7,
        // in the next row, hands over /r1 itself.
        QTest::newRow("emby follows the redirects") << 3 << target << u"/a.mp3"_s << false;
        QTest::newRow("subsonic plays the target") << 7 << target << u"/r1"_s << false;
        QTest::newRow("404") << 3 << FixtureResponse::text("gone", 404) << u"strm"_s << true;
        QTest::newRow("a local file") << 3 << FixtureResponse::text("file:///etc/passwd\n") << u"strm"_s << true;
        // An empty file falls back to the ".strm" address like the two rows above, but without an
        // error in the log.
        QTest::newRow("empty") << 7 << FixtureResponse::text("") << u"strm"_s << false;
    }
    void strmFiles()
    {
        QFETCH(int, type);
        QFETCH(FixtureResponse, strm);
        QFETCH(QString, opened);
        QFETCH(bool, logged);
        MusicQueueRig rig;
        LogCapture log;
        EmbyLibrary emby;
        QVERIFY(emby.start(rig));
        strm.body.replace("%PORT%", QByteArray::number(rig.songHost.port()));
        // Two redirects in a row, so that following just the first would end at /r2 and fail the
        // comparison with /a.mp3.
        rig.songHost.route("GET", u"/r1"_s, FixtureResponse::empty(302).withHeader("Location", "/r2"));
        rig.songHost.route("*", u"/r2"_s, FixtureResponse::empty(302).withHeader("Location", "/a.mp3"));
        QString strmUrl;
        MusicBean song = EmbyLibrary::song(u"so9"_s, QString(), u"[00:01.00]la"_s);
        // The ".strm" file is served from the origin of the song's own library: the fake Emby
        // server for type 3, and for type 7 the song host, which is registered as library 7.
        if (type == 3) {
            emby.fake.server().route("GET", u"/emby/a.strm"_s, strm);
            strmUrl = emby.fake.baseUrl() + u"/emby/a.strm"_s;
        } else {
            LibraryBean &l = rig.addLibrary(7, 7, rig.songHost.baseUrl());
            l.account = u"bob"_s;
            l.password = u"pw"_s;
            song.libraryId = 7;
            rig.songHost.route("GET", u"/a.strm"_s, strm);
            strmUrl = rig.songHost.url(u"/a.strm"_s).toString();
        }
        song.url = strmUrl;
        const auto play = playList(rig, {song});
        QVERIFY(play && play->second);
        const QString expected = opened == u"strm"_s ? strmUrl : rig.songHost.url(opened).toString();
        QCOMPARE(openedUrl(log), expected);
        // The count is reduced to yes or no, so the row states only whether an error is logged,
        // not how often.
        QCOMPARE(log.count(u"strm链接获取失败 "_s, LogLevel::Error) > 0, logged);
        if (opened != u"strm"_s)
            QCOMPARE(log.count(u"真实链接："_s, LogLevel::Debug), 1);
    }

    // The library's credentials go with a song on the library's own origin only; a drive keeps
    // its headers on any host (its cookie only where it belongs).
    void headersByOrigin()
    {
        MusicQueueRig rig;
        EmbyLibrary emby;
        QVERIFY(emby.start(rig));
        // Another port of the same host.
        const QString hosted = rig.songHost.url(u"/b.mp3"_s).toString();
        // The song brings its address and lyrics, so it goes to the player with this foreign
        // address and no detail request is needed first.
        auto play = playList(rig, {EmbyLibrary::song(u"so1"_s, hosted, u"[00:01.00]la"_s)});
        QVERIFY(play && play->second);
        QTRY_VERIFY(!rig.songHost.requestsTo(u"/b.mp3"_s).isEmpty());
        // The player may fetch a file in more than one request, so each recorded one is checked.
        // None may carry the library's token or authorization headers, while the User-Agent is
        // still expected.
        for (const FixtureRequest &r : rig.songHost.requestsTo(u"/b.mp3"_s)) {
            QVERIFY(emby.fake.tokenOf(r).isEmpty());
            QVERIFY(!r.hasHeader("X-Emby-Authorization") && !r.hasHeader("Authorization"));
            QVERIFY(r.hasHeader("User-Agent"));
        }
        // The server's own stream gets them.
        play = playList(rig, {EmbyLibrary::song(u"so2"_s)});
        QVERIFY(play && play->second);
        QTRY_VERIFY(!emby.fake.requestsTo(u"/Audio/so2/stream.mp3"_s).isEmpty());
        // The same library's token does arrive here, which shows that the checks above passed
        // because of the origin and not because the token is never sent.
        QCOMPARE(emby.fake.requestsTo(u"/Audio/so2/stream.mp3"_s).last().header("X-Emby-Token"), kEmbyToken.toUtf8());

        // Quark: every header on the song host, the cookie only on the drive's own hosts.
        rig.settings->saveQuarkApiBase(rig.songHost.baseUrl());
        rig.settings->saveQuarkReferer(u"http://127.0.0.1:1/"_s);
        // A copy, not a reference: the cookie set below is seen by the resolver through
        // request.library and does not change the rig's own entry.
        LibraryBean quark = rig.addLibrary(15, 15, QString());
        quark.account = u"__pus=secret-cookie"_s;
        // The resolver is called directly, without the service, so the headers it returns can be
        // compared without playing anything.
        const PlayLinkResolver resolver({&rig.drivers, rig.services(), nullptr, nullptr});
        const HeaderMap given{{u"Cookie"_s, u"__pus=secret-cookie"_s},
                              {u"Referer"_s, u"http://127.0.0.1:1/"_s},
                              {u"User-Agent"_s, u"quark-agent"_s}};
        for (const auto &[url, cookie] : {std::pair{rig.songHost.url(u"/a.mp3"_s).toString(), true},
                                          std::pair{u"http://localhost:%1/a.mp3"_s.arg(rig.songHost.port()), false}}) {
            PlayLinkRequest request;
            request.library = quark;
            request.url = url;
            const PlayLinkResult link = QCoro::waitFor(resolver.resolveSong(request, given));
            QVERIFY(link.isReady());
            QCOMPARE(link.headers.value(u"Referer"_s), given.value(u"Referer"_s));
            QCOMPARE(link.headers.value(u"User-Agent"_s), given.value(u"User-Agent"_s));
            QCOMPARE(link.headers.contains(u"Cookie"_s), cookie);
        }
    }

    void aSongThatCannotPlay_data()
    {
        // The `toast` column holds a translation key. The test translates it before comparing, so
        // it does not depend on the language in use.
        QTest::addColumn<bool>("libraryGone");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no address") << false << u"no_play_url2"_s;
        QTest::newRow("library deleted") << true << u"query_library_fail"_s;
    }
    void aSongThatCannotPlay()
    {
        QFETCH(bool, libraryGone);
        QFETCH(QString, toast);
        MusicQueueRig rig;
        EmbyLibrary emby;
        QVERIFY(emby.start(rig));
        // A local song plays first, so the player has a path. Only then does the empty path at the
        // end show that the failed play cleared the player.
        auto play = playList(rig, rig.localSongs(1));
        QVERIFY(play && play->second);
        if (libraryGone)
            rig.libraries.remove(3);
        // An id the server does not know: its detail fails and leaves no address.
        play = playList(rig, {EmbyLibrary::song(u"missing"_s)});
        QVERIFY(play);
        QVERIFY(!play->second);
        // Comparing the whole list also rules out a second message for the same failure.
        QCOMPARE(rig.toasts, QStringList{translate(toast)});
        // The song that failed still becomes the current one, although nothing plays.
        QCOMPARE(rig.music->currentMusic()->id, std::optional<QString>(u"missing"_s));
        QTRY_VERIFY(rig.mpvPath().isEmpty());
    }

    void anErrorNamingTheSongStopsIt()
    {
        MusicQueueRig rig;
        const QList<MusicBean> songs = rig.localSongs(1);
        QVERIFY(playList(rig, songs));
        QTRY_VERIFY(rig.player()->value().isPlaying());
        // This message does not contain the current song's address, so it must not stop the song.
        // The wait that follows gives a wrong stop time to show.
        rig.music->onError(u"Failed to open something else"_s);
        QTest::qWait(200);
        QCOMPARE(rig.mpvPath(), *songs.at(0).url);
        // Now the message contains the address, and the player is emptied. The current song
        // remains set.
        rig.music->onError(u"Failed to open "_s + *songs.at(0).url);
        QTRY_VERIFY(rig.mpvPath().isEmpty());
        QCOMPARE(rig.music->currentMusic()->id, songs.at(0).id);
    }

    // Plays that overlap: the one asked for last plays; the earlier ones give up.
    void theLastRequestPlays()
    {
        MusicQueueRig rig;
        EmbyLibrary emby;
        QVERIFY(emby.start(rig));
        // With 500 ms per answer, the first song's detail is still on its way when the second play
        // is asked for.
        emby.fake.setLatency(500);
        QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
        rig.music->playMusic(EmbyLibrary::song(u"so1"_s), false);
        rig.music->playMusic(EmbyLibrary::song(u"so2"_s), false);
        const auto play = MusicQueueRig::waitPlay(finished);
        QVERIFY(play);
        // Each of the two plays adds its song to the queue, so the second one has index 1.
        QCOMPARE(*play, std::pair(1, true));
        // The first one's detail has come back meanwhile and changed nothing.
        QTRY_COMPARE(emby.detailRequests(u"so1"_s), 1);
        // Longer than the 500 ms latency, so the first song's late answer has arrived and would
        // have shown its effect. The play that gave up must not report an end either, hence the
        // empty spy.
        QTest::qWait(700);
        QVERIFY(finished.isEmpty());
        QCOMPARE(rig.music->currentMusic()->id, std::optional<QString>(u"so2"_s));
        QVERIFY(rig.mpvPath().contains(u"/Audio/so2/"_s));
        QVERIFY(emby.fake.requestsTo(u"/Audio/so1/stream.flac"_s).isEmpty());
        QCOMPARE(rig.settings->getMusicPlayListIndex(), 1);

        // Twenty presses of next from the first song: the twentieth song on (list loop) plays.
        rig.music->playList()->replace(rig.localSongs(3));
        QVERIFY(MusicQueueRig::waitPlay(finished, 100) == std::nullopt);
        QCoro::waitFor(rig.music->playIndex(0));
        // Drops the signal of playIndex(0), which could otherwise be taken for the end of the last
        // press.
        finished.clear();
        for (int i = 0; i < 20; ++i)
            QCoro::waitFor(rig.music->playNext());
        const auto last = MusicQueueRig::waitPlay(finished);
        QVERIFY(last);
        // Twenty steps from index 0 through three songs wrap around six times and end at 20 % 3 =
        // 2.
        QCOMPARE(*last, std::pair(20 % 3, true));
        QTest::qWait(300);
        QVERIFY(finished.isEmpty());
        QCOMPARE(rig.mpvPath(), *rig.music->playListModel().at(20 % 3).url);
    }

    // A song without lyrics takes its texts from its own tags while it is the one playing; the
    // tag read of a song that was left meanwhile comes to nothing.
    void tagsFillOnlyTheSongThatPlays()
    {
        MusicQueueRig rig;
        LogCapture log;
        // Turns on the reading of tags, which this test relies on.
        rig.settings->saveReadId3(true);
        LibraryBean &l = rig.addLibrary(7, 7, rig.songHost.baseUrl());
        l.account = u"bob"_s;
        l.password = u"pw"_s;
        QFile tone(SineMedia::a());
        QVERIFY(tone.open(QIODevice::ReadOnly));
        // The 800 ms delay keeps this song's tag read unfinished while the third song is started.
        rig.songHost.route("GET", u"/slow.mp3"_s, FixtureResponse{200, {}, tone.readAll()}.withDelay(800));
        // The songs are built without name and lyrics, so a name that appears on the current song
        // must come from the file's tags.
        const auto song = [&rig](const QString &id, const QString &path) {
            MusicBean s;
            s.libraryId = 7;
            s.libraryName = u"subsonic"_s;
            s.id = id;
            s.url = rig.songHost.url(path).toString();
            return s;
        };
        QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
        rig.music->playMusicList(0, {song(u"t1"_s, u"/a.mp3"_s), song(u"t2"_s, u"/slow.mp3"_s),
                                     song(u"t3"_s, u"/b.mp3"_s)});
        QVERIFY(MusicQueueRig::waitPlay(finished));
        QTRY_COMPARE(rig.music->currentMusic()->name, std::optional<QString>(u"Sine A"_s));
        QCOMPARE(rig.music->currentMusic()->album, std::optional<QString>(u"Y"_s));
        // The queue keeps the song as it came.
        QVERIFY(!rig.music->playListModel().at(0).name);

        // The second song's tags are on their way (its file answers late) when the third starts.
        const int reads = log.count(u"开始获取ID3数据"_s, LogLevel::Info);
        // The number of started reads is noted before this play; the wait below then needs one
        // more. If the third song were started before this read had begun, there would be no late
        // result to discard.
        rig.music->playMusic(rig.music->playListModel().at(1), false);
        QTRY_COMPARE(log.count(u"开始获取ID3数据"_s, LogLevel::Info), reads + 1);
        QCoro::waitFor(rig.music->playIndex(2));
        QTRY_COMPARE(rig.music->currentMusic()->name, std::optional<QString>(u"Sine B"_s));
        // Created only after the third song's own tags are in, so their change is not counted. The
        // wait of 1200 ms outlasts the 800 ms delay, and the second song's tags must not cause any
        // change in that time.
        QSignalSpy changed(rig.music.get(), &MusicPlayerService::currentMusicChanged);
        QTest::qWait(1200);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(rig.music->currentMusic()->id, std::optional<QString>(u"t3"_s));
    }

    // While another owner has the player, setSpeed stores the value and the service reports it,
    // but the player stays at 1.0. The 2.0 reaches the player once music takes it over with the
    // next play.
    void speedWhileTheAudiobookOwnsThePlayer()
    {
        MusicQueueRig rig;
        QCoro::waitFor(rig.audio->play(&rig.audiobook, {}, true, SineMedia::b()));
        QTRY_VERIFY(rig.player()->value().isPlaying());
        QCoro::waitFor(rig.music->setSpeed(2.0));
        QCOMPARE(rig.settings->getMusicPlayerSetting().speed, 2.0);
        QTest::qWait(200);
        QCOMPARE(rig.player()->value().speed(), 1.0);
        QCOMPARE(rig.music->speed(), 2.0);
        QVERIFY(playList(rig, rig.localSongs(1)));
        QTRY_COMPARE(rig.player()->value().speed(), 2.0);
    }
};

// Next and previous by the repeat mode.
class MusicNextPreviousTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void byMode_data()
    {
        // With three songs, list loop gives (i + 1) % 3 for next and (i + 2) % 3 for previous:
        // from 0 that is 1 and 2. Repeat-one returns the current index both ways. A current song
        // that is no longer queued gives 0 in both modes.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("current"); // -1: a song missing from the queue
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        QTest::newRow("loop, first") << 1 << 0 << 1 << 2;
        QTest::newRow("loop, middle") << 1 << 1 << 2 << 0;
        QTest::newRow("loop, last") << 1 << 2 << 0 << 1;
        QTest::newRow("loop, missing") << 1 << -1 << 0 << 0;
        QTest::newRow("one, first") << 2 << 0 << 0 << 0;
        QTest::newRow("one, middle") << 2 << 1 << 1 << 1;
        QTest::newRow("one, last") << 2 << 2 << 2 << 2;
        QTest::newRow("one, missing") << 2 << -1 << 0 << 0;
    }
    void byMode()
    {
        QFETCH(int, mode);
        QFETCH(int, current);
        QFETCH(int, next);
        QFETCH(int, previous);
        // Declared before the service, so it is in place when the service is built and is
        // destroyed after it.
        TempXdg xdg;
        MusicPlayerService music;
        QList<MusicBean> songs;
        for (int i = 0; i < 4; ++i) {
            MusicBean s;
            s.id = u"s%1"_s.arg(i);
            songs << s;
        }
        // For the "missing" rows the fourth song, index 3, is started. It stays the current song
        // when the queue is then cut to the first three, so it can no longer be found there.
        music.playMusicList(current < 0 ? 3 : current, songs);
        QTRY_VERIFY(music.currentMusic());
        // A current song missing from the queue: the queue loses its fourth song.
        music.playList()->replace(songs.mid(0, 3));
        // The switch moves through the modes 1, 2, 3 and back to 1, so the loop reaches both modes
        // used in the rows.
        while (music.repeatType() != mode)
            music.switchRepeatType();
        QCOMPARE(music.nextIndex(), std::optional<int>(next));
        QCOMPARE(music.previousIndex(), std::optional<int>(previous));
        QSignalSpy finished(&music, &MusicPlayerService::playIndexFinished);
        QCoro::waitFor(music.playNext());
        QTRY_COMPARE(finished.size(), 1);
        // Only the index is compared. These songs have no library and no address, so success is
        // not what is tested here.
        QCOMPARE(finished.first().at(0).toInt(), next);
    }

    void shuffleStaysInTheQueue()
    {
        TempXdg xdg;
        MusicPlayerService music;
        QList<MusicBean> songs(5);
        for (int i = 0; i < 5; ++i)
            songs[i].id = u"s%1"_s.arg(i);
        music.playMusicList(2, songs);
        QTRY_VERIFY(music.currentMusic());
        // Two switches lead from list loop (1) over repeat-one (2) to shuffle (3).
        music.switchRepeatType();
        music.switchRepeatType();
        QCOMPARE(music.repeatType(), 3);
        std::set<int> seen;
        for (int i = 0; i < 1000; ++i) {
            // Odd rounds draw with next, even ones with previous, so both are held to the range 0
            // to 4. With 1000 draws over five songs, an even draw practically cannot miss one, and
            // the set must hold all five, the current song included.
            const std::optional<int> n = i % 2 ? music.nextIndex() : music.previousIndex();
            QVERIFY(n && *n >= 0 && *n < 5);
            seen.insert(*n);
        }
        QCOMPARE(seen.size(), std::size_t(5));
        music.switchRepeatType();
        QCOMPARE(music.repeatType(), 1);
    }

    // A song that ends plays again in repeat-one mode, the next one in list loop.
    void theEndOfASong()
    {
        MusicQueueRig rig;
        QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
        // Starts at the last song, so that the step in list loop has to wrap from 2 to 0.
        rig.music->playMusicList(2, rig.localSongs(3));
        QVERIFY(MusicQueueRig::waitPlay(finished));
        rig.music->switchRepeatType();
        // The end of the song is signalled by hand, which spares the wait for the tone to run out.
        rig.music->onCompleted();
        auto play = MusicQueueRig::waitPlay(finished);
        QVERIFY(play);
        QCOMPARE(*play, std::pair(2, true));
        // Two more switches lead from repeat-one over shuffle back to list loop.
        rig.music->switchRepeatType();
        rig.music->switchRepeatType();
        rig.music->onCompleted();
        play = MusicQueueRig::waitPlay(finished);
        QVERIFY(play);
        QCOMPARE(*play, std::pair(0, true));
    }
};

// What the songs' servers hear, and what the saved queue keeps.
class MusicReportsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SineMedia::b(); }

    // The player's events as the shared player hands them over (the stream does not play, so
    // the player adds none of its own): each is told once per 3 s.
    void embyHearsTheSession()
    {
        MusicQueueRig rig;
        EmbyLibrary emby;
        QVERIFY(emby.start(rig, false));
        const auto play = playList(rig, {EmbyLibrary::song(u"so2"_s)});
        // The play counts as successful although the stream is not a real tone: an address was
        // found and handed to the player.
        QVERIFY(play && play->second);
        // Collects the event names in the order the server received them, so the comparison below
        // covers their order as well as their number.
        const auto events = [&emby] {
            QStringList names;
            for (const FixtureRequest &r : emby.fake.requestsTo(u"/Sessions/Playing/Progress"_s))
                names << QJsonDocument::fromJson(r.body).object().value(u"EventName"_s).toString();
            return names;
        };
        const auto count = [&emby](const QString &path) { return emby.fake.requestsTo(path).size(); };
        // The duration is announced twice, but the session may be opened on the server only once.
        rig.music->onDuration(20s);
        rig.music->onDuration(20s);
        QTRY_COMPARE(count(u"/Sessions/Playing"_s), 1);
        rig.music->onPlayingChanged(false);
        rig.music->onPlayingChanged(true);
        rig.music->onPosition(1s);
        // The second position comes within 3 s of the first, so the two give a single
        // "timeupdate"; with the pause and the unpause that makes three events.
        rig.music->onPosition(2s);
        QTRY_COMPARE(events().size(), 3);
        QCOMPARE(events(), (QStringList{u"pause"_s, u"unpause"_s, u"timeupdate"_s}));
        rig.music->onCompleted();
        QTRY_COMPARE(count(u"/Sessions/Playing/Stopped"_s), 1);
        const FixtureRequest started = emby.fake.requestsTo(u"/Sessions/Playing"_s).first();
        QCOMPARE(QJsonDocument::fromJson(started.body).object().value(u"ItemId"_s).toString(), u"so2"_s);
        // Leaves time for a surplus report to arrive before the counts are checked again.
        QTest::qWait(300);
        QCOMPARE(count(u"/Sessions/Playing"_s), 1);
        QCOMPARE(events().size(), 3);
    }

    void navidromeScrobblesEachStart()
    {
        MusicQueueRig rig;
        FakeSubsonicServer navidrome(FakeSubsonicServer::Flavor::Navidrome);
        QVERIFY(startNavidrome(rig, navidrome));
        MusicBean song = navidromeSong();
        // The file lies on the song host, not on Navidrome. The scrobble must still reach
        // Navidrome, since the library is found by the song's libraryId and not by its address.
        song.url = rig.songHost.url(u"/a.mp3"_s).toString();
        QVERIFY(playList(rig, {song}));
        QTRY_COMPARE(navidrome.requestsTo(u"/rest/scrobble"_s).size(), 1);
        // A further duration for the same start must not scrobble again; the wait gives a second
        // request time to arrive.
        rig.music->onDuration(20s);
        QTest::qWait(300);
        QCOMPARE(navidrome.requestsTo(u"/rest/scrobble"_s).size(), 1);
    }

    // No token or signed address is kept: the saved songs rebuild them, and a restart plays.
    void theSavedQueueHoldsNoSecret()
    {
        MusicQueueRig rig;
        EmbyLibrary emby;
        QVERIFY(emby.start(rig));
        FakeSubsonicServer navidrome(FakeSubsonicServer::Flavor::Navidrome);
        QVERIFY(startNavidrome(rig, navidrome));
        MusicBean navi = navidromeSong();
        // The token is put into both the stream and the cover address, so saving either one
        // unchanged would be found by the search below.
        navi.url = navidrome.baseUrl() + u"/rest/stream?id=nd1&u=carol&t="_s + kNavidromeToken + u"&s=salt"_s;
        navi.cover = navidrome.baseUrl() + u"/rest/getCoverArt?id=nd1&u=carol&t="_s + kNavidromeToken;
        QVERIFY(playList(rig, {EmbyLibrary::song(u"so2"_s), navi}, 0));
        // Shows that the token is present in the running service. Without this, the search of the
        // files could pass simply because there was nothing to leak.
        QVERIFY(rig.music->currentMusic()->url.value_or(QString()).contains(kEmbyToken));
        rig.music->playMusic(rig.music->playListModel().at(1), false);
        rig.music->playCurrent();
        // Ends the settings service before the folder is searched, so the files are looked at in
        // the state that the restart below will find.
        rig.settings.reset();
        // Every file of the configuration folder, the settings file too.
        int files = 0;
        for (QDirIterator it(rig.xdg.configHome(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            QVERIFY2(!text.contains(kEmbyToken.toUtf8()), qPrintable(f.fileName()));
            QVERIFY2(!text.contains(kNavidromeToken.toUtf8()), qPrintable(f.fileName()));
            ++files;
            QProcess stat;
            // "stat -c %a" prints the permission bits in octal. 600 means that only the owner can
            // read and write the file.
            stat.start(u"stat"_s, {u"-c"_s, u"%a"_s, f.fileName()});
            QVERIFY(stat.waitForFinished());
            QCOMPARE(stat.readAllStandardOutput().trimmed(), QByteArray("600"));
        }
        // At least the settings file and the queue's file must have been seen; an empty folder
        // would otherwise pass each check in the loop.
        QVERIFY(files >= 2);

        // A restart: the saved song rebuilds its address from its server and plays.
        rig.openSettings();
        // The settings are reopened first, and then a new service is made, as at a program start.
        rig.makeMusic();
        // The last song played was at index 1. Index 0 is set so that the Emby song is the one to
        // be restored.
        rig.settings->saveMusicPlayListIndex(0);
        QSignalSpy finished(rig.music.get(), &MusicPlayerService::playIndexFinished);
        QCoro::waitFor(rig.music->init());
        const auto play = MusicQueueRig::waitPlay(finished);
        QVERIFY(play && play->second);
        QVERIFY(rig.mpvPath().contains(u"/Audio/so2/stream"_s));
        // One request came from the first play and one from the restart, which proves that the
        // address was asked for anew and not read from the file.
        QCOMPARE(emby.detailRequests(u"so2"_s), 2);
    }

    // Killed in the middle of a long save, the program finds the old or the new queue, whole.
    void aKillDuringASaveLeavesAWholeList()
    {
        // Declared before the child starts, so that the child and the settings service created
        // here afterwards work in the same temporary folder.
        TempXdg xdg;
        QProcess child;
        child.start(QStringLiteral(PLAYLIST_SAVE_CHILD), {});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Output can arrive in pieces, so it is collected until "saved 2" is complete. By
                // then the child has reported finished saves, and there is a whole list to fall
                // back on.
                child.waitForReadyRead(100);
                out += child.readAllStandardOutput();
                return out.contains("saved 2");
            },
            60000));
        // Somewhere inside a later save.
        QTest::qWait(150);
        // Ends the child at once, giving it no chance to finish or tidy up a save that is under
        // way.
        child.kill();
        QVERIFY(child.waitForFinished());
        SettingService settings;
        QCoro::waitFor(settings.init());
        QString error;
        // A list cut short would either give a decoding error or fewer than 5000 songs, so both
        // are checked.
        const QList<MusicBean> songs = MusicPlayListCodec::decode(settings.getMusicPlayListText(), &error);
        QCOMPARE(error, QString());
        QCOMPARE(songs.size(), 5000);
    }
};

// These Q_OBJECT classes are defined in a .cpp file, so the generated .moc has to be included
// after them, as done at the end.
TEST_CLASS(MusicQueueRestoreTest);
TEST_CLASS(MusicPlayIndexTest);
TEST_CLASS(MusicNextPreviousTest);
TEST_CLASS(MusicReportsTest);

#include "tst_musicplayerservice.moc"
