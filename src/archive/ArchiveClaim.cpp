/*
 * Reserves an archive name on the share with a claim file and later uploads the zip to it. make
 * tries the names of one minute in order until a claim succeeds and no zip is there; the object
 * returned then stands for that claim, and destroying it removes the claim file. publish must
 * therefore run while the object lives.
 */
#include "ArchiveClaim.h"

#include "ArchiveNames.h"

namespace orva {

namespace {

QString claimOf(const QString& folder, const QString& base)
{
    return folder + QStringLiteral("/.") + base + QStringLiteral(".zip.claim");
}

} // namespace

ArchiveNameClaim::ArchiveNameClaim(ServerShare& share, QString folder, QString base)
    : m_share(share), m_folder(std::move(folder)), m_base(std::move(base))
{
}

ArchiveNameClaim::~ArchiveNameClaim()
{
    // Runs for a rejected candidate in make too, so a skipped name leaves no claim file behind.
    m_share.remove(claimPath(), nullptr);
}

QString ArchiveNameClaim::zipPath() const
{
    return m_folder + u'/' + m_base + QStringLiteral(".zip");
}

QString ArchiveNameClaim::claimPath() const
{
    return claimOf(m_folder, m_base);
}

std::unique_ptr<ArchiveNameClaim> ArchiveNameClaim::make(ServerShare& share, const QString& folder,
                                                         const QString& prefix,
                                                         const QDateTime& when, QString* error)
{
    const QString base = archiveBaseName(prefix, when);
    for (int sequence = 1; sequence <= kMaxArchiveSequence; ++sequence) {
        const QString name = archiveNameInSequence(base, sequence);
        switch (share.claim(claimOf(folder, name), error)) {
        case ClaimResult::Failed:
            return nullptr;
        case ClaimResult::Taken:
            continue; // another workstation is writing it
        // Leaves the switch, not the loop, so the zip check below follows.
        case ClaimResult::Made:
            break;
        }
        // Ours now; an archive finished earlier under the name keeps it.
        std::unique_ptr<ArchiveNameClaim> claim(new ArchiveNameClaim(share, folder, name));
        // If the zip exists, claim is destroyed at the end of this pass, which deletes its file
        // before the next number is tried.
        if (!share.exists(claim->zipPath()))
            return claim;
    }
    if (error)
        *error = QStringLiteral("Les %1 noms « %2 » à « %3 » sont déjà pris.")
                     .arg(kMaxArchiveSequence)
                     .arg(base, archiveNameInSequence(base, kMaxArchiveSequence));
    return nullptr;
}

bool ArchiveNameClaim::publish(const QString& localZip, UploadOptions options, QString* error,
                               const TransferProgress& progress)
{
    // Overrides the caller's choice, so an existing zip is not replaced.
    options.publish = sharedfiles::Publish::KeepExisting;
    return uploadInBackground(m_share, localZip, zipPath(), error, options, progress);
}

} // namespace orva
