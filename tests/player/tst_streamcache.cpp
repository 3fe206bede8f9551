/*
 * Checks that media read through a caching HTTP proxy is byte for byte what its origin holds,
 * while origins cut, stall, redirect, refuse or replace it. A test sets up an origin (nginx or a
 * FixtureServer with handlers written here), gets a local address from createStream,
 * registerPlaylist or getProxyUrl, and reads it with proxyFetch, PacedRead or a playback engine.
 * Waits run an event loop instead of blocking, because the objects under test do their work on it.
 * Where a test needs bytes from an earlier viewing, it makes that viewing first, disposes or stops
 * it, and then looks at what the origin is asked next.
 */
#include "enginerig.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/mediastreams.h"
#include "support/nginxfixture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "testmedia.h"

#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "player/cache/mediacacheservice.h"
#include "player/cache/streamcache.h"
#include "player/engines/systemplayerdriver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The defaults stand for a request that got no HTTP answer: status stays 0 when the connection is
// refused, which clearCacheDeletesAndTheNextVideoRecreates relies on to see that the old proxy is
// gone.
struct ProxyGot
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentRange;
    QByteArray contentType;
    qint64 declaredLength = -1; // Content-Length, -1 when the answer gave none
    // Whether the body ended before its end: an error, or fewer bytes than the answer declared.
    // Qt's client may end such a reply without an error when the connection closes, as if the
    // close ended a body of unknown length; a player counts the bytes.
    bool cutShort() const
    {
        // With 1000 bytes declared and 600 received this is true even without an error. When no
        // length was declared the field is -1 and the comparison is skipped, so such a body counts
        // as cut only if Qt reported an error.
        return error != QNetworkReply::NoError || (declaredLength >= 0 && body.size() < declaredLength);
    }
};

// One request with Qt's client, waited for on the event loop.
ProxyGot proxyFetch(const QUrl &url, const QByteArray &range = {}, const QMap<QByteArray, QByteArray> &headers = {},
                    const QByteArray &method = "GET")
{
    // Created on the first call and not deleted, so one manager serves all later calls and can
    // keep its connections to the proxy open between requests.
    static QNetworkAccessManager *nam = new QNetworkAccessManager;
    QNetworkRequest req(url);
    // A redirect that the proxy passed on would show here as its 3xx status. Followed silently, it
    // would take the client straight to the origin and hide that the proxy was bypassed.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // An empty range sends no Range header at all, which asks for the whole file and expects 200
    // instead of 206.
    if (!range.isEmpty())
        req.setRawHeader("Range", range);
    for (auto it = headers.begin(); it != headers.end(); ++it)
        req.setRawHeader(it.key(), it.value());
    QNetworkReply *reply = nam->sendCustomRequest(req, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait at a minute. If the time runs out the reply is read as it stands, with no
    // error set, so a failure then shows in the missing status or in a body shorter than declared.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ProxyGot got;
    got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    got.body = reply->readAll();
    got.error = reply->error();
    got.contentRange = reply->rawHeader("Content-Range");
    got.contentType = reply->rawHeader("Content-Type");
    // A missing header must stay different from a length of zero: -1 tells cutShort that there is
    // nothing to compare the body with.
    if (reply->hasRawHeader("Content-Length"))
        got.declaredLength = reply->rawHeader("Content-Length").trimmed().toLongLong();
    reply->deleteLater();
    return got;
}

// What a raw request gets back: the status line's code, 0 when the connection closed first.
int rawStatus(quint16 port, const QByteArray &request)
{
    // A plain socket sends the request exactly as given. Qt's HTTP client would add a Host header
    // of its own, so a request without one could not be tested through proxyFetch.
    QTcpSocket s;
    QByteArray in;
    QEventLoop loop;
    QObject::connect(&s, &QTcpSocket::connected, &loop, [&] { s.write(request); });
    QObject::connect(&s, &QTcpSocket::readyRead, &loop, [&] {
        in += s.readAll();
        // The status line is all that is needed, so the wait ends at the first line break and the
        // rest of the answer is left unread.
        if (in.contains("\r\n"))
            loop.quit();
    });
    // A connection closed or refused without an answer ends the wait at once, and the function
    // then returns 0 instead of sitting out the ten seconds.
    QObject::connect(&s, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&s, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // Connecting comes after the handlers are in place, so that no signal of the socket can pass
    // before somebody listens.
    s.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    // "HTTP/1.1 403 Forbidden" splits at its spaces into "HTTP/1.1", "403" and "Forbidden", so the
    // second part is the code. With nothing received there is a single empty part and the answer
    // is 0.
    const QList<QByteArray> parts = in.split(' ');
    return parts.size() > 1 ? parts[1].toInt() : 0;
}

// Bodies of many megabytes are compared by their digest, so a failing QCOMPARE prints 64 hex
// characters a side and not a stretch of binary data.
QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// Callers that poll a file not yet written depend on getting this instead of a failure.
QByteArray readAllOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two reads through the proxy at once.
QPair<QByteArray, QByteArray> twoAtOnce(const QUrl &url, const QByteArray &rangeA, const QByteArray &rangeB)
{
    // Both requests are issued before the loop runs, so they are under way together and the proxy
    // has two readers on one stream at the same time.
    static QNetworkAccessManager *nam = new QNetworkAccessManager;
    QNetworkRequest a(url), b(url);
    a.setRawHeader("Range", rangeA);
    b.setRawHeader("Range", rangeB);
    QNetworkReply *ra = nam->get(a);
    QNetworkReply *rb = nam->get(b);
    QEventLoop loop;
    // Counts the replies still running. The first to finish lowers it to 1 and the loop goes on;
    // the second lowers it to 0 and ends the wait, whichever order they come in.
    int left = 2;
    for (QNetworkReply *r : {ra, rb})
        QObject::connect(r, &QNetworkReply::finished, &loop, [&] {
            if (--left == 0)
                loop.quit();
        });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QPair<QByteArray, QByteArray> out{ra->readAll(), rb->readAll()};
    ra->deleteLater();
    rb->deleteLater();
    return out;
}

// The stream cache manager on its own, without a media service on top. Members are built in the
// order they are declared and destroyed in reverse: http takes the settings, and the manager takes
// the directory's path and http, so both have to stand before it.
struct ProxyRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    QTemporaryDir dir;
    StreamCacheManager manager{dir.path(), &http};

    // The cache file's name is derived from the directory and the address, so a second call with
    // the same address opens the same file. Tests use this to play a second viewing after
    // disposing of the first stream.
    CacheStream *stream(const QUrl &url, StreamSettings s = {})
    {
        return manager.createStream(url, StreamCacheManager::cacheFileName(dir.path(), url.toString()), s);
    }
};

// The video cache service over a cache directory of its own.
struct VideoServiceRig
{
    // Declared in the order of use, as in ProxyRig: the service is given pointers to settings and
    // http, so it has to be destroyed before them.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    VideoCacheService service{&settings, &http};
};

// nginx serving `root`, with the test movie cut into an HLS set at hls/INDEX.M3U8 and a DASH set at
// dash/manifest.mpd beside it.
bool startMediaOrigin(const QTemporaryDir &root, NginxFixture &nginx)
{
    // Returns false when ffmpeg is missing, fails or takes over a minute, and callers wrap the
    // call in QVERIFY so that the class stops there. The directories are made first because ffmpeg
    // is given paths inside them.
    QDir(root.path()).mkpath(u"hls"_s);
    QProcess ff;
    // With "-c copy" ffmpeg repackages the streams without encoding them again, which is quick.
    // The playlist type "vod" gives a finished list of segments, and the name in capitals lets a
    // test check that detection ignores case.
    ff.start(u"ffmpeg"_s,
             {u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, TestMedia::mp4(), u"-c"_s, u"copy"_s, u"-f"_s, u"hls"_s,
              u"-hls_time"_s, u"2"_s, u"-hls_playlist_type"_s, u"vod"_s, root.filePath(u"hls/INDEX.M3U8"_s)});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0)
        return false;
    // And as a DASH set at dash/manifest.mpd (segment templates with $RepresentationID$ and $Number$).
    QDir(root.path()).mkpath(u"dash"_s);
    // The same QProcess can be started again because the first run has finished. Turning the
    // timeline off makes ffmpeg write templates that count segments with $Number$ instead of
    // listing their times.
    ff.start(u"ffmpeg"_s,
             {u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, TestMedia::mp4(), u"-c"_s, u"copy"_s, u"-f"_s, u"dash"_s,
              u"-seg_duration"_s, u"2"_s, u"-use_timeline"_s, u"0"_s, root.filePath(u"dash/manifest.mpd"_s)});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0)
        return false;
    nginx.setStaticRoot(root.path());
    QString error;
    if (!nginx.start(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

// The addresses of a manifest in document order: BaseURL and Location texts and the address
// attributes of segment templates, segment lists and initialisation elements, each with the id and
// bandwidth of the Representation it is in (outside one, as if in one of id "v1" and bandwidth 500000).
struct MpdAddress
{
    // The address as it stands in the manifest, with placeholders such as $Number$ still in it.
    // fillAsPlayer puts the values in before the address is fetched.
    QString value;
    QString representation;
    QString bandwidth;
};
// Walks the XML once with two stacks that mirror the open elements. A Representation pushes its
// own id and bandwidth, another element repeats the top entry, and an end tag pops one. So a
// SegmentTemplate inside the Representation of id "v2" is recorded with "v2", and the same element
// after it has closed gets the outer value again.
QList<MpdAddress> mpdAddresses(const QByteArray &mpd)
{
    static const QStringList attributes{u"media"_s, u"initialization"_s, u"index"_s, u"sourceURL"_s};
    QList<MpdAddress> out;
    QXmlStreamReader r(mpd);
    // The first entries are the values used outside a Representation. They stay in place for the
    // whole walk, because an end tag pops only what its start tag pushed, and so last() has
    // something to return at any depth.
    QStringList ids{u"v1"_s}, bandwidths{u"500000"_s};
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const bool rep = r.name() == u"Representation";
            ids << (rep ? r.attributes().value(u"id"_s).toString() : ids.last());
            bandwidths << (rep ? r.attributes().value(u"bandwidth"_s).toString() : bandwidths.last());
            // Attributes are taken before the element's text and in the order they are written.
            // The expected lists in manifestAddressesGoThroughTheProxy follow the same order, for
            // example initialization before media.
            for (const QXmlStreamAttribute &a : r.attributes())
                if (attributes.contains(a.name()))
                    out << MpdAddress{a.value().toString(), ids.last(), bandwidths.last()};
            // readElementText reads on to the matching end tag, so the reader then stands on an
            // end element and the code below has to pop the stacks for it. Other start elements
            // skip that with continue, since their end tag comes in a later turn of the loop.
            if (r.name() == u"BaseURL" || r.name() == u"Location")
                out << MpdAddress{r.readElementText(), ids.last(), bandwidths.last()};
            else
                continue;
        }
        if (r.isEndElement()) {
            ids.removeLast();
            bandwidths.removeLast();
        }
    }
    return out;
}

// What a manifest is apart from its addresses: elements, other attributes and other text.
QStringList mpdShape(const QByteArray &mpd)
{
    // The same four names as in mpdAddresses, and the two lists have to stay in step. A name
    // missing here would make a rewritten address count as a change of shape; a name missing there
    // would leave that address unchecked.
    static const QStringList attributes{u"media"_s, u"initialization"_s, u"index"_s, u"sourceURL"_s};
    QStringList out;
    QXmlStreamReader r(mpd);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            // The manifest becomes a flat list of start tags, attributes, texts, comments and end
            // tags in document order, so comparing two such lists also notices an element that
            // moved or lost its nesting.
            out << u"<"_s + r.qualifiedName().toString();
            for (const QXmlStreamNamespaceDeclaration &ns : r.namespaceDeclarations())
                out << u"xmlns:"_s + ns.prefix().toString() + u"="_s + ns.namespaceUri().toString();
            for (const QXmlStreamAttribute &a : r.attributes())
                if (!attributes.contains(a.name()))
                    out << a.qualifiedName().toString() + u"="_s + a.value().toString();
            // The text of an address element is read and dropped, as it is meant to change. The
            // end tag is added by hand because readElementText has already consumed it and the
            // branch for end elements will not see it.
            if (r.name() == u"BaseURL" || r.name() == u"Location") {
                r.readElementText();
                out << u"</"_s + r.qualifiedName().toString();
            }
        } else if (r.isEndElement()) {
            // Text made of white space alone is left out by the next branch, so a rewrite may
            // indent the document differently without being counted as a change.
            out << u"</"_s + r.qualifiedName().toString();
        } else if (r.isCharacters() && !r.isWhitespace()) {
            out << r.text().toString();
        } else if (r.isComment()) {
            out << u"<!--"_s + r.text().toString();
        }
    }
    return out;
}

// A template filled in as a player does: $RepresentationID$, $Bandwidth$, $Number$ (7) and $Time$ (9000).
QString fillAsPlayer(const MpdAddress &a)
{
    // Group 1 is the name and group 3 the width of an optional format. In "$Number%05d$" the name
    // is Number and the width 5, so the value 7 becomes "00007". A doubled dollar matches nothing
    // here and is copied as it stands.
    static const QRegularExpression id(u"\\$(RepresentationID|Bandwidth|Number|Time)(%0(\\d+)d)?\\$"_s);
    QString out;
    qsizetype at = 0;
    auto it = id.globalMatch(a.value);
    while (it.hasNext()) {
        const auto m = it.next();
        out += a.value.mid(at, m.capturedStart() - at);
        const QString name = m.captured(1);
        // The pattern admits four names, so what is none of the first three is Time and gets 9000.
        QString v = name == u"RepresentationID"_s ? a.representation
                    : name == u"Bandwidth"_s      ? a.bandwidth
                    : name == u"Number"_s         ? u"7"_s
                                                  : u"9000"_s;
        // Padding adds zeros on the left up to the width and does not shorten: 9000 with a width
        // of 3 stays "9000". Without a format group 3 is empty and the value goes in as it is.
        if (m.capturedLength(3) > 0)
            v = v.rightJustified(m.captured(3).toInt(), u'0');
        out += v;
        at = m.capturedEnd();
    }
    // Adds what follows the last placeholder. An address without placeholders has at still at 0,
    // so it comes back unchanged.
    return out + a.value.mid(at);
}

// An origin whose file can be replaced at the same address. It answers single byte ranges with
// the file's ETag and date as an origin of its kind does, and counts the body bytes it sends.
struct ReplaceableOrigin
{
    enum class Kind {
        HonoursIfRange, // a stale If-Range gets the whole new file with 200
        IgnoresIfRange, // answers the range of whatever file it has
        IgnoresRange,   // always the whole file with 200
    };

    // Tests change these fields between requests to swap the file under a fixed address. answer
    // reads them afresh for each request, so a change takes effect with the next one.
    Kind kind = Kind::HonoursIfRange;
    QByteArray body;
    QByteArray etag;
    QByteArray lastModified;
    qint64 cutAt = -1;                       // no byte at or beyond it is sent: the connection closes there
    QList<std::pair<qint64, qint64>> served; // [start, end) of every body sent

    // Decides first whether the range is honoured, then works out the span, then writes headers
    // for that whole span, and only at the end shortens the body to cutAt. The headers therefore
    // promise the full span even when less is sent, which is how a broken transfer looks to the
    // client.
    FixtureResponse answer(const FixtureRequest &r)
    {
        const qint64 size = body.size();
        qint64 from = 0, to = size - 1;
        const QByteArray range = r.header("Range");
        // Understands "bytes=a-b" and the open "bytes=a-"; the parsing below takes the number
        // before the dash as a start offset. Other headers are answered with the whole file.
        bool ranged = range.startsWith("bytes=") && kind != Kind::IgnoresRange;
        const QByteArray ifRange = r.header("If-Range");
        // A weak ETag, marked by its W/ prefix, does not count as a match for If-Range, because
        // HTTP asks for a strong comparison there. With a weak tag only the date can confirm the
        // file.
        const bool strong = !etag.isEmpty() && !etag.startsWith("W/");
        // If-Range means "this range if the file is still that one, otherwise the whole file".
        // After "v1" was replaced by "v2", a request that carries "v1" matches neither tag nor
        // date, ranged turns false, and the new file goes out with 200. Without an If-Range header
        // the range is served as asked.
        if (ranged && kind == Kind::HonoursIfRange && !ifRange.isEmpty()
            && !((strong && ifRange == etag) || (!lastModified.isEmpty() && ifRange == lastModified)))
            ranged = false;
        if (ranged) {
            // "bytes=1048576-" splits into "1048576" and an empty part, and the empty part leaves
            // the end at the last byte. A given end is clamped to the file, so "bytes=0-9999999"
            // on a file of 3 MiB ends at 3145727.
            const QList<QByteArray> parts = range.mid(6).split('-');
            from = parts.value(0).toLongLong();
            if (!parts.value(1).isEmpty())
                to = std::min(parts.value(1).toLongLong(), size - 1);
            // A start at or after the end cannot be satisfied and gets 416 with the file's real
            // size. It returns before the bookkeeping below, so served holds no entry for it.
            if (from >= size)
                return FixtureResponse::empty(416).withHeader("Content-Range", "bytes */" + QByteArray::number(size));
        }
        FixtureResponse resp;
        resp.status = ranged ? 206 : 200;
        resp.withHeader("Content-Type", "application/octet-stream");
        // Both ends of a range are inclusive, hence the one added: 0 to 99 are 100 bytes. An empty
        // file sent whole has its end at -1 and declares 0.
        resp.withHeader("Content-Length", QByteArray::number(to - from + 1));
        if (ranged)
            resp.withHeader("Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                                                 + QByteArray::number(size));
        if (!etag.isEmpty())
            resp.withHeader("ETag", etag);
        if (!lastModified.isEmpty())
            resp.withHeader("Last-Modified", lastModified);
        // From here the end is exclusive. With cutAt at 1 MiB and a whole file of 4 MiB asked for,
        // the first MiB is sent under a Content-Length of 4 MiB. A range that starts beyond cutAt
        // sends no bytes, which the lower bound of 0 takes care of.
        const qint64 end = cutAt >= 0 ? std::min(to + 1, cutAt) : to + 1;
        resp.body = body.mid(from, std::max<qint64>(0, end - from));
        // The connection is broken off only when something was held back. A range that ends before
        // cutAt arrives whole, like any other answer.
        if (end < to + 1)
            resp.cutOff(FixtureResponse::Cut::ShortBody);
        // Recorded from the shortened body, so the list tells what was really sent and not what
        // was asked for.
        served << std::pair{from, from + qint64(resp.body.size())};
        return resp;
    }

    // Body bytes sent for offsets before `offset`.
    qint64 sentBefore(qint64 offset) const
    {
        // Adds up the part of each span that lies before the offset. With spans [0, 1) and [1 MiB,
        // 4 MiB) and an offset of 1 MiB the sum is 1 + 0 = 1. Bytes sent twice are counted twice,
        // so a needless second fetch shows.
        qint64 n = 0;
        for (const auto &[a, b] : served)
            n += std::max<qint64>(0, std::min(b, offset) - a);
        return n;
    }
};

// The same seed gives the same bytes in each run, and different seeds give files that cannot be
// mistaken for one another. The size has to be a multiple of four: the generator fills size / 4
// words of 32 bits, and a remainder would stay uninitialised.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

// A log that does not exist yet gives an empty list, so a caller can ask again until the line it
// waits for has been written.
QStringList accessLines(const QString &path)
{
    QStringList out;
    for (const QByteArray &l : readAllOf(path).split('\n'))
        if (!l.trimmed().isEmpty())
            out << QString::fromUtf8(l);
    return out;
}

// Being 64 bits wide, it also makes products such as 20 * kMiB 64-bit values, and these then match
// the qint64 columns of the data tables.
constexpr qint64 kMiB = 1024 * 1024;

// What the files of `dir` take on disk: their allocated blocks, as du counts them.
qint64 diskUsage(const QString &dir)
{
    // Allocated blocks are counted in units of 512 bytes whatever the file system's own block size
    // is. Counting blocks instead of file lengths matters for sparse files: one with a single
    // range stored in its middle reports a long length but takes little room.
    qint64 sum = 0;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden)) {
        struct stat st
        {
        };
        // The manager may delete a file between the listing and this call. stat then fails and the
        // file counts for nothing.
        if (::stat(QFile::encodeName(fi.filePath()).constData(), &st) == 0)
            sum += qint64(st.st_blocks) * 512;
    }
    return sum;
}

// A player reading a made body (MediaStreams::virtualBody) through the proxy at its own pace: what
// it has not taken stays in the connection, as when a player pauses.
class PacedRead
{
public:
    // Starts the request at once and takes nothing from it yet; bytes are pulled by readTo.
    explicit PacedRead(const QUrl &url)
    {
        static QNetworkAccessManager *nam = new QNetworkAccessManager;
        QNetworkRequest req(url);
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        m_reply = nam->get(req);
        // Limits what Qt takes from the socket ahead of the reader. Without a limit Qt would go on
        // receiving the body into memory while the player pauses, and the proxy would see a reader
        // that is always ready for more.
        m_reply->setReadBufferSize(64 * 1024);
    }
    ~PacedRead()
    {
        // The body can be far larger than what a test reads, so the transfer is aborted instead of
        // being left to run on after the test.
        m_reply->abort();
        m_reply->deleteLater();
    }
    // The object owns its reply. A copy would abort and delete the same reply a second time.
    PacedRead(const PacedRead &) = delete;
    PacedRead &operator=(const PacedRead &) = delete;

    // Takes the body on up to `total` bytes; false when it ended first (or did not come in a minute).
    bool readTo(qint64 total)
    {
        QEventLoop loop;
        // Takes what is there, up to the total asked for, and ends the wait when the total is
        // reached or the finished reply has nothing left. Looking at the remaining bytes matters,
        // because a reply can be finished while part of its body still waits to be read.
        const auto take = [&] {
            while (m_received < total) {
                const QByteArray chunk = m_reply->read(std::min<qint64>(256 * 1024, total - m_received));
                if (chunk.isEmpty())
                    break;
                // The expected bytes are computed from the position in the body, so a byte that is
                // wrong, repeated or left out shows as a mismatch. Once false the flag stays
                // false, whatever follows.
                m_right = m_right && chunk == MediaStreams::virtualBytes(m_received, chunk.size());
                m_received += chunk.size();
            }
            if (m_received >= total || (m_reply->isFinished() && m_reply->bytesAvailable() == 0))
                loop.quit();
        };
        const auto a = QObject::connect(m_reply, &QNetworkReply::readyRead, &loop, take);
        const auto b = QObject::connect(m_reply, &QNetworkReply::finished, &loop, take);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // Bytes may have arrived since the last call, with their signal already gone by, so they
        // are taken before waiting. A quit() given before exec() has no effect on it, and for that
        // reason the end condition is tested again before the loop is entered.
        take();
        if (m_received < total && !(m_reply->isFinished() && m_reply->bytesAvailable() == 0))
            loop.exec();
        QObject::disconnect(a);
        QObject::disconnect(b);
        return m_received >= total;
    }
    qint64 received() const { return m_received; }
    // Every byte so far was the body's own.
    bool right() const { return m_right; }

private:
    QNetworkReply *m_reply = nullptr;
    qint64 m_received = 0;
    bool m_right = true;
};

} // namespace

// How the origin of an HLS VOD treats its connections.
enum class SegmentOrigin {
    KeptAlive,     // one connection for every answer
    ClosedBetween, // each answer looks kept alive, then the origin closes the connection
    CutOnce,       // the first answer of one segment stops halfway
    AlwaysCut,     // every answer of that segment stops halfway: it cannot be served whole
};

// Lets QTest carry these enums as columns of the data tables. The macro specialises a template of
// Qt and has to stand outside a namespace of our own.
Q_DECLARE_METATYPE(ReplaceableOrigin::Kind)
Q_DECLARE_METATYPE(SegmentOrigin)

// The proxy itself against a real nginx and the fixture server.
class StreamCacheProxyTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Declared after m_root and so destroyed before it: the directory nginx serves from outlives
    // the fixture.
    NginxFixture m_nginx;
    // Kept in memory so that a test can compare against a slice of it without reading the file
    // from disk again.
    QByteArray m_data; // the 64 MiB random file

    QUrl origin(const QString &path) const { return QUrl(m_nginx.plainUrl() + path); }

private Q_SLOTS:
    // Runs once before the tests of this class. Files and server are shared by them, while each
    // test makes its own rig and so starts with an empty cache.
    void initTestCase()
    {
        m_data.resize(64 * 1024 * 1024);
        QRandomGenerator gen(18);
        // The fixed seed makes a failure repeatable. Random content also means that a block stored
        // at a wrong offset cannot look right by chance, as it could with repeated bytes.
        gen.fillRange(reinterpret_cast<quint32 *>(m_data.data()), m_data.size() / 4);
        QFile f(m_root.filePath(u"data.bin"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(m_data), m_data.size());
        // Closing flushes the last buffered bytes, so nginx finds the whole file when it is asked.
        f.close();
        QVERIFY(QFile::copy(TestMedia::mp4(), m_root.filePath(u"movie.mp4"_s)));
        QVERIFY(startMediaOrigin(m_root, m_nginx));
    }

    void rangesMatchOrigin_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::newRow("first 100") << QByteArray("bytes=0-99") << 206;
        QTest::newRow("from 1000") << QByteArray("bytes=1000-") << 206;
        QTest::newRow("last 500") << QByteArray("bytes=-500") << 206;
        // 67108864 is 64 MiB, the size of data.bin, so this is the first offset after the last
        // byte 67108863. One less would still be a valid range of a single byte.
        QTest::newRow("past the end") << QByteArray("bytes=67108864-") << 416;
        QTest::newRow("whole file") << QByteArray() << 200;
    }
    // The same request goes straight to nginx and through the proxy, and nginx's answer is the
    // measure. That way the form of Content-Range is checked against a real server and not against
    // a string written here.
    void rangesMatchOrigin()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        ProxyRig rig;
        CacheStream *s = rig.stream(origin(u"/data.bin"_s));
        const ProxyGot direct = proxyFetch(origin(u"/data.bin"_s), range);
        const ProxyGot proxied = proxyFetch(s->localUrl(), range);
        QCOMPARE(direct.status, status);
        QCOMPARE(proxied.status, status);
        QCOMPARE(proxied.contentRange, direct.contentRange);
        if (status == 416)
            return; // the origin's error page is its own
        QCOMPARE(proxied.body.size(), direct.body.size());
        QCOMPARE(sha256(proxied.body), sha256(direct.body));
        // A second read of the same span comes from disk and is the same.
        const ProxyGot again = proxyFetch(s->localUrl(), range);
        QCOMPARE(again.status, status);
        QCOMPARE(sha256(again.body), sha256(direct.body));
    }

    // The first reader takes the first 10,000,000 bytes, the second everything from 40 MiB on. The
    // spans do not touch, so the stream has to fetch in two places at once and keep both apart in
    // one cache file.
    void twoReadersAtDifferentOffsets()
    {
        ProxyRig rig;
        CacheStream *s = rig.stream(origin(u"/data.bin"_s));
        const auto [a, b] = twoAtOnce(s->localUrl(), "bytes=0-9999999", "bytes=41943040-");
        QCOMPARE(sha256(a), sha256(m_data.left(10000000)));
        QCOMPARE(sha256(b), sha256(m_data.mid(41943040)));
    }

    void coldMidFileRangeAsksOriginNearIt()
    {
        ProxyRig rig;
        CacheStream *s = rig.stream(origin(u"/data.bin"_s));
        // The offset is 33566777, well inside the file and not on a round boundary, so a proxy
        // that started its fetch at some block edge would be noticed by the log check below.
        const qint64 at = 33554432 + 12345;
        const ProxyGot got = proxyFetch(s->localUrl(),
                                        "bytes=" + QByteArray::number(at) + "-" + QByteArray::number(at + 99));
        QCOMPARE(got.status, 206);
        QCOMPARE(got.body, m_data.mid(at, 100));
        // The end is left out, so the check accepts a request for exactly 100 bytes as well as one
        // that reads on from there. No other test of this class uses this offset, which matters
        // because they share one log.
        const QString wanted = u"bytes=%1-"_s.arg(at);
        const auto asked = [&] {
            const QStringList lines = accessLines(m_nginx.accessLogPath());
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&](const QString &l) { return l.startsWith(u"GET /data.bin "_s + wanted); });
        };
        // nginx may write its log line a little after the answer was received, so the log is read
        // again until the line is there.
        QTRY_VERIFY_WITH_TIMEOUT(asked(), 20000);
        // The origin was not asked for the file from its start.
        QVERIFY(!s->storedRanges().covers(0, 1));
    }

    // A viewing that stored the whole file has to be enough for the next one. The streams here
    // leave revalidate at its default; sourceReplacedUnderAnAnswerEndsIt covers a stream that sets
    // it.
    void secondReadSendsNothingUpstream()
    {
        ProxyRig rig;
        FixtureServer origin;
        QVERIFY(origin.listen());
        origin.streamRoute("GET", u"/movie.mp4"_s, MediaStreams::file(TestMedia::mp4()));
        const QUrl url = origin.url(u"/movie.mp4?api_key=secret"_s);
        CacheStream *s = rig.stream(url);
        // The local address is handed to a player and may end up in its logs, so neither the key
        // in the query nor the file's name may show in it.
        QVERIFY(!s->localUrl().toString().contains(u"secret"_s));
        QVERIFY(!s->localUrl().toString().contains(u"movie"_s));
        const QByteArray file = readAllOf(TestMedia::mp4());
        QCOMPARE(proxyFetch(s->localUrl()).body, file);
        // The player can have its last byte before the cache has booked the file as complete,
        // hence the polling.
        QTRY_VERIFY(s->isComplete());
        // The first stream lets go of the cache file before another one opens it, and the origin's
        // records are cleared after that, so the count at the end belongs to the second viewing
        // alone.
        s->dispose();
        origin.clearRequests();
        // A new stream over the same cache file, as in a second viewing.
        CacheStream *again = rig.stream(url);
        QVERIFY(again->isComplete());
        QCOMPARE(proxyFetch(again->localUrl(), "bytes=100-").body, file.mid(100));
        QCOMPARE(proxyFetch(again->localUrl()).body, file);
        QCOMPARE(origin.requests().size(), 0);
    }

    // TOKEN and PORT are placeholders that the test fills in once the stream exists. The first
    // three rows carry the right token and still get 403, so knowing the token does not make up
    // for a wrong or missing Host.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("foreign Host") << QByteArray("GET /s/TOKEN/media.bin HTTP/1.1\r\nHost: evil.example\r\n\r\n")
                                      << 403;
        QTest::newRow("foreign Host with our port")
            << QByteArray("GET /s/TOKEN/media.bin HTTP/1.1\r\nHost: evil.example:PORT\r\n\r\n") << 403;
        QTest::newRow("no Host") << QByteArray("GET /s/TOKEN/media.bin HTTP/1.1\r\n\r\n") << 403;
        QTest::newRow("unknown id")
            << QByteArray("GET /s/0123456789abcdef0123456789abcdef/media.bin HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n")
            << 404;
        // The token is valid but belongs to a stream, and the path asks for a playlist. The two
        // kinds of address are not interchangeable.
        QTest::newRow("a stream as playlist")
            << QByteArray("GET /p/TOKEN/index.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n") << 404;
        QTest::newRow("POST")
            << QByteArray("POST /s/TOKEN/media.bin HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 0\r\n\r\n")
            << 405;
        // The header of 20,000 bytes goes past what the proxy is willing to collect, and it has to
        // say so with 431 instead of buffering on.
        QTest::newRow("huge header") << QByteArray("GET /s/TOKEN/media.bin HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Pad: "
                                                   + QByteArray(20000, 'a') + "\r\n\r\n")
                                     << 431;
        // The counterpart to the refusals: localhost with the right port is accepted as a name for
        // the proxy, and HEAD is an allowed method, unlike the POST above.
        QTest::newRow("localhost allowed")
            << QByteArray("HEAD /s/TOKEN/media.bin HTTP/1.1\r\nHost: localhost:PORT\r\n\r\n") << 200;
    }
    void refusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        ProxyRig rig;
        CacheStream *s = rig.stream(origin(u"/data.bin"_s));
        // rawStatus gives 0 for a connection closed without a word, so a row passes only if the
        // refusal was really sent as an HTTP answer.
        request.replace("TOKEN", s->token().toLatin1()).replace("PORT", QByteArray::number(rig.manager.port()));
        QCOMPARE(rawStatus(rig.manager.port(), request), status);
    }

    void listensOnLoopbackAndDropsIdleClients()
    {
        ProxyRig rig;
        QCOMPARE(rig.manager.listenAddress(), QHostAddress(QHostAddress::LocalHost));
        // Shortened before the client connects, so that its connection is already timed with the
        // new value.
        rig.manager.setIdleTimeoutMs(200);
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, rig.manager.port());
        QVERIFY(idle.waitForConnected(5000));
        // The client sends nothing. Polling keeps the event loop running, which the proxy needs in
        // order to notice the silence and close.
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 10000);
    }

    void originFaultsAreMendedByRetrying_data()
    {
        QTest::addColumn<FixtureResponse::Cut>("cut");
        QTest::newRow("body cut short") << FixtureResponse::Cut::ShortBody;
        QTest::newRow("reset after headers") << FixtureResponse::Cut::ResetAfterHeaders;
        QTest::newRow("stall after headers") << FixtureResponse::Cut::StallAfterHeaders;
        QTest::newRow("unfinished chunks") << FixtureResponse::Cut::UnfinishedChunks;
    }
    void originFaultsAreMendedByRetrying()
    {
        QFETCH(FixtureResponse::Cut, cut);
        ProxyRig rig;
        // In the stall case nothing arrives after the headers, so only the timeout ends the first
        // transfer. Half a second keeps that row short.
        rig.manager.setUpstreamTimeoutMs(500);
        const QByteArray body = m_data.left(300000);
        FixtureServer server;
        QVERIFY(server.listen());
        // The first answer breaks off; later ones (with a range) are whole.
        int calls = 0;
        // Answers from the start of the requested range to the end of the file. For
        // "bytes=150000-" the dash stands at index 12, so the six characters after "bytes=" are
        // read and the answer begins at byte 150000.
        server.route("GET", u"/f.bin"_s, [&](const FixtureRequest &r) {
            FixtureResponse resp;
            qint64 from = 0;
            const QByteArray range = r.header("Range");
            if (range.startsWith("bytes="))
                from = range.mid(6, range.indexOf('-') - 6).toLongLong();
            resp.status = 206;
            resp.body = body.mid(from);
            // The first answer carries 150,000 of the 300,000 bytes, while its Content-Range still
            // speaks of the whole file. The counter is raised only below, so both tests for zero
            // see the same value and this one answer is halved as well as cut.
            if (calls == 0)
                resp.body = resp.body.left(resp.body.size() / 2);
            resp.withHeader("Content-Type", "application/octet-stream");
            resp.withHeader("Content-Range", "bytes " + QByteArray::number(from) + "-"
                                                 + QByteArray::number(body.size() - 1) + "/"
                                                 + QByteArray::number(body.size()));
            if (calls++ == 0)
                resp.cutOff(cut);
            return resp;
        });
        CacheStream *s = rig.stream(server.url(u"/f.bin"_s));
        const ProxyGot got = proxyFetch(s->localUrl());
        // The player asked without a range and so gets 200, although the origin answered the proxy
        // with 206. The repair stays hidden: one answer, whole and in order.
        QCOMPARE(got.status, 200);
        QCOMPARE(sha256(got.body), sha256(body));
        QVERIFY(calls >= 2);
        QTRY_VERIFY(s->isComplete());
    }

    // Each answer for this file sends just half of what it should, so retrying does not always
    // help. The proxy has to stop after a few attempts and let the player's answer end short.
    void originThatKeepsCuttingTheBodyIsGivenUp()
    {
        ProxyRig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        const QString file = m_root.filePath(u"movie.mp4"_s);
        server.streamRoute("GET", u"/cut.mp4"_s, MediaStreams::file(file, 0.5));
        CacheStream *s = rig.stream(server.url(u"/cut.mp4"_s));
        const ProxyGot got = proxyFetch(s->localUrl());
        QVERIFY(got.cutShort());
        const QByteArray movie = readAllOf(file);
        // How far the body got is left open, but what did arrive has to be the beginning of the
        // movie.
        QCOMPARE(got.body, movie.left(got.body.size()));
        // A few tries for the missing part, not a loop against the origin.
        QVERIFY2(server.requests().size() <= 5, QByteArray::number(server.requests().size()).constData());
    }

    void originAnswersPassThroughAndAreNotStored_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        // A login page comes with status 200, so the status alone does not tell that this is not
        // the media. The content type has to be looked at too.
        QTest::newRow("HTML page") << 200 << QByteArray("text/html") << QByteArray("<html>login</html>");
        QTest::newRow("200 with nothing") << 200 << QByteArray("video/mp4") << QByteArray();
        QTest::newRow("403") << 403 << QByteArray("text/plain") << QByteArray("no");
        QTest::newRow("404") << 404 << QByteArray("text/plain") << QByteArray("gone");
        QTest::newRow("503") << 503 << QByteArray("text/plain") << QByteArray("busy");
    }
    void originAnswersPassThroughAndAreNotStored()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        ProxyRig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        FixtureResponse answer;
        answer.status = status;
        answer.body = body;
        server.route("GET", u"/m.mp4"_s, answer.withHeader("Content-Type", type));
        CacheStream *s = rig.stream(server.url(u"/m.mp4"_s));
        const ProxyGot got = proxyFetch(s->localUrl());
        QCOMPARE(got.status, status);
        // Only the bodies of the 200 answers are compared. For the errors the status is what the
        // player has to get.
        if (status == 200)
            QCOMPARE(got.body, body);
        // Anything stored from such an answer would be taken for the beginning of the movie in the
        // next viewing.
        QVERIFY(!s->isComplete());
        QCOMPARE(s->downloadedBytes(), 0);
        // Once the origin serves the media, the next viewing gets it (nothing wrong was kept).
        s->dispose();
        // Replaces the handler at the same address, so the second stream uses the same cache file
        // name and would trip over leftovers.
        server.streamRoute("GET", u"/m.mp4"_s, MediaStreams::file(TestMedia::mp4()));
        CacheStream *again = rig.stream(server.url(u"/m.mp4"_s));
        QCOMPARE(proxyFetch(again->localUrl()).body, readAllOf(TestMedia::mp4()));
    }

    void tokenExpiringMidwayReachesThePlayer()
    {
        ProxyRig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        const QString file = m_root.filePath(u"data.bin"_s);
        // The first answer ends a third of the way through; the token is then expired.
        const auto cut = MediaStreams::file(file, 0.33, "application/octet-stream");
        int served = 0;
        // Works on the socket directly, since the first answer has to begin as a normal 200 and
        // the later ones refuse. The text "token expired" has the 13 characters that the header
        // declares.
        server.streamRoute("GET", u"/v.bin"_s, [&served, cut](const FixtureRequest &r, QTcpSocket *socket) {
            if (++served == 1) {
                cut(r, socket);
                return;
            }
            socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 13\r\nConnection: close\r\n\r\ntoken expired");
            socket->disconnectFromHost();
        });
        CacheStream *s = rig.stream(server.url(u"/v.bin"_s));
        const ProxyGot got = proxyFetch(s->localUrl());
        // The status had been sent with the first bytes, before the origin refused, so the failure
        // can reach this answer only as a body that stops early.
        QCOMPARE(got.status, 200);
        QVERIFY(got.cutShort()); // the body could not be finished
        QVERIFY(got.body.size() < m_data.size());
        QCOMPARE(got.body, m_data.left(got.body.size()));
        // The player's next request for what is missing hears the refusal.
        // (The cache may hold more than reached the player before its connection ended.)
        const qint64 missing = s->storedRanges().runEnd(0) + 1000;
        QVERIFY(missing < m_data.size());
        const ProxyGot next = proxyFetch(s->localUrl(), "bytes=" + QByteArray::number(missing) + "-");
        QCOMPARE(next.status, 403);
    }

    void sourceReplacedUnderAnAnswerEndsIt_data()
    {
        QTest::addColumn<ReplaceableOrigin::Kind>("kind");
        QTest::newRow("origin honours If-Range") << ReplaceableOrigin::Kind::HonoursIfRange;
        QTest::newRow("origin ignores If-Range") << ReplaceableOrigin::Kind::IgnoresIfRange;
        QTest::newRow("origin ignores Range") << ReplaceableOrigin::Kind::IgnoresRange;
    }
    // A file made of the old beginning and the new rest would be corrupt, and no player could
    // tell. Ending the answer early is the way to signal the change, since its headers already
    // describe the old file.
    void sourceReplacedUnderAnAnswerEndsIt()
    {
        QFETCH(ReplaceableOrigin::Kind, kind);
        constexpr qint64 kMiB = 1024 * 1024;
        ProxyRig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        ReplaceableOrigin origin;
        origin.kind = kind;
        const QByteArray old = randomBytes(4 * kMiB, 4);
        origin.body = old;
        origin.etag = "\"v1\"";
        // The origin drops the connection after the first MiB, so the cache holds exactly that
        // much and no read-ahead from the old file gets in.
        origin.cutAt = kMiB;
        server.route("GET", u"/f.bin"_s, [&origin](const FixtureRequest &r) { return origin.answer(r); });
        StreamSettings settings;
        settings.revalidate = true;
        CacheStream *s = rig.stream(server.url(u"/f.bin"_s), settings);
        QCOMPARE(sha256(proxyFetch(s->localUrl(), "bytes=0-" + QByteArray::number(kMiB - 1)).body),
                 sha256(old.left(kMiB)));
        // The replacement comes after the first transfer has ended, so the change is met between
        // two requests and not in the middle of one.
        QTRY_VERIFY(!s->isDownloading());
        // Replaced while the stream lives: an answer that began with the old bytes gets no new ones.
        const QByteArray replaced = randomBytes(3 * kMiB, 5);
        origin.body = replaced;
        origin.etag = "\"v2\"";
        origin.cutAt = -1;
        // The first MiB can come from the cache, so this answer begins as the old file. The
        // request for the rest then meets "v2", and the answer must stop at or before 1 MiB.
        const ProxyGot cut = proxyFetch(s->localUrl());
        QVERIFY(cut.cutShort());
        QVERIFY(cut.body.size() <= kMiB);
        QCOMPARE(cut.body, old.left(cut.body.size()));
        // The player's next request gets the new file.
        const ProxyGot again = proxyFetch(s->localUrl());
        // The new file is 3 MiB and the old one 4, so a length or a stored block left over from
        // the old file would show here.
        QCOMPARE(again.status, 200);
        QCOMPARE(sha256(again.body), sha256(replaced));
    }

    // The two servers listen on different ports and so are different origins. A credential given
    // for the first must not travel along with the redirect, while the harmless User-Agent does.
    void redirectsDropCredentialsAcrossOrigins()
    {
        ProxyRig rig;
        FixtureServer first, second;
        QVERIFY(first.listen());
        QVERIFY(second.listen());
        first.route("GET", u"/a.mp4"_s,
                    FixtureResponse::empty(302).withHeader("Location", second.url(u"/b.mp4"_s).toEncoded()));
        second.streamRoute("GET", u"/b.mp4"_s, MediaStreams::file(TestMedia::mp4()));
        StreamSettings settings;
        settings.headers = {{u"Authorization"_s, u"Bearer abc"_s}, {u"User-Agent"_s, u"Tavolen"_s}};
        CacheStream *s = rig.stream(first.url(u"/a.mp4"_s), settings);
        QCOMPARE(proxyFetch(s->localUrl()).body, readAllOf(TestMedia::mp4()));
        QCOMPARE(first.requests().first().header("Authorization"), QByteArray("Bearer abc"));
        // Without this check the loop below would pass for an empty list, proving nothing.
        QVERIFY(!second.requests().isEmpty());
        for (const FixtureRequest &r : second.requests()) {
            QVERIFY(!r.hasHeader("Authorization"));
            QCOMPARE(r.header("User-Agent"), QByteArray("Tavolen"));
        }
    }

    void fullDiskKeepsServingFromOrigin()
    {
        ProxyRig rig;
        const QUrl url = origin(u"/movie.mp4"_s);
        const QString cacheFile = StreamCacheManager::cacheFileName(rig.dir.path(), url.toString());
        // On Linux writes to /dev/full fail with "no space left on device". Linking the cache file
        // to it gives a full disk for this one file without filling a real one.
        QVERIFY(QFile::link(u"/dev/full"_s, cacheFile));
        CacheStream *s = rig.stream(url);
        const QByteArray file = readAllOf(TestMedia::mp4());
        QCOMPARE(proxyFetch(s->localUrl()).body, file);
        QVERIFY(s->diskFailed());
        // The second request comes after the write error, when nothing was stored, and still has
        // to be answered correctly from its offset.
        QCOMPARE(proxyFetch(s->localUrl(), "bytes=5000-").body, file.mid(5000));
    }

    void evictsLeastRecentlyUsedUnheldFiles()
    {
        ProxyRig rig;
        const QByteArray movie = readAllOf(TestMedia::mp4());
        // If the movie were 1000 bytes the limit would be 2500: two files with 2000 fit, a third
        // makes 3000 and forces one out.
        rig.manager.setSizeLimit(movie.size() * 5 / 2); // room for two whole files
        QList<QUrl> urls;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(QFile::copy(TestMedia::mp4(), m_root.filePath(u"evict%1.mp4"_s.arg(i))));
            urls << origin(u"/evict%1.mp4"_s.arg(i));
        }
        for (int i = 0; i < 2; ++i) {
            CacheStream *s = rig.stream(urls[i]);
            QCOMPARE(proxyFetch(s->localUrl()).body, movie);
            QTRY_VERIFY(s->isComplete());
            // Disposing releases the file. A file that a live stream still holds is not a
            // candidate for eviction, as the third one shows at the end.
            s->dispose();
            // Distinct modification times (whole seconds on some file systems): the next file is
            // written in a later second.
            const QString file = StreamCacheManager::cacheFileName(rig.dir.path(), urls[i].toString());
            const qint64 written = QFileInfo(file).lastModified().toSecsSinceEpoch();
            QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > written);
        }
        CacheStream *third = rig.stream(urls[2]);
        QCOMPARE(proxyFetch(third->localUrl()).body, movie);
        QTRY_VERIFY(third->isComplete());
        const auto exists = [&](int i) {
            return QFile::exists(StreamCacheManager::cacheFileName(rig.dir.path(), urls[i].toString()));
        };
        // The deletion may come after the third stream is complete, so it is waited for. Once file
        // 0 is gone, file 1 must have been spared, since one deletion made enough room.
        QTRY_VERIFY(!exists(0));
        QVERIFY(exists(1));
        QVERIFY(exists(2)); // held by a live stream
    }

    // Follows one stream through a pause and back: the read-ahead may run one window past the
    // reader, the transfer then ends, and reading on has to open a new one at the point where the
    // stored bytes stop.
    void readAheadStaysAWindowPastAPausedReader()
    {
        ProxyRig rig;
        constexpr qint64 limit = 64 * kMiB, window = 8 * kMiB;
        rig.manager.setSizeLimit(limit);
        rig.manager.setUpstreamTimeoutMs(2000); // a held transfer ends after a second
        FixtureServer server;
        QVERIFY(server.listen());
        // A body of 10 GiB that is computed and not stored anywhere. A read-ahead that does not
        // stop would soon pass the limit and be seen.
        server.streamRoute("GET", u"/big.bin"_s, MediaStreams::virtualBody(10LL * 1024 * kMiB));
        StreamSettings settings;
        settings.readAhead = window;
        CacheStream *s = rig.stream(server.url(u"/big.bin"_s), settings);
        PacedRead player(s->localUrl());
        QVERIFY(player.readTo(kMiB));
        // The player pauses: the transfer stops a window past what it asked for, and ends there.
        const QString dir = rig.dir.path();
        // The wait also ends when the disk usage goes too far. A runaway download then fails at
        // the next line within moments and does not fill the disk for 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!s->isDownloading() || diskUsage(dir) > limit + window, 20000);
        QVERIFY2(diskUsage(dir) <= limit + window, QByteArray::number(diskUsage(dir)).constData());
        QVERIFY(!s->isDownloading());
        const qint64 pausedAt = s->storedRanges().runEnd(0);
        QVERIFY(pausedAt > kMiB);
        // The reader took 1 MiB and the window is 8, but buffers in the proxy and the sockets take
        // bytes too. The bound of 40 MiB leaves room for them and is still far below an unchecked
        // download.
        QVERIFY(pausedAt < 40 * kMiB);
        // Reading on fetches on from where the stored bytes end.
        const qsizetype asked = server.requests().size();
        QVERIFY(player.readTo(pausedAt + 16 * kMiB));
        QVERIFY(player.right());
        QVERIFY(server.requests().size() > asked);
        QVERIFY(server.requests().at(asked).header("Range").startsWith("bytes=" + QByteArray::number(pausedAt) + "-"));
        QTRY_VERIFY(s->storedRanges().covers(0, pausedAt + 16 * kMiB));
        QVERIFY(diskUsage(dir) <= limit + window);
        QVERIFY(s->storesToDisk());
    }

    void cacheThatCannotKeepItsLimitPassesThrough_data()
    {
        QTest::addColumn<qint64>("held"); // bytes of another stream in use
        QTest::newRow("the stream's own file fills it") << qint64(0);
        QTest::newRow("another stream holds most of it") << 20 * kMiB;
    }
    void cacheThatCannotKeepItsLimitPassesThrough()
    {
        QFETCH(qint64, held);
        ProxyRig rig;
        LogCapture log;
        // The player reads 64 MiB in the end, twice the limit, so the stream's own file has to hit
        // it even in the row where nothing else is held.
        constexpr qint64 limit = 32 * kMiB, window = 8 * kMiB;
        rig.manager.setSizeLimit(limit);
        FixtureServer server;
        QVERIFY(server.listen());
        server.streamRoute("GET", u"/big.bin"_s, MediaStreams::virtualBody(10LL * 1024 * kMiB));
        // In the row without another stream this address is not fetched. The lower bound of one
        // byte just keeps virtualBody from being asked for an empty body.
        server.streamRoute("GET", u"/held.bin"_s, MediaStreams::virtualBody(std::max<qint64>(held, 1)));
        StreamSettings settings;
        settings.readAhead = window;
        // This stream is read to its end and not disposed, so its 20 MiB stay in use and cannot be
        // evicted to make room for the big one.
        CacheStream *other = nullptr;
        if (held > 0) {
            other = rig.stream(server.url(u"/held.bin"_s), settings);
            QCOMPARE(proxyFetch(other->localUrl()).body, MediaStreams::virtualBytes(0, held));
            QTRY_VERIFY(other->isComplete());
        }
        CacheStream *s = rig.stream(server.url(u"/big.bin"_s), settings);
        PacedRead player(s->localUrl());
        QVERIFY(player.readTo(64 * kMiB));
        QVERIFY(player.right());
        // Stored up to the limit and one window, then passed through.
        QVERIFY2(diskUsage(rig.dir.path()) <= limit + window,
                 QByteArray::number(diskUsage(rig.dir.path())).constData());
        // A full cache and a failed disk are two different states. Reaching the limit has to set
        // the first one only, and what was stored before remains stored.
        QVERIFY(s->cacheFull());
        QVERIFY(!s->storesToDisk());
        QVERIFY(!s->diskFailed());
        QVERIFY(s->downloadedBytes() > 0);
        // The notice belongs to the change of mode, so it appears once and not again for each
        // block passed through.
        QCOMPARE(log.count(u"缓存目录已满，改为直接读取源地址: "_s, LogLevel::Info), 1);
        if (other)
            QVERIFY(other->isComplete()); // a file in use is not evicted
    }

    // Follows an address through two levels: the master playlist gives a variant, the variant
    // gives an init section and segments, and one of those is on a second origin. At each level
    // the address in the rewritten text has to lead back to the proxy.
    void playlistIsRewrittenAndHeadersStayWithItsOrigin()
    {
        VideoServiceRig rig;
        VideoCacheService &service = rig.service;
        FixtureServer a, b;
        QVERIFY(a.listen());
        QVERIFY(b.listen());
        const QByteArray seg = readAllOf(TestMedia::segmentTs());
        a.route("GET", u"/live/master.m3u8"_s,
                FixtureResponse::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nlow/index.m3u8?api_key=k1\n")
                    .withHeader("Content-Type", "application/vnd.apple.mpegurl"));
        a.route("GET", u"/live/low/index.m3u8"_s,
                FixtureResponse::text(
                    "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:4,\nseg0.ts\n#EXTINF:4,\n"
                    + b.url(u"/other/seg1.ts"_s).toEncoded() + "\n#EXT-X-ENDLIST\n"));
        a.route("GET", u"/live/low/init.mp4"_s, FixtureResponse::text("init").withHeader("Content-Type", "video/mp4"));
        a.route("GET", u"/live/low/seg0.ts"_s, FixtureResponse::text(seg).withHeader("Content-Type", "video/mp2t"));
        b.route("GET", u"/other/seg1.ts"_s, FixtureResponse::text(seg).withHeader("Content-Type", "video/mp2t"));
        const QString local = QCoro::waitFor(service.getProxyUrl({{u"X-Playlist-Key"_s, u"pk"_s}},
                                                                 a.url(u"/live/master.m3u8"_s).toString()));
        QVERIFY(VideoCacheService::isLocalProxyUrl(local));
        const ProxyGot master = proxyFetch(QUrl(local));
        QCOMPARE(master.status, 200);
        QVERIFY(!master.body.contains("api_key"));
        // The rewrite keeps the lines in place, so index 2 is the address that follows #EXTM3U and
        // the #EXT-X-STREAM-INF line.
        const QList<QByteArray> lines = master.body.split('\n');
        const QUrl variant(QString::fromUtf8(lines.value(2)));
        QVERIFY(VideoCacheService::isLocalProxyUrl(variant.toString()));
        const ProxyGot media = proxyFetch(variant);
        QCOMPARE(media.status, 200);
        QList<QUrl> uris;
        for (const QByteArray &l : media.body.split('\n')) {
            // The init section's address sits in quotes inside a tag. Cutting after the first
            // quote and dropping the last character leaves the bare address. Other lines starting
            // with # carry none in this playlist.
            if (l.startsWith("#EXT-X-MAP"))
                uris << QUrl(QString::fromUtf8(l.mid(l.indexOf('"') + 1).chopped(1)));
            else if (!l.isEmpty() && !l.startsWith('#'))
                uris << QUrl(QString::fromUtf8(l));
        }
        QCOMPARE(uris.size(), 3);
        for (const QUrl &u : uris)
            QVERIFY2(VideoCacheService::isLocalProxyUrl(u.toString()), u.toEncoded().constData());
        QCOMPARE(proxyFetch(uris[0]).body, QByteArray("init"));
        QCOMPARE(proxyFetch(uris[1]).body, seg);
        QCOMPARE(proxyFetch(uris[2]).body, seg);
        // The header was given for the playlist's address. Its own origin gets it with the
        // segments as well, the other origin does not.
        QCOMPARE(a.requestsTo(u"/live/low/index.m3u8"_s).first().header("X-Playlist-Key"), QByteArray("pk"));
        QCOMPARE(a.requestsTo(u"/live/low/seg0.ts"_s).first().header("X-Playlist-Key"), QByteArray("pk"));
        QVERIFY(!b.requestsTo(u"/other/seg1.ts"_s).first().hasHeader("X-Playlist-Key"));
        QVERIFY(!service.segmentStreams().isEmpty());
        const QList<CacheStream *> segments = service.segmentStreams();
        // Stopping may delete the streams. A QPointer turns null when that happens, whereas a
        // plain pointer would dangle in the loop below.
        QList<QPointer<CacheStream>> held(segments.begin(), segments.end());
        QCoro::waitFor(service.stopStreams());
        for (const auto &p : held)
            QVERIFY(!p || p->isDisposed());
        QCOMPARE(proxyFetch(uris[1]).status, 404);
    }

    // Puts 6,000 segments and 3,000 stored files before the proxy and measures the longest time
    // the event loop stood still. A player's window runs on such a loop, so long work has to be
    // split up.
    void longPlaylistWithManyCacheFilesKeepsTheLoopRunning()
    {
        VideoServiceRig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        constexpr int kSegments = 6000;
        const QByteArray segment(1000, 's');
        QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n";
        for (int i = 0; i < kSegments; ++i)
            playlist += "#EXTINF:2.0,\nseg" + QByteArray::number(i) + ".ts\n";
        playlist += "#EXT-X-ENDLIST\n";
        server.route("GET", u"/vod/index.m3u8"_s,
                     FixtureResponse::text(playlist).withHeader("Content-Type", "application/vnd.apple.mpegurl"));
        server.route("GET", u"/vod/seg*"_s, FixtureResponse::text(segment).withHeader("Content-Type", "video/mp2t"));
        const auto segmentUrl = [&](int i) { return server.url(u"/vod/seg%1.ts"_s.arg(i)).toString(); };
        // An earlier viewing stored every other segment: one cache file as the proxy writes it,
        // copied for the other 2,999 under their own addresses.
        const QString dir = rig.service.cacheDir();
        const auto cacheFile = [&](int i) { return StreamCacheManager::cacheFileName(dir, segmentUrl(i)); };
        {
            // A manager of its own over the service's directory. The block ends before the files
            // are copied, so that nothing is still writing to the first cache file and its index.
            HttpClientFactory http(&rig.settings);
            StreamCacheManager earlier(dir, &http);
            CacheStream *first = earlier.createStream(QUrl(segmentUrl(0)), cacheFile(0), {});
            QCOMPARE(proxyFetch(first->localUrl()).body, segment);
            QTRY_VERIFY(first->isComplete());
            first->dispose();
        }
        const QByteArray index = readAllOf(cacheFile(0) + u".idx"_s);
        // The index holds the address as readable text, and the copies below are made by replacing
        // it. If the format changed, this check would fail here and not leave 2,999 useless
        // copies.
        QVERIFY(index.contains("/vod/seg0.ts"));
        for (int i = 2; i < kSegments; i += 2) {
            QFile data(cacheFile(i)), idx(cacheFile(i) + u".idx"_s);
            QVERIFY(data.open(QIODevice::WriteOnly) && idx.open(QIODevice::WriteOnly));
            data.write(segment);
            idx.write(QByteArray(index).replace("/vod/seg0.ts", "/vod/seg" + QByteArray::number(i) + ".ts"));
        }
        // With blocks of 4 KiB, 3,000 data files and 3,000 index files take about 23 MiB although
        // they hold far fewer bytes. This makes sure that the limit of 8 MiB set later really
        // forces files out.
        QVERIFY(diskUsage(dir) > 16 * kMiB);
        server.clearRequests();

        // A 10 ms timer on the same event loop, through start, listing, rewrite and answer.
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer tick;
        tick.setInterval(10);
        // Measures the gap between one tick and the next. If a tick comes at 10 ms and the next at
        // 250, the loop was busy for some 240 ms, and the longest such gap is kept.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        tick.start();
        const QString local = QCoro::waitFor(rig.service.getProxyUrl({}, server.url(u"/vod/index.m3u8"_s).toString()));
        // Less room than the earlier viewing took: the files of that run go, oldest first.
        constexpr qint64 limit = 8 * kMiB;
        // Set after getProxyUrl, because the manager is taken from the service once that call has
        // brought it up.
        rig.service.cacheManager()->setSizeLimit(limit);
        const ProxyGot got = proxyFetch(QUrl(local));
        StreamCacheManager *manager = rig.service.cacheManager();
        // Listing the directory and evicting go on after the playlist has been answered, so the
        // clock keeps running until both are done.
        QTRY_VERIFY(manager->isIndexed() && manager->cachedBytes() <= limit);
        tick.stop();
        // Counts the stretch since the last tick too. A stall right at the end would otherwise go
        // unseen, as no tick follows it.
        longest = std::max(longest, clock.elapsed() - last);
        QVERIFY(diskUsage(dir) <= limit);
        QCOMPARE(got.status, 200);
        QList<QUrl> uris;
        for (const QByteArray &l : got.body.split('\n'))
            if (!l.isEmpty() && !l.startsWith('#'))
                uris << QUrl(QString::fromUtf8(l));
        QCOMPARE(uris.size(), kSegments);
        QVERIFY(std::all_of(uris.cbegin(), uris.cend(),
                            [](const QUrl &u) { return VideoCacheService::isLocalProxyUrl(u.toString()); }));
        // A bound only a stall can pass (the rewrite used to hold the loop for seconds to minutes),
        // loose enough for a loaded machine; bench_streamcache prints the real figures.
        QVERIFY2(longest < 1000, QByteArray::number(longest).constData());
        // Rewriting the playlist must not touch the segments: the one request the origin saw is
        // the one for the playlist itself.
        QCOMPARE(server.requestsTo(u"/vod/index.m3u8"_s).size(), 1);
        QCOMPARE(server.requests().size(), 1);
        // A segment whose file is left is read from it; one whose file went comes from the origin.
        int kept = -1, gone = -1;
        // Looks among the even numbers, which are the ones with a cache file, for a segment that
        // was kept and one that was evicted. Starting at 2 leaves out segment 0, so a value above
        // zero means that one was found.
        for (int i = 2; i < kSegments && (kept < 0 || gone < 0); i += 2)
            (QFile::exists(cacheFile(i)) ? kept : gone) = i;
        QVERIFY(kept > 0 && gone > 0);
        // Finds a stream by the origin's address, and gives a null pointer if the service has
        // none. The checks below test the pointer first for that reason.
        const auto streamOf = [&](int i) -> CacheStream * {
            const QList<CacheStream *> streams = rig.service.segmentStreams();
            const auto it = std::find_if(streams.cbegin(), streams.cend(),
                                         [&](CacheStream *s) { return s->url() == QUrl(segmentUrl(i)); });
            return it == streams.cend() ? nullptr : *it;
        };
        QVERIFY(streamOf(kept) && streamOf(kept)->isComplete());
        QVERIFY(streamOf(gone) && !streamOf(gone)->isComplete());
        QCOMPARE(proxyFetch(uris[kept]).body, segment);
        // (At most a one-byte question whether the source is still the stored one.)
        for (const FixtureRequest &r : server.requestsTo(u"/vod/seg%1.ts"_s.arg(kept)))
            QCOMPARE(r.header("Range"), QByteArray("bytes=0-0"));
        QCOMPARE(proxyFetch(uris[gone]).body, segment);
        QVERIFY(!server.requestsTo(u"/vod/seg%1.ts"_s.arg(gone)).isEmpty());
    }

    // A live playlist drops a segment at each refresh, and without cleaning up the streams would
    // pile up for as long as the broadcast runs. A segment that is still being read has to survive
    // until its reader has gone.
    void liveSegmentsOutOfTheWindowAreDroppedWhenUnread()
    {
        VideoServiceRig rig;
        VideoCacheService &service = rig.service;
        FixtureServer server;
        QVERIFY(server.listen());
        // Each fetch of the playlist moves its window of three segments on by one.
        int refresh = 0;
        // The first fetch lists segments 0 to 2, the second 1 to 3. The counter is raised for each
        // fetch, so its final value also tells how often the playlist was asked for.
        server.route("GET", u"/live/index.m3u8"_s, [&refresh](const FixtureRequest &) {
            QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(refresh)
                              + "\n";
            for (int i = refresh; i < refresh + 3; ++i)
                text += "#EXTINF:2,\nseg" + QByteArray::number(i) + ".ts\n";
            ++refresh;
            return FixtureResponse::text(text).withHeader("Content-Type", "application/vnd.apple.mpegurl");
        });
        server.route("GET", u"/live/seg*"_s,
                     FixtureResponse::text(QByteArray(1000, 's')).withHeader("Content-Type", "video/mp2t"));
        // The first segment's origin answers its headers and then holds the body back.
        QPointer<QTcpSocket> held;
        // Sends 4 of the 1,000 promised bytes and keeps the connection, so the reader of segment 0
        // stays busy until the test aborts it.
        server.streamRoute("GET", u"/live/seg0.ts"_s, [&held](const FixtureRequest &, QTcpSocket *socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 1000\r\n\r\n0123");
            held = socket;
        });
        const QString local = QCoro::waitFor(service.getProxyUrl({}, server.url(u"/live/index.m3u8"_s).toString()));
        const auto segmentsOf = [](const QByteArray &playlist) {
            QList<QUrl> out;
            for (const QByteArray &l : playlist.split('\n'))
                if (!l.isEmpty() && !l.startsWith('#'))
                    out << QUrl(QString::fromUtf8(l));
            return out;
        };
        // Each later fetch appends just its last address, so the index in this list equals the
        // segment's number all through the test.
        QList<QUrl> seg = segmentsOf(proxyFetch(QUrl(local)).body); // seg0 seg1 seg2
        QCOMPARE(seg.size(), 3);
        static QNetworkAccessManager nam;
        QNetworkReply *reading = nam.get(QNetworkRequest(seg[0]));
        // Once the origin has been asked, the proxy has a reader on segment 0. A refresh before
        // that could drop the segment as unread.
        QTRY_VERIFY(held);
        seg << segmentsOf(proxyFetch(QUrl(local)).body).last(); // seg1 seg2 seg3: seg0 is read still
        QCOMPARE(proxyFetch(seg[1]).body, QByteArray(1000, 's'));
        seg << segmentsOf(proxyFetch(QUrl(local)).body).last(); // seg2 seg3 seg4: seg1 is gone
        QCOMPARE(proxyFetch(seg[1]).status, 404);
        QCOMPARE(service.segmentStreams().size(), 4); // seg0 (read) and seg2..seg4
        reading->abort();
        reading->deleteLater();
        // The abort takes a moment to reach the proxy. The next refresh has to wait for it,
        // because the cleaning looks at the readers at that time.
        const auto unread = [&service] {
            const QList<CacheStream *> streams = service.segmentStreams();
            return std::none_of(streams.cbegin(), streams.cend(), [](CacheStream *s) { return s->readerCount() > 0; });
        };
        QTRY_VERIFY(unread());
        const ProxyGot last = proxyFetch(QUrl(local)); // seg3 seg4 seg5: seg0 and seg2 go
        QCOMPARE(last.status, 200);
        QCOMPARE(segmentsOf(last.body).size(), 3);
        // Four fetches by the player mean four at the origin: a live playlist answered from a
        // cache would not move on.
        QCOMPARE(refresh, 4);
        QCOMPARE(proxyFetch(seg[0]).status, 404);
        QCOMPARE(proxyFetch(seg[2]).status, 404);
        QCOMPARE(proxyFetch(seg[3]).body, QByteArray(1000, 's'));
        // What remains is the last window, segments 3 to 5. Segment 0 has gone now that its reader
        // has left.
        QCOMPARE(service.segmentStreams().size(), 3);
    }

    // Answers framed every way HTTP/1.1 allows, each written by hand: the bytes reach the player
    // whole, and a connection whose answer ended cleanly carries the next request (`connections`:
    // the origin's connections for two streams one after the other; 0: not counted, as an answer
    // without a length is not stored and its first transfer is given up for a pass-through).
    void originAnswerFramings_data()
    {
        QTest::addColumn<QByteArray>("framing");
        QTest::addColumn<int>("connections");
        QTest::newRow("length") << QByteArray("length") << 1;
        QTest::newRow("chunked, extensions and trailer") << QByteArray("chunked") << 0;
        QTest::newRow("until the close") << QByteArray("close") << 0;
        QTest::newRow("HTTP/1.0") << QByteArray("1.0") << 2;
        QTest::newRow("interim 100 first") << QByteArray("interim") << 1;
    }
    void originAnswerFramings()
    {
        QFETCH(QByteArray, framing);
        QFETCH(int, connections);
        ProxyRig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        // The length of 204,817 bytes is not a multiple of the chunk size below, so the last chunk
        // is a shorter one.
        const QByteArray body = m_data.mid(1000, 200 * 1024 + 17);
        // Collects the later requests for each connection separately, since a request may arrive
        // in several pieces.
        QHash<QTcpSocket *, QByteArray> pending;
        // Answers every request on the connection (the route's handler only sees the first).
        const auto answer = [&](QTcpSocket *socket) {
            const QByteArray type = "Content-Type: application/octet-stream\r\n";
            if (framing == "chunked") {
                QByteArray out = "HTTP/1.1 200 OK\r\n" + type + "Transfer-Encoding: chunked\r\n\r\n";
                // Makes chunks of 70,000, 70,000 and 64,817 bytes. The size is written in hex,
                // 11170 for the first, followed by an extension that the reader has to ignore.
                for (qsizetype at = 0; at < body.size(); at += 70000) {
                    const QByteArray part = body.mid(at, 70000);
                    out += QByteArray::number(part.size(), 16) + ";x=y\r\n" + part + "\r\n";
                }
                // The trailer comes a moment after the last chunk.
                socket->write(out + "0\r\n");
                // The delay lets the last chunk and the trailer arrive separately, so a client
                // that takes the zero chunk for the end is caught out. With the socket as context,
                // the timer's call is dropped if the socket is destroyed first.
                QTimer::singleShot(30, socket, [socket] { socket->write("X-Trailer: t\r\n\r\n"); });
            } else if (framing == "close" || framing == "1.0") {
                // In the "close" case nothing tells the length, and the end of the connection is
                // the end of the body. The HTTP/1.0 answer does give a length but closes as well,
                // which is why two connections are expected there.
                socket->write((framing == "1.0" ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.1 200 OK\r\n") + type
                              + (framing == "1.0" ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                                                  : QByteArray())
                              + "\r\n" + body);
                socket->disconnectFromHost();
            } else {
                // The interim 100 is a complete header block of its own, ahead of the real answer.
                // A client that took it for the answer would find no body.
                socket->write((framing == "interim" ? QByteArray("HTTP/1.1 100 Continue\r\n\r\n") : QByteArray())
                              + "HTTP/1.1 200 OK\r\n" + type + "Content-Length: " + QByteArray::number(body.size())
                              + "\r\n\r\n" + body);
            }
        };
        int answered = 0;
        server.streamRoute("GET", u"/f.bin"_s, [&](const FixtureRequest &, QTcpSocket *socket) {
            ++answered;
            answer(socket);
            // Later requests on this connection are read here, each answered once it is whole.
            QObject::disconnect(socket, &QTcpSocket::readyRead, &server, nullptr);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                QByteArray &in = pending[socket];
                in += socket->readAll();
                // A GET has no body, so the empty line ends the request. The loop handles more
                // than one request in the buffer and leaves a partial one for the next signal.
                while (in.contains("\r\n\r\n")) {
                    in.remove(0, in.indexOf("\r\n\r\n") + 4);
                    ++answered;
                    answer(socket);
                }
            });
        });
        const QUrl url = server.url(u"/f.bin"_s);
        // Two streams of the same address, one after the other: two requests to the origin.
        for (int i = 0; i < 2; ++i) {
            // The number appended to the address gives each stream a cache file of its own. With a
            // shared file the second stream would be served from disk and would not ask the origin
            // again.
            CacheStream *s = rig.manager.createStream(
                url, StreamCacheManager::cacheFileName(rig.dir.path(), url.toString() + QString::number(i)), {});
            const ProxyGot got = proxyFetch(s->localUrl());
            QCOMPARE(got.status, 200);
            QCOMPARE(got.error, QNetworkReply::NoError);
            QCOMPARE(got.body.size(), body.size());
            QVERIFY(got.body == body);
            s->dispose();
        }
        // Two answers over one connection prove that it was reused. Two connections are right for
        // HTTP/1.0, where the origin closes after its answer.
        if (connections > 0) {
            QCOMPARE(server.connectionCount(), connections);
            QCOMPARE(answered, 2);
        }
    }

    // A VOD played segment after segment, as a player does: every segment's bytes are right,
    // whatever the origin does to the connection between and inside the segments.
    void hlsSegmentsComeRightOverOneConnection_data()
    {
        QTest::addColumn<SegmentOrigin>("origin");
        QTest::newRow("kept alive") << SegmentOrigin::KeptAlive;
        QTest::newRow("closed between segments") << SegmentOrigin::ClosedBetween;
        QTest::newRow("segment cut short once") << SegmentOrigin::CutOnce;
        QTest::newRow("segment always cut short") << SegmentOrigin::AlwaysCut;
    }
    void hlsSegmentsComeRightOverOneConnection()
    {
        QFETCH(SegmentOrigin, origin);
        VideoServiceRig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        // Segment 3 is the one that breaks in the two cutting cases, with whole segments on both
        // sides of it, so a disturbance that spills over into a neighbour shows up.
        constexpr int kSegments = 8;
        constexpr int kBroken = 3;
        QList<QByteArray> bodies;
        QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n";
        for (int i = 0; i < kSegments; ++i) {
            // Each segment has its own length and its own seed, from 300 KiB up in steps of 4 KiB.
            // Bytes of a wrong segment would therefore differ in size as well as in content.
            bodies << randomBytes(300 * 1024 + i * 4096, quint32(700 + i));
            playlist += "#EXTINF:2.0,\nseg" + QByteArray::number(i) + ".ts\n";
        }
        playlist += "#EXT-X-ENDLIST\n";
        server.route("GET", u"/vod/index.m3u8"_s,
                     FixtureResponse::text(playlist).withHeader("Content-Type", "application/vnd.apple.mpegurl"));
        QHash<int, int> answers;
        // The segment's bytes (or the range asked for); `cut` when this answer stops halfway.
        const auto answer = [&](const FixtureRequest &r, bool *cut) {
            // "/vod/seg" has 8 characters and ".ts" 3, so "/vod/seg3.ts" leaves "3".
            const int i = r.path.mid(8).chopped(3).toInt(); // "/vod/seg<i>.ts"
            const int n = answers[i]++;
            // A fresh origin for each request, used for its handling of ranges. It sends neither
            // an ETag nor a date, so the proxy has only the length to go by.
            ReplaceableOrigin one;
            one.body = bodies.value(i);
            *cut = i == kBroken && (origin == SegmentOrigin::AlwaysCut || (origin == SegmentOrigin::CutOnce && n == 0));
            if (*cut)
                one.cutAt = one.body.size() / 2;
            return one.answer(r);
        };
        // The fixture's ordinary route leaves the connection open. Closing it behind an answer
        // that looks reusable needs the raw socket, so the other cases write the same answer by
        // hand.
        if (origin == SegmentOrigin::KeptAlive) {
            server.route("GET", u"/vod/seg*"_s, [&](const FixtureRequest &r) {
                bool cut = false;
                return answer(r, &cut);
            });
        } else {
            server.streamRoute("GET", u"/vod/seg*"_s, [&](const FixtureRequest &r, QTcpSocket *socket) {
                bool cut = false;
                const FixtureResponse a = answer(r, &cut);
                QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " OK\r\n";
                for (const auto &h : a.headers)
                    out += h.first + ": " + h.second + "\r\n";
                // For a cut answer the headers still declare the full length while the body holds
                // half of it, so closing the connection here is what makes it short.
                socket->write(out + "\r\n" + a.body);
                // Nothing in the answer says so: the connection looked reusable.
                socket->disconnectFromHost();
            });
        }
        const QString local = QCoro::waitFor(rig.service.getProxyUrl({}, server.url(u"/vod/index.m3u8"_s).toString()));
        const ProxyGot list = proxyFetch(QUrl(local));
        QCOMPARE(list.status, 200);
        QList<QUrl> uris;
        for (const QByteArray &l : list.body.split('\n'))
            if (!l.isEmpty() && !l.startsWith('#'))
                uris << QUrl(QString::fromUtf8(l));
        QCOMPARE(uris.size(), kSegments);
        // Connections made for the playlist are counted before the first segment, so that only
        // those opened for segments enter the comparison below.
        const int beforeSegments = server.connectionCount();
        for (int i = 0; i < kSegments; ++i) {
            const ProxyGot got = proxyFetch(uris[i]);
            if (origin == SegmentOrigin::AlwaysCut && i == kBroken) {
                // Never bytes that are not the segment's: a failed read, or a refusal.
                QVERIFY2(got.cutShort() || got.status >= 500, QByteArray::number(got.status).constData());
                // Whatever part was delivered has to be the beginning of this segment, and it must
                // not pass for a whole one. The other segments, before and after, still have to
                // arrive whole.
                QVERIFY(bodies[i].startsWith(got.body));
                QVERIFY(got.body.size() < bodies[i].size());
                continue;
            }
            QCOMPARE(got.status, 200);
            QCOMPARE(got.error, QNetworkReply::NoError);
            QCOMPARE(got.body.size(), bodies[i].size());
            QVERIFY2(got.body == bodies[i], qPrintable(u"segment %1"_s.arg(i)));
        }
        if (origin == SegmentOrigin::KeptAlive) {
            // Every segment came over one kept-alive connection to the origin (the playlist's own,
            // or one more), each fetched once.
            QVERIFY2(server.connectionCount() - beforeSegments <= 1,
                     qPrintable(u"%1 connections for the segments"_s.arg(server.connectionCount() - beforeSegments)));
            for (int i = 0; i < kSegments; ++i)
                QCOMPARE(answers.value(i), 1);
        }
    }

    void manifestAddressesGoThroughTheProxy_data()
    {
        QTest::addColumn<QByteArray>("mpd");
        QTest::addColumn<QStringList>("served"); // what each address of the rewritten manifest fetches
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- made by hand -->\n"
                                "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" xmlns:cenc=\"urn:mpeg:cenc:2013\" "
                                "type=\"static\" mediaPresentationDuration=\"PT12S\">\n";
        // The template stands outside a Representation, so the player's values come from the
        // defaults v1 and 500000. The format %05d has to survive the rewrite for 7 to become
        // 00007.
        QTest::newRow("templates beside the manifest")
            << head
                   + "<Period><AdaptationSet mimeType=\"video/mp4\">"
                     "<SegmentTemplate timescale=\"1000\" initialization=\"init-$RepresentationID$.mp4\" "
                     "media=\"chunk-$RepresentationID$-$Number%05d$.m4s?api_key=k\" startNumber=\"1\"/>"
                     "<Representation id=\"v1\" bandwidth=\"500000\"/><Representation id=\"v2\" bandwidth=\"900000\"/>"
                     "</AdaptationSet></Period></MPD>\n"
            << QStringList{u"A:/dash/init-v1.mp4"_s, u"A:/dash/chunk-v1-00007.m4s?api_key=k"_s};
        // Each BaseURL is resolved against the one above it: /dash/, then media/, p1/ and video/.
        // The rewritten manifest has a local address at each of these levels, and the templates
        // inside still have to lead to the full path.
        QTest::newRow("nested relative BaseURLs")
            << head
                   + "<BaseURL>media/</BaseURL><Period><BaseURL>p1/</BaseURL>"
                     "<AdaptationSet><BaseURL>video/</BaseURL>"
                     "<Representation id=\"v1\" bandwidth=\"1\"><SegmentTemplate initialization=\"init.mp4\" "
                     "media=\"$RepresentationID$/$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"2000\" r=\"5\"/>"
                     "</SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period></MPD>"
            << QStringList{u"A:/dash/media/"_s, u"A:/dash/media/p1/"_s, u"A:/dash/media/p1/video/"_s,
                           u"A:/dash/media/p1/video/init.mp4"_s, u"A:/dash/media/p1/video/v1/9000.m4s"_s};
        // "../s2.m4s" from /cdn/ leads to /s2.m4s on the second origin. The mediaRange beside it
        // is not an address and has to stay as it was.
        QTest::newRow("absolute BaseURL of another origin with a segment list")
            << head
                   + "<Period><BaseURL>ORIGIN_B/cdn/</BaseURL><AdaptationSet><Representation id=\"a\" bandwidth=\"1\">"
                     "<SegmentList duration=\"2\"><Initialization sourceURL=\"init.mp4\"/>"
                     "<SegmentURL media=\"s1.m4s\"/><SegmentURL media=\"../s2.m4s?sig=abc\" mediaRange=\"0-99\"/>"
                     "</SegmentList></Representation></AdaptationSet></Period></MPD>"
            << QStringList{u"B:/cdn/"_s, u"B:/cdn/init.mp4"_s, u"B:/cdn/s1.m4s"_s, u"B:/s2.m4s?sig=abc"_s};
        // An address with its own path or host ignores the base: "/abs/" starts at the root of the
        // manifest's origin, the other template goes to the second server.
        QTest::newRow("absolute path and absolute template")
            << head
                   + "<Period><AdaptationSet><Representation id=\"v1\" bandwidth=\"1\">"
                     "<SegmentTemplate media=\"/abs/$Number$.m4s\" initialization=\"ORIGIN_B/i/$RepresentationID$.mp4\"/>"
                     "</Representation></AdaptationSet></Period></MPD>"
            << QStringList{u"A:/abs/7.m4s"_s, u"B:/i/v1.mp4"_s};
        // Index and initialisation are byte ranges in the one file, so the manifest holds a single
        // address and the ranges must come through unchanged.
        QTest::newRow("one file per representation")
            << head
                   + "<Period><AdaptationSet><Representation id=\"v1\" bandwidth=\"1\"><BaseURL>movie.mp4?t=1</BaseURL>"
                     "<SegmentBase indexRange=\"800-999\"><Initialization range=\"0-799\"/></SegmentBase>"
                     "</Representation></AdaptationSet></Period></MPD>"
            << QStringList{u"A:/dash/movie.mp4?t=1"_s};
        // A doubled dollar stands for one literal dollar in a template, so the origin has to be
        // asked for "b500000-$-7.m4s".
        QTest::newRow("bandwidth and an escaped dollar")
            << head
                   + "<Period><AdaptationSet><Representation id=\"v1\" bandwidth=\"500000\">"
                     "<SegmentTemplate media=\"b$Bandwidth$-$$-$Number$.m4s\"/></Representation></AdaptationSet></Period></MPD>"
            << QStringList{u"A:/dash/b500000-$-7.m4s"_s};
    }
    void manifestAddressesGoThroughTheProxy()
    {
        QFETCH(QByteArray, mpd);
        QFETCH(QStringList, served);
        VideoServiceRig rig;
        VideoCacheService &service = rig.service;
        FixtureServer a, b;
        QVERIFY(a.listen());
        QVERIFY(b.listen());
        // Every other address answers with its origin's letter and the path and query it was asked for.
        for (FixtureServer *server : {&a, &b}) {
            const QByteArray letter = server == &a ? "A:" : "B:";
            // Echoing the target makes the body of a fetch tell which origin and path it reached,
            // so following an address once proves where it leads.
            server->route("GET", u"/*"_s, [letter](const FixtureRequest &r) {
                return FixtureResponse::text(letter + r.target).withHeader("Content-Type", "video/mp4");
            });
        }
        // The second server's port is known only now, so its address is put into the manifest at
        // this point. The same text is later compared with the rewritten one.
        mpd.replace("ORIGIN_B", b.baseUrl().toUtf8());
        a.route("GET", u"/dash/m.mpd"_s, FixtureResponse::text(mpd).withHeader("Content-Type", "application/dash+xml"));
        const QString local = QCoro::waitFor(service.getProxyUrl({{u"X-Key"_s, u"pk"_s}},
                                                                 a.url(u"/dash/m.mpd?api_key=secret"_s).toString()));
        QVERIFY(VideoCacheService::isLocalProxyUrl(local));
        const ProxyGot got = proxyFetch(QUrl(local));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.contentType, QByteArray("application/dash+xml"));
        // Only the addresses changed, and none of them shows an origin or a key.
        QCOMPARE(mpdShape(got.body), mpdShape(mpd));
        QVERIFY(!got.body.contains(a.url().authority().toUtf8()));
        QVERIFY(!got.body.contains(b.url().authority().toUtf8()));
        QVERIFY(!got.body.contains("api_key") && !got.body.contains("sig=abc"));
        const QList<MpdAddress> addresses = mpdAddresses(got.body);
        QCOMPARE(addresses.size(), served.size());
        QStringList fetched;
        QList<QUrl> locals;
        for (const MpdAddress &address : addresses) {
            QVERIFY2(VideoCacheService::isLocalProxyUrl(address.value), qPrintable(address.value));
            // The local address still holds the player's placeholders and is filled in before use,
            // as a player would do. The filled addresses are kept to be tried again after the
            // stop.
            locals << QUrl(fillAsPlayer(address));
            fetched << QString::fromUtf8(proxyFetch(locals.last()).body);
        }
        QCOMPARE(fetched, served);
        // The manifest's headers went to its own origin only.
        for (const FixtureRequest &r : a.requests())
            QCOMPARE(r.header("X-Key"), QByteArray("pk"));
        for (const FixtureRequest &r : b.requests())
            QVERIFY(!r.hasHeader("X-Key"));
        // One segment stream is expected for each address on the manifest's own origin. Those on
        // the other origin do not add to the number.
        const qsizetype sameOrigin = std::count_if(served.cbegin(), served.cend(),
                                                   [](const QString &s) { return s.startsWith(u"A:"_s); });
        QCOMPARE(service.segmentStreams().size(), sameOrigin);
        // A template mount serves only what its template makes, and nothing after the stop.
        QCOMPARE(proxyFetch(QUrl(locals.first().toString() + u"/../x"_s)).status, 404);
        QCoro::waitFor(service.stopStreams());
        QCOMPARE(proxyFetch(QUrl(local)).status, 404);
        for (const QUrl &u : std::as_const(locals))
            QCOMPARE(proxyFetch(u).status, 404);
    }

    void manifestsThatAreRefused_data()
    {
        QTest::addColumn<QByteArray>("mpd");
        // An external entity would make the parser fetch a second address, one that the manifest
        // chose. The check on /secret.txt at the end shows that this does not happen.
        QTest::newRow("a DTD with an external entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE MPD [<!ENTITY x SYSTEM \"ORIGIN/secret.txt\">]>"
                          "<MPD><BaseURL>&x;</BaseURL></MPD>");
        // Entities can be nested to grow a small document into a huge one: here b already stands
        // for four copies of a. The document is refused as a whole and not expanded.
        QTest::newRow("entities declared inside") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE MPD [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
            "<MPD><BaseURL>&b;</BaseURL></MPD>");
        QTest::newRow("an HTML page") << QByteArray("<html><body>sign in</body></html>");
        QTest::newRow("cut short") << QByteArray("<?xml version=\"1.0\"?><MPD><Period><BaseURL>a/</Base");
        // The comment alone fills the permitted size, and the tags around it take the document
        // over the limit.
        QTest::newRow("too large") << QByteArray("<MPD><!--") + QByteArray(StreamCacheManager::kMaxPlaylistBytes, 'x')
                                          + "--></MPD>";
    }
    void manifestsThatAreRefused()
    {
        QFETCH(QByteArray, mpd);
        ProxyRig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/secret.txt"_s, FixtureResponse::text("secret"));
        mpd.replace("ORIGIN", server.baseUrl().toUtf8());
        server.route("GET", u"/m.mpd"_s, FixtureResponse::text(mpd).withHeader("Content-Type", "application/dash+xml"));
        CacheStream *playlist = rig.manager.registerPlaylist(server.url(u"/m.mpd"_s), QString(), {});
        const ProxyGot got = proxyFetch(playlist->localUrl());
        // 502 tells the player that the origin's answer was unusable. Passing the text on
        // unchanged would send the player to the origin's own addresses, past the proxy.
        QCOMPARE(got.status, 502);
        QVERIFY(server.requestsTo(u"/secret.txt"_s).isEmpty());
    }
};

// The services the players use.
class MediaCacheServiceTest : public QObject
{
    Q_OBJECT

    static constexpr qint64 kMiB = 1024 * 1024;

    // Both services over the same settings and HTTP factory, as in the application's players. The
    // services come last because they hold pointers to the two members above them.
    struct Rig
    {
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory http{&settings};
        VideoCacheService video{&settings, &http};
        AudioCacheService audio{&settings, &http};
    };

private Q_SLOTS:
    void addressesLeftAlone_data()
    {
        // Only http and https media go through the proxy. The rows hold another protocol, two ways
        // to write a local file, and a text that is no address.
        QTest::addColumn<QString>("url");
        QTest::newRow("rtsp") << u"rtsp://127.0.0.1:554/live"_s;
        QTest::newRow("local path") << u"/home/me/movie.mp4"_s;
        QTest::newRow("file address") << u"file:///home/me/movie.mp4"_s;
        QTest::newRow("not an address") << u"::not a url::"_s;
    }
    void addressesLeftAlone()
    {
        QFETCH(QString, url);
        Rig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        // Starts a real stream first, so that the test can also show that handing in such an
        // address does not stop what is playing.
        const QString first = QCoro::waitFor(rig.video.getProxyUrl({}, server.url(u"/a.mp4"_s).toString()));
        QVERIFY(rig.video.currentStream());
        QCOMPARE(QCoro::waitFor(rig.video.getProxyUrl({}, url)), url);
        QVERIFY(rig.video.currentStream()); // nothing stopped
        QVERIFY(!rig.video.currentStream()->isDisposed());
        QVERIFY(first != server.url(u"/a.mp4"_s).toString());
    }

    void cachingOffStopsAndAnswersUnchanged()
    {
        Rig rig;
        LogCapture log;
        // The test never fetches the local address, so it does not matter whether anything answers
        // on this port.
        const QString url = u"http://127.0.0.1:9/a.mp4?api_key=secret123"_s;
        QVERIFY(QCoro::waitFor(rig.video.getProxyUrl({}, url)) != url);
        // The stream may be deleted as well as disposed when caching goes off, and a QPointer
        // allows for both.
        QPointer<CacheStream> running = rig.video.currentStream();
        // The setting is changed between two calls on the same service, so it has to be read anew
        // for each address and not just once at the start.
        rig.settings.saveVideoCacheStream(false);
        QCOMPARE(QCoro::waitFor(rig.video.getProxyUrl({}, url)), url);
        QVERIFY(!running || running->isDisposed());
        QVERIFY(!rig.video.currentStream());
        QVERIFY(log.contains(u"视频边存边播已关闭，使用原始播放地址: "_s));
        // The message names the address being played, and the key in its query must not reach the
        // log with it.
        QVERIFY(!log.contains(u"secret123"_s));
    }

    void playlistDetection_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("playlist");
        QTest::newRow("m3u8") << u"http://h/a/index.m3u8"_s << true;
        QTest::newRow("capitals") << u"http://h/a/INDEX.M3U8"_s << true;
        // The extension counts wherever it stands in the address, since some servers name the file
        // in the query.
        QTest::newRow("mpd in the query") << u"http://h/play?f=x.mpd&t=1"_s << true;
        QTest::newRow("mp4") << u"http://h/a/movie.mp4"_s << false;
    }
    void playlistDetection()
    {
        QFETCH(QString, url);
        QFETCH(bool, playlist);
        QCOMPARE(MediaCacheService::isHlsOrDash(url), playlist);
    }

    // Host has to name the origin and not what the caller sent, Range is set by the proxy
    // according to what it still needs, and an empty value is no header. Of the four only
    // User-Agent is left.
    void proxyHeadersKeepOnlyWhatGoesUp()
    {
        const QMap<QString, QString> given{{u"Host"_s, u"example.com"_s},
                                           {u"User-Agent"_s, u"Tavolen/1"_s},
                                           {u"Range"_s, u"bytes=0-"_s},
                                           {u"Cookie"_s, u""_s}};
        QCOMPARE(MediaCacheService::proxyHeaders(given), (QMap<QString, QString>{{u"User-Agent"_s, u"Tavolen/1"_s}}));
        QVERIFY(MediaCacheService::proxyHeaders({}).isEmpty());
        // And that is what the origin sees.
        Rig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        server.streamRoute("GET", u"/m.mp4"_s, MediaStreams::file(TestMedia::mp4()));
        const QString local = QCoro::waitFor(rig.video.getProxyUrl(given, server.url(u"/m.mp4"_s).toString()));
        QCOMPARE(proxyFetch(QUrl(local), "bytes=0-99").status, 206);
        // The first request the origin received shows the same rules on the wire: the kept header
        // is there, the empty one is not, and Host is the fixture's own address.
        const FixtureRequest r = server.requests().first();
        QCOMPARE(r.header("User-Agent"), QByteArray("Tavolen/1"));
        QVERIFY(!r.hasHeader("Cookie"));
        QCOMPARE(r.header("Host"), server.url().authority().toUtf8());
        QVERIFY(r.header("Range").startsWith("bytes=0-"));
    }

    void headersForPlayer_data()
    {
        QTest::addColumn<QString>("url");
        // True where the headers are kept back from the player. The proxy sends them to the origin
        // itself, so a player on a local http address does not need them; for another host or
        // protocol they have to go to the player.
        QTest::addColumn<bool>("kept");
        QTest::newRow("localhost") << u"http://localhost:4000/s/x/media.mp4"_s << true;
        QTest::newRow("127.0.0.1") << u"http://127.0.0.1:4000/s/x/media.mp4"_s << true;
        QTest::newRow("::1") << u"http://[::1]:4000/s/x"_s << true;
        QTest::newRow("other host") << u"http://media.example/a.mp4"_s << false;
        QTest::newRow("rtsp on loopback") << u"rtsp://127.0.0.1/a"_s << false;
    }
    void headersForPlayer()
    {
        QFETCH(QString, url);
        QFETCH(bool, kept);
        const QMap<QString, QString> h{{u"User-Agent"_s, u"x"_s}};
        QCOMPARE(VideoCacheService::headersForPlayer(url, h).isEmpty(), kept);
    }

    // The name is the digest of the whole address, query included, with the extension of its path.
    // Two addresses that differ only in their query therefore get two cache files.
    void cacheFileNames()
    {
        Rig rig;
        const QString url = u"http://h/path/movie.mp4?api_key=1"_s;
        const QString expected =
            rig.video.cacheDir() + u'/'
            + QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex())
            + u".mp4"_s;
        QCOMPARE(rig.video.cacheFileFor(url), expected);
        // No extension is taken when there is no dot, when the dot is in a folder's name, when
        // nothing follows it, or when what follows is too long, as with the 21 letters here.
        QCOMPARE(MediaCacheService::urlExtension(u"http://h/a/b"_s), QString());
        QCOMPARE(MediaCacheService::urlExtension(u"http://h/a.b/c"_s), QString());
        QCOMPARE(MediaCacheService::urlExtension(u"http://h/a."_s), QString());
        QCOMPARE(MediaCacheService::urlExtension(u"http://h/a.abcdefghijklmnopqrstu"_s), QString());
        QCOMPARE(MediaCacheService::urlExtension(u"http://h/a.flac"_s), u".flac"_s);
    }

    void speedIsMeasuredByTheClock()
    {
        Rig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        QPointer<QTcpSocket> held;
        server.streamRoute("GET", u"/big.bin"_s, [&](const FixtureRequest &, QTcpSocket *socket) {
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 10485760\r\n\r\n");
            // Half of the declared 10,485,760 bytes. The rest is sent later by the test itself,
            // which thus decides how much arrives between two measurements.
            socket->write(QByteArray(5242880, 'a'));
            held = socket;
        });
        qint64 now = 1000000;
        // The lambda refers to the local variable, so raising now moves the service's clock. The
        // measured speed then does not depend on how fast the machine is.
        rig.video.setClock([&now] { return now; });
        const QString local = QCoro::waitFor(rig.video.getProxyUrl({}, server.url(u"/big.bin"_s).toString()));
        static QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(local)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.video.cachedBytes(), 5242880, 20000);
        rig.video.startProgressTimer();
        // The first measurement has nothing before it to compare with, so the speed is 0 although
        // half of the file is already there.
        QCOMPARE(rig.video.cacheProgress().speed, 0);
        QVERIFY(held);
        held->write(QByteArray(5242880, 'b'));
        QTRY_COMPARE_WITH_TIMEOUT(rig.video.cachedBytes(), 10485760, 20000);
        // The bytes have arrived before the clock moves on. 5,242,880 more bytes in 1000 ms give
        // exactly 5,242,880 bytes a second.
        now += 1000;
        rig.video.updateProgress();
        QCOMPARE(rig.video.cacheProgress().speed, 5242880);
        QCOMPARE(rig.video.cacheProgress().progress, std::optional<double>(1.0));
        QVERIFY(rig.video.cacheProgress().active);
        reply->deleteLater();
        QCoro::waitFor(rig.video.stopStreams());
        // After the stop the progress has to be back at its default values, so that a display does
        // not go on showing the last speed.
        QCOMPARE(rig.video.cacheProgress(), VideoCacheProgress{});
    }

    void progressStopsShortOfOneUntilComplete()
    {
        Rig rig;
        QTemporaryDir dir;
        QByteArray body(1000, 'x');
        const QString path = dir.filePath(u"k.bin"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(body);
        f.close();
        FixtureServer server;
        QVERIFY(server.listen());
        // Sends half of the 1000 bytes and breaks off, which leaves a known amount in the cache:
        // 500 of 1000 is a progress of 0.5.
        server.streamRoute("GET", u"/k.bin"_s, MediaStreams::file(path, 0.5, "application/octet-stream"));
        const QString local = QCoro::waitFor(rig.video.getProxyUrl({}, server.url(u"/k.bin"_s).toString()));
        proxyFetch(QUrl(local), "bytes=0-499");
        QTRY_COMPARE(rig.video.cachedBytes(), 500);
        rig.video.updateProgress();
        QCOMPARE(rig.video.cacheProgress().progress, std::optional<double>(0.5));
        QCOMPARE(rig.video.cacheProgress().totalBytes, std::optional<qint64>(1000));
        // Now the origin stops one byte short. 999 of 1000 would be 0.999, which a display may
        // round to done, so the value is held at 0.99 until the file is complete.
        server.streamRoute("GET", u"/k.bin"_s, MediaStreams::file(path, 0.9995, "application/octet-stream"));
        proxyFetch(QUrl(local), "bytes=500-");
        QTRY_COMPARE(rig.video.cachedBytes(), 999);
        rig.video.updateProgress();
        QCOMPARE(rig.video.cacheProgress().progress, std::optional<double>(0.99));
        server.streamRoute("GET", u"/k.bin"_s, MediaStreams::file(path, 1.0, "application/octet-stream"));
        QCOMPARE(proxyFetch(QUrl(local)).body, body);
        QTRY_VERIFY(rig.video.currentStream()->isComplete());
        rig.video.updateProgress();
        QCOMPARE(rig.video.cacheProgress().progress, std::optional<double>(1.0));
    }

    void clearCacheDeletesAndTheNextVideoRecreates()
    {
        Rig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        server.streamRoute("GET", u"/m.mp4"_s, MediaStreams::file(TestMedia::mp4()));
        const QString local = QCoro::waitFor(rig.video.getProxyUrl({}, server.url(u"/m.mp4"_s).toString()));
        QCOMPARE(proxyFetch(QUrl(local), "bytes=0-999").status, 206);
        const QString dir = rig.video.cacheDir();
        QVERIFY(QFile::exists(rig.video.cacheFileFor(server.url(u"/m.mp4"_s).toString())));
        // Clearing removes the folder and the manager with it, and the running proxy goes too. The
        // address handed out before is dead from then on and is not revived by the next one.
        QCoro::waitFor(rig.video.clearCache());
        QVERIFY(!QDir(dir).exists());
        QVERIFY(!rig.video.hasCacheManager());
        // Status 0 means that nobody answered. A proxy still running without the stream would have
        // given 404.
        QCOMPARE(proxyFetch(QUrl(local)).status, 0); // the old proxy is gone
        const QString again = QCoro::waitFor(rig.video.getProxyUrl({}, server.url(u"/m.mp4"_s).toString()));
        QVERIFY(QDir(dir).exists());
        QCOMPARE(proxyFetch(QUrl(again)).body, readAllOf(TestMedia::mp4()));
    }

    // A first viewing that stores the first MiB of `origin`'s file: the origin drops there.
    static void viewFirstMiB(MediaCacheService &service, ReplaceableOrigin &origin, const QString &url)
    {
        // The origin drops the connection at 1 MiB, so read-ahead cannot store more than that and
        // the later checks can count on an exact amount.
        origin.cutAt = kMiB;
        const QString local = QCoro::waitFor(service.getProxyUrl({}, url));
        const ProxyGot got = proxyFetch(QUrl(local), "bytes=0-" + QByteArray::number(kMiB - 1));
        QCOMPARE(got.status, 206);
        QCOMPARE(sha256(got.body), sha256(origin.body.left(kMiB)));
        QTRY_VERIFY_WITH_TIMEOUT(!service.currentStream()->isDownloading(), 20000);
        QCOMPARE(service.currentStream()->downloadedBytes(), kMiB);
        QCoro::waitFor(service.stopStreams());
        // The next viewing finds an origin that sends everything, and a record that no longer
        // contains the bytes of this one. sentBefore would otherwise count them.
        origin.cutAt = -1;
        origin.served.clear();
    }

    void replacedFileIsPlayedAsTheNewFileOnly_data()
    {
        using Origin = ReplaceableOrigin::Kind;
        QTest::addColumn<bool>("audio");
        QTest::addColumn<ReplaceableOrigin::Kind>("kind");
        for (const bool audio : {false, true}) {
            const char *service = audio ? "audio" : "video";
            QTest::addRow("%s, origin honours If-Range", service) << audio << Origin::HonoursIfRange;
            QTest::addRow("%s, origin ignores If-Range", service) << audio << Origin::IgnoresIfRange;
            QTest::addRow("%s, origin ignores Range", service) << audio << Origin::IgnoresRange;
        }
    }
    void replacedFileIsPlayedAsTheNewFileOnly()
    {
        QFETCH(bool, audio);
        QFETCH(ReplaceableOrigin::Kind, kind);
        Rig rig;
        // The service is chosen at run time through the common base class. The cast in one branch
        // gives both branches of the conditional the same type.
        MediaCacheService &service = audio ? static_cast<MediaCacheService &>(rig.audio) : rig.video;
        FixtureServer server;
        QVERIFY(server.listen());
        ReplaceableOrigin origin;
        origin.kind = kind;
        origin.body = randomBytes(4 * kMiB, 1);
        origin.etag = "\"v1\"";
        origin.lastModified = "Mon, 01 Jan 2024 10:00:00 GMT";
        server.route("GET", u"/f.bin"_s, [&origin](const FixtureRequest &r) { return origin.answer(r); });
        const QString url = server.url(u"/f.bin"_s).toString();
        viewFirstMiB(service, origin, url);
        // A failing QCOMPARE returns only from the function it stands in. The helper's failure has
        // to be asked for here, or the test would go on with a cache that was not set up.
        if (QTest::currentTestFailed())
            return;

        // Another, shorter file at the same address.
        const QByteArray replaced = randomBytes(3 * kMiB, 2);
        // Content, ETag, date and length change together. The old first MiB is still in the cache
        // and must be thrown away, however the origin treats the range and its condition.
        origin.body = replaced;
        origin.etag = "\"v2\"";
        origin.lastModified = "Tue, 02 Jan 2024 10:00:00 GMT";
        server.clearRequests();
        const QString local = QCoro::waitFor(service.getProxyUrl({}, url));
        const ProxyGot got = proxyFetch(QUrl(local));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body.size(), replaced.size());
        QCOMPARE(sha256(got.body), sha256(replaced));
        // The old file's validator went with the range requests that found the change.
        const QList<FixtureRequest> asked = server.requests();
        QVERIFY(std::any_of(asked.cbegin(), asked.cend(), [](const FixtureRequest &r) {
            return r.hasHeader("Range") && r.header("If-Range") == "\"v1\"";
        }));
        // The cache holds the new file alone.
        CacheStream *stream = service.currentStream();
        QTRY_VERIFY_WITH_TIMEOUT(stream->isComplete() && !stream->isDownloading(), 20000);
        QCOMPARE(stream->etag(), QByteArray("\"v2\""));
        // The streams are stopped before the file is read, so nothing is writing to it any more.
        QCoro::waitFor(service.stopStreams());
        QCOMPARE(sha256(readAllOf(service.cacheFileFor(url))), sha256(replaced));
    }

    void unchangedSourceKeepsItsStoredHead_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QByteArray>("ifRange"); // what the origin is asked with
        const QByteArray date = "Mon, 01 Jan 2024 10:00:00 GMT";
        for (const bool audio : {false, true}) {
            const char *service = audio ? "audio" : "video";
            // With both validators present the strong ETag is used, as it is the more exact one.
            // The weak one in the next row is not allowed in If-Range, so there the date takes its
            // place.
            QTest::addRow("%s, strong ETag", service) << audio << QByteArray("\"v1\"") << date << QByteArray("\"v1\"");
            QTest::addRow("%s, weak ETag", service) << audio << QByteArray("W/\"v1\"") << date << date;
            QTest::addRow("%s, date only", service) << audio << QByteArray() << date << date;
            // Nothing to tell another file of the same length by: the length alone is compared.
            QTest::addRow("%s, no validators", service) << audio << QByteArray() << QByteArray() << QByteArray();
        }
    }
    void unchangedSourceKeepsItsStoredHead()
    {
        QFETCH(bool, audio);
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(QByteArray, ifRange);
        Rig rig;
        MediaCacheService &service = audio ? static_cast<MediaCacheService &>(rig.audio) : rig.video;
        FixtureServer server;
        QVERIFY(server.listen());
        ReplaceableOrigin origin;
        origin.body = randomBytes(4 * kMiB, 3);
        origin.etag = etag;
        origin.lastModified = lastModified;
        server.route("GET", u"/f.bin"_s, [&origin](const FixtureRequest &r) { return origin.answer(r); });
        const QString url = server.url(u"/f.bin"_s).toString();
        viewFirstMiB(service, origin, url);
        if (QTest::currentTestFailed())
            return;

        // Cleared after the first viewing, so the list read below holds only the requests of the
        // second.
        server.clearRequests();
        const QString local = QCoro::waitFor(service.getProxyUrl({}, url));
        const ProxyGot got = proxyFetch(QUrl(local));
        QCOMPARE(got.status, 200);
        QCOMPARE(sha256(got.body), sha256(origin.body));
        // The stored MiB came from disk: of it the origin sent at most the one byte of its check.
        QVERIFY2(origin.sentBefore(kMiB) <= 1, QByteArray::number(origin.sentBefore(kMiB)).constData());
        const QList<FixtureRequest> asked = server.requests();
        QVERIFY(!asked.isEmpty());
        // Each request has to carry a range, or the origin would send the stored MiB again, and
        // the validator, or it could answer with bytes of another file. In the row without
        // validators the expected header is empty.
        for (const FixtureRequest &r : asked) {
            QVERIFY(r.hasHeader("Range"));
            QCOMPARE(r.header("If-Range"), ifRange);
        }
        CacheStream *stream = service.currentStream();
        QTRY_VERIFY_WITH_TIMEOUT(stream->isComplete() && !stream->isDownloading(), 20000);
        QCoro::waitFor(service.stopStreams());
        QCOMPARE(sha256(readAllOf(service.cacheFileFor(url))), sha256(origin.body));
    }

    // The check before an earlier viewing's bytes: no answer at all plays them (a song kept for
    // offline listening); a refusal reaches the player as the origin gave it.
    void storedBytesWhenTheSourceCannotConfirm_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("serverGone");
        QTest::newRow("audio, server gone") << true << true;
        QTest::newRow("video, server gone") << false << true;
        QTest::newRow("audio, file gone (404)") << true << false;
    }
    void storedBytesWhenTheSourceCannotConfirm()
    {
        QFETCH(bool, audio);
        QFETCH(bool, serverGone);
        Rig rig;
        LogCapture log;
        MediaCacheService &service = audio ? static_cast<MediaCacheService &>(rig.audio) : rig.video;
        // Held by a pointer so that the test can destroy it in the middle. After that nothing
        // listens at its address and the connection is refused.
        auto server = std::make_unique<FixtureServer>();
        QVERIFY(server->listen());
        ReplaceableOrigin origin;
        origin.body = randomBytes(4 * kMiB, 5);
        origin.etag = "\"v1\"";
        server->route("GET", u"/f.bin"_s, [&origin](const FixtureRequest &r) { return origin.answer(r); });
        const QString url = server->url(u"/f.bin"_s).toString();
        viewFirstMiB(service, origin, url);
        if (QTest::currentTestFailed())
            return;
        // Two different situations: a server that does not answer leaves the question open, so the
        // stored bytes are used. A 404 is an answer, and it counts for more than what the cache
        // still has.
        if (serverGone)
            server.reset();
        else
            server->route("GET", u"/f.bin"_s, FixtureResponse::text("gone", 404));

        const QString local = QCoro::waitFor(service.getProxyUrl({}, url));
        // Asks for exactly the MiB that is stored, so the request can be met without the origin if
        // the service allows it.
        const ProxyGot got = proxyFetch(QUrl(local), "bytes=0-" + QByteArray::number(kMiB - 1));
        if (serverGone) {
            QCOMPARE(got.status, 206);
            QCOMPARE(sha256(got.body), sha256(origin.body.left(kMiB)));
            QCOMPARE(log.count(u"缓存源无法访问，使用已缓存的数据: "_s, LogLevel::Info), 1);
        } else {
            QCOMPARE(got.status, 404);
            // The proxy may pass the origin's text on or leave the body empty. What must not be in
            // it are the stored bytes.
            QVERIFY(got.body.isEmpty() || got.body == "gone");
        }
        QCoro::waitFor(service.stopStreams());
    }

    void audioIsDownloadedWholeAndFailuresLogged()
    {
        Rig rig;
        LogCapture log;
        FixtureServer server;
        QVERIFY(server.listen());
        server.streamRoute("GET", u"/song.mp4"_s, MediaStreams::file(TestMedia::mp4()));
        server.route("GET", u"/gone.mp3"_s, FixtureResponse::text("gone", 404));
        // No player reads this address. The audio service fetches the song by itself as soon as it
        // has been asked for the address, and the video tests above show no such thing.
        QCoro::waitFor(rig.audio.getProxyUrl({}, server.url(u"/song.mp4"_s).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.currentStream()->isComplete(), 20000);
        QCoro::waitFor(rig.audio.getProxyUrl({}, server.url(u"/gone.mp3"_s).toString()));
        // With no reader there is nobody to receive an error, so the log is the place where a
        // failed download shows.
        QTRY_VERIFY(log.contains(u"音频缓存下载失败: "_s));
        // The song stays on disk for the next time.
        QVERIFY(QFile::exists(rig.audio.cacheFileFor(server.url(u"/song.mp4"_s).toString())));
        QCoro::waitFor(rig.audio.release());
        QVERIFY(!rig.audio.hasCacheManager());
    }

    void audioIsDownloadedWholePastItsReadAhead()
    {
        Rig rig;
        FixtureServer server;
        QVERIFY(server.listen());
        constexpr qint64 size = 24 * kMiB; // three times the audio read-ahead
        server.streamRoute("GET", u"/long.flac"_s, MediaStreams::virtualBody(size, "audio/flac"));
        const QString url = server.url(u"/long.flac"_s).toString();
        const QString local = QCoro::waitFor(rig.audio.getProxyUrl({}, url));
        // The player takes the first MiB and pauses; the song is fetched whole all the same.
        PacedRead player{QUrl(local)};
        QVERIFY(player.readTo(kMiB));
        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.currentStream()->isComplete(), 20000);
        // Checked while the player still stands at 1 MiB, so it is the service and not the reader
        // that fetched the remaining 23 MiB.
        QCOMPARE(sha256(readAllOf(rig.audio.cacheFileFor(url))), sha256(MediaStreams::virtualBytes(0, size)));
        QVERIFY(player.readTo(size));
        QVERIFY(player.right());
    }
};

// Real engines reading through the proxy.
class StreamCachePlaybackTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Placed after m_root so that it is destroyed first, as in StreamCacheProxyTest.
    NginxFixture m_nginx;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::copy(TestMedia::mp4(), m_root.filePath(u"movie.mp4"_s)));
        QVERIFY(startMediaOrigin(m_root, m_nginx));
    }

    void mpvPlaysThroughTheProxyToTheEnd_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("mp4") << u"/movie.mp4"_s;
        QTest::newRow("HLS in capitals") << u"/hls/INDEX.M3U8"_s;
        QTest::newRow("DASH") << u"/dash/manifest.mpd"_s;
    }
    void mpvPlaysThroughTheProxyToTheEnd()
    {
        QFETCH(QString, path);
        EngineRig rig(u"MPV"_s);
        HttpClientFactory http(&rig.settings);
        VideoCacheService service(&rig.settings, &http);
        const QString url = m_nginx.plainUrl() + path;
        // The engine gets only the local address. The User-Agent goes to the service, which adds
        // it to its own requests, and the check below shows that nothing is left for the player to
        // send.
        const QString local = QCoro::waitFor(service.getProxyUrl({{u"User-Agent"_s, u"Tavolen"_s}}, url));
        QVERIFY(VideoCacheService::isLocalProxyUrl(local));
        QVERIFY(VideoCacheService::headersForPlayer(local, {{u"User-Agent"_s, u"Tavolen"_s}}).isEmpty());
        QVERIFY(rig.open(local));
        // The duration becomes known once the engine has read the container's headers or the
        // manifest through the proxy. The seeks below need a movie longer than ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().duration() > KDuration(10000), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().position() > KDuration(1000), 20000);
        // The jump forward asks for a part that may not be stored yet, the jump back for one that
        // is likely there. Playing on from 3 seconds to the end then reads across both.
        QCoro::waitFor(rig.player->seekTo(KDuration(8000)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().position() >= KDuration(8000), 20000);
        QCoro::waitFor(rig.player->seekTo(KDuration(3000)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().position() < KDuration(8000), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.rec.completed > 0, 60000);
        QVERIFY(rig.rec.errors.isEmpty());
        QVERIFY(service.cachedBytes() > 0);
        // The player is stopped first, so that it is not still reading from streams that are being
        // taken away.
        QCoro::waitFor(rig.player->stop());
        QCoro::waitFor(service.stopStreams());
    }

    void systemEnginePlaysAnAddressThatNeedsItsHeader()
    {
        EngineRig rig(u"EXO"_s);
        FixtureServer server;
        QVERIFY(server.listen());
        const auto plain = MediaStreams::file(TestMedia::mp4());
        // The star accepts any method, as an engine may begin with a HEAD request, and that needs
        // the token just as much.
        server.streamRoute("*", u"/locked.mp4"_s, [plain](const FixtureRequest &r, QTcpSocket *socket) {
            if (r.header("X-Emby-Token") != "t0ken") {
                socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            plain(r, socket);
        });
        const bool opened = QCoro::waitFor(rig.player->open({{u"X-Emby-Token"_s, u"t0ken"_s}}, true,
                                                            server.url(u"/locked.mp4"_s).toString()));
        QVERIFY2(opened, qPrintable(rig.rec.errors.join(u" | "_s)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player->value().duration() > KDuration(10000), 30000);
        QVERIFY(rig.rec.errors.isEmpty());
        // Makes sure that the loop below has something to check. It covers later requests as well,
        // such as those for other ranges, where a header set only on the first request would be
        // missing.
        QVERIFY(!server.requestsTo(u"/locked.mp4"_s).isEmpty());
        for (const FixtureRequest &r : server.requestsTo(u"/locked.mp4"_s))
            QCOMPARE(r.header("X-Emby-Token"), QByteArray("t0ken"));
        QCoro::waitFor(rig.player->stop());
    }
};

// The moc include that follows supplies the meta-object code of these classes. It is needed
// because their Q_OBJECT declarations stand in a .cpp file and not in a header.
TEST_CLASS(StreamCacheProxyTest);
TEST_CLASS(MediaCacheServiceTest);
TEST_CLASS(StreamCachePlaybackTest);
#include "tst_streamcache.moc"
