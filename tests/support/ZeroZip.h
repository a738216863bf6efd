#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <zlib.h>

namespace orva::test {

namespace zerozip_detail {

inline void put16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}
inline void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
inline void put64(QByteArray& b, quint64 v)
{
    put32(b, quint32(v));
    put32(b, quint32(v >> 32));
}

} // namespace zerozip_detail

/// Writes a zip holding the one entry `entryName`: `mebibytes` MiB of zeros, deflated
/// without ever holding them (a 3 GiB entry makes a zip of about 3 MB, in well under a
/// second). `declaredSize`, when not negative, is what the zip's directory says the entry
/// expands to instead (with zip64 sizes): a zip whose listing lies.
inline bool writeZeroZip(const QString& path, const QString& entryName, int mebibytes,
                         qint64 declaredSize = -1)
{
    using namespace zerozip_detail;
    const QByteArray zeros(1 << 20, '\0');
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // After a full flush deflate starts afresh, so every further MiB of zeros compresses to
    // the same bytes: the first two are made, the second is repeated.
    auto chunk = [&](int flush, const QByteArray& in) {
        QByteArray out(1 << 20, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.truncate(out.size() - qsizetype(z.avail_out));
        return out;
    };
    const QByteArray first = chunk(Z_FULL_FLUSH, zeros);
    const QByteArray next = chunk(Z_FULL_FLUSH, zeros);
    const QByteArray again = chunk(Z_FULL_FLUSH, zeros);
    const QByteArray last = chunk(Z_FINISH, {});
    deflateEnd(&z);
    if (next != again || mebibytes < 1)
        return false;

    const uLong chunkCrc =
        crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), zeros.size());
    uLong crc = chunkCrc;
    for (int i = 1; i < mebibytes; ++i)
        crc = crc32_combine(crc, chunkCrc, zeros.size());
    const quint64 packed = quint64(first.size()) + quint64(next.size()) * quint64(mebibytes - 1) +
                           quint64(last.size());
    const quint64 expanded = declaredSize >= 0 ? quint64(declaredSize) : quint64(mebibytes) << 20;
    const bool zip64 = expanded >= 0xffffffffu || packed >= 0xffffffffu;
    const QByteArray name = entryName.toUtf8();

    auto header = [&](bool central) {
        QByteArray h;
        put32(h, central ? 0x02014b50 : 0x04034b50);
        if (central)
            put16(h, 0x0300 | 45); // made on Unix
        put16(h, zip64 ? 45 : 20);
        put16(h, 0x0800); // names in UTF-8
        put16(h, 8);      // deflate
        put16(h, 0);      // time
        put16(h, 0x21);   // 1980-01-01
        put32(h, quint32(crc));
        put32(h, zip64 ? 0xffffffffu : quint32(packed));
        put32(h, zip64 ? 0xffffffffu : quint32(expanded));
        put16(h, quint32(name.size()));
        put16(h, zip64 ? 20 : 0);
        if (central) {
            put16(h, 0);              // comment
            put16(h, 0);              // disk
            put16(h, 0);              // internal attributes
            put32(h, 0100644u << 16); // regular file
            put32(h, 0);              // local header at 0
        }
        h += name;
        if (zip64) {
            put16(h, 1);
            put16(h, 16);
            put64(h, expanded);
            put64(h, packed);
        }
        return h;
    };

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray local = header(false);
    f.write(local);
    f.write(first);
    for (int i = 1; i < mebibytes; ++i)
        f.write(next);
    f.write(last);
    const quint64 directoryAt = quint64(local.size()) + packed;
    const QByteArray central = header(true);
    f.write(central);
    QByteArray end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, 1);
    put16(end, 1);
    put32(end, quint32(central.size()));
    put32(end, quint32(directoryAt));
    put16(end, 0);
    f.write(end);
    return f.error() == QFile::NoError;
}

} // namespace orva::test
