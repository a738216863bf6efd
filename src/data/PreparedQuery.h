#pragma once

#include "Result.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace orva::data {

class Connection;

/// Binds each value of `params` to the query's parameter of the same name (":NAME").
void bindByName(QSqlQuery& q, const QVariantMap& params);

/// Field values compared the way keys are: two nulls are equal, a null equals nothing else.
bool sameValue(const QVariant& a, const QVariant& b);

/// A statement prepared once on a connection and run as often as needed: parameters are
/// bound by name as values (never pasted into the text), columns are read by name. A
/// statement the server cannot prepare fails at every exec() with the server's message, and
/// one made while the server is known not to answer with that sentence.
class PreparedQuery {
public:
    PreparedQuery(Connection& c, const QString& sql);

    /// Runs with the given parameters; a conflict with another station is said as
    /// DataSet::conflictMessage(), anything else in the database's words.
    Result<> exec(const QVariantMap& params = {});
    /// Moves to the next row of the result; false after the last.
    bool next() { return m_q.next(); }
    /// Value of a column of the current row, by name (case does not matter).
    QVariant value(const QString& column) const { return m_q.value(m_record.indexOf(column)); }
    /// Value of a column of the current row, by position.
    QVariant value(int column) const { return m_q.value(column); }
    /// Rows the last exec() inserted, updated or deleted.
    int rowsAffected() const { return m_q.numRowsAffected(); }
    /// Releases the result so the statement can run again.
    void finish() { m_q.finish(); }

private:
    Connection* m_conn;
    QSqlQuery m_q;
    QSqlRecord m_record;
    QString m_unreachable;
    bool m_prepared = false;
};

/// The next number of a series: the first column of `sql`'s first row (the highest
/// number in use) plus 1; 1 when the query gives no number. A failed read gives no
/// number at all, so it never hands out one already taken.
Result<int> nextNumber(Connection& c, const QString& sql, const QVariantMap& params);

} // namespace orva::data
