#include "PaymentLines.h"

#include "Connection.h"
#include "PreparedQuery.h"

namespace orva::payments {

using data::Transaction;

QString paymentLinesSql()
{
    return QStringLiteral("select A.*\n"
                          ",(select B.N_FACTURE_BL from OPERATION as B where B.F_C=A.F_C and "
                          "B.NUM=A.NUM) as N_FACTURE_BL\n"
                          "from LISTE_PAIEMENT_LIG as A\n"
                          "where A.F_C=:F_C and A.NUM_PAIEMENT=:NUM_PAIEMENT");
}

int nextPaymentNumber(data::Connection& c, const QString& side, QString* error)
{
    return data::nextNumber(c,
                            QStringLiteral("select max(Num_paiement) as nombre\n"
                                           "from LISTE_PAIEMENT\nwhere F_C=:F_C1"),
                            {{QStringLiteral("F_C1"), side}}, error);
}

QVariantMap newPaymentRow(int number, const QDate& today, const QString& user)
{
    return {{QStringLiteral("NUM_PAIEMENT"), number},
            {QStringLiteral("VALIDE"), 0},
            {QStringLiteral("DATEP"), today},
            {QStringLiteral("UTILISATEUR"), user}};
}

bool addPaymentLines(data::Connection& c, const QString& side, int number,
                     const QList<PickedOperation>& picked, QString* error)
{
    Transaction t(c);
    if (!t.begin(error))
        return false;
    for (const PickedOperation& p : picked) {
        if (!c.exec(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                                   "NET_A_PAYER_REST) values (:F_C, :NUM_PAIEMENT, :NUM, :DATEP, "
                                   ":NET)"),
                    {{QStringLiteral("F_C"), side},
                     {QStringLiteral("NUM_PAIEMENT"), number},
                     {QStringLiteral("NUM"), p.num},
                     {QStringLiteral("DATEP"), p.datep},
                     {QStringLiteral("NET"), p.rest}},
                    error))
            return false;
        if (!c.exec(QStringLiteral("update OPERATION set SELECT1=0 where F_C=:F_C and NUM=:NUM"),
                    {{QStringLiteral("F_C"), side}, {QStringLiteral("NUM"), p.num}}, error))
            return false;
    }
    return t.commit(error);
}

bool clearTicks(data::Connection& c, const QString& side, const QList<int>& nums, QString* error)
{
    for (int num : nums) {
        if (!c.exec(QStringLiteral("update OPERATION set SELECT1=0 where F_C=:F_C and NUM=:NUM"),
                    {{QStringLiteral("F_C"), side}, {QStringLiteral("NUM"), num}}, error))
            return false;
    }
    return true;
}

} // namespace orva::payments
