/*
 * Gets the database key and opens the database with it at start-up, and closes it at the end.
 * init() runs in a fixed order: find the keys, create one only if none was found and nothing
 * forbids it, open the file, then settle where the key is kept. Both files sit in the directory
 * named by the options or, if that is empty, in the application data directory.
 */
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

// Keeps the reason in m_error before throwing, so error() still answers after the exception is
// gone.
void DatabaseService::fail(const QString &error)
{
    m_error = error;
    throw std::runtime_error(m_error.toStdString());
}

QCoro::Task<> DatabaseService::init()
{
    QDir().mkpath(directory());
    DatabaseKeyStore::Options ko;
    ko.service = m_options.keychainService;
    ko.key = m_options.keychainKey;
    ko.keyFile = keyFilePath();
    ko.useCredentialStore = m_options.useCredentialStore;
    ko.storeTimeoutMs = m_options.storeTimeoutMs;
    DatabaseKeyStore keys(ko);
    auto finding = keys.find();
    const DatabaseKeyStore::Found found = co_await std::move(finding);
    QList<QByteArray> candidates = found.candidates();
    if (candidates.isEmpty()) {
        // A database that holds encrypted data has its key somewhere: a new one would never open it.
        QString error;
        if (AppDatabase::holdsEncryptedData(path()))
            error = u"no key for the encrypted database "_s + path() + u" ("_s + found.whyNone()
                    + u"); the file is left as it is"_s;
        else if (found.forbidsNewKey())
            error = found.whyNone();
        if (!error.isEmpty()) {
            AppLogger::error(u"db err=> "_s + error);
            fail(error);
        }
        // create() returns the key only after storing it, so nothing gets encrypted with a key
        // that is kept nowhere.
        auto creating = keys.create(found);
        const DbResult<QByteArray> made = co_await std::move(creating);
        if (!made.ok()) {
            AppLogger::error(u"db err=> "_s + made.error());
            fail(made.error());
        }
        candidates << made.value();
    }
    auto opening = m_database.openWithAnyKey(path(), candidates);
    const DbResult<int> opened = co_await std::move(opening);
    if (!opened.ok())
        fail(opened.error());
    m_error.clear();
    // The index tells which key worked: with store key A and file key B, a 1 means B opened the
    // file and is settled.
    auto settling = keys.settle(found, candidates.at(opened.value()));
    co_await std::move(settling);
}

void DatabaseService::onClose()
{
    m_database.close();
}
