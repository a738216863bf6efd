/*
 * Reads payments and changes their lines in LISTE_PAIEMENT, LISTE_PAIEMENT_LIG and OPERATION.
 * Adding lines, removing one and deleting a payment share one path: begin a transaction, lock the
 * payment row, check that it exists and has VALIDE 0, run the change passed in as a function, then
 * commit. Locking before checking is what keeps the check true until the commit. The locked and
 * the plain read share one query, so both fill LockedPayment the same way. clearTicks() stands
 * apart: it checks no payment and opens no transaction.
 */
#include "PaymentLines.h"

#include "Connection.h"
#include "DataSet.h"
#include "PreparedQuery.h"

#include <QSqlError>
#include <QSqlQuery>
#include <functional>

namespace orva::payments {

using data::Connection;
using data::Transaction;

// The document number comes from a subselect rather than a join, so a line whose operation is gone
// is still listed, with a null N_FACTURE_BL. The match is on side and NUM only and must give at
// most one operation.
QString paymentLinesSql()
{
    return QStringLiteral("select A.*\n"
                          ",(select B.N_FACTURE_BL from OPERATION as B where B.F_C=A.F_C and "
                          "B.NUM=A.NUM) as N_FACTURE_BL\n"
                          "from LISTE_PAIEMENT_LIG as A\n"
                          "where A.F_C=:F_C and A.NUM_PAIEMENT=:NUM_PAIEMENT");
}

// For a side without payments max() still returns one row, holding null; that is the case numbered
// 1.
Result<int> nextPaymentNumber(data::Connection& c, const QString& side)
{
    return data::nextNumber(c,
                            QStringLiteral("select max(Num_paiement) as nombre\n"
                                           "from LISTE_PAIEMENT\nwhere F_C=:F_C1"),
                            {{QStringLiteral("F_C1"), side}});
}

// The side (F_C) is not among these values, so the caller has to supply it for the row to be
// complete.
QVariantMap newPaymentRow(int number, const QDate& today, const QString& user)
{
    return {{QStringLiteral("NUM_PAIEMENT"), number},
            {QStringLiteral("VALIDE"), 0},
            {QStringLiteral("DATEP"), today},
            {QStringLiteral("UTILISATEUR"), user}};
}

QString validatedPaymentMessage()
{
    return QStringLiteral("Ce paiement est validé : il n'a pas été modifié.");
}

QString missingPaymentMessage()
{
    return QStringLiteral("Ce paiement n'existe plus.");
}

namespace {
// `out` is reset first and must not be null; `error` may be. found=false means "no such payment"
// only together with Locked, since a failure leaves it false too. Without `lock`, Locked merely
// says that the read succeeded.
LockResult fetchPayment(Connection& c, const QString& side, int number, LockedPayment* out,
                        QString* error, bool lock)
{
    *out = {};
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    // Reads the query's last error when called, so it must run right after the step that failed,
    // before the query is used again.
    auto failed = [&] {
        if (error)
            *error = Connection::errorText(q.lastError());
        return Connection::failureOf(q.lastError()) == data::Failure::Conflict
                   ? LockResult::Conflict
                   : LockResult::Failed;
    };
    // The lock is taken as the row is fetched; a concurrent holder makes the fetch wait and
    // then fail with an update conflict once it commits.
    const QString sql = QStringLiteral("select DATEP, CODE, COMPTE, MONTANT_PAIEMENT, VALIDE from "
                                       "LISTE_PAIEMENT where F_C=:F_C and NUM_PAIEMENT=:N");
    if (!q.prepare(lock ? sql + QStringLiteral(" with lock") : sql))
        return failed();
    q.bindValue(QStringLiteral(":F_C"), side);
    q.bindValue(QStringLiteral(":N"), number);
    if (!q.exec())
        return failed();
    // The values are positional: columns 0 to 4 of the select go to datep, code, compte, montant
    // and valide, so the select and the struct must change together. A null VALIDE becomes 0 and
    // counts as not validated.
    if (q.next()) {
        *out = {true, q.value(0), q.value(1), q.value(2), q.value(3), q.value(4).toInt()};
        return LockResult::Locked;
    }
    // next() returns false both when there is no row and when the fetch fails, and a lock conflict
    // shows up at the fetch. Without this test a conflict would pass for a missing payment.
    if (q.lastError().isValid() && q.lastError().type() != QSqlError::NoError)
        return failed();
    return LockResult::Locked;
}
} // namespace

LockResult lockPayment(Connection& c, const QString& side, int number, LockedPayment* out,
                       QString* error)
{
    return fetchPayment(c, side, number, out, error, true);
}

// True also when the payment does not exist, so callers must look at out->found as well.
bool readPayment(Connection& c, const QString& side, int number, LockedPayment* out, QString* error)
{
    return fetchPayment(c, side, number, out, error, false) == LockResult::Locked;
}

namespace {

/// Runs `change` in one transaction once the payment is locked and known not validated.
LinesResult onUnvalidatedPayment(Connection& c, const QString& side, int number, QString* message,
                                 const std::function<Result<>()>& change)
{
    // `change` runs on the same connection, hence inside this transaction. Every return before
    // commit() leaves its work uncommitted.
    Transaction t(c);
    if (!t.begin().ok(message))
        return LinesResult::Failed;
    QString error;
    LockedPayment p;
    const LockResult lock = lockPayment(c, side, number, &p, &error);
    QString refusal;
    // At most one refusal applies. Its text also serves as the flag tested below, so each of these
    // messages must be non-empty: a conflict with an empty text would go on to `change`.
    if (lock == LockResult::Conflict)
        refusal = data::DataSet::conflictMessage();
    else if (lock == LockResult::Locked && !p.found)
        refusal = missingPaymentMessage();
    else if (lock == LockResult::Locked && p.valide != 0)
        refusal = validatedPaymentMessage();
    if (!refusal.isEmpty()) {
        if (message)
            *message = refusal;
        return LinesResult::Refused;
    }
    if (lock == LockResult::Failed) {
        if (message)
            *message = error;
        return LinesResult::Failed;
    }
    // The commit's result replaces that of `change`, so a conflict or error raised only at commit
    // is reported the same way. A conflict here gives Failed, whereas one met while locking gives
    // Refused.
    Result<> done = change();
    if (done)
        done = t.commit();
    if (!done) {
        if (message)
            *message = done.kind() == Failure::Conflict ? data::DataSet::conflictMessage()
                                                        : done.message();
        return LinesResult::Failed;
    }
    return LinesResult::Done;
}

} // namespace

LinesResult addPaymentLines(Connection& c, const QString& side, int number,
                            const QList<PickedOperation>& picked, QString* message)
{
    return onUnvalidatedPayment(c, side, number, message, [&]() -> Result<> {
        // An empty list writes nothing and still ends as Done. With three operations, a refused
        // insert for the third returns before the commit, so the first two lines and their cleared
        // ticks are not kept either.
        for (const PickedOperation& p : picked) {
            // DATEP and NET_A_PAYER_REST are stored as picked, not read again from OPERATION. The
            // allocation finds a line's operation by this DATEP, so it must be the operation's own
            // date.
            if (auto added =
                    c.exec(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, "
                                          "DATEP, NET_A_PAYER_REST) values (:F_C, :NUM_PAIEMENT, "
                                          ":NUM, :DATEP, :NET)"),
                           {{QStringLiteral("F_C"), side},
                            {QStringLiteral("NUM_PAIEMENT"), number},
                            {QStringLiteral("NUM"), p.num},
                            {QStringLiteral("DATEP"), p.datep},
                            {QStringLiteral("NET"), p.rest}});
                !added)
                return added;
            if (auto cleared =
                    c.exec(QStringLiteral("update OPERATION set SELECT1=0 where F_C=:F_C and "
                                          "NUM=:NUM"),
                           {{QStringLiteral("F_C"), side}, {QStringLiteral("NUM"), p.num}});
                !cleared)
                return cleared;
        }
        return {};
    });
}

LinesResult removePaymentLine(Connection& c, const QString& side, int number, int num,
                              QString* message)
{
    // Only the line goes; the operation is not touched. A NUM that is not on the payment matches
    // no row, which is no error in SQL.
    return onUnvalidatedPayment(c, side, number, message, [&] {
        return c.exec(QStringLiteral("delete from LISTE_PAIEMENT_LIG where F_C=:F_C and "
                                     "NUM_PAIEMENT=:N and NUM=:NUM"),
                      {{QStringLiteral("F_C"), side},
                       {QStringLiteral("N"), number},
                       {QStringLiteral("NUM"), num}});
    });
}

LinesResult deletePayment(Connection& c, const QString& side, int number, QString* message)
{
    return onUnvalidatedPayment(c, side, number, message, [&]() -> Result<> {
        // Both deletes use the same key. The lines go first, so at no point do lines exist without
        // their payment row.
        const QVariantMap key = {{QStringLiteral("F_C"), side}, {QStringLiteral("N"), number}};
        if (auto lines = c.exec(QStringLiteral("delete from LISTE_PAIEMENT_LIG where F_C=:F_C "
                                               "and NUM_PAIEMENT=:N"),
                                key);
            !lines)
            return lines;
        return c.exec(
            QStringLiteral("delete from LISTE_PAIEMENT where F_C=:F_C and NUM_PAIEMENT=:N"), key);
    });
}

// Stops at the first failure and does not undo the updates already made; a caller that needs all
// or nothing must hold a transaction around the call.
Result<> clearTicks(Connection& c, const QString& side, const QList<int>& nums)
{
    for (int num : nums) {
        if (auto cleared =
                c.exec(QStringLiteral("update OPERATION set SELECT1=0 where F_C=:F_C and NUM=:NUM"),
                       {{QStringLiteral("F_C"), side}, {QStringLiteral("NUM"), num}});
            !cleared)
            return cleared;
    }
    return {};
}

} // namespace orva::payments
