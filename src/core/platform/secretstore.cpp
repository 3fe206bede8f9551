#include "core/platform/secretstore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

SecretStore::SecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<SecretStore::ReadResult> SecretStore::read(const QString &key) const
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::NoError)
        co_return ReadResult{Status::Ok, job.textData(), {}};
    if (job.error() == QKeychain::EntryNotFound)
        co_return ReadResult{Status::NotFound, {}, {}};
    co_return ReadResult{Status::Unavailable, {}, job.errorString()};
}

QCoro::Task<SecretStore::Status> SecretStore::write(const QString &key, const QString &value, QString *error) const
{
    QKeychain::WritePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.setTextData(value);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::NoError)
        co_return Status::Ok;
    if (error)
        *error = job.errorString();
    co_return Status::Unavailable;
}

QCoro::Task<SecretStore::Status> SecretStore::remove(const QString &key) const
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::NoError)
        co_return Status::Ok;
    if (job.error() == QKeychain::EntryNotFound)
        co_return Status::NotFound;
    co_return Status::Unavailable;
}
