#pragma once

#include <QtGlobal>

namespace orva::Amount {

/// Amounts the program computes are kept to the ten-thousandth, the unit in which payments
/// are allocated: sums and differences of doubles otherwise drift by 1e-13 and a settled
/// invoice never reaches exactly 0.
double round(double value);

/// True when the amount is 0 at the ten-thousandth (|value| below half a ten-thousandth).
bool isZero(double value);

/// Whole ten-thousandths of an amount, rounded to the nearest (0.29 is 2900, not 2899).
qint64 toTenThousandths(double value);
double fromTenThousandths(qint64 value);

} // namespace orva::Amount
