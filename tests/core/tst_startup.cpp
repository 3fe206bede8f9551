/*
 * Checks the start of the services, the handling of errors in background tasks and the detection
 * of a TV. initServices gets two tables of named coroutine functions: the first phase runs its
 * entries one after another, the second starts all of them and waits for all, and an entry that
 * throws is logged without stopping the rest. The test coroutines append to a local list, and its
 * order is compared once the wait is over. detectTvMode asks the isTV handler of a NativeChannel,
 * which each row sets up differently.
 */
#include "core/log/applogger.h"
#include "core/platform/nativechannel.h"
#include "core/platform/tvmode.h"
#include "core/async/background.h"
#include "core/startup/serviceinit.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QCoroTimer>
#include <QTest>

#include <chrono>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class StartupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void phaseTwoWaitsForTheSlowestWhileAnotherThrows()
    {
        LogCapture log;
        QStringList events;
        std::vector<ServiceInit> phase1;
        std::vector<ServiceInit> phase2;
        // The functions refer to locals of the test by reference. That holds because waitFor()
        // below does not return before both phases are done.
        phase2.push_back({u"Throws"_s, [&]() -> QCoro::Task<> {
                              events << u"throws-start"_s;
                              throw std::runtime_error("boom");
                              // Not reached, but needed: without a co_ keyword the lambda would be
                              // an ordinary function and would throw when called, not through its
                              // task.
                              co_return;
                          }});
        phase2.push_back({u"Slow"_s, [&]() -> QCoro::Task<> {
                              events << u"slow-start"_s;
                              // Started before Quick but ending well after it, 150 ms against 1
                              // ms, so waiting for just the last entry would finish too early.
                              co_await QCoro::sleepFor(150ms);
                              events << u"slow-end"_s;
                          }});
        phase2.push_back({u"Quick"_s, [&]() -> QCoro::Task<> {
                              events << u"quick-start"_s;
                              co_await QCoro::sleepFor(1ms);
                              events << u"quick-end"_s;
                          }});
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await initServices(std::move(phase1), std::move(phase2));
            done = true;
            events << u"done"_s;
        };
        QCoro::waitFor(run());
        QVERIFY(done);
        // Started in table order, each up to its first wait; done only after the slow one.
        QCOMPARE(events.mid(0, 3), (QStringList{u"throws-start"_s, u"slow-start"_s, u"quick-start"_s}));
        QCOMPARE(events.last(), u"done"_s);
        QVERIFY(events.indexOf(u"slow-end"_s) < events.indexOf(u"done"_s));
        QCOMPARE(log.count(u"服务初始化失败 boom"_s, LogLevel::Error), 1);
    }

    // A notes itself after a 20 ms pause and then fails. If B or C started without waiting for A,
    // they would come first in the list; if the failure spread, they would be missing.
    void phaseOneRunsInOrderAndSurvivesAFailure()
    {
        LogCapture log;
        QStringList order;
        std::vector<ServiceInit> phase1;
        phase1.push_back({u"A"_s, [&]() -> QCoro::Task<> {
                              co_await QCoro::sleepFor(20ms);
                              order << u"A"_s;
                              throw std::runtime_error("settings broken");
                          }});
        phase1.push_back({u"B"_s, [&]() -> QCoro::Task<> {
                              order << u"B"_s;
                              co_return;
                          }});
        std::vector<ServiceInit> phase2;
        phase2.push_back({u"C"_s, [&]() -> QCoro::Task<> {
                              order << u"C"_s;
                              co_return;
                          }});
        QCoro::waitFor(initServices(std::move(phase1), std::move(phase2)));
        QCOMPARE(order, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
        QVERIFY(log.contains(u"服务初始化失败 settings broken"_s));
    }

    void backgroundErrorsReachTheGuardedHandler()
    {
        LogCapture log;
        // The lambda captures nothing. It is a temporary, and the task goes on after the pause,
        // when captures would no longer exist.
        runInBackground([]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("late failure");
        });
        // Keeps the event loop running until the timer has fired and the error is logged; a plain
        // check would come too early.
        QTRY_VERIFY(log.contains(u"late failure"_s));
        // A copy of the entries, so the iterator stays valid even if more is logged. The wait
        // above guarantees a match, so it can be dereferenced.
        const auto entries = log.entries();
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [](const LogEntry &e) { return e.message.contains(u"late failure"_s); });
        QCOMPARE(it->key, u"exception"_s);
        QVERIFY(it->message.startsWith(u"未捕获异步异常"_s));
    }

    // Just a successful reply holding the boolean true counts as a TV. A missing handler and a
    // reply of another type quietly mean no, while a host error means no and is logged as well.
    void tvDetection_data()
    {
        QTest::addColumn<int>("kind"); // 0 no handler, 1 true, 2 host error, 3 not a boolean
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("failureLogged");
        QTest::newRow("no handler") << 0 << false << false;
        QTest::newRow("host says TV") << 1 << true << false;
        QTest::newRow("host error") << 2 << false << true;
        // The reply is Ok but carries the text "yes", which must not be converted to true.
        QTest::newRow("odd answer") << 3 << false << false;
    }
    void tvDetection()
    {
        QFETCH(int, kind);
        QFETCH(bool, expected);
        QFETCH(bool, failureLogged);
        LogCapture log;
        NativeChannel channel(nativeChannelName());
        if (kind == 1)
            channel.setHandler(u"isTV"_s, [] { return NativeChannel::Reply{NativeChannel::Status::Ok, true, {}}; });
        if (kind == 2)
            channel.setHandler(u"isTV"_s, [] {
                return NativeChannel::Reply{NativeChannel::Status::HostError, {}, u"no display info"_s};
            });
        if (kind == 3)
            channel.setHandler(u"isTV"_s, [] { return NativeChannel::Reply{NativeChannel::Status::Ok, u"yes"_s, {}}; });
        QCOMPARE(QCoro::waitFor(detectTvMode(channel)), expected);
        // The result is logged once in every case; the failure line comes on top of it for a host
        // error.
        QCOMPARE(log.count(u"TV检测=> "_s + (expected ? u"true"_s : u"false"_s), LogLevel::Debug), 1);
        QCOMPARE(log.contains(u"TV检测失败: no display info"_s), failureLogged);
    }
};

TEST_CLASS(StartupTest);
#include "tst_startup.moc"
