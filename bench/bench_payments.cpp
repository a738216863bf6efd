// Validating a 500-line supplier payment when the side holds 1,000 operations and then
// 100,000: the cost must follow the lines, not the size of the side.
#include "BenchUtil.h"
#include "Connection.h"
#include "PaymentAllocation.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace orva;
using namespace orva::bench;

namespace {

constexpr int kLines = 500;

bool run(data::Connection& c, const QString& sql)
{
    QString error;
    if (!c.exec(sql, {}, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

/// Adds supplier operations first..last; the first kLines belong to partner 1.
bool addOperations(data::Connection& c, int first, int last)
{
    return run(c, QStringLiteral(
                      "execute block as\n"
                      "declare i integer = %1;\n"
                      "begin\n"
                      "  while (i <= %2) do begin\n"
                      "    insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, "
                      "TOTAL_HT, TOTAL_TVA, TIMBRE, REMISE, TOTAL_TTC, MOD_REG, SELECT1, REGLER, "
                      "REST)\n"
                      "    values ('F', :i, 'Facture', 'F-' || :i,\n"
                      "      dateadd(mod(:i, 700) day to date '2025-01-01'),\n"
                      "      iif(:i <= %3, 1, mod(:i, 200) + 2),\n"
                      "      1000 + mod(:i, 97), 190, 10, 0, 1200 + mod(:i, 97), 'ESPECE', 0, "
                      "0, 1200 + mod(:i, 97));\n"
                      "    i = i + 1;\n"
                      "  end\n"
                      "end")
                      .arg(first)
                      .arg(last)
                      .arg(kLines));
}

/// Payment F 1 of partner 1 with one line per operation 1..kLines, amount = their total.
bool addPayment(data::Connection& c)
{
    return run(c, QStringLiteral("delete from LISTE_PAIEMENT_LIG")) &&
           run(c, QStringLiteral("delete from LISTE_PAIEMENT")) &&
           run(c, QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, "
                                 "COMPTE, MONTANT_PAIEMENT, VALIDE, UTILISATEUR) select 'F', 1, "
                                 "1, current_date, 'BNA', sum(REST), 0, 'bench' from OPERATION "
                                 "where F_C='F' and NUM <= %1")
                      .arg(kLines)) &&
           run(c, QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                                 "NET_A_PAYER_REST) select F_C, 1, NUM, DATEP, REST from "
                                 "OPERATION where F_C='F' and NUM <= %1 order by NUM")
                      .arg(kLines));
}

/// Median time of validating the payment (reverted between runs), in ms; -1 on failure.
double timeValidate(data::Connection& c)
{
    payments::PaymentAllocation alloc(c);
    bool ok = true;
    QList<double> t;
    // The first round (i = 0) warms the server's cache and the prepared statements; untimed.
    for (int i = 0; i < 6 && ok; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto r = alloc.validate(QStringLiteral("F"), 1);
        if (i > 0)
            t << timer.nsecsElapsed() / 1e6;
        ok = r.outcome == payments::PaymentAllocation::Outcome::Validated &&
             alloc.revert(QStringLiteral("F"), 1).outcome ==
                 payments::PaymentAllocation::Outcome::Reverted;
        if (!ok)
            qWarning("%s %s", qPrintable(r.message), qPrintable(r.detail));
    }
    if (!ok)
        return -1;
    std::sort(t.begin(), t.end());
    return t.at(t.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    auto conns = benchDatabase(QStringLiteral("bench_payments"), 1, out);
    if (conns.empty())
        return 1;
    data::Connection* c = conns[0].get();
    if (!run(*c, QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                                "('F', 1, 'ALPHA')")) ||
        !addOperations(*c, 1, 1000) || !addPayment(*c)) {
        out << "Cannot fill the database" << Qt::endl;
        return 1;
    }
    const double small = timeValidate(*c);
    if (!addOperations(*c, 1001, 100000) || !run(*c, QStringLiteral("set statistics index "
                                                                    "PK_OPERATION"))) {
        out << "Cannot fill the database" << Qt::endl;
        return 1;
    }
    const double large = timeValidate(*c);
    if (small < 0 || large < 0) {
        out << "Validation failed" << Qt::endl;
        return 1;
    }
    out << "Validate a " << kLines
        << "-line payment, side of 1,000 operations: " << QString::number(small, 'f', 1)
        << " ms; side of 100,000 operations: " << QString::number(large, 'f', 1) << " ms; ratio "
        << QString::number(large / small, 'f', 2) << " (goal <= 2)" << Qt::endl;
    return 0;
}
