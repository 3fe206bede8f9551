#pragma once

#include <QByteArray>
#include <QString>

// Salted one-way hashes of short user passwords (the teen-mode lock): PBKDF2-HMAC-SHA256 with a
// random 16-byte salt, kept as "pbkdf2-sha256$<iterations>$<salt>$<hash>" (salt and hash in
// base64). Hashing takes a noticeable fraction of a second by design: call it off the UI thread.
namespace PasswordHash {

inline constexpr int kIterations = 600000;
inline constexpr int kSaltBytes = 16;
inline constexpr int kHashBytes = 32;

// The raw PBKDF2-HMAC-SHA256 output of `length` bytes; empty when OpenSSL refuses.
QByteArray derive(const QByteArray &password, const QByteArray &salt, int iterations, int length = kHashBytes);

// The stored form of `password` with a fresh random salt; empty when no random salt can be had.
QString make(const QString &password, int iterations = kIterations);

// Whether `stored` is in the hashed form (anything else is a password kept as it was typed).
bool isHashed(const QString &stored);

// Whether `password` matches `stored`: by hashing for the hashed form (the hashes compared in
// constant time), else by plain comparison. An empty `stored` matches nothing.
bool matches(const QString &password, const QString &stored);

} // namespace PasswordHash
