/*
 * Holds the rules for partners and operations apart from the widgets: numbering, starting rows,
 * amount checks, duplicate and missing entries, and the guarded delete. Database failures come
 * back as a failed Result, or as false with an error text, while a refused entry or amount comes
 * back as a message that is empty when all is well. deletePartner() is the one function here that
 * changes the database; the row builders just return maps for the caller to use.
 */
#include "TradeRules.h"

#include "Amount.h"
#include "Connection.h"
#include "DataSet.h"
#include "Format.h"
#include "PreparedQuery.h"
#include "TradeTables.h"

namespace orva::trade {

// Compares with "F" exactly, so every other side, an empty one included, reads "Client".
QString partnerLabel(const QString& side)
{
    return side == QLatin1String("F") ? QStringLiteral("Fournisseur") : QStringLiteral("Client");
}

namespace {
// The SQL passed in must use the parameter F_C1, the one name bound here.
Result<int> nextNumber(data::Connection* c, const QString& sql, const QString& side)
{
    return data::nextNumber(*c, sql, {{QStringLiteral("F_C1"), side}});
}
} // namespace

Result<int> nextPartnerCode(data::Connection* c, const QString& side)
{
    return nextNumber(c,
                      QStringLiteral("select MAX(A.CODE) MAX_NUM\n"
                                     "from FOURNISSEUR_CLIENT AS A\n"
                                     "where F_C=:F_C1"),
                      side);
}

// The maximum is taken over the side whatever FACT_BL holds, so invoices and delivery notes share
// one sequence.
Result<int> nextOperationNum(data::Connection* c, const QString& side)
{
    return nextNumber(c,
                      QStringLiteral("select MAX(A.NUM) MAX_NUM\n"
                                     "from Operation AS A\n"
                                     "where F_C=:F_C1"),
                      side);
}

// The return value tells whether the query ran; the answer itself is in `has`, which stays
// untouched on failure. Check the return value first.
bool partnerHasOperations(data::Connection* c, const QString& side, const QVariant& code, bool* has,
                          QString* error)
{
    const auto n = c->scalar(QStringLiteral("select count(*)\n"
                                            "from Operation AS A\n"
                                            "where F_C=:F_C and CODE=:CODE"),
                             {{QStringLiteral("F_C"), side}, {QStringLiteral("CODE"), code}});
    if (!n.ok(error))
        return false;
    *has = n->toInt() > 0;
    return true;
}

QVariantMap newPartnerRow(const QString& side, int code)
{
    return {{QStringLiteral("F_C"), side}, {QStringLiteral("CODE"), code}};
}

QVariantMap newOperationRow(const QString& side, int num)
{
    // Partner, document number and date get no starting value; missingOperationEntry() asks for
    // them.
    QVariantMap row{{QStringLiteral("F_C"), side},
                    {QStringLiteral("NUM"), num},
                    {QStringLiteral("FACT_BL"), QStringLiteral("Facture")},
                    {QStringLiteral("MOD_REG"), QStringLiteral("Cheque")},
                    {QStringLiteral("SELECT1"), 0}};
    // Amounts start as 0.0 and not as absent values, so the row holds a number in each of these
    // columns from the start.
    for (const char* f :
         {"TOTAL_HT", "TOTAL_TVA", "TIMBRE", "REMISE", "TOTAL_TTC", "REGLER", "REST"})
        row.insert(QString::fromLatin1(f), 0.0);
    return row;
}

QString totalBelowSettled(double ttc, double regler)
{
    // Equality passes: 1000 settled on a total of 1000 is accepted, on a total of 900 it is
    // refused. The amounts are compared as given, without rounding.
    if (regler <= ttc)
        return {};
    return QStringLiteral("Le TOTAL TTC (%1) est inférieur au montant déjà réglé (%2).")
        .arg(Format::amount(ttc), Format::amount(regler));
}

double totalTtc(double ht, double tva, double timbre, double remise)
{
    // Rounded once, after the whole sum: 1000 + 190 + 10 - 50 gives 1150.
    return Amount::round(ht + tva + timbre - remise);
}

QString totalTtcBeyondCap(double ttc)
{
    // TooLarge is the one fault refused here; any other result of the check gives an empty text.
    if (Amount::check(ttc) != Amount::Fault::TooLarge)
        return {};
    return QStringLiteral("Le TOTAL TTC (%1) dépasse le plus grand montant accepté (%2) : "
                          "corrigez les montants.")
        .arg(Format::amount(ttc), Format::maxAmountText());
}

double remaining(double ttc, double regler)
{
    // Not held at zero: 1150 less 400 leaves 750, but 1150 less 1200 gives -50.
    return Amount::round(ttc - regler);
}

// Mind the sense of the value: true means the partner was kept, false that it was deleted and the
// delete committed. A failed step returns its error instead.
Result<bool> deletePartner(data::DataSet& partners)
{
    data::Connection* c = partners.connection();
    data::Transaction t(*c);
    if (auto begun = t.begin(); !begun)
        return begun.error();
    // Checked in the transaction that deletes, right before the delete.
    bool has = false;
    QString error;
    // The check hands back just a text, so its failure is reported with the general kind Other.
    if (!partnerHasOperations(c, partners.value(tables::FournisseurClient::F_C).toString(),
                              partners.value(tables::FournisseurClient::CODE), &has, &error))
        return Failed(Failure::Other, error);
    // Leaves without a commit; up to here the transaction has only read.
    if (has)
        return true;
    if (auto removed = partners.remove(); !removed)
        return removed.error();
    if (auto committed = t.commit(); !committed)
        return committed.error();
    return false;
}

bool isDuplicateDocument(data::Connection* c, const QString& side, const QVariant& code,
                         const QString& number, const QVariant& ownNum, bool* duplicate,
                         QString* error)
{
    // The first matching row decides, as the register always did.
    const auto found =
        c->scalar(QStringLiteral("select NUM\n"
                                 "from Operation AS A\n"
                                 "where F_C=:F_C1 and CODE=:F1 and N_Facture_BL=:N1"),
                  {{QStringLiteral("F_C1"), side},
                   {QStringLiteral("F1"), code},
                   {QStringLiteral("N1"), number}});
    if (!found.ok(error))
        return false;
    // A null or invalid value means no clash. Otherwise the numbers are compared as integers: with
    // ownNum 12, a found 12 is the row itself and a found 15 is a duplicate.
    const QVariant& num = *found;
    *duplicate = !num.isNull() && num.isValid() && num.toInt() != ownNum.toInt();
    return true;
}

QString missingOperationEntry(const OperationEntries& e, int* field)
{
    // Stays -1 when nothing is missing. The chain stops at the first gap, so with number and mode
    // both empty the caller gets 1 and hears of the mode on a later check.
    int f = -1;
    QString msg;
    if (e.partnerText.isEmpty()) {
        f = 0;
        msg = QStringLiteral("Saisie le Nom");
    } else if (e.number.isEmpty()) {
        f = 1;
        msg = QStringLiteral("Saisie le N° FACTURE/BL");
    } else if (e.dateEmpty) {
        f = 2;
        msg = QStringLiteral("Saisie le DATE");
    } else if (e.modeText.isEmpty()) {
        f = 3;
        msg = QStringLiteral("Saisie le mode_reglement");
    }
    // Written even when nothing is missing, so the caller's variable then holds -1 and no stale
    // index.
    if (field)
        *field = f;
    return msg;
}

} // namespace orva::trade
