#include "core/settings/settingservice.h"

#include "core/json/jsonutil.h"
#include "core/platform/appdirs.h"
#include "core/platform/tvmode.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

SettingService::SettingService(QObject *parent)
    : QObject(parent)
{
}

SettingService::~SettingService() = default;

QSettings &SettingService::settings() const
{
    if (!m_store)
        const_cast<SettingService *>(this)->m_store = std::make_unique<QSettings>(
            QDir(AppDirs::configDir()).filePath(u"tavolen.ini"_s), QSettings::IniFormat);
    return *m_store;
}

QCoro::Task<> SettingService::init()
{
    settings();
    const bool force = JsonUtil::toBool(JsonUtil::fromVariant(m_store->value(u"is_tv_force"_s)), false);
    if (!TvMode::isTvMode())
        TvMode::setTvMode(force);
    m_isHttpsVerify = getHttpsVerify();
    m_isHttp2Enable = getHttp2Enable();
    co_return;
}

bool SettingService::isTvMode() const
{
    return TvMode::isTvMode();
}

QString SettingService::getAppLanguage() const
{
    const QString v = settings().value(u"app_language"_s).toString();
    return v.isEmpty() ? u"zh_CN"_s : v;
}

void SettingService::saveAppLanguage(const QString &code)
{
    settings().setValue(u"app_language"_s, code);
}

bool SettingService::getHttpsVerify()
{
    m_isHttpsVerify = JsonUtil::toBool(JsonUtil::fromVariant(settings().value(u"is_https_verify"_s)), true);
    return m_isHttpsVerify;
}

void SettingService::saveHttpsVerify(bool value)
{
    const bool changed = value != m_isHttpsVerify;
    m_isHttpsVerify = value;
    settings().setValue(u"is_https_verify"_s, value);
    if (changed)
        Q_EMIT httpsVerifyChanged(value);
}

bool SettingService::getHttp2Enable()
{
    m_isHttp2Enable = JsonUtil::toBool(JsonUtil::fromVariant(settings().value(u"is_http2_enable"_s)), false);
    return m_isHttp2Enable;
}

void SettingService::saveHttp2Enable(bool value)
{
    const bool changed = value != m_isHttp2Enable;
    m_isHttp2Enable = value;
    settings().setValue(u"is_http2_enable"_s, value);
    if (changed)
        Q_EMIT http2EnableChanged(value);
}

bool SettingService::getHardware()
{
    m_isHardware = JsonUtil::toBool(JsonUtil::fromVariant(settings().value(u"is_hardware"_s)), true);
    return m_isHardware;
}

void SettingService::saveHardware(bool value)
{
    m_isHardware = value;
    settings().setValue(u"is_hardware"_s, value);
}

QString SettingService::getPlayerType()
{
    QString type = settings().value(u"player_type"_s, u"MPV"_s).toString();
    static const QStringList known{u"MPV"_s, u"EXO"_s, u"AV"_s, u"MDK"_s};
    if (!known.contains(type))
        type = TvMode::isTvMode() ? u"AV"_s : u"MPV"_s;
    m_playerType = type;
    return type;
}

void SettingService::savePlayerType(const QString &type)
{
    m_playerType = type;
    settings().setValue(u"player_type"_s, type);
}

double SettingService::getVolume()
{
    m_volume = JsonUtil::toDouble(JsonUtil::fromVariant(settings().value(u"volume"_s)), 100.0);
    return m_volume;
}

void SettingService::saveVolume(double value)
{
    m_volume = std::clamp(value, 0.0, 100.0);
    settings().setValue(u"volume"_s, m_volume);
}
