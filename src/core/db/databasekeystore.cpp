/*
 * Finds, makes and stores the key of the encrypted database, with the platform credential store as
 * first place and a private file as second. find() looks in both and its answer drives the rest:
 * create() takes it when there is no key yet, settle() once a key has opened the database.
 * create() notes in m_offered the key it handed to the store and settle() checks it, so both have
 * to run on the same object. Keys pass isValidKey() and are lower-cased on reading, which lets
 * them be compared byte by byte.
 */
#include "core/db/databasekeystore.h"

#include "core/log/applogger.h"
#include "core/platform/secretstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <qt6keychain/keychain.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Only EntryNotFound becomes Missing, the one state in which create() offers a new key to the
// store. Unanswered jobs and unknown errors become Absent, which leads to the key file, while a
// refusal stays apart because it forbids a new key.
DatabaseKeyStore::Store classify(const SecretStore::JobAnswer &answer)
{
    if (!answer.answered)
        return DatabaseKeyStore::Store::Absent;
    switch (answer.error) {
    case QKeychain::NoError:
        return DatabaseKeyStore::Store::Found;
    case QKeychain::EntryNotFound:
        return DatabaseKeyStore::Store::Missing;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return DatabaseKeyStore::Store::Refused;
    default:
        return DatabaseKeyStore::Store::Absent;
    }
}

// The options come by value: the coroutine may be suspended while the store works, and a reference
// could outlive its target.
QCoro::Task<SecretStore::JobAnswer> readKey(DatabaseKeyStore::Options o)
{
    auto *job = new QKeychain::ReadPasswordJob(o.service);
    job->setKey(o.key);
    auto running = SecretStore::runJob(job, std::chrono::milliseconds(o.storeTimeoutMs));
    SecretStore::JobAnswer answer = co_await std::move(running);
    co_return answer;
}

QCoro::Task<SecretStore::JobAnswer> writeKey(DatabaseKeyStore::Options o, QByteArray key)
{
    auto *job = new QKeychain::WritePasswordJob(o.service);
    job->setKey(o.key);
    job->setBinaryData(key);
    auto running = SecretStore::runJob(job, std::chrono::milliseconds(o.storeTimeoutMs));
    SecretStore::JobAnswer answer = co_await std::move(running);
    co_return answer;
}

QString systemError(const char *what)
{
    return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped: if 40 of 64
// bytes went out, the next call starts at offset 40 with 24 left. A signal (EINTR) only repeats
// the call; a result of 0 counts as failure, or the loop could spin forever.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QList<QByteArray> DatabaseKeyStore::Found::candidates() const
{
    QList<QByteArray> keys;
    if (!storeKey.isEmpty())
        keys << storeKey;
    if (!fileKey.isEmpty() && fileKey != storeKey)
        keys << fileKey;
    return keys;
}

QString DatabaseKeyStore::Found::whyNone() const
{
    QStringList reasons;
    if (!storeError.isEmpty())
        reasons << storeError;
    if (!fileError.isEmpty())
        reasons << fileError;
    if (reasons.isEmpty())
        reasons << u"no database key in the credential store and no key file"_s;
    return reasons.join(u"; "_s);
}

// Absent does not forbid one: without a credential store the new key goes to the file.
bool DatabaseKeyStore::Found::forbidsNewKey() const
{
    return store == Store::Refused || (store == Store::Found && storeKey.isEmpty()) || !fileError.isEmpty();
}

DatabaseKeyStore::DatabaseKeyStore(Options options)
    : m_options(std::move(options))
{
}

// Eight 32-bit words from the system generator make 32 bytes, which toHex() turns into the 64
// lower-case digits isValidKey() expects.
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

DbResult<bool> DatabaseKeyStore::writeKeyFile(const QString &path, const QByteArray &key)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = QFile::encodeName(path + u".tmp"_s);
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());
    auto fail = [&](const char *what) {
        // The text is built before unlink(), which may overwrite errno.
        const QString error = systemError(what);
        ::unlink(temporary.constData());
        return DbResult<bool>::failure(u"cannot write the key file "_s + path + u": "_s + error);
    };
    ::unlink(temporary.constData()); // left over from an interrupted write
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return fail("open");
    // fchmod() sets 0600 whatever the umask is, and fsync() has to come before the rename:
    // otherwise a power cut could leave the final name on an empty file.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !writeAll(fd, key) || ::fsync(fd) != 0) {
        ::close(fd);
        return fail("write");
    }
    if (::close(fd) != 0)
        return fail("close");
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail("rename");
    // The rename itself lasts only once the directory is synced. A failure from here on is
    // reported although the new file already stands at `path`.
    const int dir = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return DbResult<bool>::failure(u"cannot sync the directory of "_s + path + u": "_s + systemError("open"));
    const bool synced = ::fsync(dir) == 0;
    const QString error = synced ? QString() : systemError("fsync");
    ::close(dir);
    if (!synced)
        return DbResult<bool>::failure(u"cannot sync the directory of "_s + path + u": "_s + error);
    return true;
}

QCoro::Task<DatabaseKeyStore::Found> DatabaseKeyStore::find()
{
    Found found;
    if (m_options.useCredentialStore) {
        auto reading = readKey(m_options);
        const SecretStore::JobAnswer read = co_await std::move(reading);
        found.store = classify(read);
        if (found.store == Store::Found) {
            if (isValidKey(read.data))
                found.storeKey = read.data.toLower();
            else
                found.storeError = u"the credential store holds an invalid database key"_s;
        } else if (found.store == Store::Refused) {
            found.storeError = u"the credential store refused the database key: "_s + read.errorString;
        } else if (found.store == Store::Absent) {
            found.storeError = u"no credential store: "_s + read.errorString;
            AppLogger::warning(u"凭据存储不可用，数据库密钥存于文件 "_s + m_options.keyFile + u": "_s
                               + read.errorString);
        }
    }
    // The file is read even when the store gave a key: the two can differ, and only opening the
    // database shows which one fits.
    const QString path = m_options.keyFile;
    QFile file(path);
    found.keyFileExists = file.exists();
    if (found.keyFileExists) {
        if (!file.open(QIODevice::ReadOnly)) {
            found.fileError = u"cannot read the key file "_s + path + u": "_s + file.errorString();
        } else {
            const QByteArray key = file.readAll().trimmed();
            if (isValidKey(key)) {
                found.fileKey = key.toLower();
                // Keep it private even if someone widened it.
                QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            } else {
                found.fileError = u"the key file "_s + path + u" holds no valid key"_s;
            }
        }
    }
    co_return found;
}

QCoro::Task<DbResult<QByteArray>> DatabaseKeyStore::create(Found found)
{
    const QByteArray key = newKey();
    if (found.store == Store::Missing) {
        // Noted before the write, so a store that times out still counts as having been offered
        // this key.
        m_offered = key;
        auto writing = writeKey(m_options, key);
        const SecretStore::JobAnswer written = co_await std::move(writing);
        if (written.answered && written.error == QKeychain::NoError)
            co_return key;
        // The store may still keep it later: the file gets the same key, never a second one.
        AppLogger::warning(u"凭据存储无法保存数据库密钥，改存文件 "_s + m_options.keyFile + u": "_s
                           + written.errorString);
    }
    const DbResult<bool> saved = writeKeyFile(m_options.keyFile, key);
    if (!saved.ok())
        co_return DbResult<QByteArray>::failure(saved.error());
    co_return key;
}

QCoro::Task<> DatabaseKeyStore::settle(Found found, QByteArray proven)
{
    const bool storeHoldsIt = found.store == Store::Found && found.storeKey == proven;
    if (!storeHoldsIt) {
        const bool storeAnswered = found.store == Store::Found || found.store == Store::Missing;
        // A store that is off, absent or refusing gets nothing. A key create() already offered is
        // not offered twice, and its file, if any, stays.
        if (!storeAnswered || m_offered == proven)
            co_return; // the key file stays the only copy we know of
        // Reached, for instance, when the store holds key A but the file's key B opened the
        // database: B replaces A, and the file goes only after the store confirms.
        auto writing = writeKey(m_options, proven);
        const SecretStore::JobAnswer written = co_await std::move(writing);
        if (!written.answered || written.error != QKeychain::NoError) {
            AppLogger::warning(u"凭据存储无法保存数据库密钥，保留密钥文件 "_s + m_options.keyFile + u": "_s
                               + written.errorString);
            co_return;
        }
        AppLogger::info(u"数据库密钥已存入凭据存储"_s);
    }
    // The store holds the key that opens the database: a key file is now either a copy or stale.
    if (QFile::exists(m_options.keyFile) && !QFile::remove(m_options.keyFile))
        AppLogger::warning(u"无法删除密钥文件 "_s + m_options.keyFile);
}
