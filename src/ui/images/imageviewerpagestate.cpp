/*
 * Keeps the viewer's image list and position, turns entries into addresses for display, and runs a
 * download in two steps. Pages call imageUrl, which reads the entry through fieldAt and registers
 * the request headers with the cache. download fetches bytes asynchronously and finishDownload
 * parks them in m_offered before it emits saveRequested; the page must then call saveTo, which
 * takes the bytes out again. Until componentComplete the start index drives the position;
 * afterwards only setCurrentIndex and the list's length do.
 */
#include "ui/images/imageviewerpagestate.h"

#include "core/log/redact.h"
#include "ui/images/coverimageloader.h"
#include "ui/images/coverimageprovider.h"

#include <QCoroFuture>
#include <QDebug>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short write
// leaves a file already at `path` as it was.
bool writeViewerImage(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

ImageViewerPageState::ImageViewerPageState(QObject *parent)
    : QObject(parent)
    , m_cancel(std::make_shared<CancelToken>())
{
}

ImageViewerPageState::~ImageViewerPageState()
{
    // Closing the viewer stops its download.
    m_cancel->cancel();
}

// Before completion the stored start index is applied again, because QML may set initialIndex
// before images. With initialIndex 4 and no images yet, the position is clamped to 0; once ten
// images arrive it becomes 4. After completion the current position is kept, clamped to the new
// list.
void ImageViewerPageState::setImages(const QVariantList &images)
{
    m_images = images;
    Q_EMIT imagesChanged();
    if (!m_complete)
        setCurrentIndex(m_initialIndex);
    else
        setCurrentIndex(m_currentIndex);
    // Emitted even when the index stays the same: hasNext, positionText and currentName depend on
    // the list but notify through this signal, and setCurrentIndex is silent without a change.
    Q_EMIT currentIndexChanged();
}

void ImageViewerPageState::setHeaders(const QVariantMap &headers)
{
    if (headers == m_headers)
        return;
    m_headers = headers;
    Q_EMIT headersChanged();
}

void ImageViewerPageState::setInitialIndex(int index)
{
    if (index != m_initialIndex) {
        m_initialIndex = index;
        Q_EMIT initialIndexChanged();
    }
    if (!m_complete)
        setCurrentIndex(index);
}

void ImageViewerPageState::setCurrentIndex(int index)
{
    // The inner max keeps the upper limit at 0 for an empty list, since std::clamp needs low <=
    // high. With three images, index 7 becomes 2 and -1 becomes 0.
    const int clamped = std::clamp(index, 0, std::max(0, count() - 1));
    if (clamped == m_currentIndex)
        return;
    m_currentIndex = clamped;
    Q_EMIT currentIndexChanged();
}

void ImageViewerPageState::componentComplete()
{
    m_complete = true;
}

// Looks the cache up on first need and keeps it in a QPointer, so the result turns null if the
// service is destroyed. Callers must check for null.
ImageCacheService *ImageViewerPageState::cache()
{
    // Pages may ask for their images before this object's component is complete.
    if (!m_cache) {
        if (const CoverImageProvider *provider = CoverImageProvider::of(qmlEngine(this)))
            m_cache = provider->service();
    }
    return m_cache.data();
}

QString ImageViewerPageState::positionText() const
{
    return QString::number(count() > 0 ? m_currentIndex + 1 : 0) + u'/' + QString::number(count());
}

// Reads one text field from a map, a QObject pointer or a gadget value. A bad index, an unknown
// property, a null object or another type gives an empty string.
QString ImageViewerPageState::fieldAt(int index, const char *name) const
{
    if (index < 0 || index >= count())
        return {};
    const QVariant &item = m_images.at(index);
    if (item.metaType().id() == QMetaType::QVariantMap)
        return item.toMap().value(QString::fromLatin1(name)).toString();
    if (const QMetaObject *meta = item.metaType().metaObject()) {
        const int property = meta->indexOfProperty(name);
        if (property < 0)
            return {};
        // An object is read through its pointer, while a gadget is stored in the variant itself
        // and is read from its data.
        if (item.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
            const QObject *object = item.value<QObject *>();
            return object ? object->property(name).toString() : QString();
        }
        return meta->property(property).readOnGadget(item.constData()).toString();
    }
    return {};
}

QString ImageViewerPageState::nameAt(int index) const
{
    return fieldAt(index, "name");
}

QString ImageViewerPageState::pathAt(int index) const
{
    return fieldAt(index, "path");
}

QString ImageViewerPageState::addressAt(int index) const
{
    return fieldAt(index, "playUrl");
}

// Gives 0, the id for no headers, when there is no cache or nothing to send. The call to cache()
// also fills m_cache, which the last line uses directly.
int ImageViewerPageState::headerSet()
{
    if (!cache() || m_headers.isEmpty())
        return 0;
    ImageCacheService::Headers map;
    for (auto it = m_headers.constBegin(); it != m_headers.constEnd(); ++it)
        map.insert(it.key(), it.value().toString());
    return m_cache->registerHeaders(map);
}

QString ImageViewerPageState::imageUrl(int index)
{
    const QString address = addressAt(index);
    // Addresses of file servers can carry a sign or a token.
    qDebug().noquote().nospace() << u"图片===>"_s << Redact::url(address);
    if (address.isEmpty())
        return {};
    // Only http addresses are requested with the library's headers.
    const bool http = address.startsWith(u"http"_s);
    // Width 0 asks for the picture's own size.
    return CoverImageProvider::imageUrl(address, 0, http ? headerSet() : 0, !http);
}

void ImageViewerPageState::download()
{
    if (m_downloading)
        return;
    const QString address = addressAt(m_currentIndex);
    if (!address.startsWith(u"http"_s) || !cache()) {
        Q_EMIT downloadFailed();
        return;
    }
    ImageCacheService::Headers headers;
    for (auto it = m_headers.constBegin(); it != m_headers.constEnd(); ++it)
        headers.insert(it.key(), it.value().toString());
    m_downloading = true;
    Q_EMIT downloadingChanged();
    // The token lets the destructor stop the fetch, and `this` as context keeps the callback from
    // running on a destroyed state. The address is captured because the user may page on while the
    // fetch runs; the proposed name must belong to the image that was asked for.
    QCoro::connect(CoverFetching::cachedBytes(m_cache, address, headers, m_cancel), this,
                   [this, address](const QByteArray &bytes) { finishDownload(address, bytes); });
}

void ImageViewerPageState::finishDownload(const QString &address, const QByteArray &bytes)
{
    // Cleared before the signals go out, so a handler may start another download at once.
    m_downloading = false;
    Q_EMIT downloadingChanged();
    if (bytes.isEmpty()) {
        Q_EMIT downloadFailed();
        return;
    }
    // Stored before the signal, because a handler may call saveTo directly.
    m_offered = bytes;
    Q_EMIT saveRequested(proposedFileName(address));
}

bool ImageViewerPageState::saveTo(const QString &path)
{
    // Taking the bytes out ends the offer whatever happens next, so a second saveTo without a new
    // download returns false.
    const QByteArray bytes = std::exchange(m_offered, QByteArray());
    if (path.isEmpty() || bytes.isEmpty())
        return false;
    const QString file = path.startsWith(u"file:"_s) ? QUrl(path).toLocalFile() : path;
    if (file.isEmpty())
        return false;
    return writeViewerImage(file, bytes);
}

// For a last segment "..%2Fb.png" the decoded text is "../b.png"; the cut after the last separator
// leaves "b.png". A segment ".a.png" becomes "a.png", and one made of dots alone becomes empty.
QString ImageViewerPageState::proposedFileName(const QString &address)
{
    if (!address.startsWith(u"http"_s))
        return {};
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        return {};
    // An encoded "/" or "\" inside the segment must not lead anywhere once decoded.
    QString name = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
    // Without a separator both searches give -1, so mid(0) keeps the whole name.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name = name.mid(cut + 1);
    qsizetype dots = 0;
    while (dots < name.size() && name.at(dots) == u'.')
        ++dots;
    return name.mid(dots);
}

QUrl ImageViewerPageState::saveFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder);
}
