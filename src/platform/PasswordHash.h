#pragma once

#include <QString>

namespace orva {

/// Salted one-way password hashes as stored in UTILISATEUR.PASS (at most 50 characters).
///
/// Form: "p1$" + base64(16-byte salt, unpadded) + "$" + base64(18-byte PBKDF2-HMAC-SHA256 key).
/// The "p1" tag fixes the cost (600,000 iterations); a later tag can raise it while old
/// hashes keep verifying. A stored value without a known tag is a clear-text password
/// from an older database and is compared exactly.
namespace PasswordHash {

constexpr int kIterationsP1 = 600000;

/// Returns a fresh hash of the password (new random salt each call).
QString hash(const QString& password);

/// True when the stored value carries a hash tag (as opposed to clear text).
bool isHash(const QString& stored);

/// Checks a typed password against a stored value: hash in constant time, clear text exactly.
/// An empty or null stored value is an empty password.
bool verify(const QString& password, const QString& stored);

} // namespace PasswordHash
} // namespace orva
