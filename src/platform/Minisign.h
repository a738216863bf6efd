#pragma once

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
    /// file whose last non-empty line is that. False (with a reason) when malformed.
    bool setPublicKey(const QString& text, QString* error = nullptr);
    bool hasKey() const { return m_key.size() == 32; }

    /// Verifies the bytes of `filePath` against the signature file `sigPath`. On success
    /// gives the trusted comment (the text after "trusted comment: "), which the global
    /// signature proves unchanged. False with a reason on any fault.
    bool verifyFile(const QString& filePath, const QString& sigPath, QString* trustedComment,
                    QString* error) const;
    /// The same over bytes in memory and the signature file's text: what is checked is
    /// exactly what the caller holds.
    bool verifyBytes(const QByteArray& data, const QByteArray& sigText, QString* trustedComment,
                     QString* error) const;

private:
    bool verify(const QByteArray& sigText, const std::function<QByteArray(bool prehashed)>& message,
                QString* trustedComment, QString* error) const;

    QByteArray m_keyId; ///< 8 bytes
    QByteArray m_key;   ///< 32 bytes, raw Ed25519 public key
};

} // namespace orva
