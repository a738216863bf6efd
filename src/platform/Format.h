#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace orva::Format {

/// Amount as shown on screen: two decimals, decimal point, blank between thousands, no
/// currency sign ("1 234 567.50", "-0.25", "0.00").
QString amount(double value);

/// Parses an amount typed by a user ("1 234.5", "1234,5"); false when it is not a number.
bool parseAmount(const QString& text, double* value);

/// Date as day/month/four-digit year ("05/03/2026"); empty for an invalid date.
QString date(const QDate& d);

/// Timestamp as "dd/MM/yyyy hh:mm:ss".
QString dateTime(const QDateTime& dt);

/// Display text of a database value under the conventions above (doubles as amounts).
QString display(const QVariant& value);

} // namespace orva::Format
