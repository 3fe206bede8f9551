/*
 * Drives an audiobook service with a scripted player and a fake server, then reads back the
 * positions that server received. The playback cases open a track through startAt, set a position
 * on the player, notify the service and compare rig.syncs(), a list of whole seconds counted from
 * the start of the book. Two kinds of time are involved: rig.throttle is advanced by hand, while
 * requests take real time, hence the QTRY checks and the short waits before asserting that nothing
 * more came. The last test checks durationOrZero on its own.
 */
#include "bookrig.h"

#include "player/api/durationorzero.h"
#include "support/testregistry.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The listening position reaches the server through the real reporter: where in the book it is,
// at most once per window, and at once when the listener stops listening.
class AudiobookProgressTest : public QObject
{
    Q_OBJECT

    // Starts track `index` of the book and waits until it is open.
    static bool startAt(BookRig &rig, ScriptedAudioPlayer &shared, int index)
    {
        // Taken before playBook, so that only an opening caused by this call ends the wait, not
        // one from earlier in the test.
        const qsizetype before = shared.opened.size();
        rig.service->playBook(rig.book(), index);
        return QTest::qWaitFor([&] { return shared.opened.size() > before && rig.service->ownsPlayer(); }, 5000);
    }

private Q_SLOTS:
    void theServerHearsWhereInTheBookTheListenerIs_data()
    {
        QTest::addColumn<int>("chapter");
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("currentTime");
        // The tracks before it are added and the fraction is cut, not rounded: 600 + 300 + 125.9 =
        // 1025.9 gives 1025.
        QTest::newRow("third track, after 600 and 300 s") << 3 << 125.9 << 1025.0;
        QTest::newRow("second track, a hair before its end") << 2 << 299.999 << 899.0;
        QTest::newRow("first track, under a second in") << 1 << 0.99 << 0.0;
    }
    void theServerHearsWhereInTheBookTheListenerIs()
    {
        QFETCH(int, chapter);
        QFETCH(double, position);
        QFETCH(double, currentTime);
        ScriptedAudioPlayer shared;
        BookRig rig(&shared);
        // The service counts tracks from 0, the track addresses from 1.
        QVERIFY(startAt(rig, shared, chapter - 1));
        QCOMPARE(shared.opened.last(), rig.fake.baseUrl() + u"/public/session/ps_1/track/%1"_s.arg(chapter));
        shared.setPosition(position);
        // The argument stays 0 while the expected sync follows setPosition, so the reported place
        // is the player's own.
        rig.service->onPosition(KDuration(0));
        QTRY_COMPARE(rig.syncs(), QList<double>{currentTime});
    }

    void aPauseIsSentAtOnceAndNothingOlderFollows()
    {
        ScriptedAudioPlayer shared;
        BookRig rig(&shared);
        QVERIFY(startAt(rig, shared, 1));
        for (double s : {10.0, 11.0, 12.0}) {
            shared.setPosition(s);
            rig.service->onPosition(KDuration(0));
        }
        // 11 and 12 wait for the end of the window; the pause does not.
        QTRY_COMPARE(rig.syncs(), (QList<double>{610}));
        shared.setPosition(12.4, false);
        rig.service->onPlayingChanged(false);
        QTRY_COMPARE(rig.syncs(), (QList<double>{610, 612}));
        // If the pause had left the waiting 12 s in place, it would go out here as a second 612.
        rig.throttle.advance(10s);
        shared.setPosition(13, true);
        rig.service->onPosition(KDuration(0));
        // Ends the window, in case 13 s is still held back in it.
        rig.throttle.advance(10s);
        QTRY_COMPARE(rig.syncs(), (QList<double>{610, 612, 613}));
        QTest::qWait(100);
        const QList<double> sent = rig.syncs();
        QVERIFY(std::is_sorted(sent.cbegin(), sent.cend()));
        QCOMPARE(sent.size(), 3);
    }

    void theEndOfATrackSendsItsWholeLengthThenTheNextTrackOpens()
    {
        ScriptedAudioPlayer shared;
        BookRig rig(&shared);
        QVERIFY(startAt(rig, shared, 0));
        shared.setPosition(598);
        rig.service->onPosition(KDuration(0));
        shared.setPosition(599.5);
        rig.service->onPosition(KDuration(0));
        // The engine's position after the end says nothing of the track's length.
        shared.setPosition(0, false);
        rig.service->onCompleted();
        // 599.5 was still waiting; the end replaces it with the full 600 s, so 599 is never sent.
        QTRY_COMPARE(rig.syncs(), (QList<double>{598, 600}));
        QTRY_COMPARE(shared.opened.size(), 2);
        QCOMPARE(shared.opened.last(), rig.fake.baseUrl() + u"/public/session/ps_1/track/2"_s);
        QTRY_COMPARE(rig.service->currentChapter()->id, u"2"_s);
        rig.throttle.advance(10s);
        QTest::qWait(100);
        QCOMPARE(rig.syncs(), (QList<double>{598, 600}));
    }

    void musicTakingThePlayerSendsOneSyncAndKeepsThePlace()
    {
        ScriptedAudioPlayer shared;
        BookRig rig(&shared);
        QVERIFY(startAt(rig, shared, 2));
        shared.setPosition(40);
        rig.service->onPosition(KDuration(0));
        shared.setPosition(41.7);
        rig.service->onPosition(KDuration(0));
        // Once 940 has arrived, 41.7 s is the position still unsent when the music takes over.
        QTRY_COMPARE(rig.syncs(), (QList<double>{940}));
        OtherOwner music;
        music.setAudioPlayer(&shared);
        QCoro::waitFor(shared.play(&music, {}, true, u"music.mp3"_s, std::nullopt));
        QTRY_COMPARE(rig.syncs(), (QList<double>{940, 941}));
        // The kept place is relative to the track and retains its milliseconds, unlike the 941
        // sent for the book.
        QCOMPARE(rig.service->lastPosition(), std::optional<KDuration>(41700ms));
        QVERIFY(!rig.service->ownsPlayer());
        // While music plays the bar shows zeros and the saved speed.
        QCOMPARE(rig.service->positionMs(), 0);
        QCOMPARE(rig.service->speed(), 1.0);
        rig.throttle.advance(10s);
        QTest::qWait(100);
        QCOMPARE(rig.syncs().size(), 2);
        music.setAudioPlayer(nullptr);
    }

    void aChapterChosenAgainWhileItOpensIsOpenedNotSought()
    {
        ScriptedAudioPlayer shared;
        BookRig rig(&shared);
        QVERIFY(startAt(rig, shared, 0));
        rig.holdLookups = true;
        rig.service->playNextChapter();
        QTRY_COMPARE(rig.lookups, 2);
        // The player still holds track 1: a seek there would be lost.
        rig.holdLookups = false;
        QCoro::waitFor(rig.service->playChapter(1, 40s));
        QCOMPARE(rig.lookups, 3);
        QTest::qWait(100);
        // Track 1 and then track 2, once: the held lookup must not open the chapter a second time.
        QCOMPARE(shared.opened.size(), 2);
        QCOMPARE(shared.starts.last(), std::optional<KDuration>(40s));
        QCOMPARE(rig.service->currentChapter()->id, u"2"_s);
    }

    void aShortWindowStillThinsFiftyPositionsASecond()
    {
        ScriptedAudioPlayer shared;
        BookRig rig(&shared, 100ms);
        QVERIFY(startAt(rig, shared, 0));
        // 600 ms at 50 Hz.
        for (int i = 0; i < 30; ++i) {
            // Every position lies between 100 and 100.58 s, the same whole second, so the count
            // depends on the window alone.
            shared.setPosition(100 + i * 0.02);
            rig.service->onPosition(KDuration(0));
            rig.throttle.advance(20ms);
        }
        rig.throttle.advance(1s);
        QTRY_VERIFY(rig.syncs().size() >= 6);
        QTest::qWait(200);
        // 600 ms holds six windows of 100 ms, plus one sync at the edge; without thinning there
        // would be 30.
        QVERIFY2(rig.syncs().size() <= 7, qPrintable(QString::number(rig.syncs().size())));
    }

    void theUnknownLengthShowsAsZero_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("the engines' unknown length") << std::numeric_limits<qint64>::max() << qint64(0);
        QTest::newRow("KPlayer's unknown length") << qint64(0) << qint64(0);
        QTest::newRow("an hour") << qint64(3600) * 1000000 << qint64(3600) * 1000000;
    }
    void theUnknownLengthShowsAsZero()
    {
        QFETCH(qint64, micros);
        QFETCH(qint64, expected);
        QCOMPARE(durationOrZero(std::chrono::microseconds(micros)).count(), expected);
        // The same value in the player's milliseconds.
        const auto ms = std::chrono::duration_cast<KDuration>(std::chrono::microseconds(micros));
        // The largest microsecond count becomes 9223372036854775 ms, far below the largest 64-bit
        // value, so comparing with the type's maximum alone would miss it.
        QCOMPARE(durationOrZero(ms).count(), expected / 1000);
    }
};

TEST_CLASS(AudiobookProgressTest);
#include "tst_audiobookprogress.moc"
