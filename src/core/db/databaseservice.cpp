#include "core/db/databaseservice.h"

#include "core/db/databasekeystore.h"
#include "core/log/applogger.h"
#include "core/platform/appdirs.h"

#include <QDir>

#include <stdexcept>

using namespace Qt::StringLiterals;

DatabaseService::DatabaseService()
    : DatabaseService(Options{})
{
}

DatabaseService::DatabaseService(Options options)
    : m_options(std::move(options))
{
}

QString DatabaseService::directory() const
{
    return m_options.directory.isEmpty() ? AppDirs::dataDir() : m_options.directory;
}

QString DatabaseService::path() const
{
    return QDir(directory()).filePath(AppDatabase::fileName());
}

QString DatabaseService::keyFilePath() const
{
    return QDir(directory()).filePath(AppDatabase::fileName() + u".key"_s);
}

QCoro::Task<> DatabaseService::init()
{
    QDir().mkpath(directory());
    DatabaseKeyStore::Options ko;
    ko.service = m_options.keychainService;
    ko.key = m_options.keychainKey;
    ko.keyFile = keyFilePath();
    ko.useCredentialStore = m_options.useCredentialStore;
    DatabaseKeyStore keys(ko);
    auto loading = keys.loadOrCreate();
    const DbResult<QByteArray> key = co_await std::move(loading);
    if (!key.ok()) {
        m_error = key.error();
        AppLogger::error(u"db err=> "_s + m_error);
        throw std::runtime_error(m_error.toStdString());
    }
    auto opening = m_database.open(path(), key.value());
    const DbResult<bool> opened = co_await std::move(opening);
    if (!opened.ok()) {
        m_error = opened.error();
        throw std::runtime_error(m_error.toStdString());
    }
    m_error.clear();
}

void DatabaseService::onClose()
{
    m_database.close();
}
