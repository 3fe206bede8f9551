#pragma once

#include "library/driver/basedriver.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

// Makes and caches the driver of each library. Drivers are shared-owned: one dropped by clear()
// while a request of it runs stays alive until that request ends.
class DriverManager : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<std::shared_ptr<BaseDriver>(DriverContext)>;

    explicit DriverManager(QObject *parent = nullptr);

    // The table from type code to constructor; filled by the built-in driver table.
    void registerDriver(int type, Factory factory);
    bool hasFactory(int type) const { return m_factories.count(type) > 0; }

    // type_id_url_account_password, "null" for unset values.
    static QString buildKey(const LibraryBean &library);
    // The key as logged: no password, and no cookie text for the cookie drives.
    static QString buildLogKey(const LibraryBean &library);

    // The library's driver, built on first use; null for a type code without a driver.
    std::shared_ptr<BaseDriver> getDriver(const LibraryBean &library);
    // Drops the cached driver and builds a new one.
    std::shared_ptr<BaseDriver> refreshDriver(const LibraryBean &library);
    // Closes every HTTP client (through the hook) and drops every driver.
    void clear();
    // Called by clear() before the drivers are dropped (the HTTP client factory closes its clients).
    void setClearHook(std::function<void()> hook) { m_clearHook = std::move(hook); }
    // How drivers store their library after a login; handed to every driver made afterwards.
    void setLibrarySaver(std::function<void(const LibraryBean &)> saver) { m_saver = std::move(saver); }
    // How drivers store their own keys of the record (a cookie, id maps); handed to every driver
    // made afterwards.
    void setLibraryStateSaver(std::function<void(const LibraryStatePatch &)> saver) { m_stateSaver = std::move(saver); }

    qsizetype size() const { return m_drivers.size(); }

Q_SIGNALS:
    void cleared();

private:
    std::map<int, Factory> m_factories;
    QHash<QString, std::shared_ptr<BaseDriver>> m_drivers;
    std::function<void()> m_clearHook;
    std::function<void(const LibraryBean &)> m_saver;
    std::function<void(const LibraryStatePatch &)> m_stateSaver;
};
