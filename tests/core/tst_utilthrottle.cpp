/*
 * Checks that a keyed throttle runs the first call for a key at once and holds later ones back
 * until that key's window ends. The answer of throttle() is true for a call that was held back and
 * false for one that ran, so the tests compare both the answers and a record the actions write.
 * Tests about calls inside one window use a window far longer than the test, those about its end
 * use a short one and poll with QTRY_ macros, which keep the event loop running. The last two
 * tests replace real time with a manual clock moved by advance().
 */
#include "core/async/throttleutil.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Long enough that no window ends while a test is still making its calls.
constexpr auto kLongWindow = 60s;
// Short windows for the tests that wait for a window to end.
constexpr auto kShortWindow = 20ms;
} // namespace

class ThrottleUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a sequence of keys with the expected answers, position by position, so both
    // lists must have the same length.
    void callsWithinOneWindow_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<bool>>("dropped");
        QTest::newRow("same key thrice") << QStringList{u"a"_s, u"a"_s, u"a"_s} << QList<bool>{false, true, true};
        QTest::newRow("two keys interleaved")
            << QStringList{u"a"_s, u"b"_s, u"a"_s, u"b"_s} << QList<bool>{false, false, true, true};
        QTest::newRow("keys differ in case") << QStringList{u"play"_s, u"Play"_s} << QList<bool>{false, false};
        // One key is a prefix of the other, so this fails if keys are matched by anything less
        // than the whole string.
        QTest::newRow("item ids as keys")
            << QStringList{u"3&10"_s, u"3&1"_s, u"3&10"_s} << QList<bool>{false, false, true};
        // A null QString holds its window like other keys: the first call runs and the second is
        // dropped.
        QTest::newRow("empty key is a key") << QStringList{QString(), QString()} << QList<bool>{false, true};
    }
    void callsWithinOneWindow()
    {
        QFETCH(QStringList, keys);
        QFETCH(QList<bool>, dropped);
        ThrottleUtil throttle;
        QList<int> ran;
        QList<bool> answers;
        // The index identifies the call, so the record shows which calls ran and in what order,
        // not only how many.
        for (int i = 0; i < keys.size(); ++i)
            answers << throttle.throttle(keys.at(i), kLongWindow, [&ran, i] { ran << i; });
        QCOMPARE(answers, dropped);
        // The calls that ran are those not dropped: answers {false, false, true, true} give the
        // indexes {0, 1}.
        QList<int> expectedRan;
        for (int i = 0; i < dropped.size(); ++i) {
            if (!dropped.at(i))
                expectedRan << i;
        }
        QCOMPARE(ran, expectedRan);
    }

    void droppedCallsAreNotPostponedAndTheWindowEnds()
    {
        ThrottleUtil throttle;
        QStringList ran;
        QVERIFY(!throttle.throttle(u"k"_s, kShortWindow, [&] { ran << u"first"_s; }));
        QVERIFY(throttle.throttle(u"k"_s, kShortWindow, [&] { ran << u"second"_s; }));
        QVERIFY(throttle.throttle(u"k"_s, kShortWindow, [&] { ran << u"third"_s; }));
        // The three calls above must fit into the 20 ms window. From here the test waits for the
        // key to be released, giving a wrongly postponed call the time to show up in the record.
        QTRY_VERIFY(!throttle.isHeld(u"k"_s));
        QCOMPARE(ran, QStringList{u"first"_s});
        // An ended window leaves no entry behind, so the count returns to zero without another
        // call for the key.
        QCOMPARE(throttle.heldCount(), 0);

        QVERIFY(!throttle.throttle(u"k"_s, kShortWindow, [&] { ran << u"after"_s; }));
        QCOMPARE(ran, (QStringList{u"first"_s, u"after"_s}));
    }

    // With a window of zero or less every call runs, even two in a row, and the key is not held
    // afterwards.
    void nonPositiveWindowNeverHolds()
    {
        ThrottleUtil throttle;
        int runs = 0;
        QVERIFY(!throttle.throttle(u"k"_s, 0ms, [&] { ++runs; }));
        QVERIFY(!throttle.throttle(u"k"_s, -5ms, [&] { ++runs; }));
        QCOMPARE(runs, 2);
        QVERIFY(!throttle.isHeld(u"k"_s));
    }

    // Call 1 runs at once and opens the window. Calls 2 to 5 are dropped, each replacing the one
    // kept before, so 5 is what runs at the end of the window.
    void trailingCallRunsOnceAtWindowEnd()
    {
        ThrottleUtil throttle;
        QList<int> ran;
        bool droppedInsideTrailing = false;
        for (int i = 1; i <= 5; ++i) {
            // The loop counter is captured by value because the kept call runs from the event
            // loop, long after the loop has ended.
            throttle.throttle(
                u"progress"_s, kShortWindow,
                [&, i] {
                    ran << i;
                    // The trailing call opens a new window: a call made right after it is held back.
                    if (i == 5)
                        droppedInsideTrailing = throttle.throttle(u"progress"_s, kShortWindow, [&] { ran << 6; });
                },
                ThrottleUtil::Trailing::Yes);
        }
        QCOMPARE(ran, QList<int>{1});
        QVERIFY(throttle.hasPending(u"progress"_s));

        // Only the latest dropped call runs.
        QTRY_COMPARE(ran, (QList<int>{1, 5}));
        QVERIFY(droppedInsideTrailing);
        // Call 5 opened a second window, and call 6 was made in it without Trailing::Yes. Waiting
        // for that window to end shows that 6 was dropped for good.
        QTRY_VERIFY(!throttle.isHeld(u"progress"_s));
        QCOMPARE(ran, (QList<int>{1, 5}));
    }

    void leadingOnlyCallDoesNotReplaceKeptTrailingCall()
    {
        ThrottleUtil throttle;
        QStringList ran;
        throttle.throttle(u"k"_s, kShortWindow, [&] { ran << u"start"_s; });
        throttle.throttle(
            u"k"_s, kShortWindow, [&] { ran << u"kept"_s; }, ThrottleUtil::Trailing::Yes);
        throttle.throttle(u"k"_s, kShortWindow, [&] { ran << u"dropped"_s; });
        // The kept call opens a window of its own, so the key is released only after both windows
        // have ended and the kept call has run.
        QTRY_VERIFY(!throttle.isHeld(u"k"_s));
        QCOMPARE(ran, (QStringList{u"start"_s, u"kept"_s}));
    }

    // The two answers mean different things: flush() tells whether a kept call was run, cancel()
    // whether there was a window to end. Without a kept call flush() therefore answers false and
    // cancel() true.
    void flushAndCancel_data()
    {
        QTest::addColumn<bool>("useFlush");
        QTest::addColumn<bool>("withTrailing");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("ranBeforeNext");
        QTest::newRow("flush runs the kept call") << true << true << true << QStringList{u"1"_s, u"2"_s};
        QTest::newRow("flush without a kept call") << true << false << false << QStringList{u"1"_s};
        QTest::newRow("cancel drops the kept call") << false << true << true << QStringList{u"1"_s};
        QTest::newRow("cancel without a kept call") << false << false << true << QStringList{u"1"_s};
    }
    void flushAndCancel()
    {
        QFETCH(bool, useFlush);
        QFETCH(bool, withTrailing);
        QFETCH(bool, answer);
        QFETCH(QStringList, ranBeforeNext);
        ThrottleUtil throttle;
        QStringList ran;
        // The long window cannot end by itself during the test, so a released key below is the
        // work of flush() or cancel().
        throttle.throttle(u"k"_s, kLongWindow, [&] { ran << u"1"_s; });
        const auto trailing = withTrailing ? ThrottleUtil::Trailing::Yes : ThrottleUtil::Trailing::No;
        throttle.throttle(
            u"k"_s, kLongWindow, [&] { ran << u"2"_s; }, trailing);

        // The record is compared without waiting, so flush() has to run the kept call before it
        // returns. Unlike a kept call at a window's natural end, this one opens no new window.
        QCOMPARE(useFlush ? throttle.flush(u"k"_s) : throttle.cancel(u"k"_s), answer);
        QCOMPARE(ran, ranBeforeNext);
        QVERIFY(!throttle.isHeld(u"k"_s));
        QVERIFY(!throttle.hasPending(u"k"_s));

        // The window is over: the next call runs at once, and nothing else runs after it.
        QVERIFY(!throttle.throttle(u"k"_s, kShortWindow, [&] { ran << u"next"_s; }));
        QTRY_VERIFY(!throttle.isHeld(u"k"_s));
        QCOMPARE(ran, ranBeforeNext + QStringList{u"next"_s});
    }

    void flushAndCancelLeaveOtherKeys()
    {
        ThrottleUtil throttle;
        QStringList ran;
        throttle.throttle(u"a"_s, kLongWindow, [] {});
        throttle.throttle(u"b"_s, kLongWindow, [] {});
        throttle.throttle(
            u"b"_s, kLongWindow, [&] { ran << u"b"_s; }, ThrottleUtil::Trailing::Yes);
        QVERIFY(throttle.flush(u"b"_s));
        QVERIFY(!throttle.cancel(u"missing"_s));
        QVERIFY(!throttle.flush(u"missing"_s));
        QVERIFY(throttle.isHeld(u"a"_s));
        QCOMPARE(ran, QStringList{u"b"_s});
    }

    // The window is open before the action starts. Otherwise an action that throttles its own key
    // would run again inside itself.
    void actionThatCallsBackIsThrottled()
    {
        ThrottleUtil throttle;
        int inner = 0;
        bool innerDropped = false;
        throttle.throttle(u"k"_s, kLongWindow,
                          [&] { innerDropped = throttle.throttle(u"k"_s, kLongWindow, [&] { ++inner; }); });
        QVERIFY(innerDropped);
        QCOMPARE(inner, 0);
    }

    // An exception from a call that runs at once passes through throttle() to the caller. The
    // window stays open, so a failing action is not retried at full speed.
    void throwingActionReachesCallerAndKeepsKey()
    {
        ThrottleUtil throttle;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 throttle.throttle(u"k"_s, kLongWindow, [] { throw std::runtime_error("boom"); }));
        QVERIFY(throttle.isHeld(u"k"_s));
        int runs = 0;
        QVERIFY(throttle.throttle(u"k"_s, kLongWindow, [&] { ++runs; }));
        QCOMPARE(runs, 0);
    }

    // A kept call runs from the event loop, where no caller can catch its exception. It has to end
    // up in the log, and the key must still be released.
    void throwingTrailingCallIsLoggedNotFatal()
    {
        LogCapture log;
        ThrottleUtil throttle;
        throttle.throttle(u"k"_s, kShortWindow, [] {});
        throttle.throttle(
            u"k"_s, kShortWindow, [] { throw std::runtime_error("late boom"); }, ThrottleUtil::Trailing::Yes);
        QTRY_VERIFY(log.contains(u"ThrottleUtil"_s));
        QTRY_VERIFY(!throttle.isHeld(u"k"_s));
    }

    void destroyingWithKeptCallRunsNothing()
    {
        int runs = 0;
        {
            ThrottleUtil throttle;
            throttle.throttle(u"k"_s, kShortWindow, [] {});
            throttle.throttle(
                u"k"_s, kShortWindow, [&] { ++runs; }, ThrottleUtil::Trailing::Yes);
        }
        // A timer of the destroyed throttle must not fire into it.
        ThrottleUtil other;
        // This window has the same length but starts later, so by its end the destroyed throttle's
        // window would have ended too. Waiting for it gives a leftover timer its chance to fire.
        other.throttle(u"k"_s, kShortWindow, [] {});
        QTRY_VERIFY(!other.isHeld(u"k"_s));
        QCOMPARE(runs, 0);
    }

    // With the manual clock only advance() ends windows: in the order they end, and those that
    // end together in the order they opened, each kept call opening its key's next window.
    void aManualClockEndsWindowsInOrder()
    {
        ThrottleUtil throttle(ThrottleUtil::Clock::Manual);
        QStringList ran;
        // Every call asks to be kept when dropped. The name is copied into the action, since a
        // kept one runs during a later advance().
        const auto call = [&](const QString &key, std::chrono::milliseconds window, const QString &name) {
            return throttle.throttle(
                key, window, [&ran, name] { ran << name; }, ThrottleUtil::Trailing::Yes);
        };
        QVERIFY(!call(u"a"_s, 3s, u"a at 0"_s));
        throttle.advance(1s);
        QVERIFY(!call(u"b"_s, 2s, u"b at 1"_s));
        QVERIFY(call(u"b"_s, 2s, u"b kept"_s));
        QVERIFY(call(u"a"_s, 3s, u"a kept"_s));
        QVERIFY(!call(u"c"_s, 1s, u"c at 1"_s));
        QVERIFY(call(u"c"_s, 1s, u"c kept"_s));
        // The clock now stands at 1.999 s, one millisecond before the window of c ends, so no kept
        // call may have run yet.
        throttle.advance(999ms);
        QCOMPARE(ran, (QStringList{u"a at 0"_s, u"b at 1"_s, u"c at 1"_s}));
        QVERIFY(throttle.isHeld(u"c"_s));

        // One step past several ends: c at 2 s, then a and b at 3 s, a having opened first.
        throttle.advance(5001ms);
        QCOMPARE(ran, (QStringList{u"a at 0"_s, u"b at 1"_s, u"c at 1"_s, u"c kept"_s, u"a kept"_s, u"b kept"_s}));
        // The kept calls opened windows at 2 s and 3 s; by 7 s (now) they have ended too.
        QCOMPARE(throttle.heldCount(), 0);
        // The steps add up to 1000 + 999 + 5001 = 7000 ms. The windows opened by the kept calls
        // ended at 3 s for c, 5 s for b and 6 s for a.
        QVERIFY(!call(u"a"_s, 3s, u"a at 7"_s));
        QCOMPARE(ran.last(), u"a at 7"_s);
    }

    // At 59,999 ms the key is still held, at 60,000 ms it is free. The call dropped in between
    // does not lengthen the window.
    void aManualClockWindowEndsExactlyAtItsLength()
    {
        ThrottleUtil throttle(ThrottleUtil::Clock::Manual);
        int runs = 0;
        throttle.throttle(u"k"_s, kLongWindow, [&] { ++runs; });
        throttle.advance(kLongWindow - 1ms);
        QVERIFY(throttle.throttle(u"k"_s, kLongWindow, [&] { ++runs; }));
        throttle.advance(1ms);
        QVERIFY(!throttle.throttle(u"k"_s, kLongWindow, [&] { ++runs; }));
        QCOMPARE(runs, 2);
    }
};

TEST_CLASS(ThrottleUtilTest);
#include "tst_utilthrottle.moc"
