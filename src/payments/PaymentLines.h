#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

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

/// Adds one line per picked operation to payment (side, number) and clears the operations'
/// ticks, all in one transaction: on any error nothing is added and the database's message
/// is returned (a line already on the payment is refused by the line key).
bool addPaymentLines(data::Connection& c, const QString& side, int number,
                     const QList<PickedOperation>& picked, QString* error = nullptr);

/// Clears the picker's tick (SELECT1 = 0) of the given operations of a side.
bool clearTicks(data::Connection& c, const QString& side, const QList<int>& nums,
                QString* error = nullptr);

} // namespace orva::payments
