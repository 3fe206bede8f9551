/*
 * Creates drivers on demand through the factory registered for a library's type and shares each
 * one among callers with the same record values. getDriver looks in the cache first, so factories
 * have to be registered before their type is asked for. refreshDriver replaces one driver, and
 * clear drops them all.
 */
#include "library/driver/drivermanager.h"

#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "library/records/librarytype.h"

using namespace Qt::StringLiterals;

namespace {

QString part(const std::optional<QString> &v)
{
    return v ? *v : u"null"_s;
}

QString part(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : u"null"_s;
}

QString part(const std::optional<int> &v)
{
    return v ? QString::number(*v) : u"null"_s;
}

bool isCookieDrive(const LibraryBean &library)
{
    return library.typeCode() == LibraryType::Quark || library.typeCode() == LibraryType::Drive115;
}

} // namespace

DriverManager::DriverManager(QObject *parent)
    : QObject(parent)
{
}

void DriverManager::registerDriver(int type, Factory factory)
{
    m_factories[type] = std::move(factory);
}

// Account and password belong to the key, so changed credentials lead to a new driver. Unset
// fields read "null". The result holds the password; log lines use buildLogKey.
QString DriverManager::buildKey(const LibraryBean &library)
{
    return QStringList{part(library.type), part(library.id), part(library.url), part(library.account),
                       part(library.password)}
        .join(u'_');
}

QString DriverManager::buildLogKey(const LibraryBean &library)
{
    // The account of the cookie drives is the whole cookie: never log it.
    const QString account = isCookieDrive(library) && library.account ? u"***"_s : part(library.account);
    return QStringList{part(library.type), part(library.id), Redact::url(part(library.url)), account}.join(u'_');
}

std::shared_ptr<BaseDriver> DriverManager::getDriver(const LibraryBean &library)
{
    const QString key = buildKey(library);
    if (auto it = m_drivers.constFind(key); it != m_drivers.constEnd())
        return it.value();
    AppLogger::info(u"不存在驱动缓存 => "_s + buildLogKey(library));
    const auto factory = m_factories.find(library.typeCode());
    if (factory == m_factories.end()) {
        AppLogger::error(u"不支持的库类型: "_s + part(library.type));
        return nullptr;
    }
    // The driver works on its own copy of the record and of the save callbacks, so later changes
    // to either do not reach a cached driver.
    std::shared_ptr<BaseDriver> driver = factory->second(DriverContext{std::make_shared<LibraryBean>(library), m_saver,
                                                                       m_stateSaver});
    // A factory's null result is not cached, so the next call tries again.
    if (driver)
        m_drivers.insert(key, driver);
    return driver;
}

// Only the cache lets go of the old driver; callers still holding it keep it alive.
std::shared_ptr<BaseDriver> DriverManager::refreshDriver(const LibraryBean &library)
{
    m_drivers.remove(buildKey(library));
    return getDriver(library);
}

void DriverManager::clear()
{
    // The hook runs while the drivers are still cached, the signal once they are gone.
    if (m_clearHook)
        m_clearHook();
    m_drivers.clear();
    Q_EMIT cleared();
}
