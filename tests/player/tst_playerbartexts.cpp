/*
 * Checks the texts PlayerBarTexts builds for track labels, the subtitle list, the resolution, the
 * bit rate and the play-source card, without a player or a window. Most cases are table driven: Qt
 * Test runs the slot ending in _data first, then the slot of the same name once for each row,
 * which fetches its columns by name. Expected texts go through the same translate() keys as the
 * labels, so the rows do not depend on the language in use. The subtitle cases share one episode
 * built by a helper, and their link indexes refer to the order of its links.
 */
#include "support/testregistry.h"

#include "core/i18n/translate.h"
#include "player/videoplay/bars/playerbartexts.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Test columns travel as QVariant, so these types need a metatype declaration at global scope,
// ahead of the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(KAudioTrack)
Q_DECLARE_METATYPE(KSubtitleTrack)
Q_DECLARE_METATYPE(std::optional<QList<KVideoTrack>>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// An episode whose link `urlIndex` carries two external subtitles.
VideoPlayBean barTextsEpisode()
{
    // This link sits at index 0 and has no subtitles, which the row "link without subtitles"
    // relies on.
    PlayLinkBean plain;
    plain.url = u"http://127.0.0.1:1/a.mkv"_s;
    PlayLinkBean withSubtitles;
    withSubtitles.url = u"http://127.0.0.1:1/b.mkv"_s;
    // One subtitle has a title and the other has none, so a single link covers both the label
    // taken from the title and the one built from the address.
    withSubtitles.subtitles = {SubtitleLinkBean{.title = u"中文"_s,
                                                .format = u"srt"_s,
                                                .url = u"http://127.0.0.1:1/zh.srt"_s,
                                                .index = 3,
                                                .language = u"chi"_s},
                               SubtitleLinkBean{.title = std::nullopt,
                                                .format = u"ass"_s,
                                                .url = u"http://127.0.0.1:1/en.ass"_s,
                                                .index = 4,
                                                .language = u"eng"_s}};
    VideoPlayBean episode;
    episode.id = u"e1"_s;
    // The order matters to the rows: 0 is the plain link, 1 the one with subtitles, and 5 lies
    // outside the list.
    episode.links = QList<PlayLinkBean>{plain, withSubtitles};
    return episode;
}

// Keeps the order of the tracks, so comparing the result checks the sequence of the entries as
// well as their names.
QStringList barTextsLabels(const QList<KSubtitleTrack> &tracks)
{
    QStringList out;
    for (const KSubtitleTrack &t : tracks)
        out << PlayerBarTexts::subtitleTrackLabel(t);
    return out;
}

} // namespace

// The labels of the track panels, the resolution badge and the texts of the play-source cards.
class PlayerBarTextsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trackLabels_data()
    {
        // Selects the function under test; the track column of the other kind holds a default
        // value that is not looked at.
        QTest::addColumn<bool>("audio");
        QTest::addColumn<KAudioTrack>("audioTrack");
        QTest::addColumn<KSubtitleTrack>("subtitleTrack");
        QTest::addColumn<QString>("expected");
        const KSubtitleTrack noSubtitle;
        const KAudioTrack noAudio;
        QTest::newRow("auto") << true << KAudioTrack{.id = u"auto"_s} << noSubtitle << translate(u"auto"_s);
        QTest::newRow("no reads as cancel")
            << true << KAudioTrack{.id = u"no"_s} << noSubtitle << translate(u"cancel"_s);
        // A title wins over the id: the label is the bare title, with no "-2" after it.
        QTest::newRow("titled track") << true << KAudioTrack{.id = u"2"_s, .title = u"导演评论"_s} << noSubtitle
                                      << u"导演评论"_s;
        QTest::newRow("untitled mpv track by id")
            << true << KAudioTrack{.id = u"3"_s} << noSubtitle << translate(u"builtin_audio"_s) + u"-3"_s;
        // The MDK engine numbers its streams from the container's index 2 down to 1 and gives no id.
        QTest::newRow("untitled MDK audio at container index 2")
            << true << KAudioTrack{.index = 1} << noSubtitle << translate(u"builtin_audio"_s) + u"-1"_s;
        // With neither title nor id the index becomes the suffix, so index 2 gives "-2".
        QTest::newRow("untitled MDK subtitle at container index 3")
            << false << noAudio << KSubtitleTrack{.index = 2} << translate(u"builtin_subtitle"_s) + u"-2"_s;
        QTest::newRow("subtitle auto") << false << noAudio << KSubtitleTrack{.id = u"auto"_s} << translate(u"auto"_s);
        // A title that is set but empty counts as missing, so the label is built from id 5 and
        // ends in "-5".
        QTest::newRow("empty title falls back") << false << noAudio << KSubtitleTrack{.id = u"5"_s, .title = u""_s}
                                                << translate(u"builtin_subtitle"_s) + u"-5"_s;
    }
    void trackLabels()
    {
        // The name and type given here must match those of addColumn, or the fetch aborts the
        // test.
        QFETCH(bool, audio);
        QFETCH(KAudioTrack, audioTrack);
        QFETCH(KSubtitleTrack, subtitleTrack);
        QFETCH(QString, expected);
        const QString label = audio ? PlayerBarTexts::audioTrackLabel(audioTrack)
                                    : PlayerBarTexts::subtitleTrackLabel(subtitleTrack);
        QCOMPARE(label, expected);
        // An absent title or id must not reach the label as the word "null", which the play-source
        // card does print for absent values.
        QVERIFY(!label.contains(u"null"_s));
    }

    void subtitleEntries_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("engineHasTracks");
        QTest::addColumn<int>("urlIndex");
        QTest::addColumn<QStringList>("expected");
        const QString sub = translate(u"builtin_subtitle"_s);
        // An untitled external subtitle is named by its id, its address.
        const QString kEn = u"-http://127.0.0.1:1/en.ass"_s;
        // The order is fixed: the engine's own track comes first, then the link's subtitles in
        // their order in the link.
        QTest::newRow("system engine: its tracks, then the link's two")
            << u"EXO"_s << true << 1 << QStringList{sub + u"-0"_s, u"中文"_s, sub + kEn};
        QTest::newRow("system engine without tracks: the two")
            << u"EXO"_s << false << 1 << QStringList{u"中文"_s, sub + kEn};
        // Link 1 has two external subtitles here too, yet with this driver they are left out of
        // the list.
        QTest::newRow("mpv: its own only") << u"MPV"_s << true << 1 << QStringList{sub + u"-0"_s};
        QTest::newRow("link without subtitles") << u"MDK"_s << false << 0 << QStringList{};
        // The episode has two links, so index 5 must give an empty list instead of reading past
        // the end.
        QTest::newRow("link index outside the links") << u"MDK"_s << false << 5 << QStringList{};
    }
    void subtitleEntries()
    {
        QFETCH(QString, driver);
        QFETCH(bool, engineHasTracks);
        QFETCH(int, urlIndex);
        QFETCH(QStringList, expected);
        // The engine's track has index 0 and no id; its expected label ends in "-0", so zero is a
        // real number here and not a missing one.
        const std::optional<QList<KSubtitleTrack>> engine = engineHasTracks ? std::optional(QList<KSubtitleTrack>{
                                                                KSubtitleTrack{.index = 0}})
                                                                            : std::nullopt;
        const QList<KSubtitleTrack> entries = PlayerBarTexts::subtitleEntries(driver, engine, barTextsEpisode(),
                                                                              urlIndex);
        QCOMPARE(barTextsLabels(entries), expected);
        // External entries are named by their address, so the engine loads them from there.
        for (const KSubtitleTrack &t : entries)
            if (t.title == u"中文"_s)
                QVERIFY(isExternalTrackId(t.id));
        // Without an episode nothing is added.
        QCOMPARE(PlayerBarTexts::subtitleEntries(driver, engine, std::nullopt, urlIndex).size(),
                 engineHasTracks ? 1 : 0);
    }

    void resolution_data()
    {
        QTest::addColumn<std::optional<QList<KVideoTrack>>>("tracks");
        QTest::addColumn<QString>("expected");
        // These two entries are choices rather than streams and carry no size, so the resolution
        // must not come from them.
        const KVideoTrack autoTrack{.id = u"auto"_s};
        const KVideoTrack noTrack{.id = u"no"_s};
        QTest::newRow("no track list") << std::optional<QList<KVideoTrack>>() << QString();
        QTest::newRow("only auto and no") << std::optional(QList<KVideoTrack>{autoTrack, noTrack}) << QString();
        // The track with id 1 is a real one, but its size is left at the default; the text must be
        // empty and not "0x0".
        QTest::newRow("0x0") << std::optional(QList<KVideoTrack>{autoTrack, noTrack, KVideoTrack{.id = u"1"_s}})
                             << QString();
        QTest::newRow("width without height")
            << std::optional(QList<KVideoTrack>{KVideoTrack{.id = u"1"_s, .width = 1920}}) << QString();
        // The two choices are skipped and the first sized track wins: 1920x1080, not the later
        // 640x360.
        QTest::newRow("first real track")
            << std::optional(QList<KVideoTrack>{autoTrack, noTrack,
                                                KVideoTrack{.id = u"1"_s, .width = 1920, .height = 1080},
                                                KVideoTrack{.id = u"2"_s, .width = 640, .height = 360}})
            << u"1920x1080"_s;
    }
    void resolution()
    {
        QFETCH(std::optional<QList<KVideoTrack>>, tracks);
        QFETCH(QString, expected);
        QCOMPARE(PlayerBarTexts::resolutionText(tracks), expected);
    }

    void bitRate_data()
    {
        QTest::addColumn<std::optional<qint64>>("bitRate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("8500000") << std::optional<qint64>(8500000) << u"8.5Mbps"_s;
        // The rate is divided by 1000000 and shown with one decimal: 1.234567 becomes 1.2.
        QTest::newRow("1234567") << std::optional<qint64>(1234567) << u"1.2Mbps"_s;
        // A rate of zero reads the same as an absent one.
        QTest::newRow("0") << std::optional<qint64>(0) << u"N/A"_s;
        QTest::newRow("absent") << std::optional<qint64>() << u"N/A"_s;
    }
    void bitRate()
    {
        QFETCH(std::optional<qint64>, bitRate);
        QFETCH(QString, expected);
        QCOMPARE(PlayerBarTexts::bitRateText(bitRate), expected);
    }

    // A link without a container but with a stream: no container row; absent values read "null".
    void playSourceCard()
    {
        PlayLinkBean link;
        link.name = u"1080P"_s;
        link.url = u"http://127.0.0.1:1/v.mkv"_s;
        link.path = u"/media/v.mkv"_s;
        // Language, dynamic range and colour depth are left absent on purpose, to show that their
        // entries stay in the row with "null" as the value.
        link.videoStreams = {VideoStreamBean{.codec = u"hevc"_s,
                                             .language = std::nullopt,
                                             .width = 1920,
                                             .height = 1080,
                                             .videoRange = std::nullopt,
                                             .bitDepth = std::nullopt,
                                             .frameRate = 24,
                                             .bitRate = 8500000}};
        const QVariantMap card = PlayerBarTexts::playSourceCard(link, true);
        QCOMPARE(card.value(u"name"_s).toString(), u"1080P"_s);
        // The link has both a url and a path; the address shown here is the path.
        QCOMPARE(card.value(u"address"_s).toString(), translate(u"video_url"_s) + u":/media/v.mkv"_s);
        QVERIFY(card.value(u"containerRow"_s).toStringList().isEmpty());
        const QStringList stream = card.value(u"streamRow"_s).toStringList();
        // The whole list is compared, so the order of the seven entries counts too. The bit rate
        // has the same form as in bitRateText: 8500000 gives 8.5Mbps.
        QCOMPARE(stream,
                 (QStringList{translate(u"width_height"_s) + u":1920x1080"_s, translate(u"codec"_s) + u":hevc"_s,
                              translate(u"track_language"_s) + u":null"_s, translate(u"dynamic_range"_s) + u":null"_s,
                              translate(u"color_depth"_s) + u":null"_s, translate(u"frame_rate"_s) + u":24.0"_s,
                              translate(u"bit_rate"_s) + u":8.5Mbps"_s}));
        // With a container set the same link now gets a container row. Sizes count 1024 bytes to
        // the KB with two decimals: 1536 / 1024 = 1.50.
        link.container = u"mkv"_s;
        link.size = 1536;
        QCOMPARE(PlayerBarTexts::playSourceCard(link, false).value(u"containerRow"_s).toStringList(),
                 (QStringList{translate(u"container"_s) + u":mkv"_s, translate(u"size"_s) + u":1.50KB"_s}));
        // Three decimals are kept here, while the whole rate 24 above reads "24.0".
        QCOMPARE(PlayerBarTexts::frameRateText(23.976), u"23.976"_s);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the .moc include must follow its definition;
// without it the meta-object code is missing and the test does not link.
TEST_CLASS(PlayerBarTextsTest);

#include "tst_playerbartexts.moc"
