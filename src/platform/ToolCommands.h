#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orva {

/// A tool run: program, arguments and what goes to its standard input (passwords travel
/// there, never on a command line that other local users can read).
struct ToolCommand {
    QString program;
    QStringList arguments;
    QByteArray input;
    /// Folder the tool runs in; empty for the caller's.
    QString workingDirectory = {};
};

/// 7-Zip extraction with full paths of `zipPath` into `targetFolder` (ending with a
/// separator), the archive password on standard input.
ToolCommand extractionCommand(const QString& sevenZip, const QString& archivePassword,
                              const QString& targetFolder, const QString& zipPath);

/// gbak creation (-c, verbose) of `database` from the backup `backupPath`, as `user`, the
/// password on standard input. `database` may carry a server ("host:path").
ToolCommand restoreCommand(const QString& gbakFolder, const QString& user, const QString& password,
                           const QString& backupPath, const QString& database);

/// gbak backup (-b, verbose) of `database` ("server:path", so it works from any
/// workstation) into `backupPath`, as `user`, the password on standard input.
ToolCommand backupCommand(const QString& gbakFolder, const QString& user, const QString& password,
                          const QString& database, const QString& backupPath);

/// 7-Zip adding the file `entryName` of `folder` to the zip `zipName` (also in `folder`),
/// AES-256 encrypted; the entry is stored under its bare name. Password on standard input.
ToolCommand compressionCommand(const QString& sevenZip, const QString& archivePassword,
                               const QString& folder, const QString& zipName,
                               const QString& entryName);

/// 7-Zip's test of every entry of `zipPath` with the archive password (standard input).
ToolCommand archiveTestCommand(const QString& sevenZip, const QString& archivePassword,
                               const QString& zipPath);

/// 7-Zip's technical listing of `zipPath` ("Path = " lines), which needs no password.
ToolCommand archiveListCommand(const QString& sevenZip, const QString& zipPath);

/// The entry names of a technical listing (archiveListCommand's output).
QStringList entriesOfListing(const QByteArray& listing);

/// The sum of the uncompressed sizes of a technical listing; -1 when an entry's size is
/// missing or unreadable, or the sum does not fit.
qint64 expandedSizeOfListing(const QByteArray& listing);

} // namespace orva
