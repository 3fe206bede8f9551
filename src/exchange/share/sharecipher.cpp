/*
 * Encrypts a text to Base64 and back with AES-256 in counter mode. The share key is the cipher
 * key, while the password only forms the starting counter block, so both sides need the same pair.
 * Encryption pads, ciphers and encodes; decryption does the reverse and returns nothing at the
 * first check that fails. The working data is local to a call, so calls can run on several threads
 * at once.
 */
#include "exchange/share/sharecipher.h"

#include <openssl/evp.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace ShareCipher {

namespace {

constexpr int kBlock = 16;
constexpr int kKeyBytes = 32;

// One CTR pass (encryption and decryption are the same operation).
std::optional<QByteArray> ctrPass(const QByteArray &in, const QByteArray &key, const QByteArray &iv)
{
    // EVP reads only the first 16 bytes of a longer counter block: the lengths are checked here.
    if (key.size() != kKeyBytes || iv.size() != kBlock)
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, k, v) != 1)
        return std::nullopt;
    // One block of headroom for what Update and Final may write; the resize below cuts it to the
    // bytes written.
    QByteArray out(in.size() + kBlock, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_EncryptUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(in.constData()),
                          static_cast<int>(in.size()))
            != 1
        || EVP_EncryptFinal_ex(ctx.get(), o + written, &last) != 1)
        return std::nullopt;
    out.resize(written + last);
    return out;
}

} // namespace

// A password shorter than 16 is filled up with the digit 0: "abc" gives "abc0000000000000". The
// count is of UTF-16 units, so a password longer than 16, or one with characters outside ASCII,
// comes to more than 16 bytes and ctrPass refuses it.
QByteArray counterBlock(const QString &password)
{
    QString padded = password;
    if (padded.size() < kBlock)
        padded += QString(kBlock - padded.size(), u'0');
    return padded.toUtf8();
}

std::optional<QString> encryptShareText(const QString &plaintext, const QString &password, const QByteArray &key)
{
    QByteArray data = plaintext.toUtf8();
    // CTR needs no padding, but the format carries PKCS7: 1 to 16 bytes, always.
    const int pad = kBlock - static_cast<int>(data.size() % kBlock);
    // A text of 30 bytes gets two bytes of value 2; one of 32 bytes gets a full block of sixteen
    // bytes of value 16.
    data.append(pad, static_cast<char>(pad));
    const std::optional<QByteArray> cipher = ctrPass(data, key, counterBlock(password));
    if (!cipher)
        return std::nullopt;
    return QString::fromLatin1(cipher->toBase64());
}

std::optional<QString> decryptShareText(const QString &body, const QString &password, const QByteArray &key)
{
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters outside Latin-1 into "?", which Base64 refuses.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() % kBlock != 0)
        return std::nullopt;
    const std::optional<QByteArray> plain = ctrPass(decoded.decoded, key, counterBlock(password));
    if (!plain || plain->isEmpty())
        return std::nullopt;
    // CTR deciphers with a wrong password without an error, so it is noticed only through the
    // padding. The last byte gives the padding's length, and that many bytes at the end must hold
    // the same value.
    const int pad = static_cast<unsigned char>(plain->back());
    if (pad < 1 || pad > kBlock || pad > plain->size())
        return std::nullopt;
    for (qsizetype i = plain->size() - pad; i < plain->size(); ++i)
        if (static_cast<unsigned char>(plain->at(i)) != pad)
            return std::nullopt;
    return QString::fromUtf8(plain->constData(), plain->size() - pad);
}

} // namespace ShareCipher
