#pragma once

#include "VersionResource.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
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
    /// Copies a regular file of the share, within its size limit, to a local file (replaced).
    virtual bool download(const QString& path, const QString& localFile, QString* error) = 0;
    /// Copies a local file into the share under a temporary name in the target folder,
    /// then renames it to `path` (replacing an earlier file), so nobody ever sees a half
    /// written file under the final name. Nothing is left under the temporary name.
    virtual bool upload(const QString& localFile, const QString& path, QString* error) = 0;
    /// Deletes a file; a missing file is not an error.
    virtual bool remove(const QString& path, QString* error) = 0;
    /// Whether a file exists, with its size.
    virtual bool exists(const QString& path, qint64* size = nullptr) = 0;

    /// The whole content of a (small) file.
    bool read(const QString& path, QByteArray* data, QString* error);
    /// Writes a whole file, through a temporary name as upload() does.
    bool write(const QString& path, const QByteArray& data, QString* error);
    /// The fixed part of the version resource of an executable of the share; nothing
    /// when the file cannot be read or has none.
    std::optional<FixedVersion> fileVersion(const QString& path, QString* error = nullptr);
    /// ProductVersionOf for an executable of the share; empty when none.
    QString productVersion(const QString& path, QString* error = nullptr);

protected:
    /// A name for the temporary copy of `path` in the same folder, never matching "*.zip"
    /// nor the final name.
    static QString temporaryNameFor(const QString& path);
};

/// The server's own program folder, for the server itself and for tests.
class LocalShare : public ServerShare {
public:
    explicit LocalShare(const QString& folder);
    QString root() const override { return m_root; }
    bool list(const QString& folder, QList<ShareEntry>* entries, QString* error) override;
    bool makeFolder(const QString& folder, QString* error) override;
    bool download(const QString& path, const QString& localFile, QString* error) override;
    bool upload(const QString& localFile, const QString& path, QString* error) override;
    bool remove(const QString& path, QString* error) override;
    bool exists(const QString& path, qint64* size = nullptr) override;

private:
    QString m_root;
};

} // namespace orva
