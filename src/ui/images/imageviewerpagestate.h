#pragma once

#include "core/http/canceltoken.h"
#include "ui/images/imagecacheservice.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The state of the full-screen image viewer: the folder's images (file entries or maps with name,
// path and playUrl), the library's request headers, the image shown, and the download of the
// shown image. The address of an entry is its playUrl: an http(s) address is fetched with the
// headers, anything else is a local file of a local-folder library.
//
// Download: the bytes come from the covers' disk cache (fetched with the headers and the cache's
// retries when missing); when there are bytes, saveRequested offers them under a proposed name
// and saveTo writes them where the user chose. A local image or a failed fetch saves nothing.
class ImageViewerPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariantList images READ images WRITE setImages NOTIFY imagesChanged)
    Q_PROPERTY(QVariantMap headers READ headers WRITE setHeaders NOTIFY headersChanged)
    Q_PROPERTY(int initialIndex READ initialIndex WRITE setInitialIndex NOTIFY initialIndexChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY imagesChanged)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY currentIndexChanged)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY currentIndexChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY currentIndexChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY currentIndexChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentIndexChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(QUrl saveFolder READ saveFolder CONSTANT)
public:
    explicit ImageViewerPageState(QObject *parent = nullptr);
    ~ImageViewerPageState() override;

    QVariantList images() const { return m_images; }
    void setImages(const QVariantList &images);
    QVariantMap headers() const { return m_headers; }
    void setHeaders(const QVariantMap &headers);
    int initialIndex() const { return m_initialIndex; }
    void setInitialIndex(int index);
    int currentIndex() const { return m_currentIndex; }
    // Follows the pager; clamped to the images.
    void setCurrentIndex(int index);

    int count() const { return static_cast<int>(m_images.size()); }
    bool hasPrevious() const { return m_currentIndex > 0; }
    bool hasNext() const { return m_currentIndex < count() - 1; }
    // "i/n", i counted from 1.
    QString positionText() const;
    QString currentName() const { return nameAt(m_currentIndex); }
    QString currentPath() const { return pathAt(m_currentIndex); }
    bool downloading() const { return m_downloading; }
    // Where the save dialog opens: the user's pictures folder.
    static QUrl saveFolder();

    Q_INVOKABLE QString nameAt(int index) const;
    Q_INVOKABLE QString pathAt(int index) const;
    Q_INVOKABLE QString addressAt(int index) const;
    // What the page of `index` shows: an image address of the cover provider, decoded at the
    // picture's own size. Prints the console line "图片===>" with the address, secrets masked.
    Q_INVOKABLE QString imageUrl(int index);

    // Starts the download of the shown image; does nothing while one runs.
    Q_INVOKABLE void download();
    // Writes the offered bytes to `path` (a local path or a file: URL); false when nothing was
    // offered or the file cannot be written. An empty path drops the offer.
    Q_INVOKABLE bool saveTo(const QString &path);

    // The name a download proposes: the last segment of the address's URL path, percent-decoded,
    // without any "/" or "\" part and without leading dots; empty when the address does not
    // start with "http", cannot be parsed or its path ends in "/".
    static QString proposedFileName(const QString &address);

    // The cache used when the state is not made by QML (QML finds its engine's).
    void setImageCache(ImageCacheService *cache) { m_cache = cache; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void imagesChanged();
    void headersChanged();
    void initialIndexChanged();
    void currentIndexChanged();
    void downloadingChanged();
    // Bytes are ready: the page asks the user where to save them (saveTo, or saveTo("")).
    void saveRequested(const QString &proposedName);
    // A download ended without bytes (a local image, a failed fetch).
    void downloadFailed();

private:
    QString fieldAt(int index, const char *name) const;
    ImageCacheService *cache();
    int headerSet();
    void finishDownload(const QString &address, const QByteArray &bytes);

    QVariantList m_images;
    QVariantMap m_headers;
    int m_initialIndex = 0;
    int m_currentIndex = 0;
    bool m_complete = false;
    bool m_downloading = false;
    QByteArray m_offered;
    QPointer<ImageCacheService> m_cache;
    CancelTokenPtr m_cancel;
};
