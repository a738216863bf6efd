/*
 * Checks detached Ed25519 signatures against one publisher key, which setPublicKey() must have
 * accepted first. verifyFile() and verifyBytes() differ only in where the bytes come from: each
 * hands verify() a callback, and verify() calls it once the signature text has been parsed and its
 * key id matched. The callback returns the raw content or its BLAKE2b-512 hash, as the signature's
 * type asks. The trusted comment is returned only after both signatures have passed.
 */
#include "Minisign.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>

#include <openssl/evp.h>

#include <memory>

namespace orva {

namespace {

Failed refused(const QString& why)
{
    return {Failure::Refused, why};
}

Failed unreadable(const QString& why)
{
    return {Failure::Other, why};
}

// Malformed text gives an empty array, which the callers' size checks then refuse.
QByteArray strictBase64(const QByteArray& text)
{
    const auto r =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return r ? *r : QByteArray();
}

bool ed25519Verify(const QByteArray& key, const QByteArray& sig, const QByteArray& message)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    size_t(key.size())),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx || sig.size() != 64)
        return false;
    // Ed25519 takes no separate digest, hence the null one, and OpenSSL verifies it in a single
    // call over the whole message.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()),
                            size_t(sig.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

// BLAKE2b-512 of a file, read in blocks; empty on failure.
QByteArray blake2b512(QIODevice& f)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
        return {};
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        // read() gives a negative count on error and 0 at the end; mixing them up would return the
        // hash of a truncated file.
        const qint64 n = f.read(block.data(), block.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), block.constData(), size_t(n)) != 1)
            return {};
    }
    QByteArray out(64, Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len) != 1 ||
        len != 64)
        return {};
    return out;
}

} // namespace

Result<> Minisign::setPublicKey(const QString& text)
{
    // Cleared first, so a refused key leaves hasKey() false instead of keeping the previous one.
    m_key.clear();
    m_keyId.clear();
    QString line;
    for (const QString& l : text.split(u'\n'))
        if (!l.trimmed().isEmpty())
            line = l.trimmed();
    const QByteArray raw = strictBase64(line.toLatin1());
    if (line.isEmpty())
        return refused(QStringLiteral("aucune clé publique de l'éditeur n'est configurée"));
    // 42 bytes: 2 for the type "Ed", 8 for the key id, 32 for the key.
    if (raw.size() != 42 || !raw.startsWith("Ed"))
        return refused(QStringLiteral("clé publique de l'éditeur illisible"));
    m_keyId = raw.mid(2, 8);
    m_key = raw.mid(10, 32);
    return {};
}

Result<QString> Minisign::verify(const QByteArray& sigText,
                                 const std::function<QByteArray(bool prehashed)>& message) const
{
    if (!hasKey())
        return refused(QStringLiteral("aucune clé publique de l'éditeur n'est configurée"));
    const QList<QByteArray> lines = sigText.split('\n');
    static const QByteArray kTrusted = "trusted comment: ";
    if (lines.size() < 4 || !lines.at(0).startsWith("untrusted comment:") ||
        !lines.at(2).startsWith(kTrusted))
        return refused(QStringLiteral("signature illisible"));
    const QByteArray sigBlob = strictBase64(lines.at(1));
    QByteArray comment = lines.at(2).mid(kTrusted.size());
    // A signature file with CRLF line ends leaves a '\r' here that is not part of the signed
    // comment. The base64 lines are trimmed in strictBase64().
    if (comment.endsWith('\r'))
        comment.chop(1);
    const QByteArray globalSig = strictBase64(lines.at(3));
    // 74 bytes: 2 for the type, 8 for the key id, 64 for the signature.
    if (sigBlob.size() != 74 || globalSig.size() != 64)
        return refused(QStringLiteral("signature illisible"));
    const QByteArray alg = sigBlob.left(2);
    if (alg != "Ed" && alg != "ED")
        return refused(QStringLiteral("signature d'un type inconnu"));
    if (sigBlob.mid(2, 8) != m_keyId)
        return refused(QStringLiteral("signée par une autre clé que celle de l'éditeur"));
    const QByteArray sig = sigBlob.mid(10, 64);
    // "ED" marks a signature over the hash, "Ed" one over the content itself.
    const QByteArray signedBytes = message(alg == "ED");
    // A hash is 64 bytes long, so an empty one means the reading or hashing failed. Under "Ed"
    // empty bytes may simply be an empty file, so they go on to the check.
    if (alg == "ED" && signedBytes.isEmpty())
        return unreadable(QStringLiteral("fichier illisible"));
    if (!ed25519Verify(m_key, sig, signedBytes))
        return refused(QStringLiteral("signature invalide (fichier modifié ou autre clé)"));
    // The second signature covers the 64 signature bytes followed by the comment without its
    // prefix, so a comment cannot be moved to another signature.
    if (!ed25519Verify(m_key, globalSig, sig + comment))
        return refused(QStringLiteral("commentaire de confiance modifié"));
    return QString::fromUtf8(comment);
}

Result<QString> Minisign::verifyFile(const QString& filePath, const QString& sigPath) const
{
    if (!hasKey())
        return refused(QStringLiteral("aucune clé publique de l'éditeur n'est configurée"));
    QFile sigFile(sigPath);
    if (!sigFile.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("signature absente"));
    const QByteArray sigText = sigFile.read(1 << 16);
    QFile f(filePath);
    // Stays true when verify() refuses before it asks for the file, so that its own reason is
    // returned.
    bool opened = true;
    auto verified = verify(sigText, [&](bool prehashed) {
        opened = f.open(QIODevice::ReadOnly);
        if (!opened)
            return QByteArray();
        const QByteArray m = prehashed ? blake2b512(f) : f.readAll();
        // readAll() cannot report an error in its result, so the file's state is asked afterwards.
        opened = f.error() == QFileDevice::NoError;
        return m;
    });
    // Goes before the verdict: a partly read file would otherwise be reported as an invalid
    // signature.
    if (!opened)
        return unreadable(QStringLiteral("fichier illisible"));
    return verified;
}

Result<QString> Minisign::verifyBytes(const QByteArray& data, const QByteArray& sigText) const
{
    return verify(sigText, [&data](bool prehashed) {
        if (!prehashed)
            return data;
        // The buffer lets blake2b512() serve memory and files alike.
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        return blake2b512(buffer);
    });
}

} // namespace orva
