/*
 * Plays book chapters through the real shared player and counts the track requests the fake server
 * receives, which tells a seek in a loaded track from a new fetch. ChapterRig builds the player
 * first, then the book service on top of it, and opens a play session whose detail is passed to
 * playBook. Music is a second owner of the same player, and taking it over is how the tests
 * interrupt a book. Playback runs in real time, so the checks wait for positions and mostly
 * compare against bounds.
 */
#include "bookrig.h"

#include "music/audioplayerservice.h"
#include "core/i18n/translate.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The real shared player (libmpv, no sound device) and the book's tracks served by the fake.
struct ChapterRig
{
    std::unique_ptr<AudioPlayerService> audio;
    std::unique_ptr<BookRig> book;
    OtherOwner music;
    AudiobookDetailBean detail;

    // The order counts: the player must exist before BookRig hands it to the service, and the
    // track audio is set before anything plays. The three tracks are announced as 20 s each, the
    // real length of the tone.
    ChapterRig()
    {
        AudioPlayerService::Deps deps;
        deps.mpvOptions = {{"ao", "null"}};
        audio = std::make_unique<AudioPlayerService>(std::move(deps));
        QCoro::waitFor(audio->init());
        audio->ensurePlayer();
        book = std::make_unique<BookRig>(audio.get(), PlayProgressReporter::Intervals::audiobookSync,
                                         QList<int>{20, 20, 20});
        book->fake.setTrackMedia(bookTone());
        music.setAudioPlayer(audio.get());
        detail = book->book();
    }
    // Both owners let go of the player before it is closed. BookRig's destructor also detaches its
    // service, so it has to run while `audio` is still alive.
    ~ChapterRig()
    {
        music.setAudioPlayer(nullptr);
        book.reset();
        audio->onClose();
    }
    AudiobookPlayerService &service() { return *book->service; }
    KPlayer *player() const { return audio->player(); }
    QString trackUrl(int n) const { return book->fake.baseUrl() + u"/public/session/ps_1/track/%1"_s.arg(n); }
    // How often track n, counted from 1, was requested. Chapter indexes start at 0, so chapter 0
    // fetches track 1.
    qsizetype gets(int n) const { return book->fake.trackRequests(u"ps_1"_s, n).size(); }
    // Waits up to 15 s for the player to be playing beyond `at`; false means it never got there.
    bool playsPast(KDuration at) const
    {
        return QTest::qWaitFor([&] { return player()->value().isPlaying() && player()->value().position() > at; },
                               15000);
    }
    // Music takes the player (a local tone).
    void playMusic()
    {
        QCoro::waitFor(audio->play(&music, {}, true, bookTone()));
        QVERIFY(playsPast(200ms));
    }
    QString chapterId() const
    {
        const auto &c = book->service->currentChapter();
        return c ? c->id : QString();
    }
};

} // namespace

// Chapters play one after another on the real shared player, fetched from the server's session
// tracks with the library's credentials.
class AudiobookChapterTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // The tone is made up front, so that making it does not eat into the first test's waiting
    // time.
    void initTestCase()
    {
        m_log = std::make_unique<LogCapture>();
        bookTone();
    }
    // The masked header has to be present as well: a log without any play link would also be free
    // of the token.
    void cleanupTestCase()
    {
        const QString all = m_log->allText();
        QVERIFY(!all.contains(kBookToken));
        QVERIFY(all.contains(u"有声书播放链接："_s));
        QVERIFY(all.contains(u"Bearer ***"_s));
    }

    void twoChaptersOfOneTrackFetchItOnceAndSeek()
    {
        ChapterRig rig;
        rig.service().playBook(rig.detail, 0);
        QVERIFY(rig.playsPast(300ms));
        QCOMPARE(rig.gets(1), 1);
        QCOMPARE(rig.book->fake.trackRequests(u"ps_1"_s, 1).first().header("Authorization"),
                 QByteArray("Bearer ") + kBookToken.toUtf8());
        // Chapter 0 is already loaded, so asking for it at 12 s is a seek and the request count
        // stays at 1.
        QCoro::waitFor(rig.service().playChapter(0, 12s));
        QTRY_VERIFY(rig.player()->value().position() >= 12s);
        QCOMPARE(rig.gets(1), 1);
        QCOMPARE(rig.chapterId(), u"1"_s);
    }

    void theSameChapterIsOpenedAgainAfterMusicTookThePlayer()
    {
        ChapterRig rig;
        rig.service().playBook(rig.detail, 0);
        QVERIFY(rig.playsPast(300ms));
        rig.playMusic();
        QVERIFY(!rig.service().isPlaying());
        QCoro::waitFor(rig.service().playChapter(0));
        QVERIFY(rig.playsPast(300ms));
        // Music replaced the loaded track, so the same chapter needs a second fetch.
        QCOMPARE(rig.gets(1), 2);
        QVERIFY(rig.audio->isOwner(&rig.service()));
    }

    void nextWrapsToTheFirstAndPreviousStaysOnTheFirst()
    {
        ChapterRig rig;
        // Index 2 is the last chapter, so next has to wrap to index 0, whose id is "1".
        rig.service().playBook(rig.detail, 2);
        QVERIFY(rig.playsPast(300ms));
        rig.service().playNextChapter();
        QTRY_COMPARE(rig.gets(1), 1);
        QCOMPARE(rig.chapterId(), u"1"_s);
        // Playing past 3 s first makes the later drop below 2 s proof of a jump back to the start.
        QVERIFY(rig.playsPast(3s));
        rig.service().playPreviousChapter();
        QTRY_VERIFY(rig.player()->value().position() < 2s);
        QCOMPARE(rig.chapterId(), u"1"_s);
        QCOMPARE(rig.gets(1), 1);
    }

    void theChapterAskedForLastIsTheOneThatPlays()
    {
        ChapterRig rig;
        rig.service().playBook(rig.detail, 2);
        QVERIFY(rig.playsPast(300ms));
        rig.book->holdLookups = true;
        rig.service().playNextChapter(); // track 1, held at the library look-up
        // playBook made the first look-up; the second shows that the next chapter is now waiting
        // inside findLibrary.
        QTRY_COMPARE(rig.book->lookups, 2);
        rig.book->holdLookups = false;
        QCoro::waitFor(rig.service().playChapter(1));
        QTRY_COMPARE(rig.player()->value().isPlaying(), true);
        QVERIFY(rig.playsPast(500ms));
        // Gives the overtaken request time to do harm. Track 1 must still not have been fetched
        // afterwards.
        QTest::qWait(300);
        QCOMPARE(rig.gets(1), 0);
        QCOMPARE(rig.gets(2), 1);
        QCOMPARE(rig.chapterId(), u"2"_s);
    }

    void aSpeedSetWhileMusicPlaysWaitsForTheNextChapter()
    {
        ChapterRig rig;
        rig.service().playBook(rig.detail, 0);
        QVERIFY(rig.playsPast(300ms));
        rig.playMusic();
        QCoro::waitFor(rig.service().setSpeed(1.5));
        QCOMPARE(rig.book->settings.getAudioPlayerSetting().speed, 1.5);
        QTest::qWait(200);
        // The new speed is saved and reported by the service, but the music keeps its own 1.0.
        QCOMPARE(rig.player()->value().speed(), 1.0);
        QCOMPARE(rig.service().speed(), 1.5);
        QCoro::waitFor(rig.service().playChapter(1));
        QTRY_COMPARE(rig.player()->value().speed(), 1.5);

        // Zero is below the range and is raised to kMinSpeed, both in the settings and in the
        // player.
        QCoro::waitFor(rig.service().setSpeed(0));
        QCOMPARE(rig.book->settings.getAudioPlayerSetting().speed, AudiobookPlayerService::kMinSpeed);
        QTRY_COMPARE(rig.player()->value().speed(), AudiobookPlayerService::kMinSpeed);
    }

    void aBookWhoseLibraryIsGoneToastsAndFetchesNothing()
    {
        ChapterRig rig;
        QStringList toasts;
        connect(&rig.book->toast, &ToastService::toastRequested, this, [&toasts](const QString &m) { toasts << m; });
        rig.book->libraryGone = true;
        rig.service().playBook(rig.detail, 1);
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first(), translate(u"query_library_fail"_s));
        QCOMPARE(rig.book->fake.trackRequests().size(), 0);
        // The chapter stays current: play tries it again.
        QCOMPARE(rig.chapterId(), u"2"_s);
    }

    void aTrackAnswered404StopsThePlayback()
    {
        ChapterRig rig;
        rig.book->fake.server().route("GET", u"/public/session/ps_1/track/2"_s, FixtureResponse::text("gone", 404));
        rig.service().playBook(rig.detail, 0);
        QVERIFY(rig.playsPast(300ms));
        QCoro::waitFor(rig.service().playChapter(1));
        QTRY_VERIFY(m_log->contains(u"播放错误 "_s));
        QTRY_VERIFY(!rig.player()->value().isPlaying());
        // Playback must stay stopped, not merely pause for a moment.
        QTest::qWait(500);
        QVERIFY(!rig.player()->value().isPlaying());
    }

    void playAfterMusicResumesTheChapterWhereItWasLeft()
    {
        ChapterRig rig;
        rig.service().playBook(rig.detail, 1);
        QVERIFY(rig.playsPast(3s));
        rig.playMusic();
        // A missing position becomes 0 and fails the next check.
        const KDuration left = rig.service().lastPosition().value_or(KDuration(0));
        QVERIFY(left >= 3s);
        // While music plays the bar shows zeros, the play icon and the saved speed; a seek does
        // nothing.
        QCOMPARE(rig.service().positionMs(), 0);
        QCOMPARE(rig.service().durationMs(), 0);
        QVERIFY(!rig.service().isPlaying());
        QCoro::waitFor(rig.service().seekIfOwner(15s));
        // The music has just begun, so a position under 10 s shows that the seek to 15 s did not
        // reach it.
        QVERIFY(rig.player()->value().position() < 10s);
        QCoro::waitFor(rig.service().togglePlay());
        // The half second below allows for an inexact seek; the upper bound excludes a much later
        // point.
        QVERIFY(rig.playsPast(left - 500ms));
        QVERIFY(rig.player()->value().position() < left + 5s);
        QCOMPARE(rig.gets(2), 2);
        QVERIFY(rig.service().ownsPlayer());
    }
};

TEST_CLASS(AudiobookChapterTest);
#include "tst_audiobookchapters.moc"
