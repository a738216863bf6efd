#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace orva::data {
class Connection;
}

namespace orva::payments {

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
int nextPaymentNumber(data::Connection& c, const QString& side, QString* error = nullptr);

/// The values a new payment starts with: its number, not validated, dated `today`, recorded
/// as made by `user`.
QVariantMap newPaymentRow(int number, const QDate& today, const QString& user);

/// Adds one line per picked operation to payment (side, number) and clears the operations'
/// ticks, all in one transaction: on any error nothing is added and the database's message
/// is returned (a line already on the payment is refused by the line key).
bool addPaymentLines(data::Connection& c, const QString& side, int number,
                     const QList<PickedOperation>& picked, QString* error = nullptr);

/// Clears the picker's tick (SELECT1 = 0) of the given operations of a side.
bool clearTicks(data::Connection& c, const QString& side, const QList<int>& nums,
                QString* error = nullptr);

} // namespace orva::payments
