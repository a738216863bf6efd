/*
 * Builds the queries behind the partner and operation registers and their dialogs as data sets
 * that are still closed when handed back. The two register lists share one helper that also sets
 * up storing and live refresh, while the partner choices and the payment lines get only a name and
 * a query. The caller sets F_C1, or F_C and NUM for the payment lines, before opening a set.
 */
#include "TradeSets.h"

#include "DataSet.h"

namespace orva::trade {

using data::DataSet;

namespace {

// A register's list: stored through `table` by (F_C, `key`), refreshed row by row, and
// following the rows of `other` that each of its rows names by (F_C, CODE).
DataSet* liveRegister(data::Connection* c, QObject* parent, const QString& table,
                      const QString& sql, const QString& key, const QString& other,
                      bool byReference)
{
    auto* ds = new DataSet(c, parent);
    ds->setObjectName(table);
    ds->setSql(sql);
    ds->setUpdateTable(table);
    ds->setKeyFields({QStringLiteral("F_C"), key});
    ds->setLiveRefresh(true);
    // Both registers carry F_C and CODE, so the same pair links them either way. The flag is true
    // for partners, whose balance sums many operations, and false for operations, whose name comes
    // from one partner row.
    ds->addDependency(other, {QStringLiteral("F_C"), QStringLiteral("CODE")}, byReference);
    return ds;
}

} // namespace

DataSet* partnerList(data::Connection* c, QObject* parent)
{
    // Operations with REST 100 and 50 give a Solde of 150. A partner without operations gets null,
    // not 0, because SUM over no rows is null in SQL.
    return liveRegister(
        c, parent, QStringLiteral("FOURNISSEUR_CLIENT"),
        QStringLiteral(
            "select A.*\n"
            ",(select SUM(REST) from OPERATION as B where B.F_C=A.F_C and B.CODE=A.CODE) as "
            "Solde\n"
            "from FOURNISSEUR_CLIENT AS A\n"
            "where A.F_C=:F_C1"),
        QStringLiteral("CODE"), QStringLiteral("OPERATION"), true);
}

QString operationListSql()
{
    // With a subquery instead of an inner join, an operation whose partner row is absent stays in
    // the list with a null NOM.
    return QStringLiteral("select A.*\n"
                          ",(select NOM from FOURNISSEUR_CLIENT AS B WHERE B.F_C=A.F_C AND "
                          "B.CODE=A.CODE) AS NOM\n"
                          "from Operation AS A\n"
                          "where F_C=:F_C1");
}

DataSet* operationList(data::Connection* c, QObject* parent)
{
    DataSet* ds = liveRegister(c, parent, QStringLiteral("OPERATION"), operationListSql(),
                               QStringLiteral("NUM"), QStringLiteral("FOURNISSEUR_CLIENT"), false);
    ds->setCheckedFields({QStringLiteral("REGLER")});
    return ds;
}

DataSet* partnerChoices(data::Connection* c, QObject* parent)
{
    auto* ds = new DataSet(c, parent);
    ds->setObjectName(QStringLiteral("FOURNISSEUR_CLIENT"));
    ds->setSql(QStringLiteral("select CODE,NOM \nfrom \nFOURNISSEUR_CLIENT AS B \n"
                              "WHERE B.F_C=:F_C1"));
    return ds;
}

DataSet* operationPaymentLines(data::Connection* c, QObject* parent)
{
    auto* ds = new DataSet(c, parent);
    ds->setObjectName(QStringLiteral("LISTE_PAIEMENT_LIG"));
    ds->setSql(QStringLiteral(
        "select A.*\n"
        ",(select B.N_FACTURE_BL from OPERATION as B where B.F_C=A.F_C and B.NUM=A.NUM) as "
        "N_FACTURE_BL\n"
        "from LISTE_PAIEMENT_LIG as A\n"
        "where F_C=:F_C and NUM=:NUM"));
    return ds;
}

} // namespace orva::trade
