// Compiled, never run: each DROP form discards what can fail, and the strict build must
// refuse it. DROP=0 keeps every result and must compile, so a refusal of the others comes
// from the dropped result and not from this file.
#include "Connection.h"
#include "DataSet.h"
#include "PreparedQuery.h"
#include "Result.h"

namespace {

orva::Result<> plain()
{
    return {};
}

orva::Result<int> number()
{
    return 1;
}

} // namespace

int use(orva::data::Connection& c, orva::data::DataSet& ds, orva::data::PreparedQuery& q)
{
    orva::data::Transaction t(c);
#if DROP == 1
    plain();
#elif DROP == 2
    number();
#elif DROP == 3
    c.exec(QStringLiteral("delete from T"));
#elif DROP == 4
    t.commit();
#elif DROP == 5
    ds.post();
#elif DROP == 6
    ds.setValue(QStringLiteral("F"), 1);
#elif DROP == 7
    q.exec();
#elif DROP == 8
    c.scalar(QStringLiteral("select 1 from RDB$DATABASE"));
#else
    // Every form above, kept: looked at, passed up, or knowingly ignored.
    if (!plain())
        return 1;
    const auto n = number();
    orva::Result<> up = n;
    (void)c.exec(QStringLiteral("delete from T"));
    if (!t.commit().ok(nullptr) || !ds.post() || !ds.setValue(QStringLiteral("F"), 1) ||
        !q.exec() || !up)
        return 2;
    return c.scalar(QStringLiteral("select 1 from RDB$DATABASE"))->toInt() + *n;
#endif
    return 0;
}
