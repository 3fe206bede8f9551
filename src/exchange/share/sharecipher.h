#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The cipher of the library share text: AES-256-CTR over the PKCS7-padded UTF-8 plaintext, with
// the data password (padded with "0" to 16 characters) as the initial counter block, and standard
// Base64 around it. The key is known to every installation, so the text hides addresses from a
// glance; it does not protect them (the first plaintext block is predictable).
namespace ShareCipher {

// The counter block of a password already trimmed: its UTF-8 bytes right-padded with "0" to 16
// characters. Only a result of exactly 16 bytes is usable.
QByteArray counterBlock(const QString &password);

// The Base64 body for `plaintext`; none when the key is not 32 bytes or the password does not
// make a 16-byte counter block.
std::optional<QString> encryptShareText(const QString &plaintext, const QString &password, const QByteArray &key);
// The plaintext of a Base64 body; none for text that is not strict Base64 (a line break inside
// fails), a bad key or counter block, or a padding that does not check.
std::optional<QString> decryptShareText(const QString &body, const QString &password, const QByteArray &key);

} // namespace ShareCipher
