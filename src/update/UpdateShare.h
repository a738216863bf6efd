#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace orva::update {

/// Called after each block copied, with the block's size.
using BlockProgress = std::function<void(qint64 bytes)>;

/// What the update needs of the server's share: the version of a file there, and copies
/// from and to it. Paths are relative to the share's root ("Updates/ORVA_INVOICE").
class UpdateShare {
public:
    virtual ~UpdateShare() = default;
    /// Version text of a file of the share; empty when missing or unreadable.
    virtual QString versionOf(const QString& rel) = 0;
    /// Size of a file of the share; -1 when missing.
    virtual qint64 sizeOf(const QString& rel) = 0;
    /// Copies a file of the share into a local file (created or truncated).
    virtual bool fetch(const QString& rel, const QString& localTarget,
                       const BlockProgress& progress, QString* error) = 0;
    /// Writes a local file to the share, under a temporary name renamed when complete.
    virtual bool store(const QString& localSource, const QString& rel,
                       const BlockProgress& progress, QString* error) = 0;
};

/// The share as a folder of this machine (the server itself, and the tests).
class LocalFolderShare : public UpdateShare {
public:
    explicit LocalFolderShare(const QString& root) : m_root(root) {}
    QString versionOf(const QString& rel) override;
    qint64 sizeOf(const QString& rel) override;
    bool fetch(const QString& rel, const QString& localTarget, const BlockProgress& progress,
               QString* error) override;
    bool store(const QString& localSource, const QString& rel, const BlockProgress& progress,
               QString* error) override;

private:
    QString path(const QString& rel) const { return m_root + u'/' + rel; }
    QString m_root;
};

/// Copies a file in blocks of 65536 bytes into `target` (created or truncated, its folder
/// made when missing), calling `progress` after each block; the source is opened for
/// reading only. False with a reason on any failure, and the target is then incomplete.
bool copyInBlocks(const QString& source, const QString& target, const BlockProgress& progress,
                  QString* error);

} // namespace orva::update
