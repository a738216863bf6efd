#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace orva::Format {

/// Amount as shown on screen: two decimals, decimal point, blank between thousands, no
/// currency sign ("1 234 567.50", "-0.25", "0.00").
QString amount(double value);

/// Amount with every decimal it holds (two at least), grouped like amount(): a stored value
/// as it is, for a sentence that must not round it away ("100.00005", "1 000 000 000 000 000.00").
QString amountAsStored(double value);

/// The largest amount accepted (Amount::kMaxAmount), as sentences name it: "900 719 925 474".
QString maxAmountText();

/// Amount as offered for editing: no grouping, at least two and at most four decimals
/// ("1234.50", "0.0001").
QString amountForEditing(double value);

/// Parses an amount typed by a user: digits, at most one decimal separator (point or
/// comma), blanks only between groups of three digits, a leading minus when
/// `allowNegative`. The value is rounded to four decimals (half away from zero) and must
/// not pass Amount::kMaxAmount. False with the reason in `error` otherwise; empty text is false
/// with no reason.
bool parseAmount(const QString& text, double* value, QString* error = nullptr,
                 bool allowNegative = true);

/// Date as day/month/four-digit year ("05/03/2026"); empty for an invalid date and for the
/// old "no date" mark (see isNoDate).
QString date(const QDate& d);

/// True for a value that holds no date: null, invalid, or 01/01/1900, which older versions
/// stored in place of an empty date.
bool isNoDate(const QVariant& value);

/// Parses a date typed as dd/MM/yyyy (separators may be any non-digit, or absent when all
/// eight digits are given). False with the reason in `error` for an incomplete, impossible
/// or out-of-range date (years 1901 to 9999); empty text is false with no reason.
bool parseDate(const QString& text, QDate* value, QString* error = nullptr);

/// Timestamp as "dd/MM/yyyy hh:mm:ss".
QString dateTime(const QDateTime& dt);

/// Display text of a database value under the conventions above (doubles as amounts).
QString display(const QVariant& value);

} // namespace orva::Format
