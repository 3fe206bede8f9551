#include "core/platform/secretstore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {
// Runs one prepared job of the credential store to its end.
QCoro::Task<> run(QKeychain::Job &job, const QString &key)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never a plain file
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}
} // namespace

SecretStore::SecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<SecretStore::ReadResult> SecretStore::read(const QString &key) const
{
    QKeychain::ReadPasswordJob job(m_service);
    co_await run(job, key);
    if (job.error() == QKeychain::NoError)
        co_return ReadResult{Status::Ok, job.textData(), {}};
    if (job.error() == QKeychain::EntryNotFound)
        co_return ReadResult{Status::NotFound, {}, {}};
    co_return ReadResult{Status::Unavailable, {}, job.errorString()};
}

QCoro::Task<SecretStore::Status> SecretStore::write(const QString &key, const QString &value, QString *error) const
{
    QKeychain::WritePasswordJob job(m_service);
    job.setTextData(value);
    co_await run(job, key);
    if (job.error() == QKeychain::NoError)
        co_return Status::Ok;
    if (error)
        *error = job.errorString();
    co_return Status::Unavailable;
}

QCoro::Task<SecretStore::Status> SecretStore::remove(const QString &key) const
{
    QKeychain::DeletePasswordJob job(m_service);
    co_await run(job, key);
    if (job.error() == QKeychain::NoError)
        co_return Status::Ok;
    if (job.error() == QKeychain::EntryNotFound)
        co_return Status::NotFound;
    co_return Status::Unavailable;
}
