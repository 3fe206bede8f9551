/*
 * Sends JSON arguments through SearchMediaTool::call and checks the answer's flags, its message
 * and its rows against fake Emby, Jellyfin and Navidrome servers on this machine. EmbyRig starts a
 * server and registers it as a library in the ToolRig base, whose deps() the tool is then built
 * from. Servers and their canned answers have to be in place before run() starts the search. run()
 * blocks until the coroutine is done, and ids() flattens the rows so that order, library and kind
 * compare in one step. Two tests skip the servers and call the static helpers musicItems and
 * filterByKeyword directly.
 */
#include "assistant/tools/searchmediatool.h"
#include "library/records/librarytype.h"
#include "support/fakemediabrowserserver.h"
#include "support/fakesubsonicserver.h"
#include "support/logcapture.h"
#include "support/testregistry.h"
#include "toolrig.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Text that does not parse, or is not a JSON object, gives an empty object. A typo in a raw string
// therefore shows up as missing arguments, not as a parse error.
QJsonObject obj(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// The smallest row that counts as a hit. Its type "Movie" comes out as the item type "video", as
// in `A:video:ea`.
QJsonObject movie(const QString &id, const QString &name)
{
    return QJsonObject{{u"Id"_s, id}, {u"Name"_s, name}, {u"Type"_s, u"Movie"_s}};
}

// waitFor runs an event loop until the task is finished, so sockets and timers of this thread go
// on being served while the search waits.
AiToolResult run(SearchMediaTool &tool, const QJsonObject &args)
{
    return QCoro::waitFor(tool.call(args, false));
}

// Points into `r`, so the answer must outlive the pointer. Null means the answer holds no search
// result, which is not the same as success being false: a search in which every library failed
// still carries one.
const MediaSearchResult *resultOf(const AiToolResult &r)
{
    return std::get_if<MediaSearchResult>(&r.data);
}

// One "library:item type:id" text for each row, in the order of the answer. An answer without a
// search result gives an empty list, just as one without hits does.
QStringList ids(const AiToolResult &r)
{
    QStringList out;
    if (const MediaSearchResult *found = resultOf(r)) {
        for (const MediaSearchItem &item : found->items)
            out << item.libraryName + u':' + item.itemType + u':' + item.id;
    }
    return out;
}

// A row for the keyword filter alone. The title doubles as the id, and no library is set.
MediaSearchItem titled(const QString &mediaType, const QString &title, const QString &subtitle = {})
{
    MediaSearchItem item;
    item.mediaType = mediaType;
    item.title = title;
    item.subtitle = subtitle;
    item.id = title;
    return item;
}

// Emby servers signed in as alice (password "pw-SECRET"), one library each.
struct EmbyRig : ToolRig
{
    // Held by pointer so that a reference returned by server() stays valid when a later call makes
    // the vector grow.
    std::vector<std::unique_ptr<FakeMediaBrowserServer>> fakes;

    // Starts a fake and registers it under `name`. The user id and token are derived from the
    // name, so two servers of the same name share them and differ by address and flavor.
    FakeMediaBrowserServer &server(FakeMediaBrowserServer::Flavor flavor, const QString &name,
                                   const QJsonArray &items = {})
    {
        auto fake = std::make_unique<FakeMediaBrowserServer>(flavor);
        fake->start();
        fake->addUser(u"alice"_s, u"pw-SECRET"_s, u"u-"_s + name, u"tok-"_s + name);
        // An empty list does not mean "no hits": it leaves the fake's own default rows in place.
        // The Jellyfin library in libraryOrderDecidesHitOrder gets its hit `m1` this way.
        if (!items.isEmpty())
            fake->setSearchItems(items);
        const int type = flavor == FakeMediaBrowserServer::Flavor::Emby ? LibraryType::Emby : LibraryType::Jellyfin;
        add(library(type, name, fake->baseUrl(), u"alice"_s, u"pw-SECRET"_s), true, 1);
        // `fake` is null after the move, hence the return through the vector.
        fakes.push_back(std::move(fake));
        return *fakes.back();
    }
};

} // namespace

// search_media over the real facades and drivers, the libraries in a temporary database.
class SearchMediaToolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An empty message column means the text is not compared; an empty type column goes with the
    // rows that fail.
    void argumentsChooseKindAndKeyword_data()
    {
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("type");
        const QString none = u"当前没有可搜索的资源库"_s;
        // Case and outer blanks are ignored, and "song" is reported back as the kind "music".
        QTest::newRow("kind in capitals with blanks")
            << QByteArray(R"({"media_type":" SONG ","keyword":"Nine"})") << true << QString() << u"music"_s;
        QTest::newRow("type when media_type is missing")
            << QByteArray(R"({"type":"vod","keyword":"Arrival"})") << true << QString() << u"vod"_s;
        QTest::newRow("null media_type reads type")
            << QByteArray(R"({"media_type":null,"type":"Movie","keyword":"Arrival"})") << true << QString() << u"vod"_s;
        // The number has to be turned into the text "2016"; read as a string only, it would count
        // as a blank keyword.
        QTest::newRow("number keyword as text")
            << QByteArray(R"({"media_type":"vod","keyword":2016})") << true << QString() << u"vod"_s;
        QTest::newRow("unknown kind") << QByteArray(R"({"media_type":"vodx","keyword":"x"})") << false
                                      << u"不支持的搜索类型"_s << QString();
        // A value that is not text is refused as an unknown kind. It does not pass for a missing
        // one.
        QTest::newRow("kind as an object")
            << QByteArray(R"({"media_type":{"a":"vod"},"keyword":"x"})") << false << u"不支持的搜索类型"_s << QString();
        QTest::newRow("blank keyword") << QByteArray(R"({"media_type":"vod","keyword":"  "})") << false
                                       << u"请输入要搜索的关键词"_s << QString();
        // With both arguments missing, the keyword is the one the user is told about.
        QTest::newRow("no keyword, no kind") << QByteArray(R"({})") << false << u"请输入要搜索的关键词"_s << QString();
        QTest::newRow("huge keyword") << (R"({"media_type":"vod","keyword":")" + QByteArray(100000, 'a') + R"("})")
                                      << false << u"关键词过长，请缩短后再试。"_s << QString();
        // The one audiobook library of the rig has isSearch set to 0, so no library is left to ask
        // for this kind.
        QTest::newRow("only libraries that are not searchable")
            << QByteArray(R"({"media_type":"audio_book","keyword":"x"})") << false << none << QString();
    }
    // Every row runs against the same three libraries: Emby for video, Navidrome for music, and an
    // audiobook library that is switched off for searching.
    void argumentsChooseKindAndKeyword()
    {
        QFETCH(QByteArray, args);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, type);
        EmbyRig rig;
        rig.server(FakeMediaBrowserServer::Flavor::Emby, u"影音"_s);
        FakeSubsonicServer navidrome(FakeSubsonicServer::Flavor::Navidrome);
        QVERIFY(navidrome.start());
        navidrome.addUser(u"alice"_s, u"pw-SECRET"_s, u"u1"_s, u"nd-1"_s);
        navidrome.setSearchResult(
            obj(R"({"song":[{"id":"s1","title":"Nine Lives","album":"Ninth","artist":"Nine"}]})"));
        rig.add(ToolRig::library(LibraryType::Navidrom, u"歌"_s, navidrome.baseUrl(), u"alice"_s, u"pw-SECRET"_s),
                true);
        // No server is started for this address; with isSearch at 0 the library should not be
        // asked at all.
        LibraryBean books = ToolRig::library(LibraryType::Audiobookshelf, u"书"_s, u"http://127.0.0.1:9"_s, u"a"_s);
        books.isSearch = 0;
        rig.add(books);

        SearchMediaTool tool(rig.deps());
        const AiToolResult r = run(tool, obj(args));
        QCOMPARE(r.success, success);
        // Refused arguments are an ordinary answer: success is false, but the error flag stays
        // unset in all rows.
        QVERIFY(!r.error);
        if (!message.isEmpty())
            QCOMPARE(r.message, message);
        const MediaSearchResult *found = resultOf(r);
        // In these rows a failure is decided before any library is asked, so it brings no result
        // object.
        QCOMPARE(found != nullptr, success);
        if (found) {
            QCOMPARE(found->type, type);
            QVERIFY2(!found->items.isEmpty(), qPrintable(r.message));
        }
    }

    // The keyword and the kind are read before the library table: without a database they still
    // answer their own text; only a search that needs the table ends with the error flag.
    void argumentsAreCheckedBeforeTheDatabase()
    {
        SearchMediaTool tool(AiToolDeps{});
        AiToolResult r = run(tool, obj(R"({"media_type":"vod","keyword":"  "})"));
        QCOMPARE(r.message, u"请输入要搜索的关键词"_s);
        QVERIFY(!r.error);
        r = run(tool, obj(R"({"media_type":"vodx","keyword":"x"})"));
        QCOMPARE(r.message, u"不支持的搜索类型"_s);
        QVERIFY(!r.error);
        // Both arguments are valid here, so the call gets past the two checks and meets the
        // missing database.
        r = run(tool, obj(R"({"media_type":"vod","keyword":"x"})"));
        QVERIFY(r.error);
        QVERIFY(!r.success);
    }

    // The libraries are added as B, A, A, yet the hits come from Emby A, Emby B and then Jellyfin
    // A. Neither the order of adding nor the name alone gives that order: the two Emby libraries
    // come first, by name, and Jellyfin follows.
    void libraryOrderDecidesHitOrder()
    {
        // Opened before the rig, so that lines logged while the libraries are set up are also
        // searched for the password.
        LogCapture log;
        EmbyRig rig;
        rig.server(FakeMediaBrowserServer::Flavor::Emby, u"B"_s, QJsonArray{movie(u"eb"_s, u"Bravo"_s)});
        rig.server(FakeMediaBrowserServer::Flavor::Jellyfin, u"A"_s);
        rig.server(FakeMediaBrowserServer::Flavor::Emby, u"A"_s, QJsonArray{movie(u"ea"_s, u"Alpha"_s)});
        SearchMediaTool tool(rig.deps());
        const AiToolResult r = run(tool, obj(R"({"media_type":"vod","keyword":"x"})"));
        QVERIFY(r.success);
        QCOMPARE(ids(r), (QStringList{u"A:video:ea"_s, u"B:video:eb"_s, u"A:video:m1"_s}));
        QCOMPARE(resultOf(r)->items[2].mediaType, u"vod"_s);
        QCOMPARE(resultOf(r)->libraryCount, 3);
        QCOMPARE(r.message, u"已在 3 个资源库中搜索“x”，找到 3 个结果。"_s);
        const QByteArray json = r.toJson().toJsonText().toUtf8();
        QVERIFY(!json.contains("pw-SECRET"));
        QVERIFY(!log.allText().contains(u"pw-SECRET"_s));
    }

    // Each server holds its answer until every server has its request: a search that waited for
    // one library before asking the next would never end.
    void everyLibraryIsAskedBeforeAnyAnswers()
    {
        EmbyRig rig;
        // A QPointer turns null if its socket is deleted while it waits, and answerAll skips such
        // an entry.
        QList<QPointer<QTcpSocket>> held;
        const auto answerAll = [&held] {
            const QByteArray body = R"({"Items":[{"Id":"h1","Name":"Held","Type":"Movie"}],"TotalRecordCount":1})";
            for (const QPointer<QTcpSocket> &socket : held) {
                if (!socket)
                    continue;
                // streamRoute hands over the bare socket, so status line, headers and length are
                // written by hand. The length counts the bytes of the body.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                // Closes after the pending bytes are written, so the body is not lost.
                socket->disconnectFromHost();
            }
        };
        for (const QString &name : {u"1"_s, u"2"_s, u"3"_s}) {
            FakeMediaBrowserServer &fake = rig.server(FakeMediaBrowserServer::Flavor::Emby, name);
            // Takes over GET alone; requests with other methods keep the fake's own answers.
            fake.server().streamRoute("GET", u"/emby/Users/*"_s,
                                      [&held, answerAll](const FixtureRequest &, QTcpSocket *socket) {
                                          held << QPointer<QTcpSocket>(socket);
                                          // The third request releases all three answers. A search
                                          // that asked one library at a time would stop at a size
                                          // of 1.
                                          if (held.size() == 3)
                                              answerAll();
                                      });
        }
        SearchMediaTool tool(rig.deps());
        const AiToolResult r = run(tool, obj(R"({"media_type":"vod","keyword":"Held"})"));
        QCOMPARE(held.size(), 3);
        QVERIFY(r.success);
        // The same id in three libraries stays three hits: rows are not merged across libraries.
        QCOMPARE(ids(r), (QStringList{u"1:video:h1"_s, u"2:video:h1"_s, u"3:video:h1"_s}));
    }

    void musicListsArtistsAlbumsThenSongs()
    {
        ToolRig rig;
        FakeSubsonicServer navidrome(FakeSubsonicServer::Flavor::Navidrome);
        QVERIFY(navidrome.start());
        navidrome.addUser(u"alice"_s, u"pw-SECRET"_s, u"u1"_s, u"nd-1"_s);
        // The second song has no id and must be dropped, so six entries become five rows.
        navidrome.setSearchResult(obj(R"({
            "artist":[{"id":"ar1","name":"X"},{"id":"ar2","name":"Y"}],
            "album":[{"id":"al1","name":"Album","artist":"X","artistId":"ar1"}],
            "song":[{"id":"s1","title":"One","album":"Album","artist":"X","artistId":"ar1"},
                    {"title":"No id","album":"Album","artist":"X"},
                    {"id":"s3","title":"Three","album":"Album","artist":"Y","artistId":"ar2"}]})"));
        rig.add(ToolRig::library(LibraryType::Navidrom, u"歌"_s, navidrome.baseUrl(), u"alice"_s, u"pw-SECRET"_s),
                true);
        SearchMediaTool tool(rig.deps());
        const AiToolResult r = run(tool, obj(R"({"media_type":"music","keyword":"x"})"));
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(ids(r), (QStringList{u"歌:artist:ar1"_s, u"歌:artist:ar2"_s, u"歌:album:al1"_s, u"歌:song:s1"_s,
                                      u"歌:song:s3"_s}));
        const QList<MediaSearchItem> &items = resultOf(r)->items;
        QCOMPARE(items[0].subtitle, u"歌手"_s);
        QCOMPARE(items[2].subtitle, u"专辑 / X"_s);
        QCOMPARE(items[3].subtitle, u"Album / X"_s);
        // A song row carries its whole MusicBean along, not just the texts shown.
        QVERIFY(std::holds_alternative<MusicBean>(items[3].source));
    }

    // Several artists join by "/", empty names and parts are left out.
    void musicRowsJoinArtistNames()
    {
        LibraryBean library = ToolRig::library(LibraryType::Emby, u"Lib"_s, u"http://h"_s);
        library.id = 4;
        MusicSearchResultBean found;
        ArtistBean x;
        x.name = u"X"_s;
        ArtistBean y;
        y.name = u"Y"_s;
        ArtistBean blank;
        // Skipping this null name is what gives "X/Y" for the album, not "X//Y".
        blank.name = QString();
        AlbumBean album;
        album.id = u"al"_s;
        album.name = u"A"_s;
        album.libraryId = 4;
        album.artists = {x, blank, y};
        MusicBean song;
        song.id = u"s"_s;
        song.libraryId = 4;
        song.libraryName = u"Lib"_s;
        song.album = u"Album"_s;
        song.artist = QList<ArtistBean>{x, blank};
        // A song with nothing but an id still makes a row, with an empty title and subtitle.
        MusicBean bare;
        bare.id = u"b"_s;
        found.albums = QList<AlbumBean>{album};
        found.songs = QList<MusicBean>{song, bare};
        const QList<MediaSearchItem> rows = SearchMediaTool::musicItems(found, library);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].subtitle, u"专辑 / X/Y"_s);
        // The album's own library name was never set, so this one comes from the library passed
        // in.
        QCOMPARE(rows[0].libraryName, u"Lib"_s);
        QCOMPARE(rows[1].subtitle, u"Album / X"_s);
        QCOMPARE(rows[2].subtitle, QString());
        QCOMPARE(rows[2].title, QString());
    }

    void keywordNarrowsButNeverEmpties_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("kept");
        // The titles of the four rows in the test below, in their order; the last one is music
        // with the subtitle "Jay-Chou".
        const QStringList all{u"《三体》"_s, u"三 体"_s, u"球状闪电"_s, u"Song"_s};
        // Two titles contain this character, yet all four rows stay: a keyword of one character
        // does not narrow.
        QTest::newRow("one character") << u"三"_s << all;
        // Brackets and blanks in a title are ignored, so both spellings match.
        QTest::newRow("two characters") << u"三体"_s << QStringList{u"《三体》"_s, u"三 体"_s};
        QTest::newRow("punctuation and case") << u"「三-体！」"_s << all;
        // The keyword is cleaned too: without its blanks, dot and question mark it is the two
        // characters of the row above.
        QTest::newRow("ascii punctuation") << u" 三.体? "_s << QStringList{u"《三体》"_s, u"三 体"_s};
        // When no row matches, the list comes back whole, not empty.
        QTest::newRow("nothing matches") << u"流浪地球"_s << all;
        // Case, blank and hyphen are ignored, so "jay chou" finds "Jay-Chou" in the subtitle
        // although the title is "Song".
        QTest::newRow("music subtitle counts") << u"jay chou"_s << QStringList{u"Song"_s};
    }
    void keywordNarrowsButNeverEmpties()
    {
        QFETCH(QString, keyword);
        QFETCH(QStringList, kept);
        const QList<MediaSearchItem> items{titled(u"vod"_s, u"《三体》"_s), titled(u"vod"_s, u"三 体"_s),
                                           titled(u"vod"_s, u"球状闪电"_s),
                                           titled(u"music"_s, u"Song"_s, u"Jay-Chou"_s)};
        QStringList titles;
        for (const MediaSearchItem &item : SearchMediaTool::filterByKeyword(items, keyword))
            titles << item.title;
        QCOMPARE(titles, kept);
    }

    void failedLibrariesAreCounted_data()
    {
        QTest::addColumn<QList<int>>("broken"); // 0 fine, 1 HTML 200, 2 401 for ever, 3 cut body, 4 no hits
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("hits");
        // Libraries 0 and 2 give one hit each. The failed one still counts among the 3 searched
        // and is named at the end of the message.
        QTest::newRow("one answers HTML")
            << QList<int>{0, 1, 0} << true << u"已在 3 个资源库中搜索“x”，找到 2 个结果，1 个资源库搜索失败。"_s << 2;
        // The search fails as a whole when no library answered; one usable answer, even without
        // hits, makes it a success.
        QTest::newRow("all fail") << QList<int>{1, 2, 3} << false
                                  << u"所有资源库搜索失败，请检查资源库连接或账号状态。"_s << 0;
        QTest::newRow("no hits, no failures") << QList<int>{4, 4, 4} << true << u"没有在当前资源库中找到“x”。"_s << 0;
        QTest::newRow("no hits, one failure")
            << QList<int>{4, 3, 4} << true << u"没有在当前资源库中找到“x”，1 个资源库搜索失败。"_s << 0;
    }
    void failedLibrariesAreCounted()
    {
        QFETCH(QList<int>, broken);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(int, hits);
        EmbyRig rig;
        for (int i = 0; i < broken.size(); ++i) {
            FakeMediaBrowserServer &fake = rig.server(FakeMediaBrowserServer::Flavor::Emby, QString::number(i),
                                                      QJsonArray{movie(u"v"_s + QString::number(i), u"X"_s)});
            FixtureServer &server = fake.server();
            switch (broken[i]) {
            // Status 200 is not enough: a body that is not JSON makes the library a failed one.
            case 1:
                server.route(
                    "GET", u"/emby/Users/*"_s,
                    FixtureResponse::text("<html><body>Sign in</body></html>").withHeader("Content-Type", "text/html"));
                break;
            // Signing in again cannot help, since each GET is refused anew.
            case 2:
                server.route("GET", u"/emby/Users/*"_s, FixtureResponse::text("Unauthorized", 401));
                break;
            // Received whole, this text would be one hit; cut off, it must count as a failure.
            case 3:
                server.route("GET", u"/emby/Users/*"_s,
                             FixtureResponse::json(R"({"Items":[{"Id":"v","Name":"X","Type":"Movie"}]})")
                                 .cutOff(FixtureResponse::Cut::ShortBody));
                break;
            // An item without an id is no hit, but the library did answer, so it is not counted as
            // failed.
            case 4:
                fake.setSearchItems(QJsonArray{QJsonObject{{u"Name"_s, u"no id"_s}, {u"Type"_s, u"Movie"_s}}});
                break;
            default:
                break;
            }
        }
        SearchMediaTool tool(rig.deps());
        const AiToolResult r = run(tool, obj(R"({"media_type":"vod","keyword":"x"})"));
        QCOMPARE(r.success, success);
        QCOMPARE(r.message, message);
        // The result is there in each of these rows, even when all libraries failed, so the
        // library count can be read.
        QVERIFY(resultOf(r));
        QCOMPARE(resultOf(r)->libraryCount, 3);
        QCOMPARE(resultOf(r)->items.size(), hits);
    }
};

TEST_CLASS(SearchMediaToolTest);

#include "tst_searchmediatool.moc"
