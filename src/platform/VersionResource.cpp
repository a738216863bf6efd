/*
 * Finds a named note section in an ELF file and decodes version numbers and strings from its
 * descriptor. A Source hides where the bytes come from: a byte array, an open descriptor or a
 * caller's range function. The public readers build a Source and pass it to fixedVersion or
 * stringOf, and both of these get the descriptor from noteDescriptor. Reader then decodes integers
 * in the byte order that the ELF header declares. A Source does not own what it reads, so the
 * array or OpenFile behind it must outlive it.
 */
#include "VersionResource.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva {

namespace {

constexpr quint32 kNoteType = 0x4f525631u;
constexpr quint32 kSignature = 0xFEEF04BDu;
// Upper limit of one readAt, 1,048,576 bytes. It bounds the memory that sizes taken from the file
// can claim.
constexpr qint64 kMaxSection = 1 << 20;

// Keeps a reference to the array, so the array must outlive the Reader. u() does not check the
// range: callers first establish the length, through ok() or a size test.
class Reader {
public:
    Reader(const QByteArray& b, bool bigEndian) : m_b(b), m_big(bigEndian) {}
    bool ok(qint64 off, qint64 n) const { return off >= 0 && n >= 0 && off + n <= m_b.size(); }
    quint64 u(qint64 off, int n) const
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i) {
            const quint64 byte = quint8(m_b.at(off + i));
            // For the bytes 01 02 and n = 2, big-endian order gives 0x0102 and little-endian order
            // gives 0x0201.
            v |= m_big ? byte << (8 * (n - 1 - i)) : byte << (8 * i);
        }
        return v;
    }

private:
    const QByteArray& m_b;
    bool m_big;
};

// Where the ELF parser reads from: an open file or bytes in memory, `size` bytes long.
// `read` gives exactly `n` bytes at `off`, or nothing when out of range or too large.
struct Source {
    quint64 size = 0;
    RangeReader read;

    QByteArray readAt(quint64 off, quint64 n) const
    {
        // The order matters with unsigned values: once off <= size is known, size - off cannot
        // wrap, whereas off + n could overflow for offsets taken from the file.
        if (n > quint64(kMaxSection) || off > size || n > size - off)
            return {};
        QByteArray b = read(off, n);
        // A short or overlong answer counts as a failure, so callers need only test for empty or
        // check the length.
        return b.size() == qint64(n) ? b : QByteArray();
    }
};

// The descriptor of our note: located through the section headers by name.
std::optional<QByteArray> noteDescriptor(const Source& src, bool* bigEndian)
{
    const QByteArray ident = src.readAt(0, qMin<quint64>(64, src.size));
    if (ident.size() < 52 || !ident.startsWith("\x7f"
                                               "ELF"))
        return std::nullopt;
    const bool is64 = ident.at(4) == 2;
    if (!is64 && ident.at(4) != 1)
        return std::nullopt;
    const bool big = ident.at(5) == 2;
    *bigEndian = big;
    const Reader h(ident, big);
    const quint64 shoff = is64 ? h.u(0x28, 8) : h.u(0x20, 4);
    const quint64 shentsize = h.u(is64 ? 0x3A : 0x2E, 2);
    const quint64 shnum = h.u(is64 ? 0x3C : 0x30, 2);
    const quint64 shstrndx = h.u(is64 ? 0x3E : 0x32, 2);
    // An entry must be at least as large as the standard section header of its class, so that the
    // fields read by section() lie inside the entry. The name table's index must also fall within
    // the table.
    if (shoff == 0 || shnum == 0 || shstrndx >= shnum || shentsize < (is64 ? 64u : 40u))
        return std::nullopt;
    // Both factors are 16-bit values, so the product cannot overflow. A table over kMaxSection
    // comes back empty and ends the search.
    const QByteArray table = src.readAt(shoff, shentsize * shnum);
    if (table.isEmpty())
        return std::nullopt;
    const Reader t(table, big);
    auto section = [&](quint64 i, quint64* off, quint64* size, quint32* name) {
        const qint64 base = qint64(i * shentsize);
        *name = quint32(t.u(base, 4));
        *off = is64 ? t.u(base + 0x18, 8) : t.u(base + 0x10, 4);
        *size = is64 ? t.u(base + 0x20, 8) : t.u(base + 0x14, 4);
    };
    quint64 strOff, strSize;
    quint32 dummy;
    section(shstrndx, &strOff, &strSize, &dummy);
    const QByteArray names = src.readAt(strOff, strSize);
    if (names.isEmpty())
        return std::nullopt;
    for (quint64 i = 0; i < shnum; ++i) {
        quint64 off, size;
        quint32 name;
        section(i, &off, &size, &name);
        // The name is an offset into the string table. One outside the table skips this section
        // only, and the search goes on.
        if (name >= quint32(names.size()))
            continue;
        if (std::strcmp(names.constData() + name, ".note.orva.version") != 0)
            continue;
        const QByteArray note = src.readAt(off, size);
        const Reader n(note, big);
        if (!n.ok(0, 12))
            return std::nullopt;
        const quint64 namesz = n.u(0, 4), descsz = n.u(4, 4), type = n.u(8, 4);
        // The name is padded to a multiple of four: namesz 5 gives (5 + 3) / 4 * 4 = 8, so the
        // descriptor starts at 12 + 8 = 20.
        const qint64 descOff = 12 + qint64((namesz + 3) / 4 * 4);
        // The five name bytes include the terminating zero. A section with the right name but a
        // wrong note inside ends the search, and later sections are not tried.
        if (type != kNoteType || namesz != 5 || note.mid(12, 5) != QByteArray("ORVA", 5) ||
            !n.ok(descOff, qint64(descsz)))
            return std::nullopt;
        return note.mid(descOff, qint64(descsz));
    }
    return std::nullopt;
}

Source bytesSource(const QByteArray& bytes)
{
    // The lambda holds a reference to the array, and the Source is valid only as long as the array
    // is.
    return {quint64(bytes.size()),
            [&bytes](quint64 off, quint64 n) { return bytes.mid(qsizetype(off), qsizetype(n)); }};
}

// A file opened without following a link and without waiting on a FIFO or device, and
// only when it is a regular file of a size an executable can have.
class OpenFile {
public:
    explicit OpenFile(const QString& path)
    {
        const QByteArray native = QFile::encodeName(path);
        m_fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // The checks run on the open descriptor, not on the path, so they describe the very file
        // that will be read.
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
            st.st_size > kMaxExecutableSize) {
            close();
            return;
        }
        m_size = quint64(st.st_size);
    }
    ~OpenFile() { close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    Source source() const
    {
        const int fd = m_fd;
        return {m_size, [fd](quint64 off, quint64 n) {
                    QByteArray b(qsizetype(n), Qt::Uninitialized);
                    qsizetype got = 0;
                    // pread may return fewer bytes than asked, so the loop continues from what it
                    // has. A signal interruption is retried; an error or an early end of file
                    // discards the partial data. The descriptor's own position is not used.
                    while (got < b.size()) {
                        const ssize_t r =
                            ::pread(fd, b.data() + got, size_t(b.size() - got), off_t(off) + got);
                        if (r < 0 && errno == EINTR)
                            continue;
                        if (r <= 0)
                            return QByteArray();
                        got += r;
                    }
                    return b;
                }};
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Resetting to -1 makes isOpen() false after a refused file and keeps the destructor from
        // closing the number again.
        m_fd = -1;
    }
    int m_fd = -1;
    quint64 m_size = 0;
};

std::optional<FixedVersion> fixedVersion(const Source& src)
{
    bool big = false;
    const auto desc = noteDescriptor(src, &big);
    // The fixed part is five 32-bit words, 20 bytes: the signature and four version words.
    if (!desc || desc->size() < 20)
        return std::nullopt;
    const Reader r(*desc, big);
    if (r.u(0, 4) != kSignature)
        return std::nullopt;
    FixedVersion v;
    v.fileVersionMS = quint32(r.u(4, 4));
    v.fileVersionLS = quint32(r.u(8, 4));
    v.productVersionMS = quint32(r.u(12, 4));
    v.productVersionLS = quint32(r.u(16, 4));
    return v;
}

} // namespace

std::optional<FixedVersion> readFixedVersion(const QByteArray& bytes)
{
    return fixedVersion(bytesSource(bytes));
}

std::optional<FixedVersion> readFixedVersion(const QString& path)
{
    const OpenFile f(path);
    return f.isOpen() ? fixedVersion(f.source()) : std::nullopt;
}

namespace {

QString stringOf(const Source& src, const QString& block, const QString& name)
{
    bool big = false;
    const auto desc = noteDescriptor(src, &big);
    if (!desc || desc->size() < 20)
        return {};
    // Entries "block\0name\0value\0" until an empty block or the end of the descriptor.
    const QList<QByteArray> parts = desc->mid(20).split('\0');
    // Three parts make one entry. "a\0b\0c\0" splits into a, b, c and an empty tail: i = 0 is
    // examined, then i = 3 stops the loop. An incomplete last entry is ignored.
    for (qsizetype i = 0; i + 2 < parts.size(); i += 3) {
        if (parts.at(i).isEmpty())
            break;
        if (QString::fromUtf8(parts.at(i)) == block && QString::fromUtf8(parts.at(i + 1)) == name)
            return QString::fromUtf8(parts.at(i + 2));
    }
    return {};
}

} // namespace

std::optional<FixedVersion> readFixedVersion(quint64 size, const RangeReader& read)
{
    // Calling an empty std::function would throw, so a missing reader gives no version instead.
    return read ? fixedVersion(Source{size, read}) : std::nullopt;
}

QString versionString(const QString& path, const QString& block, const QString& name)
{
    const OpenFile f(path);
    return f.isOpen() ? stringOf(f.source(), block, name) : QString();
}

QString versionString(quint64 size, const RangeReader& read, const QString& block,
                      const QString& name)
{
    return read ? stringOf(Source{size, read}, block, name) : QString();
}

QString ProductVersionOf(const QString& path)
{
    return versionString(path, QStringLiteral("040904E4"), QStringLiteral("ProductVersion"));
}

} // namespace orva
