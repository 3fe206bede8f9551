/*
 * Builds the enciphered text that asks for a download address and opens the text that comes back.
 * Going out, the payload is XORed, reversed and XORed again, the caller's key is put in front, and
 * the whole is cut into RSA blocks. Coming back, the blocks are opened with the same public
 * exponent, and the first 16 bytes give the key that undoes the mixing. The caller must use one
 * key for both directions. Nothing is kept between calls, and the later steps rely on the lengths
 * that keysFromSettings checks.
 */
#include "drivers/files/drive115cipher.h"

#include "core/settings/settingservice.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <openssl/bn.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// deriveKey with length 12 reads up to index 12 * 11 = 132, so the table has to be longer than
// that.
constexpr qsizetype kDrive115TableBytes = 144;
constexpr qsizetype kDrive115XorKeyBytes = 12;
constexpr qsizetype kDrive115ModulusBytes = 128;
constexpr unsigned long kDrive115PublicExponent = 65537;

struct Drive115BnFree
{
    void operator()(BIGNUM *n) const { BN_free(n); }
};
struct Drive115BnCtxFree
{
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
using Drive115Bn = std::unique_ptr<BIGNUM, Drive115BnFree>;

const auto *asBytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// block^65537 mod modulus, or nullopt when OpenSSL fails. `width` > 0 writes exactly that many
// big-endian bytes; 0 writes them without leading zeros.
std::optional<QByteArray> drive115PowerMod(const QByteArray &block, const QByteArray &modulus, int width)
{
    const Drive115Bn m(BN_bin2bn(asBytes(block), static_cast<int>(block.size()), nullptr));
    const Drive115Bn n(BN_bin2bn(asBytes(modulus), static_cast<int>(modulus.size()), nullptr));
    const Drive115Bn e(BN_new());
    const Drive115Bn r(BN_new());
    const std::unique_ptr<BN_CTX, Drive115BnCtxFree> ctx(BN_CTX_new());
    // The null tests come first because the calls after them use these pointers. A zero modulus is
    // turned away since no remainder exists for it.
    if (!m || !n || !e || !r || !ctx || BN_is_zero(n.get()) || !BN_set_word(e.get(), kDrive115PublicExponent)
        || !BN_mod_exp(r.get(), m.get(), e.get(), n.get(), ctx.get()))
        return std::nullopt;
    QByteArray out(width > 0 ? width : BN_num_bytes(r.get()), '\0');
    auto *to = reinterpret_cast<unsigned char *>(out.data());
    // The padded form fails with -1 when the number does not fit `width`.
    const int written = width > 0 ? BN_bn2binpad(r.get(), to, width) : BN_bn2bin(r.get(), to);
    if (written < 0)
        return std::nullopt;
    return out;
}

// Counts the bits of the number, not the bytes of the array: leading zero bytes do not count, and
// 1023 bits give 127.
int drive115ModulusBytes(const QByteArray &modulus)
{
    const Drive115Bn n(BN_bin2bn(asBytes(modulus), static_cast<int>(modulus.size()), nullptr));
    return n ? BN_num_bits(n.get()) / 8 : 0;
}

std::optional<QByteArray> drive115HexSetting(const SettingService *settings, const QString &key, qsizetype bytes,
                                             QString *error)
{
    const QString text = settings ? settings->getDrive115Setting(key) : SettingService::drive115Default(key);
    static const QRegularExpression hex(u"^[0-9A-Fa-f]*$"_s);
    // Checked before decoding because fromHex skips characters that are not hexadecimal digits,
    // which would shorten the value without notice.
    if (text.size() != bytes * 2 || !hex.match(text).hasMatch()) {
        *error = u"the setting "_s + key + u" is malformed: expected "_s + QString::number(bytes * 2)
                 + u" hexadecimal digits"_s;
        return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace

namespace Drive115Cipher {

Drive115RandomFill systemRandom()
{
    return [](quint8 *out, qsizetype size) {
        QRandomGenerator *g = QRandomGenerator::system();
        for (qsizetype i = 0; i < size; ++i)
            out[i] = static_cast<quint8>(g->bounded(256));
    };
}

std::optional<Drive115CipherKeys> keysFromSettings(const SettingService *settings, QString *error)
{
    Drive115CipherKeys keys;
    const auto table = drive115HexSetting(settings, Drive115Setting::keyTable, kDrive115TableBytes, error);
    if (!table)
        return std::nullopt;
    const auto xorKey = drive115HexSetting(settings, Drive115Setting::xorKey, kDrive115XorKeyBytes, error);
    if (!xorKey)
        return std::nullopt;
    const auto modulus = drive115HexSetting(settings, Drive115Setting::rsaModulus, kDrive115ModulusBytes, error);
    if (!modulus)
        return std::nullopt;
    // 256 digits alone do not prove 1024 bits, since the first ones may be zeros. An RSA modulus
    // is a product of odd primes, so its last byte must be odd.
    if (drive115ModulusBytes(*modulus) != kDrive115ModulusBytes || !(static_cast<quint8>(modulus->back()) & 1)) {
        *error = u"the setting "_s + Drive115Setting::rsaModulus
                 + u" is malformed: expected an odd modulus of 1024 bits"_s;
        return std::nullopt;
    }
    keys.table = *table;
    keys.xorKey = *xorKey;
    keys.modulus = *modulus;
    return keys;
}

QByteArray deriveKey(const QByteArray &table, const QByteArray &source, int length)
{
    // The highest index read is length * (length - 1), reached by `mix` at the first byte and by
    // `add` at the last one.
    if (length <= 0 || source.size() < length || table.size() <= qsizetype(length) * (length - 1))
        return {};
    QByteArray out(length, '\0');
    for (int j = 0; j < length; ++j) {
        const auto s = static_cast<quint8>(source.at(j));
        const auto add = static_cast<quint8>(table.at(length * j));
        const auto mix = static_cast<quint8>(table.at(length * (length - 1 - j)));
        // The sum is cut to 8 bits before the XOR: 200 + 100 becomes 44.
        out[j] = static_cast<char>(static_cast<quint8>(s + add) ^ mix);
    }
    return out;
}

void xorWithKey(QByteArray &data, const QByteArray &key)
{
    const qsizetype y = key.size();
    if (y == 0)
        return;
    // With 10 data bytes and a 4-byte key, bytes 0 and 1 take key bytes 0 and 1, then byte 2
    // starts again at key byte 0. A second call with the same key restores the data.
    const qsizetype head = data.size() % 4;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const qsizetype at = i < head ? i % y : (i - head) % y;
        data[i] = static_cast<char>(data.at(i) ^ key.at(at));
    }
}

QString encodeRequest(const QByteArray &payload, const QByteArray &key, const Drive115CipherKeys &keys,
                      const Drive115RandomFill &random)
{
    QByteArray mixed = payload;
    xorWithKey(mixed, deriveKey(keys.table, key, 4));
    std::reverse(mixed.begin(), mixed.end());
    xorWithKey(mixed, keys.xorKey);
    // The key travels in front, so the receiver can derive the same 4 bytes from it.
    const QByteArray message = key + mixed;

    const int k = drive115ModulusBytes(keys.modulus);
    // The padding scheme takes at least 11 bytes: three marker bytes and eight of padding.
    const qsizetype room = k - 11;
    if (room <= 0)
        return {};
    QByteArray enciphered;
    // A message of 126 bytes makes parts of 117 and 9 bytes, padded with 8 and 116.
    for (qsizetype at = 0; at < message.size(); at += room) {
        const QByteArray part = message.mid(at, room);
        // 0x00 0x02, nonzero padding, 0x00, the part.
        QByteArray padding(k - 3 - part.size(), '\0');
        auto *pad = reinterpret_cast<quint8 *>(padding.data());
        random(pad, padding.size());
        // A zero inside the padding would be read as its end, and the part would start too early.
        for (qsizetype i = 0; i < padding.size(); ++i)
            while (pad[i] == 0)
                random(pad + i, 1);
        const QByteArray block = QByteArray("\x00\x02", 2) + padding + QByteArray(1, '\0') + part;
        // The fixed width keeps leading zeros, so the blocks can be joined without separators.
        const std::optional<QByteArray> c = drive115PowerMod(block, keys.modulus, k);
        if (!c)
            return {};
        enciphered += *c;
    }
    return QString::fromLatin1(enciphered.toBase64());
}

std::optional<QByteArray> decodeResponse(const QString &data, const QByteArray &key, const Drive115CipherKeys &keys,
                                         QString *error)
{
    const auto result = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        *error = u"the answer's data is no base64 text"_s;
        return std::nullopt;
    }
    const int k = drive115ModulusBytes(keys.modulus);
    if (k <= 0) {
        *error = u"the RSA modulus cannot be used"_s;
        return std::nullopt;
    }
    const QByteArray &decoded = result.decoded;
    QByteArray plain;
    for (qsizetype at = 0; at < decoded.size(); at += k) {
        const std::optional<QByteArray> m = drive115PowerMod(decoded.mid(at, k), keys.modulus, 0);
        if (!m) {
            *error = u"the RSA operation failed"_s;
            return std::nullopt;
        }
        // The block's leading zero is already gone, so index 0 is the type byte. For 01 FF FF 00
        // 7B the zero is at 3 and the content starts at 4.
        const qsizetype zero = m->indexOf('\0', 1);
        if (zero >= 1)
            plain += m->mid(zero + 1);
    }
    if (plain.size() < 16) {
        *error = u"the answer's data is too short"_s;
        return std::nullopt;
    }
    // The answer was mixed in the opposite order: its own key is taken off first, then the
    // reversal, then the request's key.
    QByteArray rest = plain.mid(16);
    xorWithKey(rest, deriveKey(keys.table, plain.left(16), 12));
    std::reverse(rest.begin(), rest.end());
    xorWithKey(rest, deriveKey(keys.table, key, 4));
    return rest;
}

} // namespace Drive115Cipher
