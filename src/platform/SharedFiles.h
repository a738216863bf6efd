#pragma once

#include "Result.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <sys/types.h>

namespace orva {

/// Files of the folders every clerk of the firm writes to (PARTAGE, its ARCHIVE and Updates,
/// reached from the program folder by the program's own links). Anyone of the group may
/// plant a link, a FIFO or a huge file there, so: a folder is resolved once, then every
/// name inside it is opened without following a link and without blocking, only regular
/// files are read, sizes are checked before a copy starts, and new files are created under
/// a fresh temporary name with mode kSharedFileMode, then renamed onto their name.
namespace sharedfiles {

/// Largest executable copy read from a shared folder.
inline constexpr qint64 kExecutableLimit = qint64(256) << 20;
/// Largest signature file.
inline constexpr qint64 kSignatureLimit = qint64(4) << 10;
/// Largest archive, and largest content an archive may expand to. A constant for now.
inline constexpr qint64 kArchiveLimit = qint64(8) << 30;
/// Mode of the files created there: the firm's group reads them (the folders are setgid).
inline constexpr mode_t kFileMode = 0640;

/// The size limit of a file of the shared folders by its name: a signature (".minisig"),
/// an archive (".zip"), anything else an executable copy.
qint64 limitFor(const QString& name);

/// A size as people read it ("3,0 Gio", "512 octets").
QString sizeText(qint64 bytes);

/// A file descriptor, closed with the object.
class Handle {
public:
    Handle() = default;
    explicit Handle(int fd) : m_fd(fd) {}
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle();

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

/// The folder holding the last part of `relative` ('/'-separated, already checked to stay
/// inside) under `root`. The root is resolved once, links included; every folder below it
/// is entered without following a link. `name` receives the last part.
Result<Handle> openParentIn(const QString& root, const QString& relative, QString* name);
/// The folder of an absolute path (resolved, links included); `name` receives its last part.
Result<Handle> openParentOf(const QString& path, QString* name);

/// Opens `name` in folder `dir` for reading: refused when it is a link, anything but a
/// regular file (checked without blocking on a FIFO or a device) or bigger than `limit`.
/// `shown` names the file in messages; `size` receives its size. A refusal is
/// Failure::Refused, a failure of the system Failure::Other.
Result<Handle> openRegularIn(int dir, const QString& name, const QString& shown, qint64 limit,
                             qint64* size);
/// openRegularIn on an absolute path.
Result<Handle> openRegular(const QString& path, qint64 limit, qint64* size);

/// Called after each block copied, with the block's size.
using Progress = std::function<void(qint64 bytes)>;

/// What a new file does to a file already under its name.
enum class Publish {
    Replace,     ///< takes its place in one rename
    KeepExisting ///< leaves it: the new file is dropped and the name said taken
};

/// Makes a rename fail in tests: called right before it with the two names, a non-zero
/// errno value is the rename's failure.
using RenameFault = std::function<int(const QString& from, const QString& to)>;

/// A new file of a shared folder: written under a temporary name made with O_EXCL (so never
/// through an existing name or link) and mode kFileMode, and renamed onto its name by
/// commit(). Dropped when not committed.
class NewFile {
public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    /// `name` in folder `dir` (kept open by this object); `shown` names it in messages.
    Result<> open(int dir, const QString& name, const QString& shown);
    /// An absolute path, its folder made when missing.
    Result<> open(const QString& path);
    Result<> write(const char* data, qint64 size);
    /// Copies the whole of `in`, refusing more than `limit` bytes.
    Result<> copyFrom(int in, const QString& inShown, qint64 limit, const Progress& progress);
    /// Data synced, then the temporary name renamed onto the final one. With
    /// Publish::KeepExisting a file already under that name stays as it is: the new one is
    /// dropped and the failure is Failure::KeyTaken (the check and the rename are one step of
    /// the file system, so two writers can never both take the name).
    Result<> commit(Publish mode = Publish::Replace, const RenameFault& fault = {});
    /// The temporary name in the folder, while the file is open and not committed.
    QString temporaryName() const { return QFile::decodeName(m_temporary); }

private:
    void drop();

    Handle m_dir;
    Handle m_file;
    QByteArray m_name;
    QByteArray m_temporary;
    QString m_shown;
};

} // namespace sharedfiles
} // namespace orva
