/*
 * Builds the command lines for 7-Zip and gbak without running them, and parses 7-Zip's technical
 * listing. A command that needs a password carries it in its input as UTF-8 ended by a newline,
 * since the tool reads it as a line. The two parsers take the output of archiveListCommand() and
 * depend on its switches.
 */
#include "ToolCommands.h"

#include <limits>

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

ToolCommand restoreCommand(const QString& gbakFolder, const QString& user, const QString& password,
                           const QString& backupPath, const QString& database)
{
    // The folder is joined as it stands, so it must end with a separator. gbak takes the source,
    // then the target: here the backup file, then the database.
    return {gbakFolder + QStringLiteral("gbak"),
            {QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("-user"), user,
             QStringLiteral("-fetch_password"), QStringLiteral("stdin"), backupPath, database},
            password.toUtf8() + '\n'};
}

ToolCommand backupCommand(const QString& gbakFolder, const QString& user, const QString& password,
                          const QString& database, const QString& backupPath)
{
    // Same login switches as a restore, but the two paths swap places: the database is now the
    // source.
    return {gbakFolder + QStringLiteral("gbak"),
            {QStringLiteral("-b"), QStringLiteral("-v"), QStringLiteral("-user"), user,
             QStringLiteral("-fetch_password"), QStringLiteral("stdin"), database, backupPath},
            password.toUtf8() + '\n'};
}

ToolCommand compressionCommand(const QString& sevenZip, const QString& archivePassword,
                               const QString& folder, const QString& zipName,
                               const QString& entryName)
{
    // A bare "-p" makes 7-Zip ask for the password (and may ask again to confirm it).
    const QByteArray line = archivePassword.toUtf8() + '\n';
    // The password line goes in twice so that a confirmation prompt is answered too. Running in
    // `folder` makes the bare names resolve there, and "--" keeps a name starting with a dash from
    // being read as a switch.
    return {sevenZip,
            {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
             QStringLiteral("-p"), QStringLiteral("--"), zipName, entryName},
            line + line,
            folder};
}

ToolCommand archiveTestCommand(const QString& sevenZip, const QString& archivePassword,
                               const QString& zipPath)
{
    // Without -p, 7-Zip asks for the password of an encrypted entry on standard input; a
    // bare -p would mean the empty password here.
    return {sevenZip,
            {QStringLiteral("t"), QStringLiteral("--"), zipPath},
            archivePassword.toUtf8() + '\n'};
}

ToolCommand archiveListCommand(const QString& sevenZip, const QString& zipPath)
{
    // -ba leaves out the headers, whose own "Path = " line for the archive would otherwise count
    // as an entry.
    return {sevenZip,
            {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"),
             QStringLiteral("--"), zipPath},
            {}};
}

QStringList entriesOfListing(const QByteArray& listing)
{
    QStringList names;
    for (const QByteArray& line : listing.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith("Path = "))
            names << QString::fromUtf8(t.mid(7));
    }
    return names;
}

qint64 expandedSizeOfListing(const QByteArray& listing)
{
    qint64 total = 0;
    qsizetype paths = 0;
    qsizetype sizes = 0;
    for (const QByteArray& line : listing.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith("Path = ")) {
            ++paths;
        } else if (t.startsWith("Size = ")) {
            ++sizes;
            bool ok = false;
            const qint64 size = t.mid(7).toLongLong(&ok);
            // The room left is found by subtraction, because total + size could itself overflow.
            if (!ok || size < 0 || size > std::numeric_limits<qint64>::max() - total)
                return -1;
            total += size;
        }
    }
    // A blank size trims to "Size =" and is not counted, so two paths with one size give -1. An
    // empty listing gives 0.
    return sizes == paths ? total : -1;
}

} // namespace orva
