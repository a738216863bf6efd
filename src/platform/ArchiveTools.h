#pragma once

#include "ToolRunner.h"

#include <QString>
#include <functional>

namespace orva {

/// The tool sequences behind backups and restores, each step examined: the tool's exit
/// status, its output and the files it must have made. A failure is a plain French
/// message naming the step and ending with the tool's last output lines.
class ArchiveTools {
public:
    /// Reports progress: the step ("Sauvegarde de la base", ...) and a detail (the table
    /// gbak is working on), either may be empty.
    using Progress = std::function<void(const QString& step, const QString& detail)>;

    ArchiveTools(ToolRunner& runner, QString gbakFolder, QString sevenZip);

    Progress progress;
    /// Administrator of the database server, for gbak.
    QString adminUser;
    QString adminPassword;
    /// Password of the zip archives, for 7-Zip.
    QString archivePassword;
    /// Passwords extraction tries after archivePassword: an archive keeps the password it
    /// was made with, which may be an earlier one.
    QStringList olderArchivePasswords;
    /// The most an archive may expand to; the free space of the target folder bounds it too.
    qint64 extractLimit;

    /// gbak backup of `database` ("server:path") into the new file `backupPath`.
    bool backup(const QString& database, const QString& backupPath, QString* error);
    /// Puts the file `entryPath` alone into the new zip `zipPath` (same folder), encrypted.
    bool compress(const QString& entryPath, const QString& zipPath, QString* error);
    /// 7-Zip's test of `zipPath` with the archive password; the zip must hold exactly one
    /// entry, `entryName`.
    bool verify(const QString& zipPath, const QString& entryName, QString* error);
    /// Extracts `zipPath` into `folder` (ending with '/'), after checking that it holds
    /// exactly the one entry `entryName` (so nothing lands outside the folder) and that
    /// the sizes its listing gives fit extractLimit and the folder's free space; the
    /// extracted file must then exist. The archive password is tried first, then the older
    /// ones; the message is that of the first failure.
    bool extract(const QString& zipPath, const QString& entryName, const QString& folder,
                 QString* error);
    /// gbak creation of `database` ("server:path") from `backupPath`. gbak refuses an
    /// existing database; a failed restore may leave a partial file for the caller to
    /// delete. `step` names the step in progress and messages.
    bool restore(const QString& backupPath, const QString& database, QString* error,
                 const QString& step = kRestoreStep);

    /// The table name in a line of gbak's verbose output, empty when the line names none.
    static QString tableOfGbakLine(const QString& line);

    /// The step names the splash shows.
    static const QString kBackupStep;
    static const QString kCompressStep;
    static const QString kCopyStep;
    static const QString kVerifyStep;
    static const QString kExtractStep;
    static const QString kRestoreStep;

private:
    bool runStep(const QString& step, const QString& tool, const ToolCommand& command,
                 QString* error, ToolResult* result = nullptr);
    void report(const QString& step, const QString& detail = {});
    // Whether 7-Zip's listing of the zip names exactly the one entry.
    bool holdsOnly(const QString& step, const QString& zipPath, const QString& entryName,
                   QString* error, qint64* expandedSize = nullptr);
    // Whether `size` bytes fit the limit and the free space of `folder`.
    bool fitsIn(qint64 size, const QString& folder, QString* error) const;

    ToolRunner& m_runner;
    QString m_gbakFolder;
    QString m_sevenZip;
};

/// The message of a failed step: "Échec de l'étape « step » : why" and, when given, the
/// tool's last output lines.
QString stepFailure(const QString& step, const QString& why, const QString& lastLines = {});

} // namespace orva
