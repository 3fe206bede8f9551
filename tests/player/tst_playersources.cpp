/*
 * Checks which sources the engines accept, judging by results and by traces left outside the
 * player. RemotePlaylistTest serves or writes an HLS playlist, opens it in each engine and watches
 * the local segment with inotify to see whether it was touched. EngineCertificateTest opens an
 * https address with checking on and off; both opens fail, so only the error and log text tell
 * them apart. Each test starts its log capture before it makes the player, so that messages from
 * the open are caught.
 */
#include "enginerig.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/mediastreams.h"
#include "support/nginxfixture.h"
#include "support/testregistry.h"
#include "testmedia.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Counts every open of one file, by anyone, while it lives.
class FileOpenWatch
{
public:
    // Non-blocking, so that opens() can drain the queue and return instead of waiting for the next
    // event. Watching starts here: earlier opens of the file are not counted.
    explicit FileOpenWatch(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // If either call fails, m_watch stays negative and isWatching() is false. Callers must
        // check that, since a dead watch would also report zero opens.
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileOpenWatch()
    {
        // Closing the descriptor removes its watch as well.
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    FileOpenWatch(const FileOpenWatch &) = delete;
    FileOpenWatch &operator=(const FileOpenWatch &) = delete;

    bool isWatching() const { return m_watch >= 0; }
    // Returns the total since construction, not since the last call: reading takes events off the
    // queue, and m_opens keeps the sum.
    int opens()
    {
        // Aligned because the bytes are read in place as inotify_event records.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            // An empty queue gives -1 here, which is the normal way out of the loop.
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                // Reads count as well as opens, and the kernel may merge identical events in a
                // row, so the total separates none from some but is not an exact number of opens.
                m_opens += (e->mask & (IN_OPEN | IN_ACCESS)) ? 1 : 0;
                // Records vary in length: each is followed by e->len bytes of name, which must be
                // skipped to reach the next one.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return m_opens;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    int m_opens = 0;
};

// One four-second segment. The end marker makes the list complete, so a player does not come back
// to reload it. The segment sits on a line of its own, as a URL or a path.
QByteArray playlist(const QString &segment)
{
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:4.0,\n"
           + segment.toUtf8() + "\n#EXT-X-ENDLIST\n";
}

} // namespace

// A playlist from a server may name only remote media; a local playlist may name local files.
class RemotePlaylistTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { TestMedia::segmentTs(); }

    // Only a remote playlist that names a file is to be refused. The other two rows must play,
    // which shows that the refusal depends on where the playlist came from and not on the file
    // segment alone.
    void remotePlaylistsReadNoLocalFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("remotePlaylist");
        QTest::addColumn<bool>("fileSegment");
        for (const char *kind : {"MPV", "MDK"}) {
            const QString k = QString::fromLatin1(kind);
            QTest::addRow("%s remote playlist, remote segment", kind) << k << true << false;
            QTest::addRow("%s remote playlist, file segment", kind) << k << true << true;
            QTest::addRow("%s local playlist, file segment", kind) << k << false << true;
        }
    }

    void remotePlaylistsReadNoLocalFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, remotePlaylist);
        QFETCH(bool, fileSegment);
        QTemporaryDir dir;
        // A private copy, so the watch does not see the fixture server reading the shared sample.
        const QString local = dir.filePath(u"private.ts"_s);
        QVERIFY(QFile::copy(TestMedia::segmentTs(), local));
        FixtureServer server;
        QVERIFY(server.listen());
        server.streamRoute("GET", u"/segment.ts"_s, MediaStreams::file(TestMedia::segmentTs(), 1.0, "video/mp2t"));
        const QString segment = fileSegment ? QUrl::fromLocalFile(local).toString()
                                            : server.url(u"/segment.ts"_s).toString();
        QString url;
        if (remotePlaylist) {
            server.route(
                "GET", u"/live.m3u8"_s,
                FixtureResponse::text(playlist(segment)).withHeader("Content-Type", "application/vnd.apple.mpegurl"));
            url = server.url(u"/live.m3u8"_s).toString();
        } else {
            url = dir.filePath(u"local.m3u8"_s);
            QFile f(url);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, so its text is on disk before the
            // engine opens it.
            f.write(playlist(segment));
        }
        // Created after the copy above, whose own opens would otherwise be counted.
        FileOpenWatch watch(local);
        QVERIFY(watch.isWatching());
        LogCapture logs;

        EngineRig rig(kind);
        const bool refused = remotePlaylist && fileSegment;
        QCOMPARE(rig.open(url, false), !refused);
        if (refused) {
            QTest::qWait(500); // a late open of the local file would show now
            QCOMPARE(watch.opens(), 0);
            QVERIFY(!rig.player->value().isInitialized());
            QCOMPARE(rig.rec.errors.size(), 1);
            // mpv says why: libavformat's whitelist, then mpv's own check of playlist entries.
            const QString said = rig.rec.errors.first() + u'\n' + logs.allText();
            QVERIFY2(said.contains(u"whitelist"_s) || said.contains(u"unsafe"_s), qPrintable(said.right(2000)));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().isInitialized(), 15000);
            QVERIFY(rig.rec.errors.isEmpty());
            // Also proves that the watch notices a real read, without which the zero in the
            // refused case would mean little.
            if (fileSegment)
                QVERIFY(watch.opens() > 0);
        }
    }
};

// Both mpv-based engines check certificates unless "is_https_verify" is off.
class EngineCertificateTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One server serves all rows; if it cannot start, the whole class fails here with its error
    // text.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_nginx.start(&error), qPrintable(error));
    }

    void followsTheCertificateSetting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("verify");
        for (const char *kind : {"MPV", "MDK"}) {
            QTest::addRow("%s check on", kind) << QString::fromLatin1(kind) << true;
            QTest::addRow("%s check off", kind) << QString::fromLatin1(kind) << false;
        }
    }

    void followsTheCertificateSetting()
    {
        QFETCH(QString, kind);
        QFETCH(bool, verify);
        LogCapture logs;
        TempXdg xdg;
        SettingService settings;
        QCoro::waitFor(settings.init());
        // Saved before the player is made, so the engine has the setting from its first
        // connection.
        settings.saveHttpsVerify(verify);
        VideoPlayerPlugin plugin(testMpvOptions());
        PlayerRecorder rec;
        auto player = makeTestPlayer(&settings, rec, EngineRig::options(kind), &plugin);
        // The server's certificate is its own; its answer is no media, so every open fails, but
        // only an unchecked connection gets as far as reading it.
        QVERIFY(!QCoro::waitFor(player->open({}, true, m_nginx.http1TlsUrl() + u"/movie.mp4"_s)));
        QCOMPARE(rec.errors.size(), 1);
        const QString said = rec.errors.first() + u'\n' + logs.allText();
        // Checks both directions: with checking on the text must mention the certificate, and with
        // it off it must not, although that open fails too.
        QCOMPARE(said.contains(u"certificate"_s, Qt::CaseInsensitive), verify);
    }

private:
    NginxFixture m_nginx;
};

TEST_CLASS(RemotePlaylistTest);
TEST_CLASS(EngineCertificateTest);
#include "tst_playersources.moc"
