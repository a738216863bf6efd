#include "ToolCommands.h"

namespace orva {

ToolCommand extractionCommand(const QString& sevenZip, const QString& archivePassword,
                              const QString& targetFolder, const QString& zipPath)
{
    // Without -p, 7-Zip asks for the password of an encrypted archive and reads it from
    // standard input.
    return {sevenZip,
            {QStringLiteral("x"), QStringLiteral("-o") + targetFolder, zipPath},
            archivePassword.toUtf8() + '\n'};
}

ToolCommand restoreCommand(const QString& gbakFolder, const QString& user,
                           const QString& password, const QString& backupPath,
                           const QString& database)
{
    return {gbakFolder + QStringLiteral("gbak"),
            {QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("-user"), user,
             QStringLiteral("-fetch_password"), QStringLiteral("stdin"), backupPath, database},
            password.toUtf8() + '\n'};
}

} // namespace orva
