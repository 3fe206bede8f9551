/*
 * Checks how tags are read from audio files and filled into a song, from the pure rules up to
 * downloads over HTTP. The first class calls the rules directly, the second reads generated files
 * from a local-folder library, and the third fetches the head of a file from several kinds of
 * server. Most reads go through readTags(), which blocks until the coroutine is done and returns
 * the song. On failure the song must come back unchanged, and the log prefix tells whether the
 * download or the tag reading gave up.
 */
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "music/tags/musictags.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "support/webdavfixture.h"
#include "tagmedia.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Shared by the songs and the libraries built below, and expected on the artist that the tags
// create.
constexpr qint64 kLibraryId = 7;
// These two prefixes are how the tests tell the failing step: the first for tags that could not be
// read, the second for a file that could not be fetched.
const QString kReadFailed = u"ID3数据读取失败: "_s;
const QString kDownloadFailed = u"下载音频文件失败: "_s;

// Leaves name, cover, artist, album and lyrics unset, so that the tags are free to fill them.
MusicBean songAt(const QString &url)
{
    MusicBean song;
    song.libraryId = kLibraryId;
    song.libraryName = u"Songs"_s;
    song.url = url;
    song.type = u"Audio"_s;
    return song;
}

LibraryBean libraryOf(int type, const QString &url)
{
    LibraryBean library;
    library.id = kLibraryId;
    library.type = type;
    library.url = url;
    return library;
}

MusicBean readTags(MusicBean song, MusicTagSource source, QMap<QString, QString> headers = {})
{
    // waitFor runs an event loop while it blocks, so network replies and timers are still handled
    // during the read.
    return QCoro::waitFor(readMusicTags(std::move(song), std::move(headers), std::move(source)));
}

// Checks that the song carries the tags every test file has.
void verifyFilled(const MusicBean &song)
{
    // A failing check leaves just this helper; the calling test is marked as failed but goes on
    // with its next line.
    QCOMPARE(song.name, std::optional<QString>(TagMedia::kTitle));
    QVERIFY(song.artist);
    QCOMPARE(song.artist->size(), 1);
    QCOMPARE(song.artist->constFirst().name, std::optional<QString>(TagMedia::kArtist));
    QCOMPARE(song.artist->constFirst().libraryId, kLibraryId);
    // The base64 form of the bytes ff d8 ff, with which a JPEG starts. The message shows the first
    // 16 characters instead of the whole picture.
    QVERIFY2(song.coverText().startsWith(u"/9j/"_s), qPrintable(song.coverText().left(16)));
    QCOMPARE(song.lyrics, std::optional<QString>(TagMedia::kLyrics));
}

} // namespace

// The audio-file test, the garbled-text test and how tags fill a song.
class MusicTagRulesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The suffix counts without regard to case and with the query cut off, and a trailing ".part"
    // does not hide the real one. A missing text is not audio.
    void audioFiles_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<bool>("audio");
        QTest::newRow("upper case before a query") << std::optional(u"http://h/dav/a.MP3?x=1"_s) << true;
        QTest::newRow("partial download") << std::optional(u"http://h/dav/b.flac.part"_s) << true;
        QTest::newRow("text file") << std::optional(u"http://h/dav/readme.txt"_s) << false;
        QTest::newRow("local strm") << std::optional(u"/music/a.strm"_s) << true;
        QTest::newRow("none") << std::optional<QString>() << false;
    }
    void audioFiles()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(bool, audio);
        QCOMPARE(isAudioFile(text), audio);
    }

    // The first two rows pin the limit: one bad character in ten is garbled, one in eleven, about
    // 9%, is not. The other bad rows are far above it, such as one in three for "ab" with a white
    // square.
    void garbled_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<bool>("garbled");
        const QString nine = u"晴天晴天晴天晴天晴"_s;
        QTest::newRow("ten, one replacement") << std::optional(nine + QChar(0xfffd)) << true;
        QTest::newRow("eleven, one replacement") << std::optional(nine + u'x' + QChar(0xfffd)) << false;
        QTest::newRow("white squares") << std::optional(u"ab"_s + QChar(0x25a1)) << true;
        QTest::newRow("delete") << std::optional(u"ab"_s + QChar(0x7f)) << true;
        QTest::newRow("NUL") << std::optional(u"abcd"_s + QChar(0)) << true;
        QTest::newRow("unit separator") << std::optional(u"abcd"_s + QChar(0x1f)) << true;
        // The space, 0x20, directly follows the unit separator 0x1f of the row before, so these
        // two rows fix where control characters end.
        QTest::newRow("space is text") << std::optional(u"a b"_s) << false;
        QTest::newRow("empty") << std::optional(QString()) << false;
        QTest::newRow("none") << std::optional<QString>() << false;
    }
    void garbled()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(bool, garbled);
        QCOMPARE(isGarbledText(text), garbled);
    }

    void fillsOnlyEmptyFields()
    {
        MusicTagRecord tags;
        tags.title = u"Tag title"_s;
        tags.artist = u"Tag artist"_s;
        tags.album = u"Tag album"_s;
        tags.lyrics = u"[00:01.00]a"_s;
        tags.pictures = {QByteArray("\xff\xd8\xff\xe0", 4), QByteArray("second")};
        MusicBean song = songAt(u"http://h/a.mp3"_s);
        // The song passed in stays as it was, so the second half can go on using it with fields of
        // its own.
        const MusicBean filled = applyMusicTags(song, tags);
        QCOMPARE(filled.name, tags.title);
        QCOMPARE(filled.cover, std::optional(u"/9j/4A=="_s)); // the first picture, standard base64
        QCOMPARE(filled.artistNames(), u"Tag artist"_s);
        QCOMPARE(filled.artist->constFirst().libraryId, kLibraryId);
        QCOMPARE(filled.album, tags.album);
        QCOMPARE(filled.lyrics, tags.lyrics);

        // Now each field has a value before the tags are applied, and comparing the whole song
        // shows that none was overwritten or extended.
        song.name = u"Own name"_s;
        song.cover = u"own-cover"_s;
        ArtistBean own;
        own.name = u"Own artist"_s;
        song.artist = QList<ArtistBean>{own};
        song.album = u"Own album"_s;
        song.lyrics = u"own lyrics"_s;
        QCOMPARE(applyMusicTags(song, tags), song);
    }

    // Garbled tags are dropped one by one: the title has one bad character in ten and the album
    // one in three, yet the artist is still taken. A tag that is present but empty gives one
    // artist with an empty name, unlike an unset one.
    void skipsGarbledAndKeepsEmptyArtist()
    {
        MusicTagRecord tags;
        const QString nine = u"晴天晴天晴天晴天晴"_s;
        tags.title = nine + QChar(0xfffd);
        tags.artist = QString(); // present, empty
        tags.album = u"ab"_s + QChar(0x25a1);
        MusicBean song = applyMusicTags(songAt(u"http://h/a.mp3"_s), tags);
        QCOMPARE(song.name, std::nullopt);
        QCOMPARE(song.album, std::nullopt);
        QVERIFY(song.artist);
        QCOMPARE(song.artist->size(), 1);
        QCOMPARE(song.artist->constFirst().name, std::optional(QString()));

        // One more good character makes it one bad in eleven, below the limit, so the same title
        // is now accepted.
        tags.title = nine + u'x' + QChar(0xfffd);
        song = applyMusicTags(songAt(u"http://h/a.mp3"_s), tags);
        QCOMPARE(song.name, tags.title);

        // An unset artist tag adds no artist.
        tags.artist.reset();
        QCOMPARE(applyMusicTags(songAt(u"http://h/a.mp3"_s), tags).artist, std::nullopt);
    }

    // Lyrics are many short lines: their line ends are not what makes a text garbled.
    void lyricsKeepTheirLineEnds()
    {
        MusicTagRecord tags;
        // Counted as control characters, the line ends would be 4 of 26, about 15%, and the lyrics
        // would be dropped. The check on the next line shows that the general rule does count
        // them.
        tags.lyrics = u"[00:01.00]晴\r\n[00:02.00]天\r\n"_s;
        QVERIFY(isGarbledText(u"晴\r\n"_s));
        QCOMPARE(applyMusicTags(songAt(u"http://h/a.mp3"_s), tags).lyrics, tags.lyrics);
        // Three replacement characters after the ten of the time stamp, 3 of 13, so lyrics can
        // still be rejected as garbled.
        tags.lyrics = u"[00:01.00]"_s + QString(3, QChar(0xfffd));
        QCOMPARE(applyMusicTags(songAt(u"http://h/a.mp3"_s), tags).lyrics, std::nullopt);
    }
};

// Tags of files that ffmpeg made, read from a local-folder library.
class MusicTagFilesTest : public QObject
{
    Q_OBJECT
    TagMedia m_media;
    // The client is null because a file in a local folder is read without any download.
    MusicTagSource localSource() const { return {nullptr, libraryOf(LibraryType::Local, m_media.dir()), {}, {}}; }

private Q_SLOTS:
    // The files are made once and shared by the tests of this class; without them no test here can
    // run, so the reason is shown.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_media.make(&error), qPrintable(error));
    }

    void formats_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *f : {"mp3", "flac", "m4a", "ogg", "wav"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void formats()
    {
        QFETCH(QString, format);
        LogCapture log;
        const MusicBean song = readTags(songAt(m_media.file(format)), localSource());
        verifyFilled(song);
        // The start of a read is logged once, and a successful one adds no failure line.
        QCOMPARE(log.count(u"开始获取ID3数据"_s, LogLevel::Info), 1);
        QCOMPARE(log.count(kReadFailed), 0);
        // The record is in the debug log, its pictures by size only.
        QVERIFY(log.contains(u"title: \"晴天\""_s));
        // This text would appear if the cover's base64 were written to the log.
        QVERIFY(!log.allText().contains(u"/9j/"_s));

        // The same bytes from memory read the same.
        QString error;
        // Goes past the library and path checks to the reader that takes bytes, the form a
        // downloaded head has.
        const std::optional<MusicTagRecord> fromMemory = readTagRecord(m_media.bytes(m_media.file(format)), &error);
        QVERIFY2(fromMemory, qPrintable(error));
        QCOMPARE(fromMemory->title, std::optional(TagMedia::kTitle));
        QCOMPARE(fromMemory->pictures.size(), 1);
    }

    void songWithANameKeepsIt()
    {
        MusicBean song = songAt(m_media.file(u"flac"_s));
        song.name = u"Own name"_s;
        const MusicBean read = readTags(song, localSource());
        QCOMPARE(read.name, song.name);
        // The lyrics prove that the tags were really read, so the name was kept by rule and not
        // because the read failed.
        QCOMPARE(read.lyrics, std::optional(TagMedia::kLyrics));
    }

    // Having no tags counts as a failed read: one error is logged and the song stays equal to the
    // one passed in.
    void fileWithoutTags()
    {
        LogCapture log;
        const MusicBean song = songAt(m_media.untagged());
        QCOMPARE(readTags(song, localSource()), song);
        QCOMPARE(log.count(kReadFailed, LogLevel::Error), 1);
    }

    void notAnAudioFile()
    {
        QString error;
        // The error text is still empty before this call, so the check after it shows that the
        // reader filled it in.
        QVERIFY(!readTagRecord("<html><body>Not here</body></html>", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!readTagRecord(QByteArray(), &error));
        QVERIFY(!readTagRecord(QByteArray(4096, '\0'), &error));
    }

    // A local path is read only for a local-folder library, and only inside its folder.
    void localPathsStayInTheirFolder_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("read");
        QTest::newRow("inside") << u"lib"_s << u"lib/in.mp3"_s << int(LibraryType::Local) << true;
        QTest::newRow("dot-dot out of the folder")
            << u"lib"_s << u"lib/../out.mp3"_s << int(LibraryType::Local) << false;
        // The link lies inside lib but points to out.mp3 beside it, so comparing the written path
        // is not enough; the link has to be resolved.
        QTest::newRow("symlink leading out") << u"lib"_s << u"lib/link.mp3"_s << int(LibraryType::Local) << false;
        // "lib2" begins with "lib", so a plain comparison of the beginnings would wrongly let this
        // one in.
        QTest::newRow("folder with the root's name as prefix")
            << u"lib"_s << u"lib2/in.mp3"_s << int(LibraryType::Local) << false;
        // The same file as in the first row, refused merely because the library is not a local
        // folder.
        QTest::newRow("another kind of library") << u"lib"_s << u"lib/in.mp3"_s << int(LibraryType::Webdav) << false;
        QTest::newRow("remote library naming a system file")
            << u"lib"_s << u"/etc/hosts"_s << int(LibraryType::Webdav) << false;
        QTest::newRow("local library naming a system file")
            << u"lib"_s << u"/etc/hosts"_s << int(LibraryType::Local) << false;
    }
    void localPathsStayInTheirFolder()
    {
        QFETCH(QString, root);
        QFETCH(QString, url);
        QFETCH(int, type);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QDir d(dir.path());
        QVERIFY(d.mkpath(u"lib"_s) && d.mkpath(u"lib2"_s));
        const QString tagged = m_media.file(u"mp3"_s);
        // The copies outside lib carry good tags as well. Reading one by mistake would therefore
        // change the song and be noticed.
        QVERIFY(QFile::copy(tagged, d.filePath(u"lib/in.mp3"_s)));
        QVERIFY(QFile::copy(tagged, d.filePath(u"out.mp3"_s)));
        QVERIFY(QFile::copy(tagged, d.filePath(u"lib2/in.mp3"_s)));
        QVERIFY(QFile::link(d.filePath(u"out.mp3"_s), d.filePath(u"lib/link.mp3"_s)));

        LogCapture log;
        // An address with a leading slash is used as it is; the others are placed in the temporary
        // folder.
        const MusicBean song = songAt(url.startsWith(u'/') ? url : d.filePath(url));
        const MusicBean after = readTags(song, {nullptr, libraryOf(type, d.filePath(root)), {}, {}});
        if (read) {
            verifyFilled(after);
        } else {
            QCOMPARE(after, song);
            QCOMPARE(log.count(kReadFailed), 0); // nothing was even opened
        }
    }
};

namespace {

// A server that sends the head of an MP3 and then zeros without end, counting what it wrote,
// until the client goes away.
struct EndlessStream
{
    QByteArray head;
    qint64 written = 0;
    bool clientLeft = false;

    // The handler keeps a pointer to this struct, so the struct must live as long as the
    // connection can still call it.
    FixtureServer::StreamHandler handler()
    {
        return [this](const FixtureRequest &, QTcpSocket *socket) {
            // Becomes null when the socket is deleted, so a late call of the refill does not touch
            // a dead object.
            QPointer<QTcpSocket> guard(socket);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { clientLeft = true; });
            const QByteArray zeros(64 * 1024, '\0');
            auto more = [this, guard, zeros] {
                if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                    return;
                // Refills just while less than 256 KB wait to be sent. This bounds the memory,
                // since a refill leaves less than 320 KB queued, and ties the count to the speed
                // at which the client reads.
                if (guard->bytesToWrite() < 256 * 1024)
                    written += guard->write(zeros);
            };
            // There is no Content-Length, so the client cannot know the size; the body would end
            // only when the connection closes.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n");
            written += socket->write(head);
            // Each time bytes have gone out, the next block is queued, which keeps the stream
            // going without a timer.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        };
    }
};

// `python3 -m http.server`: it answers every GET with the whole file, whatever the Range.
class PythonHttpServer
{
public:
    ~PythonHttpServer() { stopServerProcess(m_process, 2000); }
    bool start(const QString &root)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // A port found free can be taken by another process before Python binds it, so every
            // attempt asks for a new one.
            m_port = freeLoopbackPort();
            m_process.start(u"/usr/bin/python3"_s, {u"-m"_s, u"http.server"_s, u"--bind"_s, u"127.0.0.1"_s,
                                                    u"--directory"_s, root, QString::number(m_port)});
            if (waitUntilListening(m_process, {m_port}, 15000))
                return true;
            // QProcess does not start again while its process is running, so the failed attempt
            // has to be stopped first.
            stopServerProcess(m_process, 1000);
        }
        return false;
    }
    // The path must begin with a slash, because it follows the port directly.
    QString url(const QString &path) const { return u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

// Tags of remote files: only the head is fetched, and it stays in memory.
class MusicTagRemoteTest : public QObject
{
    Q_OBJECT
    TagMedia m_media;
    QTemporaryDir m_home;
    QByteArray m_savedHome;
    // The order of these three matters: the factory holds a pointer to the settings. Members are
    // destroyed from last to first, so the user of the settings goes before them.
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<SettingService> m_settings;
    std::unique_ptr<HttpClientFactory> m_http;

    // The optional timeout is left unset unless a test needs a quick failure. The songs bring
    // complete addresses with the server's port, which the library's address lacks.
    MusicTagSource remoteSource(std::optional<int> timeoutMs = std::nullopt) const
    {
        return {m_http.get(), libraryOf(LibraryType::Webdav, u"http://127.0.0.1"_s), timeoutMs, {}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_media.make(&error), qPrintable(error));
        m_savedHome = qgetenv("HOME");
        // Set before the settings and the client factory are created, so that a home folder they
        // look up is the temporary one.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QVERIFY(QDir(m_home.path()).mkpath(u"Documents"_s));
        m_xdg = std::make_unique<TempXdg>();
        m_settings = std::make_unique<SettingService>();
        m_http = std::make_unique<HttpClientFactory>(m_settings.get());
    }
    void cleanupTestCase()
    {
        // Taken down in the reverse order of creation, the factory before the settings it points
        // to.
        m_http.reset();
        m_settings.reset();
        m_xdg.reset();
        // Nothing of a remote file was ever written among the user's documents.
        QCOMPARE(
            QDir(m_home.path() + u"/Documents"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        qputenv("HOME", m_savedHome);
    }

    void throughRclone()
    {
        QTemporaryDir root;
        QVERIFY(QFile::copy(m_media.longMp3(), root.path() + u"/long.mp3"_s));
        WebDavFixture dav(WebDavFixture::Server::Rclone);
        QString error;
        QVERIFY2(dav.start(root.path(), u"user"_s, u"secret"_s, &error), qPrintable(error));
        const QMap<QString, QString> auth{
            {u"Authorization"_s, u"Basic "_s + QString::fromLatin1(QByteArray("user:secret").toBase64())}};
        // The file is longer than the head, so an exact size shows that the download stopped at
        // the limit.
        QCOMPARE(QCoro::waitFor(downloadAudioHead(m_http.get(), dav.url() + u"/long.mp3"_s, auth))->size(),
                 kAudioHeadBytes);
        MusicBean song = readTags(songAt(dav.url() + u"/long.mp3"_s), remoteSource(), auth);
        QCOMPARE(song.name, std::optional(TagMedia::kTitle));
        QCOMPARE(song.artistNames(), TagMedia::kArtist);
        QCOMPARE(song.lyrics, std::optional(TagMedia::kLyrics));
        // Without the credentials the share refuses, and the song stays as it was.
        LogCapture log;
        const MusicBean bare = songAt(dav.url() + u"/long.mp3"_s);
        QCOMPARE(readTags(bare, remoteSource()), bare);
        QCOMPARE(log.count(kDownloadFailed, LogLevel::Error), 1);
    }

    // Covers three things on one server: what the first request carries, that nothing of it sticks
    // to the client, and that the caller's own range header wins.
    void headersGoWithTheHeadOnly()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        const QByteArray file = m_media.bytes(m_media.longMp3());
        server.route("GET", u"/a.mp3"_s, [file](const FixtureRequest &) {
            FixtureResponse r = FixtureResponse::empty(200);
            r.body = file; // the whole file: this server ignores Range
            return r.withHeader("Content-Type", "audio/mpeg");
        });
        const MusicBean song = readTags(songAt(server.baseUrl() + u"/a.mp3"_s), remoteSource(),
                                        {{u"Authorization"_s, u"Bearer library-token"_s}});
        QCOMPARE(song.name, std::optional(TagMedia::kTitle));
        QCOMPARE(server.requests().size(), 1);
        // Both ends of a byte range are included, so 0-302399 asks for 302400 bytes.
        QCOMPARE(server.requests()[0].header("Range"), QByteArray("bytes=0-302399"));
        QCOMPARE(server.requests()[0].header("Authorization"), QByteArray("Bearer library-token"));

        // A later request of the same client carries neither.
        HttpRequest later;
        later.url = server.baseUrl() + u"/a.mp3"_s;
        const HttpResponse answer = QCoro::waitFor(m_http->getClient(u"audio-head"_s)->send(later));
        QVERIFY(answer.valid);
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(!server.requests()[1].hasHeader("Range"));
        QVERIFY(!server.requests()[1].hasHeader("Authorization"));

        // A given header of the same name replaces the range, whatever its case.
        server.clearRequests();
        const std::optional<QByteArray> head = QCoro::waitFor(downloadAudioHead(m_http.get(),
                                                                                server.baseUrl() + u"/a.mp3"_s,
                                                                                {{u"range"_s, u"bytes=0-99"_s}}));
        QVERIFY(head);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].header("Range"), QByteArray("bytes=0-99"));
        // Counts the range headers whatever their case. Exactly one means that the lower-case
        // header replaced the default and was not sent beside it.
        int ranges = 0;
        for (const auto &h : server.requests()[0].headers)
            ranges += h.first.compare("Range", Qt::CaseInsensitive) == 0;
        QCOMPARE(ranges, 1);
    }

    // A server that ignores the range and sends 200 MB: the head is all that is kept.
    void rangeIgnoringServer()
    {
        QTemporaryDir root;
        QFile big(root.path() + u"/big.mp3"_s);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(m_media.bytes(m_media.longMp3()));
        // Grows the file without writing the rest, so 200 MB cost hardly any disk space on file
        // systems with sparse files.
        QVERIFY(big.resize(200LL * 1024 * 1024)); // the rest is a hole of zeros
        big.close();
        PythonHttpServer server;
        QVERIFY(server.start(root.path()));
        const std::optional<QByteArray> head = QCoro::waitFor(downloadAudioHead(m_http.get(), server.url(u"/big.mp3"_s),
                                                                                {}));
        QVERIFY(head);
        QCOMPARE(head->size(), kAudioHeadBytes);
        // Comparing the content, not just the size, shows that the kept part is the beginning of
        // the file.
        QCOMPARE(*head, m_media.bytes(m_media.longMp3()).left(kAudioHeadBytes));
        const MusicBean song = readTags(songAt(server.url(u"/big.mp3"_s)), remoteSource());
        QCOMPARE(song.name, std::optional(TagMedia::kTitle));
    }

    // The reply never ends by itself, so this test finishes only if the reader closes the
    // connection once it has enough.
    void endlessStreamStopsAtTheHead()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        EndlessStream stream;
        stream.head = m_media.bytes(m_media.file(u"mp3"_s));
        server.streamRoute("GET", u"/radio.mp3"_s, stream.handler());
        const MusicBean song = readTags(songAt(server.baseUrl() + u"/radio.mp3"_s), remoteSource());
        QCOMPARE(song.name, std::optional(TagMedia::kTitle));
        QTRY_VERIFY(stream.clientLeft);
        // The count is taken after the client has left; if it is the same after the wait, the
        // server has stopped writing.
        const qint64 writtenThen = stream.written;
        QTest::qWait(200); // proves that nothing more is sent
        QCOMPARE(stream.written, writtenThen);
    }

    // Each row names the step that must report the failure. A page of HTML or an empty body with
    // status 200 is a finished download, so the tag reader is the one to refuse it. An error
    // status, a short body and a stall fail earlier, in the download.
    void failuresLeaveTheSong_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<QString>("logged");
        FixtureResponse html = FixtureResponse::text("<!DOCTYPE html><html><body>Sign in</body></html>");
        html.withHeader("Content-Type", "text/html");
        QTest::newRow("HTML with 200") << html << kReadFailed;
        QTest::newRow("404") << FixtureResponse::empty(404) << kDownloadFailed;
        FixtureResponse cut = FixtureResponse::empty(200);
        cut.body = QByteArray(100 * 1024, 'a');
        cut.cutOff(FixtureResponse::Cut::ShortBody);
        QTest::newRow("body cut at 100 KB") << cut << kDownloadFailed;
        QTest::newRow("stalled") << FixtureResponse::empty(200).cutOff(FixtureResponse::Cut::StallAfterHeaders)
                                 << kDownloadFailed;
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200) << kReadFailed;
    }
    void failuresLeaveTheSong()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(QString, logged);
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/a.mp3"_s, answer);
        LogCapture log;
        const MusicBean song = songAt(server.baseUrl() + u"/a.mp3"_s);
        // The timeout of 1000 is there for the stalled row, where headers arrive but the body does
        // not.
        QCOMPARE(readTags(song, remoteSource(1000)), song);
        QCOMPARE(log.count(logged, LogLevel::Error), 1);
        // The sum over both prefixes must be one, so a failed download is not reported a second
        // time as a failed read.
        QCOMPARE(log.count(kReadFailed) + log.count(kDownloadFailed), 1);
    }

    void addressWithoutAFileName()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        // The wildcard would answer a request for whatever path, so an unexpected request would
        // get a normal reply and show up in the list checked below.
        server.route("GET", u"*"_s, FixtureResponse::text("x"));
        LogCapture log;
        // The path ends in a slash and so has no file name; this is refused as a download failure
        // before a request goes out.
        const MusicBean song = songAt(server.baseUrl() + u"/music/"_s);
        QCOMPARE(readTags(song, remoteSource()), song);
        QCOMPARE(log.count(kDownloadFailed, LogLevel::Error), 1);
        QTest::qWait(100); // proves that nothing was sent
        QVERIFY(server.requests().isEmpty());
    }
};

TEST_CLASS(MusicTagRulesTest);
TEST_CLASS(MusicTagFilesTest);
TEST_CLASS(MusicTagRemoteTest);
#include "tst_musictags.moc"
