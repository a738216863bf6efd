/*
 * Keeps a log of changed row keys in a Firebird database and lets readers follow it by number.
 * Once install() has created the sequence, the table and the triggers, the database writes the
 * entries itself, inside the changing transactions. A reader calls position() just before loading
 * its rows, then read() repeatedly with the same LogPosition; both pass the numbers they found to
 * advance(), which works out what is still missing. Pruning deletes from the old end and leaves a
 * 'P' entry there, which read() delivers like the others.
 */
#include "ChangeLog.h"

#include "Connection.h"
#include "FbClient.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace orva::data::ChangeLog {

namespace {

// The order must match valueList(): keys first, then references. Two key fields and one reference
// give SEQ, TABLE_NAME, OP, K1, K2, R1, and the unnamed K and R columns stay null.
QString columnList(const TrackedTable& t)
{
    QStringList cols{QStringLiteral("SEQ"), QStringLiteral("TABLE_NAME"), QStringLiteral("OP")};
    for (int i = 0; i < t.keyFields.size(); ++i)
        cols << QStringLiteral("K%1").arg(i + 1);
    for (int i = 0; i < t.refFields.size(); ++i)
        cols << QStringLiteral("R%1").arg(i + 1);
    return cols.join(QStringLiteral(", "));
}

// The op argument is an SQL expression pasted in as it is, so a literal letter must bring its own
// quotes. Each insert draws its own number, so the two entries of one update are numbered in the
// order they are written.
QString valueList(const TrackedTable& t, const QString& row, const QString& op)
{
    QStringList values{QStringLiteral("NEXT VALUE FOR CHANGE_LOG_SEQ"),
                       u'\'' + t.name.toUpper() + u'\'', op};
    for (const QString& f : t.keyFields + t.refFields)
        values << row + u'.' + f.toUpper();
    return values.join(QStringLiteral(", "));
}

bool count(Connection& c, const QString& sql, const QString& name, QString* error, bool* found)
{
    const auto n = c.scalar(sql, {{QStringLiteral("N"), name}});
    if (!n.ok(error))
        return false;
    *found = n->toInt() > 0;
    return true;
}

} // namespace

// A key updated from 5 to 8 logs 'D' with 5, then 'U' with 8; an update that leaves keys and
// references alone logs only the 'U'. The table needs at least one key or reference field, because
// an empty condition list would make the statement invalid.
QString triggerSql(const TrackedTable& t)
{
    const QString table = t.name.toUpper();
    QStringList moved; // an update that changes these leaves the old key (or reference)
    for (const QString& f : t.keyFields + t.refFields) {
        // With <>, a reference going from null to 7 would compare as null and its 'D' entry would
        // not be written.
        const QString cond = QStringLiteral("OLD.%1 IS DISTINCT FROM NEW.%1").arg(f.toUpper());
        if (!moved.contains(cond))
            moved << cond;
    }
    return QStringLiteral(
               "CREATE TRIGGER CL_%1 FOR %1 ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 100 "
               "AS\n"
               "BEGIN\n"
               "  IF (DELETING OR (UPDATING AND (%2))) THEN\n"
               "    INSERT INTO CHANGE_LOG (%3)\n"
               "    VALUES (%4);\n"
               "  IF (NOT DELETING) THEN\n"
               "    INSERT INTO CHANGE_LOG (%3)\n"
               "    VALUES (%5);\n"
               "END")
        .arg(table, moved.join(QStringLiteral(" OR ")), columnList(t),
             valueList(t, QStringLiteral("OLD"), QStringLiteral("'D'")),
             valueList(t, QStringLiteral("NEW"), QStringLiteral("IIF(INSERTING, 'I', 'U')")));
}

// A failed query also answers false, like a database without the log.
bool exists(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return q.exec(QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = "
                                 "'CHANGE_LOG'")) &&
           q.next();
}

// The sequence and the table must exist before the triggers are created, since the trigger bodies
// name both.
bool install(Connection& c, const QList<TrackedTable>& tables, QString* error)
{
    bool found = false;
    if (!count(c,
               QStringLiteral("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = :N"),
               QStringLiteral("CHANGE_LOG_SEQ"), error, &found))
        return false;
    if (!found && !c.exec(QStringLiteral("CREATE SEQUENCE CHANGE_LOG_SEQ")).ok(error))
        return false;
    if (!exists(c.db())) {
        // The triggers leave CHANGED_AT to its default, and so does the prune marker. Firebird
        // walks an index in one direction only, so the primary key serves reads from the oldest
        // entry and the descending index reads from the newest.
        if (!c.exec(QStringLiteral("CREATE TABLE CHANGE_LOG (\n"
                                   "  SEQ BIGINT NOT NULL,\n"
                                   "  TABLE_NAME VARCHAR(31) NOT NULL,\n"
                                   "  OP CHAR(1) NOT NULL,\n"
                                   "  K1 VARCHAR(255), K2 VARCHAR(255), K3 VARCHAR(255),\n"
                                   "  R1 VARCHAR(255), R2 VARCHAR(255),\n"
                                   "  CHANGED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,\n"
                                   "  CONSTRAINT PK_CHANGE_LOG PRIMARY KEY (SEQ))"))
                 .ok(error) ||
            !c.exec(
                  QStringLiteral("CREATE DESCENDING INDEX IX_CHANGE_LOG_DESC ON CHANGE_LOG (SEQ)"))
                 .ok(error))
            return false;
    }
    for (const TrackedTable& t : tables) {
        if (!count(c,
                   QStringLiteral("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = :N"),
                   QStringLiteral("CL_") + t.name.toUpper(), error, &found))
            return false;
        // Triggers are matched by name alone: an existing one keeps the text it was created with.
        if (!found && !c.exec(triggerSql(t)).ok(error))
            return false;
    }
    return true;
}

// With a marker at 5, old entries 6 and 7 and a recent 8, the walk passes the marker and stops at
// 8, so everything up to 7 is deleted and the marker is written again as 7. A reader whose top is
// 6 then meets it; one whose top is 7 does not.
Pruned pruneStep(const QSqlDatabase& db, int maxRows, QString* error)
{
    {
        // Markers are skipped here because their CHANGED_AT is the time of the pruning: a fresh
        // one at the old end would hide the old entries behind it.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The oldest entry, through the key: when it is recent there is nothing to prune.
        if (!q.exec(QStringLiteral("select first 1 iif(CHANGED_AT < dateadd(-%1 day to "
                                   "current_timestamp), 1, 0) from CHANGE_LOG where OP <> 'P' "
                                   "order by SEQ")
                        .arg(keepDays))) {
            if (error)
                *error = Connection::errorText(q.lastError());
            return Pruned::Failed;
        }
        if (!q.next() || q.value(0).toInt() != 1)
            return Pruned::Done;
    }
    // The oldest entries up to the first recent one, at most maxRows, go; a marker numbered
    // like the last of them tells a reader that stood before it that its changes are no
    // longer all here. Walked through the key from the oldest, so a step reads no more than
    // it removes.
    const QString block =
        QStringLiteral("execute block as\n"
                       "declare s bigint;\n"
                       "declare p bigint;\n"
                       "declare at_ timestamp;\n"
                       "declare op char(1);\n"
                       "declare limit_at timestamp;\n"
                       "begin\n"
                       "  limit_at = dateadd(-%1 day to current_timestamp);\n"
                       "  for select first %2 SEQ, CHANGED_AT, OP from CHANGE_LOG order by SEQ\n"
                       "  into :s, :at_, :op do begin\n"
                       "    if (op <> 'P' and at_ >= limit_at) then leave;\n"
                       "    p = s;\n"
                       "  end\n"
                       "  if (p is not null) then begin\n"
                       "    delete from CHANGE_LOG where SEQ <= :p;\n"
                       "    insert into CHANGE_LOG (SEQ, TABLE_NAME, OP) values (:p, '', 'P');\n"
                       "  end\n"
                       "end")
            .arg(keepDays)
            .arg(qMax(1, maxRows));
    Failure failure = Failure::None;
    if (!FbClient::execNoWait(db, block, error, &failure))
        return failure == Failure::Conflict ? Pruned::Busy : Pruned::Failed;
    return Pruned::More;
}

// A step that removes the last old entry still returns More, and the next one finds Done. The
// marker counts as one of the rows a step walks: 4500 old entries in steps of 2000 go as 2000,
// 1999 and 501.
Pruned prune(const QSqlDatabase& db, int stepRows, QString* error,
             const std::function<bool()>& keepGoing)
{
    for (;;) {
        const Pruned r = pruneStep(db, stepRows, error);
        if (r != Pruned::More || (keepGoing && !keepGoing()))
            return r;
    }
}

// From top 10 without gaps, seeing 12 and 13 leaves the gap 11 to 11 and top 13. When a later read
// finds 11, the gap disappears.
void advance(LogPosition* pos, const QList<qint64>& seen, qint64 top, qint64 nowMs)
{
    // Both passes below need ascending numbers, and the query in position() sets no order.
    QList<qint64> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    QList<LogPosition::Gap> gaps;
    // Seen numbers inside old gaps split them.
    for (const LogPosition::Gap& g : std::as_const(pos->gaps)) {
        if (nowMs - g.noticedMs > qint64(settleSeconds) * 1000)
            continue; // given up: rolled back, or kept open too long
        qint64 from = g.from;
        // Seeing 7 in the gap 5 to 9 leaves 5 to 6 and 8 to 9, both with the original noticing
        // time, so splitting does not prolong the wait.
        for (qint64 s : std::as_const(sorted)) {
            if (s < from || s > g.to)
                continue;
            if (s > from)
                gaps << LogPosition::Gap{from, s - 1, g.noticedMs};
            from = s + 1;
        }
        if (from <= g.to)
            gaps << LogPosition::Gap{from, g.to, g.noticedMs};
    }
    // Numbers above the old top that were not seen are new gaps.
    qint64 next = pos->top + 1;
    for (qint64 s : std::as_const(sorted)) {
        if (s < next)
            continue;
        if (s > next)
            gaps << LogPosition::Gap{next, s - 1, nowMs};
        next = s + 1;
    }
    // Matters for position(), where the sequence can stand above the last committed entry; read()
    // passes the highest number it saw.
    if (top >= next)
        gaps << LogPosition::Gap{next, top, nowMs};
    std::sort(gaps.begin(), gaps.end(),
              [](const LogPosition::Gap& a, const LogPosition::Gap& b) { return a.from < b.from; });
    // Many scattered gaps are merged (a merged gap covers some numbers seen already, which
    // are then applied again: harmless), so the look-up stays one short statement.
    while (gaps.size() > 32) {
        // Joins the two neighbours with the fewest numbers between them, so as few entries as
        // possible are read again.
        int best = 0;
        for (int i = 1; i + 1 < gaps.size(); ++i) {
            if (gaps.at(i + 1).from - gaps.at(i).to < gaps.at(best + 1).from - gaps.at(best).to)
                best = i;
        }
        gaps[best].to = gaps.at(best + 1).to;
        gaps[best].noticedMs = qMin(gaps.at(best).noticedMs, gaps.at(best + 1).noticedMs);
        gaps.removeAt(best + 1);
    }
    pos->gaps = gaps;
    pos->top = qMax(pos->top, top);
}

LogPosition position(const QSqlDatabase& db, qint64 nowMs)
{
    LogPosition pos;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The sequence's value and which of the numbers just below it are committed: those that
    // are not may belong to changes still being committed, which the rows read next miss.
    if (!q.exec(QStringLiteral("select G.V, L.SEQ from (select gen_id(CHANGE_LOG_SEQ, 0) as V "
                               "from RDB$DATABASE) G\n"
                               "left join CHANGE_LOG L on L.SEQ > G.V - %1 and L.SEQ <= G.V")
                    .arg(openLookBack)))
        return pos;
    // Stays -1 when no row comes back, which leaves the position invalid. The left join returns
    // the sequence's value even when no entry lies in the window.
    qint64 value = -1;
    QList<qint64> seen;
    while (q.next()) {
        value = q.value(0).toLongLong();
        if (!q.value(1).isNull())
            seen << q.value(1).toLongLong();
    }
    if (value < 0)
        return pos;
    // With the sequence at 5000, top starts at 4000 and advance() turns the uncommitted numbers
    // from 4001 to 5000 into gaps. Anything up to 4000 counts as already applied.
    pos.top = qMax<qint64>(0, value - openLookBack);
    advance(&pos, seen, value, nowMs);
    return pos;
}

// Expects a valid position: a top of -1 would select the whole log. New entries are appended to
// what the list already holds.
bool read(const QSqlDatabase& db, qint64 nowMs, LogPosition* pos, QList<ChangeEntry>* entries,
          QString* error)
{
    QStringList where{QStringLiteral("SEQ > %1").arg(pos->top)};
    for (const LogPosition::Gap& g : std::as_const(pos->gaps))
        where << QStringLiteral("SEQ between %1 and %2").arg(g.from).arg(g.to);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select SEQ, TABLE_NAME, OP, K1, K2, K3, R1, R2\n"
                               "from CHANGE_LOG where %1 order by SEQ")
                    .arg(where.join(QStringLiteral(" or "))))) {
        if (error)
            *error = Connection::errorText(q.lastError());
        return false;
    }
    QList<qint64> seen;
    qint64 top = pos->top;
    while (q.next()) {
        ChangeEntry e;
        e.seq = q.value(0).toLongLong();
        e.table = q.value(1).toString().trimmed();
        const QString op = q.value(2).toString();
        e.op = op.isEmpty() ? QChar() : op.at(0);
        // A null stays a null string, so positions keep matching the declared fields.
        for (int i = 3; i < 6; ++i)
            e.keys << (q.value(i).isNull() ? QString() : q.value(i).toString());
        for (int i = 6; i < 8; ++i)
            e.refs << (q.value(i).isNull() ? QString() : q.value(i).toString());
        seen << e.seq;
        top = qMax(top, e.seq);
        entries->append(e);
    }
    // next() returns false both at the end and on an error. After an error pos has not moved, so
    // rows already appended are delivered again by the next read.
    if (q.lastError().isValid()) {
        if (error)
            *error = Connection::errorText(q.lastError());
        return false;
    }
    advance(pos, seen, top, nowMs);
    return true;
}

} // namespace orva::data::ChangeLog
