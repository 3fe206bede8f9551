/*
 * Turns an image address into a decoded picture across three kinds of thread. A reader thread
 * parses the id, makes a response and a job that share one cancel token, and moves the job to the
 * service's thread. There the job looks in the memory cache, then for HTTP covers in the disk
 * cache and on the network, while file reading and decoding run on a small pool. The service is
 * held weakly, so it is tested again after a wait before it is used. The job's done signal carries
 * the picture back to the response, which then tells Qt it is finished.
 */
#include "ui/images/coverimageprovider.h"

#include "core/http/httpclientfactory.h"
#include "ui/images/coverimageloader.h"
#include "ui/images/imagecacheservice.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// First part of an image id. imageId writes these words and parseId compares against them, so both
// sides must keep using the same constants.
const QString kCoverHttp = u"http"_s;
const QString kCoverLocal = u"local"_s;
const QString kCoverData = u"data"_s;
// Bytes are checked to be a picture by decoding them this small.
constexpr int kCoverCheckWidth = 16;

// Covers are read and decoded on a few threads of their own (a quarter of the cores, 2 to 4),
// not on every core: each decoding thread keeps a heap of its own at the size of the largest
// pictures it has decoded, and a grid scrolled quickly would otherwise grow one on every core.
int coverThreadCount()
{
    // 4 cores give 1, raised to 2; 12 give 3; 32 give 8, lowered to 4.
    return std::clamp(QThread::idealThreadCount() / 4, 2, 4);
}

QThreadPool *coverThreads()
{
    static QThreadPool pool;
    // A static initialiser runs once even when several threads arrive together, so the limit is
    // set before the first caller gets the pool.
    static const bool sized = [] {
        pool.setMaxThreadCount(coverThreadCount());
        return true;
    }();
    Q_UNUSED(sized);
    return &pool;
}

QString coverKindName(CoverRequest::Kind kind)
{
    switch (kind) {
    case CoverRequest::Kind::Http:
        return kCoverHttp;
    case CoverRequest::Kind::Local:
        return kCoverLocal;
    case CoverRequest::Kind::Data:
        break;
    }
    return kCoverData;
}

// The text must be bare base64: one illegal character, such as the ':' of a "data:" prefix, aborts
// decoding and gives a null image instead of a picture built from damaged bytes.
QImage decodeBase64Cover(const QString &text, int decodeWidth)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    return CoverDecoding::decode(decoded.decoded, decodeWidth);
}

// Local sources: a regular file is read; anything else is tried as base64.
QImage decodeLocalCover(const QString &path, int decodeWidth)
{
    const QFileInfo info(path);
    if (info.isAbsolute() && info.isFile()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return CoverDecoding::decode(file.readAll(), decodeWidth);
        // A file that exists but cannot be opened ends here; its path is not tried as base64.
        return {};
    }
    return decodeBase64Cover(path, decodeWidth);
}

// Disk first, then network. The arguments are taken by value because the coroutine outlives the
// call that started it. The caller must have checked `service`: it is used here before the first
// wait.
QCoro::Task<QImage> fetchCover(QPointer<ImageCacheService> service, CoverRequest request, CancelTokenPtr cancel)
{
    const QString path = [&] {
        const QString dir = service->diskCacheDir();
        return dir.isEmpty() ? QString() : dir + u'/' + ImageCacheService::diskFileName(request.source);
    }();
    const int width = request.decodeWidth;
    // An empty path means there is no cache folder: reading is skipped, and the same empty path
    // later keeps decodeAndStore from writing.
    if (!path.isEmpty()) {
        auto reading = QtConcurrent::run(coverThreads(), &CoverDecoding::readStored, path, width);
        const CoverDecoding::Stored stored = co_await reading;
        if (!stored.image.isNull())
            co_return stored.image;
        // A stored file that is no picture was removed: fetch it once more.
    }
    // The service may have been destroyed while the worker was reading the file.
    if (!service)
        co_return QImage();
    auto fetching = CoverFetching::fetch(service, request.source, service->headers(request.headerSet), width, path,
                                         std::move(cancel));
    const CoverFetching::Fetched fetched = co_await std::move(fetching);
    co_return fetched.image;
}

// Answers from memory when it can, otherwise loads by kind and remembers the result. A null image
// stands for every failure and is not remembered, so the next request tries again.
QCoro::Task<QImage> loadCover(QPointer<ImageCacheService> service, CoverRequest request, CancelTokenPtr cancel)
{
    if (!service)
        co_return QImage();
    // The decode width is part of the memory key: a cover held at 300 is a miss at 600. For an
    // HTTP cover the disk file still helps then, since it holds the original bytes and can be
    // decoded at any width.
    if (QImage cached = service->find(request.source, request.decodeWidth); !cached.isNull())
        co_return cached;
    QImage image;
    switch (request.kind) {
    case CoverRequest::Kind::Http: {
        auto fetching = fetchCover(service, request, cancel);
        image = co_await std::move(fetching);
        break;
    }
    case CoverRequest::Kind::Local: {
        auto reading = QtConcurrent::run(coverThreads(), &decodeLocalCover, request.source, request.decodeWidth);
        image = co_await reading;
        break;
    }
    case CoverRequest::Kind::Data: {
        auto decoding = QtConcurrent::run(coverThreads(), &decodeBase64Cover, request.source, request.decodeWidth);
        image = co_await decoding;
        break;
    }
    }
    // Checked again because the service can disappear during the waits above; the picture is still
    // returned to the image that asked.
    if (service && !image.isNull())
        service->insert(request.source, request.decodeWidth, image);
    co_return image;
}

} // namespace

QImage CoverDecoding::decode(const QByteArray &bytes, int decodeWidth)
{
    // QBuffer needs a pointer to a non-const array. The copy shares its data with `bytes`, and as
    // the buffer is only read, the pixels' source is not duplicated.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture, so a photo taken sideways comes out upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Width 0 keeps the picture's own size, and so does a format that cannot tell its size before
    // decoding.
    if (decodeWidth > 0 && size.isValid() && size.width() > decodeWidth) {
        const double scale = static_cast<double>(decodeWidth) / size.width();
        // Must be set before read, so the reader itself yields the small picture. 3000x4500 at
        // width 600 has scale 0.2 and becomes 600x900. A very flat 4000x2 at width 500 would round
        // to height 0, which is no valid size, hence the minimum of 1.
        reader.setScaledSize(QSize(decodeWidth, std::max(1, static_cast<int>(std::lround(size.height() * scale)))));
    }
    return reader.read();
}

// The small decode is only a test; what comes back is the file's original encoded content. A file
// that cannot be opened answers empty too, but is left in place.
QByteArray CoverDecoding::readStoredBytes(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    file.close();
    if (decode(bytes, kCoverCheckWidth).isNull()) {
        QFile::remove(path);
        return {};
    }
    return bytes;
}

CoverDecoding::Stored CoverDecoding::readStored(const QString &path, int decodeWidth)
{
    Stored stored;
    const QFileInfo info(path);
    if (!info.exists())
        return stored;
    stored.existed = true;
    QFile file(path);
    if (info.isFile() && file.open(QIODevice::ReadOnly))
        stored.image = decode(file.readAll(), decodeWidth);
    // Also reached when an existing file could not be opened, so that file is removed as well. It
    // is closed first because some systems refuse to delete an open file.
    if (stored.image.isNull()) {
        file.close();
        QFile::remove(path);
    }
    return stored;
}

QImage CoverDecoding::decodeAndStore(const QByteArray &bytes, int decodeWidth, const QString &path)
{
    QImage image = decode(bytes, decodeWidth);
    // Bytes that do not decode leave before anything is written, so an error page sent in place of
    // a cover does not enter the cache.
    if (image.isNull() || path.isEmpty())
        return image;
    // Through a temporary file renamed over the name when complete. Not synced to the disk: a
    // cover lost or cut short by a power cut is only a damaged stored file, which is removed and
    // fetched again when read.
    QTemporaryFile file(path + u".XXXXXX"_s);
    // The object would otherwise delete its file when it goes out of scope. From here on each
    // failure after opening has to remove the file by hand.
    file.setAutoRemove(false);
    if (!file.open())
        return image;
    // Writes are buffered, so a full disk may show only at flush; both results count.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    // The temporary name is the final path plus a suffix, so both lie in one folder and the rename
    // does not cross file systems. A failure to store costs only the cached copy: the picture is
    // returned all the same.
    if (!written
        || std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::remove(file.fileName());
    return image;
}

// Tries until an answer decodes. Transfer errors, empty bodies and undecodable bodies all use up
// an attempt; cancelling or losing the service ends the loop at once with an empty result and no
// report.
QCoro::Task<CoverFetching::Fetched> CoverFetching::fetch(QPointer<ImageCacheService> service, QString address,
                                                         ImageCacheService::Headers headers, int decodeWidth,
                                                         QString path, CancelTokenPtr cancel)
{
    if (!service)
        co_return Fetched{};
    const int retries = service->fetchRetries();
    const int delay = service->retryDelayMs();
    QString failure;
    // The first attempt is number 0, so 2 retries mean up to 3 requests, with the same delay
    // before the second and the third.
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (attempt > 0) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(delay));
            co_await std::move(pause);
        }
        // Comes after the pause, during which the image may have been cancelled or the service
        // destroyed.
        if (!service || !service->http() || cancel->isCancelled())
            co_return Fetched{};
        HttpRequest http;
        http.url = address;
        http.headers = headers;
        http.timeoutMs = service->requestTimeoutMs();
        http.cancel = cancel;
        service->countRequest();
        HttpClientPtr client = service->http()->getClient();
        auto sending = client->send(std::move(http));
        const HttpResponse response = co_await std::move(sending);
        // A cancelled transfer must leave before the checks below, or it would be retried and
        // reported as a failure.
        if (cancel->isCancelled())
            co_return Fetched{};
        if (!response.valid || !response.error.isEmpty() || response.body.isEmpty()) {
            failure = CoverFetching::failureReason(response, false);
            continue;
        }
        auto decoding = QtConcurrent::run(coverThreads(), &CoverDecoding::decodeAndStore, response.body, decodeWidth,
                                          path);
        QImage image = co_await decoding;
        // The body goes back with the picture because cachedBytes wants the encoded data, while
        // fetchCover uses just the image.
        if (!image.isNull())
            co_return Fetched{response.body, std::move(image)};
        failure = CoverFetching::failureReason(response, true);
    }
    // One report for the whole request, with the reason of the last attempt; earlier reasons are
    // overwritten.
    if (service && !cancel->isCancelled() && !failure.isEmpty())
        service->reportFailure(address, failure);
    co_return Fetched{};
}

// The order of the tests decides the text. An error together with a status means the server had
// begun to answer, so it counts as a cut body whatever the error says.
QString CoverFetching::failureReason(const HttpResponse &response, bool undecodable)
{
    const QString status = response.status ? u"HTTP "_s + QString::number(*response.status) : QString();
    if (!response.error.isEmpty()) {
        if (!status.isEmpty())
            return status + u" body cut short"_s;
        // Byte counts and times vary from one cover to the next: one reason for all of them.
        static const QRegularExpression digits(u"\\d+"_s);
        // "read 512 of 2048 bytes" becomes "read N of N bytes", which lets reportFailure recognise
        // it as a reason it has already logged.
        return QString(response.error).replace(digits, u"N"_s);
    }
    if (!response.valid)
        return status.isEmpty() ? u"no answer"_s : status;
    if (response.body.isEmpty())
        return status + u" empty body"_s;
    return undecodable ? status + u" not a picture"_s : status;
}

// Works on the disk cache and the network alone; the memory cache holds decoded pictures and
// cannot supply the original bytes.
QCoro::Task<QByteArray> CoverFetching::cachedBytes(QPointer<ImageCacheService> service, QString address,
                                                   ImageCacheService::Headers headers, CancelTokenPtr cancel)
{
    if (!service)
        co_return QByteArray();
    const QString dir = service->diskCacheDir();
    const QString path = dir.isEmpty() ? QString() : dir + u'/' + ImageCacheService::diskFileName(address);
    if (!path.isEmpty()) {
        auto reading = QtConcurrent::run(coverThreads(), &CoverDecoding::readStoredBytes, path);
        QByteArray stored = co_await reading;
        if (!stored.isEmpty())
            co_return stored;
    }
    // The picture is needed only as proof that the bytes decode, so it is made at the small check
    // width. The stored file still holds the full bytes and serves later requests at any width.
    auto fetching = fetch(service, address, std::move(headers), kCoverCheckWidth, path, std::move(cancel));
    const Fetched fetched = co_await std::move(fetching);
    co_return fetched.bytes;
}

CoverImageJob::CoverImageJob(CoverRequest request, ImageCacheService *service, CancelTokenPtr cancel)
    : m_request(std::move(request))
    , m_service(service)
    , m_cancel(std::move(cancel))
{
}

void CoverImageJob::start()
{
    // The job is passed as a parameter, not captured: a coroutine keeps its parameters in its own
    // frame, while captures would die with this temporary lambda at the first wait.
    [](CoverImageJob *job) -> QCoro::Task<> {
        auto loading = loadCover(job->m_service, job->m_request, job->m_cancel);
        const QImage image = co_await std::move(loading);
        // A cover that cannot be had answers without a picture and without an error: the image
        // shows the placeholder, and the failure was logged once for its host and reason, not
        // once for every image that asked (an error answer makes each image print a warning).
        Q_EMIT job->done(image, QString());
        // Deferred to the event loop, so the job is not destroyed while its own coroutine is still
        // running.
        job->deleteLater();
    }(this);
}

CoverImageResponse::CoverImageResponse(CancelTokenPtr cancel)
    : m_cancel(std::move(cancel))
{
}

// Qt asks for this after finished, by which time deliver has set the image.
QQuickTextureFactory *CoverImageResponse::textureFactory() const
{
    return QQuickTextureFactory::textureFactoryForImage(m_image);
}

void CoverImageResponse::cancel()
{
    // The token lives on the UI loop, where the transfer listens to it.
    CancelTokenPtr token = m_cancel;
    // The lambda's copy of the pointer keeps the token alive until the queued call runs, even if
    // the response is gone by then. The job is not stopped by force: it runs to its end and still
    // emits done.
    QMetaObject::invokeMethod(
        token.get(), [token] { token->cancel(); }, Qt::QueuedConnection);
}

// Both values must be in place before the signal, since Qt reads them in answer to it.
void CoverImageResponse::deliver(const QImage &image, const QString &error)
{
    m_image = image;
    m_error = error;
    Q_EMIT finished();
}

CoverImageProvider::CoverImageProvider(ImageCacheService &service)
    : m_service(&service)
{
}

CoverImageProvider::~CoverImageProvider() = default;

// The requested size is ignored because the decode width is already part of the id.
QQuickImageResponse *CoverImageProvider::requestImageResponse(const QString &id, const QSize &)
{
    // Runs on one of Qt's reader threads.
    auto cancel = std::make_shared<CancelToken>();
    auto *response = new CoverImageResponse(cancel);
    const auto request = parseId(id);
    ImageCacheService *service = m_service.data();
    if (!request || !service) {
        // Queued, so that finished is emitted only after the response has been returned and Qt has
        // had a chance to connect to it.
        QMetaObject::invokeMethod(response, "deliver", Qt::QueuedConnection, Q_ARG(QImage, QImage()),
                                  Q_ARG(QString, u"unknown cover address"_s));
        return response;
    }
    QThread *uiThread = service->thread();
    // An object can be moved only from the thread it lives in, so the token and the job are moved
    // here, where they were made, before anything runs on them.
    cancel->moveToThread(uiThread);
    auto *job = new CoverImageJob(*request, service, cancel);
    // Connected before start is queued, so done cannot be missed. Emitted from the UI thread, it
    // reaches the response as a queued call on the response's own thread.
    QObject::connect(job, &CoverImageJob::done, response, &CoverImageResponse::deliver);
    job->moveToThread(uiThread);
    QMetaObject::invokeMethod(job, &CoverImageJob::start, Qt::QueuedConnection);
    return response;
}

void CoverImageProvider::install(QQmlEngine &engine, ImageCacheService &service)
{
    engine.addImageProvider(QString::fromLatin1(kProviderId), new CoverImageProvider(service));
}

CoverImageProvider *CoverImageProvider::of(QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // Null both when nothing is registered under the id and when the provider found there is of
    // another type.
    return dynamic_cast<CoverImageProvider *>(engine->imageProvider(QString::fromLatin1(kProviderId)));
}

int CoverImageProvider::decodeWidth(double maxWidth, double pixelRatio, int multiplier)
{
    const double w = (std::isfinite(maxWidth) && maxWidth > 0) ? maxWidth : kUnboundedWidth;
    const double r = (std::isfinite(pixelRatio) && pixelRatio > 0) ? pixelRatio : 1;
    int k = multiplier > 0 ? multiplier : 3;
    // Width 200 at ratio 2 gives 200*3*2 = 1200 and keeps its multiplier. Width 400 gives 2400,
    // over the limit, so it falls back to 400*1*2 = 800. The unbounded 800 at ratio 2 still gives
    // 1600 and is clamped to 1500.
    if (w * k * r > kMaxDecodeWidth)
        k = 1;
    return static_cast<int>(std::clamp(w * k * r, 0.0, static_cast<double>(kMaxDecodeWidth)));
}

QString CoverImageProvider::imageId(const CoverRequest &request)
{
    // The source travels base64url-encoded: no character of it can be read as part of the address.
    const QByteArray payload = request.source.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                                                | QByteArray::OmitTrailingEquals);
    // Source "abc" as data at width 600 with header set 2 becomes "data/600/2/YWJj".
    return coverKindName(request.kind) + u'/' + QString::number(request.decodeWidth) + u'/'
           + QString::number(request.headerSet) + u'/' + QString::fromLatin1(payload);
}

std::optional<CoverRequest> CoverImageProvider::parseId(const QString &id)
{
    // The base64url alphabet has no '/', so a well-formed id splits into exactly four parts
    // whatever the source contains.
    const QStringList parts = id.split(u'/');
    if (parts.size() != 4)
        return std::nullopt;
    CoverRequest request;
    if (parts[0] == kCoverHttp)
        request.kind = CoverRequest::Kind::Http;
    else if (parts[0] == kCoverLocal)
        request.kind = CoverRequest::Kind::Local;
    else if (parts[0] == kCoverData)
        request.kind = CoverRequest::Kind::Data;
    else
        return std::nullopt;
    bool widthOk = false;
    bool setOk = false;
    request.decodeWidth = parts[1].toInt(&widthOk);
    request.headerSet = parts[2].toInt(&setOk);
    const auto decoded = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                        QByteArray::Base64UrlEncoding
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    // toInt answers 0 on failure, and 0 is a valid width and header set, so the flags are needed
    // to tell them apart. The set number is not checked against the service: an unknown one yields
    // no headers.
    if (!widthOk || !setOk || !decoded || request.decodeWidth < 0 || request.decodeWidth > kMaxDecodeWidth)
        return std::nullopt;
    request.source = QString::fromUtf8(decoded.decoded);
    if (request.source.isEmpty())
        return std::nullopt;
    return request;
}

QString CoverImageProvider::imageUrl(const QString &source, int decodeWidth, int headerSet, bool local)
{
    if (source.isEmpty())
        return {};
    if (source.startsWith(u"assets/"_s))
        return u"qrc:/"_s + source;
    CoverRequest request;
    request.decodeWidth = decodeWidth;
    request.headerSet = headerSet;
    request.source = source;
    // The prefix also covers https and wins over `local`. Without `local`, a path such as
    // "/tmp/a.png" is treated as base64, fails on the '.', and ends as a placeholder.
    if (source.startsWith(u"http"_s))
        request.kind = CoverRequest::Kind::Http;
    else
        request.kind = local ? CoverRequest::Kind::Local : CoverRequest::Kind::Data;
    return u"image://"_s + QString::fromLatin1(kProviderId) + u'/' + imageId(request);
}
