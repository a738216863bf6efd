#pragma once

#include "AppSettings.h"
#include "ArchiveTools.h"
#include "BackupRecord.h"
#include "BackupRules.h"
#include "Connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace orva {
class ServerShare;

/// The database a backup is taken of, and where its archive goes.
struct BackupTarget {
    /// The working database: server ("host" or "host/port"), its path on the server, and
    /// the account gbak and the proof use.
    data::Connection::Settings database;
    /// The configured server address: exactly "127.0.0.1" on the server itself.
    QString serverAddress;
    /// The program folder, from which the server's share is reached.
    QString programDir;
};

/// One backup, proven, from start to end, without any window: gbak backup, zip, the zip's
/// own test, a restore of the backup into a temporary database on the server whose tables'
/// rows and amount sums must equal what the working database held, the zip into the
/// server's archive folder, the journal, and a copy off the server when one is set. A
/// clerk's "Sauvegarde", the backup on leaving and the server's scheduled tool all go
/// through it; it reports through `progress` and its outcome, never through a window.
/// The server-wide lock keeps two backups from running at once.
class BackupJob {
public:
    BackupJob(BackupTarget target, AppSettings settings);

    /// The archive folder inside the server's shared folder.
    static inline const QString kFolder = QStringLiteral("ARCHIVE");
    static const QString kConnectStep;
    static const QString kProofStep;
    static const QString kCompareStep;
    static const QString kCopyOffStep;

    /// The server's share (from the server address and the share settings by default).
    std::function<std::unique_ptr<ServerShare>()> share;
    /// The clock the names and the journal read.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    /// The step in progress and its detail (the table gbak is working on).
    ArchiveTools::Progress progress;
    /// Runs when gbak cannot be found.
    std::function<void()> gbakMissing;
    /// Who made the backup, for the journal.
    QString host;
    QString user;
    /// How many times the backup is taken again when the working database changed while
    /// it was taken, so that the copy matched neither reading.
    int attempts = 3;

    struct Outcome {
        enum class Result {
            Done,    ///< proven and in the archive folder
            Failed,  ///< `step` failed; the zip, when there was one, keeps its failure name
            Busy,    ///< another backup holds the lock: nothing was done
            Refused, ///< nothing attempted (a name no file may carry)
        };
        Result result = Result::Failed;
        /// The zip's name in the archive folder (its failure name when it failed); empty
        /// when no zip reached it.
        QString zipName;
        QString step;
        /// Why it failed ("Échec de l'étape « … » : …"), or why it did not run.
        QString message;
        /// What the proof compared.
        QString proof;
        /// A copy off the server was tried, and how it went.
        bool copyTried = false;
        bool copied = false;
        QString copyPath;
        QString copyMessage;
        bool ok() const { return result == Result::Done; }
    };

    /// Takes a backup named "<prefix>__yyyy-MM-dd__hh-mm" of kind `kind`.
    Outcome run(const QString& prefix, backup::Kind kind);

    struct Pruned {
        QStringList removed;       ///< from the archive folder
        QStringList copiesRemoved; ///< from the copy folder
        QStringList trialsDropped; ///< trial databases left by backups that died
    };
    /// Applies the retention rule to the archive folder and the copy folder, under the
    /// lock; on the server, also drops the trial databases of this database that a backup
    /// left when it died. False with the message (kBusy when a backup runs).
    bool prune(Pruned* pruned, QString* error);

    /// The retention settings as the rule takes them (defaults for unreadable values).
    backup::Keep keep() const;

private:
    class Run;

    void dropDeadTrials(QStringList* dropped) const;
    bool copyOff(const QString& zip, const QString& name, ServerShare& archive, QString* path,
                 QString* error) const;
    /// The folder of the working database on the server, with its separator.
    QString databaseFolder() const;
    /// The start of the names of this database's trial copies.
    QString trialPrefix() const;
    QString proofDatabase() const;
    void report(const QString& step, const QString& detail = {}) const;

    BackupTarget m_target;
    AppSettings m_settings;
};

} // namespace orva
