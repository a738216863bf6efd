// Partner statement, aged balances, allocation preview and the home tab's figures over
// 100,000 operations of 2,000 suppliers, each against a bare SQL aggregate of the same
// numbers measured in the same run (client library, no DataSet, no rules).
#include "BenchUtil.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "LedgerRules.h"
#include "PaymentAllocation.h"
#include "TestServer.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTextStream>

using namespace orva;
using namespace orva::bench;

namespace {

/// Runs a query through the client library and reads every value of every row.
double bareMs(data::Connection& c, const QString& sql)
{
    return medianMs(5, [&] {
        QSqlQuery q(c.db());
        q.setForwardOnly(true);
        q.exec(sql);
        while (q.next())
            (void)q.value(0);
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    auto conns = benchDatabase(QStringLiteral("bench_ledger"), 1, out);
    if (conns.empty())
        return 1;
    data::Connection& c = *conns[0];
    if (!fillSide(c, QStringLiteral("F"), 2000, 100000, 200)) {
        out << "Cannot fill the database" << Qt::endl;
        return 1;
    }
    // One validated payment per tenth operation, settling its 200 thirty days after the
    // document; and payment 200000, not validated, over the 50 operations of supplier 7,
    // for the preview.
    QString error;
    if (!c.exec(QStringLiteral(
                    "execute block as declare i integer = 10; begin\n"
                    "  while (i <= 100000) do begin\n"
                    "    insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, COMPTE,\n"
                    "      MONTANT_PAIEMENT, VALIDE, UTILISATEUR)\n"
                    "    select F_C, NUM, CODE, dateadd(30 day to DATEP), 'BNA', 200, 1, 'admin'\n"
                    "    from OPERATION\n"
                    "    where F_C='F' and NUM=:i;\n"
                    "    insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP,\n"
                    "      NET_A_PAYER_REST, REGLER, REST)\n"
                    "    select F_C, NUM, NUM, DATEP, TOTAL_TTC, 200, REST from OPERATION\n"
                    "    where F_C='F' and NUM=:i;\n"
                    "    i = i + 10;\n"
                    "  end\n"
                    "  insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, COMPTE,\n"
                    "    MONTANT_PAIEMENT, VALIDE, UTILISATEUR)\n"
                    "    values ('F', 200000, 7, current_date, 'BNA', 30000, 0, 'admin');\n"
                    "  insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP,\n"
                    "    NET_A_PAYER_REST) select F_C, 200000, NUM, DATEP, REST from OPERATION\n"
                    "    where F_C='F' and CODE=7;\n"
                    "end"))
             .ok(&error)) {
        out << "Cannot add the payments: " << error << Qt::endl;
        return 1;
    }
    out << "Filled 100,000 purchases of 2,000 suppliers, 10,000 validated payments" << Qt::endl;
    out << "figure                          ledger ms   bare SQL ms   ratio" << Qt::endl;
    auto report = [&](const char* name, double ms, double bare) {
        out << QString::fromLatin1(name).leftJustified(32)
            << QString::number(ms, 'f', 1).rightJustified(9)
            << QString::number(bare, 'f', 1).rightJustified(14)
            << QString::number(ms / qMax(bare, 0.001), 'f', 2).rightJustified(8) << Qt::endl;
    };

    // 1. Statement of supplier 7 over two years: figures and rows as the window opens them.
    const QDate from(2025, 1, 1), to(2026, 12, 31);
    data::DataSet statement(&c);
    statement.setSql(ledger::statementSql());
    int rows = 0;
    const double st = medianMs(5, [&] {
        ledger::StatementTotals totals;
        (void)ledger::statementTotals(c, QStringLiteral("F"), 7, from, to, &totals);
        statement.close();
        ledger::setParams(
            statement, ledger::statementParams(QStringLiteral("F"), 7, from, to, totals.opening));
        (void)statement.open();
        rows = statement.rowCount();
    });
    report("statement (supplier 7)", st,
           bareMs(c, QStringLiteral("select sum(TOTAL_TTC), (select sum(L.REGLER) from "
                                    "LISTE_PAIEMENT P join LISTE_PAIEMENT_LIG L on "
                                    "L.F_C=P.F_C and L.NUM_PAIEMENT=P.NUM_PAIEMENT where "
                                    "P.F_C='F' and P.CODE=7 and P.VALIDE=1) from OPERATION "
                                    "where F_C='F' and CODE=7")));
    out << "  rows: " << rows << Qt::endl;

    // 2. Aged balance of the suppliers, shown in its grid: after every document and
    // payment, and at a past date where documents are left out and payments given back.
    data::DataSet aged(&c);
    aged.setSql(ledger::agedBalanceSql());
    DataGrid grid;
    grid.setDataSet(&aged);
    grid.resize(1000, 600);
    grid.show();
    for (const QDate& asOf : {to, QDate(2025, 12, 31)}) {
        const double ab = medianMs(5, [&] {
            aged.close();
            ledger::setParams(aged, ledger::agedBalanceParams(QStringLiteral("F"), asOf));
            (void)aged.open();
            (void)grid.footerValue(QStringLiteral("TOTAL"));
            QCoreApplication::processEvents();
        });
        // What was due at the date, per document, then per partner.
        const QString d = asOf.toString(QStringLiteral("''yyyy-MM-dd''"));
        const QString bare =
            QStringLiteral(
                "select CODE, sum(REST) from (select CODE, NUM, sum(REST) as REST from (\n"
                "select CODE, NUM, REST from OPERATION where F_C='F' and DATEP <= %1\n"
                "union all\n"
                "select O.CODE, O.NUM, L.REGLER from LISTE_PAIEMENT P join LISTE_PAIEMENT_LIG L "
                "on L.F_C=P.F_C and L.NUM_PAIEMENT=P.NUM_PAIEMENT join OPERATION O on "
                "O.F_C=L.F_C and O.NUM=L.NUM where P.F_C='F' and P.VALIDE=1 and P.DATEP > %1 "
                "and O.DATEP <= %1\n"
                ") group by CODE, NUM having sum(REST) <> 0) group by CODE")
                .arg(d);
        report(qPrintable(QStringLiteral("aged balance at %1").arg(asOf.toString("dd/MM/yyyy"))),
               ab, bareMs(c, bare));
        double due = 0;
        for (int r = 0; r < aged.rowCount(); ++r)
            due += aged.value(r, QStringLiteral("TOTAL")).toDouble();
        out << "  partners: " << aged.rowCount() << ", due " << QString::number(due, 'f', 2)
            << Qt::endl;
    }

    // 3. Allocation preview of a payment of 50 lines.
    payments::PaymentAllocation allocation(c);
    payments::PaymentAllocation::Preview preview;
    const double pv =
        medianMs(5, [&] { (void)allocation.preview(QStringLiteral("F"), 200000, &preview); });
    report("allocation preview (50 lines)", pv,
           bareMs(c, QStringLiteral("select L.NUM, L.NET_A_PAYER_REST, O.REST from "
                                    "LISTE_PAIEMENT_LIG L join OPERATION O on O.F_C=L.F_C and "
                                    "O.NUM=L.NUM where L.F_C='F' and L.NUM_PAIEMENT=200000")));
    out << "  lines: " << preview.lines.size() << ", unallocated " << preview.unallocated
        << Qt::endl;

    // 4. Home tab: totals, this month, twelve months, the ten oldest of each side.
    data::DataSet oldF(&c), oldC(&c);
    for (data::DataSet* ds : {&oldF, &oldC})
        ds->setSql(ledger::oldestUnpaidSql());
    oldF.setParam(QStringLiteral("F_C"), QStringLiteral("F"));
    oldC.setParam(QStringLiteral("F_C"), QStringLiteral("C"));
    const double db = medianMs(5, [&] {
        ledger::Dashboard d;
        (void)ledger::loadDashboard(c, QDate(2026, 12, 15), &d);
        for (data::DataSet* ds : {&oldF, &oldC}) {
            ds->close();
            (void)ds->open();
        }
    });
    report("home tab figures", db,
           bareMs(c, QStringLiteral("select F_C, sum(REST), sum(TOTAL_TTC) from OPERATION "
                                    "group by F_C")));
    out << "target: each under 1000 ms" << Qt::endl;
    return 0;
}
