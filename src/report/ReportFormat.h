#pragma once

#include <QString>

namespace orva::report {

/// A number under the print pattern "### ### ### ### ### ##0.00  ": rounded to two
/// decimals, digits grouped by three with a space, at least one digit before the decimal
/// point (zero prints as "0.00", a half as "0.50"), two spaces after the number.
QString patternAmount(double value);

} // namespace orva::report
