/*
 * Pins down how media records are written as JSON and read back: the order of keys, null against
 * empty, required keys, and which odd values are accepted. Records are filled by hand or read from
 * literals through j, then compared by value or, where key order counts, as exact bytes. The list
 * reader for songs is checked against QJsonDocument plus MusicBean::fromJson, which serve as its
 * reference. The history record is also read from a row map, filter rows are turned into the
 * chosen key and value pairs, and a second class covers the mapping of TavolenProRecords input to
 * the same records.
 */
#include "core/json/jsonutil.h"
#include "library/records/audiobookbean.h"
#include "library/records/categorybean.h"
#include "library/records/fileitembean.h"
#include "library/records/livelistbean.h"
#include "library/records/musicbean.h"
#include "library/records/tavolenprorecords.h"
#include "library/records/videobean.h"
#include "library/records/videohistorybean.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Lets a test write its input as a JSON literal. The result can be any JSON value, not just an
// object, which the rows for malformed input rely on.
QJsonValue j(const char *json)
{
    return JsonUtil::parse(QByteArray(json));
}
} // namespace

class MediaRecordsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A field that was never set is still written, as null, so every song has the same keys in the
    // same order. The comparison is on bytes because parsing the text first would hide a change of
    // order.
    void musicKeyOrder()
    {
        MusicBean song;
        song.libraryId = 3;
        song.libraryName = u"Emby"_s;
        song.name = u"Song"_s;
        song.duration = 215;
        QCOMPARE(
            song.toJson().toJson(),
            QByteArray(R"({"libraryId":3,"libraryName":"Emby","name":"Song","id":null,"cover":null,)"
                       R"("coverId":null,"duration":215,"type":null,"artist":null,"album":null,"albumId":null,)"
                       R"("url":null,"urlId":null,"lyrics":null,"lyricsId":null,"year":null,"playSessionId":null})"));
        // The artist list replaces the null of the song above, and each artist follows the same
        // rule: unset fields are written as null.
        ArtistBean a;
        a.libraryId = 3;
        a.name = u"A"_s;
        song.artist = QList<ArtistBean>{a};
        QCOMPARE(song.toJson().value(u"artist"_s).toJson(),
                 QByteArray(R"([{"libraryId":3,"name":"A","id":null,"cover":null,"content":null,"musicSize":null}])"));
    }

    void musicRoundTrip()
    {
        MusicBean song;
        song.libraryId = 9;
        song.libraryName = u"GD"_s;
        song.id = u"s1"_s;
        // Set but empty, while urlId stays unset. The round trip must keep the two apart, or the
        // comparison with the original song fails.
        song.url = u""_s;
        song.lyrics = u"[00:01.00]la"_s;
        ArtistBean a;
        a.libraryId = 9;
        a.id = u"a1"_s;
        a.musicSize = 12;
        song.artist = QList<ArtistBean>{a};
        const std::optional<MusicBean> back = MusicBean::fromJson(song.toJson().toJsonValue());
        QVERIFY(back);
        QCOMPARE(*back, song);
        // Written text reads back too (the saved play list is JSON text).
        QCOMPARE(*MusicBean::fromJson(QJsonValue(song.toJson().toJsonText())), song);
    }

    void musicRequiredKeys_data()
    {
        QTest::addColumn<QJsonValue>("json");
        // libraryId and libraryName decide whether a song exists at all: if either is missing or
        // of the wrong type, the whole record is refused. That is stricter than the other fields,
        // where a number is read as text and an unreadable value is left unset.
        QTest::newRow("no libraryName") << j(R"({"libraryId":1,"name":"x"})");
        QTest::newRow("libraryName null") << j(R"({"libraryId":1,"libraryName":null})");
        QTest::newRow("libraryName number") << j(R"({"libraryId":1,"libraryName":5})");
        QTest::newRow("libraryId text") << j(R"({"libraryId":"1","libraryName":"n"})");
        // 1.5 is a number but not a whole one. It must be refused, not cut to 1, which would tie
        // the song to another library.
        QTest::newRow("libraryId fraction") << j(R"({"libraryId":1.5,"libraryName":"n"})");
        QTest::newRow("no libraryId") << j(R"({"libraryName":"n"})");
        QTest::newRow("not an object") << j(R"([1])");
    }
    void musicRequiredKeys()
    {
        QFETCH(QJsonValue, json);
        QVERIFY(!MusicBean::fromJson(json));
    }

    void absentAndEmptyStayApart()
    {
        const std::optional<MusicBean> a = MusicBean::fromJson(j(R"({"libraryId":1,"libraryName":"n","url":""})"));
        QVERIFY(a);
        // An empty url stays a set value, whereas the absent urlId and artist are unset.
        QCOMPARE(a->url, std::optional<QString>(u""_s));
        QVERIFY(!a->urlId.has_value());
        QVERIFY(!a->artist.has_value());
        const QJsonObject written = a->toJson().toJsonValue().toObject();
        QCOMPARE(written.value(u"url"_s), QJsonValue(u""_s));
        // isNull is false for a key that is missing from a QJsonObject, since that gives an
        // undefined value. The check therefore proves that urlId is written, with null.
        QVERIFY(written.value(u"urlId"_s).isNull());

        // An empty artist list means something other than no list: it is read as a set, empty list
        // and written back as [], not as null.
        const std::optional<MusicBean> empty =
            MusicBean::fromJson(j(R"({"libraryId":1,"libraryName":"n","artist":[]})"));
        QCOMPARE(empty->artist, std::optional<QList<ArtistBean>>(QList<ArtistBean>{}));
        QCOMPARE(empty->toJson().value(u"artist"_s).toJson(), QByteArray("[]"));

        // Live lists write "list" and "group_list" only when they are set.
        LiveGroupBean g{u"News"_s, std::nullopt};
        QCOMPARE(g.toJson().toJson(), QByteArray(R"({"group_name":"News"})"));
        // Only the group's own list key is left out when unset. A channel inside it still writes
        // its unset cover as null, so the two kinds of records must not share one rule.
        g.channels = QList<LiveChannelBean>{{u"CCTV"_s, std::nullopt, {u"a.m3u8"_s, u"b.m3u8"_s}}};
        QCOMPARE(
            g.toJson().toJson(),
            QByteArray(R"({"group_name":"News","list":[{"name":"CCTV","cover":null,"urls":["a.m3u8","b.m3u8"]}]})"));
        LiveListBean list{4, std::nullopt};
        QCOMPARE(list.toJson().toJson(), QByteArray(R"({"library_id":4})"));
        list.groups = QList<LiveGroupBean>{g};
        // The list went in without its groups first and now carries them, and reading it back must
        // give an equal record, channels included.
        QCOMPARE(*LiveListBean::fromJson(list.toJson().toJsonValue()), list);

        // Unset people of a video differ from an empty list.
        const std::optional<VideoBean> v = VideoBean::fromJson(j(R"({"libraryId":2,"actors":[],"groupIndex":null})"));
        // A present but empty actors list is set, while the absent directors key leaves its field
        // unset.
        QVERIFY(v->actors && v->actors->isEmpty());
        QVERIFY(!v->directors.has_value());
        QVERIFY(!v->groupIndex.has_value());
        // A new video starts with group index 0, but an explicit null in the JSON clears it.
        // Reading must therefore assign the null and not just keep the default.
        QVERIFY(VideoBean().groupIndex == 0);
    }

    void malformedElementsAreSkipped()
    {
        // One bad element costs that element alone. The text, the song without libraryName, the
        // null and the 7 are dropped, and songs 1 and 3 move together in their old order.
        const std::optional<PlaylistBean> p = PlaylistBean::fromJson(j(R"({"libraryId":3,"songs":[
            {"libraryId":3,"libraryName":"L","id":"1"}, "junk", {"libraryId":3,"id":"2"}, null, 7,
            {"libraryId":3,"libraryName":"L","id":"3"}]})"));
        QVERIFY(p);
        QCOMPARE(p->songs.size(), 2);
        QCOMPARE(p->songs.at(0).id, std::optional<QString>(u"1"_s));
        QCOMPARE(p->songs.at(1).id, std::optional<QString>(u"3"_s));

        // The same holds one level down: the [] between the episodes goes, leaving e1 and e2, and
        // the false between the groups goes, so S2 becomes index 1. S2 has no episodes key and is
        // still kept.
        const std::optional<VideoBean> v = VideoBean::fromJson(j(R"({"libraryId":1,"groups":[
            {"name":"S1","episodes":[{"id":"e1"},[],{"id":"e2"}]}, false, {"name":"S2"}]})"));
        QCOMPARE(v->groups->size(), 2);
        QCOMPARE(v->groups->at(0).episodes.size(), 2);
        QCOMPARE(v->groups->at(1).name, u"S2"_s);

        // An artist needs a libraryId, so the one with just a name is dropped even though the name
        // could be shown.
        const std::optional<AlbumBean> album =
            AlbumBean::fromJson(j(R"({"artists":[{"name":"no id"},{"libraryId":1,"name":"ok"}]})"));
        QCOMPARE(album->artists.size(), 1);
        QCOMPARE(album->artists.at(0).nameText(), u"ok"_s);
    }

    void lenientReads()
    {
        // Numbers and texts are converted to the type of the field: name 5 becomes "5", and
        // position "120" becomes 120. A null for seasonNumber reads as 0, because that field holds
        // a plain number and cannot be unset.
        const std::optional<VideoPlayBean> e = VideoPlayBean::fromJson(j(
            R"({"name":5,"id":123,"position":"120","episodeNumber":"3","seasonNumber":null,"links":[{"url":"u","size":"1024"}]})"));
        QCOMPARE(e->name, u"5"_s);
        QCOMPARE(e->id, u"123"_s);
        QCOMPARE(e->position, Q_INT64_C(120));
        QCOMPARE(e->episodeNumber, 3);
        QCOMPARE(e->seasonNumber, 0);
        QCOMPARE(e->links->at(0).size, std::optional<qint64>(1024));

        // A duration that is no number leaves that field unset and the song intact. Compare the
        // required keys, where a wrong type refuses the record.
        const std::optional<MusicBean> m =
            MusicBean::fromJson(j(R"({"libraryId":1,"libraryName":"n","id":42,"duration":"abc","year":2001})"));
        QCOMPARE(m->id, std::optional<QString>(u"42"_s));
        QVERIFY(!m->duration.has_value());
        QCOMPARE(m->year, std::optional<QString>(u"2001"_s));

        const std::optional<FileItemBean> f =
            FileItemBean::fromJson(j(R"({"name":"a","type":"Video","size":"2048","thumb":null})"));
        QCOMPARE(f->size, std::optional<qint64>(2048));
        QVERIFY(!f->thumb.has_value());

        // A record given as JSON text is decoded.
        QCOMPARE(AudiobookBean::fromJson(QJsonValue(u"{\"libraryId\":\"11\",\"title\":\"B\"}"_s))->libraryId,
                 Q_INT64_C(11));
        // Text is tried as JSON first; if it holds none, there is no record, not an empty one.
        QVERIFY(!AudiobookBean::fromJson(QJsonValue(u"not json"_s)));
    }

    // The one-pass list reader must read every list as QJsonDocument and fromJson do, or leave it to them.
    void musicListInOnePass_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Says whether the reader must handle the text itself. False means that it has to return
        // no value, so that the caller falls back to the full route; a partial list or a guess
        // would be wrong.
        QTest::addColumn<bool>("onePass");
        const auto row = [](const char *name, const char *text, bool onePass) {
            QTest::newRow(name) << QByteArray(text) << onePass;
        };
        row("songs with artists",
            R"([{"libraryId":3,"libraryName":"Emby","name":"A","id":"1","duration":215,"artist":[{"libraryId":3,"name":"X","musicSize":4}],"url":null},
                {"libraryId":3,"libraryName":"Emby","name":"B","artist":null,"lyrics":"[00:01.00]la\n"}])",
            true);
        // Conversions must match fromJson value by value, down to cases like true as a name, 1.5
        // as a type and -0 as an album. The row states no results, since the test takes them from
        // fromJson.
        row("lenient values", R"([{"libraryId":1,"libraryName":"n","id":42,"duration":"120","year":2001,"name":true},
                                  {"libraryId":1,"libraryName":"n","duration":"abc","type":1.5,"album":-0}])",
            true);
        // Bad entries are left out without giving up the pass. A libraryId given as text is
        // refused too, unlike other number fields, so the song with id "kept" is the one that
        // remains.
        row("entries left out",
            R"([null, 7, [], {"libraryId":"3","libraryName":"L"}, {"libraryId":3.5,"libraryName":"L"},
                {"libraryName":"L"}, {"libraryId":3,"libraryName":null}, {"libraryId":3,"libraryName":5},
                {"libraryId":3,"libraryName":{"a":1}}, {"libraryId":[3],"libraryName":"L"}, {"libraryId":3,"libraryName":"L","id":"kept"}])",
            true);
        // An artist field that is no array must neither stop the pass nor lose the song. Inside an
        // array, elements that are no artist records are skipped, which leaves the one named ok.
        row("artists of every shape",
            R"([{"libraryId":1,"libraryName":"n","artist":"x"}, {"libraryId":1,"libraryName":"n","artist":{}},
                {"libraryId":1,"libraryName":"n","artist":[7,null,{"name":"no id"},{"libraryId":1,"name":"ok","cover":null}]}])",
            true);
        // The last value of a repeated key counts, even when it is null. The first song ends with
        // libraryId 2, name y and no artists; the second ends with a null libraryId and is left
        // out, though an earlier value was fine. Checking required keys as they come in would get
        // both wrong.
        row("later duplicates win",
            R"([{"libraryId":"x","libraryId":2,"libraryName":"a","name":"x","name":"y","artist":[{"libraryId":1}],"artist":null},
                {"libraryId":2,"libraryId":null,"libraryName":"gone"}])",
            true);
        row("escapes and other keys",
            "[{\"libraryId\":9007199254740993,\"libraryName\":\"\\u00e9\\n\\\"q\\\"\",\"name\":\"\\ud83c\\udfb5\","
            "\"extra\":{\"deep\":[1,{\"x\":[]}]},\"n\\u0061me\":\"z\"}]",
            true);
        row("empty list", "[]", true);
        // fromJson also accepts a record held in a JSON text. The pass leaves such entries to it,
        // and with them the whole list, because dropping the entry would lose a song.
        row("an entry held in a text",
            "[{\"libraryId\":1,\"libraryName\":\"n\"}, \"{\\\"libraryId\\\":2,\\\"libraryName\\\":\\\"m\\\"}\"]",
            false);
        row("an artist held in a text",
            "[{\"libraryId\":1,\"libraryName\":\"n\",\"artist\":[\"{\\\"libraryId\\\":1}\"]}]", false);
        // A list where a text belongs is left to the full route instead of being converted here.
        row("a list in a text field", R"([{"libraryId":1,"libraryName":"n","name":["a"]}])", false);
        row("text after the list", R"([{"libraryId":1,"libraryName":"n"}] x)", false);
        row("no list", R"({"libraryId":1,"libraryName":"n"})", false);
        // The first song is complete when the text breaks off, but it must not be returned alone,
        // or a damaged list would pass for a shorter one.
        row("cut short", "[{\"libraryId\":1,\"libraryName\":\"n\"},{\"libraryId\":2,\"libr", false);
        row("byte order mark", "\xEF\xBB\xBF[]", false);
    }

    void musicListInOnePass()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, onePass);
        const QByteArray before = text;
        const std::optional<QList<MusicBean>> fast = MusicBean::listFromJsonText(text);
        // The caller still needs the bytes for the full route when the reader declines, so they
        // must read the same afterwards.
        QCOMPARE(text, before);
        QCOMPARE(fast.has_value(), onePass);
        // A declined text has nothing to compare; the check above has already confirmed that
        // declining was expected.
        if (!fast)
            return;
        // Builds the reference list the long way: parse the whole document, read each element with
        // fromJson and leave out the refused ones, as the one-pass reader must.
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        QVERIFY(doc.isArray());
        QList<MusicBean> byQt;
        for (const QJsonValue &v : doc.array())
            if (std::optional<MusicBean> song = MusicBean::fromJson(v))
                byQt.append(*song);
        // Sizes are compared first, so the loop below cannot index past the end of the shorter
        // list.
        QCOMPARE(fast->size(), byQt.size());
        // Songs are compared one at a time so that a failure names the index and prints both
        // records as JSON, not just that the lists differ.
        for (qsizetype i = 0; i < byQt.size(); ++i)
            QVERIFY2(fast->at(i) == byQt.at(i), qPrintable(u"song %1: %2 against %3"_s.arg(i).arg(
                                                    QString::fromUtf8(fast->at(i).toJson().toJson()),
                                                    QString::fromUtf8(byQt.at(i).toJson().toJson()))));
    }

    void videoKeyOrder()
    {
        VideoBean v;
        v.libraryId = 1;
        v.name = u"M"_s;
        // keys() gives the order of writing, and a video with two fields set still lists them all.
        // A new field must be added here at the place where it is written.
        QCOMPARE(v.toJson().keys(),
                 (QStringList{u"libraryId"_s,    u"name"_s,      u"id"_s,           u"cover"_s,      u"logo"_s,
                              u"thumb"_s,        u"overview"_s,  u"date"_s,         u"area"_s,       u"language"_s,
                              u"year"_s,         u"rating"_s,    u"criticRating"_s, u"type"_s,       u"genres"_s,
                              u"groups"_s,       u"directors"_s, u"actors"_s,       u"groupIndex"_s, u"playIndex"_s,
                              u"unplayedCount"_s}));
        // Fills the nested levels, from group to episode to link to stream, with default records,
        // so that the round trip fails if any level is lost or a default comes back changed.
        VideoPlayBean p;
        p.links = QList<PlayLinkBean>{PlayLinkBean{}};
        p.links->first().videoStreams.append(VideoStreamBean{});
        v.groups = QList<VideoGroupBean>{{u"Default"_s, {p}}};
        v.actors = QList<ActorBean>{{u"Actor"_s, std::nullopt}};
        QCOMPARE(*VideoBean::fromJson(v.toJson().toJsonValue()), v);
    }

    void historyRow()
    {
        VideoHistoryBean h;
        // The keys of a row must match columns() in content and order, so a field added to one of
        // them has to be added to the other.
        QCOMPARE(h.toMap().keys(), VideoHistoryBean::columns());
        QVERIFY(h.toMap().value(u"id"_s).isNull());
        // An older version stored video_id as an integer; rows before duration existed carry null.
        const VideoHistoryBean row = VideoHistoryBean::fromMap(QVariantMap{{u"id"_s, qint64(5)},
                                                                           {u"library_id"_s, qint64(2)},
                                                                           {u"video_id"_s, qint64(778)},
                                                                           {u"position"_s, qint64(61)},
                                                                           {u"duration"_s, QVariant()},
                                                                           {u"update_date"_s, qint64(1700000000)}});
        QCOMPARE(row.id, std::optional<qint64>(5));
        // The integer 778 from the row is read as the text "778", so old rows and new ones can be
        // compared by the same id type.
        QCOMPARE(row.videoId, u"778"_s);
        // A null duration stays unset. Reading it as 0 would claim a known length of zero.
        QVERIFY(!row.duration.has_value());
        QCOMPARE(row.position, Q_INT64_C(61));
        // The row goes through a QJsonObject, which sorts its keys, so reading has to go by name
        // and not by position.
        QCOMPARE(VideoHistoryBean::fromMap(row.toMap().toJsonValue().toObject()), row);
    }

    void filterRows_data()
    {
        // Holds the chosen option index for the type row, then for the year row.
        QTest::addColumn<QList<int>>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first option everywhere") << QList<int>{0, 0} << QString();
        // Index 0 is the option for everything and adds no filter, so the type row is silent;
        // index 2 of the year row is 2023.
        QTest::newRow("one row chosen") << QList<int>{0, 2} << u"year=2023"_s;
        QTest::newRow("both rows") << QList<int>{1, 1} << u"type=movie&year=2024"_s;
        // The type row has two options, so 7 lies past its end and -1 before the start of the year
        // row. Both count as no choice and must not be used as an index.
        QTest::newRow("index out of range") << QList<int>{7, -1} << QString();
    }
    void filterRows()
    {
        QFETCH(QList<int>, chosen);
        QFETCH(QString, expected);
        // Its key is empty, which marks it as no filter. It comes first in both rows, so index 0
        // means the same in each.
        const OptionBean all{QString(), u"全部"_s};
        QList<FilterGroupBean> rows{
            {u"type"_s, u"类型"_s, chosen.at(0), {all, {u"movie"_s, u"电影"_s}}},
            {u"year"_s, u"年份"_s, chosen.at(1), {all, {u"2024"_s, u"2024"_s}, {u"2023"_s, u"2023"_s}}},
        };
        QStringList parts;
        for (const auto &[k, v] : FilterGroupBean::chosenFilters(rows))
            parts << k + u'=' + v;
        QCOMPARE(parts.join(u'&'), expected);
    }
};

// Covers the mapping from JSON objects with keys such as episode_number and still_path to the
// common records. These functions return a record directly, not an optional, so bad input shows as
// default values instead of a refusal.
class TavolenProRecordsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void episode_data()
    {
        QTest::addColumn<QJsonValue>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("episode");
        // The number is put in front of the name, so 4 and Pilot give "4. Pilot". The season
        // number takes no part in it.
        QTest::newRow("numbered") << j(R"({"episode_number":4,"name":"Pilot","season_number":2})") << u"4. Pilot"_s
                                  << 4;
        QTest::newRow("no number") << j(R"({"name":"Special"})") << u"0. Special"_s << 0;
        // A number held in text is converted, and a null name leaves the prefix with its dot and
        // space in place: "7. ".
        QTest::newRow("number as text") << j(R"({"episode_number":"7","name":null})") << u"7. "_s << 7;
        // A value that is no object reads like an object without keys, so the name is built from 0
        // and an empty title.
        QTest::newRow("not an object") << j(R"("x")") << u"0. "_s << 0;
    }
    void episode()
    {
        QFETCH(QJsonValue, json);
        QFETCH(QString, name);
        QFETCH(int, episode);
        const VideoPlayBean b = TavolenProRecords::episode(json);
        QCOMPARE(b.name, name);
        QCOMPARE(b.episodeNumber, episode);
        QCOMPARE(b.position, Q_INT64_C(0));
        // Links stay unset and not empty, since this input gives no word on where the episode can
        // be played.
        QVERIFY(!b.links.has_value());
    }

    void episodeFields()
    {
        // The keys change on the way: still_path becomes the cover and air_date the premiere date,
        // and the numeric id becomes text.
        const VideoPlayBean b = TavolenProRecords::episode(
            j(R"({"id":991,"overview":"o","still_path":"/s.jpg","air_date":"2024-01-02","season_number":3})"));
        QCOMPARE(b.id, u"991"_s);
        QCOMPARE(b.cover, u"/s.jpg"_s);
        QCOMPARE(b.premiereDate, u"2024-01-02"_s);
        QCOMPARE(b.seasonNumber, 3);
    }

    void categoryPeopleGenres()
    {
        const CategoryBean c = TavolenProRecords::category(j(R"({"id":12,"name":"Movies","cover":"x"})"));
        QCOMPARE(c.id, u"12"_s);
        QCOMPARE(c.name, u"Movies"_s);
        // The input does hold a cover, but it is not carried over; just the id and the name are.
        QVERIFY(!c.cover && !c.type);
        const ActorBean a = TavolenProRecords::actor(j(R"({"name":"N"})"));
        QCOMPARE(a.name, std::optional<QString>(u"N"_s));
        QVERIFY(!a.avatar.has_value());
        // A director's picture is read from cover_path into the avatar field, and the name may be
        // missing.
        QCOMPARE(TavolenProRecords::director(j(R"({"cover_path":"p"})")).avatar, std::optional<QString>(u"p"_s));
        // The null is skipped without leaving a gap, so Crime moves up to index 1.
        const QList<GenreBean> g = TavolenProRecords::genres(j(R"(["Drama",null,"Crime"])"));
        QCOMPARE(g.size(), 2);
        QCOMPARE(g.at(1).name, u"Crime"_s);
    }
};

TEST_CLASS(MediaRecordsTest);
TEST_CLASS(TavolenProRecordsTest);
#include "tst_mediarecords.moc"
