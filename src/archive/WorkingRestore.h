#pragma once

#include "BackupRules.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace orva {
class TData1;

/// Puts an archive in the place of the working database, on the server itself, without any
/// window. The archive is restored through the database server into a new file beside the
/// working database and checked while everybody keeps working; only then is the working
/// database backed up, announced as closing, shut down for every workstation and swapped
/// with the restored file by renames in its folder (the server creates the file, so it owns
/// it; the program only renames within the folder its group may write). The replaced file
/// stays beside it under a dated name, shut down.
///
/// Every step is examined. Any failure undoes what was done, so the previous database is
/// back in place and online, unchanged, and the message names the step that failed.
class WorkingRestore {
public:
    /// The steps, in the order they run.
    enum class Step {
        Extract,      ///< the zip copied from the archive folder and extracted, privately
        Restore,      ///< gbak -c into a new file beside the working database
        Check,        ///< every table holds the rows gbak says it restored
        SafetyBackup, ///< a backup of the working database as it stands
        Announce,     ///< the event every workstation turns into a sentence
        Shutdown,     ///< the working database shut down for everybody (gfix -shut full)
        Swap,         ///< the restored file under the working name, the old one kept aside
        Online,       ///< the working name opens the restored database
    };
    static QList<Step> steps();
    /// The step's name, as the loading splash and the messages show it.
    static QString stepName(Step step);

    /// Prefix of the backup taken of the working database before it is replaced.
    static inline const QString kSafetyPrefix = backup::kSafetyPrefix;
    /// What the replaced database file is renamed to, after its own name and before the date.
    static inline const QString kKeptSuffix = QStringLiteral(".avant-restauration-");

    explicit WorkingRestore(TData1& data1);
    WorkingRestore(const WorkingRestore&) = delete;
    WorkingRestore& operator=(const WorkingRestore&) = delete;

    /// Whether the data module works on this machine's own server: restoring the working
    /// database needs the server's disk.
    static bool onServer(const TData1& data1);
    /// The sentence that refuses the restore on a workstation that is not the server.
    static QString notOnServer(const TData1& data1);

    /// Each step as it starts, then details (the table gbak is on).
    std::function<void(Step step, const QString& detail)> progress;
    /// Runs when gbak cannot be found (the windows show "Install FireBird").
    std::function<void()> gbakMissing;
    /// Asked for the password of an archive that none of the machine's archive passwords
    /// opens (see ArchiveTools::askPassword); unset, nobody is asked.
    std::function<std::optional<QString>(const QString& zipName, bool retry)> askArchivePassword;
    /// The clock of the safety backup's name and of the kept file's name.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    /// Asked when each step's work is done: a non-empty answer makes that step fail with it
    /// (tests prove the undoing from every step).
    std::function<QString(Step step)> injectFailure;
    /// Takes the safety backup of the working database; false with the message. Unset: a
    /// proven backup (BackupJob) of kind Safety under kSafetyPrefix, kept like a named one.
    std::function<bool(QString* zipName, QString* error)> safetyBackup;
    /// Who restores, for the backup journal.
    QString user;
    /// False: no safety backup (a database too damaged to be backed up; it is kept aside
    /// all the same).
    bool takeSafetyBackup = true;
    /// How long the announcement may take to come back to this workstation's own listener
    /// before the database shuts down (the others hear it at the same time).
    int announceWaitMs = 3000;
    /// How long the server may take to let go of the shut database once its file is swapped.
    int releaseWaitMs = 15000;
    /// The most the archive may expand to.
    qint64 extractLimit;

    struct Outcome {
        /// There was no working database file: the archive became it.
        bool created = false;
        /// The safety backup's zip, in the archive folder.
        QString safetyZip;
        /// Where the replaced database file was kept.
        QString keptAs;
        /// Rows of each table of the restored database.
        QHash<QString, qint64> rows;
    };

    /// Restores the archive `name` (its file name without ".zip", from the archive folder)
    /// as the working database of the data module. C1, when open, is closed for the swap
    /// and opened again on the working database, restored or not. False with the message.
    bool run(const QString& name, QString* error, Outcome* outcome = nullptr);

    /// Rows per table that gbak's verbose restore output says it restored.
    static QHash<QString, qint64> restoredRows(const QByteArray& gbakOutput);

private:
    friend class WorkingRestoreRun;
    bool engineBackup(QString* zipName, QString* error);

    TData1& m_data1;
};

} // namespace orva
