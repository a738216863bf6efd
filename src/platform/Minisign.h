#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace orva {

/// Verification of detached signatures in minisign's format (Ed25519 over the file, or
/// over its BLAKE2b-512 hash for the prehashed form), including the global signature that
/// binds the trusted comment to the file's signature.
class Minisign {
public:
    /// A public key in minisign's text form: the base64 line ("RW…"), or a whole ".pub"
    /// file whose last non-empty line is that. Refused, with the reason, when malformed.
    Result<> setPublicKey(const QString& text);
    bool hasKey() const { return m_key.size() == 32; }

    /// Verifies the bytes of `filePath` against the signature file `sigPath`. The value is
    /// the trusted comment (the text after "trusted comment: "), which the global signature
    /// proves unchanged. Refused with the reason on any fault of key or signature; a file
    /// that cannot be read is Failure::Other.
    Result<QString> verifyFile(const QString& filePath, const QString& sigPath) const;
    /// The same over bytes in memory and the signature file's text: what is checked is
    /// exactly what the caller holds.
    Result<QString> verifyBytes(const QByteArray& data, const QByteArray& sigText) const;

private:
    Result<QString> verify(const QByteArray& sigText,
                           const std::function<QByteArray(bool prehashed)>& message) const;

    QByteArray m_keyId; ///< 8 bytes
    QByteArray m_key;   ///< 32 bytes, raw Ed25519 public key
};

} // namespace orva
