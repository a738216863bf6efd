/*
 * Reduces a database to row counts and column sums, so that a working database and its restored
 * copy can be compared without holding the rows of either. readFigures takes the table names and
 * then the amount columns from the catalogue, and runs one aggregate query per table. difference
 * sets two such results side by side, and summary counts what one of them holds. The sums stay
 * text as the server wrote them, so comparing them is an exact string match with no rounding on
 * the client.
 */
#include "BackupProof.h"

#include "PreparedQuery.h"

#include <QStringList>

namespace orva::proof {

namespace {

// Doubles the quotes inside the name, as a delimited SQL identifier requires: A"B becomes "A""B".
// Without the quotes, names with lower case or spaces would not reach their table.
QString quoted(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace

bool readFigures(data::Connection& c, const QStringList& leftOut, Figures* figures, QString* error)
{
    // Filled table by table from here on, so after a false return it may hold only some of the
    // tables.
    figures->clear();
    // Persistent tables only: views show other tables' rows, temporary tables are empty in
    // any backup, external files are not in it.
    data::PreparedQuery tables(
        c, QStringLiteral("select trim(RDB$RELATION_NAME) from RDB$RELATIONS where "
                          "coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null and "
                          "RDB$EXTERNAL_FILE is null and coalesce(RDB$RELATION_TYPE, 0) = 0 "
                          "order by 1"));
    if (!tables.exec().ok(error))
        return false;
    QStringList names;
    while (tables.next()) {
        const QString t = tables.value(0).toString();
        if (!leftOut.contains(t))
            names << t;
    }
    // Computed columns are recomputed from the others: they prove nothing of their own.
    data::PreparedQuery amounts(
        c, QStringLiteral("select trim(RF.RDB$RELATION_NAME), trim(RF.RDB$FIELD_NAME) from "
                          "RDB$RELATION_FIELDS RF join RDB$FIELDS F on F.RDB$FIELD_NAME = "
                          "RF.RDB$FIELD_SOURCE where F.RDB$COMPUTED_BLR is null and "
                          "(F.RDB$FIELD_TYPE in (10, 27) or (F.RDB$FIELD_TYPE in (7, 8, 16) and "
                          "F.RDB$FIELD_SCALE < 0)) order by 1, RF.RDB$FIELD_POSITION"));
    if (!amounts.exec().ok(error))
        return false;
    // The query does not filter relations, so columns of views may land here too; they do no harm
    // because only the tables in `names` are looked up below.
    QMap<QString, QStringList> columns;
    while (amounts.next())
        columns[amounts.value(0).toString()] << amounts.value(1).toString();
    for (const QString& t : std::as_const(names)) {
        const QStringList cols = columns.value(t);
        QString sql = QStringLiteral("select count(*)");
        // Each value rounded to cents first: the sum of exact decimals does not depend on
        // the order the server adds the rows in, which a sum of doubles would.
        for (const QString& col : cols)
            sql += QStringLiteral(", cast(coalesce(sum(cast(%1 as numeric(18,2))), 0) as "
                                  "varchar(40))")
                       .arg(quoted(col));
        sql += QStringLiteral(" from ") + quoted(t);
        data::PreparedQuery q(c, sql);
        if (!q.exec().ok(error))
            return false;
        // An aggregate without GROUP BY gives one row even for an empty table (count 0, sums
        // coalesced to 0), so no row at all is an error.
        if (!q.next()) {
            if (error)
                *error = QStringLiteral("La table %1 ne donne aucun compte.").arg(t);
            return false;
        }
        TableFigures f;
        f.rows = q.value(0).toLongLong();
        // Column 0 is the count, so the sum of cols[i] sits at i + 1; this relies on the SELECT
        // having been built in the order of `cols`.
        for (int i = 0; i < cols.size(); ++i)
            f.sums.insert(cols.at(i), q.value(i + 1).toString().trimmed());
        figures->insert(t, f);
    }
    return true;
}

QString difference(const Figures& working, const Figures& restored)
{
    QStringList lines;
    const QString there = QStringLiteral("dans la base");
    const QString back = QStringLiteral("dans la copie restaurée");
    for (auto it = working.cbegin(); it != working.cend(); ++it) {
        if (!restored.contains(it.key())) {
            lines << QStringLiteral("%1 : absente de la copie restaurée").arg(it.key());
            continue;
        }
        const TableFigures& r = restored.value(it.key());
        if (it->rows != r.rows)
            lines << QStringLiteral("%1 : %2 lignes %3, %4 %5")
                         .arg(it.key())
                         .arg(it->rows)
                         .arg(there)
                         .arg(r.rows)
                         .arg(back);
        for (auto s = it->sums.cbegin(); s != it->sums.cend(); ++s) {
            // A column the copy lacks gets a text that no sum can equal, so it is reported like a
            // wrong sum.
            const QString other = r.sums.value(s.key(), QStringLiteral("(absente)"));
            if (other != s.value())
                lines << QStringLiteral("%1.%2 : somme %3 %4, %5 %6")
                             .arg(it.key(), s.key(), s.value(), there, other, back);
        }
    }
    // The first loop walks only the tables of `working`; this one finds those that exist only in
    // the copy.
    for (auto it = restored.cbegin(); it != restored.cend(); ++it) {
        if (!working.contains(it.key()))
            lines << QStringLiteral("%1 : absente de la base").arg(it.key());
    }
    return lines.join(u'\n');
}

// Nothing is compared here although the text says "identiques": call it only once difference() has
// returned an empty text.
QString summary(const Figures& figures)
{
    qint64 rows = 0;
    qsizetype sums = 0;
    for (const TableFigures& f : figures) {
        rows += f.rows;
        sums += f.sums.size();
    }
    return QStringLiteral("%1 tables, %2 lignes et %3 colonnes de montants identiques")
        .arg(figures.size())
        .arg(rows)
        .arg(sums);
}

} // namespace orva::proof
