#include "core/db/databasekeystore.h"

#include "core/log/applogger.h"

#include <QCoroSignal>
#include <QFile>
#include <QRandomGenerator>

#include <qt6keychain/keychain.h>

#include <array>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

enum class StoreAnswer { Found, Missing, Refused, Absent };

struct StoreResult
{
    StoreAnswer answer = StoreAnswer::Absent;
    QByteArray data;
    QString error;
};

StoreAnswer classify(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return StoreAnswer::Found;
    case QKeychain::EntryNotFound:
        return StoreAnswer::Missing;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return StoreAnswer::Refused;
    default:
        return StoreAnswer::Absent;
    }
}

QCoro::Task<StoreResult> runJob(QKeychain::Job *job, int timeoutMs)
{
    job->setAutoDelete(false);
    // The job resumes us from its own signal delivery: it may only be deleted later.
    const std::unique_ptr<QKeychain::Job, void (*)(QKeychain::Job *)> owned(job, [](QKeychain::Job *j) { j->deleteLater(); });
    job->start();
    auto signal = qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(timeoutMs));
    const auto finished = co_await std::move(signal);
    if (!finished)
        co_return StoreResult{StoreAnswer::Absent, {}, u"no answer from the credential store"_s};
    StoreResult r{classify(job->error()), {}, job->errorString()};
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
        r.data = read->binaryData();
    co_return r;
}

QCoro::Task<StoreResult> readKey(const DatabaseKeyStore::Options &o)
{
    auto *job = new QKeychain::ReadPasswordJob(o.service);
    job->setKey(o.key);
    job->setInsecureFallback(false);
    auto task = runJob(job, o.storeTimeoutMs);
    StoreResult r = co_await std::move(task);
    co_return r;
}

QCoro::Task<StoreResult> writeKey(const DatabaseKeyStore::Options &o, const QByteArray &key)
{
    auto *job = new QKeychain::WritePasswordJob(o.service);
    job->setKey(o.key);
    job->setInsecureFallback(false);
    job->setBinaryData(key);
    auto task = runJob(job, o.storeTimeoutMs);
    StoreResult r = co_await std::move(task);
    co_return r;
}

} // namespace

DatabaseKeyStore::DatabaseKeyStore(Options options)
    : m_options(std::move(options))
{
}

QByteArray DatabaseKeyStore::newKey()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)).toHex();
}

bool DatabaseKeyStore::isValidKey(const QByteArray &key)
{
    if (key.size() != 64)
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

DbResult<QByteArray> DatabaseKeyStore::fromKeyFile()
{
    const QString path = m_options.keyFile;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return DbResult<QByteArray>::failure(u"cannot read the key file "_s + path + u": "_s + file.errorString());
        const QByteArray key = file.readAll().trimmed();
        if (!isValidKey(key))
            return DbResult<QByteArray>::failure(u"the key file "_s + path + u" holds no valid key"_s);
        // Keep it private even if someone widened it.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        m_source = Source::KeyFile;
        return key.toLower();
    }
    const QByteArray key = newKey();
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)
        || file.write(key) != key.size() || !file.flush()) {
        const QString error = file.errorString();
        file.close();
        QFile::remove(path);
        return DbResult<QByteArray>::failure(u"cannot write the key file "_s + path + u": "_s + error);
    }
    file.close();
    m_source = Source::KeyFile;
    return key;
}

QCoro::Task<DbResult<QByteArray>> DatabaseKeyStore::loadOrCreate()
{
    m_source = Source::None;
    if (m_options.useCredentialStore) {
        auto reading = readKey(m_options);
        const StoreResult read = co_await std::move(reading);
        if (read.answer == StoreAnswer::Found) {
            if (!isValidKey(read.data))
                co_return DbResult<QByteArray>::failure(u"the credential store holds an invalid database key"_s);
            m_source = Source::CredentialStore;
            co_return read.data.toLower();
        }
        if (read.answer == StoreAnswer::Refused)
            co_return DbResult<QByteArray>::failure(u"the credential store refused the database key: "_s + read.error);
        if (read.answer == StoreAnswer::Missing) {
            // A key kept in a file while the store was away moves into the store.
            const bool hadFile = QFile::exists(m_options.keyFile);
            QByteArray key;
            if (hadFile) {
                const DbResult<QByteArray> file = fromKeyFile();
                if (!file.ok())
                    co_return file;
                key = file.value();
            } else {
                key = newKey();
            }
            auto writing = writeKey(m_options, key);
            const StoreResult written = co_await std::move(writing);
            if (written.answer == StoreAnswer::Found) {
                if (hadFile)
                    QFile::remove(m_options.keyFile);
                m_source = Source::CredentialStore;
                co_return key;
            }
            if (hadFile)
                co_return key;
            AppLogger::warning(u"凭据存储无法保存数据库密钥，改存文件 "_s + m_options.keyFile + u": "_s + written.error);
            co_return fromKeyFile();
        }
        AppLogger::warning(u"凭据存储不可用，数据库密钥存于文件 "_s + m_options.keyFile + u": "_s + read.error);
    }
    co_return fromKeyFile();
}
