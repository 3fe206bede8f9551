#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class SettingService;

// The fixed parameters of the 115 drive's download-address cipher.
struct Drive115CipherKeys
{
    QByteArray table;   // 144 bytes
    QByteArray xorKey;  // 12 bytes
    QByteArray modulus; // RSA modulus, 128 bytes big-endian (public exponent 65537)
};

// Fills `size` bytes at `out`, each drawn uniformly from 0 to 255.
using Drive115RandomFill = std::function<void(quint8 *out, qsizetype size)>;

// The download-address cipher of the 115 drive: byte mixing with keys derived from a table, and
// RSA blocks with PKCS #1 v1.5 padding of type 2 on the way out.
namespace Drive115Cipher {

// The system's cryptographically secure generator.
Drive115RandomFill systemRandom();

// The parameters from the settings (their defaults without a settings store). A malformed value
// gives nullopt and an `error` that names its setting.
std::optional<Drive115CipherKeys> keysFromSettings(const SettingService *settings, QString *error);

// `length` (4 or 12) bytes from the 16 source bytes: ((S[j] + T[length*j]) mod 256) XOR
// T[length*(length-1-j)].
QByteArray deriveKey(const QByteArray &table, const QByteArray &source, int length);

// XORs `data` in place: the first (size mod 4) bytes with key[i mod y], every later byte i with
// key[(i - size mod 4) mod y].
void xorWithKey(QByteArray &data, const QByteArray &key);

// The form field "data" of a download-address request for `payload` under the 16-byte `key`:
// base64 of the RSA blocks of key + mixed payload, 117 bytes per block. `random` draws the
// padding bytes (zeros are drawn again). Empty when the modulus cannot be used.
QString encodeRequest(const QByteArray &payload, const QByteArray &key, const Drive115CipherKeys &keys,
                      const Drive115RandomFill &random);

// The payload of the answer's "data" text for the request's `key`; nullopt with `error` when the
// text is no base64 or too short to hold the answer's own key.
std::optional<QByteArray> decodeResponse(const QString &data, const QByteArray &key, const Drive115CipherKeys &keys,
                                         QString *error);

} // namespace Drive115Cipher
