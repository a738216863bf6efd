#pragma once

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace orva::data {

class Connection;

/// A table whose committed changes are written to the change log by a trigger: the key
/// of every row inserted, updated or deleted, and optionally a reference the row holds to
/// another table (so that sets showing a sum of this table per referenced row can follow).
struct TrackedTable {
    QString name;
    QStringList keyFields; ///< at most 3
    QStringList refFields; ///< at most 2
};

/// Another table whose changes show in a set's rows: an entry of `table` re-reads the
/// rows whose `fields` equal that entry's key (or, byReference, the reference it holds).
struct Dependency {
    QString table;
    QStringList fields;
    bool byReference = false;
};

/// One entry of the change log.
struct ChangeEntry {
    qint64 seq = 0;
    QString table;
    QChar op;         ///< I, U, D; P marks where the log was pruned
    QStringList keys; ///< K1..K3 as text in the table's key order (null string: none)
    QStringList refs; ///< R1..R2 as text (null string: none)
};

/// Where a reader stands in the change log: it has applied every entry numbered up to
/// `top` except those in `gaps`, numbers it has not seen yet (a transaction still running,
/// or one rolled back) and keeps looking for until they are ChangeLog::settleSeconds old.
struct LogPosition {
    struct Gap {
        qint64 from = 0;
        qint64 to = 0;
        qint64 noticedMs = 0; ///< when the reader first missed it (its own clock)
    };
    qint64 top = -1;
    QList<Gap> gaps;
    bool isValid() const { return top >= 0; }
};

/// The change log: table CHANGE_LOG numbered by the sequence CHANGE_LOG_SEQ, written by
/// one trigger per tracked table in the changing transaction, so an entry is visible
/// exactly when its change is committed.
///
/// Numbers are taken when a statement runs but become visible at commit, so a reader can
/// see number n+1 before n. A number missing below the highest one seen is kept as a gap
/// and looked up again on every read, until settleSeconds have passed: a transaction that
/// keeps a change of a tracked table uncommitted for longer than that is the one case the
/// log misses (until the set is read whole again).
namespace ChangeLog {

constexpr int settleSeconds = 300;
/// At open, numbers this far below the sequence's value that are not in the log yet are
/// taken for changes still being committed.
constexpr int openLookBack = 1000;
/// Entries older than this are pruned (prune()); a reader that stood before the pruned
/// part sees the marker left in their place and reads everything again.
constexpr int keepDays = 7;
/// The most entries one pruning step removes, in one short transaction.
constexpr int pruneStepRows = 2000;

/// The trigger statement (isql-free, no SET TERM) that logs the changes of `t`.
QString triggerSql(const TrackedTable& t);
/// Creates what is missing of the log (table, sequence, index, triggers). Idempotent;
/// statements of objects already present are not run again. Prunes nothing: a large log
/// never slows a connect down.
bool install(Connection& c, const QList<TrackedTable>& tables, QString* error = nullptr);

/// How a pruning step ended.
enum class Pruned {
    Done,   ///< no entry older than keepDays is left
    More,   ///< a step was removed; older entries remain
    Busy,   ///< another workstation is pruning the same entries: left to it, or for later
    Failed, ///< the log could not be read or written (`error` says why)
};
/// Removes the oldest entries older than keepDays, at most `maxRows` of them, in a short
/// transaction of its own that never waits for a lock (so it never holds another
/// workstation's work up for long, nor waits for it), and moves the marker up to the last
/// of them. Cheap when nothing is old: one look at the oldest entry.
Pruned pruneStep(const QSqlDatabase& db, int maxRows = pruneStepRows, QString* error = nullptr);
/// Steps until Done, Busy or Failed (or `keepGoing` says stop, checked between steps).
Pruned prune(const QSqlDatabase& db, int stepRows = pruneStepRows, QString* error = nullptr,
             const std::function<bool()>& keepGoing = {});
/// Whether the database has the log.
bool exists(const QSqlDatabase& db);
/// Reads the position from which a set about to be (re)read will follow the log; an
/// invalid position when the database has no log. Call just before reading the rows.
/// `nowMs` is the reader's clock (for the gaps).
LogPosition position(const QSqlDatabase& db, qint64 nowMs);
/// Entries after `pos` that it has not applied yet; advances `pos` over them.
/// False when the log cannot be read.
bool read(const QSqlDatabase& db, qint64 nowMs, LogPosition* pos, QList<ChangeEntry>* entries,
          QString* error = nullptr);
/// Records that `seq` was seen (fills its gap) and that everything up to `top` was looked
/// at; numbers in between that were not seen become gaps. Expires old gaps.
void advance(LogPosition* pos, const QList<qint64>& seen, qint64 top, qint64 nowMs);

} // namespace ChangeLog

} // namespace orva::data
