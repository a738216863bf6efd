#include "LedgerRules.h"

#include "Connection.h"
#include "DataSet.h"
#include "PreparedQuery.h"

#include <QStringList>

namespace orva::ledger {

using data::PreparedQuery;

namespace {

QString p(const char* name)
{
    return QString::fromLatin1(name);
}

/// SQL condition of a bucket over the column AGE (days; null when undated).
QString bucketCondition(const AgeBucket& b)
{
    if (b.openBelow)
        return QStringLiteral("(AGE <= %1)").arg(b.maxDays);
    if (b.openAbove)
        return QStringLiteral("(AGE >= %1 or AGE is null)").arg(b.minDays);
    return QStringLiteral("(AGE between %1 and %2)").arg(b.minDays).arg(b.maxDays);
}

/// The documents of a side dated on or before :ASOF with something due on that date, with
/// their age then; `condition` narrows the operations (" and O.CODE=:CODE"). Without
/// `detail` only F_C, CODE, NUM, DATEP, REST and AGE: the balance sums thousands of them,
/// and each column more widens what the grouping sorts.
///
/// What was due on the date is today's REST plus what validated payments dated after it
/// settled: the same as TOTAL_TTC less the payments dated on or before it while REGLER is
/// the sum of the validated lines, and still the partner's SOLDE at today where an older
/// version or a revert that missed its operation left REGLER without lines. Payments without
/// a date count as made before any date, as the statement counts them.
QString agedDocuments(const QString& condition, bool detail)
{
    QStringList keys = {QStringLiteral("F_C"), QStringLiteral("CODE"), QStringLiteral("NUM"),
                        QStringLiteral("DATEP")};
    if (detail)
        keys << QStringLiteral("FACT_BL") << QStringLiteral("N_FACTURE_BL")
             << QStringLiteral("TOTAL_TTC");
    const auto of = [&keys](const QString& table) {
        return table + keys.join(QStringLiteral(", ") + table);
    };
    const QString o = of(QStringLiteral("O.")), d = of(QStringLiteral("D."));
    const QString regler =
        detail ? QStringLiteral(" round(sum(D.REGLER), 4) as REGLER,") : QString();
    return QStringLiteral(
               "select %1,%2 round(sum(D.REST), 4) as REST,\n"
               " datediff(day, D.DATEP, cast(:ASOF as date)) as AGE from (\n"
               "select %3, coalesce(O.REGLER, 0) as REGLER, coalesce(O.REST, 0) as REST\n"
               "from OPERATION O\n"
               "where O.F_C=:F_C and (O.DATEP is null or O.DATEP <= :ASOF)%4\n"
               "union all\n"
               "select %3, -coalesce(L.REGLER, 0), coalesce(L.REGLER, 0)\n"
               "from LISTE_PAIEMENT P\n"
               "join LISTE_PAIEMENT_LIG L on L.F_C=P.F_C and "
               "L.NUM_PAIEMENT=P.NUM_PAIEMENT\n"
               "join OPERATION O on O.F_C=L.F_C and O.NUM=L.NUM\n"
               "where P.F_C=:F_C and P.VALIDE=1 and P.DATEP > :ASOF\n"
               " and (O.DATEP is null or O.DATEP <= :ASOF)%4\n"
               ") D\n"
               "group by %1\n"
               "having round(sum(D.REST), 4) <> 0")
        .arg(d, regler, o, condition);
}

} // namespace

void setParams(data::DataSet& ds, const QVariantMap& params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.setParam(it.key(), it.value());
}

QString statementSql()
{
    // Documents and validated payments of the range; the running balance is computed over
    // the whole range before any print filter narrows the rows.
    return QStringLiteral(
        "select A.* from (\n"
        "select X.*, cast(:OPENING as double precision) + "
        "sum(X.DEBIT - X.CREDIT) over (order by X.DATEP, X.KIND, X.NUM) as SOLDE from (\n"
        "select O.F_C, O.CODE, O.DATEP, 1 as KIND, O.NUM,\n"
        " cast(coalesce(O.FACT_BL, '') || ' N° ' || coalesce(O.N_FACTURE_BL, '') as "
        "varchar(80)) as PIECE,\n"
        " cast(coalesce(O.MOD_REG, '') as varchar(160)) as REFERENCE,\n"
        " cast(coalesce(O.TOTAL_TTC, 0) as double precision) as DEBIT,\n"
        " cast(0 as double precision) as CREDIT\n"
        "from OPERATION O\n"
        "where O.F_C=:F_C and O.CODE=:CODE and O.DATEP between :D1 and :D2\n"
        "union all\n"
        "select P.F_C, P.CODE, P.DATEP, 2, P.NUM_PAIEMENT,\n"
        " cast('Paiement N° ' || P.NUM_PAIEMENT as varchar(80)),\n"
        " cast(trim(coalesce(P.COMPTE, '') || ' ' || coalesce(P.N_CHEQUE_RECU, '')) as "
        "varchar(160)),\n"
        " cast(0 as double precision),\n"
        " cast(coalesce((select sum(L.REGLER) from LISTE_PAIEMENT_LIG L where L.F_C=P.F_C "
        "and L.NUM_PAIEMENT=P.NUM_PAIEMENT), 0) as double precision)\n"
        "from LISTE_PAIEMENT P\n"
        "where P.F_C=:F_C and P.CODE=:CODE and P.VALIDE=1 and P.DATEP between :D1 and :D2\n"
        ") X) A\n"
        "where 1=1");
}

QVariantMap statementParams(const QString& side, int code, const QDate& from, const QDate& to,
                            double opening)
{
    return {{p("F_C"), side},
            {p("CODE"), code},
            {p("D1"), from},
            {p("D2"), to},
            {p("OPENING"), opening}};
}

bool statementTotals(data::Connection& c, const QString& side, int code, const QDate& from,
                     const QDate& to, StatementTotals* out, QString* error)
{
    *out = {};
    // Per period (0 before the range, 1 inside it): documents and what payments settled.
    PreparedQuery q(
        c, QStringLiteral(
               "select PERIOD, sum(DEBIT), sum(CREDIT) from (\n"
               "select case when O.DATEP is null or O.DATEP < :D1 then 0 else 1 end as PERIOD,\n"
               " coalesce(O.TOTAL_TTC, 0) as DEBIT, cast(0 as double precision) as CREDIT\n"
               "from OPERATION O\n"
               "where O.F_C=:F_C and O.CODE=:CODE and (O.DATEP is null or O.DATEP <= :D2)\n"
               "union all\n"
               "select case when P.DATEP is null or P.DATEP < :D1 then 0 else 1 end,\n"
               " cast(0 as double precision), coalesce(L.REGLER, 0)\n"
               "from LISTE_PAIEMENT P join LISTE_PAIEMENT_LIG L on L.F_C=P.F_C and "
               "L.NUM_PAIEMENT=P.NUM_PAIEMENT\n"
               "where P.F_C=:F_C and P.CODE=:CODE and P.VALIDE=1 and (P.DATEP is null or "
               "P.DATEP <= :D2)\n"
               ") group by PERIOD"));
    if (!q.exec({{p("F_C"), side}, {p("CODE"), code}, {p("D1"), from}, {p("D2"), to}}).ok(error))
        return false;
    while (q.next()) {
        const double debit = q.value(1).toDouble();
        const double credit = q.value(2).toDouble();
        if (q.value(0).toInt() == 0) {
            out->opening = debit - credit;
        } else {
            out->debit = debit;
            out->credit = credit;
        }
    }
    out->closing = out->opening + out->debit - out->credit;
    return true;
}

const QList<AgeBucket>& ageBuckets()
{
    static const QList<AgeBucket> buckets = {
        {p("J0_30"), QStringLiteral("0 - 30 J"), 0, 30, true, false},
        {p("J31_60"), QStringLiteral("31 - 60 J"), 31, 60, false, false},
        {p("J61_90"), QStringLiteral("61 - 90 J"), 61, 90, false, false},
        {p("J90_PLUS"), QStringLiteral("+ 90 J"), 91, 0, false, true},
    };
    return buckets;
}

QString agedBalanceSql()
{
    QString sums;
    for (const AgeBucket& b : ageBuckets())
        sums += QStringLiteral(" sum(case when %1 then D.REST else 0 end) as %2,\n")
                    .arg(bucketCondition(b), b.field);
    // Grouped by the short key first; the names join the 2,000 sums, not the documents.
    return QStringLiteral("select A.* from (\n"
                          "select G.*, F.NOM from (\n"
                          "select D.F_C, D.CODE,\n%1 sum(D.REST) as TOTAL\n"
                          "from (%2) D\n"
                          "group by D.F_C, D.CODE) G\n"
                          "join FOURNISSEUR_CLIENT F on F.F_C=G.F_C and F.CODE=G.CODE) A\n"
                          "where 1=1")
        .arg(sums, agedDocuments({}, false));
}

QVariantMap agedBalanceParams(const QString& side, const QDate& asOf)
{
    return {{p("F_C"), side}, {p("ASOF"), asOf}};
}

QString agedDocumentsSql(const QString& bucketField)
{
    QString condition;
    for (const AgeBucket& b : ageBuckets())
        if (b.field == bucketField)
            condition = QStringLiteral(" and ") + bucketCondition(b);
    return QStringLiteral("select D.* from (%1) D where 1=1%2\n"
                          "order by D.DATEP nulls first, D.NUM")
        .arg(agedDocuments(QStringLiteral(" and O.CODE=:CODE"), true), condition);
}

QVariantMap agedDocumentsParams(const QString& side, int code, const QDate& asOf)
{
    return {{p("F_C"), side}, {p("CODE"), code}, {p("ASOF"), asOf}};
}

bool loadDashboard(data::Connection& c, const QDate& today, Dashboard* out, QString* error)
{
    *out = {};
    const QDate thisMonth(today.year(), today.month(), 1);
    const QDate first = thisMonth.addMonths(-11);
    for (int i = 0; i < 12; ++i) {
        out->months << first.addMonths(i);
        out->purchases << 0;
        out->sales << 0;
    }
    // One pass over the operations: what is due and what was bought or sold, by side and
    // month (undated documents count in what is due only).
    PreparedQuery q(c, QStringLiteral("select F_C, extract(year from DATEP), "
                                      "extract(month from DATEP), sum(REST), sum(TOTAL_TTC) "
                                      "from OPERATION group by 1, 2, 3"));
    if (!q.exec().ok(error))
        return false;
    while (q.next()) {
        const bool supplier = q.value(0).toString() == u"F";
        if (!supplier && q.value(0).toString() != u"C")
            continue;
        (supplier ? out->dueToSuppliers : out->dueFromCustomers) += q.value(3).toDouble();
        if (q.value(1).isNull())
            continue;
        const int i = int(out->months.indexOf(QDate(q.value(1).toInt(), q.value(2).toInt(), 1)));
        if (i >= 0)
            (supplier ? out->purchases : out->sales)[i] = q.value(4).toDouble();
    }
    out->monthPurchases = out->purchases.last();
    out->monthSales = out->sales.last();
    return true;
}

QString oldestUnpaidSql()
{
    return QStringLiteral(
        "select first 10 O.F_C, O.NUM, O.DATEP, O.FACT_BL, O.N_FACTURE_BL, O.REST,\n"
        "(select NOM from FOURNISSEUR_CLIENT AS B WHERE B.F_C=O.F_C AND B.CODE=O.CODE) as NOM\n"
        "from OPERATION O where O.F_C=:F_C and O.REST<>0\n"
        "order by O.DATEP nulls first, O.NUM");
}

} // namespace orva::ledger
