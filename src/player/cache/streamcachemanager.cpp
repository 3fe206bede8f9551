/*
 * Runs a loopback HTTP proxy and keeps the books of the cache directory its streams fill. Streams
 * come in directly, from a playlist's URIs, or from a manifest's mounted addresses on first
 * request; all pass through add(), which ties a media stream to the entry of its cache file. An
 * entry is pinned by streams, waiting in m_lru for eviction, or already evicted while idle streams
 * still point to it. m_cachedBytes is the sum of all entry sizes, so a size changes only through
 * setBytes(). While streams run, makeRoom(), noteFileSize() and noteActivity() keep entries and
 * pins current, and forget() undoes what add() did.
 */
#include "player/cache/streamcache.h"
#include "player/cache/proxyconnection.h"
#include "player/cache/mpdrewrite.h"

#include "core/http/httpclient.h"
#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrentRun>

#include <sys/stat.h>

#include <algorithm>

using namespace Qt::StringLiterals;

using streamproxy::randomToken;

namespace {

HttpServerLimits proxyLimits(int idleTimeoutMs)
{
    HttpServerLimits limits;
    limits.maxHeaderBytes = StreamCacheManager::kMaxHeaderBytes;
    limits.maxBodyBytes = 0; // players only read
    limits.maxConnections = 64;
    limits.idleTimeoutMs = idleTimeoutMs;
    return limits;
}

constexpr qint64 kBlock = 4096;
// Files removed per turn of the event loop by evict(); makeRoom() needs its answer at once and is
// not held to it.
constexpr int kEvictBatch = 64;
constexpr qint64 kIndexFileBytes = kBlock; // the index beside a cache file takes a block

// Matches the half-written ".idx.new" too, so that scanDir() does not take it for a cache file.
bool isIndexFile(const QString &name)
{
    return name.endsWith(u".idx"_s) || name.endsWith(u".idx.new"_s);
}

// The name of `path` when it is a file right in `dir`; empty otherwise.
QString nameInDir(const QString &dir, const QString &path)
{
    // The slash is checked on its own because a bare prefix is not enough: with dir "/cache",
    // "/cache/a.mp4" gives "a.mp4", while "/cache2/a.mp4" starts with dir as well but lies
    // elsewhere.
    if (dir.isEmpty() || path.size() <= dir.size() + 1 || !path.startsWith(dir) || path.at(dir.size()) != u'/')
        return {};
    const QString name = path.mid(dir.size() + 1);
    return name.contains(u'/') ? QString() : name;
}

// What a stream's stored ranges take on disk at least, whole blocks, its index included.
qint64 storedEstimate(const ByteRangeSet &stored)
{
    qint64 bytes = 0;
    // The start is rounded down and the end up to whole blocks: [5000, 9000) touches 4096 to
    // 12288, so it counts 8192 bytes, and 12288 with the index.
    for (const auto &[start, end] : stored.ranges())
        bytes += (end + kBlock - 1) / kBlock * kBlock - start / kBlock * kBlock;
    return bytes > 0 ? bytes + kIndexFileBytes : 0;
}

} // namespace

// m_server takes its limits from m_idleTimeoutMs, which must therefore stay declared before it in
// the class: members are initialized in that order.
StreamCacheManager::StreamCacheManager(QString cacheDir, HttpClientFactory *http, QObject *parent)
    : QObject(parent)
    , m_cacheDir(std::move(cacheDir))
    , m_http(http)
    , m_server(proxyLimits(m_idleTimeoutMs))
{
    // Only this machine's names for this port: a page that rebinds a name of its own gets nothing.
    m_server.setGate([this](HttpConnection &connection, const HttpServerRequest &request) {
        if (m_disposed || !isLocalHost(request.header("Host"))) {
            connection.respond(403);
            return false;
        }
        // The last piece of an answer goes out at once: a player that asks for the next segment
        // only once it has the whole last one would otherwise wait for its own delayed ACK.
        connection.socket()->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    });
    m_server.route("GET", "/*", [this](HttpConnection &connection, const HttpServerRequest &request) {
        streamproxy::serveRequest(connection, this, request);
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        AppLogger::error(u"缓存代理启动失败: "_s + m_server.errorString());
    if (m_cacheDir.isEmpty()) {
        m_indexed = true;
        return;
    }
    // The files of earlier runs are listed once, on a worker: a large cache folder never holds the
    // event loop. Until then only the files of this run are known.
    connect(&m_scan, &QFutureWatcherBase::finished, this, [this] { mergeScan(m_scan.result()); });
    // The worker gets a copy of the path and calls a static function, so it touches no member of
    // the manager. The watcher is connected before it gets the future, so a quick listing cannot
    // finish unnoticed, and the merge runs on the manager's own thread.
    m_scan.setFuture(QtConcurrent::run([dir = m_cacheDir] { return scanDir(dir); }));
}

StreamCacheManager::~StreamCacheManager()
{
    // Streams must end while the maps and the server still exist. After an explicit dispose() this
    // does nothing.
    dispose();
}

quint16 StreamCacheManager::port() const
{
    return m_server.port();
}

// Looks at the path alone, so a query does not count: "/a.mp4?x=1" gives ".mp4". A dot in a folder
// name, as in "/v1.2/file", yields ".2/file" and is refused for its slash. With the dot, an
// extension has at most 21 characters.
QString StreamCacheManager::urlExtension(const QString &url)
{
    const QString path = QUrl(url).path();
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot == path.size() - 1)
        return {};
    const QString ext = path.mid(dot);
    if (ext.size() >= 22 || ext.contains(u'/'))
        return {};
    return ext;
}

QString StreamCacheManager::cacheFileName(const QString &dir, const QString &url)
{
    // The whole address is hashed, query included, so two addresses that differ only in their
    // query get separate files. The name depends on nothing else, which lets a later run find the
    // file again.
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return dir + u'/' + QString::fromLatin1(digest) + urlExtension(url);
}

bool StreamCacheManager::isLocalHost(const QByteArray &host) const
{
    // The port must be there and match: a bare "localhost" is refused. Case and surrounding blanks
    // do not matter.
    const QByteArray h = host.trimmed().toLower();
    const QByteArray port = ':' + QByteArray::number(this->port());
    return h == "127.0.0.1" + port || h == "localhost" + port;
}

// Returns null once the manager is disposed, and callers pass that on.
CacheStream *StreamCacheManager::add(CacheStream::Kind kind, const QUrl &url, const QString &cacheFile,
                                     const StreamSettings &settings, bool segment)
{
    if (m_disposed)
        return nullptr;
    QString token;
    do
        token = randomToken();
    while (m_byToken.contains(token));
    StreamSettings s = settings;
    if (m_cacheDir.isEmpty())
        s.storeToDisk = false;
    // Only a media stream whose file lies right in the cache directory gets a name here. Others
    // have no entry or holder, so the size limit does not reach them: makeRoom() agrees to
    // whatever they ask. The stream is also told to look for its file while the listing is still
    // running, as the index cannot rule it out yet.
    const QString name = kind == CacheStream::Kind::Media ? nameInDir(m_cacheDir, cacheFile) : QString();
    // Once the folder is listed, a file it does not hold is not looked for.
    const bool onDisk = name.isEmpty() || !m_indexed || m_entries.count(name) > 0;
    auto *stream = new CacheStream(this, kind, url, cacheFile, s, token, onDisk);
    m_byToken.insert(token, stream);
    if (name.isEmpty() || !stream->storesToDisk())
        return stream;
    CacheEntry *entry = entryFor(name);
    // Until a real size is known, the stored ranges give a lower guess. The larger value wins, so
    // a second stream over the same file cannot shrink it.
    if (!entry->measured)
        setBytes(entry, std::max(entry->bytes, storedEstimate(stream->storedRanges())));
    entry->streams << stream;
    Holder &holder = m_holders[stream];
    holder.entry = entry;
    holder.segment = segment;
    // The hold comes before evict(): a new entry starts in m_lru, and without its pin the file
    // just opened could be the one removed. A playlist's segment gets no pin yet, only once it is
    // read or fetched.
    updateHold(holder);
    evict();
    return stream;
}

CacheStream *StreamCacheManager::createStream(const QUrl &url, const QString &cacheFile, const StreamSettings &settings)
{
    m_fullLogged = false; // a new viewing tells of a full cache again
    return add(CacheStream::Kind::Media, url, cacheFile, settings);
}

CacheStream *StreamCacheManager::registerPlaylist(const QUrl &url, const QString &cacheFile,
                                                  const StreamSettings &settings)
{
    m_fullLogged = false;
    return add(CacheStream::Kind::Playlist, url, cacheFile, settings);
}

CacheStream *StreamCacheManager::streamForPlaylistUri(CacheStream *playlist, const QUrl &target)
{
    Q_UNUSED(playlist);
    const bool isPlaylist = target.scheme() == u"p"_s;
    const QUrl url = isPlaylist ? QUrl(target.toString().mid(2)) : target;
    const QString key = (isPlaylist ? u"p:"_s : u"s:"_s) + url.toString(QUrl::FullyEncoded);
    if (CacheStream *known = m_playlistChildren.value(key); known && !known->isDisposed())
        return known;
    // Starts from the default settings, not from those of the playlist.
    StreamSettings s;
    s.headers.clear();
    CacheStream *stream = add(isPlaylist ? CacheStream::Kind::Playlist : CacheStream::Kind::Media, url,
                              m_cacheDir.isEmpty() ? QString() : cacheFileName(m_cacheDir, url.toString()), s, true);
    if (!stream)
        return nullptr;
    m_playlistChildren.insert(key, stream);
    m_childKeys.insert(stream, key);
    // Called after both maps are filled, so a hook that asks for the same address again finds this
    // stream instead of making another.
    if (m_hook)
        m_hook(stream);
    return stream;
}

QString StreamCacheManager::mountUrl(CacheStream *playlist, const QString &upstream, bool isTemplate)
{
    if (m_disposed || !playlist)
        return {};
    // The newline ends the token, which lets forget() find all keys of a playlist by their prefix.
    const QString key = playlist->token() + u'\n' + (isTemplate ? u"t:"_s : u"f:"_s) + upstream;
    QString token = m_mountByAddress.value(key);
    // A known address keeps its token, so a manifest that is rewritten again names the same local
    // addresses.
    if (token.isEmpty() || !m_mounts.contains(token)) {
        do
            token = randomToken();
        while (m_byToken.contains(token) || m_mounts.contains(token));
        SegmentMount mount;
        mount.playlist = playlist;
        mount.upstream = upstream;
        if (isTemplate)
            mount.identifiers = MpdRewrite::templateIdentifiers(upstream);
        // The extension is read with the identifiers taken out: "seg-$Number$.m4s" leaves
        // "seg-.m4s" and gives ".m4s", while "v.$Number$" leaves "v." and gives none. Otherwise
        // the latter would repeat its identifier as a suffix.
        QString plain = upstream;
        for (const QString &id : std::as_const(mount.identifiers))
            plain.remove(id);
        const QString ext = urlExtension(plain);
        mount.suffix = ext.contains(u'%') || ext.contains(u'$') ? QString() : ext;
        m_mounts.insert(token, mount);
        m_mountByAddress.insert(key, token);
    }
    const SegmentMount &mount = m_mounts[token];
    // The identifiers stay as written: the player fills them in.
    const QString name = mount.identifiers.isEmpty() ? u"media"_s : mount.identifiers.join(u'/');
    // The name is appended after arg() has run, so a percent sign in an identifier such as
    // "$Number%05d$" cannot be taken for a place marker.
    return u"http://127.0.0.1:%1/t/%2/"_s.arg(port()).arg(token) + name + mount.suffix;
}

CacheStream *StreamCacheManager::streamForMount(const QString &token, const QString &rest)
{
    const auto it = m_mounts.constFind(token);
    // A mount lives no longer than its playlist.
    if (it == m_mounts.cend() || !it->playlist || it->playlist->isDisposed())
        return nullptr;
    const SegmentMount &mount = *it;
    QString address;
    if (mount.identifiers.isEmpty()) {
        if (rest != u"media"_s + mount.suffix)
            return nullptr;
        address = mount.upstream;
    } else {
        QStringList pattern;
        // A representation's ID may hold slashes, so it matches across them; other values stay
        // within one path part. With "$RepresentationID$", "$Number$" and ".m4s", the request
        // "v/1/42.m4s" splits into "v/1" and "42".
        for (const QString &id : mount.identifiers)
            pattern << (id.startsWith(u"$RepresentationID"_s) ? u"(.+)"_s : u"([^/]+)"_s);
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern.join(u'/')
                                                                        + QRegularExpression::escape(mount.suffix)));
        const QRegularExpressionMatch m = re.match(rest);
        if (!m.hasMatch())
            return nullptr;
        QStringList values;
        // Capture 0 is the whole match, so the values start at 1, in the order of the identifiers.
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            values << m.captured(i);
        address = MpdRewrite::fillTemplate(mount.upstream, values);
        // What the player fills in stays within the template's origin.
        const QUrl filled(address),
            origin(MpdRewrite::fillTemplate(mount.upstream, QStringList(values.size(), u"0"_s)));
        // The template filled with zeros serves as the reference: a value may change the path or
        // query, but one that alters scheme, host or port is refused.
        if (filled.scheme() != origin.scheme() || filled.host() != origin.host() || filled.port() != origin.port())
            return nullptr;
    }
    const QUrl url(address);
    if (!url.isValid())
        return nullptr;
    return streamForPlaylistUri(mount.playlist, url);
}

void StreamCacheManager::retireSegments(CacheStream *playlist, const QList<CacheStream *> &named)
{
    if (!playlist)
        return;
    QList<QPointer<CacheStream>> &kept = m_liveSegments[playlist->token()];
    // Starts with the segments named now; old ones still being read are carried over below. On a
    // playlist's first call the kept list is empty and nothing is retired.
    QList<QPointer<CacheStream>> next(named.cbegin(), named.cend());
    for (const QPointer<CacheStream> &old : std::as_const(kept)) {
        if (!old || old->isDisposed() || named.contains(old.data()))
            continue;
        if (old->readerCount() > 0)
            next << old; // looked at again with the next refresh
        else
            old->dispose();
    }
    next.removeIf([](const QPointer<CacheStream> &p) { return !p || p->isDisposed(); });
    kept = next;
}

QList<CacheStream *> StreamCacheManager::streams() const
{
    return m_byToken.values();
}

void StreamCacheManager::forget(CacheStream *stream)
{
    m_byToken.remove(stream->token());
    if (stream->kind() == CacheStream::Kind::Playlist) {
        m_liveSegments.remove(stream->token());
        // Mounts whose playlist object is already gone are swept out along with this one's.
        for (auto it = m_mounts.begin(); it != m_mounts.end();)
            it = !it->playlist || it->playlist == stream ? m_mounts.erase(it) : std::next(it);
        const QString prefix = stream->token() + u'\n';
        for (auto it = m_mountByAddress.begin(); it != m_mountByAddress.end();)
            it = it.key().startsWith(prefix) ? m_mountByAddress.erase(it) : std::next(it);
    }
    // The address may by now belong to a newer stream, made after this one was disposed; that
    // registration must stay.
    if (const QString key = m_childKeys.take(stream); !key.isEmpty() && m_playlistChildren.value(key) == stream)
        m_playlistChildren.remove(key);
    const auto held = m_holders.find(stream);
    if (held == m_holders.end())
        return;
    // Copied because erasing the holder ends the original. Its read-ahead window is given back
    // here, since noteActivity() no longer finds the stream afterwards.
    const Holder holder = *held;
    m_holders.erase(held);
    if (holder.active)
        m_activeWindows -= holder.window;
    CacheEntry *entry = holder.entry;
    entry->streams.removeOne(stream);
    if (holder.pinned)
        unpin(entry);
    // With no stream left, the entry goes if the file is not kept, or if it was evicted while
    // idle: then it has no pin and no place in m_lru, and eviction would never reach it again. A
    // kept file stays in m_lru. Only the entry is removed here, not the file.
    if (entry->streams.isEmpty() && (!stream->settings().keepAfterDispose || (entry->pins == 0 && !entry->inLru)))
        removeEntry(entry); // the stream took its file with it, or the file was evicted under it
}

void StreamCacheManager::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_hook = nullptr;
    // A copy, because forget() takes streams out of m_byToken while this loop ends them.
    // m_disposed is set before, so no new stream can join.
    const auto all = m_byToken.values();
    for (CacheStream *s : all)
        s->dispose();
    // Open player connections end with the proxy.
    m_server.close();
}

void StreamCacheManager::setIdleTimeoutMs(int ms)
{
    m_idleTimeoutMs = ms;
    HttpServerLimits limits = m_server.limits();
    limits.idleTimeoutMs = ms;
    m_server.setLimits(limits);
}

void StreamCacheManager::evict()
{
    // With m_lru empty only files in use are left, and trying again each turn would spin without
    // result. The flag keeps a single retry queued.
    if (evictFor(0, kEvictBatch) || m_lru.empty() || m_evictQueued)
        return;
    // A folder far over its limit (a lowered limit, files of other runs) is emptied a batch per
    // turn of the event loop.
    m_evictQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_evictQueued = false;
        evict();
    });
}

bool StreamCacheManager::evictFor(qint64 extra, int maxFiles)
{
    if (m_cacheDir.isEmpty() || m_sizeLimit <= 0)
        return true;
    // Room is made ahead of the write: with a limit of 100, 90 cached and 20 extra, files go until
    // at most 80 are cached.
    for (int removed = 0; m_cachedBytes + extra > m_sizeLimit && !m_lru.empty() && removed < maxFiles; ++removed) {
        CacheEntry *entry = m_lru.front();
        m_lru.pop_front();
        // Must go with the pop: entry->lru is no longer valid, and pin() or unpin() would
        // otherwise erase through it.
        entry->inLru = false;
        const QString path = m_cacheDir + u'/' + entry->name;
        QFile::remove(path);
        QFile::remove(path + u".idx"_s);
        setBytes(entry, 0);
        // An entry that streams still point to has to survive, with no bytes and outside m_lru. It
        // returns there when its next use ends, in unpin().
        if (entry->streams.isEmpty()) {
            m_entries.erase(entry->name);
            continue;
        }
        // Segment streams not in use: what they stored is gone with the file.
        for (CacheStream *s : std::as_const(entry->streams))
            s->dropStoredBytes();
    }
    return m_cachedBytes + extra <= m_sizeLimit;
}

bool StreamCacheManager::makeRoom(CacheStream *stream, qint64 bytes)
{
    if (m_sizeLimit <= 0 || !m_holders.contains(stream))
        return true;
    // With a 2 GiB limit and one active stream reading 64 MiB ahead, writing may go on up to 2 GiB
    // + 64 MiB once nothing is left to evict.
    if (evictFor(bytes))
        return true;
    // Only files in use are left: the read-ahead of the streams in use may go past the limit.
    return m_cachedBytes + bytes <= m_sizeLimit + m_activeWindows;
}

void StreamCacheManager::noteFileSize(CacheStream *stream, qint64 allocated)
{
    const auto it = m_holders.constFind(stream);
    if (it == m_holders.cend())
        return;
    // The caller gives the data file alone; entries count the index too, as scanDir() does.
    setBytes(it->entry, allocated > 0 ? allocated + kIndexFileBytes : 0);
    // From now on neither the guess in add() nor the directory listing replaces this size.
    it->entry->measured = true;
}

void StreamCacheManager::noteActivity(CacheStream *stream)
{
    const auto it = m_holders.find(stream);
    if (it == m_holders.end())
        return;
    const bool active = !stream->isDisposed() && stream->isActive();
    // Only a change counts; repeated calls in the same state must not add the window twice.
    if (active == it->active)
        return;
    it->active = active;
    if (active) {
        // The window is kept in the holder because settings or disk state may change during use,
        // and exactly the amount added must be taken off later. A read-ahead of 0, meaning
        // unbounded, earns no allowance.
        it->window = stream->storesToDisk() ? std::max<qint64>(0, stream->settings().readAhead) : 0;
        m_activeWindows += it->window;
    } else {
        m_activeWindows -= it->window;
        it->window = 0;
    }
    updateHold(*it);
}

void StreamCacheManager::noteCacheFull(CacheStream *stream)
{
    // Many segment streams can run into the full cache during one viewing; only the first is
    // logged until createStream() or registerPlaylist() resets the flag.
    if (m_fullLogged)
        return;
    m_fullLogged = true;
    AppLogger::info(u"缓存目录已满，改为直接读取源地址: "_s + Redact::url(stream->url()));
}

void StreamCacheManager::updateHold(Holder &holder)
{
    // A stream the owner made pins its file from add() to forget(), a segment only while active.
    // Comparing with the holder's own flag keeps each holder to one pin, so the count on the entry
    // stays right.
    const bool pinned = !holder.segment || holder.active;
    if (pinned == holder.pinned)
        return;
    holder.pinned = pinned;
    if (pinned)
        pin(holder.entry);
    else
        unpin(holder.entry);
}

StreamCacheManager::CacheEntry *StreamCacheManager::entryFor(const QString &name)
{
    // Entries live behind unique_ptr and keep their address as the map grows; m_lru and the
    // holders store plain pointers to them.
    auto &slot = m_entries[name];
    if (!slot) {
        slot = std::make_unique<CacheEntry>();
        slot->name = name;
        m_lru.push_back(slot.get());
        slot->lru = std::prev(m_lru.end());
        slot->inLru = true;
    }
    return slot.get();
}

void StreamCacheManager::pin(CacheEntry *entry)
{
    // Only the first pin takes the entry out of m_lru. An evicted entry is not in the list, hence
    // the second test.
    if (entry->pins++ == 0 && entry->inLru) {
        m_lru.erase(entry->lru);
        entry->inLru = false;
    }
}

void StreamCacheManager::unpin(CacheEntry *entry)
{
    if (--entry->pins > 0)
        return;
    // Let go of now: the most recently used.
    if (entry->inLru)
        m_lru.erase(entry->lru);
    m_lru.push_back(entry);
    entry->lru = std::prev(m_lru.end());
    entry->inLru = true;
}

void StreamCacheManager::setBytes(CacheEntry *entry, qint64 bytes)
{
    // Booked as a difference: an entry going from 10 to 25 adds 15 to the total.
    m_cachedBytes += bytes - entry->bytes;
    entry->bytes = bytes;
}

void StreamCacheManager::removeEntry(CacheEntry *entry)
{
    if (entry->inLru)
        m_lru.erase(entry->lru);
    // Zeroed before the erase, or the total would keep the bytes of an entry that no longer
    // exists. The pointer is dead after this call.
    setBytes(entry, 0);
    m_entries.erase(entry->name);
}

QList<StreamCacheManager::ScannedFile> StreamCacheManager::scanDir(const QString &dir)
{
    struct Found
    {
        qint64 bytes = 0;
        qint64 usedMs = 0;
    };
    // Kept apart until the end because a directory lists in no set order: an index may turn up
    // before its file. An index without a file is left out of the result.
    QHash<QString, Found> data, indexes;
    QDirIterator it(dir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st
        {
        };
        // A file can vanish between the listing and this call; it is skipped.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const QString name = it.fileName();
        // What a sparse file really takes, and when it was last written.
        const Found found{qint64(st.st_blocks) * 512, qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000};
        // "a.mp4.idx" is filed under "a.mp4", the name of the file it belongs to.
        if (name.endsWith(u".idx"_s))
            indexes.insert(name.chopped(4), found);
        else if (!isIndexFile(name))
            data.insert(name, found);
    }
    QList<ScannedFile> out;
    out.reserve(data.size());
    for (auto d = data.cbegin(); d != data.cend(); ++d) {
        ScannedFile f{d.key(), d->bytes, d->usedMs};
        // A stream saves its index as it goes: the index tells the last use.
        if (const auto idx = indexes.constFind(d.key()); idx != indexes.cend()) {
            f.bytes += idx->bytes;
            f.usedMs = idx->usedMs;
        }
        out << f;
    }
    return out;
}

void StreamCacheManager::mergeScan(const QList<ScannedFile> &files)
{
    m_indexed = true;
    if (m_disposed)
        return;
    QList<ScannedFile> sorted = files;
    // Files last used at 30, 20 and 10, put in front of this run's X one after another, end up as
    // 10, 20, 30, X, so the one from 10 is evicted first.
    std::sort(sorted.begin(), sorted.end(),
              [](const ScannedFile &a, const ScannedFile &b) { return a.usedMs > b.usedMs; });
    // Newest first, each put in front: the files of earlier runs come before this run's in the
    // order of use, the oldest first of all.
    for (const ScannedFile &f : std::as_const(sorted)) {
        if (const auto known = m_entries.find(f.name); known != m_entries.end()) {
            // A stream of this run has it: the size it measured is newer than the listing.
            if (!known->second->measured) {
                // Replaces the guess from add(); the entry's place in the order of use is left
                // alone.
                setBytes(known->second.get(), f.bytes);
                known->second->measured = true;
            }
            continue;
        }
        auto entry = std::make_unique<CacheEntry>();
        entry->name = f.name;
        entry->measured = true;
        m_lru.push_front(entry.get());
        entry->lru = m_lru.begin();
        entry->inLru = true;
        setBytes(entry.get(), f.bytes);
        m_entries.emplace(f.name, std::move(entry));
    }
    // Only now does the total include earlier runs' files, so the limit is applied to the whole
    // directory here for the first time.
    evict();
}
