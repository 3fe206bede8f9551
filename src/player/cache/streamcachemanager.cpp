#include "player/cache/streamcache.h"
#include "player/cache/proxyconnection.h"
#include "player/cache/mpdrewrite.h"

#include "core/http/httpclient.h"
#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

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

} // namespace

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
        return true;
    });
    m_server.route("GET", "/*", [this](HttpConnection &connection, const HttpServerRequest &request) {
        streamproxy::serveRequest(connection, this, request);
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        AppLogger::error(u"缓存代理启动失败: "_s + m_server.errorString());
}

StreamCacheManager::~StreamCacheManager()
{
    dispose();
}

quint16 StreamCacheManager::port() const
{
    return m_server.port();
}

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
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return dir + u'/' + QString::fromLatin1(digest) + urlExtension(url);
}

bool StreamCacheManager::isLocalHost(const QByteArray &host) const
{
    const QByteArray h = host.trimmed().toLower();
    const QByteArray port = ':' + QByteArray::number(this->port());
    return h == "127.0.0.1" + port || h == "localhost" + port;
}

CacheStream *StreamCacheManager::add(CacheStream::Kind kind, const QUrl &url, const QString &cacheFile,
                                     const StreamSettings &settings)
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
    auto *stream = new CacheStream(this, kind, url, cacheFile, s, token);
    m_byToken.insert(token, stream);
    if (!m_cacheDir.isEmpty() && kind == CacheStream::Kind::Media)
        evict();
    return stream;
}

CacheStream *StreamCacheManager::createStream(const QUrl &url, const QString &cacheFile, const StreamSettings &settings)
{
    return add(CacheStream::Kind::Media, url, cacheFile, settings);
}

CacheStream *StreamCacheManager::registerPlaylist(const QUrl &url, const QString &cacheFile,
                                                  const StreamSettings &settings)
{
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
    StreamSettings s;
    s.headers.clear();
    CacheStream *stream = add(isPlaylist ? CacheStream::Kind::Playlist : CacheStream::Kind::Media, url,
                              m_cacheDir.isEmpty() ? QString() : cacheFileName(m_cacheDir, url.toString()), s);
    if (!stream)
        return nullptr;
    m_playlistChildren.insert(key, stream);
    if (m_hook)
        m_hook(stream);
    return stream;
}

QString StreamCacheManager::mountUrl(CacheStream *playlist, const QString &upstream, bool isTemplate)
{
    if (m_disposed || !playlist)
        return {};
    const QString key = playlist->token() + u'\n' + (isTemplate ? u"t:"_s : u"f:"_s) + upstream;
    QString token = m_mountByAddress.value(key);
    if (token.isEmpty() || !m_mounts.contains(token)) {
        do
            token = randomToken();
        while (m_byToken.contains(token) || m_mounts.contains(token));
        SegmentMount mount;
        mount.playlist = playlist;
        mount.upstream = upstream;
        if (isTemplate)
            mount.identifiers = MpdRewrite::templateIdentifiers(upstream);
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
    return u"http://127.0.0.1:%1/t/%2/"_s.arg(port()).arg(token) + name + mount.suffix;
}

CacheStream *StreamCacheManager::streamForMount(const QString &token, const QString &rest)
{
    const auto it = m_mounts.constFind(token);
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
        for (const QString &id : mount.identifiers)
            pattern << (id.startsWith(u"$RepresentationID"_s) ? u"(.+)"_s : u"([^/]+)"_s);
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern.join(u'/')
                                                                        + QRegularExpression::escape(mount.suffix)));
        const QRegularExpressionMatch m = re.match(rest);
        if (!m.hasMatch())
            return nullptr;
        QStringList values;
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            values << m.captured(i);
        address = MpdRewrite::fillTemplate(mount.upstream, values);
        // What the player fills in stays within the template's origin.
        const QUrl filled(address),
            origin(MpdRewrite::fillTemplate(mount.upstream, QStringList(values.size(), u"0"_s)));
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
        for (auto it = m_mounts.begin(); it != m_mounts.end();)
            it = !it->playlist || it->playlist == stream ? m_mounts.erase(it) : std::next(it);
        const QString prefix = stream->token() + u'\n';
        for (auto it = m_mountByAddress.begin(); it != m_mountByAddress.end();)
            it = it.key().startsWith(prefix) ? m_mountByAddress.erase(it) : std::next(it);
    }
    for (auto it = m_playlistChildren.begin(); it != m_playlistChildren.end();)
        it = it.value() == stream ? m_playlistChildren.erase(it) : std::next(it);
}

void StreamCacheManager::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_hook = nullptr;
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
    if (m_cacheDir.isEmpty() || m_sizeLimit <= 0)
        return;
    QSet<QString> held;
    for (CacheStream *s : std::as_const(m_byToken))
        if (!s->isDisposed())
            held.insert(QFileInfo(s->cacheFile()).fileName());
    struct Entry
    {
        QString name;
        qint64 bytes;
        QDateTime used;
    };
    QList<Entry> entries;
    qint64 total = 0;
    const QDir dir(m_cacheDir);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (fi.fileName().endsWith(u".idx"_s) || fi.fileName().endsWith(u".idx.new"_s))
            continue;
        struct stat st
        {
        };
        qint64 bytes = fi.size();
        if (::stat(QFile::encodeName(fi.filePath()).constData(), &st) == 0)
            bytes = qint64(st.st_blocks) * 512; // what a sparse file really takes
        const QFileInfo idx(fi.filePath() + u".idx"_s);
        entries << Entry{fi.fileName(), bytes, idx.exists() ? idx.lastModified() : fi.lastModified()};
        total += bytes;
    }
    if (total <= m_sizeLimit)
        return;
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.used < b.used; });
    for (const Entry &e : std::as_const(entries)) {
        if (total <= m_sizeLimit)
            break;
        if (held.contains(e.name))
            continue;
        QFile::remove(dir.filePath(e.name));
        QFile::remove(dir.filePath(e.name + u".idx"_s));
        total -= e.bytes;
    }
}
