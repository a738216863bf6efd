/*
 * Installs a newer signed build of the program from the files a spool folder holds.
 * applyUpdateRequest drives a run: it checks who owns the configuration, reads executable and
 * signature into memory, has verifyCandidate judge those bytes, hands the same bytes to
 * installExecutable and writes an answer. installExecutable and replaceWithStaged both end in
 * replaceAt, which links a backup and renames the staged copy into place. Files are reached
 * through an open folder descriptor, so the steps of a replacement act on one folder even if its
 * path changes meanwhile. errno carries the reason of a failed step into its French sentence.
 */
#include "InstallUpdate.h"

#include "AppSettings.h"
#include "InstallLayout.h"
#include "Minisign.h"
#include "UpdateVersion.h"
#include "VersionResource.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::update {

namespace {

const QString kInstalledName = QStringLiteral("ORVA_INVOICE");
// The staged copy lives in the program's own folder because a rename replaces a file in one step
// only within a single file system.
const QString kStagedName = QStringLiteral(".ORVA_INVOICE.new");
const QString kResultStaged = QStringLiteral(".result.new");

// The processor this build runs on, as ELF names it; 0 (nothing accepted) elsewhere.
constexpr quint16 kElfMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__i386__)
    EM_386;
#elif defined(__arm__)
    EM_ARM;
#elif defined(__riscv)
    EM_RISCV;
#else
    0;
#endif
// Class and byte order come from the running build itself: with 8-byte pointers only ELFCLASS64
// files are accepted, so a 32-bit program is refused even on a processor that could run it.
constexpr unsigned char kElfClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kElfData = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;

// Owns one file descriptor and closes it on destruction, so the many early returns below leak
// nothing. It cannot be copied, since two owners would close the same number twice. Any value from
// 0 up counts as open; -1, what a failed open returns, converts to false.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes the current descriptor before taking the new one. Called without an argument it
    // closes early and leaves the object empty, which makes the destructor's own call do nothing.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The default argument is evaluated at each call, so the text describes the latest failure. A
// caller that runs other system calls in between has to save errno first and pass it in, as
// readRegularAt does.
QString systemError(int e = errno)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

QByteArray native(const QString& name)
{
    return QFile::encodeName(name);
}

// A folder opened without following a link at its last component (a trailing '/' would
// make the system follow it).
int openFolder(QString path)
{
    // The size test keeps the root folder "/" from being reduced to an empty path; "/a/b//"
    // becomes "/a/b".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Writes the whole array or reports failure. One write may take only part of the data, so the loop
// goes on from the count already accepted: with 10 bytes and a first write of 6, the next call
// offers the last 4. An interrupted call is repeated, and an empty array succeeds without any
// write.
bool writeAllTo(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Runs one step unless the hook makes it fail (as an I/O error would).
bool runStep(const StepHook& hook, InstallStep s, const std::function<bool()>& op)
{
    // The hook is asked before the operation, so a step it rejects has touched nothing. errno is
    // set because the callers build their message from it.
    if (hook && !hook(s)) {
        errno = EIO;
        return false;
    }
    return op();
}

// Steps RemoveOldBackup to Done in the open folder; the staged copy is already synced.
Result<> replaceAt(int dir, const QString& stagedName, const QString& name, const StepHook& step)
{
    const QByteArray staged = native(stagedName);
    const QByteArray target = native(name);
    const QByteArray bak = native(name + QStringLiteral(".bak"));
    // linkat does not overwrite, so the old backup must go before the new one can be made. A
    // missing backup (ENOENT) is the normal case on a first update and counts as done.
    if (!runStep(step, InstallStep::RemoveOldBackup,
                 [&] { return ::unlinkat(dir, bak.constData(), 0) == 0 || errno == ENOENT; }))
        return Failed(Failure::Other,
                      QStringLiteral("L'ancienne copie %1.bak ne peut pas être supprimée "
                                     "(%2) ; rien n'a été remplacé.")
                          .arg(name, systemError()));
    // The backup is a second name of the executable, never a moved one: the executable
    // keeps its name until the rename below replaces it in one step.
    if (!runStep(step, InstallStep::LinkBackup, [&] {
            // ENOENT is accepted here too: with no current executable there is nothing to back up,
            // and the rename below then simply installs the first one.
            return ::linkat(dir, target.constData(), dir, bak.constData(), 0) == 0 ||
                   errno == ENOENT;
        }))
        return Failed(Failure::Other,
                      QStringLiteral("La copie de secours %1.bak ne peut pas être faite "
                                     "(%2) ; rien n'a été remplacé.")
                          .arg(name, systemError()));
    // renameat swaps the name in one step, so a reader of the folder finds either the old program
    // or the new one. The old file's content lives on under the .bak name. On failure the staged
    // copy stays where it is, and the caller decides whether to remove it.
    if (!runStep(step, InstallStep::Replace,
                 [&] { return ::renameat(dir, staged.constData(), dir, target.constData()) == 0; }))
        return Failed(Failure::Other,
                      QStringLiteral("La nouvelle version n'a pas pu prendre la place de %1 "
                                     "(%2) ; l'ancienne version est restée en place.")
                          .arg(name, systemError()));
    // The rename is visible already; a folder that cannot be synced is left to the
    // system's own write-back rather than reported as a failed install.
    runStep(step, InstallStep::SyncFolder, [&] { return ::fsync(dir) == 0; });
    if (step)
        step(InstallStep::Done);
    return {};
}

// Both files are read before either output is assigned, so a failure leaves the caller's arrays as
// they were. The executable comes first, which makes it the one named when both are absent.
Result<> readSpoolAt(int dir, QByteArray* executable, QByteArray* signature)
{
    auto exe = readRegularAt(dir, Spool::kExecutable, kMaxExecutableSize);
    if (!exe)
        return exe.error();
    auto sig = readRegularAt(dir, Spool::kSignature, kMaxSignatureSize);
    if (!sig)
        return sig.error();
    *executable = std::move(exe).value();
    *signature = std::move(sig).value();
    return {};
}

// Empty when `bytes` are an executable for this processor; else what is wrong.
QString elfProblem(const QByteArray& bytes)
{
    // 64 bytes is the length of a 64-bit ELF header and covers every offset read below.
    // verifyStaged in the update client passes exactly the first 64 bytes of a file, so raising
    // this minimum would make it refuse every program.
    if (bytes.size() < 64 || !bytes.startsWith(ELFMAG))
        return QStringLiteral("ce n'est pas un programme");
    if (quint8(bytes.at(EI_CLASS)) != kElfClass || quint8(bytes.at(EI_DATA)) != kElfData)
        return QStringLiteral("programme d'une autre architecture");
    // The type sits at offset 16 and the machine at offset 18 of the header, two bytes each, in
    // both ELF classes. They are decoded in the byte order that the test above has just matched.
    const auto* raw = reinterpret_cast<const uchar*>(bytes.constData());
    const quint16 type = kElfData == ELFDATA2LSB ? qFromLittleEndian<quint16>(raw + 16)
                                                 : qFromBigEndian<quint16>(raw + 16);
    const quint16 machine = kElfData == ELFDATA2LSB ? qFromLittleEndian<quint16>(raw + 18)
                                                    : qFromBigEndian<quint16>(raw + 18);
    // ET_DYN is accepted beside ET_EXEC because position-independent executables carry that type.
    if (type != ET_EXEC && type != ET_DYN)
        return QStringLiteral("ce n'est pas un programme");
    if (kElfMachine == 0 || machine != kElfMachine)
        return QStringLiteral("programme pour un autre processeur (type %1)").arg(machine);
    return {};
}

// A settings or paths file that only `owner` can have written.
Result<> trustedFile(const QString& path, uid_t owner)
{
    // O_NOFOLLOW makes a link at the last component fail, and O_NONBLOCK keeps the open from
    // hanging on a FIFO. The tests then use fstat on the open descriptor, so they describe the
    // file that was opened and not whatever the name points to later.
    Fd fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return Failed(
            Failure::Other,
            QStringLiteral("le fichier %1 ne peut pas être ouvert (%2)").arg(path, systemError()));
    if (!S_ISREG(st.st_mode))
        return Failed(Failure::Other,
                      QStringLiteral("%1 n'est pas un fichier ordinaire").arg(path));
    if (st.st_uid != owner)
        return Failed(
            Failure::Other,
            QStringLiteral("le fichier %1 n'appartient pas au compte %2").arg(path).arg(owner));
    // Ownership alone is not enough, since a group or world write bit lets other accounts change
    // the content: mode 0644 passes, 0664 and 0646 do not.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return Failed(Failure::Other,
                      QStringLiteral("le fichier %1 peut être modifié par d'autres comptes "
                                     "que le sien")
                          .arg(path));
    return {};
}

// The answer, replaced in one rename so that the program never reads half of it.
bool writeResult(int dir, const QByteArray& text)
{
    // Any leftover under the staging name is removed first, because O_EXCL refuses a name that
    // already exists. The answer therefore always goes into a newly created file.
    const QByteArray staged = native(kResultStaged);
    ::unlinkat(dir, staged.constData(), 0);
    Fd fd(::openat(dir, staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0640));
    // The chain stops at its first failure. fchmod sets 0640 whatever the umask took away at
    // creation, and the sync comes before the rename so that the final name does not point at
    // content still waiting to be written.
    const bool ok =
        fd && ::fchmod(fd.get(), 0640) == 0 && writeAllTo(fd.get(), text) &&
        ::fsync(fd.get()) == 0 &&
        ::renameat(dir, staged.constData(), dir, native(Spool::kResult).constData()) == 0;
    if (!ok)
        ::unlinkat(dir, staged.constData(), 0);
    return ok;
}

} // namespace

// Opens first and judges afterwards on the descriptor: type and size come from fstat, so a name
// replaced after the open changes nothing. The size limit is applied twice, once to the reported
// size and again while reading.
Result<QByteArray> readRegularAt(int dirFd, const QString& name, qint64 limit)
{
    Fd fd(::openat(dirFd, native(name).constData(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        const int e = errno;
        if (e == ENOENT)
            return Failed(Failure::Other, QStringLiteral("le fichier %1 est absent").arg(name));
        // ELOOP is what O_NOFOLLOW gives when the name itself is a link; it gets its own sentence
        // because the system's text would speak of too many levels of links.
        if (e == ELOOP)
            return Failed(Failure::Other, QStringLiteral("%1 est un lien").arg(name));
        return Failed(Failure::Other,
                      QStringLiteral("%1 ne peut pas être ouvert (%2)").arg(name, systemError(e)));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Failed(Failure::Other,
                      QStringLiteral("%1 ne peut pas être lu (%2)").arg(name, systemError()));
    if (!S_ISREG(st.st_mode))
        return Failed(Failure::Other,
                      QStringLiteral("%1 n'est pas un fichier ordinaire").arg(name));
    if (st.st_size > limit)
        return Failed(
            Failure::Other,
            QStringLiteral("%1 dépasse la taille permise (%2 octets)").arg(name).arg(limit));
    // Read to the end, never past the limit: the file may grow while it is read.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    // The buffer holds one byte more than the reported size, so an unchanged file ends without
    // growing it: 100 bytes go into a buffer of 101, and the next read returns 0 and ends the
    // loop.
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > limit)
                return Failed(Failure::Other,
                              QStringLiteral("%1 dépasse la taille permise (%2 octets)")
                                  .arg(name)
                                  .arg(limit));
            // Growth stops at limit + 1, the one extra byte that proves the file too long. With a
            // limit of 4096, a file that grows from 100 bytes gets min(4097, 101 + 65536) = 4097;
            // once those 4097 bytes are full, the test above refuses it.
            bytes.resize(qMin<qint64>(limit + 1, bytes.size() + (1 << 16)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failed(Failure::Other,
                          QStringLiteral("%1 ne peut pas être lu (%2)").arg(name, systemError()));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

Result<QByteArray> readRegularIn(const QString& folder, const QString& name, qint64 limit)
{
    Fd dir(openFolder(folder));
    if (!dir)
        return Failed(Failure::Other, QStringLiteral("le dossier %1 ne peut pas être ouvert (%2)")
                                          .arg(folder, systemError()));
    return readRegularAt(dir.get(), name, limit);
}

Result<> readSpool(const QString& spoolDir, QByteArray* executable, QByteArray* signature)
{
    Fd dir(openFolder(spoolDir));
    if (!dir)
        return Failed(Failure::Other, QStringLiteral("le dossier %1 ne peut pas être ouvert (%2)")
                                          .arg(spoolDir, systemError()));
    return readSpoolAt(dir.get(), executable, signature);
}

QString executableProblem(const QByteArray& bytes)
{
    return elfProblem(bytes);
}

// Works on bytes in memory, so what is checked here is what the caller can then install. The
// signature is checked before anything is taken from the content: the trusted comment that names
// file and version is read only once the verifier has accepted it.
Result<QString> verifyCandidate(const QByteArray& bytes, const QByteArray& sigText,
                                const QString& publisherKey, const QString& installedVersion)
{
    auto refuse = [](const QString& reason) {
        return Failed(Failure::Refused, QStringLiteral("Mise à jour refusée : %1.").arg(reason));
    };
    if (bytes.size() > kMaxExecutableSize)
        return refuse(QStringLiteral("le fichier dépasse la taille permise (%1 octets)")
                          .arg(kMaxExecutableSize));
    Minisign verifier;
    if (const auto key = verifier.setPublicKey(publisherKey); !key)
        return refuse(key.message());
    const auto verified = verifier.verifyBytes(bytes, sigText);
    if (!verified)
        return refuse(verified.message());
    // The comment is cut at spaces into tokens, and the prefixes of 5 and 8 characters are
    // dropped, so "version:V" leaves V. All matches are collected instead of the first one, which
    // lets the tests below refuse a comment that names two files or two versions.
    const QString& comment = *verified;
    QStringList files, versions;
    for (const QString& token : comment.split(u' ', Qt::SkipEmptyParts)) {
        if (token.startsWith(QLatin1String("file:")))
            files << token.mid(5);
        else if (token.startsWith(QLatin1String("version:")))
            versions << token.mid(8);
    }
    // The publisher signs each processor's build under its own name: a signature made for
    // another build never installs here, whatever the bytes.
    if (files != QStringList{recordName()})
        return refuse(
            QStringLiteral("la signature est celle du fichier %1, pas de %2")
                .arg(files.isEmpty() ? QStringLiteral("?") : files.join(u' '), recordName()));
    if (versions.size() != 1 || !isVersion(versions.first()))
        return refuse(QStringLiteral("la signature ne nomme pas une version"));
    const QString signedVersion = versions.first();
    const QString elf = elfProblem(bytes);
    if (!elf.isEmpty())
        return refuse(
            QStringLiteral("le fichier ne peut pas fonctionner sur ce poste (%1)").arg(elf));
    // The version is also read from the program's own bytes and must agree with the signed one.
    // Without that, the comment could announce one version while another is installed, and later
    // comparisons would start from the wrong number.
    const auto fixed = readFixedVersion(bytes);
    const QString fileVersion = fixed ? versionText(*fixed) : QString();
    if (!isVersion(fileVersion) || compareVersions(fileVersion, signedVersion) != 0)
        return refuse(
            QStringLiteral("la signature est celle de la version %1, le fichier est "
                           "en version %2")
                .arg(signedVersion, fileVersion.isEmpty() ? QStringLiteral("?") : fileVersion));
    // A valid signature does not expire, so an older signed build would pass everything above;
    // this comparison keeps it from replacing a later one.
    if (!isNewer(fileVersion, installedVersion))
        return refuse(QStringLiteral("la version %1 n'est pas plus récente que la version "
                                     "installée %2")
                          .arg(fileVersion, installedVersion.isEmpty() ? QStringLiteral("?")
                                                                       : installedVersion));
    return fileVersion;
}

Result<> installExecutable(const QString& programDir, const QByteArray& bytes, const StepHook& step)
{
    Fd dir(openFolder(programDir));
    if (!dir)
        return Failed(Failure::Other,
                      QStringLiteral("Le dossier %1 ne peut pas être ouvert (%2) ; rien n'a "
                                     "été remplacé.")
                          .arg(programDir, systemError()));
    const QByteArray staged = native(kStagedName);
    // The sentence is built before the unlink, because removing the staged file could change errno
    // and hide the real cause.
    auto failed = [&](const QString& what) {
        const QString text =
            QStringLiteral("%1 (%2) ; rien n'a été remplacé.").arg(what, systemError());
        ::unlinkat(dir.get(), staged.constData(), 0);
        return Failed(Failure::Other, text);
    };
    // An interrupted run can leave its staged copy behind, and the O_EXCL creation below would
    // then fail at every later attempt.
    if (!runStep(step, InstallStep::RemoveLeftover, [&] {
            return ::unlinkat(dir.get(), staged.constData(), 0) == 0 || errno == ENOENT;
        }))
        return Failed(Failure::Other,
                      QStringLiteral("La copie %1 d'une mise à jour interrompue ne peut pas "
                                     "être supprimée (%2) ; rien n'a été remplacé.")
                          .arg(kStagedName, systemError()));
    Fd out;
    if (!runStep(step, InstallStep::CreateStaged, [&] {
            // The file starts as 0700 and becomes 0755 only once its owner is settled. The modes
            // are set with fchmod, so the umask of the process has no influence on them.
            out.reset(::openat(dir.get(), staged.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
            // Root's program stays root's, whoever owned the folder's other files.
            return out && (::geteuid() != 0 || ::fchown(out.get(), 0, 0) == 0) &&
                   ::fchmod(out.get(), 0755) == 0;
        }))
        return failed(QStringLiteral("La copie %1 ne peut pas être créée").arg(kStagedName));
    if (!runStep(step, InstallStep::WriteStaged, [&] { return writeAllTo(out.get(), bytes); }))
        return failed(QStringLiteral("La copie %1 ne peut pas être écrite").arg(kStagedName));
    if (!runStep(step, InstallStep::SyncStaged, [&] {
            // The content must reach the disk before the rename, or a power cut could leave the
            // program's name on an incomplete file. The descriptor is closed here because Linux
            // refuses to run a file that is still open for writing.
            const bool synced = ::fsync(out.get()) == 0;
            out.reset();
            return synced;
        }))
        return failed(QStringLiteral("La copie %1 ne peut pas être écrite").arg(kStagedName));
    auto replaced = replaceAt(dir.get(), kStagedName, kInstalledName, step);
    if (!replaced)
        ::unlinkat(dir.get(), staged.constData(), 0);
    return replaced;
}

// Shares replaceAt with installExecutable but starts from a file the caller has already written.
// Both names are taken inside the one folder opened here, and a failure leaves the staged file for
// the caller to remove.
Result<> replaceWithStaged(const QString& dir, const QString& stagedName, const QString& name,
                           const StepHook& step)
{
    Fd folder(openFolder(dir));
    if (!folder)
        return Failed(Failure::Other,
                      QStringLiteral("Le dossier %1 ne peut pas être ouvert (%2) ; rien n'a "
                                     "été remplacé.")
                          .arg(dir, systemError()));
    if (!runStep(step, InstallStep::SyncStaged, [&] {
            // A read-only descriptor is enough for fsync. The type test keeps a folder or FIFO
            // under the staged name from being renamed over the program.
            Fd fd(::openat(folder.get(), native(stagedName).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat st {};
            return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                   ::fsync(fd.get()) == 0;
        }))
        return Failed(Failure::Other,
                      QStringLiteral("La copie préparée %1 ne peut pas être écrite sur le "
                                     "disque (%2) ; rien n'a été remplacé.")
                          .arg(stagedName, systemError()));
    return replaceAt(folder.get(), stagedName, name, step);
}

// Runs one request from start to end. Until the spool folder is open there is nowhere to answer,
// so those failures return 2 with only the message set; after that each path goes through the
// answer lambda, which cleans up and writes the result.
int applyUpdateRequest(const QString& exePath, uid_t trustedOwner, QString* message,
                       const StepHook& step)
{
    auto out = [message](int status, const QString& text) {
        if (message)
            *message = text;
        return status;
    };
    const QString programDir = QFileInfo(exePath).absolutePath() + u'/';
    // The file's owner and mode are checked before the layout is built, because the layout decides
    // which folders the rest of the run reads and replaces.
    if (const auto paths = trustedFile(programDir + InstallLayout::kPathsFile, trustedOwner);
        !paths)
        return out(2, QStringLiteral("Mise à jour impossible : %1.").arg(paths.message()));
    QString error;
    const InstallLayout layout = InstallLayout::forExecutable(exePath, &error);
    if (!layout.installed || !error.isEmpty())
        return out(2, QStringLiteral("Mise à jour impossible : %1.").arg(error));
    Fd spool(openFolder(layout.updateSpoolDir()));
    if (!spool)
        return out(2, QStringLiteral("Mise à jour impossible : le dossier %1 ne peut pas être "
                                     "ouvert (%2).")
                          .arg(layout.updateSpoolDir(), systemError()));
    ::unlinkat(spool.get(), native(Spool::kResult).constData(), 0);

    // From here on the program waits for an answer: every outcome writes one, after the
    // request's files are gone, so that the next request starts from an empty folder.
    auto answer = [&](int status, const QByteArray& first, const QString& sentence) {
        for (const QString& name : {Spool::kExecutable, Spool::kSignature, Spool::kRequest})
            ::unlinkat(spool.get(), native(name).constData(), 0);
        // When the result cannot be written the status is 2 even if the install succeeded, since
        // the waiting program gets no answer; the sentence still tells what happened.
        if (!writeResult(spool.get(), first + '\n' + sentence.toUtf8() + '\n'))
            return out(
                2,
                sentence +
                    QStringLiteral(" (la réponse n'a pas pu être écrite : %1)").arg(systemError()));
        return out(status, sentence);
    };
    auto refuse = [&](const QString& sentence) { return answer(1, "refused", sentence); };

    const QString machine = layout.machineSettingsFile();
    if (const auto trusted = trustedFile(machine, trustedOwner); !trusted)
        return refuse(QStringLiteral("Mise à jour refusée : %1.").arg(trusted.message()));
    // The settings supply the publisher's key, on which the whole signature check rests, so they
    // are read only after the ownership test above.
    const AppSettings settings = AppSettings::readFile(machine, &error);
    if (!error.isEmpty())
        return refuse(QStringLiteral("Mise à jour refusée : %1.").arg(error));
    QByteArray executable, signature;
    if (const auto read = readSpoolAt(spool.get(), &executable, &signature); !read)
        return refuse(QStringLiteral("Mise à jour refusée : %1.").arg(read.message()));
    // The installed version is read from the program file in place. Nothing in the request can
    // influence what the candidate is compared with.
    const QString installed = GetProductVersionText(layout.programDir + kInstalledName);
    const auto verified =
        verifyCandidate(executable, signature, settings.updatePublisherKey, installed);
    if (!verified)
        return refuse(verified.message());
    const QString& version = *verified;
    // These are the very bytes verifyCandidate accepted, held in memory since the spool was read;
    // a change to the spool files after that has no effect on what is installed.
    if (const auto done = installExecutable(layout.programDir, executable, step); !done)
        return refuse(done.message());
    // The first line must begin with "ok " and its space, since that prefix is how the waiting
    // program recognises success; the sentence follows on the second line.
    return answer(0, "ok " + version.toUtf8(),
                  QStringLiteral("La version %1 est installée.").arg(version));
}

} // namespace orva::update
