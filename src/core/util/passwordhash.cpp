/*
 * Creates and checks the stored text form of a password hash. make draws a salt, calls derive and
 * joins scheme, iterations, salt and hash with "$"; parsePasswordHash takes such a text apart
 * again for isHashed and matches. matches derives with the salt and iteration count found in the
 * stored text, so a hash made with another count still verifies.
 */
#include "core/util/passwordhash.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kPasswordHashScheme = u"pbkdf2-sha256";
// Far above what anyone stores; keeps a damaged value from tying a worker up for minutes.
constexpr qint64 kPasswordHashMaxIterations = 100000000;

// Filled only after all checks passed: iterations within 1 to the maximum, a salt that is not
// empty and a hash of kHashBytes.
struct ParsedPasswordHash
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

std::optional<ParsedPasswordHash> parsePasswordHash(const QString &stored)
{
    const QStringList parts = stored.split(u'$');
    // The base64 alphabet has no "$", so a text from make splits into exactly four parts.
    if (parts.size() != 4 || parts[0] != kPasswordHashScheme)
        return std::nullopt;
    bool ok = false;
    // Read as 64 bits and range-checked first, so the later cast to int cannot change the value.
    const qint64 iterations = parts[1].toLongLong(&ok);
    if (!ok || iterations < 1 || iterations > kPasswordHashMaxIterations)
        return std::nullopt;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A text refused here does not count as hashed, and matches then compares it as a plain
    // password.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != PasswordHash::kHashBytes)
        return std::nullopt;
    return ParsedPasswordHash{static_cast<int>(iterations), salt.decoded, hash.decoded};
}

} // namespace

namespace PasswordHash {

QByteArray derive(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()),
                                     static_cast<int>(salt.size()), iterations, EVP_sha256(), length,
                                     reinterpret_cast<unsigned char *>(out.data()));
    return ok == 1 ? out : QByteArray();
}

QString make(const QString &password, int iterations)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // Without this check a failed call would leave uninitialized bytes as the salt.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        return {};
    const QByteArray hash = derive(password.toUtf8(), salt, iterations);
    if (hash.isEmpty())
        return {};
    return kPasswordHashScheme.toString() + u'$' + QString::number(iterations) + u'$'
           + QString::fromLatin1(salt.toBase64()) + u'$' + QString::fromLatin1(hash.toBase64());
}

bool isHashed(const QString &stored)
{
    return parsePasswordHash(stored).has_value();
}

bool matches(const QString &password, const QString &stored)
{
    if (stored.isEmpty())
        return false;
    const auto parsed = parsePasswordHash(stored);
    if (!parsed)
        return password == stored;
    const QByteArray hash = derive(password.toUtf8(), parsed->salt, parsed->iterations);
    // A failed derive gives an empty array, which the size test turns into a mismatch; the test
    // also keeps the comparison within both buffers.
    return hash.size() == parsed->hash.size()
           && CRYPTO_memcmp(hash.constData(), parsed->hash.constData(), static_cast<size_t>(hash.size())) == 0;
}

} // namespace PasswordHash
