/*
 * Turns amounts and dates into the text shown to the user and reads typed text back. Output uses
 * '.' for decimals and a blank between thousands, whatever the system's locale, and parseAmount()
 * accepts that form again. The two parsers share one contract: they clear the error first, leave
 * `value` alone on failure, and return false with no error for blank text, so a caller can tell an
 * empty field from a bad one.
 */
#include "Format.h"

#include "Amount.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace orva::Format {

namespace {

// A stored 1 January 1900 counts as no date: date() shows it as empty and isNoDate() reports it,
// while parseDate() refuses years before 1901, so it cannot be typed in.
const QDate kOldNoDate(1900, 1, 1);

// Accepts the ordinary space, the no-break space and the narrow no-break space, so pasted numbers
// grouped with these can be read.
bool isBlank(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

/// Digits of a whole number with a blank between groups of three.
QString grouped(QString whole)
{
    // Works from the right so that earlier insertions do not shift later positions: 1234567 gets a
    // blank at 4, then at 1, giving 1 234 567. The text must hold digits only, without a sign.
    for (int i = int(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(i, u' ');
    return whole;
}

} // namespace

QString amount(double value)
{
    if (!std::isfinite(value))
        return {};
    // Round once to cents, then group the integer digits by three.
    const qint64 cents = qint64(std::llround(value * 100.0));
    // The sign comes from the rounded cents, so -0.004 shows as 0.00 and not -0.00.
    const bool negative = cents < 0;
    const quint64 abs = negative ? quint64(-cents) : quint64(cents);
    const QString whole = grouped(QString::number(abs / 100));
    const QString frac = QStringLiteral("%1").arg(abs % 100, 2, 10, QLatin1Char('0'));
    return (negative ? QStringLiteral("-") : QString()) + whole + u'.' + frac;
}

// Nothing is rounded: 1234.5678 gives 1 234.5678, and 5 gives 5.00 since decimals are only padded
// to two. The sign is set aside first because grouped() expects digits alone.
QString amountAsStored(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // The shortest decimals that read back as the same double: what the other client wrote.
    const QString t = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    const qsizetype dot = t.indexOf(u'.');
    const QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    return (value < 0 ? QStringLiteral("-") : QString()) +
           grouped(t.left(dot < 0 ? t.size() : dot)) + u'.' + frac.leftJustified(2, u'0');
}

QString maxAmountText()
{
    // Rounding down first keeps the text from exceeding the real limit; chopped(3) then drops the
    // point and two decimals.
    return amount(std::floor(Amount::kMaxAmount)).chopped(3);
}

QString amountForEditing(double value)
{
    if (!std::isfinite(value))
        return {};
    QString t = QString::number(std::round(value * 10000.0) / 10000.0, 'f', 4);
    // Stops at two decimals: 12.5000 becomes 12.50, while 12.3456 stays whole.
    while (t.endsWith(u'0') && t.indexOf(u'.') < t.size() - 3)
        t.chop(1);
    return t == QLatin1String("-0.00") ? QStringLiteral("0.00") : t;
}

bool parseAmount(const QString& text, double* value, QString* error, bool allowNegative)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (error)
        error->clear();
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QString quoted = QStringLiteral("« %1 »").arg(t);
    const QString notAmount =
        quoted + QStringLiteral(" n'est pas un montant (chiffres, un seul séparateur décimal, "
                                "blancs entre les milliers).");

    int i = 0;
    const bool negative = t.at(0) == u'-';
    if (negative) {
        if (!allowNegative)
            return fail(quoted + QStringLiteral(" : un montant négatif n'est pas accepté ici."));
        ++i;
    }
    // Integer part: digits, in groups of three after the first when blanks separate them.
    QString whole;
    int group = 0;
    bool grouped = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // isDigit() also accepts digits of other scripts, so the range check limits input to 0 to
        // 9.
        if (c.isDigit() && c.unicode() < 128) {
            whole += c;
            ++group;
        } else if (isBlank(c)) {
            // The first group may have one to three digits and later ones exactly three: 1 234
            // passes, 1234 567 does not.
            if (group == 0 || (grouped ? group != 3 : group > 3))
                return fail(notAmount);
            grouped = true;
            group = 0;
        } else {
            break;
        }
    }
    // The last group has no blank after it to trigger the check in the loop; this refuses 12 34.
    if (grouped && group != 3)
        return fail(notAmount);
    QString frac;
    if (i < t.size()) {
        if (t.at(i) != u'.' && t.at(i) != u',')
            return fail(notAmount);
        for (++i; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (!(c.isDigit() && c.unicode() < 128))
                return fail(notAmount);
            frac += c;
        }
    }
    // One side of the separator is enough, so ".5" and "5." pass, but a lone "-" or "." does not.
    if (whole.isEmpty() && frac.isEmpty())
        return fail(notAmount);

    // Counted in ten-thousandths, rounded half away from zero on the fifth decimal.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    const QString tooLarge =
        quoted +
        QStringLiteral(" dépasse le plus grand montant accepté (%1).").arg(maxAmountText());
    // At most 13 digits keep the product by 10000 within 64 bits. Leading zeros are gone by now
    // and do not count.
    if (whole.size() > 13)
        return fail(tooLarge);
    qint64 units = whole.isEmpty() ? 0 : whole.toLongLong() * 10000;
    // For 1,23456 the whole part gives 10000, the padded four decimals add 2345 and the fifth
    // digit, 6, adds one: 12346, or 1.2346.
    const QString four = (frac + QStringLiteral("0000")).left(4);
    units += four.toLongLong();
    if (frac.size() > 4 && frac.at(4) >= u'5')
        ++units;
    if (units > Amount::kMaxTenThousandths)
        return fail(tooLarge);
    if (value)
        *value = double(negative ? -units : units) / 10000.0;
    return true;
}

QString date(const QDate& d)
{
    return d.isValid() && d != kOldNoDate ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// A value that does not convert to a valid date also counts as no date.
bool isNoDate(const QVariant& value)
{
    if (value.isNull())
        return true;
    const QDate d = value.toDate();
    return !d.isValid() || d == kOldNoDate;
}

bool parseDate(const QString& text, QDate* value, QString* error)
{
    if (error)
        error->clear();
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // The separators need not match each other, so 1/2-2024 is read. Without separators all eight
    // digits are needed: 01022024 is 1 February 2024.
    static const QRegularExpression withSeparators(
        QStringLiteral("^(\\d{1,2})[/.\\-](\\d{1,2})[/.\\-](\\d{4})$"));
    static const QRegularExpression digitsOnly(QStringLiteral("^(\\d{2})(\\d{2})(\\d{4})$"));
    QRegularExpressionMatch m = withSeparators.match(t);
    if (!m.hasMatch())
        m = digitsOnly.match(t);
    const QString quoted = QStringLiteral("« %1 »").arg(t);
    if (!m.hasMatch()) {
        if (error)
            *error = quoted + QStringLiteral(" n'est pas une date complète (jj/mm/aaaa).");
        return false;
    }
    // QDate takes year, month, day, hence the reversed captures. The patterns check only the
    // shape; 31/02/2024 is refused here.
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid()) {
        if (error)
            *error = quoted + QStringLiteral(" n'est pas une date qui existe.");
        return false;
    }
    if (d.year() < 1901) {
        if (error)
            *error = quoted + QStringLiteral(" : les dates avant 1901 ne sont pas acceptées.");
        return false;
    }
    if (value)
        *value = d;
    return true;
}

QString dateTime(const QDateTime& dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString();
}

QString display(const QVariant& value)
{
    if (value.isNull())
        return {};
    // The type held by the variant decides, not its content: a number stored as text or as an
    // integer is shown without amount formatting.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return amount(value.toDouble());
    case QMetaType::QDate:
        return date(value.toDate());
    case QMetaType::QDateTime:
        return dateTime(value.toDateTime());
    default:
        return value.toString();
    }
}

} // namespace orva::Format
