/*
 * Opens detail pages of one book and checks the header values, where play starts, which chapter is
 * marked and how failures show. DetailRig joins the real shared player, the book service and the
 * fake server, and hands each AudiobookDetailCtr its dependencies. A test sets the session first,
 * calls open(), waits for settled() and then reads the state or plays. The player service outlives
 * the pages, so a second page can pick up a book the first one started. Track, session and look-up
 * requests are counted to show what was really asked for.
 */
#include "audiobook/detail/audiobookdetailctr.h"
#include "audiobook/list/audiobooklistctr.h"
#include "bookrig.h"
#include "core/i18n/translate.h"
#include "core/util/textformat.h"
#include "music/audioplayerservice.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QSignalSpy>
#include <QTest>

#include <ctime>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kPlayPath = u"/api/items/li_1/play"_s;

// The fake's session of li_1 with the facts, people and tags of a real book; the second file
// has no size, the year is unknown.
QJsonObject richSession(double startTime, qint64 startedAt = 1709597049000)
{
    QJsonObject s = FakeAudiobookshelfServer::session(u"ps_1"_s, u"li_1"_s, {600, 300, 900}, startTime);
    QJsonObject meta = s.value(u"mediaMetadata"_s).toObject();
    meta.insert(u"publishedYear"_s, u""_s);
    meta.insert(u"language"_s, u"zh"_s);
    meta.insert(u"description"_s, u"<b>not markup</b>"_s);
    meta.insert(u"authors"_s, QJsonArray{QJsonObject{{u"id"_s, u"a1"_s}, {u"name"_s, u"Ann"_s}}});
    meta.insert(u"narrators"_s, QJsonArray{u"X"_s});
    meta.insert(u"tags"_s, QJsonArray{u"童话"_s});
    meta.insert(u"genres"_s, QJsonArray{u"X"_s});
    meta.insert(u"series"_s, QJsonArray{QJsonObject{{u"id"_s, u"se1"_s}, {u"name"_s, u"Saga"_s}}});
    s.insert(u"mediaMetadata"_s, meta);
    s.insert(u"startedAt"_s, startedAt);
    QJsonObject item = s.value(u"libraryItem"_s).toObject();
    QJsonObject media = item.value(u"media"_s).toObject();
    QJsonArray files = media.value(u"audioFiles"_s).toArray();
    QJsonObject second = files[1].toObject();
    QJsonObject fileMeta = second.value(u"metadata"_s).toObject();
    // Size 0 stands for unknown: this track gets no size text, and the book's total of 4000 is the
    // sum of the other two files.
    fileMeta.insert(u"size"_s, 0);
    second.insert(u"metadata"_s, fileMeta);
    files[1] = second;
    media.insert(u"audioFiles"_s, files);
    item.insert(u"media"_s, media);
    s.insert(u"libraryItem"_s, item);
    return s;
}

// 150 s of a tone, the audio of every track.
QString longTone()
{
    return FfmpegMedia::make(u"detail-tone.mp3"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=440:d=150"_s});
}

// The real shared player (libmpv, no sound device), the book rig and the detail controllers made
// as the route makes them.
struct DetailRig
{
    std::unique_ptr<AudioPlayerService> audio;
    std::unique_ptr<BookRig> rig;
    OtherOwner music;
    QList<QPair<QString, QVariantMap>> pushed;

    // The default of 1025 s lies in the third track: 600 + 300 = 900, which leaves 125 s.
    explicit DetailRig(double startTime = 1025)
    {
        AudioPlayerService::Deps deps;
        deps.mpvOptions = {{"ao", "null"}};
        audio = std::make_unique<AudioPlayerService>(std::move(deps));
        QCoro::waitFor(audio->init());
        audio->ensurePlayer();
        rig = std::make_unique<BookRig>(audio.get(), PlayProgressReporter::Intervals::audiobookSync,
                                        QList<int>{600, 300, 900});
        // Replaces the plain session BookRig set for the same book, so it has to come after the
        // rig is built.
        rig->fake.setSession(u"li_1"_s, richSession(startTime));
        rig->fake.setTrackMedia(longTone());
        music.setAudioPlayer(audio.get());
    }
    // The music owner lets go first, then the book rig detaches its service, and the player closes
    // last.
    ~DetailRig()
    {
        music.setAudioPlayer(nullptr);
        rig.reset();
        audio->onClose();
    }

    // The callbacks capture this rig and the controller keeps a plain pointer to the service, so a
    // controller must be destroyed before the rig. The tests get this by declaring the rig first.
    AudiobookDetailCtr::Deps deps()
    {
        AudiobookDetailCtr::Deps d;
        d.drivers = &rig->drivers;
        d.findLibrary = [this](qint64 id) -> QCoro::Task<std::optional<LibraryBean>> {
            ++rig->lookups;
            if (rig->libraryGone || id != rig->library.idValue())
                co_return std::nullopt;
            // A copy: GCC 12 moves from a member named in co_return.
            std::optional<LibraryBean> found = rig->library;
            co_return found;
        };
        // Records the route and its arguments and reports success without opening a page.
        d.navigate = [this](const QString &route, const QVariantMap &args) {
            pushed << qMakePair(route, args);
            return true;
        };
        d.player = rig->service.get();
        return d;
    }
    // A detail page of li_1 opened: its own controller (each test opening is a new page).
    std::unique_ptr<AudiobookDetailCtr> open()
    {
        auto ctr = std::make_unique<AudiobookDetailCtr>(deps(), rig->library.idValue(), u"li_1"_s);
        // Starts the loading without waiting for it; callers use settled() before they read
        // anything.
        ctr->initData();
        return ctr;
    }
    // True as soon as loading is over, whether it ended well or with an error, so the status needs
    // its own check.
    static bool settled(AudiobookDetailCtr *ctr)
    {
        return QTest::qWaitFor([ctr] { return ctr->state().status != KStatusType::LOADING; }, 10000);
    }
    AudiobookPlayerService &service() { return *rig->service; }
    KPlayer *player() const { return audio->player(); }
    qsizetype gets(int n) const { return rig->fake.trackRequests(u"ps_1"_s, n).size(); }
    // Each play request for the book opens a session, so this tells whether a page asked the
    // server or used what the player holds.
    qsizetype sessions() const { return rig->fake.requestsTo(kPlayPath).size(); }
    KDuration position() const { return player()->value().position(); }
    bool playsPast(KDuration at) const
    {
        return QTest::qWaitFor([&] { return player()->value().isPlaying() && position() > at; }, 20000);
    }
};

} // namespace

// The book detail: what its header shows, where play and continue go, and the chapter mark.
class AudiobookDetailCtrTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<LogCapture>();
        longTone();
    }
    void cleanupTestCase() { QVERIFY(!m_log->allText().contains(kBookToken)); }

    void aBookNeverPlayedPlaysTrackOneFromItsStart()
    {
        DetailRig d(0);
        auto ctr = d.open();
        QVERIFY(DetailRig::settled(ctr.get()));
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        const QVariantMap book = ctr->bookValue();
        QCOMPARE(book.value(u"played"_s).toBool(), false);
        QCOMPARE(book.value(u"lastPlay"_s).toString(), QString());
        QCOMPARE(book.value(u"playToName"_s).toString(), QString());
        // The two numbers are the track index and the seconds within that track.
        QVERIFY(m_log->contains(u"有声书上次播放记录: 0  0"_s));
        ctr->play();
        QVERIFY(d.playsPast(300ms));
        QCOMPARE(d.gets(1), 1);
        QCOMPARE(d.gets(3), 0);
        // An upper bound, since a start at a later point would also satisfy playsPast.
        QVERIFY(d.position() < 10s);
        QCOMPARE(ctr->playingIndex(), 0);
    }

    void aResumedBookShowsAndContinuesItsLastPoint()
    {
        const QByteArray oldTz = qgetenv("TZ");
        // The last play time is shown in local time, so the zone is pinned: the fixture's 00:04:09
        // UTC reads 08:04:09 at UTC+8. tzset makes the C library read the variable again.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        DetailRig d(1025);
        auto ctr = d.open();
        QVERIFY(DetailRig::settled(ctr.get()));
        const QVariantMap book = ctr->bookValue();
        QCOMPARE(book.value(u"played"_s).toBool(), true);
        QCOMPARE(book.value(u"playToName"_s).toString(), u"part3.mp3"_s);
        // 1025 - 900 = 125 s, which is 2 minutes and 5 seconds.
        QCOMPARE(book.value(u"playToTime"_s).toString(), u"00:02:05"_s);
        QCOMPARE(book.value(u"lastPlay"_s).toString(), u"2024-3-5 08:04:09"_s);
        // A null value means the variable was not set at all, which is different from set but
        // empty.
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        QVERIFY(m_log->contains(u"有声书上次播放记录: 2  125"_s));
        // An empty year has no chip; the second track has no size line.
        QCOMPARE(book.value(u"facts"_s).toStringList(), (QStringList{u"zh"_s, u"00:30:00"_s, formatBytes(4000)}));
        const QVariantList tracks = book.value(u"tracks"_s).toList();
        QCOMPARE(tracks.size(), 3);
        QCOMPARE(tracks[0].toMap().value(u"sizeText"_s).toString(), formatBytes(1000));
        QCOMPARE(tracks[1].toMap().value(u"sizeText"_s).toString(), QString());
        // Times run within the track, not the book: 900 s is 00:15:00, starting from zero.
        QCOMPARE(tracks[2].toMap().value(u"timeText"_s).toString(), u"00:00:00 - 00:15:00"_s);

        ctr->play();
        QVERIFY(d.playsPast(125s));
        QCOMPARE(d.gets(3), 1);
        // Resuming goes straight to the third track without fetching the first.
        QCOMPARE(d.gets(1), 0);
        QVERIFY(d.position() < 140s);
        QCOMPARE(ctr->playingIndex(), 2);
    }

    void theBookThePlayerHoldsGoesOnWhereItIs()
    {
        DetailRig d(1025);
        auto first = d.open();
        QVERIFY(DetailRig::settled(first.get()));
        // Chapter 1 is chosen on purpose to differ from the recorded point in chapter 2, so a
        // wrong jump back would show as a fetch of track 3.
        first->playChapter(1);
        QVERIFY(d.playsPast(3s));
        // Closing the page does not stop the book; the service goes on holding it.
        first.reset();

        // A new page of the held book asks the server nothing and shows the player's record.
        auto ctr = d.open();
        QVERIFY(DetailRig::settled(ctr.get()));
        QCOMPARE(d.sessions(), 1);
        QVERIFY(ctr->playerHoldsBook());
        QCOMPARE(ctr->book().sessionId, d.service().book()->sessionId);
        QCOMPARE(ctr->playingIndex(), 1);

        // While it plays: nothing, not back to the record's point (track 3 at 125 s).
        const KDuration before = d.position();
        ctr->play();
        // Continues from `before`, so a restart of the chapter would be noticed by the wait or by
        // the fetch counts below.
        QVERIFY(d.playsPast(before + 1s));
        QCOMPARE(d.gets(3), 0);
        QCOMPARE(d.gets(2), 1);

        // Paused: it plays on from there.
        QCoro::waitFor(d.player()->pause());
        QTRY_VERIFY(!d.player()->value().isPlaying());
        const KDuration paused = d.position();
        ctr->play();
        QVERIFY(d.playsPast(paused));
        QVERIFY(d.position() < paused + 5s);
        // Still one fetch: resuming from a pause reuses the loaded track.
        QCOMPARE(d.gets(2), 1);

        // Music took the player: the chapter again, from where it was left.
        QCoro::waitFor(d.audio->play(&d.music, {}, true, longTone()));
        QTRY_VERIFY(!d.service().ownsPlayer());
        const KDuration left = d.service().lastPosition().value_or(KDuration(0));
        QVERIFY(left >= 3s);
        ctr->play();
        QTRY_VERIFY(d.service().ownsPlayer());
        QVERIFY(d.playsPast(left));
        // After the music the track has to be loaded again, which makes two fetches in all.
        QCOMPARE(d.gets(2), 2);
        QCOMPARE(d.gets(3), 0);
        QVERIFY(d.position() < left + 5s);
    }

    void theMarkFollowsThePlayer()
    {
        DetailRig d(0);
        auto ctr = d.open();
        QVERIFY(DetailRig::settled(ctr.get()));
        // The page is loaded but nothing plays, so no chapter is marked.
        QCOMPARE(ctr->playingIndex(), -1);
        QSignalSpy marks(ctr.get(), &AudiobookDetailCtr::playingIndexChanged);
        ctr->playChapter(0);
        QTRY_COMPARE(ctr->playingIndex(), 0);
        d.service().playNextChapter();
        QTRY_COMPARE(ctr->playingIndex(), 1);
        // At least two, for 0 and 1; a change in between is allowed.
        QVERIFY(marks.size() >= 2);
        // Another book's chapter of the same track id marks nothing.
        AudiobookDetailBean other = ctr->book();
        // Session and tracks stay the same, so the book id is the sole difference the mark can go
        // by.
        other.id = u"li_2"_s;
        d.service().playBook(other, 1);
        QTRY_COMPARE(ctr->playingIndex(), -1);
    }

    // The key is the group name, a dot, and the filter text in Base64 with percent escapes. "a1"
    // encodes to `YTE=`, and its equals sign becomes `%3D`; the plus sign in the tag's code
    // becomes `%2B`.
    void chipsOpenTheFilteredList_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("key");
        QTest::newRow("tag by name") << 4 << u"童话"_s << u"tags.56ul6K%2Bd"_s;
        QTest::newRow("series by id") << 5 << u"se1"_s << u"series.c2Ux"_s;
        QTest::newRow("author by id") << 1 << u"a1"_s << u"authors.YTE%3D"_s;
    }
    void chipsOpenTheFilteredList()
    {
        QFETCH(int, type);
        QFETCH(QString, filter);
        QFETCH(QString, key);
        DetailRig d(0);
        // Gives the list page the entries that the chips refer to by id or name.
        d.rig->fake.setFilterData(
            u"lib-books"_s,
            QJsonObject{{u"authors"_s, QJsonArray{QJsonObject{{u"id"_s, u"a1"_s}, {u"name"_s, u"Ann"_s}}}},
                        {u"tags"_s, QJsonArray{u"童话"_s}},
                        {u"series"_s, QJsonArray{QJsonObject{{u"id"_s, u"se1"_s}, {u"name"_s, u"Saga"_s}}}}});
        auto ctr = d.open();
        QVERIFY(DetailRig::settled(ctr.get()));
        ctr->openList(type, filter);
        QCOMPARE(d.pushed.size(), 1);
        QCOMPARE(d.pushed[0].first, u"/audiobook_list"_s);
        const QVariantMap args = d.pushed[0].second;
        QCOMPARE(args.value(u"libraryId"_s).toLongLong(), d.rig->library.idValue());
        QCOMPARE(args.value(u"librariesId"_s).toString(), u"lib-books"_s);
        QCOMPARE(args.value(u"filterType"_s).toInt(), type);
        QCOMPARE(args.value(u"filter"_s).toString(), filter);

        AudiobookListCtr::Deps listDeps;
        listDeps.drivers = &d.rig->drivers;
        listDeps.findLibrary = d.deps().findLibrary;
        // Built from the pushed arguments, not from the test's own values, so the two pages must
        // agree on names and types.
        AudiobookListCtr list(listDeps, args.value(u"libraryId"_s).toLongLong(),
                              args.value(u"librariesId"_s).toString(), args.value(u"filterType"_s).toInt(),
                              args.value(u"filter"_s).toString());
        list.initData();
        QTRY_VERIFY(!d.rig->fake.requestsTo(u"/api/libraries/lib-books/items"_s).isEmpty());
        QCOMPARE(list.currentFilter()->key, key);
        QCOMPARE(d.rig->fake.requestsTo(u"/api/libraries/lib-books/items"_s).first().queryValue(u"filter"_s), key);
    }

    void failuresShowTheirError()
    {
        DetailRig d(0);
        d.rig->libraryGone = true;
        auto ctr = d.open();
        QVERIFY(DetailRig::settled(ctr.get()));
        QCOMPARE(ctr->state().status, KStatusType::ERROR);
        QCOMPARE(ctr->state().errorMessage.value_or(QString()), translate(u"query_library_fail"_s));
        // The library look-up comes first; when it fails, no play session is requested.
        QCOMPARE(d.sessions(), 0);
        // The retry looks the record up again.
        d.rig->libraryGone = false;
        QJsonObject noTracks = richSession(0);
        noTracks.remove(u"audioTracks"_s);
        d.rig->fake.setSession(u"li_1"_s, noTracks);
        // Goes through the look-up and the session request again, now reaching the server for the
        // first time.
        ctr->retry();
        QVERIFY(DetailRig::settled(ctr.get()));
        QCOMPARE(d.sessions(), 1);
        // A session without tracks: the plain error (the view says "server_error").
        QCOMPARE(ctr->state().status, KStatusType::ERROR);
        QVERIFY(!ctr->state().errorMessage);
        ctr->play();
        // Time for a wrongly started playback to show; the service must not have taken the book.
        QTest::qWait(100);
        QVERIFY(!d.service().book());
    }
};

TEST_CLASS(AudiobookDetailCtrTest);
#include "tst_audiobookdetail.moc"
