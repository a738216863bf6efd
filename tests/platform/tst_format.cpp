/*
 * Checks the conversion between typed or stored values and the text shown for amounts and dates.
 * Amounts are counted in ten-thousandths and capped at 2^53 of them, and the tests hold the
 * parser, the check of stored values and the two text forms to that one rule. Parsing returns
 * success or failure and fills a value and a reason, which stays empty when the field was merely
 * left blank. The tests share no state, and most are tables in which a row gives an input and its
 * expected result.
 */
#include "Amount.h"
#include "Format.h"
#include "TestMain.h"

#include <QTest>

#include <cmath>

using namespace orva;

class TestFormat : public QObject {
    Q_OBJECT
private slots:
    void init() { orva::test::failOnWarnings(); }

    void amount_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.00";
        QTest::newRow("small") << 5.5 << "5.50";
        QTest::newRow("thousand") << 1000.0 << "1 000.00";
        QTest::newRow("million") << 1234567.891 << "1 234 567.89";
        // 0.125 is exact in binary, so this is a true tie: rounding half to even would give 0.12.
        QTest::newRow("rounds half up") << 0.125 << "0.13";
        QTest::newRow("negative") << -1150.0 << "-1 150.00";
        // The whole part is zero and carries no sign of its own, so the minus must be written
        // separately.
        QTest::newRow("negative below one") << -0.25 << "-0.25";
        // In binary this sum is slightly more than 0.3, and the excess must not show.
        QTest::newRow("float noise") << 0.1 + 0.2 << "0.30";
        QTest::newRow("large") << 123456789012.0 << "123 456 789 012.00";
    }
    void amount()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Format::amount(value), text);
    }

    void parseAmount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("reason"); // part of the reason given, when refused
        QTest::newRow("plain") << "1150" << true << 1150.0 << "";
        QTest::newRow("grouped") << "1 234 567.5" << true << 1234567.5 << "";
        QTest::newRow("comma") << "12,75" << true << 12.75 << "";
        QTest::newRow("blanks around") << "  42  " << true << 42.0 << "";
        // The escape takes exactly four hex digits, so the text is "1", a no-break blank, then
        // "000,5".
        QTest::newRow("no-break blank between groups") << "1\u00a0000,5" << true << 1000.5 << "";
        QTest::newRow("narrow no-break blank") << "2\u202f500" << true << 2500.0 << "";
        QTest::newRow("negative") << "-50" << true << -50.0 << "";
        QTest::newRow("negative grouped") << "-1 000.25" << true << -1000.25 << "";
        QTest::newRow("point then digits") << ".5" << true << 0.5 << "";
        // A number still being typed is accepted, so "5." already counts as 5.
        QTest::newRow("separator not yet followed") << "5." << true << 5.0 << "";
        QTest::newRow("leading zeros") << "007" << true << 7.0 << "";
        QTest::newRow("four decimals kept") << "0.0001" << true << 0.0001 << "";
        // Text is rounded to four decimals with ties going away from zero: 0.00005 gives 0.0001,
        // -0.00005 gives -0.0001, while 2.12344 drops to 2.1234.
        QTest::newRow("fifth decimal rounds up") << "0.00005" << true << 0.0001 << "";
        QTest::newRow("fifth decimal rounds down") << "2.12344" << true << 2.1234 << "";
        QTest::newRow("negative rounds away from zero") << "-0.00005" << true << -0.0001 << "";
        // This is 9007199254740992 ten-thousandths, or 2^53, the point up to which a double holds
        // every whole number exactly.
        QTest::newRow("largest exact amount")
            << "900 719 925 474.0992" << true << 900719925474.0992 << "";
        // Blank text is refused without a reason, so a caller can tell an unfilled field from a
        // mistyped one.
        QTest::newRow("empty") << "" << false << 0.0 << "";
        QTest::newRow("blanks only") << "   " << false << 0.0 << "";
        QTest::newRow("text") << "abc" << false << 0.0 << "n'est pas un montant";
        // The message quotes what was typed, which helps when a letter O looks like a zero.
        QTest::newRow("letter O for zero") << "2O" << false << 0.0 << "« 2O »";
        QTest::newRow("letter O inside") << "1O00" << false << 0.0 << "n'est pas un montant";
        // Point and comma both mark decimals, so a text with one of each is refused; neither is
        // taken as a mark between thousands.
        QTest::newRow("two separators") << "1.000,5" << false << 0.0 << "n'est pas un montant";
        QTest::newRow("two points") << "1.2.3" << false << 0.0 << "n'est pas un montant";
        // Once blanks are used, the first group has one to three digits and the following ones
        // exactly three.
        QTest::newRow("group of two") << "1 00" << false << 0.0 << "n'est pas un montant";
        QTest::newRow("first group of four")
            << "1000 000" << false << 0.0 << "n'est pas un montant";
        QTest::newRow("blank in decimals") << "1.5 0" << false << 0.0 << "n'est pas un montant";
        QTest::newRow("minus alone") << "-" << false << 0.0 << "n'est pas un montant";
        QTest::newRow("minus inside") << "5-" << false << 0.0 << "n'est pas un montant";
        QTest::newRow("plus sign") << "+5" << false << 0.0 << "n'est pas un montant";
        QTest::newRow("exponent") << "1e3" << false << 0.0 << "n'est pas un montant";
        QTest::newRow("currency sign") << "100 DA" << false << 0.0 << "n'est pas un montant";
        // Unicode counts these characters as digits, so a test such as QChar::isDigit would let
        // them in; only 0 to 9 are accepted.
        QTest::newRow("arabic digits") << "\u0661\u0662" << false << 0.0 << "n'est pas un montant";
        QTest::newRow("one ten-thousandth too large")
            << "900719925474.0993" << false << 0.0 << "dépasse";
        QTest::newRow("930 000 000 000 000") << "930 000 000 000 000" << false << 0.0 << "dépasse";
        // The number is beyond any 64-bit integer. It must be reported as too large, not wrapped
        // into something acceptable.
        QTest::newRow("many digits") << "99999999999999999999999" << false << 0.0 << "dépasse";
        QTest::newRow("negative too large") << "-1000000000000" << false << 0.0 << "dépasse";
    }
    void parseAmount()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        QFETCH(QString, reason);
        double v = 0;
        QString why;
        QCOMPARE(Format::parseAmount(text, &v, &why), ok);
        if (ok) {
            QCOMPARE(v, value);
            QVERIFY(why.isEmpty());
        } else {
            QVERIFY2(why.contains(reason), qPrintable(why));
            // Every text contains the empty string, so the check above passes for any message when
            // no reason is expected. This one requires that there is then no message at all.
            QCOMPARE(why.isEmpty(), reason.isEmpty());
        }
    }

    void negativeRefusedWhereNotAllowed()
    {
        // The starting 7 is a marker: it must still be there after the refusal, which shows that a
        // refused text leaves the caller's value alone.
        double v = 7;
        QString why;
        // The last argument, false, forbids negative amounts.
        QVERIFY(!Format::parseAmount(QStringLiteral("-5"), &v, &why, false));
        QVERIFY2(why.contains(QStringLiteral("négatif")), qPrintable(why));
        QCOMPARE(v, 7.0);
        QVERIFY(Format::parseAmount(QStringLiteral("5"), &v, &why, false));
        QCOMPARE(v, 5.0);
    }

    // What the parser accepts is exact in the allocation's unit, up to the largest amount.
    void acceptedAmountsAreExactTenThousandths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("units");
        QTest::newRow("small") << "0.0003" << qint64(3);
        QTest::newRow("cents") << "1000.10" << qint64(10001000);
        QTest::newRow("thirds") << "333.33" << qint64(3333300);
        QTest::newRow("largest") << "900719925474.0992" << (qint64(1) << 53);
        QTest::newRow("just below") << "900719925474.0991" << (qint64(1) << 53) - 1;
    }
    void acceptedAmountsAreExactTenThousandths()
    {
        QFETCH(QString, text);
        QFETCH(qint64, units);
        double v = 0;
        QVERIFY(Format::parseAmount(text, &v));
        // QCOMPARE lets two doubles differ by about one part in 10^12, too loose to tell
        // neighbours near the cap apart. Whole units compare exactly, and llround absorbs the tiny
        // error of the product: 333.33 gives 3333300.
        QCOMPARE(qint64(std::llround(v * 10000.0)), units);
        // The check of stored amounts takes whatever the parser gives: one cap for both.
        QCOMPARE(Amount::check(v), Amount::Fault::None);
    }

    // Amounts that reach the database by another path are checked before being counted.
    void storedAmountCheck_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<Amount::Fault>("fault");
        QTest::addColumn<QString>("asStored");
        using F = Amount::Fault;
        QTest::newRow("zero") << 0.0 << F::None << "0.00";
        // 0.29 has no exact binary form, so the check needs some tolerance or it would see endless
        // decimals here.
        QTest::newRow("cents inexact in binary") << 0.29 << F::None << "0.29";
        QTest::newRow("four decimals") << -1234.5678 << F::None << "-1 234.5678";
        QTest::newRow("half") << 0.5 << F::None << "0.50";
        QTest::newRow("five decimals") << 100.00005 << F::TooManyDecimals << "100.00005";
        // The value is only 0.00001 away from a whole ten-thousandth, so the tolerance has to stay
        // below that.
        QTest::newRow("a ten-thousandth and a bit") << 0.00011 << F::TooManyDecimals << "0.00011";
        // The cap itself is allowed, with either sign.
        QTest::newRow("exactly the cap") << Amount::kMaxAmount << F::None << "900 719 925 474.0992";
        QTest::newRow("minus the cap") << -Amount::kMaxAmount << F::None << "-900 719 925 474.0992";
        // A refused amount is still written out in full, so a message can show what is really
        // stored.
        QTest::newRow("9e14") << 9e14 << F::TooLarge << "900 000 000 000 000.00";
        QTest::newRow("1e15") << 1e15 << F::TooLarge << "1 000 000 000 000 000.00";
        QTest::newRow("-1e15") << -1e15 << F::TooLarge << "-1 000 000 000 000 000.00";
        QTest::newRow("infinite") << qInf() << F::TooLarge << "inf";
        // Every ordering comparison with NaN is false, so a plain "greater than the cap" test
        // would let it pass.
        QTest::newRow("not a number") << qQNaN() << F::TooLarge << "nan";
    }
    void storedAmountCheck()
    {
        QFETCH(double, value);
        QFETCH(Amount::Fault, fault);
        QFETCH(QString, asStored);
        QCOMPARE(Amount::check(value), fault);
        QCOMPARE(Format::amountAsStored(value), asStored);
        // Once the grouping blanks are removed, the text must read back as the stored value. This
        // is asked only of faultless values, as infinity and NaN have no such round trip.
        if (fault == Amount::Fault::None)
            QCOMPARE(Format::amountAsStored(value).remove(u' ').toDouble(), value);
    }

    void amountForEditing_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Text for editing has no grouping blanks, and shows two decimals at least and up to four
        // where the value needs them.
        QTest::newRow("whole") << 1500.0 << "1500.00";
        QTest::newRow("cents") << 12.5 << "12.50";
        QTest::newRow("four decimals") << 0.0001 << "0.0001";
        QTest::newRow("three decimals") << 2.125 << "2.125";
        QTest::newRow("negative") << -1234.5678 << "-1234.5678";
        QTest::newRow("zero") << 0.0 << "0.00";
    }
    void amountForEditing()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Format::amountForEditing(value), text);
        // Whatever is put in an edit field must parse back to the same amount, otherwise
        // confirming without a change would alter it.
        double back = 0;
        QVERIFY(Format::parseAmount(text, &back));
        QCOMPARE(back, value);
    }

    void parseDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date"); // invalid when refused
        QTest::addColumn<QString>("reason");
        QTest::newRow("typed in full") << "15/03/2024" << QDate(2024, 3, 15) << "";
        // Without separators the digits are cut into two, two and four: 15, 03, 2024.
        QTest::newRow("digits only") << "15032024" << QDate(2024, 3, 15) << "";
        QTest::newRow("points") << "1.3.2024" << QDate(2024, 3, 1) << "";
        QTest::newRow("dashes") << "01-12-2026" << QDate(2026, 12, 1) << "";
        QTest::newRow("leap day") << "29/02/2024" << QDate(2024, 2, 29) << "";
        QTest::newRow("first accepted day") << "01/01/1901" << QDate(1901, 1, 1) << "";
        QTest::newRow("empty") << "" << QDate() << "";
        // 2023 is not a leap year. The text has the right shape, so the reason is that the day
        // does not exist, not that the date is incomplete.
        QTest::newRow("no leap day") << "29/02/2023" << QDate() << "n'est pas une date qui existe";
        QTest::newRow("31 February") << "31/02/2024" << QDate() << "n'est pas une date qui existe";
        QTest::newRow("month 13") << "01/13/2024" << QDate() << "n'est pas une date qui existe";
        QTest::newRow("day zero") << "00/03/2024" << QDate() << "n'est pas une date qui existe";
        // Underscores stand for places not yet filled in, so the date is called incomplete.
        QTest::newRow("unfinished year") << "15/03/20__" << QDate() << "complète";
        // The century is not guessed: two digits make an incomplete year.
        QTest::newRow("two-digit year") << "15/03/24" << QDate() << "complète";
        QTest::newRow("letters") << "1a/03/2024" << QDate() << "complète";
        // 01/01/1900 stands for "no date" in stored values, and typing is refused for the whole of
        // 1900. The first accepted day is 01/01/1901.
        QTest::newRow("the old no-date mark") << "01/01/1900" << QDate() << "avant 1901";
        QTest::newRow("1900") << "20/01/1900" << QDate() << "avant 1901";
    }
    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(QString, reason);
        QDate d;
        QString why;
        // A refused row holds an invalid QDate, so the date column also gives the expected result.
        // The next check then requires that d was left invalid.
        QCOMPARE(Format::parseDate(text, &d, &why), date.isValid());
        QCOMPARE(d, date);
        QVERIFY2(reason.isEmpty() ? why.isEmpty() : why.contains(reason), qPrintable(why));
    }

    void noDate_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("none");
        QTest::addColumn<QString>("shown");
        // A variant with a type but no value, which is how Qt SQL hands over a NULL column.
        QTest::newRow("null") << QVariant(QMetaType(QMetaType::QDate)) << true << "";
        QTest::newRow("old mark") << QVariant(QDate(1900, 1, 1)) << true << "";
        // Only 1 January 1900 means "no date". The next day is shown as it is, although parseDate
        // would refuse it if typed.
        QTest::newRow("next day") << QVariant(QDate(1900, 1, 2)) << false << "02/01/1900";
        QTest::newRow("a date") << QVariant(QDate(2026, 3, 5)) << false << "05/03/2026";
    }
    void noDate()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, none);
        QFETCH(QString, shown);
        QCOMPARE(Format::isNoDate(value), none);
        QCOMPARE(Format::display(value), shown);
    }

    void dates()
    {
        QCOMPARE(Format::date(QDate(2026, 3, 5)), QStringLiteral("05/03/2026"));
        QCOMPARE(Format::date(QDate()), QString());
        QCOMPARE(Format::display(QVariant(QDate(2026, 12, 31))), QStringLiteral("31/12/2026"));
        // display chooses by the type held in the variant: a double is written as an amount, while
        // the integer below stays a bare "42".
        QCOMPARE(Format::display(QVariant(2500.5)), QStringLiteral("2 500.50"));
        QCOMPARE(Format::display(QVariant(42)), QStringLiteral("42"));
        // A null double must give empty text and not "0.00", which would pass for a real amount.
        QCOMPARE(Format::display(QVariant(QMetaType(QMetaType::Double))), QString());
    }
};

ORVA_TEST_GUILESS_MAIN(TestFormat)
#include "tst_format.moc"
