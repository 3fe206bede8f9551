#pragma once

#include "core/http/canceltoken.h"
#include "core/http/httpclient.h"
#include "ui/images/coverimageprovider.h"
#include "ui/images/imagecacheservice.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickImageResponse>

class ImageCacheService;

// Decoding helpers; they run on worker threads.
namespace CoverDecoding {
// Decodes at most `decodeWidth` pixels wide (height in proportion, never enlarged); null when
// the bytes are no picture.
QImage decode(const QByteArray &bytes, int decodeWidth);
// A stored cover: decoded, or removed when it is no picture (cut short, another type).
struct Stored
{
    bool existed = false;
    QImage image;
};
Stored readStored(const QString &path, int decodeWidth);
// The bytes of a stored cover; a file that is no picture is removed and answers empty.
QByteArray readStoredBytes(const QString &path);
// Decodes fetched bytes and, when they are a picture, stores them under `path` (through a
// temporary file renamed when complete, so a crash never leaves half a cover).
QImage decodeAndStore(const QByteArray &bytes, int decodeWidth, const QString &path);
} // namespace CoverDecoding

// Fetching through the covers' HTTP client and retry rules (UI loop).
namespace CoverFetching {
struct Fetched
{
    QByteArray bytes; // the answer that decoded as a picture; empty when every attempt failed
    QImage image;     // that picture at the decode width
};
// Fetches `address` with `headers`: the first attempt and the service's retries, until an answer
// decodes as a picture, which is then stored under `path` (when not empty).
QCoro::Task<Fetched> fetch(QPointer<ImageCacheService> service, QString address, ImageCacheService::Headers headers,
                           int decodeWidth, QString path, CancelTokenPtr cancel);
// The bytes of the picture at `address` as the disk cache holds them; when the cache has none (or
// a file that is no picture), fetched as above and stored. Empty when no picture comes back.
// Why an attempt brought no picture, the same text for every cover that fails alike: the status
// ("HTTP 404"), what was wrong with the answer, or the transfer's error with its numbers blanked.
QString failureReason(const HttpResponse &response, bool undecodable);
QCoro::Task<QByteArray> cachedBytes(QPointer<ImageCacheService> service, QString address,
                                    ImageCacheService::Headers headers, CancelTokenPtr cancel);
} // namespace CoverFetching

// One cover request on the UI loop: memory, disk, then the network (the first attempt and the
// retries). Emits done once and deletes itself.
class CoverImageJob : public QObject
{
    Q_OBJECT
public:
    CoverImageJob(CoverRequest request, ImageCacheService *service, CancelTokenPtr cancel);
    void start();

Q_SIGNALS:
    void done(const QImage &image, const QString &error);

private:
    CoverRequest m_request;
    QPointer<ImageCacheService> m_service;
    CancelTokenPtr m_cancel;
};

// The answer Qt's reader thread waits for.
class CoverImageResponse : public QQuickImageResponse
{
    Q_OBJECT
public:
    explicit CoverImageResponse(CancelTokenPtr cancel);
    QQuickTextureFactory *textureFactory() const override;
    QString errorString() const override { return m_error; }
    void cancel() override;

public Q_SLOTS:
    void deliver(const QImage &image, const QString &error);

private:
    CancelTokenPtr m_cancel;
    QImage m_image;
    QString m_error;
};
