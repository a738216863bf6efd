// Validating a 500-line supplier payment against the same UPDATEs run bare in one
// transaction, when the side holds 1,000 operations and then 100,000: the cost must follow
// the lines, not the size of the side, and stay close to the writes it cannot avoid.
#include "BenchUtil.h"
#include "Connection.h"
#include "PaymentAllocation.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

using namespace orva;
using namespace orva::bench;

namespace {

constexpr int kLines = 500;

bool run(data::Connection& c, const QString& sql)
{
    QString error;
    if (!c.exec(sql).ok(&error)) {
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

/// What validation stored for one line of the payment: the line's and its operation's
/// REGLER and REST.
struct Written {
    int num = 0;
    QVariant lineRegler, lineRest, opRegler, opRest;
};

/// The rows validation of payment F 1 left behind, read back after it.
QList<Written> readWritten(data::Connection& c)
{
    QList<Written> out;
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("select L.NUM, L.REGLER, L.REST, O.REGLER, O.REST from "
                               "LISTE_PAIEMENT_LIG L join OPERATION O on O.F_C=L.F_C and "
                               "O.NUM=L.NUM where L.F_C='F' and L.NUM_PAIEMENT=1"))) {
        qWarning("%s", qPrintable(q.lastError().text()));
        return out;
    }
    while (q.next())
        out << Written{q.value(0).toInt(), q.value(1), q.value(2), q.value(3), q.value(4)};
    return out;
}

/// The baseline: the UPDATE statements validation ends up storing (each line, its
/// operation, the payment), prepared once and run bare in one transaction on `c`.
bool bareUpdates(data::Connection& c, const QList<Written>& rows)
{
    QSqlDatabase db = c.db();
    if (!db.transaction())
        return false;
    QSqlQuery line(db), op(db), payment(db);
    bool ok = line.prepare(QStringLiteral("update LISTE_PAIEMENT_LIG set REGLER=?, REST=? "
                                          "where F_C=? and NUM_PAIEMENT=? and NUM=?")) &&
              op.prepare(QStringLiteral("update OPERATION set REGLER=?, REST=? where F_C=? and "
                                        "NUM=?")) &&
              payment.prepare(QStringLiteral("update LISTE_PAIEMENT set DATE_HEUR=?, VALIDE=1 "
                                             "where F_C=? and NUM_PAIEMENT=?"));
    const QString side = QStringLiteral("F");
    for (int i = 0; ok && i < rows.size(); ++i) {
        const Written& w = rows.at(i);
        line.bindValue(0, w.lineRegler);
        line.bindValue(1, w.lineRest);
        line.bindValue(2, side);
        line.bindValue(3, 1);
        line.bindValue(4, w.num);
        op.bindValue(0, w.opRegler);
        op.bindValue(1, w.opRest);
        op.bindValue(2, side);
        op.bindValue(3, w.num);
        ok = line.exec() && op.exec();
    }
    if (ok) {
        payment.bindValue(0, QDateTime::currentDateTime());
        payment.bindValue(1, side);
        payment.bindValue(2, 1);
        ok = payment.exec();
    }
    if (ok && db.commit())
        return true;
    qWarning("%s %s %s", qPrintable(line.lastError().text()), qPrintable(op.lastError().text()),
             qPrintable(payment.lastError().text()));
    db.rollback();
    return false;
}

struct Figures {
    double validate = -1; ///< median ms of validating the payment
    double bare = -1;     ///< median ms of the same UPDATEs run bare
    double ratio = -1;    ///< median of each round's validate / bare
};

/// Validation of payment F 1 against the bare UPDATEs it stores, in alternating rounds; each
/// round is reverted (untimed) so every one starts from the same rows.
Figures timeValidate(data::Connection& c)
{
    payments::PaymentAllocation alloc(c);
    bool ok = true;
    const auto validate = [&] {
        const auto r = alloc.validate(QStringLiteral("F"), 1);
        if (r.outcome != payments::PaymentAllocation::Outcome::Validated) {
            qWarning("%s %s", qPrintable(r.message), qPrintable(r.detail));
            ok = false;
        }
    };
    const auto revert = [&] {
        const auto r = alloc.revert(QStringLiteral("F"), 1);
        if (r.outcome != payments::PaymentAllocation::Outcome::Reverted) {
            qWarning("%s %s", qPrintable(r.message), qPrintable(r.detail));
            ok = false;
        }
    };
    // A first round, untimed, warms the server's cache and gives the values to store bare.
    validate();
    const QList<Written> rows = readWritten(c);
    revert();
    if (rows.size() != kLines)
        ok = false;
    const auto bare = [&] { ok = ok && bareUpdates(c, rows); };
    bare();
    revert();
    if (!ok)
        return {};
    double ratio = -1;
    const auto [baseline, ours] = alternating(15, bare, validate, revert, &ratio);
    if (!ok)
        return {};
    return {ours, baseline, ratio};
}

QString ms(double v)
{
    return QString::number(v, 'f', 1);
}

QString goalLine(const QString& side, const Figures& f)
{
    return QStringLiteral("Validate a %1-line payment, side of %2 operations: validate %3 ms, "
                          "bare UPDATEs %4 ms, ratio %5 (goal <= 1.5)")
        .arg(kLines)
        .arg(side, ms(f.validate), ms(f.bare), QString::number(f.ratio, 'f', 2));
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
    const Figures small = timeValidate(*c);
    if (!addOperations(*c, 1001, 100000) || !run(*c, QStringLiteral("set statistics index "
                                                                    "PK_OPERATION"))) {
        out << "Cannot fill the database" << Qt::endl;
        return 1;
    }
    const Figures large = timeValidate(*c);
    if (small.validate < 0 || large.validate < 0) {
        out << "Validation failed" << Qt::endl;
        return 1;
    }
    out << goalLine(QStringLiteral("1,000"), small) << Qt::endl;
    out << goalLine(QStringLiteral("100,000"), large) << Qt::endl;
    out << "Validate a " << kLines
        << "-line payment, side of 1,000 operations: " << ms(small.validate)
        << " ms; side of 100,000 operations: " << ms(large.validate) << " ms; ratio "
        << QString::number(large.validate / small.validate, 'f', 2) << " (goal <= 2)" << Qt::endl;
    return 0;
}
