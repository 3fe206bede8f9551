#pragma once

#include "core/settings/deferredfilewriter.h"
#include "core/settings/settingbeans.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QObject>
#include <QSettings>

#include <chrono>
#include <memory>
#include <optional>

class SecretStore;

// Keys of the 115 drive's settings.
namespace Drive115Setting {
inline const QString appVersionHost = QStringLiteral("drive115_app_version_host");
inline const QString passportHost = QStringLiteral("drive115_passport_host");
inline const QString webApiHost = QStringLiteral("drive115_web_api_host");
inline const QString proApiHost = QStringLiteral("drive115_pro_api_host");
// Domains whose hosts get the cookie besides the four service hosts (the download servers):
// separated by ",", ";" or blanks.
inline const QString downloadDomains = QStringLiteral("drive115_download_domains");
// 144 bytes, 288 hexadecimal digits.
inline const QString keyTable = QStringLiteral("drive115_key_table");
// 12 bytes, 24 hexadecimal digits.
inline const QString xorKey = QStringLiteral("drive115_xor_key");
// The RSA modulus of the download-address service: 256 hexadecimal digits (1024 bits).
inline const QString rsaModulus = QStringLiteral("drive115_rsa_modulus");
} // namespace Drive115Setting

// Typed access to the key-value settings store (an INI file in the config directory).
// Getters answer the key's default when the key is absent, and also when the stored value is
// damaged (logged once per read). Savers update the cached field first, then write the key.
class SettingService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool aiUse READ aiUse NOTIFY aiSettingChanged)
public:
    // The base address of the public danmaku API that lists never carry as an entry.
    static QString defaultDanmakuEndpoint();

    // `secrets` holds the AI key; a store of its own is made when none is given.
    explicit SettingService(QObject *parent = nullptr);
    explicit SettingService(std::shared_ptr<SecretStore> secrets, QObject *parent = nullptr);
    ~SettingService() override;

    // Opens the store and loads the cached values; folds "is_tv_force" into the TV flag.
    // Fails when the settings file cannot be read.
    QCoro::Task<> init();

    // The program's TV flag, the one every page reads: the host's answer to the TV check, with
    // "is_tv_force" folded in by init().
    bool isTvMode() const { return m_tvMode; }
    // The host's answer, given before init() (tests also set the flag here).
    void setTvMode(bool tv) { m_tvMode = tv; }
    QSettings *store() const { return &settings(); }
    // The value of "always_on_top" read at start, for the window.
    bool alwaysOnTopAtStart() const { return m_alwaysOnTopAtStart; }

    // Hot values, kept equal to their keys; read without touching the store.
    bool isHardware() const { return m_isHardware; }
    QString playerType() const { return m_playerType; }
    bool isHttpsVerify() const { return m_isHttpsVerify; }
    bool isHttp2Enable() const { return m_isHttp2Enable; }
    bool isVideoCacheStream() const { return m_isVideoCacheStream; }
    double volume() const { return m_volume; }
    const AiSettingBean &aiSetting() const { return m_aiSetting; }
    bool aiUse() const { return m_aiSetting.isUse; }

    bool getAlwaysOnTop() const;
    void saveAlwaysOnTop(bool value);
    QString getAppLanguage() const;
    void saveAppLanguage(const QString &code);
    bool getAutoPlay() const;
    void saveAutoPlay(bool value);
    bool getEmbyTranscoding() const;
    void saveEmbyTranscoding(bool value);
    bool getJellyfinTranscoding() const;
    void saveJellyfinTranscoding(bool value);
    // The FeiNiu client's request-signing secret ("feiniu_sign_secret") and application key
    // ("feiniu_app_key"); empty until configured. Never logged. Both live in the credential store
    // and are read and saved as the TMDB key is (below): the getters await the one read of the
    // run, the plain accessors answer what is known so far.
    QCoro::Task<QString> getFeiNiuSignSecret();
    QString feiNiuSignSecret() const { return m_feiNiuSignSecret.value; }
    QCoro::Task<bool> saveFeiNiuSignSecret(QString value);
    QCoro::Task<QString> getFeiNiuAppKey();
    QString feiNiuAppKey() const { return m_feiNiuAppKey.value; }
    QCoro::Task<bool> saveFeiNiuAppKey(QString value);
    // The 115 drive's settings by key (Drive115Setting): the hosts of its services and the fixed
    // parameters of its download-address cipher as hexadecimal text. A value saved blank reads the
    // default the drive's service expects; an unknown key reads empty.
    QString getDrive115Setting(const QString &key) const;
    void saveDrive115Setting(const QString &key, const QString &value);
    static QString drive115Default(const QString &key);
    bool getAutoFullScreen() const;
    void saveAutoFullScreen(bool value);
    bool getHardware();
    void saveHardware(bool value);
    bool getHttp2Enable();
    void saveHttp2Enable(bool value);
    bool getHttpsVerify();
    void saveHttpsVerify(bool value);
    bool getReadId3() const;
    void saveReadId3(bool value);
    bool getTeenMode() const;
    void saveTeenMode(bool value);
    bool getTvForce() const;
    void saveTvForce(bool value);
    bool getVideoCacheStream();
    void saveVideoCacheStream(bool value);

    int getLibraryAudiobookChoose() const;
    void saveLibraryAudiobookChoose(int id);
    int getLibraryFolderChoose() const;
    void saveLibraryFolderChoose(int id);
    int getLibraryLiveChoose() const;
    void saveLibraryLiveChoose(int id);
    int getLibraryMusicChoose() const;
    void saveLibraryMusicChoose(int id);
    int getLibraryVodChoose() const;
    void saveLibraryVodChoose(int id);
    int getMusicPlayListIndex() const;
    void saveMusicPlayListIndex(int index);
    int getShowUpdateCode() const;
    // The bound of the decoded pictures held in memory, in MiB (kImageCacheDefaultMib when
    // absent, damaged or not above 0).
    int getImageMemoryCacheMib() const;
    void saveShowUpdateCode(int code);
    // "matomo_opt_out": the user's refusal of the start statistics; the program never resets it.
    bool getStatsOptOut() const;
    void saveStatsOptOut(bool optOut);

    // "MPV", "EXO", "AV" or "MDK"; any other stored text reads "AV" in TV mode, else "MPV".
    QString getPlayerType();
    void savePlayerType(const QString &type);
    // 0..100; saving clamps.
    double getVolume();
    void saveVolume(double value);
    double getWindowHeight() const;
    void saveWindowHeight(double value);
    double getWindowWidth() const;
    void saveWindowWidth(double value);
    QString getTeenagerPwd() const;
    void saveTeenagerPwd(const QString &value);
    // Quark drive: the API base address ("quark_api_base"), the web address sent as Referer
    // ("quark_referer") and the download domains that get the drive's cookie besides those two
    // hosts ("quark_download_domains", separated by ","). A value saved blank reads its default.
    QString getQuarkApiBase() const;
    void saveQuarkApiBase(const QString &value);
    QString getQuarkReferer() const;
    void saveQuarkReferer(const QString &value);
    QString getQuarkDownloadDomains() const;
    void saveQuarkDownloadDomains(const QString &value);
    static QString defaultQuarkApiBase();
    static QString defaultQuarkReferer();
    static QString defaultQuarkDownloadDomains();
    // TMDB: the API key ("tmdb_api_key") lives in the credential store; while none is stored it
    // reads the build's key (setTmdbApiKeyDefault; empty when the build has none, and while empty
    // no request is sent); the API root ("tmdb_api_base"), the image proxy ("tmdb_image_proxy";
    // empty loads images from the host directly) and the image host ("tmdb_image_host") are plain
    // settings. A value saved empty reads its default, except the key and the proxy.
    //
    // The key is read from the credential store once per run (callers at the same time share that
    // read); a key an older version left in the settings file is moved into the store and removed
    // from the file. Without a credential store a key still in the file is used and stays there.
    QCoro::Task<QString> getTmdbApiKey();
    // The key as last read or saved; empty before the first read.
    QString tmdbApiKey() const { return m_tmdbApiKey.value; }
    // Keeps the key in the credential store only (an empty key removes the entry) and drops any copy
    // from the settings file. Answers false when the store could not keep it: the key then serves
    // this run only.
    QCoro::Task<bool> saveTmdbApiKey(QString value);
    // The key read while none is stored (saving an empty key goes back to it). Set before the
    // first read; never written to the settings file nor the credential store.
    void setTmdbApiKeyDefault(const QString &key) { m_tmdbApiKey.fallback = key.trimmed(); }
    QString getTmdbApiBase() const;
    void saveTmdbApiBase(const QString &value);
    // The search-suggestion endpoints (full addresses); blank turns that kind's suggestions off.
    QString getSuggestMusicUrl() const;
    void saveSuggestMusicUrl(const QString &value);
    QString getSuggestVideoUrl() const;
    void saveSuggestVideoUrl(const QString &value);
    static QString defaultSuggestMusicUrl();
    static QString defaultSuggestVideoUrl();
    // The key of the library share text (32 ASCII characters for AES-256), read as stored: a
    // value of another length makes every share text fail to write and read. Never logged.
    QString getLibraryShareKey() const;
    void saveLibraryShareKey(const QString &value);
    static QString defaultLibraryShareKey();
    // The host whose route tells the local address shown for LAN sharing ("lan_ip_probe_host"):
    // empty (the default) leaves the choice to the interface list.
    QString getLanIpProbeHost() const;
    void saveLanIpProbeHost(const QString &value);
    // The base address of the TvBox link-decryption service ("tvbox_decrypt_api"): empty (the
    // default) sends no link anywhere.
    QString getTvBoxDecryptApi() const;
    void saveTvBoxDecryptApi(const QString &value);
    QString getTmdbImageProxy() const;
    void saveTmdbImageProxy(const QString &value);
    QString getTmdbImageHost() const;
    void saveTmdbImageHost(const QString &value);

    ThemeModelBean getThemeModel() const;
    void saveThemeModel(const ThemeModelBean &value);
    HomeSettingBean getHomeSetting() const;
    void saveHomeSetting(const HomeSettingBean &value);
    VideoPlayerSettingBean getVideoPlayerSetting() const;
    void saveVideoPlayerSetting(const VideoPlayerSettingBean &value);
    MusicPlayerSettingBean getMusicPlayerSetting() const;
    void saveMusicPlayerSetting(const MusicPlayerSettingBean &value);
    AudioPlayerSettingBean getAudioPlayerSetting() const;
    void saveAudioPlayerSetting(const AudioPlayerSettingBean &value);
    SearchHistoryBean getSearchHistory() const;
    void saveSearchHistory(const SearchHistoryBean &value);
    // The saved music queue ("music_play_list"): JSON array text in a file of its own beside the
    // settings file ("music_play_list.json", mode 0600), so that a long queue neither slows every
    // other setting's write nor is written on the UI thread. While that file is missing, the
    // key an older version kept in the settings file is read.
    // The saved text (a save still waiting is written first); empty when none is saved.
    QByteArray getMusicPlayListText() const;
    // The saved queue as the items' JSON objects; a text that is no JSON array is logged
    // ("getMusicPlayList error: ") and reads as empty.
    QJsonArray getMusicPlayList() const;
    // Queues the queue's text, made by `encode` on a worker, to replace the saved one. Saves
    // within one second are coalesced (the last wins); the file is replaced whole.
    void saveMusicPlayListLater(DeferredFileWriter::Producer encode);
    void saveMusicPlayList(const QJsonArray &items);
    // Blocks until the last save of the queue is in its file (at quit).
    void flushMusicPlayList() const;
    // A save of the queue waits for its window or is being written.
    bool isSavingMusicPlayList() const { return m_playListWriter && m_playListWriter->isBusy(); }
    QString musicPlayListPath() const;
    static constexpr std::chrono::milliseconds kMusicPlayListSaveWindow{1000};

    QList<DanMuApiBean> getDanMuApiList() const;
    void saveDanMuApiList(const QList<DanMuApiBean> &list);
    QList<EpgApiBean> getEpgApiList() const;
    void saveEpgApiList(const QList<EpgApiBean> &list);
    QList<CmsParseApiBean> getCmsParseApiList() const;
    void saveCmsParseApiList(const QList<CmsParseApiBean> &list);

    // Reads "ai_setting" with its key from the credential store; a key an older version left in
    // the JSON is moved into the store (the JSON loses it only once the store holds it). Without
    // a credential store the key in the JSON serves and stays there; a key saved in this run
    // serves from memory.
    QCoro::Task<AiSettingBean> getAiSetting();
    // Stores the record; the key goes to the credential store only. Without a store a key that
    // the file already held stays there, and a new key serves this run only: the answer is then
    // false (true when the key is empty or kept).
    QCoro::Task<bool> saveAiSetting(AiSettingBean value);
    // Whether the last read or write reached the credential store.
    bool secretStoreAvailable() const { return m_secretStoreAvailable; }

Q_SIGNALS:
    void httpsVerifyChanged(bool value);
    void http2EnableChanged(bool value);
    void alwaysOnTopChanged(bool value);
    void aiSettingChanged(const AiSettingBean &value);
    // saveHomeSetting stored `value` (also when it equals the stored one).
    void homeSettingChanged(const HomeSettingBean &value);
    // The TMDB key was read or saved; `value` is never to be logged.
    void tmdbApiKeyChanged(const QString &value);
    // A secret of the credential store (its entry name) was read or saved; never to be logged.
    void storedSecretChanged(const QString &entry, const QString &value);

private:
    QSettings &settings() const;
    bool readBool(const QString &key, bool def) const;
    int readInt(const QString &key, int def) const;
    double readDouble(const QString &key, double def) const;
    QString readString(const QString &key, const QString &def) const;
    // The decoded object under `key`; nullopt (and logged) when the text is there but no object.
    std::optional<QJsonObject> readObject(const QString &key, bool *present) const;
    void write(const QString &key, const QVariant &value);
    void publishAiSetting(const AiSettingBean &value);
    // Records whether the credential store answered; the first refusal of the run is logged.
    void setSecretStoreAvailable(bool available);
    // Writes `value` under `entry` in the credential store, or removes the entry when `value` is
    // empty; true when the store did so.
    QCoro::Task<bool> keepSecret(const QString &entry, const QString &value);

    // A secret of the credential store whose settings-file key of older versions is the same name.
    struct StoredSecret
    {
        QString entry;
        QString value;
        QString fallback{};   // the value while none is stored
        bool known = false;   // read or saved in this run
        bool reading = false; // a read of the store is under way
        quint64 saves = 0;    // saves so far: a read that a save overtook keeps the saved value
    };
    // Read once per run (callers at the same time share that read); a value still in the settings
    // file is moved into the store and removed from the file.
    QCoro::Task<QString> readStoredSecret(StoredSecret *secret);
    QCoro::Task<bool> saveStoredSecret(StoredSecret *secret, QString value);

    DeferredFileWriter &playListWriter() const;

    mutable std::unique_ptr<QSettings> m_store;
    mutable std::unique_ptr<DeferredFileWriter> m_playListWriter;
    std::shared_ptr<SecretStore> m_secrets;
    bool m_isHardware = true;
    bool m_tvMode = false;
    QString m_playerType = QStringLiteral("MPV");
    bool m_isHttpsVerify = true;
    bool m_isHttp2Enable = false;
    bool m_isVideoCacheStream = true;
    double m_volume = 100.0;
    bool m_alwaysOnTopAtStart = false;
    AiSettingBean m_aiSetting;
    StoredSecret m_tmdbApiKey{QStringLiteral("tmdb_api_key"), {}};
    StoredSecret m_feiNiuSignSecret{QStringLiteral("feiniu_sign_secret"), {}};
    StoredSecret m_feiNiuAppKey{QStringLiteral("feiniu_app_key"), {}};
    bool m_secretStoreAvailable = true;
    bool m_storeWarned = false;
    // The AI key saved in this run while no credential store took it.
    std::optional<QString> m_aiSessionKey;
};
