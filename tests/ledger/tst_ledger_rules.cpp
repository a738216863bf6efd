// Statement, aged balances and the home tab's figures on small fixtures with worked
// figures, against a real database; the task rows' migration of older databases.
#include "Amount.h"
#include "Connection.h"
#include "LedgerRules.h"
#include "PaymentAllocation.h"
#include "PreparedQuery.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"

#include <QTest>

using namespace orva;
using orva::test::TestServer;

namespace {
// Fixed ageing date. The day offsets of the aged-balance cases count from here, so the 30, 60 and
// 90-day boundaries never move with the clock.
const QDate kAsOf(2026, 6, 30);

// Turns an amount into a whole number before it is compared, so the binary rounding of summed
// doubles cannot decide whether a check passes.
qint64 t(double v)
{
    return Amount::toTenThousandths(v);
}
} // namespace

// One connection and one database serve the whole run. The statement, ageing and dashboard cases
// each start with clear() and build their own rows, so they don't depend on each other's order;
// the migration case works on TACHE and an index instead.
class TestLedgerRules : public QObject {
    Q_OBJECT

    std::unique_ptr<data::Connection> c;
    // Kept beside the connection because the migration case connects to the same database a second
    // time, through TData1.
    QString path;

    // Runs one statement and puts its text beside the server's message when it fails. QVERIFY2
    // returns from this helper alone: the calling test is marked failed but carries on with its
    // next line.
    void sql(const QString& text, const QVariantMap& params = {})
    {
        QString error;
        QVERIFY2(c->exec(text, params).ok(&error), qPrintable(error + u'\n' + text));
    }

    // Empties the tables from the payment lines down to the partners, so no row outlives the one
    // it refers to, then creates three partners. Code 1 exists on both sides, ALPHA as 'F' and
    // GAMMA as 'C', so a query that forgets F_C mixes their figures.
    void clear()
    {
        // A table name cannot be a bound parameter, hence the text substitution.
        for (const char* table :
             {"LISTE_PAIEMENT_LIG", "LISTE_PAIEMENT", "OPERATION", "FOURNISSEUR_CLIENT"})
            sql(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, "
                           "'ALPHA')"));
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 2, "
                           "'BETA')"));
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('C', 1, "
                           "'GAMMA')"));
    }

    // Adds a document whose REST is derived as ttc - regler: 400 with 100 paid leaves 300 due. A
    // regler given here has no payment row behind it. The date is a QVariant so that a null one
    // can be passed.
    void op(const QString& side, int num, int code, const QVariant& date, double ttc,
            double regler = 0)
    {
        sql(QStringLiteral("insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, "
                           "TOTAL_TTC, REGLER, REST, SELECT1, MOD_REG) values (:S, :N, "
                           "'Facture', :DOC, :D, :C, :T, :R, :REST, 0, 'Cheque')"),
            {{"S", side},
             {"N", num},
             {"DOC", QStringLiteral("FA-%1").arg(num)},
             {"D", date},
             {"C", code},
             {"T", ttc},
             {"R", regler},
             {"REST", ttc - regler}});
    }

    /// A payment of partner `code` of the side over the given operations, validated by the
    /// allocation.
    void pay(int number, int code, const QDate& date, double amount, const QList<int>& nums,
             bool validate = true, const QString& side = QStringLiteral("F"))
    {
        // The payment always starts with VALIDE 0; it is the allocation below that validates it.
        sql(QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, COMPTE, "
                           "N_CHEQUE_RECU, MONTANT_PAIEMENT, VALIDE, UTILISATEUR) values (:S, "
                           ":P, :C, :D, 'BNA', 'CH-1', :M, 0, 'admin')"),
            {{"S", side}, {"P", number}, {"C", code}, {"D", date}, {"M", amount}});
        // Each line copies the document's REST at this moment, so the documents must exist first
        // and earlier payments must already be validated to be taken into account. A number that
        // matches no document inserts no line and raises no error.
        for (int num : nums)
            sql(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                               "NET_A_PAYER_REST) select F_C, :P, NUM, DATEP, REST from "
                               "OPERATION where F_C=:S and NUM=:N"),
                {{"S", side}, {"P", number}, {"N", num}});
        if (validate)
            QCOMPARE(payments::PaymentAllocation(*c).validate(side, number).outcome,
                     payments::PaymentAllocation::Outcome::Validated);
    }

    // What the partner owes now according to the stored REST, used as an independent check on the
    // ledger's figures. A sum over no rows is null and reads as 0.
    double solde(const QString& side, int code)
    {
        return c
            ->scalar(QStringLiteral("select sum(REST) from OPERATION where F_C=:S and CODE=:C"),
                     {{"S", side}, {"C", code}})
            ->toDouble();
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    // Qt Test runs this once before the cases; if a check fails here, none of them is run.
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("ledger"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        c = TestServer::instance().connect(path, &error);
        QVERIFY2(c, qPrintable(error));
    }

    // Documents 1000 (10/01), 800 (15/02), 300 (20/03) and, before the range, 500 (01/12);
    // payment 1 of 1500 on 20/02 over the first two, payment 3 of 200 on 15/12 over the
    // old one, payment 2 of 300 over the third never validated.
    void statement_data()
    {
        QTest::addColumn<QDate>("to");
        QTest::addColumn<double>("opening");
        QTest::addColumn<QStringList>("rows"); // piece:debit/credit=balance
        QTest::addColumn<double>("closing");
        QTest::addColumn<bool>("equalsSolde");
        // Opening is 500 - 200 = 300, then 1300, 2100, 600 and 900. The unvalidated payment 2
        // gives no credit row. Nothing is dated after the range, so the closing equals the
        // outstanding REST: 300 left on the first two documents, 300 on the third and 300 on the
        // old one.
        QTest::newRow("to today") << QDate::currentDate() << 300.0
                                  << QStringList{"Facture N° FA-1:1000/0=1300",
                                                 "Facture N° FA-2:800/0=2100",
                                                 "Paiement N° 1:0/1500=600",
                                                 "Facture N° FA-3:300/0=900"}
                                  << 900.0 << true;
        // Stops before the payment of 20/02 and the document of 20/03, so it closes on 2100 while
        // 900 is outstanding today; the last column therefore expects the two to differ.
        QTest::newRow("to 16/02") << QDate(2026, 2, 16) << 300.0
                                  << QStringList{"Facture N° FA-1:1000/0=1300",
                                                 "Facture N° FA-2:800/0=2100"}
                                  << 2100.0 << false;
    }
    void statement()
    {
        QFETCH(QDate, to);
        QFETCH(double, opening);
        QFETCH(QStringList, rows);
        QFETCH(double, closing);
        QFETCH(bool, equalsSolde);
        clear();
        op("F", 1, 1, QDate(2026, 1, 10), 1000);
        op("F", 2, 1, QDate(2026, 2, 15), 800);
        op("F", 3, 1, QDate(2026, 3, 20), 300);
        op("F", 4, 1, QDate(2025, 12, 1), 500);
        op("F", 5, 2, QDate(2026, 1, 12), 999); // another supplier
        pay(3, 1, QDate(2025, 12, 15), 200, {4});
        pay(1, 1, QDate(2026, 2, 20), 1500, {1, 2});
        // Left unvalidated on purpose: if it were counted, the statement to today would close on
        // 600 instead of 900.
        pay(2, 1, QDate(2026, 3, 1), 300, {3}, false);

        const QDate from(2026, 1, 1);
        ledger::StatementTotals totals;
        QString error;
        // The totals come first because the opening balance they return is a parameter of the row
        // query below, which starts its running balance from it.
        QVERIFY2(ledger::statementTotals(*c, "F", 1, from, to, &totals, &error), qPrintable(error));
        QCOMPARE(t(totals.opening), t(opening));
        QCOMPARE(t(totals.closing), t(closing));
        // Compares the outcome of the comparison with the expected flag, so an unwanted equality
        // fails as well as an unwanted difference.
        QCOMPARE(t(totals.closing) == t(solde("F", 1)), equalsSolde);

        data::PreparedQuery q(*c, ledger::statementSql());
        QVERIFY2(q.exec(ledger::statementParams("F", 1, from, to, totals.opening)).ok(&error),
                 qPrintable(error));
        QStringList got;
        // Starts from the opening, so a statement without rows would close on the balance carried
        // in.
        double last = totals.opening;
        while (q.next()) {
            // arg() writes a double with six significant digits and no trailing zeros, so 1300.0
            // becomes "1300". Fixture amounts of a million or more would turn into exponent
            // notation and stop matching.
            got << QStringLiteral("%1:%2/%3=%4")
                       .arg(q.value("PIECE").toString())
                       .arg(q.value("DEBIT").toDouble())
                       .arg(q.value("CREDIT").toDouble())
                       .arg(q.value("SOLDE").toDouble());
            last = q.value("SOLDE").toDouble();
        }
        QCOMPARE(got, rows);
        // The last running balance is the closing balance.
        QCOMPARE(t(last), t(closing));
    }

    // Documents exactly on each side of the 30/31, 60/61 and 90/91-day boundaries, plus an
    // undated one, one dated after the chosen date and one paid in full.
    void agedBalance()
    {
        clear();
        // The amounts are powers of two, so every combination has its own sum and a wrong bucket
        // tells which document moved. If the 30-day document slipped into J31_60, that cell would
        // read 14 instead of 12.
        const QList<QPair<QVariant, double>> docs = {
            {kAsOf, 1},
            {kAsOf.addDays(-30), 2},
            {kAsOf.addDays(-31), 4},
            {kAsOf.addDays(-60), 8},
            {kAsOf.addDays(-61), 16},
            {kAsOf.addDays(-90), 32},
            {kAsOf.addDays(-91), 64},
            {QVariant(QMetaType(QMetaType::QDate)), 128},
            {kAsOf.addDays(5), 256},
        };
        int num = 0;
        for (const auto& d : docs)
            op("F", ++num, 1, d.first, d.second);
        op("F", ++num, 1, kAsOf.addDays(-200), 1000, 1000); // paid: nothing due
        op("F", ++num, 2, kAsOf.addDays(-45), 7);
        op("C", 1, 1, kAsOf.addDays(-45), 9); // the other side

        // The order is appended to the query's text so that ALPHA, code 1, is read before BETA,
        // code 2.
        data::PreparedQuery q(*c, ledger::agedBalanceSql() + QStringLiteral(" order by A.CODE"));
        QString error;
        QVERIFY2(q.exec(ledger::agedBalanceParams("F", kAsOf)).ok(&error), qPrintable(error));
        QVERIFY(q.next());
        QCOMPARE(q.value("NOM").toString(), QStringLiteral("ALPHA"));
        // Gives 3, 12, 48 and 192, listed in the order of ageBuckets(). The undated 128 counts
        // with the oldest documents.
        const QList<double> expected = {1 + 2, 4 + 8, 16 + 32, 64 + 128};
        double sum = 0;
        for (int i = 0; i < ledger::ageBuckets().size(); ++i) {
            const QString field = ledger::ageBuckets().at(i).field;
            QVERIFY2(t(q.value(field).toDouble()) == t(expected.at(i)), qPrintable(field));
            sum += q.value(field).toDouble();
        }
        QCOMPARE(t(q.value("TOTAL").toDouble()), t(sum));
        // The documents add up to 511 and the fully paid one adds nothing to REST; without the 256
        // dated after the chosen day, 255 remains.
        QCOMPARE(t(sum), t(solde("F", 1) - 256)); // all but the document dated after
        QVERIFY(q.next());
        QCOMPARE(q.value("NOM").toString(), QStringLiteral("BETA"));
        QCOMPARE(t(q.value("J31_60").toDouble()), t(7));
        QVERIFY(!q.next());

        // Each cell's documents are exactly the ones it adds up.
        for (int i = 0; i < ledger::ageBuckets().size(); ++i) {
            // The bucket's field name selects the documents, so this query and the balance above
            // have to draw the same boundaries for the two sums to agree.
            data::PreparedQuery d(*c, ledger::agedDocumentsSql(ledger::ageBuckets().at(i).field));
            QVERIFY2(d.exec(ledger::agedDocumentsParams("F", 1, kAsOf)).ok(&error),
                     qPrintable(error));
            double cell = 0;
            while (d.next())
                cell += d.value("REST").toDouble();
            QCOMPARE(t(cell), t(expected.at(i)));
        }
        data::PreparedQuery all(*c, ledger::agedDocumentsSql(QStringLiteral("TOTAL")));
        QVERIFY(all.exec(ledger::agedDocumentsParams("F", 1, kAsOf)).ok(&error));
        int count = 0;
        QVERIFY(all.next());
        QVERIFY(all.value("DATEP").isNull()); // undated first: the oldest
        // The first row was already fetched for the null check, so it has to be counted before
        // moving on. Eight remain of the ten documents: the later one and the paid one are left
        // out.
        do
            ++count;
        while (all.next());
        QCOMPARE(count, 8);
    }

    // One document and its payments on either side, aged at 30/06/2026: the balance is
    // the one of that date, whenever it is asked for. Payments are "dd/MM:amount", with a
    // trailing "?" when never validated; bucket is empty when the document is absent.
    void agedBalanceAsOfDate_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QDate>("issued");
        QTest::addColumn<double>("ttc");
        QTest::addColumn<QStringList>("payments");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<double>("due");
        // Worked ages at 30/06: from 01/04 it is 90 days, still J61_90, with 1000 - 400 = 600 due;
        // from 10/05 it is 51 days, with 900 - 300 = 600 due because the payment of 01/07 comes
        // too late. A payment dated on the day itself counts as made.
        const struct {
            const char* name;
            QDate issued;
            double ttc;
            QStringList payments;
            const char* bucket;
            double due;
        } cases[] = {
            {"paid after the date counts in full",
             {2026, 6, 15},
             1000,
             {"10/07:1000"},
             "J0_30",
             1000},
            {"issued after the date is absent", {2026, 7, 5}, 500, {}, "", 0},
            {"issued and paid after the date", {2026, 7, 2}, 500, {"05/07:500"}, "", 0},
            {"partly paid before", {2026, 4, 1}, 1000, {"15/05:400"}, "J61_90", 600},
            {"paid exactly on the date", {2026, 6, 1}, 700, {"30/06:700"}, "", 0},
            {"part on the date, the rest after",
             {2026, 5, 10},
             900,
             {"30/06:300", "01/07:600"},
             "J31_60",
             600},
            {"paid in full before", {2026, 1, 10}, 250, {"20/01:250"}, "", 0},
            {"payment not validated", {2026, 3, 1}, 250, {"01/04:250?"}, "J90_PLUS", 250},
            {"issued on the date, paid the next day", {2026, 6, 30}, 80, {"01/07:80"}, "J0_30", 80},
        };
        // Every case runs for suppliers and for customers; the side in front of the name keeps the
        // row names distinct.
        for (const char* side : {"F", "C"})
            for (const auto& k : cases)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(side, k.name)))
                    << QString::fromLatin1(side) << k.issued << k.ttc << k.payments
                    << QString::fromLatin1(k.bucket) << k.due;
    }
    void agedBalanceAsOfDate()
    {
        QFETCH(QString, side);
        QFETCH(QDate, issued);
        QFETCH(double, ttc);
        QFETCH(QStringList, payments);
        QFETCH(QString, bucket);
        QFETCH(double, due);
        clear();
        op(side, 1, 1, issued, ttc);
        // At 30/06 this document is 176 days old, so it adds 40 to J90_PLUS and gives the partner
        // a row even when the document under test is absent.
        op(side, 2, 1, QDate(2026, 1, 5), 40); // due before and at the date, in every row
        int number = 0;
        for (const QString& p : payments) {
            // "01/04:250?" becomes an unvalidated payment of 250 on 01/04/2026. Payments are made
            // in list order, so a second one finds the REST the first one left.
            const bool validated = !p.endsWith(u'?');
            const QStringList parts = QString(p).remove(u'?').split(u':');
            const QDate date = QDate::fromString(parts[0] + QStringLiteral("/2026"), "dd/MM/yyyy");
            pay(++number, 1, date, parts[1].toDouble(), {1}, validated, side);
        }

        data::PreparedQuery q(*c, ledger::agedBalanceSql());
        QString error;
        QVERIFY2(q.exec(ledger::agedBalanceParams(side, kAsOf)).ok(&error), qPrintable(error));
        QVERIFY(q.next());
        QCOMPARE(q.value("CODE").toInt(), 1);
        for (const ledger::AgeBucket& b : ledger::ageBuckets()) {
            const double expected =
                (b.field == bucket ? due : 0) + (b.field == u"J90_PLUS" ? 40 : 0);
            QVERIFY2(t(q.value(b.field).toDouble()) == t(expected), qPrintable(b.field));
        }
        QCOMPARE(t(q.value("TOTAL").toDouble()), t(due + 40));
        QVERIFY(!q.next());

        // The document as it stood on that date, or not at all.
        data::PreparedQuery d(*c, ledger::agedDocumentsSql(QString()));
        QVERIFY2(d.exec(ledger::agedDocumentsParams(side, 1, kAsOf)).ok(&error), qPrintable(error));
        // Document 2 is expected first because its date, 05/01, is earlier than that of document 1
        // in every case.
        QVERIFY(d.next());
        QCOMPARE(d.value("NUM").toInt(), 2);
        QCOMPARE(d.next(), !bucket.isEmpty());
        if (!bucket.isEmpty()) {
            QCOMPARE(d.value("NUM").toInt(), 1);
            QCOMPARE(t(d.value("REST").toDouble()), t(due));
            // The paid part is also the one of that date: for 900 paid 300 on 30/06 and 600 on
            // 01/07 it is 300, although the stored REGLER has reached 900 by then.
            QCOMPARE(t(d.value("REGLER").toDouble()), t(ttc - due));
            QCOMPARE(d.value("AGE").toInt(), int(issued.daysTo(kAsOf)));
            QVERIFY(!d.next());
        }

        // The statement to that date closes on the same figure.
        ledger::StatementTotals totals;
        QVERIFY2(ledger::statementTotals(*c, side, 1, QDate(2026, 1, 1), kAsOf, &totals, &error),
                 qPrintable(error));
        QCOMPARE(t(totals.closing), t(due + 40));
        // And the balance at a later date is what the partner owes today.
        QVERIFY(q.exec(ledger::agedBalanceParams(side, QDate(2026, 12, 31))).ok(&error));
        const double later = q.next() ? q.value("TOTAL").toDouble() : 0;
        QCOMPARE(t(later), t(solde(side, 1)));
    }

    void dashboard()
    {
        clear();
        const QDate today(2026, 6, 15);
        // The month's purchases expect 100 + 50: a paid document counts in full, and so does one
        // dated later in the month than today. The amounts due take REST instead, here 100 + 70 +
        // 1000 + 12.
        op("F", 1, 1, QDate(2026, 6, 2), 100);
        op("F", 2, 1, QDate(2026, 6, 20), 50, 50); // this month, paid
        op("F", 3, 2, QDate(2025, 7, 1), 70);      // first of the twelve months
        op("F", 4, 2, QDate(2025, 6, 30), 1000);   // before them: due, not charted
        op("C", 1, 1, QDate(2026, 1, 31), 400, 100);
        op("C", 2, 1, QDate(2026, 6, 1), 30);
        for (int n = 5; n <= 16; ++n) // enough unpaid documents to need the ten oldest
            op("F", n, 1, QDate(2026, 3, n), 1);

        ledger::Dashboard d;
        QString error;
        QVERIFY2(ledger::loadDashboard(*c, today, &d, &error), qPrintable(error));
        QCOMPARE(t(d.dueToSuppliers), t(100 + 70 + 1000 + 12));
        QCOMPARE(t(d.dueFromCustomers), t(300 + 30));
        QCOMPARE(t(d.monthPurchases), t(150));
        QCOMPARE(t(d.monthSales), t(30));
        QCOMPARE(d.months.size(), 12);
        QCOMPARE(d.months.first(), QDate(2025, 7, 1));
        QCOMPARE(d.months.last(), QDate(2026, 6, 1));
        QCOMPARE(t(d.purchases.at(0)), t(70));
        QCOMPARE(t(d.purchases.at(8)), t(12)); // March
        // The charts add up whole documents, so January shows 400 although 300 of it is still due.
        QCOMPARE(t(d.sales.at(6)), t(400));    // January
        QCOMPARE(t(d.purchases.at(11)), t(150));

        data::PreparedQuery q(*c, ledger::oldestUnpaidSql());
        QVERIFY(q.exec({{"F_C", "F"}}).ok(&error));
        QStringList nums;
        while (q.next())
            nums << q.value("NUM").toString();
        // Sorted by date, not by number: 4 is from 30/06/2025 and 3 from the day after. Document 2
        // is paid, and 13 to 16 and 1 come after the tenth place.
        QCOMPARE(nums, (QStringList{"4", "3", "5", "6", "7", "8", "9", "10", "11", "12"}));
    }

    // A database made before the two commands gets their task rows and the home tab's
    // index once.
    void migrationAddsTaskRowsOnce()
    {
        TestServer::instance().useTestSettings();
        // Puts the new database back into the state of an older one before the migration is run on
        // it.
        sql(QStringLiteral("delete from TACHE where TACHE in ('B_Releve', 'B_Balance_Agee')"));
        sql(QStringLiteral("DROP INDEX IX_OPERATION_DATEP"));
        // The second pass, with a fresh TData1, finds the rows and the index already there and
        // must leave exactly one of each.
        for (int connect = 0; connect < 2; ++connect) {
            TData1 data1;
            QString error;
            QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error),
                     qPrintable(error));
            QVERIFY(data1.migrateReportTasks());
            for (const char* task : {"B_Releve", "B_Balance_Agee"})
                QCOMPARE(c->scalar(QStringLiteral("select count(*) from TACHE where TACHE=:T"),
                                   {{"T", QString::fromLatin1(task)}})
                             ->toInt(),
                         1);
            // RDB$INDICES is Firebird's own list of indexes, so this sees the index itself and not
            // just a migration that returned true.
            QCOMPARE(c->scalar(QStringLiteral("select count(*) from RDB$INDICES where "
                                              "RDB$INDEX_NAME='IX_OPERATION_DATEP'"))
                         ->toInt(),
                     1);
        }
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class.
ORVA_TEST_MAIN(TestLedgerRules)
#include "tst_ledger_rules.moc"
