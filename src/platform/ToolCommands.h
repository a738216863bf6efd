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
};

/// 7-Zip extraction with full paths of `zipPath` into `targetFolder` (ending with a
/// separator), the archive password on standard input.
ToolCommand extractionCommand(const QString& sevenZip, const QString& archivePassword,
                              const QString& targetFolder, const QString& zipPath);

/// gbak creation (-c, verbose) of `database` from the backup `backupPath`, as `user`, the
/// password on standard input. `database` may carry a server ("host:path").
ToolCommand restoreCommand(const QString& gbakFolder, const QString& user,
                           const QString& password, const QString& backupPath,
                           const QString& database);

} // namespace orva
