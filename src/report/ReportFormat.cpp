/*
 * Formats report amounts by rounding to whole cents, then grouping the integer digits of the fixed
 * two-decimal text.
 */
#include "ReportFormat.h"

#include <cmath>

namespace orva::report {

QString patternAmount(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0.00  ");
    // Round once, in cents, so "-0.001" does not print a lone minus sign.
    const double cents = std::round(std::fabs(value) * 100.0);
    const bool negative = value < 0 && cents > 0;
    const QString fixed = QString::number(cents / 100.0, 'f', 2);
    const qsizetype dot = fixed.indexOf(u'.');
    const QString integer = fixed.left(dot);
    const QString decimals = fixed.mid(dot); // ".dd"
    QString grouped;
    grouped.reserve(integer.size() + integer.size() / 3);
    for (qsizetype i = 0; i < integer.size(); ++i) {
        // Counts the digits still to come, so groups line up on the decimal point: 1234567 gets a
        // space before the 2 and the 5, giving "1 234 567". Without i > 0, 123 would start with a
        // space.
        if (i > 0 && (integer.size() - i) % 3 == 0)
            grouped += u' ';
        grouped += integer.at(i);
    }
    return (negative ? QStringLiteral("-") : QString()) + grouped + decimals + QStringLiteral("  ");
}

} // namespace orva::report
