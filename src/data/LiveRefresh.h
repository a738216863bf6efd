#pragma once

#include "ChangeLog.h"
#include "Connection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <functional>

namespace orva::data {

/// What a background refresh needs, copied when it is asked for.
struct RefreshJob {
    quint64 ticket = 0;
    Connection::Settings settings;
    QString sql;
    QVariantMap params;
    QString table;         ///< the set's update table (the log's name for its rows)
    QStringList keyFields; ///< empty: rows cannot be matched, a full read replaces them
    QList<int> keyIndex;   ///< field index of each key field in the rows
    QList<Dependency> dependencies;
    LogPosition position;         ///< invalid: the log cannot be followed, read everything
    QList<QVariantList> snapshot; ///< the set's rows when asked (shared, not copied)
    int dbColumns = 0;            ///< leading columns that come from the database
    int maxLookups = 200;         ///< beyond this many changed keys one full read is cheaper
};

/// The changes a background refresh found, against the job's snapshot.
struct RefreshResult {
    quint64 ticket = 0;
    bool ok = false;
    QString error;
    bool full = false;        ///< the whole query was read
    bool replaceAll = false;  ///< no key to match rows by: `rows` are all the rows
    LogPosition position;     ///< where the set stands once the result is applied
    QList<QVariantList> rows; ///< rows inserted or changed (database columns only)
    QList<int> rowIndex;      ///< their snapshot index, -1 for a new row
    QList<QVariantList> removedKeys;
    QList<int> removedIndex; ///< snapshot index of each removed key, -1 when absent
    int rowsFetched = 0;     ///< rows the server sent
};

/// Text under which rows are matched by key (the log stores keys as text).
QString keyText(const QVariantList& keyValues);

/// Runs refresh jobs of the sets of one connection on a connection of its own in a
/// thread of its own, so a refresh never waits for the server on the user-interface
/// thread. One per Connection, created on first use and ended with it.
class LiveRefresh : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const RefreshResult&)>;

    static LiveRefresh* of(Connection* c);
    ~LiveRefresh() override;

    /// Runs `job` in the background; `done` runs on this object's thread afterwards unless
    /// `receiver` is gone by then.
    void submit(RefreshJob job, QObject* receiver, Done done);

    /// Computes the result of a job (what the background thread runs; also for tests).
    static RefreshResult run(const QSqlDatabase& db, const RefreshJob& job);

signals:
    void jobSubmitted(const orva::data::RefreshJob& job);

private:
    explicit LiveRefresh(Connection* c);
    void finished(const orva::data::RefreshResult& r);

    QThread m_thread;
    QObject* m_worker = nullptr;
    struct Pending {
        QPointer<QObject> receiver;
        Done done;
    };
    QHash<quint64, Pending> m_pending;
};

} // namespace orva::data

Q_DECLARE_METATYPE(orva::data::RefreshJob)
Q_DECLARE_METATYPE(orva::data::RefreshResult)
