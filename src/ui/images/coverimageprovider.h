#pragma once

#include <QQuickAsyncImageProvider>
#include <QPointer>
#include <QString>

class ImageCacheService;
class QQmlEngine;

// Where a cover comes from, as the image address names it.
struct CoverRequest
{
    enum class Kind { Http, Local, Data };
    Kind kind = Kind::Http;
    int decodeWidth = 0;
    int headerSet = 0;
    QString source; // the address, path or base64 text as the page gave it
};

// Serves "image://cover/..." addresses: covers from servers (through the HTTP client factory,
// with the disk and memory caches), from the program's own local files and from base64 text.
// Qt calls it from its reader threads: each request is handed to the UI loop, which fetches,
// and decoding runs on a worker at the decode width. A cover that cannot be shown finishes with
// an error (the component shows its placeholder).
class CoverImageProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr auto kProviderId = "cover";

    explicit CoverImageProvider(ImageCacheService &service);
    ~CoverImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
    ImageCacheService *service() const { return m_service.data(); }

    // Adds a provider over `service` to the engine (which owns it).
    static void install(QQmlEngine &engine, ImageCacheService &service);
    // The provider of `engine`, if one was installed.
    static CoverImageProvider *of(QQmlEngine *engine);

    // The decoding width in device pixels: W (800 when not bounded, that is not finite or not
    // positive) times the pixel ratio times the multiplier, the multiplier dropping to 1 when that
    // passes 1500, clamped to 0..1500 with the fraction cut off.
    static int decodeWidth(double maxWidth, double pixelRatio, int multiplier = 3);
    static constexpr int kMaxDecodeWidth = 1500;
    static constexpr double kUnboundedWidth = 800;

    // The image address of a request, and back (nullopt for an address this provider did not make).
    static QString imageId(const CoverRequest &request);
    static std::optional<CoverRequest> parseId(const QString &id);
    // The address an Image shows for a source: "" for none, "qrc:/assets/..." for an asset and an
    // "image://cover/..." address for the rest (http when it starts with "http", a local file when
    // `local`, base64 data otherwise). Decode width 0 keeps the picture's own size.
    static QString imageUrl(const QString &source, int decodeWidth, int headerSet, bool local);

private:
    QPointer<ImageCacheService> m_service;
};
