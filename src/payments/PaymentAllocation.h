#pragma once

#include "Amount.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace orva::data {
class Connection;
class Transaction;
} // namespace orva::data

namespace orva::payments {

struct LockedPayment;

/// Amounts of the allocation are whole ten-thousandths: rounded to the nearest, never
/// truncated, so 0.29 stays 2900 although 0.29 * 10000 is 2899.999... in binary.
using Amount::fromTenThousandths;
using Amount::toTenThousandths;

/// One payment line as the spread sees it.
struct SpreadLine {
    int num = 0;          ///< the operation's NUM
    double net = 0;       ///< NET_A_PAYER_REST
    double regler = 0;    ///< what the payment settles on it
    double rest = 0;      ///< what remains on the operation after it
    bool reached = false; ///< the spread got to this line (it may still receive nothing)
};

/// Spreads an amount (ten-thousandths) over the lines in their order: each line is settled
/// in full while the amount covers it, the first line it no longer covers gets the rest,
/// the later lines keep REGLER 0 / REST net. A negative line is always settled in full and
/// gives its magnitude back to the amount. Returns what is left (not allocated).
qint64 spread(QList<SpreadLine>& lines, qint64 amount);

/// Validates a payment against its lines (moves the settled amounts from each operation's
/// REST to its REGLER) and reverts it. Each runs in one database transaction on the given
/// connection: a refusal or a failure leaves every row as it was.
///
/// A line's operation is the operation of the same side and NUM whose DATEP equals the
/// line's and whose CODE equals the payment's; it is found by key, so the cost follows the
/// number of lines, not the number of operations of the side.
class PaymentAllocation {
public:
    /// What validation would do to each line, in the lines' order.
    struct PreviewLine {
        int num = 0;
        QString document; ///< the operation's N_FACTURE_BL
        double net = 0;   ///< NET_A_PAYER_REST
        double regler = 0;
        double rest = 0;
        bool purged = false;  ///< its operation is gone or already paid: the line is removed
        bool dropped = false; ///< it would receive nothing: the line is removed
    };
    struct Preview {
        QList<PreviewLine> lines;
        double amount = 0;
        double unallocated = 0; ///< the part of the amount no line receives
    };

    enum class Outcome {
        Validated,   ///< the payment is now validated
        Reverted,    ///< the payment is no longer validated
        Refused,     ///< a check failed; nothing written; message says why
        NothingLeft, ///< the purge removed every line; the payment stays not validated
        Failed,      ///< the database refused; rolled back; detail holds its message
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString message; ///< text for the user (empty when the outcome is silent)
        QString focus;   ///< objectName of the control to focus after a refused check
        QString detail;  ///< the database's message after a failure
    };

    explicit PaymentAllocation(data::Connection& connection) : m_c(connection) {}

    /// Validates payment (side, number), which must not be validated yet.
    Result validate(const QString& side, int number);
    /// Gives back to the operations what validated payment (side, number) settled on them.
    Result revert(const QString& side, int number);
    /// What validate() would write now, computed by the same checks and spread, writing
    /// nothing. The outcome is Validated (it would), NothingLeft, Refused (with validate's
    /// message) or Failed; `out` is filled for the first two.
    Result preview(const QString& side, int number, Preview* out);

    static QString errorMessage() { return QStringLiteral("Erreur"); }
    static QString alreadyValidatedMessage();

private:
    using Body = std::function<Result(data::Transaction&, const LockedPayment&)>;
    /// Runs `body` in a transaction holding the payment locked, once more after a conflict.
    Result onLockedPayment(const QString& side, int number, const Body& body);
    Result validateLocked(data::Transaction& t, const LockedPayment& p, const QString& side,
                          int number);
    struct Plan;
    /// The checks, the purge decision and the spread: everything validation decides before
    /// it writes. Refused or Failed stop; otherwise `plan` holds the decision.
    Result plan(const LockedPayment& p, const QString& side, int number, Plan* plan);
    Result revertLocked(data::Transaction& t, const LockedPayment& p, const QString& side,
                        int number);
    data::Connection& m_c;
};

} // namespace orva::payments
