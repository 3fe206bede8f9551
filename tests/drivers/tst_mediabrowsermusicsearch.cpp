/*
 * Checks how the music search of a signed-in Emby or Jellyfin library turns three queries, sent in
 * a fixed order, into one result. MusicSearchRig signs in against a fake server and then clears
 * the recorded requests, so a test sees search traffic only. Each test sets what the server
 * answers, runs the search, and compares the result with the requests that were sent. Throughout,
 * an empty list means the query worked and found nothing, while an unset list means the query
 * failed or never ran.
 */
#include "core/http/canceltoken.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "mediabrowserrig.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using Flavor = FakeMediaBrowserServer::Flavor;

namespace {

// Which of the three search queries a request is.
QString searchQueryKind(const FixtureRequest &r)
{
    // Artists have a path of their own. Albums and songs share the items path and differ only in
    // IncludeItemTypes, so the path has to be looked at first.
    if (r.path.endsWith(u"/Artists"_s))
        return u"artists"_s;
    const QString types = r.queryValue(u"IncludeItemTypes"_s);
    if (types == u"MusicAlbum"_s)
        return u"albums"_s;
    if (types == u"Audio"_s)
        return u"songs"_s;
    // An unexpected type is returned as it stands, so a failing comparison prints what was really
    // asked for.
    return types;
}

// Keeps the order of arrival and any repeats, so comparing with a fixed list checks order and
// number of queries at once.
QStringList searchKinds(const QList<FixtureRequest> &requests)
{
    QStringList kinds;
    for (const FixtureRequest &r : requests)
        kinds << searchQueryKind(r);
    return kinds;
}

// Writes a whole JSON answer and closes the connection.
void writeSearchAnswer(QTcpSocket *socket, const QByteArray &body)
{
    // Content-Length is the number of bytes, which a QByteArray gives directly.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the pending bytes are written, so the answer is not cut short as it could
    // be with abort().
    socket->disconnectFromHost();
}

// A signed-in library behind a driver manager, searched the way the search page does.
struct MusicSearchRig
{
    // Declared first because the manager's drivers get pointers into it: members are destroyed in
    // reverse order, so the rig outlives the manager.
    MediaBrowserRig rig;
    DriverManager manager;
    LibraryBean library;

    explicit MusicSearchRig(Flavor flavor)
        : rig(flavor)
    {
        // Has to come before the sign-in, which reaches its driver through this manager.
        registerBuiltinDrivers(manager, DriverServices{&rig.http, &rig.settings, &rig.ua, &rig.mbua});
        MusicFacade signIn(manager, rig.library());
        // The library bean returned by the login is kept, since every later search builds its
        // facade from it.
        library = *QCoro::waitFor(signIn.login()).data;
        // Forgets the sign-in traffic. Without this the exact request lists and counts in the
        // tests would be off.
        rig.fake.server().clearRequests();
    }

    QString path(const QString &rest) const { return rig.fake.prefix() + rest; }
    QString itemsPath() const { return path(u"/Users/u-alice/Items"_s); }
    // Every search query answers `answer`.
    void answerAll(const FixtureResponse &answer)
    {
        // Two routes cover three queries, because albums and songs are both asked on the items
        // path.
        rig.fake.server().route("GET", path(u"/Artists"_s), answer);
        rig.fake.server().route("GET", itemsPath(), answer);
    }
    // Blocks until the search has ended, with the event loop running meanwhile. Without a token
    // the search cannot be cancelled by the caller.
    DriverResult<MusicSearchResultBean> search(const QString &keyword, CancelTokenPtr cancel = {})
    {
        return QCoro::waitFor(MusicFacade(manager, library).searchMusic(keyword, std::move(cancel)));
    }
};

} // namespace

// The music search of Emby and Jellyfin: artists, albums and songs, one query after another.
class MediaBrowserMusicSearchTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // Lives as long as the whole class, so the check at the end covers the log of every test.
    void initTestCase() { m_log = std::make_unique<LogCapture>(); }
    // Compared with an empty string instead of tested as a bool, so a failure prints what was
    // found.
    void cleanupTestCase() { QCOMPARE(tokenInLog(*m_log), QString()); }

    // Only the album query finds something: the other lists are there, empty.
    void albumsOnly_data() { flavors(); }
    void albumsOnly()
    {
        QFETCH(Flavor, flavor);
        MusicSearchRig s(flavor);
        // Only artists and songs are emptied. The two albums expected below are the fake server's
        // own.
        s.rig.fake.setArtists({});
        s.rig.fake.setSongs({});
        // The keyword has a plus because an unescaped one in a query can be read as a space. The
        // decoded value and the raw "%2B" are both checked below.
        const DriverResult<MusicSearchResultBean> r = s.search(u"a+b"_s);
        QVERIFY(r.success);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.data->albums->size(), 2);
        QCOMPARE(r.data->albums->at(1).name, u"Diamond Life"_s);
        // The first half rules out an unset list, which would mean that the query failed.
        QVERIFY(r.data->artists && r.data->artists->isEmpty());
        QVERIFY(r.data->songs && r.data->songs->isEmpty());

        const QList<FixtureRequest> sent = s.rig.fake.server().requests();
        QCOMPARE(searchKinds(sent), (QStringList{u"artists"_s, u"albums"_s, u"songs"_s}));
        for (const FixtureRequest &q : sent) {
            QCOMPARE(q.queryValue(u"SearchTerm"_s), u"a+b"_s);
            QVERIFY(q.target.contains("SearchTerm=a%2Bb"));
            QCOMPARE(q.queryValue(u"StartIndex"_s), u"0"_s);
            QCOMPARE(q.queryValue(u"Limit"_s), u"100"_s);
            QCOMPARE(q.queryValue(u"SortBy"_s), u"SortName"_s);
            QCOMPARE(q.queryValue(u"SortOrder"_s), u"Ascending"_s);
            // The whole server is searched, not one view.
            QVERIFY(q.target.contains("ParentId&"));
            QCOMPARE(s.rig.fake.tokenOf(q), kAliceToken);
        }
        // Passes for a missing key as well as for an empty value, since a null QString equals an
        // empty one.
        QCOMPARE(sent[2].queryValue(u"Filters"_s), QString());
    }

    // A failed query leaves its list unset and the next one still runs; when nothing is left the
    // search fails with the app's own text, not the server's.
    void failedQueries_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<bool>("songsBroken"); // else every query answers 500
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            QTest::addRow("%s: all three answer 500", tag) << flavor << false;
            QTest::addRow("%s: songs answer html", tag) << flavor << true;
        }
    }
    void failedQueries()
    {
        QFETCH(Flavor, flavor);
        QFETCH(bool, songsBroken);
        MusicSearchRig s(flavor);
        if (songsBroken) {
            // Albums and songs arrive on the same route, so the handler tells them apart by type:
            // songs get a web page where JSON is expected, anything else gets one album.
            s.rig.fake.server().route("GET", s.itemsPath(), [&s](const FixtureRequest &q) -> FixtureResponse {
                if (q.queryValue(u"IncludeItemTypes"_s) == u"Audio"_s)
                    return FixtureResponse::text("<html><body>Sign in</body></html>")
                        .withHeader("Content-Type", "text/html");
                return FixtureResponse::json(
                    QJsonDocument(QJsonObject{{u"Items"_s, QJsonArray{QJsonObject{{u"Id"_s, u"al9"_s},
                                                                                  {u"Name"_s, u"Found"_s},
                                                                                  {u"Type"_s, u"MusicAlbum"_s}}}}})
                        .toJson());
            });
            s.rig.fake.server().route("GET", s.path(u"/Artists"_s), FixtureResponse::json("{\"Items\":[]}"));
        } else {
            // The text is distinctive on purpose of the message check below: none of it may reach
            // the user.
            s.answerAll(FixtureResponse::text("Internal Server Error: database locked", 500));
        }
        const DriverResult<MusicSearchResultBean> r = s.search(u"x"_s);
        // Holds for both kinds of row, as a failure in one query does not stop the ones after it.
        QCOMPARE(searchKinds(s.rig.fake.server().requests()), (QStringList{u"artists"_s, u"albums"_s, u"songs"_s}));
        if (songsBroken) {
            QVERIFY(r.success);
            // Unset and not empty, so a caller can tell a failed song query from one without hits.
            QVERIFY(!r.data->songs);
            QCOMPARE(r.data->albums->size(), 1);
            QVERIFY(r.data->artists && r.data->artists->isEmpty());
        } else {
            QVERIFY(!r.success);
            QCOMPARE(r.code, -1);
            // fail() without arguments carries the app's default text.
            QCOMPARE(r.message, DriverResult<MusicSearchResultBean>::fail().message);
            QVERIFY(!r.data);
        }
    }

    // The next query leaves only after the previous answer came back.
    void oneQueryAtATime_data() { flavors(); }
    void oneQueryAtATime()
    {
        QFETCH(Flavor, flavor);
        MusicSearchRig s(flavor);
        // Shared with the route handlers, which keep their own copies. QPointer turns null if a
        // socket is deleted, which is checked before writing to it.
        auto held = std::make_shared<QList<QPointer<QTcpSocket>>>();
        const auto hold = [held](const FixtureRequest &, QTcpSocket *socket) { held->append(socket); };
        s.rig.fake.server().streamRoute("GET", s.path(u"/Artists"_s), hold);
        s.rig.fake.server().streamRoute("GET", s.itemsPath(), hold);
        // Starts the search without waiting for it. The facade is a temporary that is gone after
        // this statement, so the task has to carry on without it.
        auto task = MusicFacade(s.manager, s.library).searchMusic(u"x"_s);
        // All three queries get this same album entry, yet each list ends up with one: the query
        // decides the list, not the entry's Type.
        const QByteArray one = R"({"Items":[{"Id":"e1","Name":"One","Type":"MusicAlbum"}]})";
        // In round n there are n requests, of which n - 1 are answered. In round 2, for example,
        // the artists are done and the album query is held.
        for (qsizetype n = 1; n <= 3; ++n) {
            QTRY_COMPARE(held->size(), n);
            // Nothing else is asked while this answer is held back.
            QTest::qWait(150);
            QCOMPARE(s.rig.fake.server().requests().size(), n);
            QVERIFY(held->last());
            writeSearchAnswer(held->last(), one);
        }
        const DriverResult<MusicSearchResultBean> r = QCoro::waitFor(std::move(task));
        QVERIFY(r.success);
        QCOMPARE(searchKinds(s.rig.fake.server().requests()), (QStringList{u"artists"_s, u"albums"_s, u"songs"_s}));
        QCOMPARE(r.data->artists->size(), 1);
        QCOMPARE(r.data->albums->size(), 1);
        QCOMPARE(r.data->songs->size(), 1);
    }

    // Cancelled while the album query runs: that query and the song query fail, the artists kept.
    void cancelledAfterTheFirst_data()
    {
        QTest::addColumn<Flavor>("flavor");
        QTest::addColumn<bool>("artistsFound");
        for (const auto &[flavor, tag] : {std::pair(Flavor::Emby, "emby"), std::pair(Flavor::Jellyfin, "jellyfin")}) {
            QTest::addRow("%s: the artists found entries", tag) << flavor << true;
            QTest::addRow("%s: the artists found nothing", tag) << flavor << false;
        }
    }
    void cancelledAfterTheFirst()
    {
        QFETCH(Flavor, flavor);
        QFETCH(bool, artistsFound);
        MusicSearchRig s(flavor);
        if (!artistsFound)
            s.rig.fake.setArtists({});
        auto token = std::make_shared<CancelToken>();
        // The delay keeps the album query open long enough for the cancel to hit it in flight.
        s.rig.fake.server().route("GET", s.itemsPath(), FixtureResponse::json("{\"Items\":[]}").withDelay(5000));
        // Cancels when the server sees the album query, not after a fixed time. As queries go one
        // by one, the artists are complete by then.
        QObject::connect(&s.rig.fake.server(), &FixtureServer::requestReceived, token.get(),
                         [token](const FixtureRequest &q) {
                             if (searchQueryKind(q) == u"albums"_s)
                                 token->cancel();
                         });
        const DriverResult<MusicSearchResultBean> r = s.search(u"x"_s, token);
        // The song query is not sent at all.
        QCOMPARE(searchKinds(s.rig.fake.server().requests()), (QStringList{u"artists"_s, u"albums"_s}));
        // Artists that were found are enough for a success. An empty artist list beside two failed
        // queries is not.
        QCOMPARE(r.success, artistsFound);
        if (artistsFound) {
            QCOMPARE(r.data->artists->size(), 3);
            QVERIFY(!r.data->albums);
            QVERIFY(!r.data->songs);
        } else {
            QCOMPARE(r.message, DriverResult<MusicSearchResultBean>::fail().message);
        }
    }
};

TEST_CLASS(MediaBrowserMusicSearchTest);

#include "tst_mediabrowsermusicsearch.moc"
