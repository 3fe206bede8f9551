/*
 * Keeps the application's settings in three places: an INI file opened on first use, a credential
 * store for secrets, and a JSON file for the music queue that is written with a delay. Plain
 * values pass through typed readers that fall back to a default, and composite values are stored
 * as JSON text under one key and converted by the setting beans. init() runs the getters that also
 * fill cached members. Stored secrets are read and saved by coroutines that can outlast the
 * service, so after a wait on the store they check that it still exists before touching its
 * members.
 */
#include "core/settings/settingservice.h"

#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"
#include "core/log/applogger.h"
#include "core/platform/appdirs.h"
#include "core/platform/privatefiles.h"
#include "core/platform/secretstore.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Serves both as the entry name in the credential store and as the field name in the older JSON
// record, so changing it would lose sight of keys already stored under it.
const QString kAiKeyEntry = u"ai_key"_s;

// The record as an older version wrote it, key included: only for a file whose key no
// credential store could take, where it stays the one copy.
QString aiSettingTextKeepingKey(const AiSettingBean &value)
{
    return QString::fromUtf8(OrderedJson::object()
                                 .insert(u"is_use"_s, value.isUse)
                                 .insert(u"ai_url"_s, value.aiUrl)
                                 .insert(kAiKeyEntry, value.aiKey)
                                 .insert(u"ai_model"_s, value.aiModel)
                                 .toJson());
}

// Decodes JSON text, with the parser's message on failure.
QJsonValue decode(const QString &text, QString *error)
{
    // On success *error is left as it was, so a caller that starts with an empty string can tell
    // bad syntax from the wrong kind of container. Empty text is a parse error as well.
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &e);
    if (e.error != QJsonParseError::NoError) {
        *error = e.errorString();
        return QJsonValue(QJsonValue::Undefined);
    }
    if (doc.isArray())
        return doc.array();
    if (doc.isObject())
        return doc.object();
    *error = u"not a JSON container"_s;
    return QJsonValue(QJsonValue::Undefined);
}

QString typeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Array:
        return u"array"_s;
    case QJsonValue::Object:
        return u"object"_s;
    case QJsonValue::String:
        return u"text"_s;
    case QJsonValue::Double:
        return u"number"_s;
    case QJsonValue::Bool:
        return u"bool"_s;
    default:
        return u"null"_s;
    }
}

// The list decoding shared by the three API source getters. Elements that are neither an object
// nor null are skipped and logged; the rest of the list is kept.
template<typename Bean>
QList<Bean> decodeList(const QString &text, const QString &logPrefix)
{
    // A null element turns into an empty object and so into a bean of fallback values. From
    // [{"name":"a"}, null, 5] two beans come back, and the log says that element 2 is a number.
    QList<Bean> out;
    QString error;
    const QJsonValue v = decode(text, &error);
    if (!v.isArray()) {
        AppLogger::debug(logPrefix + (error.isEmpty() ? u"expected a JSON array, got "_s + typeName(v) : error));
        return out;
    }
    const QJsonArray array = v.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject() && !element.isNull()) {
            AppLogger::debug(logPrefix + u"element "_s + QString::number(i) + u" is a "_s + typeName(element)
                             + u", skipped"_s);
            continue;
        }
        out << Bean::fromJson(element.toObject());
    }
    return out;
}

template<typename Bean>
QString encodeList(const QList<Bean> &list)
{
    return toJsonArray(list).toJsonText();
}

} // namespace

QString SettingService::defaultDanmakuEndpoint()
{
    // getDanMuApiList drops stored entries whose url equals this text exactly, so after a change
    // here a stored copy of the former address would show up in the list.
    return u"https://api.dandanplay.net"_s;
}

SettingService::SettingService(QObject *parent)
    : SettingService(std::make_shared<SecretStore>(), parent)
{
}

// Ownership is shared because a running store request holds its own reference and may end after
// this object.
SettingService::SettingService(std::shared_ptr<SecretStore> secrets, QObject *parent)
    : QObject(parent)
    , m_secrets(std::move(secrets))
{
}

SettingService::~SettingService()
{
    // A quit waits for the queue's last save.
    flushMusicPlayList();
}

QSettings &SettingService::settings() const
{
    // Opened by the first access, so a getter works before init() as well. Later calls share this
    // one object.
    if (!m_store) {
        const QString path = QDir(AppDirs::configDir()).filePath(u"tavolen.ini"_s);
        // QSettings saves through a file that keeps the mode of the one it replaces.
        PrivateFiles::restrictFile(path);
        m_store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return *m_store;
}

QCoro::Task<> SettingService::init()
{
    QSettings &s = settings();
    // Keys that failed to load would look absent and read as their defaults, so a damaged file
    // stops here. The exception reaches whoever awaits the task.
    if (s.status() != QSettings::NoError)
        throw std::runtime_error("the settings file " + s.fileName().toStdString() + " cannot be read");
    m_isHardware = getHardware();
    // Normalised with the host's answer only: "is_tv_force" is folded in below.
    m_playerType = getPlayerType();
    m_alwaysOnTopAtStart = getAlwaysOnTop();
    Q_EMIT alwaysOnTopChanged(m_alwaysOnTopAtStart);
    // The stored switch can only turn TV mode on: if m_tvMode is already set, the file is not
    // asked.
    if (!m_tvMode)
        m_tvMode = getTvForce();
    m_isHttpsVerify = getHttpsVerify();
    m_isHttp2Enable = getHttp2Enable();
    m_isVideoCacheStream = getVideoCacheStream();
    m_volume = getVolume();
    // init() also waits for the store request behind the AI key, if there is one; the other
    // secrets are read at their first request.
    co_await getAiSetting();
}

bool SettingService::readBool(const QString &key, bool def) const
{
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return def;
    // A value read from the INI file is text, while one set in this run may still be a bool, and
    // toString() gives "true" or "false" for it too. " TRUE" and "1" pass; "yes" is logged and
    // gives the default.
    const QString t = v.toString().trimmed().toLower();
    if (t == u"true"_s || t == u"1"_s)
        return true;
    if (t == u"false"_s || t == u"0"_s)
        return false;
    AppLogger::warning(u"设置值无效 => "_s + key);
    return def;
}

int SettingService::readInt(const QString &key, int def) const
{
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    // The whole text must be an integer: "12" gives 12, while "12.0" is logged and gives the
    // default.
    const int n = v.toString().trimmed().toInt(&ok);
    if (ok)
        return n;
    AppLogger::warning(u"设置值无效 => "_s + key);
    return def;
}

double SettingService::readDouble(const QString &key, double def) const
{
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(d))
        return d;
    AppLogger::warning(u"设置值无效 => "_s + key);
    return def;
}

QString SettingService::readString(const QString &key, const QString &def) const
{
    // The default replaces an absent key only. A stored empty text comes back empty, which is why
    // several getters test for it themselves.
    const QVariant v = settings().value(key);
    return v.isValid() ? v.toString() : def;
}

std::optional<QJsonObject> SettingService::readObject(const QString &key, bool *present) const
{
    // Three outcomes: no text gives an empty object with *present false, a good text gives its
    // object, and a bad one gives nullopt with *present true.
    const QString text = readString(key, {});
    *present = !text.isEmpty();
    if (!*present)
        return QJsonObject();
    QString error;
    const QJsonValue v = decode(text, &error);
    if (!v.isObject()) {
        AppLogger::warning(u"设置值无效 => "_s + key + u": "_s
                           + (error.isEmpty() ? u"expected a JSON object"_s : error));
        return std::nullopt;
    }
    return v.toObject();
}

void SettingService::write(const QString &key, const QVariant &value)
{
    // setValue changes the value in memory and QSettings writes the file later, so a following
    // getter sees it at once.
    settings().setValue(key, value);
}

bool SettingService::getAlwaysOnTop() const
{
    return readBool(u"always_on_top"_s, false);
}
void SettingService::saveAlwaysOnTop(bool value)
{
    write(u"always_on_top"_s, value);
    Q_EMIT alwaysOnTopChanged(value);
}

QString SettingService::getAppLanguage() const
{
    const QString v = readString(u"app_language"_s, {});
    return v.isEmpty() ? u"zh_CN"_s : v;
}
void SettingService::saveAppLanguage(const QString &code)
{
    write(u"app_language"_s, code);
}

bool SettingService::getAutoPlay() const
{
    return readBool(u"auto_play"_s, false);
}
void SettingService::saveAutoPlay(bool value)
{
    write(u"auto_play"_s, value);
}
bool SettingService::getEmbyTranscoding() const
{
    return readBool(u"emby_transcoding"_s, false);
}
void SettingService::saveEmbyTranscoding(bool value)
{
    write(u"emby_transcoding"_s, value);
}
bool SettingService::getJellyfinTranscoding() const
{
    return readBool(u"jellyfin_transcoding"_s, false);
}
void SettingService::saveJellyfinTranscoding(bool value)
{
    write(u"jellyfin_transcoding"_s, value);
}
QCoro::Task<QString> SettingService::getFeiNiuSignSecret()
{
    return readStoredSecret(&m_feiNiuSignSecret);
}
QCoro::Task<bool> SettingService::saveFeiNiuSignSecret(QString value)
{
    return saveStoredSecret(&m_feiNiuSignSecret, std::move(value));
}
QCoro::Task<QString> SettingService::getFeiNiuAppKey()
{
    return readStoredSecret(&m_feiNiuAppKey);
}
QCoro::Task<bool> SettingService::saveFeiNiuAppKey(QString value)
{
    return saveStoredSecret(&m_feiNiuAppKey, std::move(value));
}
QString SettingService::drive115Default(const QString &key)
{
    // Facts of the drive's public protocol: its service hosts and the cipher of its download service.
    static const QHash<QString, QString> defaults{
        {Drive115Setting::appVersionHost, u"https://appversion.115.com"_s},
        {Drive115Setting::passportHost, u"https://passportapi.115.com"_s},
        {Drive115Setting::webApiHost, u"https://webapi.115.com"_s},
        {Drive115Setting::proApiHost, u"https://proapi.115.com"_s},
        {Drive115Setting::downloadDomains, u"115.com, 115cdn.net"_s},
        {Drive115Setting::keyTable,
         u"f0e569aebfdcbf8a1a45e8be7da673b8de8fe7c445da86c49b648b146ab4f1aa3801359e26692c86006b4fa5363462a6"
         "2a966818f24afdbd6b978f4d8f8913b76c8e93ed0e0d483ed72f88d8fefe7e8650954fd1eb832634db667b9c7e9d7a81"
         "32eab633de3aa95934663baaba816048b9d5819cf86c8477ff5478265fbee81e369f34805c452c9b76d51b8fccc3b8f5"_s},
        {Drive115Setting::xorKey, u"7806ad4c33865d184c013f46"_s},
        {Drive115Setting::rsaModulus,
         u"8686980c0f5a24c4b9d43020cd2c22703ff3f450756529058b1cf88f09b8602136477198a6e2683149659bd122c33592"
         "fdb5ad47944ad1ea4d36c6b172aad6338c3bb6ac6227502d010993ac967d1aef00f0c8e038de2e4d3bc2ec368af2e9f1"
         "0a6f1eda4f7262f136420c07c331b871bf139f74f3010e3c4fe57df3afb71683"_s},
    };
    // An unknown key gives an empty string, the default of QHash::value.
    return defaults.value(key);
}
QString SettingService::getDrive115Setting(const QString &key) const
{
    // Blank counts as unset, so saving an empty text brings the built-in value back.
    const QString v = readString(key, {}).trimmed();
    return v.isEmpty() ? drive115Default(key) : v;
}
void SettingService::saveDrive115Setting(const QString &key, const QString &value)
{
    write(key, value.trimmed());
}
bool SettingService::getAutoFullScreen() const
{
    return readBool(u"is_auto_full_screen"_s, false);
}
void SettingService::saveAutoFullScreen(bool value)
{
    write(u"is_auto_full_screen"_s, value);
}
bool SettingService::getReadId3() const
{
    return readBool(u"is_read_id3"_s, false);
}
void SettingService::saveReadId3(bool value)
{
    write(u"is_read_id3"_s, value);
}
bool SettingService::getTeenMode() const
{
    return readBool(u"is_teen_mode"_s, false);
}
void SettingService::saveTeenMode(bool value)
{
    write(u"is_teen_mode"_s, value);
}
bool SettingService::getTvForce() const
{
    return readBool(u"is_tv_force"_s, false);
}
void SettingService::saveTvForce(bool value)
{
    write(u"is_tv_force"_s, value);
}

bool SettingService::getHardware()
{
    m_isHardware = readBool(u"is_hardware"_s, true);
    return m_isHardware;
}

void SettingService::saveHardware(bool value)
{
    m_isHardware = value;
    write(u"is_hardware"_s, value);
}

bool SettingService::getHttpsVerify()
{
    m_isHttpsVerify = readBool(u"is_https_verify"_s, true);
    return m_isHttpsVerify;
}

void SettingService::saveHttpsVerify(bool value)
{
    // Compared with the cached member before it is overwritten, and not with the file: the member
    // must have been filled by init() or the getter for the comparison to mean anything. The
    // signal follows the write, so a slot reads the new value from either place.
    const bool changed = value != m_isHttpsVerify;
    m_isHttpsVerify = value;
    write(u"is_https_verify"_s, value);
    if (changed)
        Q_EMIT httpsVerifyChanged(value);
}

bool SettingService::getHttp2Enable()
{
    m_isHttp2Enable = readBool(u"is_http2_enable"_s, false);
    return m_isHttp2Enable;
}

void SettingService::saveHttp2Enable(bool value)
{
    const bool changed = value != m_isHttp2Enable;
    m_isHttp2Enable = value;
    write(u"is_http2_enable"_s, value);
    if (changed)
        Q_EMIT http2EnableChanged(value);
}

bool SettingService::getVideoCacheStream()
{
    m_isVideoCacheStream = readBool(u"is_video_cache_stream"_s, true);
    return m_isVideoCacheStream;
}

void SettingService::saveVideoCacheStream(bool value)
{
    m_isVideoCacheStream = value;
    write(u"is_video_cache_stream"_s, value);
}

int SettingService::getLibraryAudiobookChoose() const
{
    return readInt(u"library_audiobook_choose"_s, 0);
}
void SettingService::saveLibraryAudiobookChoose(int id)
{
    write(u"library_audiobook_choose"_s, id);
}
int SettingService::getLibraryFolderChoose() const
{
    return readInt(u"library_folder_choose"_s, 0);
}
void SettingService::saveLibraryFolderChoose(int id)
{
    write(u"library_folder_choose"_s, id);
}
int SettingService::getLibraryLiveChoose() const
{
    return readInt(u"library_live_choose"_s, 0);
}
void SettingService::saveLibraryLiveChoose(int id)
{
    write(u"library_live_choose"_s, id);
}
int SettingService::getLibraryMusicChoose() const
{
    return readInt(u"library_music_choose"_s, 0);
}
void SettingService::saveLibraryMusicChoose(int id)
{
    write(u"library_music_choose"_s, id);
}
int SettingService::getLibraryVodChoose() const
{
    return readInt(u"library_vod_choose"_s, 0);
}
void SettingService::saveLibraryVodChoose(int id)
{
    write(u"library_vod_choose"_s, id);
}
int SettingService::getMusicPlayListIndex() const
{
    return readInt(u"music_play_list_index"_s, 0);
}
void SettingService::saveMusicPlayListIndex(int index)
{
    write(u"music_play_list_index"_s, index);
}
int SettingService::getImageMemoryCacheMib() const
{
    const int mib = readInt(u"image_memory_cache_mib"_s, kImageCacheDefaultMib);
    // Zero or a negative size, such as -5, is replaced by the default like an unreadable one.
    return mib > 0 ? mib : kImageCacheDefaultMib;
}
int SettingService::getShowUpdateCode() const
{
    return readInt(u"show_update_code"_s, 0);
}
void SettingService::saveShowUpdateCode(int code)
{
    write(u"show_update_code"_s, code);
}
bool SettingService::getStatsOptOut() const
{
    return readBool(u"matomo_opt_out"_s, false);
}
void SettingService::saveStatsOptOut(bool optOut)
{
    write(u"matomo_opt_out"_s, optOut);
}

QString SettingService::getPlayerType()
{
    static const QStringList known{u"MPV"_s, u"EXO"_s, u"AV"_s, u"MDK"_s};
    QString type = readString(u"player_type"_s, u"MPV"_s);
    // A name outside the list is replaced according to the current m_tvMode. The replacement goes
    // into the member only; the stored name stays.
    if (!known.contains(type))
        type = m_tvMode ? u"AV"_s : u"MPV"_s;
    m_playerType = type;
    return type;
}

void SettingService::savePlayerType(const QString &type)
{
    m_playerType = type;
    write(u"player_type"_s, type);
}

double SettingService::getVolume()
{
    m_volume = std::clamp(readDouble(u"volume"_s, 100.0), 0.0, 100.0);
    return m_volume;
}

void SettingService::saveVolume(double value)
{
    // std::clamp would pass NaN through, so a value that is not finite becomes 100 first. The file
    // gets the corrected number.
    m_volume = std::clamp(std::isfinite(value) ? value : 100.0, 0.0, 100.0);
    write(u"volume"_s, m_volume);
}

double SettingService::getWindowHeight() const
{
    // 0.0 stands for a height that was never saved or cannot be read.
    return readDouble(u"window_height"_s, 0.0);
}
void SettingService::saveWindowHeight(double value)
{
    write(u"window_height"_s, value);
}
double SettingService::getWindowWidth() const
{
    return readDouble(u"window_width"_s, 0.0);
}
void SettingService::saveWindowWidth(double value)
{
    write(u"window_width"_s, value);
}
QString SettingService::getTeenagerPwd() const
{
    return readString(u"teenager_pwd"_s, {});
}
void SettingService::saveTeenagerPwd(const QString &value)
{
    write(u"teenager_pwd"_s, value);
}

QCoro::Task<QString> SettingService::getTmdbApiKey()
{
    return readStoredSecret(&m_tmdbApiKey);
}

QCoro::Task<bool> SettingService::saveTmdbApiKey(QString value)
{
    return saveStoredSecret(&m_tmdbApiKey, std::move(value));
}

// Looks for the value in a fixed order: memory, a request already running, the credential store,
// the settings file, the built-in fallback. The first completed search is remembered, even when
// the store was unavailable, so this object does not ask the store for the same secret again.
QCoro::Task<QString> SettingService::readStoredSecret(StoredSecret *secret)
{
    // A copy: QCoro's co_return moves from what it is given, and the member must keep the value.
    if (secret->known)
        co_return QString(secret->value);
    // Copied now, because secret points into this object and must not be followed once the object
    // is gone.
    const QString entry = secret->entry;
    if (secret->reading) {
        // Another caller is asking the store already: take its answer.
        for (;;) {
            // The signal is shared by all stored secrets, so a name that does not match sends the
            // loop back to waiting. saveStoredSecret emits it too, so a save made meanwhile also
            // answers the waiting callers.
            const auto [changed, value] = co_await qCoro(this, &SettingService::storedSecretChanged);
            if (changed == entry)
                co_return value;
        }
    }
    // Set before the first wait on the store, so that a second caller takes the branch above
    // instead of asking again.
    secret->reading = true;
    // A different count after a wait means that saveStoredSecret ran in between.
    const quint64 saves = secret->saves;
    const QString inFile = readString(entry, {}).trimmed();
    // The store may answer after this service has gone (a short-lived one in a test): the frame
    // keeps the store, and nothing of this object is touched then.
    const std::shared_ptr<SecretStore> store = m_secrets;
    const QPointer<SettingService> alive(this);
    const SecretStore::ReadResult stored = co_await store->read(entry);
    if (!alive)
        co_return stored.value.trimmed();
    QString value = inFile;
    bool safe = false;
    // Skipped after a save: moving the old file text now would overwrite the newer value in the
    // store.
    if (saves == secret->saves) {
        setSecretStoreAvailable(stored.status != SecretStore::Status::Unavailable);
        if (stored.status == SecretStore::Status::Ok) {
            value = stored.value.trimmed();
            safe = true;
        } else if (stored.status == SecretStore::Status::NotFound && !inFile.isEmpty()) {
            // An older version wrote the value in the clear: move it into the credential store.
            safe = co_await store->write(entry, inFile) == SecretStore::Status::Ok;
            if (!alive)
                co_return inFile;
            setSecretStoreAvailable(safe);
        }
    }
    // Cleared only after the move, which is a second wait; the save count is therefore compared
    // once more below.
    secret->reading = false;
    if (saves != secret->saves) {
        // Saved while the store was asked: the saved value stands and the file holds none.
        co_return QString(secret->value);
    }
    // Order matters: the text leaves the file only when the store holds a value. With "abc" in the
    // file and no store entry, a successful write removes it from the file; a failed one leaves it
    // there, and "abc" is returned in both cases.
    if (safe && !inFile.isEmpty())
        settings().remove(entry);
    if (value.isEmpty())
        value = secret->fallback;
    // value and known are set before the signals, so a slot that asks for the secret gets it from
    // memory.
    secret->value = value;
    secret->known = true;
    Q_EMIT storedSecretChanged(entry, value);
    if (secret == &m_tmdbApiKey)
        Q_EMIT tmdbApiKeyChanged(value);
    co_return value;
}

// Memory and the signals are updated before the store is asked, so readers see the new value
// without waiting. The result tells whether the store took it; on false the value lasts only as
// long as this object.
QCoro::Task<bool> SettingService::saveStoredSecret(StoredSecret *secret, QString value)
{
    value = value.trimmed();
    // Tells a read that is waiting on the store to discard what it finds.
    ++secret->saves;
    // An empty value means reset: readers get the fallback, while the still empty value makes
    // keepSecret delete the entry.
    secret->value = value.isEmpty() ? secret->fallback : value;
    secret->known = true;
    const QString entry = secret->entry;
    settings().remove(entry);
    Q_EMIT storedSecretChanged(entry, secret->value);
    if (secret == &m_tmdbApiKey)
        Q_EMIT tmdbApiKeyChanged(secret->value);
    const QPointer<SettingService> alive(this);
    auto keeping = keepSecret(entry, value);
    // After this wait secret is not used again, since it may have gone with the service.
    const bool kept = co_await std::move(keeping);
    if (alive)
        setSecretStoreAvailable(kept);
    co_return kept;
}

QCoro::Task<bool> SettingService::keepSecret(const QString &entry, const QString &value)
{
    // The frame keeps the store: the write may end after this service has gone.
    const std::shared_ptr<SecretStore> store = m_secrets;
    // The parameters are references to the caller's strings, so they are copied before the first
    // wait.
    const QString name = entry;
    const QString text = value;
    SecretStore::Status status = SecretStore::Status::Ok;
    if (text.isEmpty()) {
        status = co_await store->remove(name);
        // An entry that was not there is already gone, which is what the caller asked for.
        if (status == SecretStore::Status::NotFound)
            status = SecretStore::Status::Ok;
    } else {
        status = co_await store->write(name, text);
    }
    co_return status == SecretStore::Status::Ok;
}
QString SettingService::defaultQuarkApiBase()
{
    return u"https://drive-pc.quark.cn/1/clouddrive"_s;
}
QString SettingService::defaultQuarkReferer()
{
    return u"https://pan.quark.cn/"_s;
}
QString SettingService::defaultQuarkDownloadDomains()
{
    return u"quark.cn"_s;
}
QString SettingService::getQuarkApiBase() const
{
    const QString v = readString(u"quark_api_base"_s, {}).trimmed();
    // Unlike the suggestion addresses further down, a blank text here gives the default, so saving
    // an empty text is a reset.
    return v.isEmpty() ? defaultQuarkApiBase() : v;
}
void SettingService::saveQuarkApiBase(const QString &value)
{
    write(u"quark_api_base"_s, value.trimmed());
}
QString SettingService::getQuarkReferer() const
{
    const QString v = readString(u"quark_referer"_s, {}).trimmed();
    return v.isEmpty() ? defaultQuarkReferer() : v;
}
void SettingService::saveQuarkReferer(const QString &value)
{
    write(u"quark_referer"_s, value.trimmed());
}
QString SettingService::getQuarkDownloadDomains() const
{
    const QString v = readString(u"quark_download_domains"_s, {}).trimmed();
    return v.isEmpty() ? defaultQuarkDownloadDomains() : v;
}
void SettingService::saveQuarkDownloadDomains(const QString &value)
{
    write(u"quark_download_domains"_s, value.trimmed());
}
QString SettingService::getTmdbApiBase() const
{
    const QString v = readString(u"tmdb_api_base"_s, {}).trimmed();
    return v.isEmpty() ? u"https://api.themoviedb.org"_s : v;
}
void SettingService::saveTmdbApiBase(const QString &value)
{
    write(u"tmdb_api_base"_s, value.trimmed());
}
QString SettingService::defaultSuggestMusicUrl()
{
    return u"https://c.y.qq.com/splcloud/fcgi-bin/smartbox_new.fcg"_s;
}
QString SettingService::defaultSuggestVideoUrl()
{
    return u"https://suggest.video.iqiyi.com/"_s;
}
QString SettingService::getSuggestMusicUrl() const
{
    // The default is used only for an absent key: a saved empty text stays empty.
    return readString(u"suggest_music_url"_s, defaultSuggestMusicUrl()).trimmed();
}
void SettingService::saveSuggestMusicUrl(const QString &value)
{
    write(u"suggest_music_url"_s, value.trimmed());
}
QString SettingService::getSuggestVideoUrl() const
{
    return readString(u"suggest_video_url"_s, defaultSuggestVideoUrl()).trimmed();
}
void SettingService::saveSuggestVideoUrl(const QString &value)
{
    write(u"suggest_video_url"_s, value.trimmed());
}
QString SettingService::defaultLibraryShareKey()
{
    // Every installation shares it, so that a text written by one reads in another.
    return u"Kp7dNe2xQa9TfRm4Lw8ZbVc3Hs6JgU1y"_s;
}
QString SettingService::getLibraryShareKey() const
{
    // Neither the getter nor the setter trims this text, so spaces at its ends are part of it.
    return readString(u"library_share_key"_s, defaultLibraryShareKey());
}
void SettingService::saveLibraryShareKey(const QString &value)
{
    write(u"library_share_key"_s, value);
}
QString SettingService::getLanIpProbeHost() const
{
    return readString(u"lan_ip_probe_host"_s, QString()).trimmed();
}
void SettingService::saveLanIpProbeHost(const QString &value)
{
    write(u"lan_ip_probe_host"_s, value.trimmed());
}
QString SettingService::getTvBoxDecryptApi() const
{
    return readString(u"tvbox_decrypt_api"_s, QString()).trimmed();
}
void SettingService::saveTvBoxDecryptApi(const QString &value)
{
    write(u"tvbox_decrypt_api"_s, value.trimmed());
}
QString SettingService::getTmdbImageProxy() const
{
    return readString(u"tmdb_image_proxy"_s, u"https://images.weserv.nl/"_s).trimmed();
}
void SettingService::saveTmdbImageProxy(const QString &value)
{
    write(u"tmdb_image_proxy"_s, value.trimmed());
}
QString SettingService::getTmdbImageHost() const
{
    // A blank host gives the default, whereas the image proxy above stays empty once it is saved
    // as empty.
    const QString v = readString(u"tmdb_image_host"_s, {}).trimmed();
    return v.isEmpty() ? u"https://image.tmdb.org"_s : v;
}
void SettingService::saveTmdbImageHost(const QString &value)
{
    write(u"tmdb_image_host"_s, value.trimmed());
}

ThemeModelBean SettingService::getThemeModel() const
{
    bool present = false;
    const auto obj = readObject(u"theme_model"_s, &present);
    // present needs no check: an empty object leads to the same default as a fresh bean. nullopt
    // means that the text could not be read as an object.
    return obj ? ThemeModelBean::fromJson(*obj) : ThemeModelBean{};
}

void SettingService::saveThemeModel(const ThemeModelBean &value)
{
    write(u"theme_model"_s, QString::fromUtf8(value.toJsonText()));
}

HomeSettingBean SettingService::getHomeSetting() const
{
    bool present = false;
    const auto obj = readObject(u"home_setting"_s, &present);
    // Without the present test an absent record would go through fromJson as an empty object and
    // show all 7 tabs, where the default bean shows 4.
    if (!obj || !present)
        return {};
    if (auto bean = HomeSettingBean::fromJson(*obj))
        return *bean;
    AppLogger::warning(u"设置值无效 => home_setting: a tab switch is not a boolean"_s);
    return {};
}

void SettingService::saveHomeSetting(const HomeSettingBean &value)
{
    write(u"home_setting"_s, QString::fromUtf8(value.toJsonText()));
    Q_EMIT homeSettingChanged(value);
}

VideoPlayerSettingBean SettingService::getVideoPlayerSetting() const
{
    bool present = false;
    const auto obj = readObject(u"video_player_setting"_s, &present);
    return obj ? VideoPlayerSettingBean::fromJson(*obj) : VideoPlayerSettingBean{};
}

void SettingService::saveVideoPlayerSetting(const VideoPlayerSettingBean &value)
{
    write(u"video_player_setting"_s, QString::fromUtf8(value.toJsonText()));
}

MusicPlayerSettingBean SettingService::getMusicPlayerSetting() const
{
    bool present = false;
    const auto obj = readObject(u"music_player_setting"_s, &present);
    return obj ? MusicPlayerSettingBean::fromJson(*obj) : MusicPlayerSettingBean{};
}

void SettingService::saveMusicPlayerSetting(const MusicPlayerSettingBean &value)
{
    // The speed is written as given; the limits 0.1 and 5.0 are applied when it is read.
    write(u"music_player_setting"_s, QString::fromUtf8(value.toJsonText()));
}

AudioPlayerSettingBean SettingService::getAudioPlayerSetting() const
{
    bool present = false;
    const auto obj = readObject(u"audio_player_setting"_s, &present);
    return obj ? AudioPlayerSettingBean::fromJson(*obj) : AudioPlayerSettingBean{};
}

void SettingService::saveAudioPlayerSetting(const AudioPlayerSettingBean &value)
{
    write(u"audio_player_setting"_s, QString::fromUtf8(value.toJsonText()));
}

SearchHistoryBean SettingService::getSearchHistory() const
{
    return SearchHistoryBean::fromJson(JsonUtil::toMap(QJsonValue(readString(u"search_history"_s, {}))));
}

void SettingService::saveSearchHistory(const SearchHistoryBean &value)
{
    write(u"search_history"_s, QString::fromUtf8(value.toJsonText()));
}

QString SettingService::musicPlayListPath() const
{
    return QDir(AppDirs::configDir()).filePath(u"music_play_list.json"_s);
}

DeferredFileWriter &SettingService::playListWriter() const
{
    if (!m_playListWriter) {
        m_playListWriter = std::make_unique<DeferredFileWriter>(musicPlayListPath(), kMusicPlayListSaveWindow);
        // The queue of an older version leaves the settings file once the file of its own is written.
        connect(m_playListWriter.get(), &DeferredFileWriter::written, this, [this](bool ok) {
            // Until a write succeeds the old key may be the only copy, and getMusicPlayListText
            // still falls back to it.
            if (ok && settings().contains(u"music_play_list"_s))
                settings().remove(u"music_play_list"_s);
        });
    }
    return *m_playListWriter;
}

QByteArray SettingService::getMusicPlayListText() const
{
    // A queue still waiting to be written is newer than the file, so it goes out first. The member
    // is tested directly so that a plain read does not create a writer.
    if (m_playListWriter && m_playListWriter->isBusy())
        m_playListWriter->flush();
    QFile file(musicPlayListPath());
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();
    return readString(u"music_play_list"_s, {}).toUtf8();
}

QJsonArray SettingService::getMusicPlayList() const
{
    const QByteArray text = getMusicPlayListText();
    if (text.trimmed().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // A failed parse gives a null document, which is no array either, so this one test covers both
    // errors.
    if (!doc.isArray()) {
        AppLogger::debug(u"getMusicPlayList error: "_s
                         + (error.error != QJsonParseError::NoError ? error.errorString()
                                                                    : u"expected a JSON array"_s));
        return {};
    }
    return doc.array();
}

void SettingService::saveMusicPlayListLater(DeferredFileWriter::Producer encode)
{
    playListWriter().schedule(std::move(encode));
}

void SettingService::saveMusicPlayList(const QJsonArray &items)
{
    // items is captured by value: the encoding may run after the caller has changed or dropped its
    // array.
    saveMusicPlayListLater([items] { return QJsonDocument(items).toJson(QJsonDocument::Compact); });
}

void SettingService::flushMusicPlayList() const
{
    if (m_playListWriter)
        m_playListWriter->flush();
}

QList<DanMuApiBean> SettingService::getDanMuApiList() const
{
    QList<DanMuApiBean> list = decodeList<DanMuApiBean>(readString(u"danmu_apis"_s, u"[]"_s),
                                                        u"getDanMuApiList error: "_s);
    const QString builtIn = defaultDanmakuEndpoint();
    // The comparison is exact, so the same address with a slash added stays. Saving does not
    // filter; a stored built-in entry is only hidden here.
    list.removeIf([&builtIn](const DanMuApiBean &b) { return b.url == builtIn; });
    return list;
}

void SettingService::saveDanMuApiList(const QList<DanMuApiBean> &list)
{
    write(u"danmu_apis"_s, encodeList(list));
}

QList<EpgApiBean> SettingService::getEpgApiList() const
{
    return decodeList<EpgApiBean>(readString(u"epg_apis"_s, {}), u"getEpgApiList error: "_s);
}

void SettingService::saveEpgApiList(const QList<EpgApiBean> &list)
{
    write(u"epg_apis"_s, encodeList(list));
}

QList<CmsParseApiBean> SettingService::getCmsParseApiList() const
{
    const QString text = readString(u"cms_parse_apis"_s, {});
    // Empty text is what an unset key gives, and decodeList would log it as an error.
    if (text.isEmpty())
        return {};
    return decodeList<CmsParseApiBean>(text, u"getCmsParseApiList error: "_s);
}

void SettingService::saveCmsParseApiList(const QList<CmsParseApiBean> &list)
{
    write(u"cms_parse_apis"_s, encodeList(list));
}

void SettingService::publishAiSetting(const AiSettingBean &value)
{
    m_aiSetting = value;
    Q_EMIT aiSettingChanged(value);
}

// The key comes from the first of these that has one: the session key, the credential store, the
// JSON record in the file. The store is asked only if the record exists and decodes to an object.
// Reading also publishes the result, so a slot on aiSettingChanged that calls this again would
// start another round.
QCoro::Task<AiSettingBean> SettingService::getAiSetting()
{
    AiSettingBean bean;
    const QString text = readString(u"ai_setting"_s, {});
    if (!text.isEmpty()) {
        QString error;
        const QJsonValue v = decode(text, &error);
        if (v.isObject()) {
            bean = AiSettingBean::fromJson(v.toObject());
            // Kept apart from bean.aiKey, which may be replaced by the store's key: it tells below
            // whether the file still has a copy to remove.
            const QString keyInJson = bean.aiKey;
            // The store may answer after this service has gone: the frame keeps the store.
            const std::shared_ptr<SecretStore> store = m_secrets;
            const QPointer<SettingService> alive(this);
            const SecretStore::ReadResult stored = co_await store->read(kAiKeyEntry);
            if (!alive)
                co_return bean;
            setSecretStoreAvailable(stored.status != SecretStore::Status::Unavailable);
            bool keySafe = false;
            // The store's key wins over one in the file, which may then be dropped. If the store
            // is unavailable, the key from the file serves and the file is left alone.
            if (stored.status == SecretStore::Status::Ok) {
                bean.aiKey = stored.value;
                keySafe = true;
            } else if (stored.status == SecretStore::Status::NotFound && !keyInJson.isEmpty()) {
                // An older version wrote the key in the clear: move it into the credential store,
                // and drop it from the file only once the store holds it.
                const SecretStore::Status moved = co_await store->write(kAiKeyEntry, keyInJson);
                if (!alive)
                    co_return bean;
                keySafe = moved == SecretStore::Status::Ok;
                setSecretStoreAvailable(keySafe);
            }
            // toJsonText() leaves the key out, so rewriting the record is what removes it from the
            // file.
            if (keySafe && !keyInJson.isEmpty())
                write(u"ai_setting"_s, QString::fromUtf8(bean.toJsonText()));
        } else {
            // The stored text may hold the key: never log it.
            AppLogger::debug(u"getAiSetting error: "_s + (error.isEmpty() ? u"expected a JSON object"_s : error));
        }
    }
    // A key saved in this run that no store kept serves until the run ends.
    if (m_aiSessionKey)
        bean.aiKey = *m_aiSessionKey;
    publishAiSetting(bean);
    co_return bean;
}

QCoro::Task<bool> SettingService::saveAiSetting(AiSettingBean value)
{
    publishAiSetting(value);
    // What the file holds now: a key an older version wrote there, kept while no store takes it.
    QString keyInFile;
    {
        QString error;
        // Read before the wait and before either write below, both of which replace the record.
        // Without a record the key stays empty.
        const QJsonValue v = decode(readString(u"ai_setting"_s, {}), &error);
        if (v.isObject())
            keyInFile = JsonUtil::getString(v.toObject(), kAiKeyEntry);
    }
    const QString key = value.aiKey;
    const QPointer<SettingService> alive(this);
    auto keeping = keepSecret(kAiKeyEntry, key);
    const bool inStore = co_await std::move(keeping);
    if (!alive)
        co_return inStore;
    setSecretStoreAvailable(inStore);
    if (inStore) {
        // The store's copy is current now; a leftover session key would override it in
        // getAiSetting.
        m_aiSessionKey.reset();
        write(u"ai_setting"_s, QString::fromUtf8(value.toJsonText()));
        co_return true;
    }
    // No credential store: an unchanged key stays where it was; a new one serves this run only
    // and never goes into the file.
    const bool stillInFile = !key.isEmpty() && key == keyInFile;
    // Example with no store and "k1" in the file: saving "k1" leaves it there; saving "k2" puts it
    // in the session key and removes "k1" from the file. An empty key also becomes a session key,
    // so it hides an older key that the store could not delete.
    if (stillInFile)
        m_aiSessionKey.reset();
    else
        m_aiSessionKey = key;
    write(u"ai_setting"_s, stillInFile ? aiSettingTextKeepingKey(value) : QString::fromUtf8(value.toJsonText()));
    // False only for a new key that will be gone after this run.
    co_return key.isEmpty() || stillInFile;
}

void SettingService::setSecretStoreAvailable(bool available)
{
    // The flag follows the latest answer, while the warning is logged once per service object
    // however often the state changes.
    m_secretStoreAvailable = available;
    if (!available && !m_storeWarned) {
        m_storeWarned = true;
        AppLogger::warning(u"凭据存储不可用"_s);
    }
}
