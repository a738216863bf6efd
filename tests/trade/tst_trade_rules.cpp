/*
 * Checks the trade rules directly, without any window: numbering, duplicate documents, totals,
 * required entries and whether a partner has operations. initTestCase() creates one migrated
 * database and a connection that the tests share, and init() empties the tables they use, so a
 * test or data row starts from nothing and inserts just the rows it needs. The rules for amounts
 * and entries are plain functions that take values, while the others query the database through
 * that connection. Most tests are tables: a _data() function lists inputs with expected results
 * and its partner runs once per row.
 */
#include "Connection.h"
#include "DatabaseFixture.h"
#include "TestMain.h"
#include "TestServer.h"
#include "TradeRules.h"

#include <QTest>

using namespace orva;
using orva::test::TestServer;

class TestTradeRules : public QObject {
    Q_OBJECT

    std::unique_ptr<data::Connection> c;
    QString path;

    // Runs a statement that has to succeed and reports the database's own message if it doesn't.
    // QVERIFY2 returns from this helper only: the test is marked as failed, but the caller goes on
    // with its next line.
    void sql(const QString& s)
    {
        QString error;
        QVERIFY2(c->exec(s).ok(&error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        // Must stay directly in initTestCase(): the macro's QFAIL returns from the function it
        // stands in, and Qt Test runs none of the test functions once initTestCase() has failed.
        ORVA_REQUIRE_SERVER();
        QString error;
        // An empty path means that creation failed, with the reason in error, so it is checked
        // before the connection is tried.
        path = orva::test::createMigratedDatabase(QStringLiteral("traderules"), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        c = TestServer::instance().connect(path, &error);
        QVERIFY2(c, qPrintable(error));
    }

    // Qt Test calls this before each data row as well as before each plain test. The numbering
    // rows depend on it: a supplier 5 left over from an earlier row would turn the expected 1 of
    // the empty row into 6.
    void init()
    {
        orva::test::failOnWarnings();
        sql(QStringLiteral("delete from LISTE_PAIEMENT_LIG"));
        sql(QStringLiteral("delete from OPERATION"));
        sql(QStringLiteral("delete from FOURNISSEUR_CLIENT"));
    }

    // Codes/numbers: highest of the side plus one; the other side does not count.
    void numbering_data()
    {
        QTest::addColumn<QList<int>>("suppliers");
        QTest::addColumn<QList<int>>("customers");
        QTest::addColumn<int>("nextSupplier");
        QTest::addColumn<int>("nextCustomer");
        QTest::newRow("empty") << QList<int>{} << QList<int>{} << 1 << 1;
        QTest::newRow("sides apart") << QList<int>{1} << QList<int>{} << 2 << 1;
        // The highest code counts, not the number of rows: four suppliers with codes 1, 2, 4 and 5
        // give 6, and the free 3 stays unused.
        QTest::newRow("gap not filled (3 of 5 deleted)")
            << QList<int>{1, 2, 4, 5} << QList<int>{1} << 6 << 2;
        // Only rows still present count. With 5 deleted the highest supplier is 4, so 5 is given
        // out a second time; the customers, with 9 alone, go on to 10.
        QTest::newRow("highest deleted is given again")
            << QList<int>{1, 2, 3, 4} << QList<int>{9} << 5 << 10;
    }
    void numbering()
    {
        QFETCH(QList<int>, suppliers);
        QFETCH(QList<int>, customers);
        QFETCH(int, nextSupplier);
        QFETCH(int, nextCustomer);
        // Puts the same number in both tables, as a partner's CODE and as an operation's NUM, so
        // one expected value serves for nextPartnerCode() and nextOperationNum().
        auto add = [&](const QString& side, int n) {
            QString error;
            QVERIFY2(c->exec(QStringLiteral(
                                 "insert into FOURNISSEUR_CLIENT (F_C, CODE) values (:S, :N)"),
                             {{"S", side}, {"N", n}})
                         .ok(&error),
                     qPrintable(error));
            QVERIFY2(c->exec(QStringLiteral("insert into OPERATION (F_C, NUM) values (:S, :N)"),
                             {{"S", side}, {"N", n}})
                         .ok(&error),
                     qPrintable(error));
        };
        for (int n : suppliers)
            add(QStringLiteral("F"), n);
        for (int n : customers)
            add(QStringLiteral("C"), n);
        // QVERIFY2 expands to a return without a value, which would not compile in a lambda that
        // returns int, so it sits in an inner lambda called on the spot.
        const auto number = [](const Result<int>& r) {
            [&] { QVERIFY2(r, qPrintable(r.message())); }();
            return r.value();
        };
        QCOMPARE(number(trade::nextPartnerCode(c.get(), QStringLiteral("F"))), nextSupplier);
        QCOMPARE(number(trade::nextPartnerCode(c.get(), QStringLiteral("C"))), nextCustomer);
        QCOMPARE(number(trade::nextOperationNum(c.get(), QStringLiteral("F"))), nextSupplier);
        QCOMPARE(number(trade::nextOperationNum(c.get(), QStringLiteral("C"))), nextCustomer);
    }

    // Supplier 1 has a delivery note "F-12" (NUM 1); customer 1 has nothing.
    void duplicateDocument_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("ownNum");
        QTest::addColumn<bool>("duplicate");
        // The stored row has kind BL and NUM 1. An entry with own number 2 is another document,
        // and the same text counts as a duplicate whatever the kind of document.
        QTest::newRow("same partner, invoice vs delivery note") << "F" << 1 << "F-12" << 2 << true;
        // Own number 1 is the stored row itself, which must not count, or no operation could be
        // saved again under its own document number.
        QTest::newRow("modify keeps its own number") << "F" << 1 << "F-12" << 1 << false;
        QTest::newRow("another partner") << "F" << 2 << "F-12" << 2 << false;
        QTest::newRow("the other side") << "C" << 1 << "F-12" << 1 << false;
        QTest::newRow("text compared exactly") << "F" << 1 << "f-12" << 2 << false;
        QTest::newRow("other number") << "F" << 1 << "F-13" << 2 << false;
    }
    void duplicateDocument()
    {
        QFETCH(QString, side);
        QFETCH(int, code);
        QFETCH(QString, number);
        QFETCH(int, ownNum);
        QFETCH(bool, duplicate);
        sql(QStringLiteral("insert into OPERATION (F_C, NUM, CODE, FACT_BL, N_FACTURE_BL) "
                           "values ('F', 1, 1, 'BL', 'F-12')"));
        // Starts as the opposite of the expected answer, so a call that succeeds without setting
        // dup fails the comparison.
        bool dup = !duplicate;
        QString error;
        QVERIFY2(trade::isDuplicateDocument(c.get(), side, code, number, ownNum, &dup, &error),
                 qPrintable(error));
        QCOMPARE(dup, duplicate);
    }

    void totals_data()
    {
        QTest::addColumn<double>("ht");
        QTest::addColumn<double>("tva");
        QTest::addColumn<double>("timbre");
        QTest::addColumn<double>("remise");
        QTest::addColumn<double>("ttc");
        QTest::addColumn<double>("regler");
        QTest::addColumn<double>("rest");
        // 1000 + 190 + 10 - 50 = 1150, and 1150 - 400 leaves 750.
        QTest::newRow("worked example")
            << 1000.0 << 190.0 << 10.0 << 50.0 << 1150.0 << 400.0 << 750.0;
        // Nothing is cut off at zero: 10 - 25 gives -15, and with nothing settled the rest is -15
        // too.
        QTest::newRow("discount above the rest")
            << 10.0 << 0.0 << 0.0 << 25.0 << -15.0 << 0.0 << -15.0;
        QTest::newRow("settled in full") << 84.5 << 16.06 << 1.0 << 0.0 << 101.56 << 101.56 << 0.0;
        QTest::newRow("not rounded to cents")
            << 0.125 << 0.0 << 0.0 << 0.0 << 0.125 << 0.005 << 0.12;
        QTest::newRow("timbre and discount cancel")
            << 250.0 << 47.5 << 2.5 << 2.5 << 297.5 << 97.5 << 200.0;
        // In doubles 0.1 + 0.2 is 0.30000000000000004, so the exact comparison in totals() passes
        // only if the sum is rounded.
        QTest::newRow("to the ten-thousandth") << 0.1 << 0.2 << 0.0 << 0.0 << 0.3 << 0.0 << 0.3;
        // Rounding is to four decimals: 1000.10004 becomes 1000.1, while the 0.125 of the row
        // above keeps its third decimal.
        QTest::newRow("dust below it dropped")
            << 1000.10 << 0.00004 << 0.0 << 0.0 << 1000.10 << 333.33 << 666.77;
    }
    void totals()
    {
        QFETCH(double, ht);
        QFETCH(double, tva);
        QFETCH(double, timbre);
        QFETCH(double, remise);
        QFETCH(double, ttc);
        QFETCH(double, regler);
        QFETCH(double, rest);
        // Exactly: a settled invoice must come to 0, not to 1e-13.
        QCOMPARE(trade::totalTtc(ht, tva, timbre, remise), ttc);
        // QCOMPARE accepts doubles that are nearly equal, so the exact result has to be tested
        // with ==.
        QVERIFY(trade::totalTtc(ht, tva, timbre, remise) == ttc);
        QVERIFY(trade::remaining(ttc, regler) == rest);
        QVERIFY(trade::remaining(ttc, ttc) == 0.0);
    }

    // The operation editor refuses a TOTAL TTC below what payments already settled.
    void totalBelowSettled_data()
    {
        QTest::addColumn<double>("ttc");
        QTest::addColumn<double>("regler");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing settled") << 100.0 << 0.0 << QString();
        // Equal amounts pass; the entry is refused only when the total is lower than what is
        // settled.
        QTest::newRow("settled in full") << 250.5 << 250.5 << QString();
        QTest::newRow("part settled") << 250.5 << 100.0 << QString();
        QTest::newRow("below by a cent")
            << 99.99 << 100.0
            << "Le TOTAL TTC (99.99) est inférieur au montant déjà réglé (100.00).";
        // A negative total is refused even with nothing settled, because -15 is below 0.
        QTest::newRow("credit note below nothing")
            << -15.0 << 0.0 << "Le TOTAL TTC (-15.00) est inférieur au montant déjà réglé (0.00).";
    }
    // An empty message stands for an accepted total, so a single comparison covers both outcomes.
    void totalBelowSettled()
    {
        QFETCH(double, ttc);
        QFETCH(double, regler);
        QFETCH(QString, message);
        QCOMPARE(trade::totalBelowSettled(ttc, regler), message);
    }

    void missingEntries_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("dateEmpty");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("field");
        // The partner, number and mode are empty and the date is too, yet just the first is
        // reported: the order is partner (0), number (1), date (2), mode (3).
        QTest::newRow("nothing") << ""
                                 << "" << true << ""
                                 << "Saisie le Nom" << 0;
        QTest::newRow("number") << "ACME"
                                << "" << true << ""
                                << "Saisie le N° FACTURE/BL" << 1;
        QTest::newRow("date") << "ACME"
                              << "F1" << true << "Cheque"
                              << "Saisie le DATE" << 2;
        QTest::newRow("mode") << "ACME"
                              << "F1" << false << ""
                              << "Saisie le mode_reglement" << 3;
        // The number is not trimmed, so a single space counts as filled in. With nothing missing
        // the message is empty and the field is -1.
        QTest::newRow("a blank is a number") << "ACME"
                                             << " " << false << "Cheque"
                                             << "" << -1;
    }
    void missingEntries()
    {
        QFETCH(QString, partner);
        QFETCH(QString, number);
        QFETCH(bool, dateEmpty);
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(int, field);
        // No row expects 99, so the function has to write the field index itself, also when
        // nothing is missing.
        int f = 99;
        QCOMPARE(trade::missingOperationEntry({partner, number, dateEmpty, mode}, &f), message);
        QCOMPARE(f, field);
    }

    // Asks about code 3 on both sides while only the supplier side has an operation. No partner
    // row is needed, as the answer comes from the operations. The flag is still true when the
    // second call starts, so that call has to set it to false and not just leave it alone.
    void partnerOperations()
    {
        sql(QStringLiteral(
            "insert into OPERATION (F_C, NUM, CODE, FACT_BL) values ('F', 1, 3, 'BL')"));
        bool has = false;
        QVERIFY(trade::partnerHasOperations(c.get(), QStringLiteral("F"), 3, &has));
        QVERIFY(has);
        QVERIFY(trade::partnerHasOperations(c.get(), QStringLiteral("C"), 3, &has));
        QVERIFY(!has);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the program would not link.
ORVA_TEST_MAIN(TestTradeRules)
#include "tst_trade_rules.moc"
