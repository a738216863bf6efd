#include "PaymentAllocation.h"

#include "Amount.h"
#include "Connection.h"
#include "DataSet.h"
#include "Format.h"
#include "PaymentLines.h"
#include "PaymentTables.h"
#include "PreparedQuery.h"

#include <QDateTime>
#include <QHash>
#include <cmath>
#include <optional>

namespace orva::payments {

using data::Connection;
using data::PreparedQuery;
using data::sameValue;
using data::Transaction;

qint64 spread(QList<SpreadLine>& lines, qint64 amount)
{
    qint64 remaining = amount;
    for (SpreadLine& l : lines) {
        l.regler = 0;
        l.rest = l.net;
        l.reached = false;
    }
    for (SpreadLine& l : lines) {
        if (remaining <= 0)
            break;
        l.reached = true;
        const qint64 net = toTenThousandths(l.net);
        if (remaining >= net) {
            l.regler = fromTenThousandths(net);
            l.rest = 0;
            remaining -= net;
        } else {
            l.regler = fromTenThousandths(remaining);
            l.rest = fromTenThousandths(net - remaining);
            remaining = 0;
        }
    }
    return remaining;
}

namespace {

// An amount in ten-thousandths as a sentence shows it: grouped like every amount, with the
// part below the cent when there is one, so that two amounts told apart are shown apart.
QString shownAmount(qint64 tenThousandths)
{
    if (tenThousandths % 100 == 0)
        return Format::amount(fromTenThousandths(tenThousandths));
    const QString edit = Format::amountForEditing(fromTenThousandths(tenThousandths));
    const qsizetype point = edit.indexOf(u'.');
    const bool negative = edit.startsWith(u'-');
    QString whole = edit.mid(negative ? 1 : 0, point - (negative ? 1 : 0));
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, u' ');
    return (negative ? QStringLiteral("-") : QString()) + whole + edit.mid(point);
}

QString overPaymentMessage(qint64 amount, qint64 total)
{
    return QStringLiteral("Payement Supperieur : le montant %1 dépasse de %2 le total des "
                          "factures, %3.")
        .arg(shownAmount(amount), shownAmount(amount - total), shownAmount(total));
}

struct Line {
    int num = 0;
    QVariant datep;
    double net = 0;
    double regler = 0;
    QString document; ///< the operation's N_FACTURE_BL
};

struct Operation {
    double regler = 0;
    double rest = 0;
    QString document;
};

/// The operations of a payment's lines, read in one statement and looked up by line.
class Operations {
public:
    /// Reads the operations of the lines of payment (side, number), whose partner is `code`.
    bool read(Connection& c, const QString& side, int number, const QVariant& code, QString* error)
    {
        // The outer join reads the lines first and finds each operation by its key, so the
        // cost follows the lines, not the size of the side.
        PreparedQuery q(c, QStringLiteral("select O.NUM, O.DATEP, O.CODE, O.REGLER, O.REST, "
                                          "O.N_FACTURE_BL from LISTE_PAIEMENT_LIG as L "
                                          "left join OPERATION as O on O.F_C=L.F_C and "
                                          "O.NUM=L.NUM where L.F_C=:F_C and "
                                          "L.NUM_PAIEMENT=:NUM_PAIEMENT"));
        if (!q.exec({{QStringLiteral("F_C"), side}, {QStringLiteral("NUM_PAIEMENT"), number}})
                 .ok(error))
            return false;
        m_code = code;
        m_rows.clear();
        while (q.next()) {
            if (q.value(0).isNull())
                continue; // the line's operation is gone
            m_rows.insert(q.value(0).toInt(),
                          Row{q.value(1), q.value(2),
                              Operation{q.value(3).toDouble(), q.value(4).toDouble(),
                                        q.value(5).toString()}});
        }
        return true;
    }

    /// The line's operation (same DATEP, the payment's CODE, same NUM), or none.
    std::optional<Operation> find(const Line& l) const
    {
        const auto it = m_rows.constFind(l.num);
        if (it == m_rows.cend() || !sameValue(it->datep, l.datep) || !sameValue(it->code, m_code))
            return std::nullopt;
        return it->op;
    }

private:
    struct Row {
        QVariant datep, code;
        Operation op;
    };
    QHash<int, Row> m_rows;
    QVariant m_code;
};

/// Stores an operation's new REGLER and REST.
class OperationWrites {
public:
    OperationWrites(Connection& c, const QString& side)
        : m_update(c, QStringLiteral("update OPERATION set REGLER=:REGLER, REST=:REST "
                                     "where F_C=:F_C and NUM=:NUM")),
          m_side(side)
    {
    }

    bool write(int num, double regler, double rest, QString* error)
    {
        return m_update
            .exec({{QStringLiteral("F_C"), m_side},
                   {QStringLiteral("NUM"), num},
                   {QStringLiteral("REGLER"), Amount::round(regler)},
                   {QStringLiteral("REST"), Amount::round(rest)}})
            .ok(error);
    }

private:
    PreparedQuery m_update;
    QString m_side;
};

PaymentAllocation::Result refused(const QString& message, const QString& focus = {})
{
    return {PaymentAllocation::Outcome::Refused, message, focus, {}};
}

PaymentAllocation::Result failed(const QString& detail)
{
    return {PaymentAllocation::Outcome::Failed, PaymentAllocation::errorMessage(), {}, detail};
}

bool readLines(Connection& c, const QString& side, int number, QList<Line>* lines, QString* error)
{
    // The lines in the order the payments window lists them: the spread follows it.
    PreparedQuery q(c, paymentLinesSql());
    if (!q.exec({{QStringLiteral("F_C"), side}, {QStringLiteral("NUM_PAIEMENT"), number}})
             .ok(error))
        return false;
    lines->clear();
    while (q.next())
        lines->append(Line{q.value(tables::ListePaiementLig::NUM).toInt(),
                           q.value(tables::ListePaiementLig::DATEP),
                           q.value(tables::ListePaiementLig::NET_A_PAYER_REST).toDouble(),
                           q.value(tables::ListePaiementLig::REGLER).toDouble(),
                           q.value(tables::ListePaiementLig::N_FACTURE_BL).toString()});
    return true;
}

QVariantMap lineKey(const QString& side, int number, int num)
{
    return {{QStringLiteral("F_C"), side},
            {QStringLiteral("NUM_PAIEMENT"), number},
            {QStringLiteral("NUM"), num}};
}

/// "du document N° FA-2", or the operation's number when its document is gone.
QString ofDocument(const QString& document, int num)
{
    return document.isEmpty() ? QStringLiteral("de l'opération N° %1").arg(num)
                              : QStringLiteral("du document N° %1").arg(document);
}

/// The refusal of an amount that reached the database by another path and cannot be
/// counted in ten-thousandths (`what` names it: "Le montant du paiement N° 3"); empty when
/// it can.
QString storedAmountRefusal(const QString& what, double value)
{
    const QString shown = QStringLiteral("%1 (%2)").arg(what, Format::amountAsStored(value));
    switch (Amount::check(value)) {
    case Amount::Fault::None:
        return {};
    case Amount::Fault::TooManyDecimals:
        return shown +
               QStringLiteral(" a plus de quatre décimales : corrigez-le avant de valider.");
    case Amount::Fault::TooLarge:
        break;
    }
    return shown + QStringLiteral(" dépasse le plus grand montant accepté (%1).")
                       .arg(Format::maxAmountText());
}

bool partnerExists(Connection& c, const QString& side, const QVariant& code, QString* error)
{
    const auto n = c.scalar(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT "
                                           "where F_C=:F_C and CODE=:CODE"),
                            {{QStringLiteral("F_C"), side}, {QStringLiteral("CODE"), code}});
    return n.ok(error) && n->toInt() > 0;
}

} // namespace

QString PaymentAllocation::alreadyValidatedMessage()
{
    return QStringLiteral("Ce paiement est déjà validé.");
}

PaymentAllocation::Result PaymentAllocation::validate(const QString& side, int number)
{
    return onLockedPayment(side, number, [&](Transaction& t, const LockedPayment& p) {
        return validateLocked(t, p, side, number);
    });
}

PaymentAllocation::Result PaymentAllocation::revert(const QString& side, int number)
{
    return onLockedPayment(side, number, [&](Transaction& t, const LockedPayment& p) {
        return revertLocked(t, p, side, number);
    });
}

namespace {
/// Begins the transaction and locks the payment; a failure is returned in `result`.
bool lockForAllocation(Connection& c, Transaction& t, const QString& side, int number,
                       LockedPayment* p, PaymentAllocation::Result* result)
{
    QString error;
    if (!t.begin().ok(&error)) {
        *result = failed(error);
        return false;
    }
    switch (lockPayment(c, side, number, p, &error)) {
    case LockResult::Locked:
        if (p->found)
            return true;
        *result = refused(missingPaymentMessage());
        return false;
    case LockResult::Conflict:
        *result = failed(data::DataSet::conflictMessage());
        return false;
    case LockResult::Failed:
        break;
    }
    *result = failed(error);
    return false;
}
} // namespace

PaymentAllocation::Result PaymentAllocation::onLockedPayment(const QString& side, int number,
                                                             const Body& body)
{
    const auto attempt = [&] {
        Transaction t(m_c);
        LockedPayment p;
        Result r;
        if (!lockForAllocation(m_c, t, side, number, &p, &r))
            return r;
        return body(t, p);
    };
    // A conflict means another station held or changed the payment after this transaction
    // began; once it has finished, a fresh attempt sees its outcome and answers accordingly.
    Result r = attempt();
    if (r.outcome == Outcome::Failed && r.detail == data::DataSet::conflictMessage())
        r = attempt();
    if (r.outcome == Outcome::Failed && r.detail == data::DataSet::conflictMessage())
        return refused(data::DataSet::conflictMessage());
    return r;
}

struct PaymentAllocation::Plan {
    qint64 amount = 0;
    QList<Line> lines;        ///< every line, in the spread's order
    QList<bool> purged;       ///< per line: its operation is gone or already paid
    QList<Line> kept;         ///< the lines left after the purge
    QList<Operation> keptOps; ///< their operations as read
    QList<SpreadLine> shares; ///< the spread over the kept lines
    qint64 left = 0;          ///< the part of the amount no line receives
};

PaymentAllocation::Result PaymentAllocation::plan(const LockedPayment& payment, const QString& side,
                                                  int number, Plan* plan)
{
    QString error;
    const LockedPayment* p = &payment;
    if (p->valide != 0)
        return refused(alreadyValidatedMessage());

    // The checks, in the order the user fixes them.
    if (Format::isNoDate(p->datep)) // older versions stored 01/01/1900 for no date
        return refused(QStringLiteral("Saisie la date"), QStringLiteral("A1"));
    if (p->code.isNull()) {
        return refused(QStringLiteral("Saisie le Fournisseur"), QStringLiteral("A2"));
    } else {
        const bool exists = partnerExists(m_c, side, p->code, &error);
        if (!error.isEmpty())
            return failed(error);
        if (!exists)
            return refused(QStringLiteral("Saisie le Fournisseur"), QStringLiteral("A2"));
    }
    if (p->compte.toString().trimmed().isEmpty())
        return refused(QStringLiteral("Saisie le Compte"), QStringLiteral("A3"));
    if (!readLines(m_c, side, number, &plan->lines, &error))
        return failed(error);
    if (plan->lines.isEmpty())
        return refused(QStringLiteral("Saisie les Facture"));
    if (p->montant.isNull())
        return refused(QStringLiteral("Saisie le Montant"), QStringLiteral("A6"));

    // Amounts stored by another client or an older version may not be countable: they are
    // refused before any of them is rounded into a share that settles nothing or too much.
    const double montant = p->montant.toDouble();
    const QString ofPayment = QStringLiteral("Le montant du paiement N° %1").arg(number);
    QString refusal = storedAmountRefusal(ofPayment, montant);
    if (refusal.isEmpty() && montant < 0)
        refusal =
            QStringLiteral("%1 (%2) est négatif.").arg(ofPayment, Format::amountAsStored(montant));
    if (!refusal.isEmpty())
        return refused(refusal, QStringLiteral("A6"));
    for (const Line& l : std::as_const(plan->lines)) {
        refusal = storedAmountRefusal(
            QStringLiteral("Le reste à payer ") + ofDocument(l.document, l.num), l.net);
        if (!refusal.isEmpty())
            return refused(refusal);
    }

    plan->amount = toTenThousandths(montant);
    qint64 total = 0;
    for (const Line& l : std::as_const(plan->lines))
        total += toTenThousandths(l.net);
    if (plan->amount > total)
        return refused(overPaymentMessage(plan->amount, total));

    // Purge: lines whose operation is gone or fully paid receive nothing and go.
    Operations ops;
    if (!ops.read(m_c, side, number, p->code, &error))
        return failed(error);
    for (const Line& l : std::as_const(plan->lines)) {
        const std::optional<Operation> op = ops.find(l);
        const bool purge = !op || Amount::isZero(op->rest);
        plan->purged << purge;
        if (purge)
            continue;
        plan->kept << l;
        plan->keptOps << *op;
    }

    for (int i = 0; i < plan->kept.size(); ++i) {
        const Operation& op = plan->keptOps.at(i);
        const QString of = ofDocument(op.document, plan->kept.at(i).num);
        refusal = storedAmountRefusal(QStringLiteral("Le reste à payer ") + of, op.rest);
        if (refusal.isEmpty())
            refusal = storedAmountRefusal(QStringLiteral("Le montant réglé ") + of, op.regler);
        if (!refusal.isEmpty())
            return refused(refusal);
    }

    // A line records the operation's remainder when it was added; if another payment has
    // settled part of it since, spreading against the old figure would pay it twice.
    for (int i = 0; i < plan->kept.size(); ++i) {
        if (toTenThousandths(plan->keptOps.at(i).rest) != toTenThousandths(plan->kept.at(i).net))
            return refused(
                QStringLiteral("Le reste à payer du document N° %1 a changé depuis son ajout "
                               "au paiement.\nSupprimez cette ligne puis ajoutez-la de nouveau.")
                    .arg(plan->keptOps.at(i).document));
    }

    for (const Line& l : std::as_const(plan->kept))
        plan->shares << SpreadLine{l.num, l.net, 0, l.net, false};
    plan->left = spread(plan->shares, plan->amount);
    return {plan->kept.isEmpty() ? Outcome::NothingLeft : Outcome::Validated, {}, {}, {}};
}

PaymentAllocation::Result PaymentAllocation::preview(const QString& side, int number, Preview* out)
{
    *out = {};
    LockedPayment p;
    QString error;
    if (!readPayment(m_c, side, number, &p, &error))
        return failed(error);
    if (!p.found)
        return refused(missingPaymentMessage());
    Plan pl;
    const Result r = plan(p, side, number, &pl);
    if (r.outcome != Outcome::Validated && r.outcome != Outcome::NothingLeft)
        return r;
    out->amount = fromTenThousandths(pl.amount);
    // Purged lines take nothing from the amount: it all goes to the kept ones or stays over.
    out->unallocated = fromTenThousandths(pl.left);
    int k = 0;
    QString document;
    for (int i = 0; i < pl.lines.size(); ++i) {
        const Line& l = pl.lines.at(i);
        PreviewLine line{l.num, {}, l.net, 0, l.net, pl.purged.at(i), false};
        if (!pl.purged.at(i)) {
            const SpreadLine& s = pl.shares.at(k);
            line.document = pl.keptOps.at(k).document;
            line.regler = s.regler;
            line.rest = s.rest;
            line.dropped = toTenThousandths(s.rest) == toTenThousandths(s.net);
            ++k;
        }
        out->lines << line;
    }
    return r;
}

PaymentAllocation::Result PaymentAllocation::validateLocked(Transaction& t,
                                                            const LockedPayment& payment,
                                                            const QString& side, int number)
{
    Plan pl;
    const Result decided = plan(payment, side, number, &pl);
    if (decided.outcome != Outcome::Validated && decided.outcome != Outcome::NothingLeft) {
        t.rollback();
        return decided;
    }

    // No reset pass: every line is deleted or written below, so none keeps an earlier share.
    QString error;
    PreparedQuery deleteLine(m_c,
                             QStringLiteral("delete from LISTE_PAIEMENT_LIG where F_C=:F_C and "
                                            "NUM_PAIEMENT=:NUM_PAIEMENT and NUM=:NUM"));
    // Purge: lines whose operation is gone or paid are deleted.
    for (int i = 0; i < pl.lines.size(); ++i) {
        if (pl.purged.at(i) &&
            !deleteLine.exec(lineKey(side, number, pl.lines.at(i).num)).ok(&error))
            return failed(error);
    }
    if (decided.outcome == Outcome::NothingLeft) {
        if (!t.commit().ok(&error))
            return failed(error);
        return decided;
    }

    OperationWrites ops(m_c, side);
    PreparedQuery writeLine(m_c, QStringLiteral("update LISTE_PAIEMENT_LIG set REGLER=:REGLER, "
                                                "REST=:REST where F_C=:F_C and "
                                                "NUM_PAIEMENT=:NUM_PAIEMENT and NUM=:NUM"));
    for (int i = 0; i < pl.shares.size(); ++i) {
        const SpreadLine& s = pl.shares.at(i);
        QVariantMap key = lineKey(side, number, s.num);
        // A line that received nothing is dropped; the others record their share.
        if (toTenThousandths(s.rest) == toTenThousandths(s.net)) {
            if (!deleteLine.exec(key).ok(&error))
                return failed(error);
            continue;
        }
        key.insert(QStringLiteral("REGLER"), Amount::round(s.regler));
        key.insert(QStringLiteral("REST"), Amount::round(s.rest));
        if (!writeLine.exec(key).ok(&error))
            return failed(error);
        const Operation& op = pl.keptOps.at(i);
        if (!ops.write(s.num, op.regler + s.regler, op.rest - s.regler, &error))
            return failed(error);
    }

    if (!m_c.exec(QStringLiteral("update LISTE_PAIEMENT set DATE_HEUR=:D, VALIDE=1 "
                                 "where F_C=:F_C and NUM_PAIEMENT=:N"),
                  {{QStringLiteral("D"), QDateTime::currentDateTime()},
                   {QStringLiteral("F_C"), side},
                   {QStringLiteral("N"), number}})
             .ok(&error))
        return failed(error);
    if (!t.commit().ok(&error))
        return failed(error);
    return {Outcome::Validated, {}, {}, {}};
}

PaymentAllocation::Result PaymentAllocation::revertLocked(Transaction& t,
                                                          const LockedPayment& payment,
                                                          const QString& side, int number)
{
    QString error;
    const LockedPayment* p = &payment;
    if (p->valide == 0)
        return refused(QStringLiteral("Ce paiement n'est pas validé."));

    QList<Line> lines;
    if (!readLines(m_c, side, number, &lines, &error))
        return failed(error);
    Operations ops;
    if (!ops.read(m_c, side, number, p->code, &error))
        return failed(error);
    OperationWrites writes(m_c, side);
    for (const Line& l : std::as_const(lines)) {
        const std::optional<Operation> op = ops.find(l);
        if (!op)
            continue;
        if (!writes.write(l.num, op->regler - l.regler, op->rest + l.regler, &error))
            return failed(error);
    }
    if (!m_c.exec(QStringLiteral("update LISTE_PAIEMENT set VALIDE=0 "
                                 "where F_C=:F_C and NUM_PAIEMENT=:N"),
                  {{QStringLiteral("F_C"), side}, {QStringLiteral("N"), number}})
             .ok(&error))
        return failed(error);
    if (!t.commit().ok(&error))
        return failed(error);
    return {Outcome::Reverted, {}, {}, {}};
}

} // namespace orva::payments
