#pragma once

#include "app/settings/teenmodepassworddialogstate.h"
#include "core/settings/settingbeans.h"
#include "core/util/passwordhash.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class ImageCacheService;
class LanguageService;
class LibraryStore;
class MediaCacheService;
class SettingService;

class ThemeService;
class ToastService;
class VideoCacheService;

// The addresses of the feedback and about rows; a row without an address opens nothing.
struct SettingLinks
{
    QUrl qqGroup;
    QUrl telegram;
    QUrl site;
};

// The size of a directory tree, or why it could not be listed.
struct DirectorySize
{
    qint64 bytes = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The settings page (also the home page's "mine" tab): mirrors the shown settings, writes each
// change through its saver at once, and measures and clears the image, video and audio caches.
class SettingCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SettingCtr is made by its route")
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(bool jellyfinTranscoding READ jellyfinTranscoding WRITE setJellyfinTranscoding NOTIFY valuesChanged)
    Q_PROPERTY(bool embyTranscoding READ embyTranscoding WRITE setEmbyTranscoding NOTIFY valuesChanged)
    Q_PROPERTY(bool isHardware READ isHardware WRITE setIsHardware NOTIFY valuesChanged)
    Q_PROPERTY(QString playerType READ playerType NOTIFY valuesChanged)
    Q_PROPERTY(bool autoPlay READ autoPlay WRITE setAutoPlay NOTIFY valuesChanged)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop WRITE setAlwaysOnTop NOTIFY valuesChanged)
    Q_PROPERTY(bool readId3 READ readId3 WRITE setReadId3 NOTIFY valuesChanged)
    Q_PROPERTY(bool tvForce READ tvForce WRITE setTvForce NOTIFY valuesChanged)
    Q_PROPERTY(bool teenMode READ teenMode NOTIFY valuesChanged)
    Q_PROPERTY(bool autoFullScreen READ autoFullScreen WRITE setAutoFullScreen NOTIFY valuesChanged)
    Q_PROPERTY(bool httpsVerify READ httpsVerify WRITE setHttpsVerify NOTIFY valuesChanged)
    Q_PROPERTY(bool http2Enable READ http2Enable WRITE setHttp2Enable NOTIFY valuesChanged)
    Q_PROPERTY(bool videoCacheStream READ videoCacheStream WRITE setVideoCacheStream NOTIFY valuesChanged)
    Q_PROPERTY(qint64 imageCacheSize READ imageCacheSize NOTIFY cacheSizesChanged)
    Q_PROPERTY(qint64 videoCacheSize READ videoCacheSize NOTIFY cacheSizesChanged)
    Q_PROPERTY(qint64 audioCacheSize READ audioCacheSize NOTIFY cacheSizesChanged)
    Q_PROPERTY(QString imageCacheText READ imageCacheText NOTIFY cacheSizesChanged)
    Q_PROPERTY(QString videoCacheText READ videoCacheText NOTIFY cacheSizesChanged)
    Q_PROPERTY(QString audioCacheText READ audioCacheText NOTIFY cacheSizesChanged)
    Q_PROPERTY(int themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QStringList playerKernels READ playerKernels CONSTANT)
    Q_PROPERTY(QUrl qqGroupUrl READ qqGroupUrl CONSTANT)
    Q_PROPERTY(QUrl telegramUrl READ telegramUrl CONSTANT)
    Q_PROPERTY(QUrl siteUrl READ siteUrl CONSTANT)
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    // Whether each secret of the service rows holds a value; the values themselves never reach QML.
    Q_PROPERTY(bool tmdbApiKeySet READ tmdbApiKeySet NOTIFY secretsChanged)
    Q_PROPERTY(bool feiNiuSignSecretSet READ feiNiuSignSecretSet NOTIFY secretsChanged)
    Q_PROPERTY(bool feiNiuAppKeySet READ feiNiuAppKeySet NOTIFY secretsChanged)
    // The assistant's switch as this page's own copy of the AI setting holds it.
    Q_PROPERTY(bool aiUse READ aiUse NOTIFY aiSettingChanged)
public:
    struct Deps
    {
        SettingService *settings = nullptr;
        ThemeService *theme = nullptr;
        LanguageService *language = nullptr;
        ImageCacheService *images = nullptr;
        VideoCacheService *videoCache = nullptr;
        MediaCacheService *audioCache = nullptr;
        LibraryStore *store = nullptr;
        ToastService *toast = nullptr;
        SettingLinks links;
        // Opens an address in the system browser; QDesktopServices when unset.
        std::function<bool(const QUrl &)> openUrl;
        // The update check (manual true from the version row); nothing when unset.
        std::function<void(bool manual)> checkUpdate;
        // PBKDF2 rounds of a newly stored teen-mode password (a stored one keeps its own).
        int teenPasswordIterations = PasswordHash::kIterations;
    };

    explicit SettingCtr(Deps deps, QObject *parent = nullptr);
    ~SettingCtr() override;

    // Run by the registry when the controller is registered.
    void onStart() { loadSettings(); }

    // Reads the shown settings in order, then the cache sizes; then the version, unwaited.
    void loadSettings();
    void loadVersion();
    // Measures the three caches again; cacheSizesRefreshed() tells when it ended.
    Q_INVOKABLE void refreshCacheSizes();

    // Total bytes of the regular files below `path`, counted on a worker thread without
    // following links. A missing directory counts 0; a file whose length cannot be read counts 0;
    // a directory that cannot be listed ends the count with its error.
    static QCoro::Task<DirectorySize> getDirectorySize(QString path);
    // The same count on the calling thread.
    static DirectorySize measureDirectory(const QString &path);
    // Deletes the directory with its contents when it exists and creates it again (with missing
    // parents), on a worker thread. Answers the error, empty on success.
    static QCoro::Task<QString> resetDirectory(QString path);

    // Each takes the size shown for its cache, clears it, measures again and then shows the
    // toast with the size taken first. A failure ends it without a toast.
    Q_INVOKABLE void clearImageCache();
    Q_INVOKABLE void clearVideoCache();
    Q_INVOKABLE void clearAudioCache();

    // A segment of the theme toggle (-1, no segment, counts as 0).
    Q_INVOKABLE void setThemeMode(int index);
    // The Appearance row: auto, light, dark, auto ...
    Q_INVOKABLE void nextThemeMode();
    Q_INVOKABLE void setLanguage(const QString &code);
    // One of playerKernels(): stored, and shown by the kernel row.
    Q_INVOKABLE void choosePlayerType(const QString &name);
    // Opens `url` in the browser; an empty address opens nothing.
    Q_INVOKABLE void openLink(const QUrl &url);
    // The version row: checks for an update on request.
    Q_INVOKABLE void checkUpdate();

    // Stores a secret of the service rows by its key ("tmdb_api_key", "feiniu_sign_secret",
    // "feiniu_app_key") in the credential store; an empty value clears it. The toast says when no
    // credential store kept it (it then holds for this run only). Another key does nothing.
    Q_INVOKABLE void saveSecret(const QString &key, const QString &value);
    bool tmdbApiKeySet() const { return m_tmdbApiKeySet; }
    bool feiNiuSignSecretSet() const { return m_feiNiuSignSecretSet; }
    bool feiNiuAppKeySet() const { return m_feiNiuAppKeySet; }

    // This page's copy of the AI setting: read when the page loads and again on request (the
    // assistant's settings page asks after a save).
    const AiSettingBean &aiSetting() const { return m_aiSetting; }
    bool aiUse() const { return m_aiSetting.isUse; }
    void reloadAiSetting();

    // The teen-mode dialog's state for this page, owned by the caller.
    Q_INVOKABLE TeenModePasswordDialogState *createTeenModeDialogState();
    // Stores "is_teen_mode" and rebuilds every library list.
    void setTeenMode(bool value);

    QString version() const { return m_version; }
    bool jellyfinTranscoding() const { return m_jellyfinTranscoding; }
    bool embyTranscoding() const { return m_embyTranscoding; }
    bool isHardware() const { return m_isHardware; }
    QString playerType() const { return m_playerType; }
    bool autoPlay() const { return m_autoPlay; }
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    bool readId3() const { return m_readId3; }
    bool tvForce() const { return m_tvForce; }
    bool teenMode() const { return m_teenMode; }
    bool autoFullScreen() const { return m_autoFullScreen; }
    bool httpsVerify() const { return m_httpsVerify; }
    bool http2Enable() const { return m_http2Enable; }
    bool videoCacheStream() const { return m_videoCacheStream; }
    qint64 imageCacheSize() const { return m_imageCacheSize; }
    qint64 videoCacheSize() const { return m_videoCacheSize; }
    qint64 audioCacheSize() const { return m_audioCacheSize; }
    QString imageCacheText() const;
    QString videoCacheText() const;
    QString audioCacheText() const;
    int themeMode() const;
    QString languageCode() const;
    QVariantList languages() const;
    // "MPV", "MDK", "AV": the kernels the dialog offers.
    static QStringList playerKernels();
    QUrl qqGroupUrl() const { return m_deps.links.qqGroup; }
    QUrl telegramUrl() const { return m_deps.links.telegram; }
    QUrl siteUrl() const { return m_deps.links.site; }
    QString siteHost() const { return m_deps.links.site.host(); }

    void setJellyfinTranscoding(bool value);
    void setEmbyTranscoding(bool value);
    void setIsHardware(bool value);
    void setAutoPlay(bool value);
    void setAlwaysOnTop(bool value);
    void setReadId3(bool value);
    void setTvForce(bool value);
    void setAutoFullScreen(bool value);
    void setHttpsVerify(bool value);
    void setHttp2Enable(bool value);
    void setVideoCacheStream(bool value);

    const Deps &deps() const { return m_deps; }

Q_SIGNALS:
    void versionChanged();
    void valuesChanged();
    void cacheSizesChanged();
    // A measurement ended: `ok` false when a directory could not be listed.
    void cacheSizesRefreshed(bool ok);
    // A clearing ended with its toast; `shownBytes` is what the row showed before the tap.
    void cacheCleared(const QString &cache, qint64 shownBytes);
    void themeModeChanged();
    void languageChanged();
    void secretsChanged();
    void aiSettingChanged();
    // saveSecret() ended; `kept` false when only this run holds the value.
    void secretSaved(const QString &key, bool kept);

private:
    enum class CacheKind { Image, Video, Audio };
    void clearCache(CacheKind kind);
    QCoro::Task<QString> clearing(CacheKind kind) const;
    // Sets a switch field and calls its saver when the value changed.
    void setSwitch(bool &field, bool value, void (SettingService::*saver)(bool));
    // Measures again; `then(ok)` runs once the sizes are shown.
    void refreshThen(std::function<void(bool)> then);

    Deps m_deps;
    QString m_version = QStringLiteral("0.0.1");
    bool m_jellyfinTranscoding = false;
    bool m_embyTranscoding = false;
    bool m_isHardware = false;
    QString m_playerType = QStringLiteral("MPV");
    bool m_autoPlay = false;
    bool m_alwaysOnTop = false;
    bool m_readId3 = false;
    bool m_tvForce = false;
    bool m_teenMode = false;
    bool m_autoFullScreen = false;
    bool m_httpsVerify = true;
    bool m_http2Enable = true;
    bool m_videoCacheStream = true;
    qint64 m_imageCacheSize = 0;
    qint64 m_videoCacheSize = 0;
    qint64 m_audioCacheSize = 0;
    bool m_tmdbApiKeySet = false;
    bool m_feiNiuSignSecretSet = false;
    bool m_feiNiuAppKeySet = false;
    AiSettingBean m_aiSetting;
    void onSecretChanged(const QString &key, const QString &value);
};
