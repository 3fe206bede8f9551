/*
 * Backs the settings page: it mirrors stored values in fields for the page, writes changes back,
 * and measures and clears the image, video and audio caches. loadSettings copies the plain values
 * at once, while secrets, the AI settings and cache sizes arrive later through coroutines. Disk
 * work runs on the thread pool, and its results return through QCoro::connect with the controller
 * as context, so a callback is dropped once the controller is gone. Theme and language are not
 * mirrored but read from their services on demand. Clearing a cache ends in a fresh measurement,
 * which also updates the shown sizes.
 */
#include "app/settings/settingctr.h"

#include "app/settings/teenmodepassworddialogstate.h"
#include "core/i18n/languageservice.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/platform/appdirs.h"
#include "core/settings/settingservice.h"
#include "core/util/textformat.h"
#include "library/store/librarystore.h"
#include "player/cache/mediacacheservice.h"
#include "ui/images/imagecacheservice.h"
#include "ui/theme/themeservice.h"
#include "ui/shell/toastservice.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace SettingCaches {

// The three sizes as far as they could be measured; `error` names the listing that failed.
struct Sizes
{
    // An empty optional means not measured, which is different from a measured size of 0.
    std::optional<qint64> image;
    std::optional<qint64> video;
    std::optional<qint64> audio;
    QString error;
};

// Measures image, video, audio in that order and stops at the first failure. If the video listing
// fails, the image size is set while video and audio stay empty. The QPointer is held by value, so
// it turns null if the image service is destroyed before the coroutine uses it.
QCoro::Task<Sizes> measure(QPointer<ImageCacheService> images)
{
    Sizes out;
    qint64 disk = 0;
    if (images) {
        auto counting = images->diskCacheSize();
        disk = co_await std::move(counting);
    }
    auto imageDir = SettingCtr::getDirectorySize(getImageCacheDir());
    const DirectorySize image = co_await std::move(imageDir);
    if (!image.ok()) {
        out.error = image.error;
        co_return out;
    }
    // The image size is the sum of two places: what the image service reports for its own disk
    // cache and the files in the image directory.
    out.image = disk + image.bytes;
    auto videoDir = SettingCtr::getDirectorySize(getVideoCacheDir());
    const DirectorySize video = co_await std::move(videoDir);
    if (!video.ok()) {
        out.error = video.error;
        co_return out;
    }
    out.video = video.bytes;
    auto audioDir = SettingCtr::getDirectorySize(getAudioCacheDir());
    const DirectorySize audio = co_await std::move(audioDir);
    if (!audio.ok()) {
        out.error = audio.error;
        co_return out;
    }
    out.audio = audio.bytes;
    co_return out;
}

// Each answers the error that ended it, empty when the cache was cleared.
QCoro::Task<QString> clearImages(QPointer<ImageCacheService> images)
{
    if (images) {
        images->clear();
        try {
            auto clearing = images->clearDiskCache();
            co_await std::move(clearing);
        } catch (...) {
            // The component's own cache failing does not fail the clearing.
            AppLogger::handle(std::current_exception(), u"清理图片磁盘缓存失败"_s);
        }
    }
    // Reached even after the service's disk cache failed to clear, so the answer depends on the
    // directory alone.
    const QString dir = getImageCacheDir();
    if (dir.isEmpty())
        co_return u"cannot create the image directory"_s;
    auto resetting = SettingCtr::resetDirectory(dir);
    co_return co_await std::move(resetting);
}

// Unlike the image and audio clearing, this resets no directory itself and leaves the work to the
// service.
QCoro::Task<QString> clearVideo(QPointer<VideoCacheService> video)
{
    if (video) {
        auto clearing = video->clearCache();
        co_await std::move(clearing);
    }
    co_return QString();
}

QCoro::Task<QString> clearAudio(QPointer<MediaCacheService> audio)
{
    if (audio) {
        // The release is awaited before the directory is removed, so the two do not run side by
        // side on the same cache.
        auto releasing = audio->release();
        co_await std::move(releasing);
    }
    const QString dir = getAudioCacheDir();
    if (dir.isEmpty())
        co_return u"cannot create the audio cache directory"_s;
    auto resetting = SettingCtr::resetDirectory(dir);
    co_return co_await std::move(resetting);
}

} // namespace SettingCaches

// Both service signals are passed on as the controller's own, because themeMode and languageCode
// read the services directly and the page needs to know when to read them again.
SettingCtr::SettingCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (m_deps.theme)
        connect(m_deps.theme, &ThemeService::themeModeChanged, this, &SettingCtr::themeModeChanged);
    if (m_deps.language)
        connect(m_deps.language, &LanguageService::currentChanged, this, &SettingCtr::languageChanged);
}

SettingCtr::~SettingCtr() = default;

// The fields are filled first and announced by a single valuesChanged. Without a settings service
// they keep their values, but the cache sizes are still measured. The version is loaded once that
// measurement ends, whether it succeeded or not.
void SettingCtr::loadSettings()
{
    if (SettingService *s = m_deps.settings) {
        m_jellyfinTranscoding = s->getJellyfinTranscoding();
        m_embyTranscoding = s->getEmbyTranscoding();
        m_isHardware = s->getHardware();
        m_playerType = s->getPlayerType();
        m_autoPlay = s->getAutoPlay();
        m_alwaysOnTop = s->getAlwaysOnTop();
        m_readId3 = s->getReadId3();
        m_tvForce = s->getTvForce();
        m_teenMode = s->getTeenMode();
        m_autoFullScreen = s->getAutoFullScreen();
        m_httpsVerify = s->getHttpsVerify();
        m_http2Enable = s->getHttp2Enable();
        m_videoCacheStream = s->getVideoCacheStream();
        Q_EMIT valuesChanged();
        // The secrets come from the credential store; each read reports through the signal.
        connect(s, &SettingService::storedSecretChanged, this, &SettingCtr::onSecretChanged, Qt::UniqueConnection);
        // The three reads finish in no fixed order. Each goes through onSecretChanged, the same
        // path as later changes, so the flags are set in one place. The unique connection above
        // keeps a second loadSettings from doubling the signal handling.
        QCoro::connect(s->getTmdbApiKey(), this, [this](const QString &v) { onSecretChanged(u"tmdb_api_key"_s, v); });
        QCoro::connect(s->getFeiNiuSignSecret(), this,
                       [this](const QString &v) { onSecretChanged(u"feiniu_sign_secret"_s, v); });
        QCoro::connect(s->getFeiNiuAppKey(), this,
                       [this](const QString &v) { onSecretChanged(u"feiniu_app_key"_s, v); });
        reloadAiSetting();
    }
    refreshThen([this](bool) { loadVersion(); });
}

// Only whether a secret is set is kept here, not its text. Replacing one non-empty secret by
// another therefore emits nothing, while clearing it turns the flag off and emits secretsChanged.
// Unknown keys are ignored.
void SettingCtr::onSecretChanged(const QString &key, const QString &value)
{
    bool *field = key == u"tmdb_api_key"_s         ? &m_tmdbApiKeySet
                  : key == u"feiniu_sign_secret"_s ? &m_feiNiuSignSecretSet
                  : key == u"feiniu_app_key"_s     ? &m_feiNiuAppKeySet
                                                   : nullptr;
    if (!field || *field == !value.isEmpty())
        return;
    *field = !value.isEmpty();
    Q_EMIT secretsChanged();
}

// The key selects the member function to call, and an unknown key does nothing. The callback
// captures the key by value because it runs after this method may have returned. Its result
// chooses the toast and is passed on in secretSaved. The set flags are not touched here.
void SettingCtr::saveSecret(const QString &key, const QString &value)
{
    SettingService *s = m_deps.settings;
    if (!s)
        return;
    using Saver = QCoro::Task<bool> (SettingService::*)(QString);
    const Saver saver = key == u"tmdb_api_key"_s         ? &SettingService::saveTmdbApiKey
                        : key == u"feiniu_sign_secret"_s ? &SettingService::saveFeiNiuSignSecret
                        : key == u"feiniu_app_key"_s     ? &SettingService::saveFeiNiuAppKey
                                                         : nullptr;
    if (!saver)
        return;
    QCoro::connect((s->*saver)(value), this, [this, key](bool kept) {
        if (m_deps.toast)
            m_deps.toast->showToast(translate(kept ? u"setting_success"_s : u"secret_kept_for_run"_s));
        Q_EMIT secretSaved(key, kept);
    });
}

// The old AI settings stay visible until the read has finished.
void SettingCtr::reloadAiSetting()
{
    if (SettingService *s = m_deps.settings) {
        QCoro::connect(s->getAiSetting(), this, [this](const AiSettingBean &value) {
            m_aiSetting = value;
            Q_EMIT aiSettingChanged();
        });
    }
}

void SettingCtr::checkUpdate()
{
    if (m_deps.checkUpdate)
        m_deps.checkUpdate(true);
}

// An empty or unchanged version emits nothing, so repeated loads do not disturb the page.
void SettingCtr::loadVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty() || version == m_version)
        return;
    m_version = version;
    Q_EMIT versionChanged();
}

void SettingCtr::refreshCacheSizes()
{
    refreshThen({});
}

// Sizes that could not be measured keep their last value. When audio fails, image and video are
// updated and audio shows its old number. The follow-up runs last, after both signals, so it sees
// the new sizes; it may be empty, as in refreshCacheSizes.
void SettingCtr::refreshThen(std::function<void(bool)> then)
{
    QCoro::connect(SettingCaches::measure(m_deps.images), this,
                   [this, then = std::move(then)](const SettingCaches::Sizes &sizes) {
                       if (sizes.image)
                           m_imageCacheSize = *sizes.image;
                       if (sizes.video)
                           m_videoCacheSize = *sizes.video;
                       if (sizes.audio)
                           m_audioCacheSize = *sizes.audio;
                       Q_EMIT cacheSizesChanged();
                       const bool ok = sizes.error.isEmpty();
                       if (!ok)
                           AppLogger::error(u"缓存大小读取失败: "_s + sizes.error);
                       Q_EMIT cacheSizesRefreshed(ok);
                       if (then)
                           then(ok);
                   });
}

// Adds up the lengths of the regular files below the path. An empty path, or one that is not a
// directory, gives 0 bytes without an error, so a cache not yet created counts as empty. It blocks
// while it walks the tree, so getDirectorySize runs it on another thread.
DirectorySize SettingCtr::measureDirectory(const QString &path)
{
    namespace fs = std::filesystem;
    DirectorySize out;
    if (path.isEmpty())
        return out;
    std::error_code ec;
    const fs::path root(QFile::encodeName(path).toStdString());
    if (!fs::is_directory(root, ec))
        return out;
    // A failed walk reports no partial total: the bytes go back to 0 and the error names the path
    // where the walk stopped.
    const auto fail = [&out](const fs::path &at, const std::error_code &error) {
        out.bytes = 0;
        out.error = QFile::decodeName(QByteArray::fromStdString(at.string())) + u": "_s
                    + QString::fromLocal8Bit(error.message());
    };
    // Links are entries of their own: neither a linked file nor a linked folder is counted.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) {
        fail(root, ec);
        return out;
    }
    // The loop header has no step, because the iterator is advanced in the body with an error
    // code; the ++ operator would throw instead.
    for (const fs::recursive_directory_iterator end; it != end;) {
        std::error_code statError;
        // An entry whose status or size cannot be read, such as a file deleted during the walk, is
        // skipped and does not end the measurement. Only a failing step to the next entry does.
        const fs::file_status status = it->symlink_status(statError);
        if (!statError && fs::is_regular_file(status)) {
            const std::uintmax_t size = it->file_size(statError);
            if (!statError)
                out.bytes += static_cast<qint64>(size);
        }
        // The path is copied before the step, because a failed increment turns the iterator into
        // the end iterator, which has no entry to name.
        const fs::path at = it->path();
        it.increment(ec);
        if (ec) {
            fail(at, ec);
            return out;
        }
    }
    return out;
}

// The path is taken by value and copied into the job, so neither the coroutine nor the worker
// thread depends on the caller's string.
QCoro::Task<DirectorySize> SettingCtr::getDirectorySize(QString path)
{
    auto counting = QtConcurrent::run([path] { return measureDirectory(path); });
    co_return co_await counting;
}

// Empties a directory by removing it with its contents and creating it again. The answer is an
// error text, empty on success. A missing directory is simply created, and a failed removal ends
// the job before the creation.
QCoro::Task<QString> SettingCtr::resetDirectory(QString path)
{
    auto resetting = QtConcurrent::run([path]() -> QString {
        // This check must come before QDir is used: a QDir made from an empty path stands for the
        // working directory, and removeRecursively would delete that.
        if (path.isEmpty())
            return u"no directory"_s;
        QDir dir(path);
        if (dir.exists() && !dir.removeRecursively())
            return u"cannot remove "_s + path;
        if (!QDir().mkpath(path))
            return u"cannot create "_s + path;
        return {};
    });
    co_return co_await resetting;
}

void SettingCtr::clearImageCache()
{
    clearCache(CacheKind::Image);
}

void SettingCtr::clearVideoCache()
{
    clearCache(CacheKind::Video);
}

void SettingCtr::clearAudioCache()
{
    clearCache(CacheKind::Audio);
}

// Only picks and starts the coroutine for the kind. Audio leaves the switch and is handled by the
// last return, so every path returns a task.
QCoro::Task<QString> SettingCtr::clearing(CacheKind kind) const
{
    switch (kind) {
    case CacheKind::Image:
        return SettingCaches::clearImages(m_deps.images);
    case CacheKind::Video:
        return SettingCaches::clearVideo(m_deps.videoCache);
    case CacheKind::Audio:
        break;
    }
    return SettingCaches::clearAudio(m_deps.audioCache);
}

// The order is clear, measure again, then report. A failed clearing is logged and ends there,
// without a toast or a new measurement. If the measurement fails afterwards, the toast and
// cacheCleared are left out as well.
void SettingCtr::clearCache(CacheKind kind)
{
    // Taken before the clearing starts, because the refresh overwrites the fields. If 5000 bytes
    // were shown and 0 are left, the toast and the signal still report 5000.
    const qint64 shown = kind == CacheKind::Image   ? m_imageCacheSize
                         : kind == CacheKind::Video ? m_videoCacheSize
                                                    : m_audioCacheSize;
    const QString name = kind == CacheKind::Image ? u"image"_s : kind == CacheKind::Video ? u"video"_s : u"audio"_s;
    QCoro::connect(clearing(kind), this, [this, shown, name](const QString &error) {
        if (!error.isEmpty()) {
            AppLogger::error(u"清理缓存失败: "_s + error);
            return;
        }
        refreshThen([this, shown, name](bool ok) {
            if (!ok)
                return;
            if (m_deps.toast)
                m_deps.toast->showToast(translate(u"cache_clean_success"_s) + u' ' + formatBytes(shown));
            Q_EMIT cacheCleared(name, shown);
        });
    });
}

QString SettingCtr::imageCacheText() const
{
    return formatBytes(m_imageCacheSize);
}

QString SettingCtr::videoCacheText() const
{
    return formatBytes(m_videoCacheSize);
}

QString SettingCtr::audioCacheText() const
{
    return formatBytes(m_audioCacheSize);
}

int SettingCtr::themeMode() const
{
    return m_deps.theme ? m_deps.theme->themeMode() : 0;
}

// A negative index, as a list without a selection gives, becomes 0. There is no upper limit here.
void SettingCtr::setThemeMode(int index)
{
    if (m_deps.theme)
        m_deps.theme->setThemeMode(index < 0 ? 0 : index);
}

// Steps through 0, 1, 2 and back to 0. A mode above 2 also returns to 0.
void SettingCtr::nextThemeMode()
{
    const int mode = themeMode();
    setThemeMode(mode > 1 ? 0 : mode + 1);
}

QString SettingCtr::languageCode() const
{
    return m_deps.language ? m_deps.language->current().locale : QString();
}

// The list comes from a static method, so it is filled even without a language service.
QVariantList SettingCtr::languages() const
{
    QVariantList out;
    for (const LanguageEntry &entry : LanguageService::offered())
        out << QVariantMap{{u"locale"_s, entry.locale}, {u"name"_s, entry.name}};
    return out;
}

void SettingCtr::setLanguage(const QString &code)
{
    if (m_deps.language)
        m_deps.language->setLanguage(code);
}

QStringList SettingCtr::playerKernels()
{
    return {u"MPV"_s, u"MDK"_s, u"AV"_s};
}

// A name outside playerKernels is dropped without a signal, so neither the field nor the settings
// take it. The comparison is case-sensitive: "mpv" is not accepted.
void SettingCtr::choosePlayerType(const QString &name)
{
    if (!playerKernels().contains(name))
        return;
    m_playerType = name;
    Q_EMIT valuesChanged();
    if (m_deps.settings)
        m_deps.settings->savePlayerType(name);
}

// A given openUrl function takes the place of the desktop's handler. Empty and invalid addresses
// reach neither.
void SettingCtr::openLink(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid())
        return;
    if (m_deps.openUrl)
        m_deps.openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

TeenModePasswordDialogState *SettingCtr::createTeenModeDialogState()
{
    return new TeenModePasswordDialogState(this);
}

// Does not go through setSwitch: even an unchanged value is stored again and the libraries are
// refreshed. The refresh comes after the save, so anything that reads the setting during it can
// find the new value.
void SettingCtr::setTeenMode(bool value)
{
    m_teenMode = value;
    Q_EMIT valuesChanged();
    if (m_deps.settings)
        m_deps.settings->saveTeenMode(value);
    if (m_deps.store)
        m_deps.store->refreshLibraries();
}

// The common path of the plain switches. An equal value returns early, which spares a write and a
// signal. The page is notified before the value is saved, and without a settings service the
// change lives only in the field.
void SettingCtr::setSwitch(bool &field, bool value, void (SettingService::*saver)(bool))
{
    if (field == value)
        return;
    field = value;
    Q_EMIT valuesChanged();
    if (m_deps.settings)
        (m_deps.settings->*saver)(value);
}

// This setter and the ones below differ only in the field and the saver they pair. All savers have
// the same signature, so a wrong pair would compile and store the value under another setting.
void SettingCtr::setJellyfinTranscoding(bool value)
{
    setSwitch(m_jellyfinTranscoding, value, &SettingService::saveJellyfinTranscoding);
}

void SettingCtr::setEmbyTranscoding(bool value)
{
    setSwitch(m_embyTranscoding, value, &SettingService::saveEmbyTranscoding);
}

void SettingCtr::setIsHardware(bool value)
{
    setSwitch(m_isHardware, value, &SettingService::saveHardware);
}

void SettingCtr::setAutoPlay(bool value)
{
    setSwitch(m_autoPlay, value, &SettingService::saveAutoPlay);
}

void SettingCtr::setAlwaysOnTop(bool value)
{
    // The window service follows the saved value at once.
    setSwitch(m_alwaysOnTop, value, &SettingService::saveAlwaysOnTop);
}

void SettingCtr::setReadId3(bool value)
{
    setSwitch(m_readId3, value, &SettingService::saveReadId3);
}

void SettingCtr::setTvForce(bool value)
{
    setSwitch(m_tvForce, value, &SettingService::saveTvForce);
}

void SettingCtr::setAutoFullScreen(bool value)
{
    setSwitch(m_autoFullScreen, value, &SettingService::saveAutoFullScreen);
}

void SettingCtr::setHttpsVerify(bool value)
{
    setSwitch(m_httpsVerify, value, &SettingService::saveHttpsVerify);
}

void SettingCtr::setHttp2Enable(bool value)
{
    setSwitch(m_http2Enable, value, &SettingService::saveHttp2Enable);
}

void SettingCtr::setVideoCacheStream(bool value)
{
    setSwitch(m_videoCacheStream, value, &SettingService::saveVideoCacheStream);
}
