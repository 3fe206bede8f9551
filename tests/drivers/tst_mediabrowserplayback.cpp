/*
 * Runs the Emby and Jellyfin drivers against a fake server and checks what they make of its JSON:
 * detail pages, play links, home rows and playback reports. Every test builds a MediaBrowserRig,
 * takes a driver from signedIn(), waits for its coroutines and compares the returned beans or the
 * recorded requests. Settings are changed before the sign-in, while routes may also be replaced
 * after it. The server counts time in ticks of 100 nanoseconds, ten million to a second, and the
 * tests convert between these and the app's seconds.
 */
#include "core/i18n/translate.h"
#include "mediabrowserrig.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;
using Flavor = FakeMediaBrowserServer::Flavor;

namespace {

// Only the id is filled in, so everything else a test finds in a detail result was put there by
// the driver.
VideoBean item(const QString &id)
{
    VideoBean v;
    v.id = id;
    return v;
}

// The same for an entry: without links or a session id, what getPlayLinks() adds is plain to see.
VideoPlayBean entry(const QString &id)
{
    VideoPlayBean e;
    e.id = id;
    return e;
}

// An episode item; a number below 0 leaves its key out, as servers do for unnumbered files.
QJsonObject episodeItem(const QString &id, int season, int number)
{
    // The name is built from the id, so items that share their numbers can still be told apart.
    QJsonObject o{{u"Id"_s, id}, {u"Name"_s, u"Episode "_s + id}, {u"Type"_s, u"Episode"_s}};
    // 0 is a real number and is written. Only a negative value leaves the key out.
    if (season >= 0)
        o.insert(u"ParentIndexNumber"_s, season);
    if (number >= 0)
        o.insert(u"IndexNumber"_s, number);
    return o;
}

// Keeps order and repeats, so one comparison shows whether the right entries were dropped and the
// first of each was kept.
QStringList idsOf(const QList<VideoPlayBean> &entries)
{
    QStringList ids;
    for (const VideoPlayBean &e : entries)
        ids << e.id;
    return ids;
}

} // namespace

// Details: movies, series with seasons, episodes and next-up, folders.
class MediaBrowserDetailTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase() { QCOMPARE(tokenInLog(*m_log), QString()); }

    // season and episode are the server's numbers, counted from 1. group and play are the expected
    // list indexes, counted from 0, so S3E5 becomes group 2, entry 4.
    void nextUp_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<bool>("specials");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("play");
        QTest::newRow("emby S3E5") << Flavor::Emby << false << 3 << 5 << 2 << 4;
        QTest::newRow("jellyfin S3E5") << Flavor::Jellyfin << false << 3 << 5 << 2 << 4;
        // A specials group in front moves each season up by one: season 3 is now at index 3, while
        // the entry index stays 4.
        QTest::newRow("specials first S3E5") << Flavor::Emby << true << 3 << 5 << 3 << 4;
        QTest::newRow("specials first S1E3")
            << Flavor::Jellyfin << true << 1 << 3 << 1 << 2; // the doubled E2 is listed once
        // There is no season 9 among the three groups, so the choice falls back to the very first
        // entry.
        QTest::newRow("season beyond the count") << Flavor::Emby << false << 9 << 1 << 0 << 0;
        // Season 2 is found and kept as group 1. Only the entry falls back to the first.
        QTest::newRow("episode beyond the season") << Flavor::Emby << false << 2 << 9 << 1 << 0;
    }
    void nextUp()
    {
        QFETCH(Flavor, flavor);
        QFETCH(bool, specials);
        QFETCH(int, season);
        QFETCH(int, episode);
        QFETCH(int, group);
        QFETCH(int, play);
        MediaBrowserRig rig(flavor);
        rig.fake.setSpecialsFirst(specials);
        // 1,230,000,000 ticks divided by 10,000,000 are the 123 seconds expected below.
        rig.fake.setNextUp(season, episode, 1'230'000'000);
        auto d = rig.signedIn();
        const DriverResult<VideoBean> r = QCoro::waitFor(d->getVideoDetail(item(u"s1"_s)));
        QVERIFY(r.success);
        QCOMPARE(r.data->type, u"Series"_s);
        // The fake series has three seasons, and the specials add a group of their own.
        QCOMPARE(r.data->groups->size(), specials ? 4 : 3);
        QCOMPARE(r.data->groupIndex, group);
        QCOMPARE(r.data->playIndex, play);
        // Checked for the fallback rows too: the resume point goes to whichever entry was chosen,
        // even when it is not the episode the server named.
        QCOMPARE(r.data->groups->at(group).episodes.at(play).position, 123);
        // Seasons one after the other, then next-up: N + 3 requests with the sign-in gone.
        QCOMPARE(rig.fake.server().requests().size(), r.data->groups->size() + 3);
    }

    void episodesDropDoublesAndCount_data() { flavors(); }
    void episodesDropDoublesAndCount()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        // The season comes as four items with episode 2 in it twice. Dropping the second leaves
        // three entries, and episode 3, fourth in the answer, is the one whose prefix differs
        // between the servers.
        const QList<VideoPlayBean> eps = QCoro::waitFor(d->getEpisodes(u"s1"_s, u"season-1"_s));
        QStringList names;
        for (const VideoPlayBean &e : eps)
            names << e.name;
        // Emby numbers by episode, Jellyfin by place in the answer (the doubled entry counts).
        QCOMPARE(names, flavor == Flavor::Emby
                            ? (QStringList{u"1. Episode 1"_s, u"2. Episode 2"_s, u"3. Episode 3"_s})
                            : (QStringList{u"1. Episode 1"_s, u"2. Episode 2"_s, u"4. Episode 3"_s}));
        // Season and episode numbers are also kept as fields of their own, with the same values on
        // both servers.
        QCOMPARE(eps[1].seasonNumber, 1);
        QCOMPARE(eps[1].episodeNumber, 2);
    }

    // Two episodes are one only when they are the same item, or both carry numbers and the numbers
    // match: files without an episode number are all kept.
    void episodeIdentity_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QJsonArray>("items");
        QTest::addColumn<QStringList>("kept");
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            // The tag is captured under a new name because structured bindings could not be
            // captured directly before C++20. The row is returned by reference so that the columns
            // can be streamed into it.
            const auto row = [flavorTag = tag](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", flavorTag, name);
            };
            // "a" and "b" are both S2E1, so the later one goes although its id differs.
            row("numbered duplicates kept once")
                << flavor << QJsonArray{episodeItem(u"a"_s, 2, 1), episodeItem(u"b"_s, 2, 1), episodeItem(u"c"_s, 2, 2)}
                << QStringList{u"a"_s, u"c"_s};
            row("two unnumbered kept") << flavor << QJsonArray{episodeItem(u"x1"_s, 2, -1), episodeItem(u"x2"_s, 2, -1)}
                                       << QStringList{u"x1"_s, u"x2"_s};
            row("all-unnumbered season kept whole")
                << flavor
                << QJsonArray{episodeItem(u"x1"_s, -1, -1), episodeItem(u"x2"_s, -1, -1), episodeItem(u"x3"_s, -1, -1)}
                << QStringList{u"x1"_s, u"x2"_s, u"x3"_s};
            // "x1" and "x2" share season 2 but have no episode number. A season alone is no match,
            // so both stay.
            row("unnumbered beside numbered")
                << flavor
                << QJsonArray{episodeItem(u"a"_s, 2, 1), episodeItem(u"x1"_s, 2, -1), episodeItem(u"x2"_s, 2, -1)}
                << QStringList{u"a"_s, u"x1"_s, u"x2"_s};
            // Here the id decides: the same item twice is one entry, even without a number to
            // compare.
            row("one item listed twice") << flavor
                                         << QJsonArray{episodeItem(u"x1"_s, 2, -1), episodeItem(u"x1"_s, 2, -1)}
                                         << QStringList{u"x1"_s};
        }
    }
    void episodeIdentity()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QJsonArray, items);
        QFETCH(QStringList, kept);
        MediaBrowserRig rig(flavor);
        // Set before the driver asks, and only for season 2. The other seasons keep the fake
        // server's own episodes.
        rig.fake.setEpisodes(u"season-2"_s, items);
        auto d = rig.signedIn();
        QCOMPARE(idsOf(QCoro::waitFor(d->getEpisodes(u"s1"_s, u"season-2"_s))), kept);
        // The detail's season holds the same entries.
        const DriverResult<VideoBean> detail = QCoro::waitFor(d->getVideoDetail(item(u"s1"_s)));
        QVERIFY(detail.success);
        // Index 1 is season 2, as no specials group comes first here. getEpisodes() and the detail
        // have to agree on what counts as a duplicate.
        QCOMPARE(idsOf(detail.data->groups->at(1).episodes), kept);
    }

    // A next-up item without numbers is found by its id: the right entry gets the resume point.
    void nextUpWithoutNumbers_data() { flavors(); }
    void nextUpWithoutNumbers()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        rig.fake.setEpisodes(u"season-2"_s, QJsonArray{episodeItem(u"x1"_s, -1, -1), episodeItem(u"x2"_s, -1, -1),
                                                       episodeItem(u"x3"_s, -1, -1)});
        QJsonObject next = episodeItem(u"x3"_s, -1, -1);
        // Too large for an int. The LL suffix gives a 64-bit value, which QJsonValue takes without
        // rounding. It stands for 450 seconds.
        next.insert(u"UserData"_s, QJsonObject{{u"PlaybackPositionTicks"_s, 4'500'000'000LL}});
        rig.fake.setNextUpItem(next);
        auto d = rig.signedIn();
        const DriverResult<VideoBean> r = QCoro::waitFor(d->getVideoDetail(item(u"s1"_s)));
        QVERIFY(r.success);
        // Group 1, entry 2 is "x3". Numbers could not have led there, as none of the three entries
        // has one.
        QCOMPARE(r.data->groupIndex, 1);
        QCOMPARE(r.data->playIndex, 2);
        const QList<VideoPlayBean> season = r.data->groups->at(1).episodes;
        QCOMPARE(idsOf(season), (QStringList{u"x1"_s, u"x2"_s, u"x3"_s}));
        QCOMPARE(season.at(2).position, 450);
        // The first entry of the first season, where the fallback would have landed, has to stay
        // without a resume point.
        QCOMPARE(r.data->groups->at(0).episodes.at(0).position, 0);
    }

    // What the user's data of an episode says, and that the query asks for the user's data.
    void episodeUserData_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QJsonObject>("userData");
        QTest::addColumn<qint64>("runTimeTicks");
        QTest::addColumn<bool>("played");
        QTest::addColumn<double>("ratio");
        for (const Flavor flavor : {Flavor::Emby, Flavor::Jellyfin}) {
            // Already streams the flavor, so each row below goes on with the second column.
            const auto row = [flavor](const char *name) -> QTestData & {
                return QTest::addRow("%s %s", flavor == Flavor::Emby ? "emby" : "jellyfin", name) << flavor;
            };
            // Played and the ratio are independent: a seen episode with its position back at 0 has
            // a ratio of 0, not 1.
            row("seen") << QJsonObject{{u"Played"_s, true}, {u"PlaybackPositionTicks"_s, 0}} << qint64(600'000'000)
                        << true << 0.0;
            // The server's percentage wins over the position: 25.0 gives 0.25, whereas 100,000,000
            // of 600,000,000 ticks would be about 0.17.
            row("percentage") << QJsonObject{{u"PlaybackPositionTicks"_s, 100'000'000}, {u"PlayedPercentage"_s, 25.0}}
                              << qint64(600'000'000) << false << 0.25;
            // Without a percentage the ratio is worked out: 150,000,000 / 600,000,000 = 0.25.
            row("position over run time")
                << QJsonObject{{u"PlaybackPositionTicks"_s, 150'000'000}} << qint64(600'000'000) << false << 0.25;
            // With no run time there is nothing to divide by, so the ratio stays 0 despite the
            // position.
            row("no run time") << QJsonObject{{u"PlaybackPositionTicks"_s, 150'000'000}} << qint64(0) << false << 0.0;
            row("nothing") << QJsonObject{} << qint64(600'000'000) << false << 0.0;
            // 900,000,000 / 600,000,000 would be 1.5 and is capped at 1. Even so the episode does
            // not count as played, because only the server's flag says that.
            row("past the end") << QJsonObject{{u"PlaybackPositionTicks"_s, 900'000'000}} << qint64(600'000'000)
                                << false << 1.0;
        }
    }
    void episodeUserData()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QJsonObject, userData);
        QFETCH(qint64, runTimeTicks);
        QFETCH(bool, played);
        QFETCH(double, ratio);
        MediaBrowserRig rig(flavor);
        QJsonObject episode = episodeItem(u"x1"_s, 2, 1);
        episode.insert(u"UserData"_s, userData);
        // A run time of 0 in the table means that the key is left out of the item altogether.
        if (runTimeTicks > 0)
            episode.insert(u"RunTimeTicks"_s, runTimeTicks);
        rig.fake.setEpisodes(u"season-2"_s, QJsonArray{episode});
        auto d = rig.signedIn();
        const QList<VideoPlayBean> entries = QCoro::waitFor(d->getEpisodes(u"s1"_s, u"season-2"_s));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).played, played);
        // An absolute tolerance, because several rows expect 0.0, where the relative comparison
        // QCOMPARE uses for doubles is of little use.
        QVERIFY2(qAbs(entries.at(0).playedRatio - ratio) < 1e-9,
                 qPrintable(QString::number(entries.at(0).playedRatio)));
        // The resume point stays the next-up entry's alone.
        QCOMPARE(entries.at(0).position, 0);
        // The requests are recorded by path, and the last one is the query made just above.
        const QList<FixtureRequest> asked = rig.fake.requestsTo(u"/Shows/s1/Episodes"_s);
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.constLast().queryValue(u"UserId"_s), u"u-alice"_s);
    }

    void movie_data() { flavors(); }
    void movie()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        // Started after the sign-in, so it holds only what the detail query logs.
        LogCapture log;
        const DriverResult<VideoBean> r = QCoro::waitFor(d->getVideoDetail(item(u"m1"_s)));
        QVERIFY(r.success);
        const VideoBean &v = *r.data;
        // The prefix is "/emby" on Emby and empty on Jellyfin, which lets one expected address
        // serve both.
        const QString base = rig.fake.baseUrl() + rig.fake.prefix();
        QCOMPARE(v.date, u"2016-11-11"_s); // the server's time as a date on both
        QCOMPARE(v.area, u"United States,Canada"_s);
        QCOMPARE(v.rating, u"7.9"_s);
        QCOMPARE(v.cover, base + u"/Items/m1/Images/Primary?tag=pm1&maxWidth=840&maxHeight=1260&quality=90"_s);
        // A movie uses its poster for both pictures, down to the same size parameters.
        QCOMPARE(v.thumb, v.cover);
        QCOMPARE(v.directors->size(), 1);
        QCOMPARE(v.actors->size(), 1); // the writer is in neither list
        // On Emby the actor's picture gets an address. On Jellyfin the avatar is set but empty,
        // which is not the same as unset and would not compare equal to it.
        QCOMPARE(v.actors->first().avatar,
                 flavor == Flavor::Emby
                     ? std::optional(base
                                     + u"/Items/p2/Images/Primary?tag=pt-p2&maxWidth=400&maxHeight=600&quality=90"_s)
                     : std::optional(QString()));
        // A movie has no seasons, so it becomes a single group whose first entry plays the film
        // itself under a translated name.
        QCOMPARE(v.groups->size(), 1);
        const VideoPlayBean &e = v.groups->first().episodes.first();
        QCOMPARE(e.name, translate(u"original_quality"_s));
        QCOMPARE(e.position, 600);
        // Emby's detail already brings links and a play session. Jellyfin's leaves the links
        // unset, and they are asked for separately through getPlayLinks().
        if (flavor == Flavor::Emby) {
            QCOMPARE(e.links->size(), 2);
            QVERIFY(!e.playSessionId.isEmpty());
            QVERIFY(log.contains(u"共有2个资源"_s));
        } else {
            QVERIFY(!e.links);
        }
    }

    // A folder's children become the entries of one group, and an item that cannot be used becomes
    // an error. Runs on Jellyfin alone.
    void folderAndFailures()
    {
        MediaBrowserRig rig(Flavor::Jellyfin);
        auto d = rig.signedIn();
        const DriverResult<VideoBean> box = QCoro::waitFor(d->getVideoDetail(item(u"f1"_s)));
        QCOMPARE(box.data->groups->first().episodes.size(), 2);
        // Children are numbered by their place in the folder, starting at 1.
        QCOMPARE(box.data->groups->first().episodes[0].name, u"1. Arrival"_s);
        QCOMPARE(box.data->groups->first().episodes[0].links->size(), 2); // children with sources get links
        QVERIFY(!box.data->groups->first().episodes[1].links);

        // The answer is valid JSON, but an item without an Id is treated as a failed query and not
        // as an empty detail.
        rig.fake.server().route("GET", u"/Users/u-alice/Items/x"_s, FixtureResponse::json("{\"Name\":\"no id\"}"));
        const DriverResult<VideoBean> noId = QCoro::waitFor(d->getVideoDetail(item(u"x"_s)));
        QCOMPARE(noId.code, -1);
        QCOMPARE(*noId.message, translate(u"query_library_fail"_s));
    }
};

// Play links: the PlaybackInfo request, the address rules, remote paths and subtitles.
class MediaBrowserPlayLinkTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase() { QCOMPARE(tokenInLog(*m_log), QString()); }

    // The bodies are written out as text and compared as such, so the order of the keys is part of
    // what is checked.
    void playbackInfoBody_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<bool>("transcoding");
        QTest::addColumn<QString>("body");
        // The bitrate appears twice, at the top and inside the device profile, and both have to
        // carry the same value.
        QTest::newRow("emby direct")
            << Flavor::Emby << false
            << u"{\"MaxStreamingBitrate\":2147483647,\"EnableDirectPlay\":true,\"EnableDirectStream\":true,"
               "\"EnableTranscoding\":false,\"DeviceProfile\":{\"Name\":\"mpv\",\"MaxStreamingBitrate\":2147483647,"
               "\"DirectPlayProfiles\":[{\"Type\":\"Video\",\"Container\":\"mp4,mkv,mov,avi,ts,m2ts,webm,flv,wmv,mpg,mpeg\"}],"
               "\"CodecProfiles\":[],\"TranscodingProfiles\":[]}}"_s;
        // Switching transcoding on lowers both bitrates, cuts the direct play containers down to
        // mp4 and adds a codec condition and a transcoding profile. Direct play itself stays
        // allowed.
        QTest::newRow("emby transcoding")
            << Flavor::Emby << true
            << u"{\"MaxStreamingBitrate\":8000000,\"EnableDirectPlay\":true,\"EnableDirectStream\":true,"
               "\"EnableTranscoding\":true,\"DeviceProfile\":{\"Name\":\"mpv\",\"MaxStreamingBitrate\":8000000,"
               "\"DirectPlayProfiles\":[{\"Type\":\"Video\",\"Container\":\"mp4\"}],\"CodecProfiles\":[{\"Type\":"
               "\"VideoCodec\",\"Codec\":\"hevc\",\"Conditions\":[{\"Condition\":\"NotEquals\",\"Property\":\"IsAnamorphic\","
               "\"Value\":\"false\"}]}],\"TranscodingProfiles\":[{\"Container\":\"ts\",\"Type\":\"Video\",\"Protocol\":"
               "\"hls\",\"VideoCodec\":\"h264\",\"AudioCodec\":\"aac\",\"Context\":\"Streaming\",\"MaxAudioChannels\":\"2\"}]}}"_s;
        // Transcoding is on in this row, yet the body shows no trace of it: Jellyfin is sent only
        // the user and the subtitle formats wanted as external files.
        QTest::newRow("jellyfin")
            << Flavor::Jellyfin << true
            << u"{\"UserId\":\"u-alice\",\"DeviceProfile\":{\"SubtitleProfiles\":[{\"Format\":\"vtt\","
               "\"Method\":\"External\"},{\"Format\":\"ass\",\"Method\":\"External\"},{\"Format\":"
               "\"ssa\",\"Method\":\"External\"}]}}"_s;
    }
    void playbackInfoBody()
    {
        QFETCH(Flavor, flavor);
        QFETCH(bool, transcoding);
        QFETCH(QString, body);
        MediaBrowserRig rig(flavor);
        // Both settings are written, so the row's flag holds whichever driver is being tested.
        rig.settings.saveEmbyTranscoding(transcoding);
        rig.settings.saveJellyfinTranscoding(transcoding);
        auto d = rig.signedIn();
        const VideoPlayBean e = QCoro::waitFor(d->getPlayLinks(entry(u"m1"_s)));
        QCOMPARE(e.playSessionId, u"ps-1"_s);
        const FixtureRequest sent = rig.fake.requestsTo(u"/Items/m1/PlaybackInfo"_s).first();
        QCOMPARE(QString::fromUtf8(sent.body), body);
        // Emby takes the user in the query, Jellyfin in the body. Should there be no question
        // mark, indexOf() gives -1, the whole target is compared and the check fails.
        if (flavor == Flavor::Emby)
            QCOMPARE(QString::fromLatin1(sent.target.mid(sent.target.indexOf('?') + 1)),
                     u"UserId=u-alice&AutoOpenLiveStream=false&IsPlayback=true"_s);
    }

    void addresses_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<bool>("transcoding");
        QTest::addColumn<QString>("first");  // after the base address
        QTest::addColumn<QString>("second"); // the "strm" source without a server address
        QTest::addColumn<QString>("subtitle");
        // The built addresses carry the token of the signed-in user, so it is appended to the
        // expected text.
        const QString e = kAliceToken;
        // On Emby the token is expected only in the second address. The first has no api_key at
        // all.
        QTest::newRow("emby direct") << Flavor::Emby << false
                                     << u"/emby/videos/m1/stream.mkv?static=true&MediaSourceId=ms1"_s
                                     << u"/emby/videos/m1/stream.mkv?static=true&MediaSourceId=ms2&api_key="_s + e
                                     << u"/emby/Videos/m1/ms1/Subtitles/3/Stream.srt"_s;
        // The second address has a Bitrate of 2000000, which is neither the 8000000 of the
        // PlaybackInfo body nor that of the Jellyfin rows.
        QTest::newRow("emby transcoding")
            << Flavor::Emby << true << u"/emby/videos/m1/master.m3u8?MediaSourceId=ms1&VideoCodec=h264"_s
            << u"/emby/videos/m1/stream.m3u8?static=false&MediaSourceId=ms2&api_key="_s + e
                   + u"&VideoCodec=h264&AudioCodec=aac&Bitrate=2000000&AudioBitrate=128000"
                     "&MaxWidth=1920&SubtitleMethod=Encode&TranscodeReasons=VideoCodecNotSupported"_s
            << u"/emby/Videos/m1/ms1/Subtitles/3/Stream.srt"_s;
        // Jellyfin's subtitle address has an extra "/0" before the file name. Emby's has none.
        QTest::newRow("jellyfin direct") << Flavor::Jellyfin << false
                                         << u"/videos/m1/stream?static=true&MediaSourceId=ms1&ApiKey="_s + e
                                         << u"/videos/m1/stream?static=true&MediaSourceId=ms2&ApiKey="_s + e
                                         << u"/Videos/m1/ms1/Subtitles/3/0/Stream.srt"_s;
        // Both sources follow the same pattern here and differ only in MediaSourceId. static=false
        // is what sets them apart from direct play.
        QTest::newRow("jellyfin transcoding")
            << Flavor::Jellyfin << true
            << u"/videos/m1/stream?static=false&MediaSourceId=ms1&ApiKey="_s + e
                   + u"&VideoCodec=h264&AudioCodec=aac&Bitrate=8000000&AudioBitrate=128000&MaxWidth=1920"
                     "&SubtitleMethod=Encode&TranscodeReasons=VideoCodecNotSupported"_s
            << u"/videos/m1/stream?static=false&MediaSourceId=ms2&ApiKey="_s + e
                   + u"&VideoCodec=h264&AudioCodec=aac&Bitrate=8000000&AudioBitrate=128000&MaxWidth=1920"
                     "&SubtitleMethod=Encode&TranscodeReasons=VideoCodecNotSupported"_s
            << u"/Videos/m1/ms1/Subtitles/3/0/Stream.srt"_s;
    }
    void addresses()
    {
        QFETCH(Flavor, flavor);
        QFETCH(bool, transcoding);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, subtitle);
        MediaBrowserRig rig(flavor);
        rig.settings.saveEmbyTranscoding(transcoding);
        rig.settings.saveJellyfinTranscoding(transcoding);
        auto d = rig.signedIn();
        const VideoPlayBean e = QCoro::waitFor(d->getPlayLinks(entry(u"m1"_s)));
        QCOMPARE(e.links->size(), 2);
        const PlayLinkBean &a = e.links->at(0);
        // The base address is used without the prefix, because the expected text in the table
        // already includes it.
        QCOMPARE(a.url, rig.fake.baseUrl() + first);
        QCOMPARE(e.links->at(1).url, rig.fake.baseUrl() + second);
        QCOMPARE(a.id, u"ms1"_s);
        QCOMPARE(a.path, u"/media/arrival.mkv"_s);
        // More than 32 bits can hold, so the size has to stay a 64-bit number all the way from the
        // JSON.
        QCOMPARE(a.size, 4'000'000'000LL);
        QCOMPARE(a.subtitles.size(), 1); // the embedded one is not an external subtitle
        QCOMPARE(a.subtitles.first().url, rig.fake.baseUrl() + subtitle);
        // This is the server's number of the stream, the 3 in ".../Subtitles/3/...", and not the
        // place in this list, which is 0.
        QCOMPARE(a.subtitles.first().index, 3);
        QCOMPARE(a.videoStreams.size(), 1);
        QCOMPARE(a.videoStreams.first().frameRate, 23.976);
        QCOMPARE(a.videoStreams.first().width, 1920);
    }

    // A remote path is played as it is only when it answers a HEAD request, without library headers.
    void remotePaths_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("direct");
        QTest::newRow("emby 200") << Flavor::Emby << u"200"_s << true;
        QTest::newRow("jellyfin 200") << Flavor::Jellyfin << u"200"_s << true;
        QTest::newRow("emby 404") << Flavor::Emby << u"404"_s << false;
        QTest::newRow("jellyfin refused") << Flavor::Jellyfin << u"refused"_s << false;
        QTest::newRow("jellyfin silent host") << Flavor::Jellyfin << u"hang"_s << false;
    }
    void remotePaths()
    {
        QFETCH(Flavor, flavor);
        QFETCH(QString, answer);
        QFETCH(bool, direct);
        MediaBrowserRig rig(flavor);
        // A second server plays the foreign host. It is held by pointer so that the "refused" row
        // can take it down in the middle of the test.
        auto remote = std::make_unique<FixtureServer>();
        QVERIFY(remote->listen());
        // For "refused" and "hang" the 200 is of no account, since no answer ever gets back to the
        // driver.
        FixtureResponse head = FixtureResponse::empty(answer == u"404"_s ? 404 : 200);
        head.hang = answer == u"hang"_s;
        remote->route("HEAD", u"/films/a.mkv"_s, head);
        // The silent host is given up on after a short wait instead of the usual five seconds.
        setRemotePathProbeTimeout(head.hang ? 200 : 0);
        // The timeout is set by a free function and would outlive this test. A failing check
        // returns early, so a guard puts it back; 0 selects the usual wait.
        const auto restore = qScopeGuard([] { setRemotePathProbeTimeout(0); });
        // Read while the server still exists, because the "refused" row deletes it next.
        const QString path = remote->baseUrl() + u"/films/a.mkv"_s;
        // With the server gone nothing listens on its port, and the probe fails at once instead of
        // waiting.
        if (answer == u"refused"_s)
            remote.reset();
        // The only source has a web address as its Path, which is what makes the driver probe it.
        rig.fake.setMediaSources(QJsonArray{
            QJsonObject{{u"Id"_s, u"r1"_s}, {u"Container"_s, u"mkv"_s}, {u"Path"_s, path}}});
        auto d = rig.signedIn();
        const VideoPlayBean e = QCoro::waitFor(d->getPlayLinks(entry(u"m1"_s)));
        // The address built from the source's id, used whenever the probe brings no good answer.
        const QString fallback = flavor == Flavor::Emby
                                     ? rig.fake.baseUrl()
                                           + u"/emby/videos/m1/stream.mkv?static=true&MediaSourceId=r1&api_key="_s
                                           + kAliceToken
                                     : rig.fake.baseUrl() + u"/videos/m1/stream?static=true&MediaSourceId=r1&ApiKey="_s
                                           + kAliceToken;
        QCOMPARE(e.links->first().url, direct ? path : fallback);
        // There is no server left to ask in the "refused" row, and the silent host is left out.
        // The 404 row is checked as well: the probe has to go without credentials whatever the
        // answer.
        if (remote && !head.hang) {
            const FixtureRequest probe = remote->requests().first();
            // These headers carry the library's sign-in, which must not be handed to some other
            // host.
            QVERIFY(!probe.hasHeader("Authorization"));
            QVERIFY(!probe.hasHeader("X-Emby-Token"));
        }
    }

    void failedRequestKeepsTheEntry_data() { flavors(); }
    void failedRequestKeepsTheEntry()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        // Replaces the fake server's own answer after the sign-in, so that only the play link
        // request fails.
        rig.fake.server().route("POST", rig.fake.prefix() + u"/Items/m1/PlaybackInfo"_s, FixtureResponse::empty(404));
        VideoPlayBean before = entry(u"m1"_s);
        // Recognisable old values, so that it shows if a failed request clears or overwrites any
        // of them.
        before.links = QList<PlayLinkBean>{PlayLinkBean{u"old"_s, u"o"_s, u"http://x/old"_s, {}, {}, {}, {}, {}}};
        before.playSessionId = u"keep"_s;
        LogCapture log;
        // Compares the whole entry: a failed request gives back exactly what was passed in, with
        // no error to the caller.
        QCOMPARE(QCoro::waitFor(d->getPlayLinks(before)), before);
        if (flavor == Flavor::Emby)
            QVERIFY(log.contains(u"PlaybackInfo接口不存在："_s));
        // An answer without sources sets the session only.
        rig.fake.server().route("POST", rig.fake.prefix() + u"/Items/m1/PlaybackInfo"_s,
                                FixtureResponse::json("{\"PlaySessionId\":\"ps-9\"}"));
        const VideoPlayBean after = QCoro::waitFor(d->getPlayLinks(before));
        QCOMPARE(after.playSessionId, u"ps-9"_s);
        // The new session id is taken over, but a missing source list does not wipe the links
        // already known.
        QCOMPARE(after.links, before.links);
    }
};

// Home rows and the playing-session reports.
class MediaBrowserReportTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    void cleanupTestCase() { QCOMPARE(tokenInLog(*m_log), QString()); }

    void reportBodies_data() { flavors(); }
    void reportBodies()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        using namespace std::chrono_literals;
        // The text arguments are the item, the play session and the media source, in this order.
        // They are all strings, so a swap would compile and show only in the bodies below.
        QCoro::waitFor(d->reportPlaying(0s, u"e1"_s, u"ps-1"_s, u"ms1"_s));
        // 61.5 seconds become 615,000,000 ticks. The half second would be lost if the position
        // were cut to whole seconds first.
        QCoro::waitFor(d->reportProgress(61500ms, u"e1"_s, u"ps-1"_s, u"ms1"_s, u"pause"_s, true));
        // Dropped by the caller: the driver keeps itself alive until the answer is in.
        [[maybe_unused]] auto stop = d->reportStopped(90s, u"e1"_s, u"ps-1"_s, u"ms1"_s);
        d.reset();
        // Polls the server, because nobody waits for the stop report's task and the driver handle
        // is already released.
        QTRY_COMPARE(rig.fake.requestsTo(u"/Sessions/Playing/Stopped"_s).size(), 1);
        // A start report has no EventName, and it says paused although no such argument was
        // passed.
        QCOMPARE(
            QString::fromUtf8(rig.fake.requestsTo(u"/Sessions/Playing"_s).first().body),
            u"{\"ItemId\":\"e1\",\"MediaSourceId\":\"ms1\",\"PositionTicks\":0,\"IsPaused\":true,\"PlaySessionId\":\"ps-1\"}"_s);
        QCOMPARE(QString::fromUtf8(rig.fake.requestsTo(u"/Sessions/Playing/Progress"_s).first().body),
                 u"{\"ItemId\":\"e1\",\"MediaSourceId\":\"ms1\",\"EventName\":\"pause\",\"PositionTicks\":615000000,"
                 "\"IsPaused\":true,\"PlaySessionId\":\"ps-1\"}"_s);
        const FixtureRequest stopped = rig.fake.requestsTo(u"/Sessions/Playing/Stopped"_s).first();
        // 90 seconds times 10,000,000 ticks.
        QCOMPARE(
            QString::fromUtf8(stopped.body),
            u"{\"ItemId\":\"e1\",\"MediaSourceId\":\"ms1\",\"PositionTicks\":900000000,\"IsPaused\":true,\"PlaySessionId\":\"ps-1\"}"_s);
        // The report sent while its caller let go of the driver still has to be signed in.
        QCOMPARE(rig.fake.tokenOf(stopped), kAliceToken);
    }

    // A playback event as the session report of its kind; an entry or link that is not there is
    // named "null".
    void reportPicksTheSessionCall_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        using Kind = PlaybackEvent::Kind;
        for (const Flavor f : {Flavor::Emby, Flavor::Jellyfin}) {
            const char *name = f == Flavor::Emby ? "emby" : "jellyfin";
            // The event names neither entry nor link, so both ids read "null", while the missing
            // session is an empty string. 30 seconds are 300,000,000 ticks.
            QTest::addRow("%s start without an entry", name)
                << f << int(Kind::Start) << u"/Sessions/Playing"_s
                << u"{\"ItemId\":\"null\",\"MediaSourceId\":\"null\",\"PositionTicks\":300000000,\"IsPaused\":true,"
                   "\"PlaySessionId\":\"\"}"_s;
            // Progress differs from start in two ways: it names the event "timeupdate" and says
            // that playback is not paused.
            QTest::addRow("%s progress", name)
                << f << int(Kind::Progress) << u"/Sessions/Playing/Progress"_s
                << u"{\"ItemId\":\"null\",\"MediaSourceId\":\"null\",\"EventName\":\"timeupdate\","
                   "\"PositionTicks\":300000000,\"IsPaused\":false,\"PlaySessionId\":\"\"}"_s;
        }
    }
    void reportPicksTheSessionCall()
    {
        QFETCH(Flavor, flavor);
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QString, body);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        PlaybackEvent event;
        event.kind = PlaybackEvent::Kind(kind);
        event.position = std::chrono::seconds(30);
        QCoro::waitFor(d->report(event));
        // Exactly one report per event. The count is needed again below as the starting point.
        QCOMPARE(rig.fake.requestsTo(path).size(), 1);
        QCOMPARE(QString::fromUtf8(rig.fake.requestsTo(path).first().body), body);
        // A book is no session of these servers.
        event.media = PlaybackEvent::Media::Audiobook;
        QCoro::waitFor(d->report(event));
        // Still 1 and not 2: the audiobook event was accepted without anything being sent to this
        // path.
        QCOMPARE(rig.fake.requestsTo(path).size(), 1);
    }

    void homeRows_data() { flavors(); }
    void homeRows()
    {
        QFETCH(Flavor, flavor);
        MediaBrowserRig rig(flavor);
        auto d = rig.signedIn();
        const DriverResult<QList<ResumeItemBean>> resume = QCoro::waitFor(d->getResumeList());
        QVERIFY(resume.success);
        QCOMPARE(resume.data->size(), 2);
        // Put together from season, episode and name, so that the row can be told apart without
        // opening the series.
        QCOMPARE(resume.data->at(0).subtitle, u"S2E5-Pilot"_s);
        QCOMPARE(resume.data->at(0).position, u"01:00:00"_s);
        // Hours run on past a day. Formatting this as a time of day would wrap 25 hours round to
        // 01:00:00.
        QCOMPARE(resume.data->at(1).position, u"25:00:00"_s);
        const QString base = rig.fake.baseUrl();
        const QString poster = u"&maxWidth=840&maxHeight=1260&quality=90"_s;
        // The two servers differ in which entry gets a cover: the first on Emby, the second on
        // Jellyfin. The other one stays unset instead of getting an address that leads nowhere.
        if (flavor == Flavor::Emby) {
            QCOMPARE(resume.data->at(0).cover, base + u"/emby/Items/e2-5/Images/Primary?tag=bd1"_s + poster);
            QVERIFY(!resume.data->at(1).cover);
        } else {
            QVERIFY(!resume.data->at(0).cover);
            QCOMPARE(resume.data->at(1).cover, base + u"/Items/m1/Images/Primary?tag=bh1"_s + poster);
        }
        const DriverResult<QList<VideoBean>> random = QCoro::waitFor(d->getRandomVideos());
        QCOMPARE(random.data->size(), 2);
        // Ten are asked for, though the fake server has only two to give.
        QCOMPARE(rig.fake.requestsTo(u"/Items"_s).first().queryValue(u"Limit"_s), u"10"_s);

        // An object without an Items list counts as a failed query, unlike an empty list, and the
        // user gets the app's translated text.
        rig.fake.server().route("GET", rig.fake.prefix() + u"/Users/u-alice/Items/Resume"_s,
                                FixtureResponse::json("{}"));
        const DriverResult<QList<ResumeItemBean>> none = QCoro::waitFor(d->getResumeList());
        QCOMPARE(*none.message, translate(u"query_library_fail"_s));
    }
};

// Each class is registered by itself and keeps its own log capture, so a token found in the log
// points to the class that wrote it.
TEST_CLASS(MediaBrowserDetailTest);
TEST_CLASS(MediaBrowserPlayLinkTest);
TEST_CLASS(MediaBrowserReportTest);
#include "tst_mediabrowserplayback.moc"
