/*
 * Reads, writes, lists and claims files in a server's folder by relative path, either directly on
 * disk or through libsmbclient, behind one interface. ServerShare::forServer() picks the
 * implementation from the server address; whole-file reads, writes and version lookups are built
 * in the base class on the download, upload and openForReading of each. A path given by a caller
 * passes isSafePath() before it reaches the disk or the network. An upload is copied under a
 * temporary name, goes through an optional check, and then takes its final name. Requests to
 * libsmbclient run under one process-wide mutex, released between the blocks of a long copy. A
 * ShareFile refers back to its share and must not outlive it.
 */
#include "ServerShare.h"

#include "SharedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QUrl>

#include <libsmbclient.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva {

namespace {

// strerror() gives its text in the locale's encoding, hence fromLocal8Bit() rather than a UTF-8
// conversion.
QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Returns false in every case, so a bool method can report and leave in one statement; methods
// with another return type call it for the text and then return their own failure value. `code` is
// an errno value, and callers pass a fixed one such as EIO where no system call supplied it. A
// null `error` just drops the text.
bool fail(QString* error, const QString& what, const QString& path, int code)
{
    if (error)
        *error = QStringLiteral("%1 « %2 » : %3").arg(what, path, errnoText(code));
    return false;
}

// Follows the convention of fail(), without a system code, because the path is turned down before
// anything is attempted.
bool refuse(QString* error, const QString& path)
{
    if (error)
        *error = QStringLiteral("Chemin refusé : « %1 »").arg(path);
    return false;
}

// The account comes from the effective user id, and USER serves only when the password database
// has no entry for it. SmbShare logs in under this name when the credentials carry no user.
QString loginName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// "a/b/c" gives "a/b"; "c" gives an empty string, which stands for the root of the share.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

QStringList ServerShare::sharedFolders()
{
    return {QStringLiteral("ARCHIVE"), QStringLiteral("Updates")};
}

// Only this literal address counts: "localhost" or the machine's own network name gives false and
// leads forServer() to SMB.
bool ServerShare::isServerItself(const QString& server)
{
    // The database port the address may carry ("127.0.0.1/3051") says nothing of the host.
    return server.section(u'/', 0, 0) == QLatin1String("127.0.0.1");
}

// Accepts a relative path whose parts are all real names: "ARCHIVE/a.zip" passes, while "", "/a",
// "a//b", "a/" and "a/../b" do not. An empty path is refused, so the root itself cannot be listed.
// The test looks at the text alone and knows nothing of links on disk.
bool ServerShare::isSafePath(const QString& path)
{
    // SMB servers take a backslash as a folder separator, so "a\..\b" would otherwise pass the
    // split on '/' below as one ordinary name.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\'))
        return false;
    // Control characters include NUL, which would cut the path short once it is handed on as a C
    // string.
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    // split() keeps empty parts, so a doubled or trailing slash shows up here as an empty name.
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// The name stays in the target's folder, so the later rename does not move the file between
// folders. "ARCHIVE/a.zip" with the kind "old" gives, for instance, "ARCHIVE/.a.zip.0012ab3f.old".
// The random part makes a clash unlikely, not impossible, so whoever creates the file must still
// use O_EXCL.
QString ServerShare::temporaryNameFor(const QString& path, const QString& kind)
{
    const QString folder = parentOf(path);
    // For "ARCHIVE/a.zip" the folder has 7 characters and the name starts at 8, past the slash;
    // without a folder it starts at 0.
    const QString name = path.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    const QString tmp = QStringLiteral(".%1.%2.%3")
                            .arg(name)
                            .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'))
                            .arg(kind);
    return folder.isEmpty() ? tmp : folder + u'/' + tmp;
}

// The reader gives an empty array when it refuses or fails. Its budget covers the sum of its
// calls, not each call, so a file whose offsets lead round in circles cannot keep the version
// parser reading for ever. The budget is shared because std::function may be copied, and copies
// must draw on the same sum. `file` is held by reference and must outlive the reader.
RangeReader ServerShare::boundedReader(ShareFile& file)
{
    auto budget = std::make_shared<qint64>(kVersionReadLimit);
    return [&file, budget](quint64 offset, quint64 length) -> QByteArray {
        // Both values are compared as unsigned before they are cast: a huge offset would turn
        // negative as a qint64. The test also keeps the budget from going below zero. Whether
        // offset and length together fit the file is left to readAt().
        if (length > quint64(*budget) || offset > quint64(file.size()))
            return {};
        *budget -= qint64(length);
        QByteArray data;
        if (!file.readAt(qint64(offset), qint64(length), &data, nullptr))
            return {};
        return data;
    };
}

// Goes through download() into a temporary file, so the size limit applied there also bounds what
// is loaded into memory here.
bool ServerShare::read(const QString& path, QByteArray* data, QString* error)
{
    QTemporaryFile local;
    // A QTemporaryFile has a file name only once it has been opened.
    if (!local.open())
        return fail(error, QStringLiteral("Lecture"), path, EIO);
    if (!download(path, local.fileName(), error))
        return false;
    // Opened again by name: download() received only the name, and the handle held by `local`
    // would miss a file put in its place.
    QFile f(local.fileName());
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Lecture"), path, EIO);
    *data = f.readAll();
    return true;
}

bool ServerShare::write(const QString& path, const QByteArray& data, QString* error)
{
    QTemporaryFile local;
    // flush() is needed because upload() opens the file again by name and would not see bytes
    // still in this object's buffer.
    if (!local.open() || local.write(data) != data.size() || !local.flush())
        return fail(error, QStringLiteral("Écriture"), path, EIO);
    return upload(local.fileName(), path, error);
}

// Reads just the pieces the version parser asks for instead of fetching the whole file. `error` is
// filled only when the file cannot be opened; a read that fails later reaches the parser as an
// empty array, without a text.
std::optional<FixedVersion> ServerShare::fileVersion(const QString& path, QString* error)
{
    const std::unique_ptr<ShareFile> file = openForReading(path, error);
    if (!file)
        return std::nullopt;
    return readFixedVersion(quint64(file->size()), boundedReader(*file));
}

// Works like fileVersion(), with a read budget of its own; a file that cannot be opened gives an
// empty string and sets `error`.
QString ServerShare::productVersion(const QString& path, QString* error)
{
    const std::unique_ptr<ShareFile> file = openForReading(path, error);
    if (!file)
        return {};
    return versionString(quint64(file->size()), boundedReader(*file), QStringLiteral("040904E4"),
                         QStringLiteral("ProductVersion"));
}

// ---------------------------------------------------------------------------------------

LocalShare::LocalShare(const QString& folder)
    : m_root(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + u'/')
{
}

// Lists the direct children in the order the system returns them, unsorted. `entries` is cleared
// only once the path is accepted, so a refused path leaves the caller's list as it was.
bool LocalShare::list(const QString& folder, QList<ShareEntry>* entries, QString* error)
{
    if (!isSafePath(folder))
        return refuse(error, folder);
    entries->clear();
    QString last;
    const auto parent = sharedfiles::openParentIn(m_root, folder, &last);
    if (!parent.ok(error))
        return false;
    // The last name is opened relative to its parent's handle, so the path is not walked a second
    // time. O_NOFOLLOW makes a link under that name fail, and O_DIRECTORY does the same for a
    // file.
    const int fd = ::openat(parent->get(), QFile::encodeName(last).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Lecture du dossier"), m_root + folder, errno);
    // On success the stream owns fd, and closedir() closes both; until then fd stays valid for
    // fstatat() below. On failure fd is still ours to close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Saved first because close() may change errno.
        const int code = errno;
        ::close(fd);
        return fail(error, QStringLiteral("Lecture du dossier"), m_root + folder, code);
    }
    // Each entry as it is, never what a link points to; only folders and regular files
    // are shown, as through the share.
    while (const dirent* d = ::readdir(dir)) {
        const QString name = QFile::decodeName(d->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // An entry that cannot be examined, such as one deleted since readdir() returned it, is
        // left out rather than failing the whole listing.
        struct stat st {};
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            entries->append({name, true, 0});
        else if (S_ISREG(st.st_mode))
            entries->append({name, false, qint64(st.st_size)});
    }
    ::closedir(dir);
    return true;
}

// Walks down one level at a time through folder handles: for "a/b" it makes a, opens it, then
// makes b inside that handle. Levels that exist are kept, and a failure halfway leaves the levels
// already made.
bool LocalShare::makeFolder(const QString& folder, QString* error)
{
    if (!isSafePath(folder))
        return refuse(error, folder);
    // The root itself is not created: if it is missing, the call fails here.
    sharedfiles::Handle dir(
        ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return fail(error, QStringLiteral("Création du dossier"), m_root, errno);
    QString sofar = m_root;
    for (const QString& part : folder.split(u'/')) {
        sofar += part;
        const QByteArray p = QFile::encodeName(part);
        // EEXIST does not tell whether the existing entry is a folder; the open that follows
        // settles that.
        if (::mkdirat(dir.get(), p.constData(), 0777) != 0 && errno != EEXIST)
            return fail(error, QStringLiteral("Création du dossier"), sofar, errno);
        sharedfiles::Handle next(
            ::openat(dir.get(), p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A link in the way may be reported as ELOOP, whose text speaks of too many links; ENOTDIR
        // says more plainly that the name is held by something other than a folder.
        if (!next.isValid())
            return fail(error, QStringLiteral("Création du dossier"), sofar,
                        errno == ELOOP ? ENOTDIR : errno);
        dir = std::move(next);
        sofar += u'/';
    }
    return true;
}

namespace {

// An open file whose size is fixed at opening: readAt() keeps to that size even if the file grows
// later. pread() takes the offset with each call, so no file position is shared between reads.
class LocalFile : public ShareFile {
public:
    LocalFile(sharedfiles::Handle fd, qint64 size, QString shown)
        : m_fd(std::move(fd)), m_size(size), m_shown(std::move(shown))
    {
    }
    qint64 size() const override { return m_size; }
    bool readAt(qint64 offset, qint64 length, QByteArray* data, QString* error) override
    {
        // Written as a subtraction so that offset + length cannot overflow. With a size of 100,
        // offset 90 and length 10 pass, length 11 fails, and offset 100 with length 0 gives an
        // empty result.
        if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset)
            return fail(error, QStringLiteral("Lecture"), m_shown, EINVAL);
        data->resize(qsizetype(length));
        qint64 got = 0;
        while (got < length) {
            const ssize_t n =
                ::pread(m_fd.get(), data->data() + got, size_t(length - got), off_t(offset + got));
            // A signal arrived before any byte was read: the same read is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes before `length` is reached means the file has shrunk since it was opened.
            // errno is not set in that case, hence EIO. The partial data is cleared so that the
            // caller does not take it for a full read.
            if (n <= 0) {
                data->clear();
                return fail(error, QStringLiteral("Lecture"), m_shown, n < 0 ? errno : EIO);
            }
            got += n;
            if (m_onRead)
                m_onRead(n);
        }
        return true;
    }
    // Receives the byte count of each successful pread(), not of each readAt().
    std::function<void(qint64)> m_onRead;

private:
    sharedfiles::Handle m_fd;
    qint64 m_size;
    QString m_shown;
};

} // namespace

// Each step runs only if the one before succeeded, so `copied` ends up holding the first failure,
// and commit() is reached only after a complete copy.
bool LocalShare::download(const QString& path, const QString& localFile, QString* error,
                          const sharedfiles::Progress& progress)
{
    if (!isSafePath(path))
        return refuse(error, path);
    QString name;
    const auto dir = sharedfiles::openParentIn(m_root, path, &name);
    if (!dir.ok(error))
        return false;
    // The same limit is given here and to copyFrom(): the size seen at opening says nothing of
    // bytes appended during the copy.
    const auto in = sharedfiles::openRegularIn(dir->get(), name, m_root + path,
                                               sharedfiles::limitFor(path), nullptr);
    if (!in.ok(error))
        return false;
    sharedfiles::NewFile out;
    // The share's own count advances even when the caller gave no progress function.
    const auto counted = [this, &progress](qint64 n) {
        countRead(n);
        if (progress)
            progress(n);
    };
    Result<> copied = out.open(localFile);
    if (copied)
        copied = out.copyFrom(in->get(), m_root + path, sharedfiles::limitFor(path), counted);
    if (copied)
        copied = out.commit();
    return copied.ok(error);
}

// The copy keeps its temporary name until commit(), so the check sees the complete content before
// the final name is given.
bool LocalShare::upload(const QString& localFile, const QString& path, QString* error,
                        const UploadOptions& options)
{
    // Reset first, so that each early return below leaves it false.
    if (options.nameTaken)
        *options.nameTaken = false;
    if (!isSafePath(path))
        return refuse(error, path);
    QString name;
    const auto dir = sharedfiles::openParentIn(m_root, path, &name);
    if (!dir.ok(error))
        return false;
    QFile in(localFile);
    // QFile reports no errno, so the code is deduced: a file that exists but does not open counts
    // as EACCES, otherwise ENOENT.
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Lecture"), localFile, in.exists() ? EACCES : ENOENT);
    sharedfiles::NewFile out;
    Result<> copied = out.open(dir->get(), name, m_root + path);
    // Uploads have no size limit here; limitFor() applies when reading from the share.
    if (copied)
        copied = out.copyFrom(in.handle(), localFile, std::numeric_limits<qint64>::max(),
                              options.progress);
    if (!copied.ok(error))
        return false;
    // The check receives a path relative to the root, the form the other methods take, so it can
    // open the copy through this same share.
    if (options.check) {
        const QString folder = parentOf(path);
        const QString temporary =
            folder.isEmpty() ? out.temporaryName() : folder + u'/' + out.temporaryName();
        if (!options.check(temporary, error))
            return false; // `out` drops the copy
    }
    const auto published = out.commit(options.publish, renameFault);
    if (options.nameTaken)
        *options.nameTaken = published.kind() == Failure::KeyTaken;
    return published.ok(error);
}

// Reserves a name by creating an empty file under it. O_EXCL makes the test and the creation one
// step, so of two callers at once just one gets Made. Taken is an ordinary answer and leaves
// `error` alone; only Failed comes with a text.
ClaimResult LocalShare::claim(const QString& path, QString* error)
{
    if (!isSafePath(path)) {
        refuse(error, path);
        return ClaimResult::Failed;
    }
    QString name;
    const auto dir = sharedfiles::openParentIn(m_root, path, &name);
    if (!dir.ok(error))
        return ClaimResult::Failed;
    const sharedfiles::Handle f(::openat(dir->get(), QFile::encodeName(name).constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         sharedfiles::kFileMode));
    if (f.isValid())
        return ClaimResult::Made;
    // With O_EXCL a folder, or even a link that leads nowhere, also counts as holding the name.
    if (errno == EEXIST)
        return ClaimResult::Taken;
    fail(error, QStringLiteral("Création"), m_root + path, errno);
    return ClaimResult::Failed;
}

std::unique_ptr<ShareFile> LocalShare::openForReading(const QString& path, QString* error)
{
    if (!isSafePath(path)) {
        refuse(error, path);
        return nullptr;
    }
    QString name;
    const auto dir = sharedfiles::openParentIn(m_root, path, &name);
    if (!dir.ok(error))
        return nullptr;
    qint64 size = 0;
    auto in = sharedfiles::openRegularIn(dir->get(), name, m_root + path,
                                         sharedfiles::limitFor(path), &size);
    if (!in.ok(error))
        return nullptr;
    auto file = std::make_unique<LocalFile>(std::move(in).value(), size, m_root + path);
    // The callback captures this share, which must still exist whenever the returned file is read.
    file->m_onRead = [this](qint64 n) { countRead(n); };
    return file;
}

// A name that is already gone counts as removed. The 0 flag of unlinkat() means a folder is not
// removed but reported as a failure.
bool LocalShare::remove(const QString& path, QString* error)
{
    if (!isSafePath(path))
        return refuse(error, path);
    QString name;
    const auto dir = sharedfiles::openParentIn(m_root, path, &name);
    if (!dir.ok(error))
        return false;
    // unlink removes a link itself, never what it points to.
    if (::unlinkat(dir->get(), QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        return fail(error, QStringLiteral("Suppression"), m_root + path, errno);
    return true;
}

// True for a regular file only, not for a folder or a link. `size` is written as soon as an entry
// is found, even when the result is false for its type. False does not tell a missing file from
// one that cannot be reached.
bool LocalShare::exists(const QString& path, qint64* size)
{
    if (!isSafePath(path))
        return false;
    QString name;
    const auto dir = sharedfiles::openParentIn(m_root, path, &name);
    struct stat st {};
    if (!dir ||
        ::fstatat(dir->get(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (size)
        *size = st.st_size;
    return S_ISREG(st.st_mode);
}

// ---------------------------------------------------------------------------------------

namespace {

// The update's checker thread and the user-interface thread use shares at the same time,
// and the system's libsmbclient is built without its thread support: its per-call memory
// frames are process-wide, and two threads in it at once corrupt each other's (a crash
// seen during an update). So one thread at a time is in the library.
std::recursive_mutex& smbMutex()
{
    // Built on first use, which the language guards against two threads arriving together. It is
    // recursive because methods that hold it call others that take it again, as list() does with
    // exists().
    static std::recursive_mutex m;
    return m;
}
using Serialized = std::lock_guard<std::recursive_mutex>;

/// The server's folder through libsmbclient; one client context per object.
class SmbShare : public ServerShare {
public:
    // A client that cannot be set up leaves m_ctx null instead of throwing; ready() then reports
    // the failure at the first request.
    SmbShare(const QString& host, const QString& shareName, const ShareCredentials& c)
        : m_user((c.user.isEmpty() ? loginName() : c.user).toUtf8()),
          m_password(c.password.toUtf8())
    {
        const Serialized lock(smbMutex());
        // m_root is the readable form for messages, m_base the percent-encoded one for requests. A
        // share named "My Docs" stays as it is in the first and becomes "My%20Docs" in the second.
        m_root = QStringLiteral("smb://%1/%2/").arg(host, shareName);
        // Colons and brackets are kept because an IPv6 host is written with them.
        m_base = QByteArray("smb://") + QUrl::toPercentEncoding(host, ":[]") + '/' +
                 QUrl::toPercentEncoding(shareName) + '/';
        m_ctx = smbc_new_context();
        if (!m_ctx)
            return;
        // auth() is a static function and finds its object through this pointer, so the object
        // must stay at the same address while the context lives.
        smbc_setOptionUserData(m_ctx, this);
        smbc_setFunctionAuthDataWithContext(m_ctx, &SmbShare::auth);
        // A refused login must fail rather than go on as an anonymous session with other rights.
        smbc_setOptionNoAutoAnonymousLogin(m_ctx, true);
        smbc_setOptionUseKerberos(m_ctx, false);
        smbc_setOptionFallbackAfterKerberos(m_ctx, true);
        smbc_setOptionUseCCache(m_ctx, false);
        smbc_setDebug(m_ctx, 0);
        // Zero or a negative port keeps the library's default.
        if (c.port > 0)
            smbc_setPort(m_ctx, uint16_t(c.port));
        if (!smbc_init_context(m_ctx)) {
            // Kept before the context is freed, since that may change errno.
            m_initErrno = errno;
            smbc_free_context(m_ctx, 1);
            m_ctx = nullptr;
        }
    }

    // The 1 makes the library shut the context down even with files still open, so SmbFile objects
    // must be gone before: their destructor closes through this context.
    ~SmbShare() override
    {
        const Serialized lock(smbMutex());
        if (m_ctx)
            smbc_free_context(m_ctx, 1);
    }

    QString root() const override { return m_root; }

    // The lock is held for the whole listing, which includes one extra request per file for its
    // size.
    bool list(const QString& folder, QList<ShareEntry>* entries, QString* error) override
    {
        const Serialized lock(smbMutex());
        if (!usable(folder, error))
            return false;
        entries->clear();
        SMBCFILE* dir = smbc_getFunctionOpendir(m_ctx)(m_ctx, url(folder).constData());
        if (!dir)
            return fail(error, QStringLiteral("Lecture du dossier"), m_root + folder, errno);
        while (const smbc_dirent* d = smbc_getFunctionReaddir(m_ctx)(m_ctx, dir)) {
            // name is declared as a one-character array: read it as the C string it is.
            const QString name = QString::fromUtf8(static_cast<const char*>(d->name));
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            // Other entry types of the library, such as printers and links, are left out.
            if (d->smbc_type != SMBC_DIR && d->smbc_type != SMBC_FILE)
                continue;
            ShareEntry e{name, d->smbc_type == SMBC_DIR, 0};
            // The result is ignored on purpose: a file that cannot be examined stays in the list
            // with size 0.
            if (!e.isFolder)
                exists(folder + u'/' + name, &e.size);
            entries->append(e);
        }
        smbc_getFunctionClosedir(m_ctx)(m_ctx, dir);
        return true;
    }

    // For "a/b/c" it asks for a, then a/b, then a/b/c.
    bool makeFolder(const QString& folder, QString* error) override
    {
        const Serialized lock(smbMutex());
        if (!usable(folder, error))
            return false;
        QString sofar;
        for (const QString& part : folder.split(u'/')) {
            sofar = sofar.isEmpty() ? part : sofar + u'/' + part;
            if (smbc_getFunctionMkdir(m_ctx)(m_ctx, url(sofar).constData(), 0755) != 0 &&
                errno != EEXIST) {
                // A server may refuse the creation with another code although the folder exists,
                // for example where the user has no right to create at that level. The stat
                // decides, and the first code is kept because the stat overwrites errno.
                const int code = errno;
                struct stat st {};
                if (smbc_getFunctionStat(m_ctx)(m_ctx, url(sofar).constData(), &st) == 0 &&
                    S_ISDIR(st.st_mode))
                    continue;
                return fail(error, QStringLiteral("Création du dossier"), m_root + sofar, code);
            }
        }
        return true;
    }

    bool download(const QString& path, const QString& localFile, QString* error,
                  const sharedfiles::Progress& progress = {}) override
    {
        if (!isSafePath(path))
            return refuse(error, path);
        const QString shown = m_root + path;
        qint64 size = 0;
        // From here on f must be closed whatever happens, which is why the loop ends through `ok`
        // or a break and not through a return.
        SMBCFILE* f = openPlain(path, &size, error);
        if (!f)
            return false;
        const qint64 limit = sharedfiles::limitFor(path);
        QString why;
        sharedfiles::NewFile out;
        bool ok = out.open(localFile).ok(&why);
        QByteArray buf(kBlock, Qt::Uninitialized);
        qint64 total = 0;
        while (ok) {
            // One block at a time in the library: another thread's share gets its turn
            // between blocks, however long the file.
            ssize_t n;
            // errno is copied right after the call, before the unlock or the building of a message
            // can change it.
            int code;
            {
                const Serialized lock(smbMutex());
                n = smbc_getFunctionRead(m_ctx)(m_ctx, f, buf.data(), size_t(buf.size()));
                code = errno;
            }
            if (n < 0) {
                why = QStringLiteral("Copie depuis « %1 » : %2").arg(shown, errnoText(code));
                ok = false;
            } else if (n == 0) {
                break;
            } else if ((total += n) > limit) {
                // The bytes are counted as they arrive because the file may have grown since
                // openPlain() saw its size. The block that crosses the limit is not written.
                why = QStringLiteral("« %1 » fait plus que la limite de %2 : refusé.")
                          .arg(shown, sharedfiles::sizeText(limit));
                ok = false;
            } else {
                countRead(n);
                ok = out.write(buf.constData(), n).ok(&why);
                if (ok && progress)
                    progress(n);
            }
        }
        closeFile(f);
        // A copy that stopped early is not committed.
        ok = ok && out.commit().ok(&why);
        if (!ok && error)
            *error = why;
        return ok;
    }

    // `code` holds the first errno value met and 0 while all goes well. Once the temporary file
    // exists, failures run on to the cleanup near the end instead of returning at once.
    bool upload(const QString& localFile, const QString& path, QString* error,
                const UploadOptions& options = {}) override
    {
        if (options.nameTaken)
            *options.nameTaken = false;
        if (!usable(path, error))
            return false;
        QFile in(localFile);
        if (!in.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("Lecture"), localFile, EACCES);
        const QString tmp = temporaryNameFor(path);
        SMBCFILE* f;
        {
            const Serialized lock(smbMutex());
            // O_EXCL makes a clash of temporary names fail instead of writing into another
            // upload's file.
            f = smbc_getFunctionOpen(m_ctx)(m_ctx, url(tmp).constData(),
                                            O_WRONLY | O_CREAT | O_EXCL, sharedfiles::kFileMode);
            if (!f)
                return fail(error, QStringLiteral("Copie vers"), m_root + path, errno);
        }
        int code = 0;
        QByteArray buf(kBlock, Qt::Uninitialized);
        qint64 n;
        while (code == 0 && (n = in.read(buf.data(), buf.size())) > 0) {
            const char* p = buf.constData();
            // n is counted down by partial writes, so the block's size is kept apart for the
            // progress call. From a full block of 1048576 bytes, a write of 600000 leaves 448576
            // for the next turn.
            const qint64 block = n;
            while (n > 0) {
                // Taken for each write, so other threads can use the library in between.
                const Serialized lock(smbMutex());
                const ssize_t w = smbc_getFunctionWrite(m_ctx)(m_ctx, f, p, size_t(n));
                if (w <= 0) {
                    // A write of zero bytes sets no errno and would make this loop spin for ever,
                    // so it counts as EIO.
                    code = w < 0 ? errno : EIO;
                    break;
                }
                p += w;
                n -= w;
            }
            if (code == 0 && options.progress)
                options.progress(block);
        }
        // With code still 0 the loop ended on a read: n is 0 at the end of the file and negative
        // when reading failed.
        if (code == 0 && n < 0)
            code = EIO;
        {
            const Serialized lock(smbMutex());
            // Closing can report a write that failed late, so it is examined before the rename. An
            // earlier error takes precedence.
            if (smbc_getFunctionClose(m_ctx)(m_ctx, f) != 0 && code == 0)
                code = errno;
        }
        QString why;
        bool checked = true;
        // Runs after the close and outside the lock, so the check can read the finished copy
        // through this object without holding up other shares.
        if (code == 0 && options.check)
            checked = options.check(tmp, &why);
        if (code == 0 && checked)
            code = options.publish == sharedfiles::Publish::Replace ? renameOver(tmp, path)
                                                                    : renameNew(tmp, path);
        if (code == 0 && checked)
            return true;
        {
            // The outcome is not looked at: the failure to report is the one that led here.
            const Serialized lock(smbMutex());
            smbc_getFunctionUnlink(m_ctx)(m_ctx, url(tmp).constData());
        }
        // A refused check leaves code at 0, so the text comes from the check itself and not from
        // fail().
        if (!checked) {
            if (error)
                *error = why;
            return false;
        }
        if (code == EEXIST && options.publish == sharedfiles::Publish::KeepExisting) {
            if (options.nameTaken)
                *options.nameTaken = true;
            if (error)
                *error = QStringLiteral("« %1 » existe déjà : il est laissé tel quel.")
                             .arg(m_root + path);
            return false;
        }
        return fail(error, QStringLiteral("Copie vers"), m_root + path, code);
    }

    ClaimResult claim(const QString& path, QString* error) override
    {
        const Serialized lock(smbMutex());
        if (!usable(path, error))
            return ClaimResult::Failed;
        // The server creates the file only if the name is free: the check and the creation
        // are one request.
        SMBCFILE* f = smbc_getFunctionOpen(m_ctx)(
            m_ctx, url(path).constData(), O_WRONLY | O_CREAT | O_EXCL, sharedfiles::kFileMode);
        if (f) {
            // Closed at once: the empty file left on the server is the claim.
            smbc_getFunctionClose(m_ctx)(m_ctx, f);
            return ClaimResult::Made;
        }
        // entryExists() makes another request and would overwrite errno.
        const int code = errno;
        // A folder under the name is refused in other words than a file.
        if (code == EEXIST || entryExists(path))
            return ClaimResult::Taken;
        fail(error, QStringLiteral("Création"), m_root + path, code);
        return ClaimResult::Failed;
    }

    std::unique_ptr<ShareFile> openForReading(const QString& path, QString* error) override
    {
        if (!isSafePath(path)) {
            refuse(error, path);
            return nullptr;
        }
        qint64 size = 0;
        SMBCFILE* f = openPlain(path, &size, error);
        if (!f)
            return nullptr;
        // The SmbFile takes over f and closes it when destroyed; it keeps a reference to this
        // share.
        return std::make_unique<SmbFile>(*this, f, size, m_root + path);
    }

    bool remove(const QString& path, QString* error) override
    {
        const Serialized lock(smbMutex());
        if (!usable(path, error))
            return false;
        if (smbc_getFunctionUnlink(m_ctx)(m_ctx, url(path).constData()) != 0 && errno != ENOENT)
            return fail(error, QStringLiteral("Suppression"), m_root + path, errno);
        return true;
    }

    // Gives false without a text when the client could not start. As in LocalShare, `size` is also
    // written for an entry that is not a regular file.
    bool exists(const QString& path, qint64* size = nullptr) override
    {
        const Serialized lock(smbMutex());
        if (!isSafePath(path) || !m_ctx)
            return false;
        struct stat st {};
        if (smbc_getFunctionStat(m_ctx)(m_ctx, url(path).constData(), &st) != 0)
            return false;
        if (size)
            *size = st.st_size;
        return S_ISREG(st.st_mode);
    }

private:
    // The library calls this when it needs a login. The buffers are its own, and qstrncpy() cuts
    // to their length and ends them with a zero. The workgroup is left as the library filled it.
    static void auth(SMBCCTX* c, const char*, const char*, char* wg, int wglen, char* un, int unlen,
                     char* pw, int pwlen)
    {
        auto* self = static_cast<SmbShare*>(smbc_getOptionUserData(c));
        Q_UNUSED(wg);
        Q_UNUSED(wglen);
        qstrncpy(un, self->m_user.constData(), size_t(unlen));
        qstrncpy(pw, self->m_password.constData(), size_t(pwlen));
    }

    // Works on a stat already made, so openPlain() can apply the same test before and after
    // opening. A file exactly at the limit passes.
    static bool isPlainFile(const struct stat& st, const QString& shown, qint64 limit,
                            QString* error)
    {
        if (!S_ISREG(st.st_mode)) {
            if (error)
                *error =
                    QStringLiteral("« %1 » n'est pas un fichier ordinaire : refusé.").arg(shown);
            return false;
        }
        if (st.st_size > limit) {
            if (error)
                *error = QStringLiteral("« %1 » fait %2, plus que la limite de %3 : refusé.")
                             .arg(shown, sharedfiles::sizeText(st.st_size),
                                  sharedfiles::sizeText(limit));
            return false;
        }
        return true;
    }

    // What every request on a path checks first: a path that could leave the share is
    // refused, and the client must have started.
    bool usable(const QString& path, QString* error) const
    {
        return isSafePath(path) ? ready(error) : refuse(error, path);
    }

    bool ready(QString* error) const
    {
        if (m_ctx)
            return true;
        // m_initErrno is still 0 when the context could not even be allocated; EIO then stands in,
        // so the message does not read as success.
        return fail(error, QStringLiteral("Client SMB"), m_root, m_initErrno ? m_initErrno : EIO);
    }

    // Slashes stay as separators and the rest is encoded: "ARCHIVE/a b#1.zip" becomes
    // "ARCHIVE/a%20b%231.zip". Unencoded, a '%' in a file name would be read as the start of an
    // escape.
    QByteArray url(const QString& path) const
    {
        return m_base + QUrl::toPercentEncoding(path, "/");
    }

    // One rename of the share. libsmbclient's rename replaces an existing target itself: it
    // deletes the target and renames again, so a failure then loses both. Callers make
    // sure the target is free first. 0 or the errno value.
    int rename(const QString& from, const QString& to)
    {
        // When this hook is set and returns a nonzero code, that code becomes the result and no
        // request is sent.
        if (renameFault) {
            if (const int code = renameFault(from, to))
                return code;
        }
        const Serialized lock(smbMutex());
        return smbc_getFunctionRename(m_ctx)(m_ctx, url(from).constData(), m_ctx,
                                             url(to).constData()) == 0
                   ? 0
                   : errno;
    }

    // Unlike exists(), this is true for a folder too. It does not check the path, so callers pass
    // one already accepted or a name derived from it. A stat that fails for another reason also
    // gives false.
    bool entryExists(const QString& path)
    {
        const Serialized lock(smbMutex());
        struct stat st {};
        return smbc_getFunctionStat(m_ctx)(m_ctx, url(path).constData(), &st) == 0;
    }

    // Renames onto a free name only. Through SMB the check and the rename are two requests:
    // names that must never be replaced (archives) are claimed first (claim()), and only
    // the claim's holder renames onto them.
    int renameNew(const QString& from, const QString& to)
    {
        return entryExists(to) ? EEXIST : rename(from, to);
    }

    // Renames within the share, replacing an existing target. The target is moved aside
    // first and removed only once the new file holds the name; when the rename fails it
    // takes its name back, so a failure never leaves the name without a file.
    int renameOver(const QString& from, const QString& to)
    {
        QString aside;
        if (entryExists(to)) {
            aside = temporaryNameFor(to, QStringLiteral("old"));
            const int code = rename(to, aside);
            if (code == ENOENT) // gone meanwhile: the name is free
                aside.clear();
            else if (code != 0)
                return code;
        }
        const int code = rename(from, to);
        // Nothing was moved aside, so there is nothing to put back or to delete.
        if (aside.isEmpty())
            return code;
        if (code != 0) {
            // The old one comes back; when it cannot (something took the name meanwhile),
            // it stays aside rather than be lost.
            if (!entryExists(to))
                rename(aside, to);
            // The code of the failed rename is returned, whether or not the old file could be put
            // back.
            return code;
        }
        // The new file already holds the name, so a failed deletion leaves just a stray ".old"
        // file and the result stays 0.
        removeQuietly(aside);
        return 0;
    }

    void removeQuietly(const QString& path)
    {
        const Serialized lock(smbMutex());
        smbc_getFunctionUnlink(m_ctx)(m_ctx, url(path).constData());
    }

    // Opens a regular file of the share within the size limit of its name. The server says
    // what the entry is before anything is opened, and again once open.
    SMBCFILE* openPlain(const QString& path, qint64* size, QString* error)
    {
        // Held from the stat to the second check, and released on return; the caller owns the
        // handle and gives it back through closeFile().
        const Serialized lock(smbMutex());
        if (!ready(error))
            return nullptr;
        const QString shown = m_root + path;
        const qint64 limit = sharedfiles::limitFor(path);
        struct stat st {};
        if (smbc_getFunctionStat(m_ctx)(m_ctx, url(path).constData(), &st) != 0) {
            fail(error, QStringLiteral("Lecture"), shown, errno);
            return nullptr;
        }
        if (!isPlainFile(st, shown, limit, error))
            return nullptr;
        SMBCFILE* f =
            smbc_getFunctionOpen(m_ctx)(m_ctx, url(path).constData(), O_RDONLY | O_NONBLOCK, 0);
        if (!f) {
            fail(error, QStringLiteral("Lecture"), shown, errno);
            return nullptr;
        }
        // This describes the file actually opened, which may differ from the one the stat saw if
        // the name changed hands in between. The size returned comes from here.
        if (smbc_getFunctionFstat(m_ctx)(m_ctx, f, &st) != 0) {
            // Reported before the close, which could change errno.
            fail(error, QStringLiteral("Lecture"), shown, errno);
            smbc_getFunctionClose(m_ctx)(m_ctx, f);
            return nullptr;
        }
        if (!isPlainFile(st, shown, limit, error)) {
            smbc_getFunctionClose(m_ctx)(m_ctx, f);
            return nullptr;
        }
        *size = st.st_size;
        return f;
    }

    // Takes the lock itself, so callers need not hold it. The result is ignored because the
    // handles closed here were opened for reading.
    void closeFile(SMBCFILE* f)
    {
        const Serialized lock(smbMutex());
        smbc_getFunctionClose(m_ctx)(m_ctx, f);
    }

    // Nested in SmbShare to reach its context and closeFile(), which it uses up to its own
    // destruction.
    class SmbFile : public ShareFile {
    public:
        SmbFile(SmbShare& share, SMBCFILE* f, qint64 size, QString shown)
            : m_share(share), m_f(f), m_size(size), m_shown(std::move(shown))
        {
        }
        ~SmbFile() override { m_share.closeFile(m_f); }
        qint64 size() const override { return m_size; }
        bool readAt(qint64 offset, qint64 length, QByteArray* data, QString* error) override
        {
            if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset)
                return fail(error, QStringLiteral("Lecture"), m_shown, EINVAL);
            // One lock covers the seek and the reads: the handle has a single position, and
            // another read in between would move it.
            const Serialized lock(smbMutex());
            SMBCCTX* ctx = m_share.m_ctx;
            if (smbc_getFunctionLseek(ctx)(ctx, m_f, off_t(offset), SEEK_SET) != off_t(offset))
                return fail(error, QStringLiteral("Lecture"), m_shown, errno);
            data->resize(qsizetype(length));
            qint64 got = 0;
            while (got < length) {
                const ssize_t n =
                    smbc_getFunctionRead(ctx)(ctx, m_f, data->data() + got, size_t(length - got));
                // As in LocalFile, an early end of file becomes EIO and the partial data is
                // dropped.
                if (n <= 0) {
                    data->clear();
                    return fail(error, QStringLiteral("Lecture"), m_shown, n < 0 ? errno : EIO);
                }
                got += n;
                m_share.countRead(n);
            }
            return true;
        }

    private:
        SmbShare& m_share;
        SMBCFILE* m_f;
        qint64 m_size;
        QString m_shown;
    };

    // 1048576 bytes: the copy buffer's size, and so the most one request of a copy asks for while
    // holding the lock.
    static constexpr int kBlock = 1 << 20;

    SMBCCTX* m_ctx = nullptr;
    int m_initErrno = 0;
    QString m_root;
    QByteArray m_base;
    QByteArray m_user;
    QByteArray m_password;
};

} // namespace

// For the server "srv/3051" and the folder "/opt/app/", the host is "srv" and the share "app": the
// remote share must bear the name of the program folder's last part. The credentials play no part
// in the local case.
std::unique_ptr<ServerShare> ServerShare::forServer(const QString& server,
                                                    const QString& programDir,
                                                    const ShareCredentials& credentials)
{
    if (isServerItself(server))
        return std::make_unique<LocalShare>(QDir(programDir).filePath(kSharedFolder));
    const QString host = server.section(u'/', 0, 0).trimmed();
    // cleanPath() drops a trailing slash, after which dirName() would find an empty name.
    const QString folderName = QDir(QDir::cleanPath(programDir)).dirName();
    return std::make_unique<SmbShare>(host, folderName, credentials);
}

} // namespace orva
