/*
 * Starts the application shell inside the test process and checks what start-up leaves behind:
 * registered services, log entries and the window. A test builds a TempXdg, a LogCapture, a
 * registry and then the shell, installs what it wants to disturb (a service table factory, a
 * native handler, an environment variable), and starts it last. Tests that expect start-up to
 * finish await startApp(); those that expect it to fail call start() and watch startFailed.
 * Failures are mostly injected by wrapping the table that buildServiceTable returns, so the
 * remaining services stay real.
 */
#include "app/appshell.h"
#include "ui/shell/fullscreenmanager.h"
#include "app/servicetable.h"
#include "app/trayservice.h"
#include "app/windowservice.h"
#include "audiobook/audiobookplayerservice.h"
#include "core/http/httpclientfactory.h"
#include "ui/images/imagecacheservice.h"
#include "core/stats/analyticsservice.h"
#include "core/update/updateservice.h"
#include "exchange/datashareservices.h"
#include "library/progress/playprogressreporter.h"
#include "library/store/librarystore.h"
#include "player/danmaku/danmakuservice.h"
#include "ui/theme/themeservice.h"
#include "ui/shell/toastservice.h"
#include "core/db/databaseservice.h"
#include "core/i18n/languageservice.h"
#include "core/http/useragentservice.h"
#include "core/platform/mpvlibrary.h"
#include "core/platform/nativechannel.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "music/audioplayerhandler.h"
#include "music/audioplayerservice.h"
#include "music/musicplayerservice.h"
#include "player/liveplay/epgservice.h"
#include "player/cache/mediacacheservice.h"
#include "player/kplayer.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/theme/screenbrightnessservice.h"

#include <QCoroTimer>
#include <QDir>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <stdexcept>

// Static QML plugins have to be named in the executable. Without these references the linker can
// drop them, and the modules' imports then fail at run time.
Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)
Q_IMPORT_QML_PLUGIN(Tavolen_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tavolen_LibraryPlugin)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Every slot makes its own registry and shell, so a factory or handler set in one test cannot
// reach the next.
class AppShellTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs the default start-up to its end, then looks at the services from the outside:
    // registered by type, wired to one another, and quiet in the log.
    void startsEveryServiceAndShowsTheRootView()
    {
        // The order of these locals matters. They are destroyed in reverse, so the shell goes
        // before the registry it was built on, and the log already listens when the shell is
        // constructed.
        TempXdg xdg;
        LogCapture log;
        ServiceRegistry registry;
        AppShell shell(registry, {});
        // The spy has to be connected before the start, since rootViewShown is emitted while
        // startApp() runs.
        QSignalSpy shown(&shell, &AppShell::rootViewShown);
        // waitFor spins an event loop until the task is done, so the checks below see a finished
        // start-up and need no retries.
        QCoro::waitFor(shell.startApp());
        QCOMPARE(shown.size(), 1);
        QVERIFY(shell.window());
        QVERIFY(shell.window()->isVisible());
        // Every service of the start-up order is registered and found by its type.
        const QList<std::pair<const char *, bool>> services{
            {"SettingService", registry.contains<SettingService>()},
            {"DatabaseService", registry.contains<DatabaseService>()},
            {"AudioPlayerService", registry.contains<AudioPlayerService>()},
            {"WindowService", registry.contains<WindowService>()},
            {"LanguageService", registry.contains<LanguageService>()},
            {"MediaBrowserUserAgentService", registry.contains<MediaBrowserUserAgentService>()},
            {"UserAgentService", registry.contains<UserAgentService>()},
            {"ThemeService", registry.contains<ThemeService>()},
            {"TrayService", registry.contains<TrayService>()},
            {"DataReceiveService", registry.contains<DataReceiveService>()},
            {"DataSendService", registry.contains<DataSendService>()},
            {"AnalyticsService", registry.contains<AnalyticsService>()},
            {"ImageCacheService", registry.contains<ImageCacheService>()},
            {"VideoCacheService", registry.contains<VideoCacheService>()},
            {"AudioCacheService", registry.contains<AudioCacheService>()},
            {"EpgService", registry.contains<EpgService>()},
            {"MusicPlayerService", registry.contains<MusicPlayerService>()},
            {"AudiobookPlayerService", registry.contains<AudiobookPlayerService>()},
            {"DanmakuService", registry.contains<DanmakuService>()},
            {"ScreenBrightnessService", registry.contains<ScreenBrightnessService>()},
            // and what the frame and the library layer add around them
            {"FullScreenManager", registry.contains<FullScreenManager>()},
            {"ToastService", registry.contains<ToastService>()},
            {"UpdateService", registry.contains<UpdateService>()},
            {"HttpClientFactory", registry.contains<HttpClientFactory>()},
            {"DriverManager", registry.contains<DriverManager>()},
            {"LibraryStore", registry.contains<LibraryStore>()},
            {"PlayProgressReporter", registry.contains<PlayProgressReporter>()},
        };
        // QVERIFY2 leaves the function at the first failure, so the name in the pair is what tells
        // which service is missing.
        for (const auto &[name, found] : services)
            QVERIFY2(found, name);
        QVERIFY(registry.lookup<DriverManager>()->hasFactory(3));
        // The shared audio player is built on mpv, and both audio services play on it.
        auto *audio = registry.lookup<AudioPlayerService>();
        // No libmpv instance of its own until something plays (the first one takes libav's log).
        QVERIFY(!audio->player());
        // ensurePlayer() is the step that builds the player: player() is null before it and must
        // name its driver after it.
        QVERIFY(audio->ensurePlayer());
        QCOMPARE(audio->player()->driverName(), u"MPV"_s);
        QVERIFY(audio->handler());
        // Pointers are compared, not types: a second player service for music or audiobooks would
        // pass a type check and still break the sharing.
        QVERIFY(registry.lookup<MusicPlayerService>()->audioPlayer() == audio);
        QVERIFY(registry.lookup<AudiobookPlayerService>()->audioPlayer() == audio);
        // Nothing in this test sets a brightness or a language, so both values are what start-up
        // itself arrives at.
        QCOMPARE(registry.lookup<ScreenBrightnessService>()->brightness(), 100.0);
        QCOMPARE(registry.lookup<LanguageService>()->locale(), u"zh_CN"_s);
        QVERIFY(registry.lookup<MediaBrowserUserAgentService>()->agent().startsWith(u"Tavolen/"_s));
        QVERIFY(registry.lookup<UserAgentService>()->agent().startsWith(u"Mozilla/5.0 (Macintosh; Intel Mac OS X "_s));
        QVERIFY(registry.lookup<VideoCacheService>()->hasCacheManager());
        // Finding the directory below the TempXdg cache home shows that the video cache honours
        // the redirected path.
        QVERIFY(QDir(xdg.cacheHome()).exists(u"tavolen-test/video"_s));
        // Nothing failed: no service start, no QML error.
        const QList<LogEntry> entries = log.entries();
        // On failure the whole captured log is printed, because the offending entry alone seldom
        // explains which step led to it.
        QVERIFY2(std::none_of(entries.cbegin(), entries.cend(),
                              [](const LogEntry &e) { return e.level == LogLevel::Error; }),
                 qPrintable(log.allText()));
    }

    // An error thrown once start-up has waited for the first time is not lost in its task.
    void anErrorAfterTheFirstWaitReachesTheLogger()
    {
        TempXdg xdg;
        LogCapture log;
        ServiceRegistry registry;
        AppShell shell(registry, {});
        bool built = false;
        // The return type is spelled out because the body has no return statement; it would
        // otherwise be deduced as void and not fit a factory.
        shell.setServiceTableFactory([&](ServiceRegistry &) -> ServiceTable {
            built = true;
            throw std::runtime_error("service table broken");
        });
        QSignalSpy failed(&shell, &AppShell::startFailed);
        // Nothing is awaited here on purpose: with no caller holding a task, the error has to come
        // out through the signal and the logger.
        shell.start();
        // Waiting for the flag first separates a factory that was not reached from an error that
        // was thrown and then lost.
        QTRY_VERIFY(built);
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.first().at(0).toString().contains(u"service table broken"_s));
        const QList<LogEntry> entries = log.entries();
        QVERIFY2(std::any_of(entries.cbegin(), entries.cend(),
                             [](const LogEntry &e) {
                                 // Both parts must be in one entry: the prefix for an uncaught
                                 // asynchronous exception and the text given to runtime_error.
                                 return e.message.startsWith(u"未捕获异步异常"_s)
                                        && e.message.contains(u"service table broken"_s);
                             }),
                 qPrintable(log.allText()));
        QVERIFY(!shell.window());
    }

    // The host's answer to the TV check is the settings' TV flag, which every page reads.
    void theHostsTvAnswerIsTheSettingsTvFlag_data()
    {
        // Two opposite rows are needed. Whatever the flag's default is, a shell that ignored the
        // host would fail one of them.
        QTest::addColumn<bool>("hostSaysTv");
        QTest::newRow("TV") << true;
        QTest::newRow("no TV") << false;
    }
    void theHostsTvAnswerIsTheSettingsTvFlag()
    {
        QFETCH(bool, hostSaysTv);
        TempXdg xdg;
        LogCapture log;
        ServiceRegistry registry;
        AppShell shell(registry, {});
        // The handler must be in place before startApp(), because the host is asked during
        // start-up.
        shell.nativeChannel().setHandler(u"isTV"_s, [hostSaysTv] {
            return NativeChannel::Reply{NativeChannel::Status::Ok, hostSaysTv, {}};
        });
        QCoro::waitFor(shell.startApp());
        QVERIFY(shell.window());
        auto *settings = registry.lookup<SettingService>();
        QVERIFY(settings);
        QCOMPARE(settings->isTvMode(), hostSaysTv);
        // The exact count also shows that the answer is logged a single time; for the TV row the
        // entry reads "TV检测=> true".
        QCOMPARE(log.count(u"TV检测=> "_s + (hostSaysTv ? u"true"_s : u"false"_s), LogLevel::Debug), 1);
    }

    // The first step of phase one registers its service and then throws. Start-up must log that
    // one error and carry on to the window.
    void failingSettingsStillStartsTheRest()
    {
        TempXdg xdg;
        LogCapture log;
        ServiceRegistry registry;
        AppShell shell(registry, {});
        shell.setServiceTableFactory([](ServiceRegistry &r) {
            ServiceTable t = buildServiceTable(r);
            // This relies on the settings step being the first of phase1: its run is replaced, so
            // the replacement has to register SettingService itself.
            t.phase1.front().run = [&r]() -> QCoro::Task<> {
                r.registerService(std::make_unique<SettingService>());
                throw std::runtime_error("settings store unreadable");
                // Not reached, but it makes the lambda a coroutine. As a plain function it would
                // throw at the call instead of storing the exception in the returned task.
                co_return;
            };
            return t;
        });
        QCoro::waitFor(shell.startApp());
        QVERIFY(shell.window());
        QVERIFY(registry.lookup<SettingService>()); // stays registered after its failed start
        QVERIFY(registry.lookup<DatabaseService>());
        QVERIFY(registry.lookup<AudioPlayerService>());
        // The entry joins a fixed prefix and the exception's what() text, and it must appear once
        // at error level.
        QCOMPARE(log.count(u"服务初始化失败 settings store unreadable"_s, LogLevel::Error), 1);
    }

    // Puts a step that fails at once at the front of phase two and a slow one at its end. The
    // window may appear only after the slow one, and the failure must not cut the wait short.
    void rootViewWaitsForTheSlowestPhaseTwoService()
    {
        TempXdg xdg;
        LogCapture log;
        ServiceRegistry registry;
        AppShell shell(registry, {});
        bool slowDone = false;
        bool slowDoneWhenShown = false;
        shell.setServiceTableFactory([&](ServiceRegistry &r) {
            ServiceTable t = buildServiceTable(r);
            t.phase2.insert(t.phase2.begin(), ServiceInit{u"Throws"_s, []() -> QCoro::Task<> {
                                                              throw std::runtime_error("at once");
                                                              co_return;
                                                          }});
            // The captures live in the lambda object, not in the coroutine frame, so the table
            // entry holding it must stay alive across the 300 ms sleep.
            t.phase2.push_back(ServiceInit{u"Slow"_s, [&]() -> QCoro::Task<> {
                                               co_await QCoro::sleepFor(300ms);
                                               slowDone = true;
                                           }});
            return t;
        });
        // The flag is copied at the moment of the signal. Reading slowDone after waitFor would
        // prove nothing, as it is true by then even if the view had come too early.
        connect(&shell, &AppShell::rootViewShown, this, [&] { slowDoneWhenShown = slowDone; });
        QCoro::waitFor(shell.startApp());
        QVERIFY(shell.window());
        QVERIFY(slowDoneWhenShown);
        QVERIFY(log.contains(u"服务初始化失败 at once"_s));
    }
};

// The engine's library loads once the root view has shown its first frame. Its own process:
// the library is loaded once per process, here from a path that does not exist.
class AppShellEngineLoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Expects the sequence shown, then failed: the window appears once, the library load fails,
    // and the window is hidden while its object remains.
    void aLibraryThatCannotLoadTakesTheShownWindowAway()
    {
        TempXdg xdg;
        LogCapture log;
        // A path inside the test's own directory does not exist and is distinctive enough to be
        // recognised in the failure reason.
        const QString missing = QDir(xdg.path()).filePath(u"no-such-libmpv.so.2"_s);
        // Has to be set before start(), as the variable must be readable when the library is
        // loaded. It stays set for the rest of the process.
        qputenv("LIBMPV_LIBRARY_PATH", missing.toLocal8Bit());
        ServiceRegistry registry;
        AppShell shell(registry, {});
        QSignalSpy shown(&shell, &AppShell::rootViewShown);
        QSignalSpy failed(&shell, &AppShell::startFailed);
        shell.start();
        // A loaded machine can take several seconds to the first frame.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        // Checked after the failure arrived, this proves that the root view had been shown before
        // the load was tried.
        QCOMPARE(shown.size(), 1);
        const QString reason = failed.first().at(0).toString();
        // The reason must carry both the path that was tried and the system's own text, so that a
        // user can tell a wrong path from a broken library.
        QVERIFY2(reason.contains(missing), qPrintable(reason));
        QVERIFY2(reason.contains(u"No such file or directory"_s), qPrintable(reason));
        QVERIFY(shell.window());
        QVERIFY(!shell.window()->isVisible());
        QVERIFY(!MpvLibrary::isLoaded());
        QVERIFY(log.contains(u"未捕获异步异常"_s));
    }
};

TEST_CLASS(AppShellTest);
TEST_CLASS(AppShellEngineLoadTest);
#include "tst_appshell.moc"
