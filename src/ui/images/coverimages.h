#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class ImageCacheService;
class QJSEngine;
class QQmlEngine;

// What CoverImage asks of C++: the decode width and the address of a source.
class CoverImages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit CoverImages(ImageCacheService *service, QObject *parent = nullptr);
    static CoverImages *create(QQmlEngine *engine, QJSEngine *);

    Q_INVOKABLE int decodeWidth(double maxWidth, double pixelRatio, int multiplier) const;
    // The id of a header map (0 for none or without a cache service).
    Q_INVOKABLE int headerSet(const QVariantMap &headers) const;
    // The address the Image shows: "" for the placeholder, "qrc:/assets/..." for an asset and an
    // "image://cover/..." address for the rest. Only a source marked local may be read as a file.
    Q_INVOKABLE QString imageUrl(const QString &source, int decodeWidth, int headerSet, bool local) const;

private:
    QPointer<ImageCacheService> m_service;
};
