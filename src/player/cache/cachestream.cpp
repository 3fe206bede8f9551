#include "player/cache/streamcache.h"
#include "player/cache/streamfetch.h"

#include "core/log/applogger.h"
#include "core/log/redact.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimerEvent>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kProgressStep = 256 * 1024;
constexpr qint64 kIndexSaveStep = 4 * 1024 * 1024;
constexpr qint64 kDrainChunk = 1024 * 1024;
constexpr int kMaxFetchesPerStream = 4;
constexpr int kMaxFullDownloadFailures = 3;
constexpr qint64 kCheckBufferBytes = 64 * 1024;

bool isStrongTag(const QByteArray &etag)
{
    return !etag.isEmpty() && !etag.startsWith("W/");
}
constexpr qint64 kBlock = 4096;
// A transfer held at the read-ahead end is ended this long after its last bytes came, at most:
// well before the origin connection's own time-out would end it as a failure.
constexpr int kMaxHoldMs = 5000;
} // namespace

void ByteRangeSet::add(qint64 start, qint64 end)
{
    if (end <= start)
        return;
    QList<std::pair<qint64, qint64>> out;
    out.reserve(m_ranges.size() + 1);
    bool placed = false;
    for (const auto &r : std::as_const(m_ranges)) {
        if (r.second < start) {
            out << r;
        } else if (r.first > end) {
            if (!placed) {
                out << std::pair{start, end};
                placed = true;
            }
            out << r;
        } else {
            start = std::min(start, r.first);
            end = std::max(end, r.second);
        }
    }
    if (!placed)
        out << std::pair{start, end};
    m_ranges = std::move(out);
}

qint64 ByteRangeSet::runEnd(qint64 pos) const
{
    for (const auto &r : m_ranges) {
        if (r.first > pos)
            break;
        if (pos < r.second)
            return r.second;
    }
    return pos;
}

qint64 ByteRangeSet::nextStart(qint64 pos, qint64 limit) const
{
    for (const auto &r : m_ranges)
        if (r.first >= pos)
            return std::min(r.first, limit);
    return limit;
}

qint64 ByteRangeSet::total() const
{
    qint64 sum = 0;
    for (const auto &r : m_ranges)
        sum += r.second - r.first;
    return sum;
}

CacheStream::CacheStream(StreamCacheManager *manager, Kind kind, QUrl url, QString cacheFile, StreamSettings settings,
                         QString token, bool onDisk)
    : QObject(manager)
    , m_manager(manager)
    , m_kind(kind)
    , m_url(std::move(url))
    , m_cacheFile(std::move(cacheFile))
    , m_settings(std::move(settings))
    , m_token(std::move(token))
{
    if (m_cacheFile.isEmpty())
        m_settings.storeToDisk = false;
    if (m_kind == Kind::Media && m_settings.storeToDisk && onDisk)
        loadIndex();
}

CacheStream::~CacheStream()
{
    dispose();
}

QUrl CacheStream::localUrl() const
{
    const QString ext = StreamCacheManager::urlExtension(m_url.toString());
    const QString name = m_kind == Kind::Playlist ? u"index"_s + (ext.isEmpty() ? u".m3u8"_s : ext) : u"media"_s + ext;
    return QUrl(u"http://127.0.0.1:%1/%2/%3/%4"_s.arg(m_manager->port())
                    .arg(m_kind == Kind::Playlist ? u"p"_s : u"s"_s, m_token, name));
}

bool CacheStream::isDownloading() const
{
    return std::any_of(m_fetches.begin(), m_fetches.end(), [](StreamFetch *f) { return f->isActive(); });
}

void CacheStream::loadIndex()
{
    QFile f(m_cacheFile + u".idx"_s);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    const qint64 size = QFileInfo(m_cacheFile).size();
    if (o.value(u"url"_s).toString() != m_url.toString(QUrl::FullyEncoded))
        return;
    const qint64 length = static_cast<qint64>(o.value(u"length"_s).toDouble(-1));
    if (length <= 0)
        return;
    m_length = length;
    m_contentType = o.value(u"type"_s).toString().toUtf8();
    m_etag = o.value(u"etag"_s).toString().toUtf8();
    m_lastModified = o.value(u"last_modified"_s).toString().toUtf8();
    for (const QJsonValue &v : o.value(u"ranges"_s).toArray()) {
        const QJsonArray r = v.toArray();
        const auto a = static_cast<qint64>(r.at(0).toDouble(-1));
        const auto b = static_cast<qint64>(r.at(1).toDouble(-1));
        // A range the file does not hold (cut short, replaced) is not trusted.
        if (a >= 0 && b > a && b <= size && b <= length)
            m_stored.add(a, b);
    }
    m_lastProgressBytes = m_stored.total();
}

void CacheStream::saveIndex()
{
    // Each save replaces the file, and the file system writes a replaced file out at once: only
    // what changed is saved.
    if (!storesToDisk() || !m_length || m_cacheFile.isEmpty() || !m_indexDirty)
        return;
    if (m_file.isOpen() && !m_file.flush()) {
        onDiskFailure();
        return;
    }
    QJsonArray ranges;
    for (const auto &r : m_stored.ranges())
        ranges.append(QJsonArray{double(r.first), double(r.second)});
    const QJsonObject o{{u"url"_s, m_url.toString(QUrl::FullyEncoded)},          {u"length"_s, double(*m_length)},
                        {u"type"_s, QString::fromUtf8(m_contentType)},           {u"etag"_s, QString::fromUtf8(m_etag)},
                        {u"last_modified"_s, QString::fromUtf8(m_lastModified)}, {u"ranges"_s, ranges}};
    // Replaced whole (written beside, then renamed over), but not synced to disk: the cached bytes
    // are not either, and a sync on every save held the first byte and every 4 MiB back.
    const QString index = m_cacheFile + u".idx"_s;
    const QString fresh = index + u".new"_s;
    QFile f(fresh);
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const bool written = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size()
                         && f.flush();
    f.close();
    if (!written || std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(index).constData()) != 0) {
        QFile::remove(fresh);
        onDiskFailure();
    }
    m_unsavedBytes = 0;
    m_indexDirty = false;
}

bool CacheStream::openFile()
{
    if (m_file.isOpen())
        return true;
    if (m_fileTried || !storesToDisk())
        return false;
    m_fileTried = true;
    m_file.setFileName(m_cacheFile);
    if (!m_file.open(QIODevice::ReadWrite)) {
        onDiskFailure();
        return false;
    }
    return true;
}

void CacheStream::onDiskFailure()
{
    if (m_diskFailed)
        return;
    m_diskFailed = true;
    AppLogger::warning(u"缓存文件写入失败，改为直接读取源地址: "_s + Redact::url(m_url));
    if (m_file.isOpen())
        m_file.close();
    // The transfers only filled the file; the readers go to the source themselves now. (A copy:
    // each ends at once and leaves the list.)
    const auto fetches = m_fetches;
    for (StreamFetch *f : fetches)
        f->abort();
    Q_EMIT dataChanged();
}

void CacheStream::onCacheFull()
{
    if (m_cacheFull)
        return;
    // What is stored stays usable for a later viewing.
    saveIndex();
    m_cacheFull = true;
    if (m_file.isOpen())
        m_file.close();
    m_manager->noteCacheFull(this);
    const auto fetches = m_fetches;
    for (StreamFetch *f : fetches)
        f->abort();
    Q_EMIT dataChanged();
}

void CacheStream::dropStoredBytes()
{
    if (m_file.isOpen())
        m_file.close();
    m_fileTried = false;
    m_stored.clear();
    m_lastProgressBytes = 0;
    m_unsavedBytes = 0;
}

void CacheStream::addReader()
{
    if (++m_readers == 1)
        noteActivity();
}

void CacheStream::removeReader(const void *reader)
{
    --m_readers;
    m_readerAt.remove(reader);
    if (!m_readerAt.isEmpty())
        m_furthest = *std::max_element(m_readerAt.cbegin(), m_readerAt.cend());
    if (m_readers == 0)
        noteActivity();
}

void CacheStream::noteActivity()
{
    if (m_manager && !m_disposed)
        m_manager->noteActivity(this);
}

void CacheStream::noteReaderAt(const void *reader, qint64 pos)
{
    if (m_disposed)
        return;
    m_readerAt.insert(reader, pos);
    const qint64 furthest = *std::max_element(m_readerAt.cbegin(), m_readerAt.cend());
    const bool moved = furthest > m_furthest;
    m_furthest = furthest;
    if (!moved || m_resumeQueued || (m_fetches.isEmpty() && !m_resumeAfterIdle))
        return;
    // Not from here: the reader that tells its place is in the middle of its own step.
    m_resumeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumeQueued = false;
            resumeReadAhead();
        },
        Qt::QueuedConnection);
}

qint64 CacheStream::readAheadEnd() const
{
    if (m_fullDownload || m_settings.readAhead <= 0)
        return std::numeric_limits<qint64>::max();
    return m_furthest + m_settings.readAhead;
}

void CacheStream::resumeReadAhead()
{
    if (m_disposed)
        return;
    drainAll();
    if (!m_resumeAfterIdle || !m_settings.prefetch || !storesToDisk() || !m_length || isComplete())
        return;
    // A transfer held here was ended: the next one starts once the readers come near the end of
    // what is stored.
    const qint64 end = m_stored.runEnd(m_furthest);
    if (end >= *m_length) {
        m_resumeAfterIdle = false;
    } else if (end - m_furthest < m_settings.readAhead / 2) {
        m_resumeAfterIdle = false;
        fetchFor(end);
    }
}

void CacheStream::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_idle.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_idle.stop();
    onReadAheadIdle();
}

void CacheStream::onReadAheadIdle()
{
    const qint64 end = readAheadEnd();
    const auto fetches = m_fetches;
    for (StreamFetch *f : fetches) {
        if (f->state() == StreamFetch::State::Body && f->isSuccess() && f->position() >= end) {
            m_resumeAfterIdle = true;
            f->abort();
        }
    }
}

void CacheStream::drainAll()
{
    if (m_draining) {
        m_drainAgain = true;
        return;
    }
    m_draining = true;
    do {
        m_drainAgain = false;
        const auto fetches = m_fetches;
        for (StreamFetch *f : fetches)
            if (!m_disposed && m_fetches.contains(f))
                drain(f);
    } while (m_drainAgain && !m_disposed);
    m_draining = false;
}

void CacheStream::drain(StreamFetch *fetch)
{
    // Drained through one buffer the stream keeps: QIODevice::read(max) first allocates `max`
    // bytes, and fresh pages for every chunk cost more than the copy to the cache file.
    m_drain.resize(kDrainChunk);
    while (!m_disposed && fetch->state() == StreamFetch::State::Body && fetch->bytesAvailable() > 0) {
        const qint64 offset = fetch->position();
        qint64 max = m_drain.size();
        if (fetch->isSuccess() && storesToDisk()) {
            const qint64 end = readAheadEnd();
            if (offset >= end) {
                // Held here, the origin's bytes wait in the transfer until a reader moves on.
                m_idle.start(std::clamp(m_manager->upstreamTimeoutMs() / 2, 1, kMaxHoldMs), this);
                return;
            }
            max = std::min(max, end - offset);
        }
        const qint64 n = fetch->read(m_drain.data(), max);
        if (n <= 0)
            break;
        noteData(fetch, offset, QByteArray::fromRawData(m_drain.constData(), n));
    }
}

qint64 CacheStream::readStored(qint64 pos, char *data, qint64 max)
{
    const qint64 run = m_stored.runEnd(pos) - pos;
    if (run <= 0 || !openFile())
        return 0;
    if (!m_file.seek(pos))
        return 0;
    return std::max<qint64>(0, m_file.read(data, std::min(run, max)));
}

QByteArrayView CacheStream::freshBytes(qint64 pos) const
{
    if (m_fresh.isEmpty() || pos < m_freshAt || pos >= m_freshAt + m_fresh.size())
        return {};
    return m_fresh.sliced(pos - m_freshAt);
}

StreamFetch *CacheStream::fetchFor(qint64 pos, std::optional<qint64> wantLast)
{
    if (m_disposed || !storesToDisk())
        return nullptr;
    static qint64 wantCounter = 0;
    for (StreamFetch *f : std::as_const(m_fetches)) {
        if (!f->isActive())
            continue;
        // An origin that ignores ranges sends the whole body: that transfer brings every byte.
        if (f->state() == StreamFetch::State::Body && f->status() == 200) {
            f->lastWanted = ++wantCounter;
            return f;
        }
        const qint64 at = f->state() == StreamFetch::State::Waiting ? f->requestedFirst() : f->position();
        const bool before = !f->bodyEnd() || pos < *f->bodyEnd();
        if (at <= pos && pos - at <= m_settings.splitThreshold && before) {
            f->lastWanted = ++wantCounter;
            return f;
        }
    }
    // Too many transfers: the one nobody asked for longest makes room.
    QList<StreamFetch *> active;
    for (StreamFetch *f : std::as_const(m_fetches))
        if (f->isActive())
            active << f;
    if (active.size() >= kMaxFetchesPerStream) {
        auto oldest = std::min_element(active.begin(), active.end(),
                                       [](StreamFetch *a, StreamFetch *b) { return a->lastWanted < b->lastWanted; });
        (*oldest)->abort();
    }
    StreamFetch::Request request;
    request.url = m_url;
    request.headers = m_settings.headers;
    request.ifRange = ifRangeValidator();
    request.first = pos;
    if (m_length) {
        const qint64 end = m_stored.nextStart(pos, *m_length);
        if (end <= pos)
            return nullptr;
        request.last = end - 1;
        if (!m_settings.prefetch && wantLast)
            request.last = std::min(*request.last, *wantLast);
    }
    request.timeoutMs = m_manager->upstreamTimeoutMs();
    request.pool = m_manager->upstreamPool();
    request.bufferLimit = m_settings.bufferLimit;
    auto *fetch = new StreamFetch(m_manager->http(), request, this);
    fetch->lastWanted = ++wantCounter;
    m_fetches << fetch;
    connect(fetch, &StreamFetch::headersReady, this, [this, fetch] { noteHeaders(fetch); });
    connect(fetch, &StreamFetch::dataReady, this, &CacheStream::drainAll);
    connect(fetch, &StreamFetch::finished, this, [this, fetch] { noteFinished(fetch); });
    fetch->start();
    noteActivity();
    return fetch;
}

void CacheStream::noteHeaders(StreamFetch *fetch)
{
    if (!fetch->isSuccess())
        return;
    if (m_length && m_settings.revalidate && answerShowsChange(*fetch)) {
        // The source changed under the stored bytes: they no longer belong to it.
        discardStored(fetch);
    }
    const QByteArray type = fetch->header("Content-Type").trimmed();
    const std::optional<qint64> length = fetch->sourceLength();
    // An HTML page or an empty answer is no media: it is passed on, never stored as the stream.
    const bool media = length && *length > 0 && !type.toLower().startsWith("text/html");
    if (!media) {
        if (!m_length) {
            m_settings.storeToDisk = false;
            fetch->abort();
            Q_EMIT dataChanged();
        }
        return;
    }
    if (!m_length) {
        m_length = length;
        m_contentType = type;
        m_etag = fetch->header("ETag").trimmed();
        m_lastModified = fetch->header("Last-Modified").trimmed();
        // Saved with the first bytes, off the way of the answer's head.
        m_indexDirty = true;
    }
    m_confirmed = true;
}

bool CacheStream::needsCheck() const
{
    return m_settings.revalidate && !m_confirmed && m_length && storesToDisk() && !m_disposed;
}

QByteArray CacheStream::ifRangeValidator() const
{
    if (!m_settings.revalidate || !m_length)
        return {};
    return isStrongTag(m_etag) ? m_etag : m_lastModified;
}

bool CacheStream::answerShowsChange(const StreamFetch &fetch) const
{
    const QByteArray etag = fetch.header("ETag").trimmed();
    const QByteArray modified = fetch.header("Last-Modified").trimmed();
    if (!m_etag.isEmpty() && !etag.isEmpty() && etag != m_etag)
        return true;
    if (!m_lastModified.isEmpty() && !modified.isEmpty() && modified != m_lastModified)
        return true;
    const std::optional<qint64> length = fetch.sourceLength();
    if (length && *length != *m_length)
        return true;
    const QByteArray sent = fetch.sentIfRange();
    if (fetch.status() == 200 && !sent.isEmpty() && sent == ifRangeValidator()) {
        // The range was not answered: the validator failed, unless the origin ignores ranges and
        // sent the whole file with the validator it had.
        return sent != etag && sent != modified;
    }
    // Without a length only a validator it repeats ties the answer to the stored file.
    if (!length)
        return !(!m_etag.isEmpty() && etag == m_etag) && !(!m_lastModified.isEmpty() && modified == m_lastModified);
    return false;
}

StreamFetch *CacheStream::checkSource()
{
    if (!needsCheck())
        return nullptr;
    if (m_check && m_check->isActive())
        return m_check;
    // One byte with the stored validator: 206 for the stored file, the changed one's answer else.
    StreamFetch::Request request;
    request.url = m_url;
    request.headers = m_settings.headers;
    request.ifRange = ifRangeValidator();
    request.first = 0;
    request.last = 0;
    request.timeoutMs = m_manager->upstreamTimeoutMs();
    request.pool = m_manager->upstreamPool();
    request.bufferLimit = kCheckBufferBytes;
    auto *check = new StreamFetch(m_manager->http(), request, this);
    m_check = check;
    connect(check, &StreamFetch::headersReady, this, [this, check] { noteCheck(check); });
    connect(check, &StreamFetch::finished, this, [this, check] {
        if (m_check == check)
            m_check = nullptr;
        // No answer at all (offline, the server down): nothing shows that the source changed, and
        // a song kept for playing offline plays from the cache. A refusal is passed on instead.
        if (check->status() == 0 && check->state() == StreamFetch::State::Failed && check->error() != u"cancelled"_s
            && needsCheck()) {
            AppLogger::info(u"缓存源无法访问，使用已缓存的数据: "_s + Redact::url(m_url) + u" => "_s + check->error());
            m_confirmed = true;
            Q_EMIT dataChanged();
        }
        check->deleteLater();
    });
    check->start();
    return check->isActive() ? check : nullptr;
}

void CacheStream::noteCheck(StreamFetch *check)
{
    // A refusal reaches the readers that wait for the check; the stored bytes wait for another.
    if (!check->isSuccess())
        return;
    const bool waiting = needsCheck();
    if (waiting && answerShowsChange(*check))
        discardStored(nullptr);
    m_confirmed = true;
    // Its body is not wanted: one byte, or the whole of a changed file.
    check->abort();
    if (waiting)
        Q_EMIT dataChanged();
}

void CacheStream::discardStored(StreamFetch *keep)
{
    AppLogger::debug(u"缓存源已变更，丢弃已缓存的数据: "_s + Redact::url(m_url));
    ++m_generation;
    m_stored.clear();
    m_length.reset();
    m_contentType.clear();
    m_etag.clear();
    m_lastModified.clear();
    m_lastProgressBytes = 0;
    m_unsavedBytes = 0;
    if (m_file.isOpen())
        m_file.close();
    m_fileTried = false;
    if (!m_cacheFile.isEmpty()) {
        QFile::remove(m_cacheFile + u".idx"_s);
        QFile::remove(m_cacheFile);
        m_manager->noteFileSize(this, 0);
    }
    // Their bytes may still be the old file's.
    const auto fetches = m_fetches;
    for (StreamFetch *f : fetches)
        if (f != keep)
            f->abort();
}

void CacheStream::noteData(StreamFetch *fetch, qint64 offset, const QByteArray &data)
{
    if (data.isEmpty() || m_disposed)
        return;
    if (!fetch->isSuccess() || !m_length || !storesToDisk())
        return;
    qint64 size = data.size();
    if (offset + size > *m_length)
        size = *m_length - offset;
    if (size <= 0)
        return;
    // The most blocks the write can add (its ends in partly written ones).
    const qint64 blocks = ((offset + size + kBlock - 1) / kBlock - offset / kBlock) * kBlock;
    if (!m_stored.covers(offset, offset + size) && !m_manager->makeRoom(this, blocks)) {
        onCacheFull();
        return;
    }
    if (!openFile() || !m_file.seek(offset) || m_file.write(data.constData(), size) != size) {
        onDiskFailure();
        return;
    }
    struct stat st
    {
    };
    if (::fstat(m_file.handle(), &st) == 0)
        m_manager->noteFileSize(this, qint64(st.st_blocks) * 512);
    m_stored.add(offset, offset + size);
    m_unsavedBytes += size;
    m_indexDirty = true;
    if (m_unsavedBytes >= kIndexSaveStep)
        saveIndex();
    const qint64 now = m_stored.total();
    const bool complete = isComplete();
    if (complete)
        saveIndex();
    if (now - m_lastProgressBytes >= kProgressStep || complete) {
        m_lastProgressBytes = now;
        Q_EMIT progress();
    }
    m_fresh = QByteArrayView(data.constData(), size);
    m_freshAt = offset;
    Q_EMIT dataChanged();
    m_fresh = {};
}

void CacheStream::noteFinished(StreamFetch *fetch)
{
    m_fetches.removeAll(fetch);
    fetch->deleteLater();
    if (m_disposed)
        return;
    noteActivity();
    // Its last bytes came while it was held at the read-ahead end: they are fetched again.
    if (fetch->state() == StreamFetch::State::Done && fetch->isSuccess() && fetch->bytesAvailable() > 0)
        m_resumeAfterIdle = true;
    if (fetch->state() == StreamFetch::State::Failed && fetch->error() != u"cancelled"_s)
        AppLogger::debug(u"缓存下载中断: "_s + Redact::url(m_url) + u" "_s + fetch->error());
    saveIndex();
    Q_EMIT dataChanged();
    Q_EMIT progress();
    const bool refused = fetch->status() != 0 && !fetch->isSuccess();
    const bool failed = refused || (fetch->state() == StreamFetch::State::Failed && fetch->error() != u"cancelled"_s);
    if (m_fullDownload) {
        if (refused) {
            // The origin's answer will not change by asking again.
            m_fullFailures = kMaxFullDownloadFailures;
            m_fullRefusal = fetch->status();
        } else if (failed) {
            ++m_fullFailures;
        }
        continueFullDownload();
    } else if (m_settings.fillGaps && !failed && !isDownloading() && m_length && !isComplete()) {
        startFullDownload(nullptr);
    }
    m_manager->evict();
}

void CacheStream::startFullDownload(std::function<void(const QString &)> onFailure)
{
    m_fullDownload = true;
    m_fullFailures = 0;
    m_fullRefusal = 0;
    m_fullFailure = std::move(onFailure);
    continueFullDownload();
}

void CacheStream::continueFullDownload()
{
    if (m_disposed || !m_fullDownload || isDownloading())
        return;
    if (isComplete()) {
        m_fullDownload = false;
        return;
    }
    QString failure;
    if (!storesToDisk())
        failure = m_diskFailed  ? u"the cache file cannot be written"_s
                  : m_cacheFull ? u"the cache is full"_s
                                : u"the source is not a media file"_s;
    else if (m_fullRefusal)
        failure = u"the source answered %1"_s.arg(m_fullRefusal);
    else if (m_fullFailures >= kMaxFullDownloadFailures)
        failure = u"the download failed %1 times"_s.arg(m_fullFailures);
    if (!failure.isEmpty()) {
        m_fullDownload = false;
        if (m_fullFailure)
            m_fullFailure(failure);
        return;
    }
    const qint64 gap = m_length ? (m_stored.runEnd(0) > 0 ? m_stored.runEnd(0) : 0) : 0;
    if (!fetchFor(gap)) {
        m_fullDownload = false;
        if (m_fullFailure)
            m_fullFailure(u"no download could be started"_s);
    }
}

void CacheStream::cancelRequests()
{
    const auto fetches = m_fetches;
    for (StreamFetch *f : fetches)
        f->abort();
    if (m_check)
        m_check->abort();
}

void CacheStream::dispose()
{
    if (m_disposed)
        return;
    m_fullDownload = false;
    m_idle.stop();
    cancelRequests();
    saveIndex();
    m_disposed = true;
    if (m_file.isOpen())
        m_file.close();
    if (!m_settings.keepAfterDispose && !m_cacheFile.isEmpty()) {
        QFile::remove(m_cacheFile);
        QFile::remove(m_cacheFile + u".idx"_s);
    }
    if (m_manager)
        m_manager->forget(this);
    Q_EMIT dataChanged();
    Q_EMIT disposed();
}
