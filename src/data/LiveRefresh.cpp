/*
 * Brings an open data set up to date from a background thread. submit passes a job to a worker
 * with its own connection, and the result returns to the thread of the LiveRefresh object, where
 * the job's ticket finds the callback. LiveRefresh::run reads the change log from the set's
 * position and reads again just the rows it names, or falls back to fullRead. Rows are matched
 * with the snapshot by key text, so keyText and keyTextOfStrings must agree.
 */
#include "LiveRefresh.h"

#include "PreparedQuery.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <memory>

namespace orva::data {

// Joins key values into one string for hashing. The mark after each value keeps (1, 23) apart from
// (12, 3), and null gets a character of its own, so it differs from an empty string.
QString keyText(const QVariantList& keyValues)
{
    QString s;
    for (const QVariant& v : keyValues) {
        s += v.isNull() ? QStringLiteral("\x01") : v.toString();
        s += QChar(0x1f);
    }
    return s;
}

namespace {

// The log gives keys as strings: a null string becomes a null QVariant, so it gets the same mark
// as a null column.
QString keyTextOfStrings(const QStringList& values)
{
    QVariantList v;
    for (const QString& s : values)
        v << (s.isNull() ? QVariant() : QVariant(s));
    return keyText(v);
}

QVariantList keyOf(const QVariantList& row, const QList<int>& keyIndex)
{
    QVariantList k;
    k.reserve(keyIndex.size());
    for (int i : keyIndex)
        k << row.value(i);
    return k;
}

// Appends the remaining rows of an executed query. next() returns false both at the end and on an
// error, so lastError decides; rows already appended stay in the list, and error must not be null.
bool readRows(QSqlQuery& q, QList<QVariantList>* rows, QString* error)
{
    const int cols = q.record().count();
    while (q.next()) {
        QVariantList row;
        row.reserve(cols);
        for (int i = 0; i < cols; ++i)
            row.append(q.value(i));
        rows->append(std::move(row));
    }
    if (q.lastError().isValid()) {
        *error = Connection::errorText(q.lastError());
        return false;
    }
    return true;
}

// Compares only the first values, as many as columns says, so anything the snapshot holds after
// them is ignored. A shorter row counts as different.
bool sameRow(const QVariantList& a, const QVariantList& b, int columns)
{
    if (a.size() < columns || b.size() < columns)
        return false;
    for (int i = 0; i < columns; ++i) {
        if (!sameValue(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

/// One prepared "rows of the set whose fields equal these values" statement.
class Lookup {
public:
    Lookup(const QSqlDatabase& db, const RefreshJob& job, const QStringList& fields)
        : m_q(db), m_params(job.params)
    {
        // Fields ID and LINE give ORVA_T."ID" = :ORVA_L0 and ORVA_T."LINE" = :ORVA_L1. A quote
        // inside a name is doubled to stay within the quoted identifier, and arg fills both
        // markers in one call, so a %1 in the set's SQL is left alone.
        QStringList conds;
        for (int i = 0; i < fields.size(); ++i) {
            QString f = fields.at(i).toUpper();
            f.replace(u'"', QStringLiteral("\"\""));
            conds << QStringLiteral("ORVA_T.\"%1\" = :ORVA_L%2").arg(f).arg(i);
        }
        m_q.setForwardOnly(true);
        // The server pushes the condition into the set's own query, so a lookup by key
        // reads that row through the index, not the whole table.
        m_ok = m_q.prepare(QStringLiteral("select * from (\n%1\n) ORVA_T where %2")
                               .arg(job.sql, conds.join(QStringLiteral(" and "))));
    }
    bool isValid() const { return m_ok; }
    bool fetch(const QStringList& values, QList<QVariantList>* rows, QString* error)
    {
        QVariantMap p = m_params;
        for (int i = 0; i < values.size(); ++i)
            p.insert(QStringLiteral("ORVA_L%1").arg(i), values.at(i));
        bindByName(m_q, p);
        if (!m_q.exec()) {
            *error = Connection::errorText(m_q.lastError());
            return false;
        }
        const bool ok = readRows(m_q, rows, error);
        m_q.finish();
        return ok;
    }

private:
    QSqlQuery m_q;
    QVariantMap m_params;
    bool m_ok = false;
};

/// Where the wanted keys are in the snapshot: one pass over its rows, whatever their number.
class SnapshotIndex {
public:
    SnapshotIndex(const RefreshJob& job, const QStringList& wanted)
    {
        for (const QString& k : wanted)
            m_at.insert(k, -1);
        // Counts distinct wanted keys not yet placed; the pass stops when it reaches 0. The first
        // snapshot row with a key is kept.
        int left = int(m_at.size());
        for (int r = 0; r < job.snapshot.size() && left > 0; ++r) {
            auto it = m_at.find(keyText(keyOf(job.snapshot.at(r), job.keyIndex)));
            if (it != m_at.end() && *it < 0) {
                *it = r;
                --left;
            }
        }
    }
    int find(const QString& key) const { return m_at.value(key, -1); }

private:
    QHash<QString, int> m_at;
};

/// Reads every row and states the difference with the snapshot.
void fullRead(const QSqlDatabase& db, const RefreshJob& job, RefreshResult* r)
{
    r->full = true;
    // The position is taken before the rows: taken after them, a change committed in between could
    // count as seen without having been read.
    if (!job.table.isEmpty())
        r->position = ChangeLog::position(db, QDateTime::currentMSecsSinceEpoch());
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QList<QVariantList> rows;
    if (!q.prepare(job.sql)) {
        r->error = Connection::errorText(q.lastError());
        return;
    }
    bindByName(q, job.params);
    if (!q.exec()) {
        r->error = Connection::errorText(q.lastError());
        return;
    }
    if (!readRows(q, &rows, &r->error))
        return;
    r->rowsFetched = int(rows.size());
    // Without a complete key, rows cannot be matched with the snapshot, so all go back as a
    // replacement.
    if (job.keyIndex.isEmpty() || job.keyIndex.contains(-1)) {
        r->replaceAll = true;
        r->rows = std::move(rows);
        r->ok = true;
        return;
    }
    // Snapshot rows not met yet, by key; each row read takes its entry out, and what remains was
    // removed. With snapshot keys 1, 2, 3 and rows read 2 (changed), 3 (same), 4, rowIndex becomes
    // 1, -1 with rows 2 and 4, and removedIndex becomes 0 with key 1.
    QHash<QString, int> left;
    left.reserve(job.snapshot.size());
    for (int i = 0; i < job.snapshot.size(); ++i)
        left.insert(keyText(keyOf(job.snapshot.at(i), job.keyIndex)), i);
    for (QVariantList& row : rows) {
        const auto it = left.find(keyText(keyOf(row, job.keyIndex)));
        const int at = it == left.end() ? -1 : *it;
        if (it != left.end())
            left.erase(it);
        if (at >= 0 && sameRow(row, job.snapshot.at(at), job.dbColumns))
            continue;
        r->rowIndex << (at >= 0 ? at : -1);
        r->rows << std::move(row);
    }
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        r->removedKeys << keyOf(job.snapshot.at(it.value()), job.keyIndex);
        r->removedIndex << it.value();
    }
    r->ok = true;
}

/// What the log says changed since the set's position: the keys to read again.
struct LoggedChanges {
    QList<QStringList> own;              ///< own rows by key (absent once read means gone)
    QList<QPair<int, QStringList>> deps; ///< dependants by field values (re-read, never removed)
    bool pruned = false;                 ///< the log was pruned past the set's position
};

// Folds the log entries into distinct lookups, so a row changed ten times is read once. One entry
// can count both as an own row and for several dependencies.
LoggedChanges changesOf(const RefreshJob& job, const QList<ChangeEntry>& entries)
{
    LoggedChanges c;
    const int nKeys = int(job.keyFields.size());
    QSet<QString> ownSeen;
    QSet<QString> depSeen;
    for (const ChangeEntry& e : entries) {
        if (e.op == u'P') {
            c.pruned = true;
            return c;
        }
        if (e.table == job.table) {
            const QStringList k = e.keys.mid(0, nKeys);
            if (!ownSeen.contains(keyTextOfStrings(k))) {
                ownSeen.insert(keyTextOfStrings(k));
                c.own << k;
            }
        }
        for (int d = 0; d < job.dependencies.size(); ++d) {
            const Dependency& dep = job.dependencies.at(d);
            if (e.table != dep.table)
                continue;
            const QStringList v =
                (dep.byReference ? e.refs : e.keys).mid(0, int(dep.fields.size()));
            if (v.size() < dep.fields.size() || v.contains(QString()))
                continue; // a null reference points at no row
            // The dependency number is part of the tag, because the same value under two
            // dependencies means two different lookups.
            const QString tag = QString::number(d) + u':' + keyTextOfStrings(v);
            if (!depSeen.contains(tag)) {
                depSeen.insert(tag);
                c.deps << qMakePair(d, v);
            }
        }
    }
    return c;
}

/// The rows the log named, read again by key (the latest read of a key wins), and their
/// difference with the snapshot.
class ReadBack {
public:
    enum class Status { Read, Failed, NeedsFullRead };

    ReadBack(const QSqlDatabase& db, const RefreshJob& job) : m_db(db), m_job(job) {}

    Status readOwn(const QList<QStringList>& own, RefreshResult* r)
    {
        if (own.isEmpty())
            return Status::Read;
        Lookup byKey(m_db, m_job, m_job.keyFields);
        if (!byKey.isValid())
            return Status::NeedsFullRead;
        for (const QStringList& k : own) {
            QList<QVariantList> rows;
            if (!byKey.fetch(k, &rows, &r->error))
                return Status::Failed;
            r->rowsFetched += int(rows.size());
            if (rows.isEmpty())
                m_gone << k;
            for (QVariantList& row : rows)
                keep(std::move(row));
        }
        return Status::Read;
    }

    Status readDependants(const QList<QPair<int, QStringList>>& deps, RefreshResult* r)
    {
        // One prepared statement per dependency, made on first use and shared by its values. A
        // lookup with no rows says nothing about removal.
        QHash<int, std::shared_ptr<Lookup>> lookups;
        for (const auto& [d, values] : deps) {
            auto& l = lookups[d];
            if (!l)
                l = std::make_shared<Lookup>(m_db, m_job, m_job.dependencies.at(d).fields);
            if (!l->isValid())
                return Status::NeedsFullRead;
            QList<QVariantList> rows;
            if (!l->fetch(values, &rows, &r->error))
                return Status::Failed;
            r->rowsFetched += int(rows.size());
            for (QVariantList& row : rows)
                keep(std::move(row));
        }
        return Status::Read;
    }

    // Call once, after both reads: rows are moved out of m_found, while its keys stay for the test
    // on m_gone.
    void stateDifference(RefreshResult* r)
    {
        QStringList wanted = m_order;
        for (const QStringList& k : std::as_const(m_gone))
            wanted << keyTextOfStrings(k);
        const SnapshotIndex index(m_job, wanted);
        for (const QString& k : std::as_const(m_order)) {
            QVariantList& row = m_found[k];
            const int at = index.find(k);
            if (at >= 0 && sameRow(row, m_job.snapshot.at(at), m_job.dbColumns))
                continue;
            r->rowIndex << at;
            r->rows << std::move(row);
        }
        // A key gone in the first read but found by a later one exists again and is not removed.
        // removedIndex is -1 when the snapshot never had the key. The removed keys here are the
        // log's strings, not the snapshot's typed values.
        for (const QStringList& k : std::as_const(m_gone)) {
            const int at = index.find(keyTextOfStrings(k));
            if (m_found.contains(keyTextOfStrings(k)))
                continue;
            QVariantList kv;
            for (const QString& s : k)
                kv << s;
            r->removedKeys << kv;
            r->removedIndex << at;
        }
        r->ok = true;
    }

private:
    // Keeps first-seen order in m_order, while a later read of the same key replaces the row.
    void keep(QVariantList&& row)
    {
        const QString k = keyText(keyOf(row, m_job.keyIndex));
        if (!m_found.contains(k))
            m_order << k;
        m_found.insert(k, std::move(row));
    }

    const QSqlDatabase& m_db;
    const RefreshJob& m_job;
    QHash<QString, QVariantList> m_found; ///< by key text
    QStringList m_order;
    QList<QStringList> m_gone;
};

} // namespace

RefreshResult LiveRefresh::run(const QSqlDatabase& db, const RefreshJob& job)
{
    RefreshResult r;
    r.ticket = job.ticket;
    const bool canFollow = job.position.isValid() && !job.table.isEmpty() &&
                           !job.keyIndex.isEmpty() && !job.keyIndex.contains(-1);
    // The log cannot be trusted (and everything is read again) when: the set was opened
    // without it (database not migrated), it cannot be read, it was pruned past the set's
    // position, or so much changed that lookups by key would cost more than one read.
    if (!canFollow) {
        fullRead(db, job, &r);
        return r;
    }
    r.position = job.position;
    QList<ChangeEntry> entries;
    QString error;
    if (!ChangeLog::read(db, QDateTime::currentMSecsSinceEpoch(), &r.position, &entries, &error)) {
        fullRead(db, job, &r);
        return r;
    }
    const LoggedChanges changes = changesOf(job, entries);
    // Each distinct own key or dependency value costs one lookup: with maxLookups 50, 30 own and
    // 20 dependent changes are still looked up, and one more makes a full read.
    if (changes.pruned || changes.own.size() + changes.deps.size() > job.maxLookups) {
        fullRead(db, job, &r);
        return r;
    }
    if (changes.own.isEmpty() && changes.deps.isEmpty()) {
        r.ok = true;
        return r;
    }
    ReadBack back(db, job);
    ReadBack::Status status = back.readOwn(changes.own, &r);
    if (status == ReadBack::Status::Read)
        status = back.readDependants(changes.deps, &r);
    // No rows or removals are in r before stateDifference, so a full read can still fill it. On
    // Failed, r goes back with the error and without ok being set.
    if (status == ReadBack::Status::NeedsFullRead)
        fullRead(db, job, &r);
    else if (status == ReadBack::Status::Read)
        back.stateDifference(&r);
    return r;
}

namespace {

// Lives in the LiveRefresh thread and handles one job at a time. Every job ends in one done
// signal, also when no connection could be opened, so its pending entry is cleared.
class RefreshWorker : public QObject {
    Q_OBJECT
public:
    void run(const orva::data::RefreshJob& job)
    {
        RefreshResult r;
        r.ticket = job.ticket;
        const bool reused = m_conn && m_settings == job.settings && m_conn->isOpen();
        if (!reused && !openFresh(job, &r)) {
            emit done(r);
            return;
        }
        r = LiveRefresh::run(m_conn->db(), job);
        // A connection kept from before a server restart or a lost link still says it is
        // open; a failed read is tried once more on a fresh one.
        if (!r.ok && reused && openFresh(job, &r))
            r = LiveRefresh::run(m_conn->db(), job);
        emit done(r);
    }

signals:
    void done(const orva::data::RefreshResult& r);

private:
    bool openFresh(const orva::data::RefreshJob& job, RefreshResult* r)
    {
        m_conn = std::make_unique<Connection>();
        m_settings = job.settings;
        m_conn->setSettings(job.settings);
        if (m_conn->open(&r->error))
            return true;
        m_conn.reset();
        return false;
    }

    std::unique_ptr<Connection> m_conn;
    Connection::Settings m_settings;
};

} // namespace

// One LiveRefresh per connection, owned by it. Call this from the connection's thread, since a new
// object becomes its child.
LiveRefresh* LiveRefresh::of(Connection* c)
{
    auto* l = c->findChild<LiveRefresh*>(QString(), Qt::FindDirectChildrenOnly);
    return l ? l : new LiveRefresh(c);
}

LiveRefresh::LiveRefresh(Connection* c) : QObject(c)
{
    qRegisterMetaType<RefreshJob>();
    qRegisterMetaType<RefreshResult>();
    // No parent: an object with a parent cannot be moved to another thread. The finished
    // connection deletes it instead.
    auto* worker = new RefreshWorker;
    m_worker = worker;
    worker->moveToThread(&m_thread);
    // The worker's own connection is made, used and closed in the worker's thread.
    connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &LiveRefresh::jobSubmitted, worker, &RefreshWorker::run, Qt::QueuedConnection);
    connect(worker, &RefreshWorker::done, this, &LiveRefresh::finished, Qt::QueuedConnection);
    m_thread.setObjectName(QStringLiteral("LiveRefresh"));
    m_thread.start();
}

LiveRefresh::~LiveRefresh()
{
    // quit takes effect after the job in progress returns, and wait blocks until then, because a
    // QThread must not be destroyed while running. Callbacks still pending are not called.
    m_thread.quit();
    m_thread.wait();
}

void LiveRefresh::submit(RefreshJob job, QObject* receiver, Done done)
{
    // Registered before the job is sent. The ticket alone links result and callback, so jobs under
    // way together need different tickets.
    m_pending.insert(job.ticket, {receiver, std::move(done)});
    emit jobSubmitted(job);
}

void LiveRefresh::finished(const RefreshResult& r)
{
    // take removes the entry, so a callback runs at most once per submitted job.
    const Pending p = m_pending.take(r.ticket);
    if (p.receiver && p.done)
        p.done(r);
}

} // namespace orva::data

#include "LiveRefresh.moc"
