#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace orva::data {
class Connection;
class DataSet;
} // namespace orva::data

// Partner statement, aged balances and the home tab's figures: the queries and sums that
// need no window. The windows open the queries in their grids; tests and benchmarks call
// the same functions.
namespace orva::ledger {

/// Gives a DataSet the parameters of one of the queries below.
void setParams(data::DataSet& ds, const QVariantMap& params);

// --- partner statement --------------------------------------------------------------------

/// Opening and closing figures of a statement.
struct StatementTotals {
    double opening = 0; ///< balance carried from before the range
    double debit = 0;   ///< documents of the range (TOTAL_TTC)
    double credit = 0;  ///< what the range's validated payments settled
    double closing = 0; ///< opening + debit - credit
};

/// Rows of the statement of partner (:F_C, :CODE) from :D1 to :D2, in date order: each
/// document (DEBIT its TOTAL_TTC) and each validated payment (CREDIT what its lines
/// settled), with SOLDE the running balance from :OPENING. Columns DATEP, PIECE,
/// REFERENCE, DEBIT, CREDIT, SOLDE (and F_C, CODE, KIND, NUM). Documents or payments
/// without a date belong to the opening balance. The text ends with a WHERE clause, so a
/// print filter can be appended with " and ".
QString statementSql();
/// The parameters of statementSql().
QVariantMap statementParams(const QString& side, int code, const QDate& from, const QDate& to,
                            double opening);
/// The statement's figures; closing equals the partner's SOLDE when `to` is today or later
/// and nothing is dated after it.
bool statementTotals(data::Connection& c, const QString& side, int code, const QDate& from,
                     const QDate& to, StatementTotals* out, QString* error = nullptr);

// --- aged balances --------------------------------------------------------------------------

/// A column of the aged balance: the documents whose age in days at the chosen date lies
/// in [minDays, maxDays] (open-ended when unset). Documents without a date count as the
/// oldest.
struct AgeBucket {
    QString field;   ///< column of agedBalanceSql()
    QString caption; ///< header text
    int minDays = 0;
    int maxDays = 0;
    bool openBelow = false; ///< no lower bound
    bool openAbove = false; ///< no upper bound (and undated documents)
};
/// 0-30, 31-60, 61-90 and over 90 days, in this order.
const QList<AgeBucket>& ageBuckets();

/// One row per partner of side :F_C with something due at :ASOF: F_C, CODE, NOM, one column
/// per bucket and TOTAL (their sum). The balance is the one of that date: documents dated
/// after it are left out, and what payments dated after it settled is still due. At today
/// TOTAL is the partner's SOLDE. Ends with a WHERE clause (see statementSql()).
QString agedBalanceSql();
QVariantMap agedBalanceParams(const QString& side, const QDate& asOf);

/// The documents of partner (:F_C, :CODE) with something due at :ASOF, of one bucket (its
/// field) or of all of them (empty or any other field), oldest first: REGLER and REST as
/// they stood on that date, and their AGE then.
QString agedDocumentsSql(const QString& bucketField);
QVariantMap agedDocumentsParams(const QString& side, int code, const QDate& asOf);

// --- home tab -------------------------------------------------------------------------------

/// What the home tab shows besides the two lists of oldest documents.
struct Dashboard {
    double dueToSuppliers = 0;   ///< SOLDE of every supplier
    double dueFromCustomers = 0; ///< SOLDE of every customer
    double monthPurchases = 0;   ///< TOTAL_TTC of this month's purchases
    double monthSales = 0;       ///< TOTAL_TTC of this month's sales
    QList<QDate> months;         ///< first day of each of the last twelve months, oldest first
    QList<double> purchases;     ///< per month
    QList<double> sales;         ///< per month
};
bool loadDashboard(data::Connection& c, const QDate& today, Dashboard* out,
                   QString* error = nullptr);

/// The ten oldest documents of side :F_C with something due (undated ones first), with
/// the partner's NOM.
QString oldestUnpaidSql();

} // namespace orva::ledger
