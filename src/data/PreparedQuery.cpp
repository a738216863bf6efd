#include "PreparedQuery.h"

#include "Connection.h"
#include "DataSet.h"

#include <QSqlError>

namespace orva::data {

void bindByName(QSqlQuery& q, const QVariantMap& params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(u':' + it.key(), it.value());
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

PreparedQuery::PreparedQuery(Connection& c, const QString& sql)
    : m_conn(&c), m_q(c.db()), m_unreachable(c.unreachable())
{
    m_q.setForwardOnly(true);
    // Preparing asks the server: not when it is known not to answer.
    m_prepared = m_unreachable.isEmpty() && m_q.prepare(sql);
}

Result<> PreparedQuery::exec(const QVariantMap& params)
{
    if (!m_unreachable.isEmpty())
        return Failed(Failure::ConnectionLost, m_unreachable);
    if (m_prepared) {
        bindByName(m_q, params);
        if (m_q.exec()) {
            m_record = m_q.record();
            return {};
        }
    }
    // Another station holding or changing the same row first is said plainly, so callers
    // can tell it from a refusal and try again.
    const Failed failure = m_conn->noteFailure(m_q.lastError());
    if (failure.kind() == Failure::Conflict)
        return Failed(Failure::Conflict, DataSet::conflictMessage());
    return failure;
}

Result<int> nextNumber(Connection& c, const QString& sql, const QVariantMap& params)
{
    PreparedQuery q(c, sql);
    if (auto r = q.exec(params); !r)
        return r.error();
    const QVariant highest = q.next() ? q.value(0) : QVariant();
    return (highest.isNull() ? 0 : highest.toInt()) + 1;
}

} // namespace orva::data
