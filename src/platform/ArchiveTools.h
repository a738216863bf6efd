#pragma once

#include "ToolRunner.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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
    /// Passwords extraction and test() try after archivePassword, newest first: an archive
    /// keeps the password it was made with, which may be an earlier one.
    QStringList olderArchivePasswords;
    /// Asked for a password when none of the known ones opens an archive: the zip's file
    /// name, and whether an answer was already refused. Nothing gives up. Unset, nobody is
    /// asked.
    std::function<std::optional<QString>(const QString& zipName, bool retry)> askPassword;
    /// The most an archive may expand to; the free space of the target folder bounds it too.
    qint64 extractLimit;

    /// gbak backup of `database` ("server:path") into the new file `backupPath`.
    bool backup(const QString& database, const QString& backupPath, QString* error);
    /// Puts the file `entryPath` alone into the new zip `zipPath` (same folder), encrypted.
    bool compress(const QString& entryPath, const QString& zipPath, QString* error);
    /// 7-Zip's test of a zip just made: it must hold exactly one entry, `entryName`, and
    /// open with the archive password itself (an older one fitting would mean it is not
    /// the zip just made).
    bool verify(const QString& zipPath, const QString& entryName, QString* error);
    /// 7-Zip's test of an archive of any age: the one-entry check, then the known
    /// passwords in turn, then askPassword's answers, as extract() does.
    bool test(const QString& zipPath, const QString& entryName, QString* error);
    /// Extracts `zipPath` into `folder` (ending with '/'), after checking that it holds
    /// exactly the one entry `entryName` (so nothing lands outside the folder) and that
    /// the sizes its listing gives fit extractLimit and the folder's free space; the
    /// extracted file must then exist. The archive password is tried first, then the older
    /// ones newest first, then what askPassword gives until it gives up. Only a wrong
    /// password moves on to the next: any other failure (a damaged archive, a full disk)
    /// is told at once.
    bool extract(const QString& zipPath, const QString& entryName, const QString& folder,
                 QString* error);
    /// The password that opened the archive of the last extract() or test() that
    /// succeeded; empty otherwise.
    QString fittingPassword() const { return m_fitting; }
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
    // Runs `command` with each password in turn (known ones, then asked ones) until one
    // fits; `done` checks what a run that fitted made, `undo` clears what a wrong one left.
    bool withPasswords(const QString& step, const QString& zipPath,
                       const std::function<ToolCommand(const QString& password)>& command,
                       const std::function<bool(QString* error)>& done,
                       const std::function<void()>& undo, QString* error);

    ToolRunner& m_runner;
    QString m_gbakFolder;
    QString m_sevenZip;
    QString m_fitting;
};

/// The message of a failed step: "Échec de l'étape « step » : why" and, when given, the
/// tool's last output lines.
QString stepFailure(const QString& step, const QString& why, const QString& lastLines = {});

} // namespace orva
