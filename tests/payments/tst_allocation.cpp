// Payment allocation against a real database: validate, revert, the purge, the checks,
// the stale remainder and a failure half-way.
#include "Amount.h"
#include "Connection.h"
#include "DatabaseFixture.h"
#include "PaymentAllocation.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace orva;
using namespace orva::payments;
using orva::test::TestServer;

namespace {

// Checks how a payment amount is shared over its invoice lines, first in memory through spread(),
// then through validate, revert and preview on a real database. A test builds payment F 1 with
// fixture() or abc(), disturbs rows with plain SQL, runs the allocation on connection c1 and reads
// the stored result through connection c2. Results are compared as "NUM:REGLER/REST" text, and a
// refusal or a failure is checked by comparing snapshots of the three tables. The rows are shared
// by the tests, so a database test has to call fixture() or abc() before anything else.
struct Op {
    int num;
    double rest;
};

using Outcome = PaymentAllocation::Outcome;

// Four decimals, as in a(), so that cells read from the database compare as text with the strings
// r() builds. A null becomes "-", which keeps an amount that was not written apart from a stored
// 0.0000.
QString amountText(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("-") : QString::number(v.toDouble(), 'f', 4);
}

} // namespace

// c1 runs the allocation while c2 prepares the rows and reads them back. Firebird hides the
// uncommitted work of one connection from another, so what c2 reads after a validation has been
// committed.
class TestAllocation : public QObject, public orva::test::DatabaseFixture {
    Q_OBJECT

    void sql(const QString& text, const QVariantMap& params = {})
    {
        QString error;
        // QVERIFY2 returns from this helper, not from its caller: after a failed statement the
        // test is marked as failed, but its next lines may still run. The statement is added to
        // the message because many statements pass through here.
        QVERIFY2(c2->exec(text, params).ok(&error), qPrintable(error + u'\n' + text));
    }

    /// Supplier payment 1 of partner 1, lines in the given order, each operation's REST as
    /// its line's NET_A_PAYER_REST.
    void fixture(const QList<Op>& ops, const QVariant& amount, const QList<int>& lineOrder)
    {
        // Lines go before payments, and operations before partners, so that a row is deleted
        // before the rows it refers to. Both sides are emptied, because some tests move an
        // operation to the customer side.
        sql(QStringLiteral("delete from LISTE_PAIEMENT_LIG"));
        sql(QStringLiteral("delete from LISTE_PAIEMENT"));
        sql(QStringLiteral("delete from OPERATION"));
        sql(QStringLiteral("delete from FOURNISSEUR_CLIENT"));
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                           "('F', 1, 'ALPHA')"));
        // Customer 1 shares its code with supplier 1. An operation switched to F_C='C' then still
        // has a partner, and looks like the supplier's operation in everything but its side.
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                           "('C', 1, 'CLIENT UN')"));
        // The number also serves as the day in February 2026 and as the document suffix, so
        // operation 2 is FA-2 of 2 February. Numbers have to stay within 1 to 28 to give a valid
        // date.
        for (const Op& o : ops) {
            sql(QStringLiteral("insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, "
                               "CODE, TOTAL_TTC, REGLER, REST, SELECT1) values ('F', :N, "
                               "'Facture', :DOC, :D, 1, :R, 0, :R, 0)"),
                {{QStringLiteral("N"), o.num},
                 {QStringLiteral("DOC"), QStringLiteral("FA-%1").arg(o.num)},
                 {QStringLiteral("D"), QDate(2026, 2, o.num)},
                 {QStringLiteral("R"), o.rest}});
        }
        sql(QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, COMPTE, "
                           "MONTANT_PAIEMENT, VALIDE, UTILISATEUR) values ('F', 1, 1, "
                           "'2026-03-01', 'BNA', :M, 0, 'admin')"),
            {{QStringLiteral("M"), amount}});
        // Lines are inserted in the caller's order, which may differ from the order of the
        // numbers, because the spread follows the order in which lines were added. Each gets the
        // same date as its operation, since a line whose date differs is purged.
        for (int num : lineOrder) {
            double rest = 0;
            for (const Op& o : ops)
                if (o.num == num)
                    rest = o.rest;
            sql(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                               "NET_A_PAYER_REST) values ('F', 1, :N, :D, :R)"),
                {{QStringLiteral("N"), num},
                 {QStringLiteral("D"), QDate(2026, 2, num)},
                 {QStringLiteral("R"), rest}});
        }
    }

    /// The three A/B/C operations of 1000, 800 and 300 with lines in that order.
    void abc(const QVariant& amount)
    {
        fixture({{1, 1000}, {2, 800}, {3, 300}}, amount, {1, 2, 3});
    }

    // Lets one test validate several amounts in turn on the same lines, where a new call of
    // fixture() would wipe the state left by the previous step.
    void setAmount(double amount)
    {
        sql(QStringLiteral("update LISTE_PAIEMENT set MONTANT_PAIEMENT=:M where F_C='F' and "
                           "NUM_PAIEMENT=1"),
            {{QStringLiteral("M"), amount}});
    }

    QStringList rows(const QString& query)
    {
        QStringList out;
        QSqlQuery q(c2->db());
        // A query that fails gives an empty list, which could pass for an empty table. The warning
        // is there to tell the two apart, as init() makes warnings count as failures.
        if (!q.exec(query)) {
            qWarning() << q.lastError().text();
            return out;
        }
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                // The type is tested before null because a null in a double column still reports
                // the type Double. Both paths show it as "-", while other types keep their own
                // text form.
                cells << (v.typeId() == QMetaType::Double ? amountText(v)
                          : v.isNull()                    ? QStringLiteral("-")
                                                          : v.toString());
            }
            out << cells.join(u'|');
        }
        return out;
    }

    /// "NUM:REGLER/REST" of every line of payment F 1, by NUM.
    QStringList lines()
    {
        QStringList out;
        for (const QString& r : rows(QStringLiteral(
                 "select NUM, REGLER, REST from LISTE_PAIEMENT_LIG where F_C='F' and "
                 "NUM_PAIEMENT=1 order by NUM"))) {
            const QStringList c = r.split(u'|');
            out << QStringLiteral("%1:%2/%3").arg(c[0], c[1], c[2]);
        }
        return out;
    }

    /// "NUM:REGLER/REST" of every supplier operation, by NUM.
    QStringList operations()
    {
        QStringList out;
        for (const QString& r : rows(QStringLiteral(
                 "select NUM, REGLER, REST from OPERATION where F_C='F' order by NUM"))) {
            const QStringList c = r.split(u'|');
            out << QStringLiteral("%1:%2/%3").arg(c[0], c[1], c[2]);
        }
        return out;
    }

    // 1 means validated and 0 open. It is read through c2, so it tells what was stored and not
    // what the allocation reported.
    int valide()
    {
        return c2
            ->scalar(QStringLiteral("select VALIDE from LISTE_PAIEMENT where F_C='F' and "
                                    "NUM_PAIEMENT=1"))
            ->toInt();
    }

    /// Every row of the three tables the allocation writes.
    QStringList snapshot()
    {
        // Selecting whole rows also catches a change in columns the tests do not name, such as
        // DATE_HEUR. The fixed order makes two snapshots equal exactly when the contents are,
        // whatever order the server would return rows in.
        return rows(QStringLiteral("select * from OPERATION order by F_C, NUM")) +
               rows(QStringLiteral("select * from LISTE_PAIEMENT order by F_C, NUM_PAIEMENT")) +
               rows(QStringLiteral("select * from LISTE_PAIEMENT_LIG order by F_C, "
                                   "NUM_PAIEMENT, NUM"));
    }

    // A new PaymentAllocation is made for each call, here as in revert(), so nothing held in the
    // object carries over from one step to the next and the outcome depends on the database and c1
    // alone.
    PaymentAllocation::Result validate()
    {
        return PaymentAllocation(*c1).validate(QStringLiteral("F"), 1);
    }
    PaymentAllocation::Result revert()
    {
        return PaymentAllocation(*c1).revert(QStringLiteral("F"), 1);
    }

    // Has to keep the same format and number of decimals as amountText(), or no expected line
    // would match one read back.
    static QString a(double v) { return QString::number(v, 'f', 4); }
    /// "num:regler/rest" with amounts in the read-back format.
    static QString r(int num, double regler, double rest)
    {
        return QStringLiteral("%1:%2/%3").arg(num).arg(a(regler), a(rest));
    }

private slots:
    // Qt Test calls init() before each data row, so the rule is in force for every row and not
    // just for the first test.
    void init() { orva::test::failOnWarnings(); }

    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        QVERIFY2(prepare(QStringLiteral("allocation"), &error), qPrintable(error));
        // Created once for the whole run, because the trigger in faultHalfWayLeavesEverything()
        // names it and Firebird refuses a trigger that names an unknown exception.
        sql(QStringLiteral("create exception TST_FAULT_EX 'injected fault'"));
    }

    // Calls exec directly, since sql() would turn the expected failure of the drop into a failed
    // test. Qt Test runs cleanup() after a failed test too.
    void cleanup()
    {
        // A trigger left by a failed fault-injection test must not spoil the next test; where
        // none was left the drop fails, as it may.
        (void)c2->exec(QStringLiteral("drop trigger TST_FAULT"));
    }

    void tenThousandths_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<qint64>("expected");
        // 0.57 and 1.13 times 10000 are a hair below the whole number in binary: truncation
        // would lose one ten-thousandth.
        QTest::newRow("0.57") << 0.57 << qint64(5700);
        QTest::newRow("1.13") << 1.13 << qint64(11300);
        QTest::newRow("-0.57") << -0.57 << qint64(-5700);
        QTest::newRow("2100.0001") << 2100.0001 << qint64(21000001);
        // 0.00005 is half a ten-thousandth and counts as 1, while 0.00004 is 0.4 of one and counts
        // as 0.
        QTest::newRow("half up") << 0.00005 << qint64(1);
        QTest::newRow("below half") << 0.00004 << qint64(0);
        QTest::newRow("zero") << 0.0 << qint64(0);
    }
    void tenThousandths()
    {
        QFETCH(double, amount);
        QFETCH(qint64, expected);
        QCOMPARE(toTenThousandths(amount), expected);
    }

    void spreadInMemory_data()
    {
        QTest::addColumn<QList<double>>("nets");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QList<double>>("regler");
        QTest::addColumn<QList<double>>("rest");
        QTest::addColumn<double>("left");
        // 1000 goes to the first line, the remaining 500 to the second, which keeps 300 open, and
        // the third gets nothing.
        QTest::newRow("partial second")
            << QList<double>{1000, 800, 300} << 1500.0 << QList<double>{1000, 500, 0}
            << QList<double>{0, 300, 300} << 0.0;
        // The amount is used up exactly at the end of a line, so the next one must get 0 and keep
        // its full 800.
        QTest::newRow("exact on a line stops")
            << QList<double>{1000, 800} << 1000.0 << QList<double>{1000, 0} << QList<double>{0, 800}
            << 0.0;
        // A negative line adds to what can still be shared: 500 - (-200) is 700, which goes to the
        // second line and leaves 100 of its 800 open.
        QTest::newRow("negative gives back")
            << QList<double>{-200, 800} << 500.0 << QList<double>{-200, 700}
            << QList<double>{0, 100} << 0.0;
        // spread() itself refuses nothing. It settles both lines for 1800 and returns the 300 it
        // could not place; turning down an excessive amount is left to validate().
        QTest::newRow("more than the lines")
            << QList<double>{1000, 800} << 2100.0 << QList<double>{1000, 800} << QList<double>{0, 0}
            << 300.0;
        // Cents that are not exact in binary: the shares must still add up to the amount.
        QTest::newRow("inexact cents")
            << QList<double>{0.57, 1.13, 0.57} << 1.70 << QList<double>{0.57, 1.13, 0}
            << QList<double>{0, 0, 0.57} << 0.0;
        QTest::newRow("zero") << QList<double>{10, 20} << 0.0 << QList<double>{0, 0}
                              << QList<double>{10, 20} << 0.0;
    }
    void spreadInMemory()
    {
        QFETCH(QList<double>, nets);
        QFETCH(double, amount);
        QFETCH(QList<double>, regler);
        QFETCH(QList<double>, rest);
        QFETCH(double, left);
        QList<SpreadLine> lines;
        for (int i = 0; i < nets.size(); ++i)
            lines << SpreadLine{i + 1, nets[i], 0, 0, false};
        // What is left comes back as a count of ten-thousandths, so the 300 of the "more than the
        // lines" row is 3000000 here.
        const qint64 l = spread(lines, toTenThousandths(amount));
        QCOMPARE(l, toTenThousandths(left));
        for (int i = 0; i < nets.size(); ++i) {
            // Compared as whole ten-thousandths, so a difference in the last binary digit of a
            // double does not matter but one ten-thousandth does.
            QCOMPARE(toTenThousandths(lines[i].regler), toTenThousandths(regler[i]));
            QCOMPARE(toTenThousandths(lines[i].rest), toTenThousandths(rest[i]));
        }
    }

    // The worked cases on lines A 1000, B 800, C 300 (added in that order). Steps are run
    // in order: "V<amount>" validates with that amount, "R" reverts, "PAYC" lets another
    // payment settle C in full before anything.
    void workedCases_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("lastMessage");
        QTest::addColumn<int>("valide");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("operations");

        // C gets no share, so validation deletes its line, while operation 3 itself stays
        // untouched at 0 settled and 300 open.
        QTest::newRow("1500") << "V1500" << QString() << 1
                              << QStringList{r(1, 1000, 0), r(2, 500, 300)}
                              << QStringList{r(1, 1000, 0), r(2, 500, 300), r(3, 0, 300)};
        // 2200 is 100 more than the 2100 of the three lines. The refusal comes before any write,
        // so the lines still hold the nulls they were inserted with.
        QTest::newRow("2200 refused")
            << "V2200"
            << QStringLiteral("Payement Supperieur : le montant 2 200.00 dépasse de 100.00 le "
                              "total des factures, 2 100.00.")
            << 0 << QStringList{"1:-/-", "2:-/-", "3:-/-"}
            << QStringList{r(1, 0, 1000), r(2, 0, 800), r(3, 0, 300)};
        QTest::newRow("2100") << "V2100" << QString() << 1
                              << QStringList{r(1, 1000, 0), r(2, 800, 0), r(3, 300, 0)}
                              << QStringList{r(1, 1000, 0), r(2, 800, 0), r(3, 300, 0)};
        // Reverting gives the operations their money back but leaves the amounts on the lines as
        // validation wrote them. The deleted line of C does not come back either.
        QTest::newRow("revert after 1500")
            << "V1500 R" << QString() << 0 << QStringList{r(1, 1000, 0), r(2, 500, 300)}
            << QStringList{r(1, 0, 1000), r(2, 0, 800), r(3, 0, 300)};
        // The second validation starts again from what the lines have to pay, not from the earlier
        // shares: 1200 gives 1000 to A and 200 to B, so 600 of B's 800 stays open.
        QTest::newRow("revalidate 1200")
            << "V1500 R V1200" << QString() << 1 << QStringList{r(1, 1000, 0), r(2, 200, 600)}
            << QStringList{r(1, 1000, 0), r(2, 200, 600), r(3, 0, 300)};
        // The amount is accepted although C can no longer take its 300: it is measured against the
        // 2100 of the lines before the purge. The 300 shown as settled on operation 3 comes from
        // PAYC, not from this payment.
        QTest::newRow("purge: C paid elsewhere")
            << "PAYC V2100" << QString() << 1 << QStringList{r(1, 1000, 0), r(2, 800, 0)}
            << QStringList{r(1, 1000, 0), r(2, 800, 0), r(3, 300, 0)};
    }
    void workedCases()
    {
        QFETCH(QString, steps);
        QFETCH(QString, lastMessage);
        QFETCH(int, valide);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, operations);
        // The 0 is a placeholder that a "V" step replaces. Rows and lines are built once, so later
        // steps work on what the earlier ones left.
        abc(0.0);
        PaymentAllocation::Result res;
        for (const QString& step : steps.split(u' ')) {
            if (step == u"PAYC") {
                sql(QStringLiteral("update OPERATION set REGLER=300, REST=0 where F_C='F' and "
                                   "NUM=3"));
            } else if (step == u"R") {
                res = revert();
                QCOMPARE(res.outcome, Outcome::Reverted);
            } else {
                // Drops the leading "V", so "V1500" validates 1500.
                setAmount(step.mid(1).toDouble());
                res = validate();
            }
        }
        QCOMPARE(res.message, lastMessage);
        // The outcome is derived from the other columns: a message means Refused, otherwise VALIDE
        // tells whether the last step was a validation or a revert.
        QCOMPARE(res.outcome, lastMessage.isEmpty()
                                  ? (valide ? Outcome::Validated : Outcome::Reverted)
                                  : Outcome::Refused);
        // The fetched columns lines, operations and valide hide the methods of the same name,
        // hence the this-> on the calls.
        QCOMPARE(this->valide(), valide);
        QCOMPARE(this->lines(), lines);
        QCOMPARE(this->operations(), operations);
        if (valide) {
            // Validation stamps the payment with the current time. Two minutes of leeway allow for
            // the time that passes before the check, and the fixture's single payment makes a
            // where clause unnecessary.
            const QDateTime stamp =
                c2->scalar(QStringLiteral("select DATE_HEUR from LISTE_PAIEMENT"))->toDateTime();
            QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 120);
        }
    }

    // The preview is validation's decision without the writes: what it shows for each line
    // is what validation then stores, and it leaves every row as it was.
    void previewEqualsValidation_data()
    {
        // The setup column names a change made after the fixture: PAYC settles C elsewhere, DATEB
        // moves B's date, GONEB turns B into a customer operation. An empty one leaves the rows
        // alone.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QStringList>("shown"); // num:regler/rest, "-" for a removed line
        QTest::addColumn<double>("unallocated");
        QTest::addColumn<QString>("message");
        QTest::newRow("1500") << "" << 1500.0 << QStringList{r(1, 1000, 0), r(2, 500, 300), "3:-"}
                              << 0.0 << QString();
        QTest::newRow("2100") << "" << 2100.0
                              << QStringList{r(1, 1000, 0), r(2, 800, 0), r(3, 300, 0)} << 0.0
                              << QString();
        QTest::newRow("1200") << "" << 1200.0 << QStringList{r(1, 1000, 0), r(2, 200, 600), "3:-"}
                              << 0.0 << QString();
        QTest::newRow("2200 refused")
            << "" << 2200.0 << QStringList() << 0.0
            << QStringLiteral("Payement Supperieur : le montant 2 200.00 dépasse de 100.00 le "
                              "total des factures, 2 100.00.");
        // The 2100 meets lines of 2100 and is accepted, but C is purged. A and B take 1800, and
        // the remaining 300 is reported as unallocated.
        QTest::newRow("C paid elsewhere: 300 unallocated")
            << "PAYC" << 2100.0 << QStringList{r(1, 1000, 0), r(2, 800, 0), "3:-"} << 300.0
            << QString();
        // B no longer matches its line, so C moves up: 1500 less 1000 for A and 300 for C leaves
        // 200 with no line to go to.
        QTest::newRow("B's date changed")
            << "DATEB" << 1500.0 << QStringList{r(1, 1000, 0), "2:-", r(3, 300, 0)} << 200.0
            << QString();
        // The operations are read in one statement for all lines: one that is gone must not
        // be matched to the customer operation of the same number.
        QTest::newRow("B gone, a customer operation numbered 2")
            << "GONEB" << 1500.0 << QStringList{r(1, 1000, 0), "2:-", r(3, 300, 0)} << 200.0
            << QString();
        // No line gets a share, so the preview shows the three as removed, just as validation
        // deletes them.
        QTest::newRow("zero") << "" << 0.0 << QStringList{"1:-", "2:-", "3:-"} << 0.0 << QString();
    }
    void previewEqualsValidation()
    {
        QFETCH(QString, setup);
        QFETCH(double, amount);
        QFETCH(QStringList, shown);
        QFETCH(double, unallocated);
        QFETCH(QString, message);
        abc(amount);
        if (setup == u"PAYC")
            sql(QStringLiteral("update OPERATION set REGLER=300, REST=0 where F_C='F' and NUM=3"));
        if (setup == u"DATEB")
            sql(QStringLiteral("update OPERATION set DATEP='2026-05-05' where F_C='F' and NUM=2"));
        if (setup == u"GONEB")
            sql(QStringLiteral("update OPERATION set F_C='C' where F_C='F' and NUM=2"));
        // Taken after the setup, so that the comparison shows what the preview alone did to the
        // rows.
        const QStringList before = snapshot();
        PaymentAllocation::Preview p;
        const auto res = PaymentAllocation(*c1).preview(QStringLiteral("F"), 1, &p);
        QCOMPARE(snapshot(), before);
        QCOMPARE(res.message, message);
        // On a refusal there are no lines to compare. What counts is that validation turns the
        // payment down with the very same sentence.
        if (!message.isEmpty()) {
            QCOMPARE(res.outcome, Outcome::Refused);
            QCOMPARE(validate().message, message);
            return;
        }
        QStringList got;
        QStringList kept;
        for (const auto& l : std::as_const(p.lines)) {
            // A purged line is exempt from the document check, since its operation may be gone, as
            // it is with GONEB.
            QVERIFY(l.purged || l.document == QStringLiteral("FA-%1").arg(l.num));
            // Either flag means that validation will not keep the line, so both show as "-" and
            // stay out of the list compared with the stored lines.
            const bool removed = l.purged || l.dropped;
            got << (removed ? QStringLiteral("%1:-").arg(l.num) : r(l.num, l.regler, l.rest));
            if (!removed)
                kept << r(l.num, l.regler, l.rest);
        }
        QCOMPARE(got, shown);
        QCOMPARE(toTenThousandths(p.unallocated), toTenThousandths(unallocated));
        QCOMPARE(toTenThousandths(p.amount), toTenThousandths(amount));

        // Validation has to come after the preview, which refuses a payment already validated.
        // kept follows the preview's order and lines() the numbers; the two agree because abc()
        // adds the lines as 1, 2, 3.
        QCOMPARE(validate().outcome, Outcome::Validated);
        QCOMPARE(lines(), kept);
        // What the operations received is the amount less the unallocated part.
        const double settled =
            c2->scalar(QStringLiteral("select sum(L.REGLER) from LISTE_PAIEMENT_LIG L"))
                ->toDouble();
        // With PAYC this is 1800 = 2100 - 300. The sum runs over the lines, because operation 3
        // also carries 300 settled by someone else. With amount zero no line is left, the sum is
        // null and reads as 0.
        QCOMPARE(toTenThousandths(settled), toTenThousandths(amount - unallocated));
    }

    // The preview refuses what validation would refuse: a payment that is already validated, and
    // number 99, which does not exist. The missing payment must not leave lines in the result
    // either.
    void previewOfValidatedOrMissingPayment()
    {
        abc(1500.0);
        QCOMPARE(validate().outcome, Outcome::Validated);
        PaymentAllocation::Preview p;
        auto res = PaymentAllocation(*c1).preview(QStringLiteral("F"), 1, &p);
        QCOMPARE(res.outcome, Outcome::Refused);
        QCOMPARE(res.message, PaymentAllocation::alreadyValidatedMessage());
        res = PaymentAllocation(*c1).preview(QStringLiteral("F"), 99, &p);
        QCOMPARE(res.outcome, Outcome::Refused);
        QVERIFY(p.lines.isEmpty());
    }

    void amountAgainstTotal_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::newRow("equal") << 2100.0 << true << QString();
        // The amounts are told apart in the sentence too, below the cent.
        QTest::newRow("one ten-thousandth more")
            << 2100.0001 << false
            << QStringLiteral("Payement Supperieur : le montant 2 100.0001 dépasse de 0.0001 le "
                              "total des factures, 2 100.00.");
        // C gets 299.9999 and keeps 0.0001 open, so the three lines remain and the test can expect
        // a count of 3 for both accepted rows.
        QTest::newRow("one ten-thousandth less") << 2099.9999 << true << QString();
    }
    void amountAgainstTotal()
    {
        QFETCH(double, amount);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        abc(amount);
        const QStringList before = snapshot();
        const auto res = validate();
        if (!accepted) {
            QCOMPARE(res.outcome, Outcome::Refused);
            QCOMPARE(res.message, message);
            QCOMPARE(snapshot(), before);
            return;
        }
        QCOMPARE(res.outcome, Outcome::Validated);
        QCOMPARE(lines().size(), 3);
        // Whatever was accepted is exactly what the operations received.
        const double settled =
            c2->scalar(QStringLiteral("select sum(REGLER) from OPERATION"))->toDouble();
        // The operations start with nothing settled and no other payment touches them, so their
        // sum must equal the amount to the ten-thousandth.
        QCOMPARE(toTenThousandths(settled), toTenThousandths(amount));
    }

    // Amounts stored by another SQL client or an older version, on lines A 1000, B 800,
    // C 300 and a payment of 1500: what cannot be counted in ten-thousandths is refused
    // by name before anything is written; the cap itself and negative documents pass.
    void amountsStoredByAnotherPath_data()
    {
        QTest::addColumn<QString>("change"); // statements separated by ";"
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("operations"); // when validated
        const QString cap = QString::number(Amount::kMaxAmount, 'f', 4);
        // Operation and line are changed together. If they differed, the payment could be refused
        // for a stale remainder and the check on the amount itself would not be what the row
        // tests.
        const QString bigB =
            QStringLiteral("update OPERATION set TOTAL_TTC=%1, REST=%1 where NUM=2;"
                           "update LISTE_PAIEMENT_LIG set NET_A_PAYER_REST=%1 where NUM=2");
        const QString beyond = QStringLiteral(" dépasse le plus grand montant accepté "
                                              "(900 719 925 474).");
        const QString decimals =
            QStringLiteral(" a plus de quatre décimales : corrigez-le avant de valider.");

        QTest::newRow("payment with five decimals")
            << "update LISTE_PAIEMENT set MONTANT_PAIEMENT=1500.00005"
            << "Le montant du paiement N° 1 (1 500.00005)" + decimals << "A6" << QStringList();
        QTest::newRow("payment of 9e14")
            << "update LISTE_PAIEMENT set MONTANT_PAIEMENT=9e14"
            << "Le montant du paiement N° 1 (900 000 000 000 000.00)" + beyond << "A6"
            << QStringList();
        QTest::newRow("payment of 1e15")
            << "update LISTE_PAIEMENT set MONTANT_PAIEMENT=1e15"
            << "Le montant du paiement N° 1 (1 000 000 000 000 000.00)" + beyond << "A6"
            << QStringList();
        QTest::newRow("negative payment") << "update LISTE_PAIEMENT set MONTANT_PAIEMENT=-100"
                                          << "Le montant du paiement N° 1 (-100.00) est négatif."
                                          << "A6" << QStringList();
        // The lines now add up to 2100.00005 and the payment is 2100.0001. The expected sentence
        // is the one about decimals, not the one about exceeding the total.
        QTest::newRow("document with five decimals")
            << bigB.arg(QStringLiteral("800.00005")) +
                   ";update LISTE_PAIEMENT set MONTANT_PAIEMENT=2100.0001"
            << "Le reste à payer du document N° FA-2 (800.00005)" + decimals << "" << QStringList();
        QTest::newRow("document of 9e14")
            << bigB.arg(QStringLiteral("9e14"))
            << "Le reste à payer du document N° FA-2 (900 000 000 000 000.00)" + beyond << ""
            << QStringList();
        QTest::newRow("document of 1e15")
            << bigB.arg(QStringLiteral("1e15"))
            << "Le reste à payer du document N° FA-2 (1 000 000 000 000 000.00)" + beyond << ""
            << QStringList();
        // Rounded, 800.00004 is the same 8000000 ten-thousandths as the 800 on the line, so a
        // comparison of rounded values would miss the change. The remainder is refused for its
        // decimals instead.
        QTest::newRow("remainder changed to five decimals")
            << "update OPERATION set TOTAL_TTC=800.00004, REST=800.00004 where NUM=2"
            << "Le reste à payer du document N° FA-2 (800.00004)" + decimals << "" << QStringList();
        // REST stays at 800 and still agrees with the line. The part already settled is checked as
        // well, because validation adds the new share to it.
        QTest::newRow("settled part with five decimals")
            << "update OPERATION set TOTAL_TTC=900.00005, REGLER=100.00005 where NUM=2"
            << "Le montant réglé du document N° FA-2 (100.00005)" + decimals << "" << QStringList();
        // A gives back 300, so 500 becomes 800, which settles B exactly and leaves nothing for C.
        QTest::newRow("negative document")
            << "update OPERATION set TOTAL_TTC=-300, REST=-300 where NUM=1;"
               "update LISTE_PAIEMENT_LIG set NET_A_PAYER_REST=-300 where NUM=1;"
               "update LISTE_PAIEMENT set MONTANT_PAIEMENT=500"
            << ""
            << "" << QStringList{r(1, -300, 0), r(2, 800, 0), r(3, 0, 300)};
        // The limit applies to single amounts, not to their total: the lines add up to the cap
        // plus 1100 and are still accepted. A takes the whole payment and B and C get nothing.
        QTest::newRow("exactly the cap")
            << QStringLiteral("update OPERATION set TOTAL_TTC=%1, REST=%1 where NUM=1;"
                              "update LISTE_PAIEMENT_LIG set NET_A_PAYER_REST=%1 where NUM=1;"
                              "update LISTE_PAIEMENT set MONTANT_PAIEMENT=%1")
                   .arg(cap)
            << ""
            << "" << QStringList{r(1, Amount::kMaxAmount, 0), r(2, 0, 800), r(3, 0, 300)};
    }
    void amountsStoredByAnotherPath()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QFETCH(QStringList, operations);
        abc(1500.0);
        for (const QString& statement : change.split(u';'))
            sql(statement);
        // Taken before both the preview and the validation, so for a refused row the last
        // comparison proves that neither of them wrote.
        const QStringList before = snapshot();
        PaymentAllocation::Preview preview;
        // Runs before validate(), because a validated payment would be refused here for being
        // validated.
        const auto looked = PaymentAllocation(*c1).preview(QStringLiteral("F"), 1, &preview);
        const auto res = validate();
        if (message.isEmpty()) {
            QCOMPARE(res.outcome, Outcome::Validated);
            QCOMPARE(looked.outcome, Outcome::Validated);
            QCOMPARE(valide(), 1);
            QCOMPARE(this->operations(), operations);
            return;
        }
        QCOMPARE(res.outcome, Outcome::Refused);
        QCOMPARE(res.message, message);
        // A wrong payment amount points to A6, the same focus as a missing one. A wrong document
        // gives an empty focus.
        QCOMPARE(res.focus, focus);
        QCOMPARE(looked.message, message); // the preview refuses alike
        QCOMPARE(snapshot(), before);
    }

    // An amount of 0 is a valid entry, unlike the null refused by the "no amount" row. The three
    // lines are deleted for lack of a share, yet the payment is closed and the operations stay as
    // they were.
    void zeroAmountValidatesWithoutLines()
    {
        abc(0.0);
        const auto res = validate();
        QCOMPARE(res.outcome, Outcome::Validated);
        QCOMPARE(valide(), 1);
        QCOMPARE(lines(), QStringList());
        QCOMPARE(operations(), (QStringList{r(1, 0, 1000), r(2, 0, 800), r(3, 0, 300)}));
    }

    // The same figures as "negative gives back", but stored: 500 plus the 200 given back is 700
    // for the second operation, which keeps 100 open.
    void negativeRemainderIsSettledInFull()
    {
        fixture({{1, -200}, {2, 800}}, 500.0, {1, 2});
        QCOMPARE(validate().outcome, Outcome::Validated);
        QCOMPARE(lines(), (QStringList{r(1, -200, 0), r(2, 700, 100)}));
        QCOMPARE(operations(), (QStringList{r(1, -200, 0), r(2, 700, 100)}));
    }

    void operationWhoseDateChanged()
    {
        abc(1500.0);
        sql(QStringLiteral("update OPERATION set DATEP='2026-05-05' where F_C='F' and NUM=2"));
        QCOMPARE(validate().outcome, Outcome::Validated);
        // B's line is purged; C takes what B would have; 200 is left unallocated.
        QCOMPARE(lines(), (QStringList{r(1, 1000, 0), r(3, 300, 0)}));
        QCOMPARE(operations(), (QStringList{r(1, 1000, 0), r(2, 0, 800), r(3, 300, 0)}));

        // Revert skips an operation that no longer matches its line.
        sql(QStringLiteral("update OPERATION set DATEP='2026-05-05' where F_C='F' and NUM=1"));
        QCOMPARE(revert().outcome, Outcome::Reverted);
        // Operation 1 keeps its 1000 because its date no longer matches the line, and operation 2
        // had received nothing. Operation 3 alone gets its 300 back, and the payment is open again
        // all the same.
        QCOMPARE(operations(), (QStringList{r(1, 1000, 0), r(2, 0, 800), r(3, 0, 300)}));
        QCOMPARE(valide(), 0);
    }

    // Number, side and date still agree for operation 1, so the partner code alone makes its line
    // go. The 1100 then fits B and C exactly, 800 + 300, with nothing unallocated.
    void operationOfAnotherPartnerIsNotMatched()
    {
        abc(1100.0);
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 2, "
                           "'BETA')"));
        sql(QStringLiteral("update OPERATION set CODE=2 where F_C='F' and NUM=1"));
        QCOMPARE(validate().outcome, Outcome::Validated);
        QCOMPARE(lines(), (QStringList{r(2, 800, 0), r(3, 300, 0)}));
        QCOMPARE(operations(), (QStringList{r(1, 0, 1000), r(2, 800, 0), r(3, 300, 0)}));
    }

    // Validating 0 leaves a payment without lines, and reverting it has no operation to change. It
    // must still reopen the payment, and leaves the time stamp of the validation in place.
    void revertWithoutLines()
    {
        abc(0.0);
        QCOMPARE(validate().outcome, Outcome::Validated);
        QCOMPARE(lines(), QStringList());
        const QStringList ops = operations();
        const QVariant stamp =
            c2->scalar(QStringLiteral("select DATE_HEUR from LISTE_PAIEMENT")).value();
        QCOMPARE(revert().outcome, Outcome::Reverted);
        QCOMPARE(valide(), 0);
        QCOMPARE(operations(), ops);
        QCOMPARE(c2->scalar(QStringLiteral("select DATE_HEUR from LISTE_PAIEMENT")).value(), stamp);
    }

    void validateRevertValidateIsStable()
    {
        // 2 and 4 take 800.35 + 99.99 = 900.34, which leaves 832.99 of the 1733.33 for 1 and
        // nothing for 3. Cents like these would show any drift when the amounts are subtracted and
        // added again.
        fixture({{1, 1000.10}, {2, 800.35}, {3, 300.07}, {4, 99.99}}, 1733.33, {2, 4, 1, 3});
        QCOMPARE(validate().outcome, Outcome::Validated);
        const QStringList ops = rows(QStringLiteral("select * from OPERATION order by NUM"));
        const QStringList lns = lines();
        QCOMPARE(revert().outcome, Outcome::Reverted);
        QCOMPARE(validate().outcome, Outcome::Validated);
        QCOMPARE(rows(QStringLiteral("select * from OPERATION order by NUM")), ops);
        QCOMPARE(lines(), lns);
        // Lines are spread in the order they were added: 2, 4, then 1 takes the rest.
        QCOMPARE(lns, (QStringList{r(1, 832.99, 167.11), r(2, 800.35, 0), r(4, 99.99, 0)}));
    }

    void refusedChecksWriteNothing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no date") << "update LISTE_PAIEMENT set DATEP=null"
                                 << "Saisie la date"
                                 << "A1";
        QTest::newRow("no partner") << "update LISTE_PAIEMENT set CODE=null"
                                    << "Saisie le Fournisseur"
                                    << "A2";
        // Code 9 exists as a customer but not as a supplier, so a lookup that ignored F_C would
        // wrongly accept it.
        QTest::newRow("partner of the other side only") << "update LISTE_PAIEMENT set CODE=9"
                                                        << "Saisie le Fournisseur"
                                                        << "A2";
        QTest::newRow("no account") << "update LISTE_PAIEMENT set COMPTE=''"
                                    << "Saisie le Compte"
                                    << "A3";
        // The only row here with an empty focus: the missing lines are not tied to one entry
        // field.
        QTest::newRow("no line") << "delete from LISTE_PAIEMENT_LIG"
                                 << "Saisie les Facture"
                                 << "";
        QTest::newRow("no amount") << "update LISTE_PAIEMENT set MONTANT_PAIEMENT=null"
                                   << "Saisie le Montant"
                                   << "A6";
        // With two entries missing, the first check decides: the message and focus are those of
        // the date, not of the partner.
        QTest::newRow("date before partner") << "update LISTE_PAIEMENT set DATEP=null, CODE=null"
                                             << "Saisie la date"
                                             << "A1";
    }
    void refusedChecksWriteNothing()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        abc(1500.0);
        // Added for all rows, though only "partner of the other side only" uses it. It comes
        // before the snapshot, so it does not count as a change.
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('C', 9, "
                           "'CLIENT NEUF')"));
        sql(change);
        const QStringList before = snapshot();
        const auto res = validate();
        QCOMPARE(res.outcome, Outcome::Refused);
        QCOMPARE(res.message, message);
        QCOMPARE(res.focus, focus);
        QCOMPARE(snapshot(), before);
    }

    // Both directions are guarded by the payment's state. Without that, a second validation would
    // settle the operations twice and a second revert would give the money back twice. The
    // snapshots show that the refused call leaves even the time stamp alone.
    void validatingTwiceIsRefused()
    {
        abc(1500.0);
        QCOMPARE(validate().outcome, Outcome::Validated);
        const QStringList after = snapshot();
        QCOMPARE(validate().outcome, Outcome::Refused);
        QCOMPARE(snapshot(), after);
        QCOMPARE(revert().outcome, Outcome::Reverted);
        const QStringList reverted = snapshot();
        QCOMPARE(revert().outcome, Outcome::Refused);
        QCOMPARE(snapshot(), reverted);
    }

    // A fault raised by the database on one operation update, half-way through.
    void faultHalfWayLeavesEverything_data()
    {
        QTest::addColumn<bool>("onRevert");
        QTest::addColumn<int>("faultyNum");
        // When operation 2 fails, operation 1 has already been updated in the same run, so there
        // is work to undo. The row for operation 1 fails on the very first update.
        QTest::newRow("validate, second operation") << false << 2;
        QTest::newRow("validate, first operation") << false << 1;
        QTest::newRow("revert, second operation") << true << 2;
    }
    void faultHalfWayLeavesEverything()
    {
        QFETCH(bool, onRevert);
        QFETCH(int, faultyNum);
        // 2100 gives each of the three operations a share. With a smaller amount the operation
        // that carries the fault might not be updated, and nothing would fail.
        abc(2100.0);
        if (onRevert)
            QCOMPARE(validate().outcome, Outcome::Validated);
        // Created after the preparatory validation of the revert row, which updates the same
        // operation and would otherwise be the call that fails.
        sql(QStringLiteral("create or alter trigger TST_FAULT for OPERATION before update as "
                           "begin if (new.NUM = %1) then exception TST_FAULT_EX; end")
                .arg(faultyNum));
        const QStringList before = snapshot();
        const auto res = onRevert ? revert() : validate();
        QCOMPARE(res.outcome, Outcome::Failed);
        QCOMPARE(res.message, QStringLiteral("Erreur"));
        // The user gets the short message, while the text raised by the database is kept apart in
        // detail.
        QVERIFY2(res.detail.contains(QStringLiteral("injected fault")), qPrintable(res.detail));
        // The whole run is one unit: operations, lines and payment are back as they were. A
        // transaction left open on c1 would also get in the way of the next call.
        QCOMPARE(snapshot(), before);
        QVERIFY(!c1->inTransaction());
        // The connection is usable again once the fault is gone.
        sql(QStringLiteral("drop trigger TST_FAULT"));
        // Repeats the very call that failed, on the same rows, which works only if the failure
        // left neither a partial change nor a blocked connection.
        QCOMPARE((onRevert ? revert() : validate()).outcome,
                 onRevert ? Outcome::Reverted : Outcome::Validated);
    }

    void staleRemainderIsRefused_data()
    {
        QTest::addColumn<bool>("alsoPayC");
        QTest::newRow("B partly paid elsewhere") << false;
        QTest::newRow("and C fully paid elsewhere") << true;
    }
    // B still has 700 open, enough for the 500 it would get, but its line says 800, so the payment
    // is refused. A remainder of 0 is treated differently: alone it leads to the purge of the
    // line, as PAYC shows.
    void staleRemainderIsRefused()
    {
        QFETCH(bool, alsoPayC);
        abc(1500.0);
        sql(QStringLiteral("update OPERATION set REGLER=100, REST=700 where NUM=2"));
        if (alsoPayC)
            sql(QStringLiteral("update OPERATION set REGLER=300, REST=0 where NUM=3"));
        const QStringList before = snapshot();
        const auto res = validate();
        QCOMPARE(res.outcome, Outcome::Refused);
        // The sentence must name the document to correct, and must not name A, whose line still
        // agrees with its operation.
        QVERIFY2(res.message.contains(QStringLiteral("FA-2")), qPrintable(res.message));
        QVERIFY(!res.message.contains(QStringLiteral("FA-1")));
        // Not even the purge is kept: the user removes the line and adds it again.
        QCOMPARE(snapshot(), before);
    }

    // Unlike a refusal, this outcome keeps its deletions: the three settled operations lose their
    // lines for good. Unlike an amount of 0, which closes the payment without lines, the 500 has
    // found nothing to settle, so the payment stays open.
    void purgeLeavingNoLineKeepsThePaymentOpen()
    {
        abc(500.0);
        sql(QStringLiteral("update OPERATION set REGLER=TOTAL_TTC, REST=0"));
        const auto res = validate();
        QCOMPARE(res.outcome, Outcome::NothingLeft);
        QVERIFY(res.message.isEmpty());
        QCOMPARE(valide(), 0);
        QCOMPARE(lines(), QStringList());
        QCOMPARE(operations(), (QStringList{r(1, 1000, 0), r(2, 800, 0), r(3, 300, 0)}));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included here, after
// the class is complete.
ORVA_TEST_GUILESS_MAIN(TestAllocation)
#include "tst_allocation.moc"
