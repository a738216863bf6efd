#include "Amount.h"

#include <cmath>

namespace orva::Amount {

qint64 toTenThousandths(double value)
{
    return std::llround(value * 10000.0);
}

double fromTenThousandths(qint64 value)
{
    return double(value) / 10000.0;
}

double round(double value)
{
    // Through the whole number, so that the result is the double nearest the decimal value.
    return fromTenThousandths(toTenThousandths(value));
}

bool isZero(double value)
{
    return toTenThousandths(value) == 0;
}

Fault check(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > kMaxAmount)
        return Fault::TooLarge;
    // A value of at most four decimals is the double nearest them, which is what round()
    // gives back; any further decimal makes them differ.
    return round(value) == value ? Fault::None : Fault::TooManyDecimals;
}

} // namespace orva::Amount
