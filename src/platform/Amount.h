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

/// Most ten-thousandths an amount may count: all of them are held exactly in a double.
constexpr qint64 kMaxTenThousandths = qint64(1) << 53;
/// Largest magnitude an amount may have, typed or stored (900 719 925 474.0992).
constexpr double kMaxAmount = double(kMaxTenThousandths) / 10000.0;

/// What keeps a stored amount from being counted in ten-thousandths.
enum class Fault {
    None,
    TooManyDecimals, ///< more than four decimals: counting it would round it
    TooLarge,        ///< beyond kMaxAmount, or not a number
};
/// Checks an amount that reached the database by any path (another client, an older
/// version) before it is counted.
Fault check(double value);

} // namespace orva::Amount
