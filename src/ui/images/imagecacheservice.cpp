/*
 * Keeps decoded covers in memory, newest use first, and looks after the folder of encoded covers
 * on disk. The list owns the pictures, the index finds a list node by key, and a byte total
 * follows both, so insert, trim and clear must change all three together. The service also numbers
 * header maps, so that an image address can name one, and logs load failures once per origin and
 * reason. Folder scans run on worker threads, which receive only the folder's path.
 */
#include "ui/images/imagecacheservice.h"

#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/platform/appdirs.h"
#include "core/util/md5hex.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QString coverMemoryKey(const QString &address, int decodeWidth)
{
    // The width is all digits, so the first line break ends it and two different pairs cannot form
    // the same key.
    return QString::number(decodeWidth) + u'\n' + address;
}

// The stored covers: regular files directly in the folder (temporary files of unfinished
// writes included).
QStringList storedCoverFiles(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

ImageCacheService::ImageCacheService(HttpClientFactory *http, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_maxBytes(kImageCacheMaxBytes)
{
}

ImageCacheService::~ImageCacheService() = default;

QCoro::Task<> ImageCacheService::init()
{
    // An unusable cache directory is reported by exception, so the caller must await this task to
    // see it.
    if (getImageCacheDir().isEmpty())
        throw std::runtime_error("cannot create the image cache directory");
    diskCacheDir();
    co_return;
}

QImage ImageCacheService::find(const QString &address, int decodeWidth)
{
    const auto it = m_index.constFind(coverMemoryKey(address, decodeWidth));
    if (it == m_index.constEnd())
        return {};
    // Moves the node to the front as the most recently used. Splicing keeps list iterators valid,
    // so the one stored in the index needs no update.
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    return it.value()->image;
}

void ImageCacheService::insert(const QString &address, int decodeWidth, const QImage &image)
{
    if (image.isNull())
        return;
    const QString key = coverMemoryKey(address, decodeWidth);
    // The same cover can be loaded twice at once and inserted twice. The old entry's cost is taken
    // off first, or the total would count it for good.
    if (const auto it = m_index.constFind(key); it != m_index.constEnd()) {
        m_bytes -= it.value()->cost;
        m_entries.erase(it.value());
        m_index.remove(key);
    }
    m_entries.push_front({key, image, image.sizeInBytes()});
    m_index.insert(key, m_entries.begin());
    m_bytes += m_entries.front().cost;
    // Runs after the new entry is counted. A picture larger than the whole limit is therefore
    // evicted again at once, along with the others.
    trim();
    Q_EMIT memoryChanged();
}

int ImageCacheService::maxEntries() const
{
    return kImageCacheMaxEntries;
}

void ImageCacheService::setMaxBytes(qint64 bytes)
{
    // At least 1, so zero or a negative limit empties the cache in practice.
    m_maxBytes = std::max<qint64>(1, bytes);
    const qint64 before = m_bytes;
    trim();
    if (m_bytes != before)
        Q_EMIT memoryChanged();
}

void ImageCacheService::trim()
{
    // Drops the least recently used entry until both limits hold: with a limit of 100 and costs
    // 40, 50, 30 from the front, the 30 goes and 90 remain. The index entry is removed before
    // pop_back destroys the key.
    while (!m_entries.empty() && (m_bytes > m_maxBytes || static_cast<int>(m_entries.size()) > kImageCacheMaxEntries)) {
        m_bytes -= m_entries.back().cost;
        m_index.remove(m_entries.back().key);
        m_entries.pop_back();
    }
}

void ImageCacheService::clear()
{
    m_entries.clear();
    m_index.clear();
    m_bytes = 0;
    Q_EMIT memoryChanged();
}

QString ImageCacheService::diskFileName(const QString &address)
{
    // Depends on the address alone, not on width or headers: all sizes of a cover share one file.
    return md5Hex(address);
}

QString ImageCacheService::diskCacheDir()
{
    // Per user: the system-wide temporary folder would let another local user plant or read
    // covers.
    if (m_diskDir.isEmpty() || !QFileInfo(m_diskDir).isDir())
        m_diskDir = AppDirs::cacheSubdir(u"cacheimage"_s);
    return m_diskDir;
}

QCoro::Task<qint64> ImageCacheService::diskCacheSize()
{
    const QString dir = diskCacheDir();
    if (dir.isEmpty())
        co_return 0;
    auto counting = QtConcurrent::run([dir] {
        qint64 total = 0;
        for (const QString &file : storedCoverFiles(dir))
            total += QFileInfo(file).size();
        return total;
    });
    co_return co_await counting;
}

QCoro::Task<> ImageCacheService::clearDiskCache()
{
    // Memory is emptied even when there is no folder; otherwise removed covers would still be
    // answered from it.
    clear();
    const QString dir = diskCacheDir();
    if (dir.isEmpty())
        co_return;
    auto removing = QtConcurrent::run([dir] {
        for (const QString &file : storedCoverFiles(dir))
            QFile::remove(file);
    });
    co_await removing;
}

int ImageCacheService::registerHeaders(const Headers &headers)
{
    if (headers.isEmpty())
        return 0;
    QString key;
    // The zero characters mark where each name and value ends. Without them, name "a" with value
    // "bc" and name "ab" with value "c" would both give "abc" and share an id.
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        key += it.key() + u'\0' + it.value() + u'\0';
    // Ids start at 1, so the 0 of a missing key means that the map is new, and 0 stays free for
    // "no headers".
    if (const int id = m_headerIds.value(key))
        return id;
    const int id = static_cast<int>(m_headerSets.size()) + 1;
    m_headerIds.insert(key, id);
    m_headerSets.insert(id, headers);
    return id;
}

ImageCacheService::Headers ImageCacheService::headers(int id) const
{
    // An unknown id, 0 included, gives an empty map, so the request goes out without extra
    // headers.
    return m_headerSets.value(id);
}

void ImageCacheService::reportFailure(const QString &address, const QString &reason)
{
    // The origin alone: paths and queries of cover addresses carry item ids and tokens.
    const QUrl url(address);
    // Scheme and port remain, so two ports of one host are logged separately.
    const QString host = url.isValid() && !url.host().isEmpty()
                             ? url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                                            | QUrl::RemoveFragment)
                                   .toString()
                             : u"(no host)"_s;
    const QString key = host + u'\n' + reason;
    // Past the limit nothing more is logged, not even new kinds, which also bounds the size of the
    // set.
    if (m_failuresLogged.contains(key) || m_failuresLogged.size() > kMaxFailureKinds)
        return;
    m_failuresLogged.insert(key);
    // The kind that crosses the limit is replaced by a single notice that logging stops. With a
    // limit of 3, three kinds are logged, the fourth prints the notice, and later ones return
    // above.
    if (m_failuresLogged.size() > kMaxFailureKinds) {
        AppLogger::warning(u"图片加载失败的种类过多，此后不再记录"_s);
        return;
    }
    AppLogger::warning(u"图片加载失败 "_s + Redact::url(host) + u" => "_s + Redact::text(reason));
}
