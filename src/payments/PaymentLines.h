#pragma once

#include "Result.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace orva::data {
class Connection;
}

namespace orva::payments {

/// A payment row read under a row lock, inside the caller's transaction: until that
/// transaction ends no other workstation validates, reverts, edits or deletes it.
struct LockedPayment {
    bool found = false;
    QVariant datep, code, compte, montant;
    int valide = 0;
};
enum class LockResult {
    Locked,   ///< read and locked (found tells whether the row exists)
    Conflict, ///< another workstation changed it since this transaction began, or holds it
    Failed,   ///< the database refused; error says why
};
LockResult lockPayment(data::Connection& c, const QString& side, int number, LockedPayment* out,
                       QString* error = nullptr);
/// The same row read without a lock (for what only looks); false with the database's message.
bool readPayment(data::Connection& c, const QString& side, int number, LockedPayment* out,
                 QString* error = nullptr);

/// What a station is told when it acts on a payment that is validated (by itself earlier
/// or by another station meanwhile), or that no longer exists.
QString validatedPaymentMessage();
QString missingPaymentMessage();

/// Outcome of a change to a payment's lines or of its deletion.
enum class LinesResult {
    Done,
    Refused, ///< validated or gone meanwhile: nothing changed; message says why
    Failed,  ///< the database refused: nothing changed; message holds its words
};

/// An operation ticked in the invoice picker, as it becomes a payment line.
struct PickedOperation {
    int num = 0;
    QVariant datep; ///< the operation's DATEP
    QVariant rest;  ///< the operation's REST now: the line's NET_A_PAYER_REST
};

/// The lines of payment (:F_C, :NUM_PAIEMENT) with their operation's document number, in
/// storage order (no ORDER BY): the order the payments window lists them and the allocation
/// spreads the amount in.
QString paymentLinesSql();

/// Number of a new payment of the side: the highest in use plus 1 (1 for the first). 0 with
/// the database's message when the numbers cannot be read.
Result<int> nextPaymentNumber(data::Connection& c, const QString& side);

/// The values a new payment starts with: its number, not validated, dated `today`, recorded
/// as made by `user`.
QVariantMap newPaymentRow(int number, const QDate& today, const QString& user);

/// Adds one line per picked operation to payment (side, number) and clears the operations'
/// ticks, all in one transaction and only while the payment is not validated: otherwise
/// nothing is added and `message` says why (a line already on the payment is refused by
/// the line key).
LinesResult addPaymentLines(data::Connection& c, const QString& side, int number,
                            const QList<PickedOperation>& picked, QString* message = nullptr);

/// Deletes one line (the operation's NUM) of a payment that is not validated.
LinesResult removePaymentLine(data::Connection& c, const QString& side, int number, int num,
                              QString* message = nullptr);

/// Deletes a payment that is not validated with all its lines, in one transaction.
LinesResult deletePayment(data::Connection& c, const QString& side, int number,
                          QString* message = nullptr);

/// Clears the picker's tick (SELECT1 = 0) of the given operations of a side.
Result<> clearTicks(data::Connection& c, const QString& side, const QList<int>& nums);

} // namespace orva::payments
