/*
 * Makes and checks stored passwords. hash() draws a salt and derives a key from it; verify() reads
 * the salt back from the stored text, derives again and compares. Changing the sizes or the
 * iteration count under the same tag would make existing hashes fail.
 */
#include "PasswordHash.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace orva::PasswordHash {

namespace {

// These sizes fill the 50 characters exactly: 3 for the tag, 22 for the unpadded salt, 1 for '$',
// 24 for the key, which needs no padding at 18 bytes.
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 18;
const QString kTagP1 = QStringLiteral("p1$");

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray pw = password.toUtf8();
    QByteArray key(kKeyBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()),
                                     int(salt.size()), iterations, EVP_sha256(), kKeyBytes,
                                     reinterpret_cast<unsigned char*>(key.data()));
    if (ok != 1)
        return {};
    return key;
}

} // namespace

QString hash(const QString& password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        qFatal("RAND_bytes failed");
    const QByteArray key = derive(password, salt, kIterationsP1);
    return kTagP1 + QString::fromLatin1(salt.toBase64(QByteArray::OmitTrailingEquals)) + u'$' +
           QString::fromLatin1(key.toBase64());
}

bool isHash(const QString& stored)
{
    // Base64 has no '$', so a hash holds exactly two.
    return stored.startsWith(kTagP1) && stored.count(u'$') == 2;
}

bool verify(const QString& password, const QString& stored)
{
    if (!isHash(stored))
        return password == stored; // clear text from an older database; null == ""

    const QStringList parts = stored.split(u'$');
    const QByteArray salt = QByteArray::fromBase64(parts.at(1).toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts.at(2).toLatin1());
    // fromBase64() skips invalid characters, so damaged text shows up as a wrong length.
    if (salt.size() != kSaltBytes || expected.size() != kKeyBytes)
        return false;
    const QByteArray got = derive(password, salt, kIterationsP1);
    // A failed derivation is empty and stops at the size test.
    return got.size() == expected.size() &&
           CRYPTO_memcmp(got.constData(), expected.constData(), size_t(got.size())) == 0;
}

} // namespace orva::PasswordHash
