#include "Format.h"

#include <QTest>

using namespace orva;

class TestFormat : public QObject {
    Q_OBJECT
private slots:
    void amount_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.00";
        QTest::newRow("small") << 5.5 << "5.50";
        QTest::newRow("thousand") << 1000.0 << "1 000.00";
        QTest::newRow("million") << 1234567.891 << "1 234 567.89";
        QTest::newRow("rounds half up") << 0.125 << "0.13";
        QTest::newRow("negative") << -1150.0 << "-1 150.00";
        QTest::newRow("negative below one") << -0.25 << "-0.25";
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
        QTest::newRow("plain") << "1150" << true << 1150.0;
        QTest::newRow("grouped") << "1 234 567.5" << true << 1234567.5;
        QTest::newRow("comma") << "12,75" << true << 12.75;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("text") << "abc" << false << 0.0;
    }
    void parseAmount()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        double v = 0;
        QCOMPARE(Format::parseAmount(text, &v), ok);
        if (ok)
            QCOMPARE(v, value);
    }

    void dates()
    {
        QCOMPARE(Format::date(QDate(2026, 3, 5)), QStringLiteral("05/03/2026"));
        QCOMPARE(Format::date(QDate()), QString());
        QCOMPARE(Format::display(QVariant(QDate(2026, 12, 31))), QStringLiteral("31/12/2026"));
        QCOMPARE(Format::display(QVariant(2500.5)), QStringLiteral("2 500.50"));
        QCOMPARE(Format::display(QVariant(42)), QStringLiteral("42"));
        QCOMPARE(Format::display(QVariant(QMetaType(QMetaType::Double))), QString());
    }
};

QTEST_GUILESS_MAIN(TestFormat)
#include "tst_format.moc"
