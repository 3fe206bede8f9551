/*
 * Gives QML the width, header and address helpers of the cover provider. It works on the cache
 * service of the engine's installed provider; header maps are registered there, and the number
 * returned goes into the address.
 */
#include "ui/images/coverimages.h"

#include "ui/images/coverimageprovider.h"
#include "ui/images/imagecacheservice.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

CoverImages::CoverImages(ImageCacheService *service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
}

CoverImages *CoverImages::create(QQmlEngine *engine, QJSEngine *)
{
    // The provider must be installed before QML first uses this singleton. Otherwise the service
    // stays null: widths and addresses still work, but each header map gets 0.
    const CoverImageProvider *provider = CoverImageProvider::of(engine);
    return new CoverImages(provider ? provider->service() : nullptr);
}

int CoverImages::decodeWidth(double maxWidth, double pixelRatio, int multiplier) const
{
    return CoverImageProvider::decodeWidth(maxWidth, pixelRatio, multiplier);
}

int CoverImages::headerSet(const QVariantMap &headers) const
{
    if (!m_service || headers.isEmpty())
        return 0;
    ImageCacheService::Headers map;
    // Values arrive as QML variants, so a number 5 becomes the text "5".
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        map.insert(it.key(), it.value().toString());
    return m_service->registerHeaders(map);
}

QString CoverImages::imageUrl(const QString &source, int decodeWidth, int headerSet, bool local) const
{
    return CoverImageProvider::imageUrl(source, decodeWidth, headerSet, local);
}
