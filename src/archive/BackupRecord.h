#pragma once

#include "BackupRules.h"
#include "Connection.h"
#include "FbClient.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace orva {

/// The backup journal: the table SAUVEGARDE of the working database, one row per backup,
/// written by whoever made it (a clerk's program or the server's scheduled tool), read by
/// the retention rule and the home tab. Also the server-wide backup lock.
class BackupRecord {
public:
    static inline const QString kTable = QStringLiteral("SAUVEGARDE");
    /// The one-row table whose row a running backup holds locked.
    static inline const QString kLockTable = QStringLiteral("SAUVEGARDE_VERROU");
    static inline const QString kEvent = QStringLiteral("EV_SAUVEGARDE");
    /// Prefix of the backups a restore takes before replacing the working database.
    static inline const QString kSafetyPrefix = backup::kSafetyPrefix;

    static inline const QString kRunning = QStringLiteral("EN COURS");
    static inline const QString kOk = QStringLiteral("OK");
    static inline const QString kFailed = QStringLiteral("ECHEC");

    /// The text of a kind in the column GENRE, and back (Named for anything unknown).
    static QString kindText(backup::Kind kind);
    static backup::Kind kindOf(const QString& text);

    /// One row.
    struct Entry {
        qint64 id = 0;
        QString name; ///< the zip's name in ARCHIVE (its failure name when it failed)
        backup::Kind kind = backup::Kind::Named;
        QDateTime started;
        QDateTime finished;
        QString result = kRunning;
        QString step;    ///< the step that failed
        QString message; ///< why it failed
        QString proof;   ///< what the proof compared
        QString copy;    ///< kOk, kFailed, or empty when no copy was tried
        QDateTime copyDate;
        QString copyMessage;
        QDateTime removed; ///< when the retention rule removed the zip
        QString host;
        QString user;
    };

    /// Gives the database its journal, lock table and event when it has them not; what is
    /// there is left alone, so every connect may run it. False with the database's message.
    static bool install(data::Connection& c, QString* error = nullptr);

    explicit BackupRecord(data::Connection& c) : m_c(c) {}

    /// Writes a new row; `e.id` receives its number.
    bool begin(Entry* e, QString* error = nullptr);
    /// Writes the row `e.id` again with everything `e` holds.
    bool finish(const Entry& e, QString* error = nullptr);
    /// Notes that the retention rule removed the zip `name`.
    bool markRemoved(const QString& name, const QDateTime& when, QString* error = nullptr);
    /// Every row, newest first.
    bool entries(QList<Entry>* rows, QString* error = nullptr);

    /// What the home tab shows of the journal.
    struct Summary {
        QDateTime lastGood; ///< end of the newest backup that passed its proof
        QString lastGoodName;
        QDateTime lastRun; ///< start of the newest backup that ended, well or not
        bool lastFailed = false;
        QString lastStep;   ///< the step where that one failed
        QDateTime lastCopy; ///< the newest good copy off the server
        QDateTime lastCopyTry;
        bool lastCopyFailed = false;
    };
    bool summary(Summary* s, QString* error = nullptr);

private:
    data::Connection& m_c;
};

/// A line of the home tab: its text, and whether it calls for attention (shown in red).
struct BackupStatusLine {
    QString text;
    bool alarm = false;
};

/// The home tab's line about backups: the newest good one's date, red when there is none,
/// when it is more than two days older than `now`, or when the latest backup failed.
BackupStatusLine backupStatusLine(const BackupRecord::Summary& s, const QDateTime& now);
/// The line about copies off the server, red under the same conditions.
BackupStatusLine copyStatusLine(const BackupRecord::Summary& s, const QDateTime& now);

/// The server-wide backup lock: the row of SAUVEGARDE_VERROU held by a transaction of its
/// own, so that two backups never run at once, whichever workstation or tool starts them,
/// and a backup that dies lets it go.
class BackupLock {
public:
    enum class Result { Taken, Busy, Failed };
    /// `s` names the working database.
    Result take(const data::Connection::Settings& s, QString* error = nullptr);
    void release() { m_lock.release(); }

    static inline const QString kBusy = QStringLiteral(
        "Une sauvegarde est déjà en cours sur le serveur : attendez qu'elle soit terminée.");

private:
    data::FbClient::RowLock m_lock;
};

} // namespace orva
