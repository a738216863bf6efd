#pragma once

#include "SharedFiles.h"
#include "VersionResource.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orva {

/// Who the server's share is opened as. An empty user means the login name.
struct ShareCredentials {
    QString user;
    QString password;
    /// SMB port; 0 for the standard one.
    int port = 0;
};

/// One entry of a folder of the share.
struct ShareEntry {
    QString name;
    bool isFolder = false;
    qint64 size = 0;
};

/// A regular file of the share opened for reads at chosen places: the version of an
/// executable needs a few kilobytes of a file of megabytes. It must not outlive its share.
class ShareFile {
public:
    virtual ~ShareFile() = default;
    /// The file's size when it was opened.
    virtual qint64 size() const = 0;
    /// Exactly `length` bytes from `offset`; false when the file is shorter or unreadable.
    virtual bool readAt(qint64 offset, qint64 length, QByteArray* data, QString* error) = 0;
};

/// How upload() puts its copy under the final name.
struct UploadOptions {
    /// A file already under the name: replaced (an update's copy), or left as it is and the
    /// upload refused with nameTaken set (an archive, which is never replaced).
    sharedfiles::Publish publish = sharedfiles::Publish::Replace;
    /// Runs on the complete copy under its temporary name (a path of the share, in the
    /// target folder) before it takes the final name; false stops the upload, the copy
    /// is removed and nothing under the final name is touched.
    std::function<bool(const QString& temporaryPath, QString* error)> check;
    /// Called after each block sent, with its size (on the thread that uploads).
    sharedfiles::Progress progress;
    /// Set when the upload was refused because the final name was taken.
    bool* nameTaken = nullptr;
};

/// What claim() did.
enum class ClaimResult { Made, Taken, Failed };

/// The server's shared folder as every workstation reaches it: the program folder's
/// subfolder kSharedFolder, which holds only ARCHIVE and Updates (the program folder's own
/// ARCHIVE and Updates point there), never the database. On the server itself (address
/// exactly "127.0.0.1") it is that local folder; elsewhere it is
/// smb://<server>/<program folder name>/ through libsmbclient (no mount, no root).
///
/// Paths are relative to the program folder, with '/' between parts ("ARCHIVE/X.zip");
/// an absolute path, an empty part, "." or ".." is refused, so no name can leave the
/// folder. Failures return false with a message naming the path and the cause.
///
/// Whoever reaches the share may plant anything in it: no link in it is followed (on the
/// server itself; through the share, the server's own rules apply), only folders and
/// regular files are listed or read, a file bigger than sharedfiles::limitFor its name is
/// refused before it is copied, and files are created with mode sharedfiles::kFileMode.
class ServerShare {
public:
    virtual ~ServerShare() = default;

    /// The program folder's subfolder that the server shares under the program folder's name.
    static inline const QString kSharedFolder = QStringLiteral("PARTAGE");
    /// The folders of the shared folder, also reached from the program folder by links.
    static QStringList sharedFolders();

    /// The share for a workstation whose server address is `server` ("host" or
    /// "host/port": the Firebird port is not the share's). `programDir` is the program
    /// folder (ending with a separator): its kSharedFolder on the server, its name in the
    /// share's address elsewhere.
    static std::unique_ptr<ServerShare> forServer(const QString& server, const QString& programDir,
                                                  const ShareCredentials& credentials);
    /// Whether a workstation with this server address is the server: its host is exactly
    /// "127.0.0.1" ("localhost" is not).
    static bool isServerItself(const QString& server);
    /// Whether `path` is a relative path that stays inside the share.
    static bool isSafePath(const QString& path);

    /// The share's root as shown to people: a local folder or an smb:// address, ending
    /// with '/'.
    virtual QString root() const = 0;

    /// The entries of a folder, in the order the server lists them ("." and ".." left out).
    virtual bool list(const QString& folder, QList<ShareEntry>* entries, QString* error) = 0;
    /// Creates a folder and its missing parents; an existing folder is fine.
    virtual bool makeFolder(const QString& folder, QString* error) = 0;
    /// Copies a regular file of the share, within its size limit, to a local file
    /// (replaced); `progress` is called after each block received, with its size.
    virtual bool download(const QString& path, const QString& localFile, QString* error,
                          const sharedfiles::Progress& progress = {}) = 0;
    /// Copies a local file into the share under a temporary name in the target folder,
    /// then renames it to `path` as `options` say, so nobody ever sees a half written file
    /// under the final name. Nothing is left under the temporary name. When a replacing
    /// rename fails, the earlier file is still (or again) under the final name.
    virtual bool upload(const QString& localFile, const QString& path, QString* error,
                        const UploadOptions& options = {}) = 0;
    /// Creates the empty file `path` only if no entry has that name, in one step of the
    /// server (two workstations can never both make it): a claim on a name.
    virtual ClaimResult claim(const QString& path, QString* error) = 0;
    /// Deletes a file; a missing file is not an error.
    virtual bool remove(const QString& path, QString* error) = 0;
    /// Whether a file exists, with its size.
    virtual bool exists(const QString& path, qint64* size = nullptr) = 0;
    /// Opens a regular file of the share, within its size limit, for reads at chosen
    /// places; null with the reason otherwise.
    virtual std::unique_ptr<ShareFile> openForReading(const QString& path, QString* error) = 0;

    /// Bytes read from the share by this object so far (downloads and ranged reads).
    qint64 bytesRead() const { return m_bytesRead.load(); }
    /// Makes the share's renames fail in tests.
    sharedfiles::RenameFault renameFault;

    /// The whole content of a (small) file.
    bool read(const QString& path, QByteArray* data, QString* error);
    /// Writes a whole file, through a temporary name as upload() does.
    bool write(const QString& path, const QByteArray& data, QString* error);
    /// The fixed part of the version resource of an executable of the share; nothing
    /// when the file cannot be read or has none. Only the parts that hold it are read,
    /// never more than kVersionReadLimit bytes, whatever the file's size.
    std::optional<FixedVersion> fileVersion(const QString& path, QString* error = nullptr);
    /// ProductVersionOf for an executable of the share, read as fileVersion reads; empty
    /// when none.
    QString productVersion(const QString& path, QString* error = nullptr);

    /// The most fileVersion and productVersion read of one file.
    static constexpr qint64 kVersionReadLimit = qint64(4) << 20;

protected:
    /// A name for the temporary copy of `path` in the same folder, never matching "*.zip"
    /// nor the final name; `kind` ends it ("part", "old").
    static QString temporaryNameFor(const QString& path,
                                    const QString& kind = QStringLiteral("part"));
    void countRead(qint64 bytes) { m_bytesRead += bytes; }

private:
    // A reader for VersionResource over a file of the share, stopping at the read limit.
    static RangeReader boundedReader(ShareFile& file);

    std::atomic<qint64> m_bytesRead{0};
};

/// The server's own program folder, for the server itself and for tests.
class LocalShare : public ServerShare {
public:
    explicit LocalShare(const QString& folder);
    QString root() const override { return m_root; }
    bool list(const QString& folder, QList<ShareEntry>* entries, QString* error) override;
    bool makeFolder(const QString& folder, QString* error) override;
    bool download(const QString& path, const QString& localFile, QString* error,
                  const sharedfiles::Progress& progress = {}) override;
    bool upload(const QString& localFile, const QString& path, QString* error,
                const UploadOptions& options = {}) override;
    ClaimResult claim(const QString& path, QString* error) override;
    bool remove(const QString& path, QString* error) override;
    bool exists(const QString& path, qint64* size = nullptr) override;
    std::unique_ptr<ShareFile> openForReading(const QString& path, QString* error) override;

private:
    QString m_root;
};

} // namespace orva
