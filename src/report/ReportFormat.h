#pragma once

#include <QString>

namespace orva::report {

/// A number under the print pattern "### ### ### ### ### ###.00  ": rounded to two
/// decimals, digits grouped by three with a space, no digit before the decimal point when
/// the integer part is 0 (zero prints as ".00"), two spaces after the number.
QString patternAmount(double value);

} // namespace orva::report
