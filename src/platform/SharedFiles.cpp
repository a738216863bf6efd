/*
 * Opens regular files for reading and publishes new ones, working from open folders and names
 * relative to them. For reading, openParentIn or openParentOf gives the folder and the last name,
 * and openRegularIn examines that name both before and after opening it. For writing, a NewFile
 * goes through open, then write or copyFrom, then commit, which moves the temporary copy to its
 * final name. A copy that was not committed is removed by drop, which the destructor also runs.
 * Handle owns a descriptor and closes it when it goes, and failures travel back as a Result
 * carrying a French message.
 */
#include "SharedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orva::sharedfiles {

namespace {

/// A call of the system that failed: what was done, on which file, and the system's words.
Failed systemFailure(const QString& what, const QString& path, int code)
{
    // The code comes as an argument because errno may already have been changed by a cleanup
    // between the failed call and this one.
    return {Failure::Other, QStringLiteral("%1 « %2 » : %3")
                                .arg(what, path, QString::fromLocal8Bit(std::strerror(code)))};
}

// The words carry their article because they are set into a sentence, as in "« X » est un lien et
// non...".
QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("un lien");
    if (S_ISDIR(mode))
        return QStringLiteral("un dossier");
    if (S_ISFIFO(mode))
        return QStringLiteral("un tube nommé");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("un périphérique");
    if (S_ISSOCK(mode))
        return QStringLiteral("une prise réseau");
    return QStringLiteral("un fichier spécial");
}

Failed refusedKind(const QString& shown, mode_t mode)
{
    return {Failure::Refused, QStringLiteral("« %1 » est %2 et non un fichier ordinaire : refusé.")
                                  .arg(shown, kindOf(mode))};
}

Failed refusedSize(const QString& shown, qint64 size, qint64 limit)
{
    return {Failure::Refused, QStringLiteral("« %1 » fait %2, plus que la limite de %3 : refusé.")
                                  .arg(shown, sizeText(size), sizeText(limit))};
}

// O_DIRECTORY makes the open fail on anything but a folder, and O_NOFOLLOW in `extra` makes it
// fail on a link too. The handle is then invalid and errno tells why.
Handle openFolder(int at, const QByteArray& name, int extra)
{
    return Handle(::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra));
}

} // namespace

// Only the ending counts, so "X.zip.minisig" has the limit of a signature, not of an archive. Any
// other name falls under the executable's limit.
qint64 limitFor(const QString& name)
{
    if (name.endsWith(QLatin1String(".minisig")))
        return kSignatureLimit;
    if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return kArchiveLimit;
    return kExecutableLimit;
}

// The unit changes at powers of 1024: 1572864 bytes are divided by 1048576 and give "1,5 Mio".
QString sizeText(qint64 bytes)
{
    const QLocale french(QLocale::French);
    if (bytes < (qint64(1) << 20))
        return QStringLiteral("%1 octets").arg(french.toString(bytes));
    if (bytes < (qint64(1) << 30))
        return QStringLiteral("%1 Mio").arg(french.toString(double(bytes) / (1 << 20), 'f', 1));
    return QStringLiteral("%1 Gio").arg(french.toString(double(bytes) / (1 << 30), 'f', 1));
}

// The source is left at -1, so its destructor does not close the descriptor that moved here.
Handle::Handle(Handle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Handle& Handle::operator=(Handle&& other) noexcept
{
    // Without this test, a move onto itself would close the descriptor and then keep its dead
    // number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Handle::~Handle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Walks one folder at a time, each opened from the one before: "ARCHIVE/A/X.zip" opens ARCHIVE,
// then A, and gives "X.zip" as the name. Parts are opened as they stand, so `relative` is expected
// without "..".
Result<Handle> openParentIn(const QString& root, const QString& relative, QString* name)
{
    QString shown = root;
    if (!shown.endsWith(u'/'))
        shown += u'/';
    shown += relative;
    // The root is opened without O_NOFOLLOW: links in it are followed, and only the parts below it
    // are held to be real folders.
    Handle dir = openFolder(AT_FDCWD, QFile::encodeName(root), 0);
    if (!dir.isValid())
        return systemFailure(QStringLiteral("Accès à"), shown, errno);
    const QStringList parts = relative.split(u'/');
    QString sofar = root;
    if (!sofar.endsWith(u'/'))
        sofar += u'/';
    // The last part is left unopened, since it may be a file or not exist yet. With a single part
    // the loop does not run and the root itself is returned.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        sofar += parts[i];
        Handle next = openFolder(dir.get(), QFile::encodeName(parts[i]), O_NOFOLLOW);
        if (!next.isValid()) {
            // Kept now, because the fstatat below may overwrite errno.
            const int code = errno;
            struct stat st {};
            // The opening has already failed; this look only picks the message, telling something
            // that is not a folder from a missing or forbidden one.
            if (::fstatat(dir.get(), QFile::encodeName(parts[i]).constData(), &st,
                          AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(st.st_mode))
                return Failed(Failure::Refused,
                              QStringLiteral("« %1 » est %2 et non un dossier : « %3 » refusé.")
                                  .arg(sofar, kindOf(st.st_mode), shown));
            return systemFailure(QStringLiteral("Accès à"), shown, code);
        }
        // The assignment closes the folder just left, so a deep path does not pile up descriptors.
        dir = std::move(next);
        sofar += u'/';
    }
    if (name)
        *name = parts.last();
    return dir;
}

// The whole folder part serves as the root, so links among the parents are followed here, unlike
// those met by openParentIn below its root.
Result<Handle> openParentOf(const QString& path, QString* name)
{
    const QFileInfo fi(path);
    return openParentIn(fi.absolutePath(), fi.fileName(), name);
}

Result<Handle> openRegularIn(int dir, const QString& name, const QString& shown, qint64 limit,
                             qint64* size)
{
    const QByteArray n = QFile::encodeName(name);
    // Looked at first, so a FIFO or a device is never even opened.
    struct stat st {};
    if (::fstatat(dir, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return systemFailure(QStringLiteral("Lecture"), shown, errno);
    if (!S_ISREG(st.st_mode))
        return refusedKind(shown, st.st_mode);
    // The name may have been swapped since: the open itself neither follows a link nor
    // waits, and what it opened is examined again.
    Handle f(
        ::openat(dir, n.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!f.isValid()) {
        // ELOOP is how O_NOFOLLOW reports a link. `st` still describes what stood there before, so
        // the link's type is given by hand.
        if (errno == ELOOP)
            return refusedKind(shown, S_IFLNK);
        return systemFailure(QStringLiteral("Lecture"), shown, errno);
    }
    // Asks the descriptor, not the name, so the type and size are those of the file that will be
    // read.
    if (::fstat(f.get(), &st) != 0)
        return systemFailure(QStringLiteral("Lecture"), shown, errno);
    if (!S_ISREG(st.st_mode))
        return refusedKind(shown, st.st_mode);
    // A file of exactly `limit` bytes is accepted.
    if (st.st_size > limit)
        return refusedSize(shown, st.st_size, limit);
    if (size)
        *size = st.st_size;
    return f;
}

Result<Handle> openRegular(const QString& path, qint64 limit, qint64* size)
{
    QString name;
    const auto dir = openParentOf(path, &name);
    if (!dir)
        return dir.error();
    // The folder closes when this returns; the opened file does not depend on it.
    return openRegularIn(dir->get(), name, path, limit, size);
}

NewFile::~NewFile()
{
    drop();
}

// A valid m_file is the mark that the temporary name exists and belongs to this object. Clearing
// it makes a second call do nothing.
void NewFile::drop()
{
    if (m_file.isValid()) {
        m_file = Handle();
        ::unlinkat(m_dir.get(), m_temporary.constData(), 0);
    }
}

Result<> NewFile::open(int dir, const QString& name, const QString& shown)
{
    drop();
    // A duplicate of its own lets the caller close `dir` at once, while commit and drop still need
    // the folder later.
    m_dir = Handle(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!m_dir.isValid())
        return systemFailure(QStringLiteral("Écriture"), shown, errno);
    m_name = QFile::encodeName(name);
    m_shown = shown;
    // Never matching "*.zip" nor the final name, and made only if no such name exists.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The random number is padded to eight hexadecimal digits: for "X.zip" and 48879 the name
        // is ".X.zip.0000beef.part".
        m_temporary =
            QFile::encodeName(QStringLiteral(".%1.%2.part")
                                  .arg(name)
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
        m_file = Handle(::openat(m_dir.get(), m_temporary.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (m_file.isValid())
            break;
        // Only a name already in use is worth another draw; a full disk or a denied folder would
        // fail the same way each time.
        if (errno != EEXIST)
            return systemFailure(QStringLiteral("Écriture"), shown, errno);
    }
    if (!m_file.isValid())
        return systemFailure(QStringLiteral("Écriture"), shown, EEXIST);
    // The creation mode went through the umask; the group must read it all the same.
    if (::fchmod(m_file.get(), kFileMode) != 0) {
        // Saved before drop, whose close and unlinkat may change errno.
        const int code = errno;
        drop();
        return systemFailure(QStringLiteral("Écriture"), shown, code);
    }
    return {};
}

Result<> NewFile::open(const QString& path)
{
    const QFileInfo fi(path);
    // A folder that cannot be made is said by the opening below.
    (void)QDir().mkpath(fi.absolutePath());
    QString name;
    const auto dir = openParentOf(path, &name);
    if (!dir)
        return dir;
    return open(dir->get(), name, path);
}

// The system may take fewer bytes than asked, so the rest is sent again from where it stopped. A
// failure leaves the temporary copy in place until drop.
Result<> NewFile::write(const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_file.get(), data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk rather than looped
        // on for ever.
        if (n <= 0)
            return systemFailure(QStringLiteral("Écriture"), m_shown, n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
    return {};
}

// Reads from the current position of `in` to its end; an empty input succeeds with nothing
// written.
Result<> NewFile::copyFrom(int in, const QString& inShown, qint64 limit, const Progress& progress)
{
    QByteArray block(65536, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(in, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemFailure(QStringLiteral("Lecture"), inShown, errno);
        if (n == 0)
            return {};
        // Counted before the write, so no block that passes the limit reaches the copy. With a
        // limit of 100000, a second full block brings the total to 131072 and is refused, leaving
        // 65536 bytes written.
        total += n;
        // The size was checked on opening, but the file may grow while it is read.
        if (total > limit)
            return refusedSize(inShown, total, limit);
        if (auto written = write(block.constData(), n); !written)
            return written;
        if (progress)
            progress(n);
    }
}

Result<> NewFile::commit(Publish mode, const RenameFault& fault)
{
    // Reached when open failed or was not called, or after an earlier commit or drop.
    if (!m_file.isValid())
        return systemFailure(QStringLiteral("Écriture"), m_shown, EBADF);
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an empty or partial file.
    if (::fsync(m_file.get()) != 0) {
        const int code = errno;
        drop();
        return systemFailure(QStringLiteral("Écriture"), m_shown, code);
    }
    // A non-zero code from the fault stands for the errno of a rename: both branches below are
    // skipped and the ordinary failure path runs.
    int code = fault ? fault(QFile::decodeName(m_temporary), QFile::decodeName(m_name)) : 0;
    if (code == 0 && mode == Publish::Replace) {
        // rename(2) replaces the name itself, never what a link there points to.
        if (::renameat(m_dir.get(), m_temporary.constData(), m_dir.get(), m_name.constData()) != 0)
            code = errno;
    } else if (code == 0) {
        // The flag makes the test for an existing name and the rename a single step, so a file
        // created meanwhile by someone else is not replaced.
        if (::renameat2(m_dir.get(), m_temporary.constData(), m_dir.get(), m_name.constData(),
                        RENAME_NOREPLACE) != 0) {
            code = errno;
            // A file system without the flag: a hard link is refused on an existing name
            // just as atomically, and the temporary name then goes.
            if (code == EINVAL || code == ENOSYS) {
                code = ::linkat(m_dir.get(), m_temporary.constData(), m_dir.get(),
                                m_name.constData(), 0) == 0
                           ? 0
                           : errno;
                // After the link both names lead to the same file; removing the temporary one
                // leaves the content under the final name.
                if (code == 0)
                    ::unlinkat(m_dir.get(), m_temporary.constData(), 0);
            }
        }
    }
    if (code != 0) {
        drop();
        // Only KeepExisting turns EEXIST into KeyTaken, which lets a caller tell a taken name from
        // a real failure.
        if (code == EEXIST && mode == Publish::KeepExisting)
            return Failed(
                Failure::KeyTaken,
                QStringLiteral("« %1 » existe déjà : il est laissé tel quel.").arg(m_shown));
        return systemFailure(QStringLiteral("Renommage vers"), m_shown, code);
    }
    // Closes the file and tells drop that no temporary name is left to remove.
    m_file = Handle();
    return {};
}

} // namespace orva::sharedfiles
