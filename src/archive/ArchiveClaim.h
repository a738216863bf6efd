#pragma once

#include "ServerShare.h"
#include "ShareTransfer.h"

#include <QDateTime>
#include <QString>
#include <memory>

namespace orva {

/// The name of a new archive on the server's share, held from the start of a backup until
/// its zip is there: two workstations backing up under one prefix in one minute each get
/// their own name ("…__08-05", then "…__08-05-2", …), and neither can replace the other's.
///
/// Holding a name is a claim file beside it (".<name>.zip.claim"), made only if no entry
/// has that name, in one request to the server. Only the holder publishes under the name,
/// and only if no file has it; the claim goes when the object does.
class ArchiveNameClaim {
public:
    /// Claims the first free name for `prefix` at `when` in `folder` of `share` (which must
    /// outlive the claim). Null, with the reason, when none of the kMaxArchiveSequence
    /// names is free or the share refuses.
    static std::unique_ptr<ArchiveNameClaim> make(ServerShare& share, const QString& folder,
                                                  const QString& prefix, const QDateTime& when,
                                                  QString* error);
    ~ArchiveNameClaim();
    ArchiveNameClaim(const ArchiveNameClaim&) = delete;
    ArchiveNameClaim& operator=(const ArchiveNameClaim&) = delete;

    /// The claimed name without ".zip" ("ARCHIVE__2025-04-09__08-05-2").
    QString baseName() const { return m_base; }
    /// The archive's path in the share ("ARCHIVE/….zip").
    QString zipPath() const;
    /// The claim file's path in the share.
    QString claimPath() const;

    /// Sends `localZip` to the claimed name: under a temporary name first, checked by
    /// `options.check` there, then renamed onto the name only if no file has it (whatever
    /// `options.publish` says). On failure only the temporary copy is removed: a file under
    /// the name that this claim did not write stays as it is. The copy runs beside the
    /// user-interface thread, which keeps its events and hears `progress` (uploadInBackground).
    bool publish(const QString& localZip, UploadOptions options, QString* error,
                 const TransferProgress& progress = {});

private:
    ArchiveNameClaim(ServerShare& share, QString folder, QString base);

    ServerShare& m_share;
    QString m_folder;
    QString m_base;
};

} // namespace orva
