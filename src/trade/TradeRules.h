#pragma once

#include "Result.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace orva::data {
class Connection;
class DataSet;
} // namespace orva::data

namespace orva::trade {

/// Partner label of the operation editor for a side ("Fournisseur" or "Client").
QString partnerLabel(const QString& side);

/// Next number of a side: the highest of `column` in `table` for the side plus 1, 1 when the
/// side has none. Numbers freed below the highest are never given again.
Result<int> nextPartnerCode(data::Connection* c, const QString& side);
Result<int> nextOperationNum(data::Connection* c, const QString& side);

/// True when the partner has at least one operation (invoice or delivery note).
bool partnerHasOperations(data::Connection* c, const QString& side, const QVariant& code, bool* has,
                          QString* error = nullptr);

/// The values a new partner row of the side starts with.
QVariantMap newPartnerRow(const QString& side, int code);

/// The values a new operation of the side starts with: an invoice ("Facture") settled by
/// cheque ("Cheque"), every amount 0, not ticked in the invoice picker.
QVariantMap newOperationRow(const QString& side, int num);

/// The refusal of a modified operation whose total with tax fell below what payments have
/// already settled on it; empty when the total still covers it.
QString totalBelowSettled(double ttc, double regler);

/// Total with tax: HT + TVA + TIMBRE - REMISE, to the ten-thousandth.
double totalTtc(double ht, double tva, double timbre, double remise);

/// The refusal of a total with tax beyond the largest amount accepted (each amount typed is
/// within it, their sum may not be); empty when it is within.
QString totalTtcBeyondCap(double ttc);

/// What remains to settle: TTC - REGLER, to the ten-thousandth.
double remaining(double ttc, double regler);

/// Deletes the current partner of `partners` unless it has operations, the check and the
/// delete in one transaction. The value tells whether the partner stayed for that reason.
Result<bool> deletePartner(data::DataSet& partners);

/// Whether the same partner of the side already has another operation (any kind) with this
/// document number. `ownNum` is the operation's own NUM, so a row never clashes with itself.
bool isDuplicateDocument(data::Connection* c, const QString& side, const QVariant& code,
                         const QString& number, const QVariant& ownNum, bool* duplicate,
                         QString* error = nullptr);

/// The first missing entry of the operation editor, in the order they are checked; empty
/// when all are there. `field` receives which: 0 partner, 1 number, 2 date, 3 mode.
struct OperationEntries {
    QString partnerText;
    QString number;
    bool dateEmpty = true;
    QString modeText;
};
QString missingOperationEntry(const OperationEntries& e, int* field = nullptr);

} // namespace orva::trade
