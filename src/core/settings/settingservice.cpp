#include "core/settings/settingservice.h"

#include "core/json/jsonutil.h"
#include "core/platform/appdirs.h"
#include "core/platform/tvmode.h"

#include <QDir>

using namespace Qt::StringLiterals;

SettingService::SettingService(QObject *parent)
    : QObject(parent)
{
}

SettingService::~SettingService() = default;

QCoro::Task<> SettingService::init()
{
    m_store = std::make_unique<QSettings>(QDir(AppDirs::configDir()).filePath(u"tavolen.ini"_s),
                                          QSettings::IniFormat);
    const bool force = JsonUtil::toBool(JsonUtil::fromVariant(m_store->value(u"is_tv_force"_s)), false);
    if (!TvMode::isTvMode())
        TvMode::setTvMode(force);
    co_return;
}

bool SettingService::isTvMode() const
{
    return TvMode::isTvMode();
}
