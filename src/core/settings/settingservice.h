#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSettings>

#include <memory>

// Typed access to the key-value settings store (an INI file in the config directory).
// Getters answer the key's default when it is absent; savers update the cached field first.
class SettingService : public QObject
{
    Q_OBJECT
public:
    explicit SettingService(QObject *parent = nullptr);
    ~SettingService() override;

    // Loads the stored values and folds "is_tv_force" into the TV flag.
    QCoro::Task<> init();

    bool isTvMode() const;
    QSettings *store() const { return m_store.get(); }

    // Hot values, kept equal to their keys; read without touching the store.
    bool isHardware() const { return m_isHardware; }
    QString playerType() const { return m_playerType; }
    bool isHttpsVerify() const { return m_isHttpsVerify; }
    bool isHttp2Enable() const { return m_isHttp2Enable; }
    bool isVideoCacheStream() const { return m_isVideoCacheStream; }
    double volume() const { return m_volume; }

    QString getAppLanguage() const;
    void saveAppLanguage(const QString &code);

    bool getHardware();
    void saveHardware(bool value);
    // "MPV", "EXO", "AV" or "MDK"; any other stored text reads "AV" in TV mode, else "MPV".
    QString getPlayerType();
    void savePlayerType(const QString &type);
    // 0..100; saving clamps.
    double getVolume();
    void saveVolume(double value);

    bool getHttpsVerify();
    void saveHttpsVerify(bool value);
    bool getHttp2Enable();
    void saveHttp2Enable(bool value);

Q_SIGNALS:
    // Emitted when the certificate check or HTTP/2 setting is saved with a new value.
    void httpsVerifyChanged(bool value);
    void http2EnableChanged(bool value);

private:
    QSettings &settings() const;

    std::unique_ptr<QSettings> m_store;
    bool m_isHardware = true;
    QString m_playerType = QStringLiteral("MPV");
    bool m_isHttpsVerify = true;
    bool m_isHttp2Enable = false;
    bool m_isVideoCacheStream = true;
    double m_volume = 100.0;
};
