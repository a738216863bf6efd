/*
 * Builds the data sets that the payments window reads and edits. Each maker passes its name and
 * SQL to makeSet, and the two sets that are written back, the payments and their lines, then add a
 * table and its key fields. Nothing is opened here: the caller puts the real side in :F_C1 first,
 * then opens the payments and after them the lines, which follow the current payment.
 */
#include "PaymentSets.h"

#include "DataSet.h"
#include "PaymentLines.h"

namespace orva::payments {

using data::DataSet;

namespace {

DataSet* makeSet(data::Connection* c, QObject* parent, const QString& name, const QString& sql,
                 bool bySide)
{
    auto* ds = new DataSet(c, parent);
    ds->setObjectName(name);
    ds->setSql(sql);
    if (bySide)
        ds->setParam(QStringLiteral("F_C1"), QStringLiteral("F"));
    return ds;
}

} // namespace

// NOM comes from a subselect and not from a join, so a payment whose partner is not found stays in
// the list with a null NOM. F_C is matched as well as CODE, so a partner of the other side with
// the same code cannot lend its name.
QString paymentListSql()
{
    return QStringLiteral(
        "select A.*\n"
        ",(select NOM from FOURNISSEUR_CLIENT AS B WHERE B.F_C=A.F_C AND B.CODE=A.CODE) AS NOM\n"
        "from LISTE_PAIEMENT as A\n"
        "where A.F_C=:F_C1");
}

DataSet* paymentList(data::Connection* c, QObject* parent)
{
    DataSet* ds = makeSet(c, parent, QStringLiteral("LISTE_PAIEMENT"), paymentListSql(), true);
    ds->setUpdateTable(QStringLiteral("LISTE_PAIEMENT"));
    ds->setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM_PAIEMENT")});
    ds->setRefreshPostsEdits(true);
    ds->setCheckedFields({QStringLiteral("VALIDE")});
    return ds;
}

DataSet* paymentListQuery(data::Connection* c, QObject* parent)
{
    return makeSet(c, parent, QStringLiteral("Q"), paymentListSql(), false);
}

DataSet* partnerChoices(data::Connection* c, QObject* parent)
{
    return makeSet(c, parent, QStringLiteral("FOURNISSEUR_CLIENT"),
                   QStringLiteral("select A.F_C,A.CODE,A.NOM\n"
                                  "from FOURNISSEUR_CLIENT AS A\nwhere F_C=:F_C1"),
                   true);
}

DataSet* paymentLineSet(data::Connection* c, DataSet* payments, QObject* parent)
{
    DataSet* ds =
        makeSet(c, parent, QStringLiteral("LISTE_PAIEMENT_LIG"), paymentLinesSql(), false);
    ds->setUpdateTable(QStringLiteral("LISTE_PAIEMENT_LIG"));
    ds->setKeyFields(
        {QStringLiteral("F_C"), QStringLiteral("NUM_PAIEMENT"), QStringLiteral("NUM")});
    // With payment (F, 12) current, the set holds the lines whose F_C is F and whose NUM_PAIEMENT
    // is 12.
    ds->setMaster(payments, {QStringLiteral("F_C"), QStringLiteral("NUM_PAIEMENT")},
                  {QStringLiteral("F_C"), QStringLiteral("NUM_PAIEMENT")});
    return ds;
}

DataSet* accountChoices(data::Connection* c, QObject* parent)
{
    // There is no condition on F_C, so the accounts used on both sides are offered.
    return makeSet(c, parent, QStringLiteral("COMPTE"),
                   QStringLiteral("select A.COMPTE\nfrom LISTE_PAIEMENT AS A\n"
                                  "where COMPTE<>'' and COMPTE is not null\ngroup by COMPTE"),
                   false);
}

DataSet* sideOperations(data::Connection* c, QObject* parent)
{
    return makeSet(c, parent, QStringLiteral("OPERATION"),
                   QStringLiteral("select A.*\nfrom Operation AS A\nwhere F_C=:F_C1"), true);
}

} // namespace orva::payments
