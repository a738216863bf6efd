/*
 * Keeps the journal of backups in a table of the working database and lets one backup run at a
 * time through a locked row. install() creates the database objects; begin() inserts a row and
 * puts its number into the entry, and finish() finds the row again by that number. entries() and
 * summary() read the journal back, and the two status-line functions turn a summary into text and
 * an alarm flag without touching the database. The result texts are shared by the rows written and
 * by literals in the queries, so both have to change together.
 */
#include "BackupRecord.h"

#include "BackupTables.h"

#include "PreparedQuery.h"

namespace orva {

namespace {

using S = tables::Sauvegarde;

struct KindName {
    backup::Kind kind;
    const char* text;
};

// Serves both directions, kindText() and kindOf(). A kind without a row here would be written as
// NOMMEE and read back as Named. The texts are stored in GENRE, a VARCHAR(10), so a new one must
// fit in ten characters, and changing an old one makes existing rows read as Named.
const KindName kKinds[] = {
    {backup::Kind::Auto, "AUTO"},
    {backup::Kind::Named, "NOMMEE"},
    {backup::Kind::Safety, "SECURITE"},
    {backup::Kind::Empty, "VIDE"},
};

// Lengths of the text columns: what does not fit is cut rather than refused, so that a long
// tool message never costs the row.
constexpr int kMessageLength = 4000;
// These two lengths mirror VARCHAR(4000) and VARCHAR(100) in install(); a column that changes size
// there needs the same change here.
constexpr int kShortLength = 100;

// An empty string is stored as a typed NULL, not as ''. summary() depends on this: it finds the
// copies that were tried with "COPIE is not null". A text of 4200 characters given the length 4000
// loses its last 200.
QVariant text(const QString& value, int length)
{
    return value.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value.left(length));
}

// An invalid date becomes a NULL that still carries the date type, for columns such as FIN or
// COPIE_DATE that may have nothing to say yet.
QVariant when(const QDateTime& t)
{
    return t.isValid() ? QVariant(t) : QVariant(QMetaType(QMetaType::QDateTime));
}

// The return value tells whether the query ran, `found` whether the object is there. On failure
// `found` keeps its old value, so the caller must give it one first.
bool exists(data::Connection& c, const QString& sql, const QString& name, bool* found,
            QString* error)
{
    const auto n = c.scalar(sql, {{QStringLiteral("N"), name}});
    if (!n.ok(error))
        return false;
    *found = n->toInt() > 0;
    return true;
}

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// An invalid date counts as old, so "never done" raises the alarm like "done too long ago". The
// limit is strict: exactly 172800 seconds is not yet old, one second more is. A date later than
// `now` gives a negative difference and is not old.
bool olderThanTwoDays(const QDateTime& t, const QDateTime& now)
{
    return !t.isValid() || t.secsTo(now) > 2 * 24 * 3600;
}

} // namespace

QString BackupRecord::kindText(backup::Kind kind)
{
    for (const KindName& k : kKinds) {
        if (k.kind == kind)
            return QLatin1String(k.text);
    }
    return QStringLiteral("NOMMEE");
}

backup::Kind BackupRecord::kindOf(const QString& value)
{
    for (const KindName& k : kKinds) {
        if (value == QLatin1String(k.text))
            return k.kind;
    }
    return backup::Kind::Named;
}

bool BackupRecord::install(data::Connection& c, QString* error)
{
    const QString relation = QStringLiteral(
        "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = cast(:N as varchar(63))");
    const QString sequence = QStringLiteral(
        "select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = cast(:N as varchar(63))");
    const QString trigger = QStringLiteral(
        "select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = cast(:N as varchar(63))");
    struct Part {
        // Refers to one of the three query strings above, which therefore have to live as long as
        // the array.
        const QString& query;
        QString name;
        QString ddl;
    };
    // The order matters: the trigger is declared on SAUVEGARDE, so that table comes before it, and
    // the lock table must exist before the insert at the end.
    const Part parts[] = {
        {sequence, QStringLiteral("SAUVEGARDE_ID"),
         QStringLiteral("CREATE SEQUENCE SAUVEGARDE_ID")},
        {relation, kTable,
         QStringLiteral("CREATE TABLE SAUVEGARDE ("
                        "ID BIGINT NOT NULL PRIMARY KEY, "
                        "NOM VARCHAR(255) NOT NULL, "
                        "GENRE VARCHAR(10) NOT NULL, "
                        "DEBUT TIMESTAMP NOT NULL, "
                        "FIN TIMESTAMP, "
                        "RESULTAT VARCHAR(10) NOT NULL, "
                        "ETAPE VARCHAR(100), "
                        "MESSAGE VARCHAR(4000), "
                        "PREUVE VARCHAR(4000), "
                        "COPIE VARCHAR(10), "
                        "COPIE_DATE TIMESTAMP, "
                        "COPIE_MESSAGE VARCHAR(4000), "
                        "SUPPRIME TIMESTAMP, "
                        "POSTE VARCHAR(100), "
                        "UTILISATEUR VARCHAR(100))")},
        {trigger, kEvent,
         QStringLiteral("CREATE TRIGGER EV_SAUVEGARDE FOR SAUVEGARDE AFTER INSERT OR UPDATE OR "
                        "DELETE AS BEGIN POST_EVENT 'EV_SAUVEGARDE'; END")},
        {relation, kLockTable,
         QStringLiteral("CREATE TABLE SAUVEGARDE_VERROU (ID INTEGER NOT NULL PRIMARY KEY)")},
    };
    // A CREATE that fails is forgiven only when a second look finds the object. `error` may then
    // still hold the text of the failed CREATE, so callers must judge by the return value.
    for (const Part& p : parts) {
        bool found = false;
        if (!exists(c, p.query, p.name, &found, error))
            return false;
        // Another workstation may create it at the same moment: what counts is that it
        // exists afterwards.
        if (!found && !c.exec(p.ddl).ok(error) &&
            (!exists(c, p.query, p.name, &found, error) || !found))
            return false;
    }
    // RDB$DATABASE has exactly one row, so this adds one row with ID 1 to an empty lock table and
    // nothing to a filled one. Without that row the UPDATE in BackupLock::take() would match
    // nothing and so lock nothing.
    return c
        .exec(QStringLiteral("insert into SAUVEGARDE_VERROU (ID) select 1 from RDB$DATABASE "
                             "where not exists (select 1 from SAUVEGARDE_VERROU)"))
        .ok(error);
}

// The number is drawn before the insert, so `e->id` is set even when the insert then fails.
// `started` must be valid beforehand: it is passed on as it is, and DEBUT refuses NULL.
bool BackupRecord::begin(Entry* e, QString* error)
{
    const auto id =
        m_c.scalar(QStringLiteral("select next value for SAUVEGARDE_ID from RDB$DATABASE"));
    if (!id.ok(error))
        return false;
    e->id = id->toLongLong();
    const QVariantMap params{
        {QStringLiteral("ID"), e->id},
        {QStringLiteral("NOM"), e->name.left(255)},
        {QStringLiteral("GENRE"), kindText(e->kind)},
        {QStringLiteral("DEBUT"), e->started},
        {QStringLiteral("RESULTAT"), e->result},
        {QStringLiteral("POSTE"), text(e->host, kShortLength)},
        {QStringLiteral("UTILISATEUR"), text(e->user, kShortLength)},
    };
    return m_c
        .exec(QStringLiteral("insert into SAUVEGARDE (ID, NOM, GENRE, DEBUT, RESULTAT, POSTE, "
                             "UTILISATEUR) values (:ID, :NOM, :GENRE, :DEBUT, :RESULTAT, "
                             ":POSTE, :UTILISATEUR)"),
              params)
        .ok(error);
}

// Overwrites instead of merging: an empty text or invalid date in `e` clears its column. A second
// call, for instance to add the outcome of a copy, must therefore pass the complete entry again.
// NOM is written too because a failed backup bears another file name. The kind, start, host, user
// and removal date are not touched.
bool BackupRecord::finish(const Entry& e, QString* error)
{
    const QVariantMap params{
        {QStringLiteral("ID"), e.id},
        {QStringLiteral("NOM"), e.name.left(255)},
        {QStringLiteral("FIN"), when(e.finished)},
        {QStringLiteral("RESULTAT"), e.result},
        {QStringLiteral("ETAPE"), text(e.step, kShortLength)},
        {QStringLiteral("MESSAGE"), text(e.message, kMessageLength)},
        {QStringLiteral("PREUVE"), text(e.proof, kMessageLength)},
        {QStringLiteral("COPIE"), text(e.copy, 10)},
        {QStringLiteral("COPIE_DATE"), when(e.copyDate)},
        {QStringLiteral("COPIE_MESSAGE"), text(e.copyMessage, kMessageLength)},
    };
    const auto rows =
        m_c.exec(QStringLiteral("update SAUVEGARDE set NOM=:NOM, FIN=:FIN, RESULTAT=:RESULTAT, "
                                "ETAPE=:ETAPE, MESSAGE=:MESSAGE, PREUVE=:PREUVE, COPIE=:COPIE, "
                                "COPIE_DATE=:COPIE_DATE, COPIE_MESSAGE=:COPIE_MESSAGE "
                                "where ID=:ID"),
                 params);
    if (!rows.ok(error))
        return false;
    // An UPDATE that matches no row is no error to the database, so the row count is the only sign
    // that the journal row has gone.
    if (*rows != 1) {
        if (error)
            *error = QStringLiteral("La ligne %1 du journal des sauvegardes a disparu.").arg(e.id);
        return false;
    }
    return true;
}

// Rows already marked are skipped, so a repeated call keeps the first removal date. Unlike
// finish(), it succeeds even when no row has this name.
bool BackupRecord::markRemoved(const QString& name, const QDateTime& when, QString* error)
{
    return m_c
        .exec(QStringLiteral("update SAUVEGARDE set SUPPRIME=:T where NOM=:NOM and "
                             "SUPPRIME is null"),
              {{QStringLiteral("T"), when}, {QStringLiteral("NOM"), name}})
        .ok(error);
}

bool BackupRecord::entries(QList<Entry>* rows, QString* error)
{
    rows->clear();
    // ID settles the order of rows that share the same DEBUT: the later number counts as newer.
    data::PreparedQuery q(
        m_c, QStringLiteral("select ID, NOM, GENRE, DEBUT, FIN, RESULTAT, ETAPE, MESSAGE, PREUVE, "
                            "COPIE, COPIE_DATE, COPIE_MESSAGE, SUPPRIME, POSTE, UTILISATEUR "
                            "from SAUVEGARDE order by DEBUT desc, ID desc"));
    if (!q.exec().ok(error))
        return false;
    while (q.next()) {
        Entry e;
        // NULL columns come back as empty strings and invalid dates, which undoes what text() and
        // when() did on writing.
        e.id = q.value(S::ID).toLongLong();
        e.name = q.value(S::NOM).toString();
        e.kind = kindOf(q.value(S::GENRE).toString());
        e.started = q.value(S::DEBUT).toDateTime();
        e.finished = q.value(S::FIN).toDateTime();
        e.result = q.value(S::RESULTAT).toString();
        e.step = q.value(S::ETAPE).toString();
        e.message = q.value(S::MESSAGE).toString();
        e.proof = q.value(S::PREUVE).toString();
        e.copy = q.value(S::COPIE).toString();
        e.copyDate = q.value(S::COPIE_DATE).toDateTime();
        e.copyMessage = q.value(S::COPIE_MESSAGE).toString();
        e.removed = q.value(S::SUPPRIME).toDateTime();
        e.host = q.value(S::POSTE).toString();
        e.user = q.value(S::UTILISATEUR).toString();
        rows->append(e);
    }
    return true;
}

// The four queries are separate because their answers may lie in four different rows: the last
// good backup may be Monday's while the last one that ended is Tuesday's failure. A query that
// finds no row leaves its fields at their defaults, an invalid date or false.
bool BackupRecord::summary(Summary* s, QString* error)
{
    *s = Summary();
    data::PreparedQuery good(m_c, QStringLiteral("select first 1 NOM, FIN from SAUVEGARDE where "
                                                 "RESULTAT='OK' order by FIN desc, ID desc"));
    if (!good.exec().ok(error))
        return false;
    if (good.next()) {
        s->lastGoodName = good.value(0).toString();
        s->lastGood = good.value(1).toDateTime();
    }
    // Rows still EN COURS are passed over, so starting a new backup does not hide the failure of
    // the one before it.
    data::PreparedQuery last(m_c,
                             QStringLiteral("select first 1 RESULTAT, DEBUT, ETAPE from SAUVEGARDE "
                                            "where RESULTAT <> 'EN COURS' order by DEBUT desc, "
                                            "ID desc"));
    if (!last.exec().ok(error))
        return false;
    if (last.next()) {
        s->lastFailed = last.value(0).toString() == kFailed;
        s->lastRun = last.value(1).toDateTime();
        s->lastStep = last.value(2).toString();
    }
    data::PreparedQuery copy(m_c, QStringLiteral("select first 1 COPIE_DATE from SAUVEGARDE "
                                                 "where COPIE='OK' order by COPIE_DATE desc"));
    if (!copy.exec().ok(error))
        return false;
    if (copy.next())
        s->lastCopy = copy.value(0).toDateTime();
    // Looks at every copy tried, good or bad, whereas the query above sees only good ones;
    // together they can say "last good copy on Monday, failed on Tuesday".
    data::PreparedQuery copyTry(m_c, QStringLiteral("select first 1 COPIE, COPIE_DATE from "
                                                    "SAUVEGARDE where COPIE is not null order "
                                                    "by COPIE_DATE desc, ID desc"));
    if (!copyTry.exec().ok(error))
        return false;
    if (copyTry.next()) {
        s->lastCopyFailed = copyTry.value(0).toString() == kFailed;
        s->lastCopyTry = copyTry.value(1).toDateTime();
    }
    return true;
}

BackupStatusLine backupStatusLine(const BackupRecord::Summary& s, const QDateTime& now)
{
    BackupStatusLine line;
    line.text = s.lastGood.isValid()
                    ? QStringLiteral("Dernière sauvegarde vérifiée : %1").arg(stamp(s.lastGood))
                    : QStringLiteral("Aucune sauvegarde vérifiée");
    if (s.lastFailed) {
        line.text += QStringLiteral(" — la dernière a échoué le %1").arg(stamp(s.lastRun));
        if (!s.lastStep.isEmpty())
            line.text += QStringLiteral(" (étape « %1 »)").arg(s.lastStep);
    }
    // A failure raises the alarm even when a good backup is recent: verified at 08:00 and failed
    // at 12:00 the same day is still an alarm.
    line.alarm = s.lastFailed || olderThanTwoDays(s.lastGood, now);
    return line;
}

BackupStatusLine copyStatusLine(const BackupRecord::Summary& s, const QDateTime& now)
{
    BackupStatusLine line;
    line.text = s.lastCopy.isValid()
                    ? QStringLiteral("Dernière copie hors du serveur : %1").arg(stamp(s.lastCopy))
                    : QStringLiteral("Aucune copie hors du serveur");
    if (s.lastCopyFailed)
        line.text += QStringLiteral(" — la dernière a échoué le %1").arg(stamp(s.lastCopyTry));
    // With no good copy yet, lastCopy is invalid and counts as old, so the line is an alarm from
    // the start.
    line.alarm = s.lastCopyFailed || olderThanTwoDays(s.lastCopy, now);
    return line;
}

// Setting ID to itself changes no data, but the write keeps the row locked until the transaction
// behind m_lock ends. A second taker then runs into a conflict.
BackupLock::Result BackupLock::take(const data::Connection::Settings& s, QString* error)
{
    data::Failure failure = data::Failure::None;
    if (m_lock.take(s, QStringLiteral("update SAUVEGARDE_VERROU set ID = ID"), error, &failure))
        return Result::Taken;
    // Only a conflict means that another backup holds the row, and its database message is
    // replaced by one a clerk can act on. Other failures keep their own message.
    if (failure == data::Failure::Conflict) {
        if (error)
            *error = kBusy;
        return Result::Busy;
    }
    return Result::Failed;
}

} // namespace orva
