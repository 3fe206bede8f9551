/*
 * Tests the player's media controls from outside, through playerctl, gdbus, dbus-monitor and a
 * second bus connection, and the choice of cover address they publish. In the bus tests the player
 * mostly runs in the test process itself, so waiting must keep the event loop going or it could
 * not answer the tools. playing() builds a player whose track is fully on the bus, run() starts
 * the tools, and commands are checked both in the bus answers and in the owner's counters. Players
 * are local to their test, because later tests need the bus name free again.
 */
#include "audiorig.h"
#include "core/platform/mprisbridge.h"
#include "music/audioplayerhandler.h"
#include "music/mediaartaddress.h"
#include "sinemedia.h"
#include "support/testregistry.h"
#include "ui/images/imagecacheservice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The full bus name. playerctl drops the org.mpris.MediaPlayer2. prefix, which is why the helpers
// below pass and expect plain tavolen.
const QString kName = u"org.mpris.MediaPlayer2.tavolen"_s;

// The code stays -1 for a program that did not start, crashed or was killed after the time limit,
// so a comparison with 0 covers these cases too.
struct Ran
{
    int code = -1;
    QString out;
    QString err;
};

// Runs a program while the event loop goes on (the player answers its calls meanwhile).
Ran run(const QString &program, const QStringList &args, const QProcessEnvironment &env = {})
{
    QProcess p;
    // An empty environment means none was given, and the program then inherits that of the test.
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    Ran r;
    if (!p.waitForStarted(5000))
        return r;
    // A plain waitForFinished() here would block the event loop, and a tool asking this process
    // for a property would wait in vain. Only after the kill, when no answer is needed any more,
    // is blocking fine.
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 15000)) {
        p.kill();
        p.waitForFinished();
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Trimming removes the final newline the tools print, so callers can compare with the bare
    // value.
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}

// Gives only the standard output: a failed call shows as an empty or different string in the
// caller's comparison. The -p option keeps other players on the bus out of the answer.
QString playerctl(const QStringList &args)
{
    return run(u"playerctl"_s, QStringList{u"-p"_s, u"tavolen"_s} + args).out;
}

QStringList players()
{
    return run(u"playerctl"_s, {u"-l"_s}).out.split(u'\n', Qt::SkipEmptyParts);
}

// Seeked signals as another client of the bus hears them.
class SeekedListener : public QObject
{
    Q_OBJECT
public:
    // Positions in microseconds, in the order the signals arrived; the test checks both count and
    // values.
    QList<qlonglong> positions;
public Q_SLOTS:
    void onSeeked(qlonglong position) { positions << position; }
};

} // namespace

// The desktop's media controls over a private session bus: what playerctl and a bus monitor see,
// and what their commands do.
class MediaControlsBusTest : public QObject
{
    Q_OBJECT
private:
    // Music plays a.mp3, known by `id`, until its length reached the bus.
    std::unique_ptr<AudioRig> playing(const QString &id, const QString &art = {})
    {
        // Failure is reported by a null pointer, since QVERIFY returns without a value and cannot
        // be used in a function with a result. Callers therefore check the rig before using it.
        auto rig = std::make_unique<AudioRig>(nullptr, true);
        rig->music.itemId = id;
        rig->music.artUri = art;
        rig->play(rig->music, SineMedia::a());
        if (!rig->playsPast(300ms))
            return nullptr;
        MprisBridge *bridge = rig->service->mediaControls();
        // The track and its length are awaited separately, since a track may be there while its
        // length is not yet known. Tests that read mpris:length or dereference lengthUs rely on
        // this wait.
        if (!QTest::qWaitFor([bridge] { return bridge->track() && bridge->track()->lengthUs; }, 10000))
            return nullptr;
        return rig;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When this fails, Qt Test runs none of the class's tests, so nothing below has to cope
        // with an absent bus.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "these tests run in a session bus of their own");
        SineMedia::a();
    }

    void playerctlSeesThePlayer()
    {
        auto rig = playing(u"song-a"_s);
        QVERIFY(rig);
        QVERIFY2(players().contains(u"tavolen"_s), qPrintable(players().join(u' ')));
        QCOMPARE(playerctl({u"status"_s}), u"Playing"_s);
        QCOMPARE(playerctl({u"metadata"_s, u"xesam:title"_s}), u"Sine A"_s);
        QCOMPARE(playerctl({u"metadata"_s, u"xesam:artist"_s}), u"X"_s);
        QCOMPARE(playerctl({u"metadata"_s, u"xesam:album"_s}), u"Y"_s);
        // MPRIS gives the length in microseconds, so the window is 19.9 to 20.2 seconds. An answer
        // that is no number turns into 0 and fails it.
        const qlonglong length = playerctl({u"metadata"_s, u"mpris:length"_s}).toLongLong();
        QVERIFY2(length >= 19900000 && length <= 20200000, qPrintable(QString::number(length)));
        // playerctl quotes an object path.
        QCOMPARE(playerctl({u"metadata"_s, u"mpris:trackid"_s}),
                 u"'"_s + MprisBridge::trackIdFor(u"song-a"_s) + u"'"_s);

        const Ran shape = run(u"gdbus"_s, {u"introspect"_s, u"--session"_s, u"--dest"_s, kName, u"--object-path"_s,
                                           u"/org/mpris/MediaPlayer2"_s});
        QCOMPARE(shape.code, 0);
        // On a failure the message holds the part looked for and the whole introspection output,
        // so the differing property can be read from the log.
        for (const QString &part :
             {u"interface org.mpris.MediaPlayer2 {"_s, u"interface org.mpris.MediaPlayer2.Player {"_s,
              u"Identity = 'Tavolen'"_s, u"DesktopEntry = 'tavolen'"_s, u"CanQuit = false"_s, u"CanRaise = true"_s,
              u"MinimumRate = 0.1"_s, u"MaximumRate = 5.0"_s})
            QVERIFY2(shape.out.contains(part), qPrintable(part + u"\n"_s + shape.out));

        // Raise shows the window; the rate is not the bus's to change; the volume is.
        QCOMPARE(run(u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, kName, u"--object-path"_s,
                                  u"/org/mpris/MediaPlayer2"_s, u"--method"_s, u"org.mpris.MediaPlayer2.Raise"_s})
                     .code,
                 0);
        // gdbus waits for the reply to its call and its exit code was checked above, so the count
        // is compared at once, without a retry.
        QCOMPARE(rig->raised, 1);
        // The exit code is ignored on purpose: whether the write is refused or dropped does not
        // matter here, only that the speed compared further down is still 1.0.
        run(u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, kName, u"--object-path"_s,
                         u"/org/mpris/MediaPlayer2"_s, u"--method"_s, u"org.freedesktop.DBus.Properties.Set"_s,
                         u"org.mpris.MediaPlayer2.Player"_s, u"Rate"_s, u"<2.0>"_s});
        run(u"playerctl"_s, {u"-p"_s, u"tavolen"_s, u"volume"_s, u"0.5"_s});
        // The bus counts volume from 0 to 1 and the player from 0 to 100, so 0.5 arrives as 50.
        // The rate write ended before this command began, so a changed speed would be visible by
        // the next line.
        QTRY_COMPARE(rig->player()->value().volume(), 50.0);
        QCOMPARE(rig->player()->value().speed(), 1.0);
        QCOMPARE(playerctl({u"volume"_s}).toDouble(), 0.5);
    }

    void commandsReachTheOwner()
    {
        auto rig = playing(u"song-a"_s);
        QVERIFY(rig);
        SeekedListener seeked;
        // A named connection of its own makes the listener a separate client, so the signals it
        // gets have really crossed the bus.
        QDBusConnection listener = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"seeked-listener"_s);
        // The empty service name accepts any sender. The slot takes qlonglong because QtDBus maps
        // the signal's 64-bit integer to it; another parameter type would not match.
        QVERIFY(listener.connect(QString(), u"/org/mpris/MediaPlayer2"_s, u"org.mpris.MediaPlayer2.Player"_s,
                                 u"Seeked"_s, &seeked, SLOT(onSeeked(qlonglong))));
        const auto position = [&rig] { return rig->player()->value().position(); };

        // After each command the status on the bus is awaited before the next goes out, because
        // play-pause acts on the current state. The counters show which owner method was reached:
        // play-pause adds a play when paused and a pause when playing.
        playerctl({u"pause"_s});
        QTRY_COMPARE(playerctl({u"status"_s}), u"Paused"_s);
        QCOMPARE(rig->music.pauses, 1);
        playerctl({u"play-pause"_s});
        QTRY_COMPARE(playerctl({u"status"_s}), u"Playing"_s);
        QCOMPARE(rig->music.plays, 1);
        playerctl({u"play-pause"_s});
        QTRY_COMPARE(playerctl({u"status"_s}), u"Paused"_s);
        QCOMPARE(rig->music.pauses, 2);

        // Next and previous change no status to wait for, so here the counters themselves are
        // polled.
        playerctl({u"next"_s});
        QTRY_COMPARE(rig->music.nexts, 1);
        playerctl({u"previous"_s});
        QTRY_COMPARE(rig->music.previouses, 1);

        // mpv lands an MP3 seek on a frame near the target, not on it.
        playerctl({u"position"_s, u"5"_s});
        QTRY_VERIFY(position() >= 4600ms && position() <= 5300ms);
        // The signal carries the requested 5 seconds exactly, as 5000000 microseconds, even though
        // the player itself may settle slightly beside it.
        QTRY_COMPARE(seeked.positions.size(), 1);
        QCOMPARE(seeked.positions[0], 5000000);
        // While it seeks mpv reports the target as the position; the frame it lands on comes a moment later.
        // Paused, the position then stays put: the relative seek below is counted from that one.
        KDuration before = position();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Two readings 300 ms apart have to agree. std::exchange stores the new reading
                // and returns the old one, so when the wait succeeds, before holds the settled
                // position used by the checks below.
                QTest::qWait(300);
                const KDuration now = position();
                return std::exchange(before, now) == now;
            },
            5000));
        playerctl({u"position"_s, u"2+"_s});
        // The tolerance is 400 ms on either side of before + 2 s, again because the landing frame
        // may lie off the target.
        QTRY_VERIFY(position() >= before + 1600ms && position() <= before + 2400ms);
        QTRY_COMPARE(seeked.positions.size(), 2);
        // Compared to the microsecond, which works only because the position had settled: had it
        // moved after it was sampled, the bridge would have counted from another value.
        QCOMPARE(seeked.positions[1], std::chrono::duration_cast<std::chrono::microseconds>(before + 2s).count());

        // Another track's id: nothing moves.
        run(u"gdbus"_s,
            {u"call"_s, u"--session"_s, u"--dest"_s, kName, u"--object-path"_s, u"/org/mpris/MediaPlayer2"_s,
             u"--method"_s, u"org.mpris.MediaPlayer2.Player.SetPosition"_s, u"/org/tavolen/track/00"_s, u"3000000"_s});
        QTest::qWait(300); // a seek would have landed by now
        QVERIFY(position() >= before + 1600ms);
        // An ignored SetPosition must not announce a seek either.
        QCOMPARE(seeked.positions.size(), 2);

        // Past the end: kept at the length.
        const qlonglong length = *rig->service->mediaControls()->track()->lengthUs;
        // From about 7 seconds, 100 more lies far beyond the 20-second track. The signal has to
        // name the length and not the sum.
        playerctl({u"position"_s, u"100+"_s});
        QTRY_COMPARE(seeked.positions.size(), 3);
        QCOMPARE(seeked.positions[2], length);

        playerctl({u"stop"_s});
        QTRY_COMPARE(playerctl({u"status"_s}), u"Stopped"_s);
        // QtDBus keeps a named connection open until it is dropped by name; letting the local
        // object go does not close it.
        QDBusConnection::disconnectFromBus(u"seeked-listener"_s);
    }

    // Ten seconds under a bus monitor: no position chatter, no secret of the play address.
    void theBusHearsNoPositionsAndNoSecrets()
    {
        QProcess monitor;
        monitor.start(u"dbus-monitor"_s, {u"--session"_s});
        QVERIFY(monitor.waitForStarted());
        // The first output shows that the monitor is attached. Starting the player earlier could
        // let messages pass unseen, and the search for the secret would prove less.
        QVERIFY(QTest::qWaitFor([&monitor] { return monitor.bytesAvailable() > 0; }, 5000));
        {
            // The secret sits in the track's id and in two parameters of the cover address. The
            // block ends the player's life before the monitor stops, so messages sent on shutdown
            // are searched as well.
            auto rig = playing(u"http://127.0.0.1:9/Audio/1/stream.mp3?static=true&api_key=SECRET1"_s,
                               u"http://127.0.0.1:9/Items/1/Images/Primary?t=SECRET1&s=SECRET1"_s);
            QVERIFY(rig);
            // Asking for metadata also puts a reply on the bus, so answers are checked for the
            // secret as well as signals.
            QCOMPARE(playerctl({u"metadata"_s, u"xesam:title"_s}), u"Sine A"_s);
            QTest::qWait(10000); // what ten seconds of playback put on the bus
        }
        // Leaves the monitor a moment to print the last messages before it is ended.
        QTest::qWait(200);
        monitor.terminate();
        monitor.waitForFinished();
        const QString out = QString::fromUtf8(monitor.readAll());
        QVERIFY(!out.contains(u"SECRET1"_s));
        // One block per message: a header line and its indented arguments.
        const QStringList blocks = out.split(QRegularExpression(u"\n(?=\\S)"_s));
        int positions = 0;
        int metadata = 0;
        int changes = 0;
        // Only property changes of the Player interface count. The interface is looked for in the
        // whole block, as it is the signal's first argument and not part of the header's member
        // name.
        for (const QString &b : blocks) {
            if (!b.startsWith(u"signal"_s) || !b.contains(u"member=PropertiesChanged"_s)
                || !b.contains(u"org.mpris.MediaPlayer2.Player"_s))
                continue;
            ++changes;
            positions += b.contains(u"string \"Position\""_s) ? 1 : 0;
            metadata += b.contains(u"string \"Metadata\""_s) ? 1 : 0;
        }
        // Without at least one change seen, the zero positions below would prove nothing.
        QVERIFY2(changes > 0, qPrintable(out.left(4000)));
        QCOMPARE(positions, 0);
        // Two leave room for the track to appear first without its length and then with it; more
        // would mean metadata is sent again during playback.
        QVERIFY2(metadata <= 2, qPrintable(QString::number(metadata)));
        // The first pattern takes everything up to the closing quote and the second allows only
        // hex digits. A path with other characters is thus caught and reported instead of being
        // passed over.
        static const QRegularExpression trackPath(u"object path \"(/org/tavolen/track/[^\"]*)\""_s);
        static const QRegularExpression shape(u"^/org/tavolen/track/[0-9a-f]+$"_s);
        int tracks = 0;
        for (auto it = trackPath.globalMatch(out); it.hasNext();) {
            const QString path = it.next().captured(1);
            QVERIFY2(shape.match(path).hasMatch(), qPrintable(path));
            ++tracks;
        }
        QVERIFY(tracks > 0);
        QVERIFY(!out.contains(u"xesam:url"_s));
    }

    // Another program holds the name: ours takes the instance name beside it.
    void aTakenNameFallsBackToTheInstanceName()
    {
        QProcess holder;
        // The script refuses to queue for the name, prints held once the request is done, and then
        // blocks reading its input, so it keeps the name until the test closes that channel.
        holder.start(u"/usr/bin/python3"_s,
                     {u"-c"_s, u"import dbus, sys, time\n"
                               "bus = dbus.SessionBus()\n"
                               "bus.request_name('org.mpris.MediaPlayer2.tavolen', dbus.bus.NAME_FLAG_DO_NOT_QUEUE)\n"
                               "print('held', flush=True)\n"
                               "sys.stdin.read()\n"_s});
        QVERIFY(holder.waitForStarted());
        QVERIFY(QTest::qWaitFor([&holder] { return holder.readAllStandardOutput().contains("held"); }, 10000));
        {
            auto rig = std::make_unique<AudioRig>(nullptr, true);
            // The fallback name ends in the process id. That is the test's own, since the player
            // runs inside this process.
            const QString instance = u"tavolen.instance"_s + QString::number(QCoreApplication::applicationPid());
            QCOMPARE(rig->service->mediaControls()->busName(), u"org.mpris.MediaPlayer2."_s + instance);
            const QStringList listed = players();
            QVERIFY2(listed.contains(instance), qPrintable(listed.join(u' ')));
        }
        // Closing the input ends the script's read and with it the script, which gives the name
        // back for the tests that follow. The player is already gone by then.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
    }

    // A program without a session bus plays all the same and says so once.
    void withoutABusTheTonePlays()
    {
        // This takes a separate process: the test's own is already connected to its session bus,
        // and QtDBus keeps that connection for the whole process.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The path leads to no socket, so connecting fails, whereas with the variable unset the
        // library might find a bus by other means.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/tavolen-bus"_s);
        env.insert(u"TAVOLEN_LOG_LEVEL"_s, u"warning"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(AUDIO_CONTROLS_CHILD), {SineMedia::a()});
        QVERIFY(child.waitForStarted());
        QString out;
        const bool played = QTest::qWaitFor(
            [&] {
                // Output is collected across polls and searched from the start each time, because
                // a single read may end in the middle of a position line.
                out += QString::fromUtf8(child.readAllStandardOutput());
                static const QRegularExpression pos(u"position (\\d+)"_s);
                for (auto it = pos.globalMatch(out); it.hasNext();)
                    if (it.next().captured(1).toLongLong() > 1000)
                        return true;
                return false;
            },
            15000);
        // The child is told to quit before the result is checked, so that even a failed run ends
        // properly and its complete error output can go into the message.
        child.write("quit\n");
        QVERIFY(child.waitForFinished(10000));
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(played, qPrintable(out.right(500) + err));
        QCOMPARE(child.exitCode(), 0);
        // Exactly one notice: none would hide the reason, and more would mean it is repeated
        // during playback.
        QCOMPARE(err.count(u"Media controls are off"_s), 1);
    }

    void quittingReleasesTheName()
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        // The name has to be free at first; otherwise the wait below could succeed on another
        // owner and say nothing about the child.
        QVERIFY(!bus->isServiceRegistered(kName).value());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(AUDIO_CONTROLS_CHILD), {SineMedia::a()});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(kName).value(), 10000);
        QTRY_COMPARE(playerctl({u"status"_s}), u"Playing"_s);
        child.write("quit\n");
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        // Asked once, without a retry: when the child has ended, the name must be gone already.
        QVERIFY(!bus->isServiceRegistered(kName).value());
    }
};

// The cover address the media controls may show.
class MediaArtUrlTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The expected column says file where a stored copy is used, because the real path is known
    // only once the test has its cache directory. An address with credentials is replaced by that
    // copy or, without one, by nothing; harmless queries such as width=300 pass unchanged.
    void artUrl_data()
    {
        QTest::addColumn<QString>("cover");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("expected"); // "file" for the stored copy
        QTest::newRow("loopback http") << u"http://127.0.0.1:8096/Items/1/Images/Primary"_s << false
                                       << u"http://127.0.0.1:8096/Items/1/Images/Primary"_s;
        QTest::newRow("https with a harmless query")
            << u"https://img.example/c.jpg?width=300"_s << false << u"https://img.example/c.jpg?width=300"_s;
        QTest::newRow("token, stored copy")
            << u"http://127.0.0.1:4533/rest/getCoverArt?id=1&u=me&t=TOKEN&s=SALT"_s << true << u"file"_s;
        QTest::newRow("token, no copy") << u"http://127.0.0.1:4533/rest/getCoverArt?id=1&u=me&t=TOKEN&s=SALT"_s << false
                                        << QString();
        QTest::newRow("api_key, stored copy")
            << u"http://127.0.0.1:8096/Items/1/Images/Primary?api_key=KEY"_s << true << u"file"_s;
        QTest::newRow("user info") << u"http://me:pw@127.0.0.1/c.jpg"_s << false << QString();
        // Image data in place of an address gives no art address, whether it comes with a data:
        // prefix or bare as in the next row.
        QTest::newRow("data base64") << u"data:image/png;base64,iVBORw0KGgo="_s << false << QString();
        QTest::newRow("bare base64")
            << u"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="_s
            << false << QString();
        QTest::newRow("none") << QString() << false << QString();
    }

    void artUrl()
    {
        QFETCH(QString, cover);
        QFETCH(bool, stored);
        QFETCH(QString, expected);
        // Declared before the cache service and so destroyed after it, since locals go in reverse
        // order.
        TempXdg xdg;
        ImageCacheService images;
        QString copy;
        if (stored) {
            // Folder and file name both come from ImageCacheService, so the copy lies under the
            // name the service itself derives for this cover.
            copy = QDir(images.diskCacheDir()).filePath(ImageCacheService::diskFileName(cover));
            QFile f(copy);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Four bytes are no complete image, so the rows with a stored copy do not depend on
            // decoding one. The file is closed at the end of this block, before the address is
            // asked for.
            f.write("\x89PNG");
        }
        const QString art = mediaControlsArtUrl(cover, &images);
        if (expected == u"file"_s)
            QCOMPARE(art, QUrl::fromLocalFile(copy).toString());
        else
            QCOMPARE(art, expected);
        // Runs for every row, the stored copies included, so a file name that carried part of the
        // cover's query would fail here too.
        for (const QString &secret : {u"TOKEN"_s, u"SALT"_s, u"KEY"_s, u"pw"_s})
            QVERIFY(!art.contains(secret));
    }
};

// The two classes register differently: the first needs a session bus, the second makes no bus
// call and uses the plain macro.
TEST_CLASS_DBUS(MediaControlsBusTest);
TEST_CLASS(MediaArtUrlTest);

#include "tst_mediacontrols.moc"
