// Several workstations on one database, as separate processes where it matters: the same
// payment validated at once on two stations, a station killed in the middle of a
// validation and of a multi-row save, payments changed under a stale list, amounts that
// must not drift, the logged-in user, and a two-station soak with a fixed seed.
//
// The program re-launches itself as a station: tst_stations --station <mode> <db> ...
#include "AdminRules.h"
#include "Amount.h"
#include "Connection.h"
#include "DataSet.h"
#include "DatabaseFixture.h"
#include "Dialogs.h"
#include "PaymentAllocation.h"
#include "PaymentLines.h"
#include "TestMain.h"
#include "TestServer.h"
#include "TradeRules.h"
#include "U_Data1.h"
#include "U_Operation.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <csignal>
#include <iostream>
#include <random>
#include <sys/types.h>

using namespace orva;
using namespace orva::payments;
using orva::test::TestServer;
using Outcome = PaymentAllocation::Outcome;

namespace {

// Flattens a result into the one line a station prints and the tests compare whole, so these words
// are a contract with the parent process. A refusal carries its message and a failure its detail.
// Failed leaves the switch on purpose, so that one return also ends the function for a value
// outside the cases.
QString outcomeText(const PaymentAllocation::Result& r)
{
    switch (r.outcome) {
    case Outcome::Validated:
        return QStringLiteral("Validated");
    case Outcome::Reverted:
        return QStringLiteral("Reverted");
    case Outcome::NothingLeft:
        return QStringLiteral("NothingLeft");
    case Outcome::Refused:
        return QStringLiteral("Refused:") + r.message;
    case Outcome::Failed:
        break;
    }
    return QStringLiteral("Failed:") + r.detail;
}

// The flush of std::endl matters: stdout is a pipe here, and a "ready" left in the buffer would
// keep the parent waiting until its timeout.
void say(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

// --- the soak's station -----------------------------------------------------------------

/// One station of the soak: random adds, edits and deletes of operations through the
/// operations register's own data set and rules, payments with lines, validations,
/// reverts and deletions, on rows shared with the other station.
// A station's reads that fail are met again by its next action; the final checks count.
class SoakStation {
public:
    // The connection is kept by reference and both data sets work on it, so the caller must keep
    // it alive longer than the station, as runStation does by declaring it first.
    SoakStation(data::Connection& c, unsigned seed)
        : m_c(c), m_rng(seed), m_ops(&c, QStringLiteral("ACHAT"))
    {
        m_ops.FormShow();
        m_payments.setSql(QStringLiteral("select A.* from LISTE_PAIEMENT A where A.F_C='F'"));
        m_payments.setUpdateTable(QStringLiteral("LISTE_PAIEMENT"));
        m_payments.setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM_PAIEMENT")});
        m_payments.setCheckedFields({QStringLiteral("VALIDE")});
        // With a numbering function the data set can ask for a number itself, so addPayment reads
        // the number back from the posted row instead of trusting the one it typed.
        m_payments.setNumbering(QStringLiteral("NUM_PAIEMENT"),
                                [this] { return nextPaymentNumber(m_c, QStringLiteral("F")); });
        (void)m_payments.open();
    }

    // Tallies printed at the end of a run. conflicts and silent are parts of refusals: one refusal
    // with the conflict message raises both refusals and conflicts. failures stands apart, and
    // soak() demands that it and silent stay at 0.
    int done = 0, conflicts = 0, refusals = 0, silent = 0, failures = 0;

    // One random action, weighted by the repeated cases: out of eight draws, two add an operation,
    // two validate or revert, and the other four actions get one each. The default case stands for
    // 7.
    void step()
    {
        switch (pick(8)) {
        case 0:
        case 1:
            addOperation();
            break;
        case 2:
            editOperation();
            break;
        case 3:
            deleteOperation();
            break;
        case 4:
            addPayment();
            break;
        case 5:
        case 6:
            validateOrRevert();
            break;
        default:
            deletePaymentAtRandom();
            break;
        }
    }

private:
    // Gives 0 to n - 1, both included. n must be at least 1, because the distribution is undefined
    // for an empty range; that is why callers check for an empty list before drawing a row.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    // Draws whole cents and adds 0, 1 or 2 ten-thousandths, so sums have to hold to four decimals.
    // With maxUnits 500 the first part runs from 0.01 to 500.00; 12.34 may come out as 12.3402.
    double amount(int maxUnits) { return (1 + pick(maxUnits * 100)) / 100.0 + pick(3) * 0.0001; }

    // The station's entries always fit their fields: one it cannot type is a fault.
    bool typed(data::DataSet& ds, const QVariantMap& values)
    {
        // On failure the append or edit begun by the caller is cancelled here, so callers simply
        // return and the next action does not start on a half-typed row.
        if (ds.setValues(values))
            return true;
        ++failures;
        ds.cancel();
        return false;
    }

    // A refusal is fine; a refusal nobody is told of is not.
    void refused(const QString& message)
    {
        // Conflicts are recognised by their text, since callers pass the message alone. An empty
        // message still counts as a refusal, and also as a silent one.
        ++refusals;
        if (message.isEmpty())
            ++silent;
        if (message == data::DataSet::conflictMessage())
            ++conflicts;
    }

    void addOperation()
    {
        data::DataSet* ds = m_ops.OPERATION;
        (void)ds->refresh();
        QString error;
        const auto num = trade::nextOperationNum(&m_c, QStringLiteral("F"));
        // This exit comes before append(), so there is no pending row to cancel, unlike the failed
        // post below.
        if (!num) {
            refused(num.message());
            return;
        }
        ds->append();
        // REST is not typed, yet the soak's final check wants it equal to TOTAL_TTC - REGLER, so
        // it has to be filled on the way to the table: a total of 120.50 with nothing paid needs a
        // REST of 120.50. CODE is 1 or 2, the two suppliers the fixture creates.
        if (!typed(*ds, {{QStringLiteral("F_C"), QStringLiteral("F")},
                         {QStringLiteral("NUM"), *num},
                         {QStringLiteral("CODE"), 1 + pick(2)},
                         {QStringLiteral("N_FACTURE_BL"), QStringLiteral("S%1").arg(m_rng())},
                         {QStringLiteral("DATEP"), QDate(2026, 1, 1 + pick(28))},
                         {QStringLiteral("TOTAL_TTC"), amount(500)},
                         {QStringLiteral("REGLER"), 0.0}}))
            return;
        if (ds->post().ok(&error)) {
            ++done;
        } else {
            refused(error);
            ds->cancel();
        }
    }

    // Puts the register on a random row after a refresh, so that rows of the other station can be
    // chosen too. The emptiness test must come first, as pick(0) has no valid range.
    bool currentOperation()
    {
        data::DataSet* ds = m_ops.OPERATION;
        (void)ds->refresh();
        return !ds->isEmpty() && ds->setCurrentRow(pick(ds->rowCount()));
    }

    void editOperation()
    {
        if (!currentOperation())
            return;
        data::DataSet* ds = m_ops.OPERATION;
        ds->edit();
        if (!typed(*ds, {{QStringLiteral("TOTAL_TTC"), amount(500)}}))
            return;
        // The register's two chances: the first post, then the post after the conflict
        // brought the stored row back under the clerk's entry.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Tested again on the second attempt because the rebase may have brought in a new
            // REGLER. Say 150 is typed while REGLER reads 0 and the other station settles 200: the
            // first post conflicts, then 200 > 150 ends the loop and the entry is dropped.
            if (ds->value(QStringLiteral("REGLER")).toDouble() >
                ds->value(QStringLiteral("TOTAL_TTC")).toDouble())
                break; // the register discards such a change
            const auto stored = ds->post();
            if (stored) {
                ++done;
                return;
            }
            refused(stored.message());
            // Another attempt needs both a conflict and a successful rebase; other refusals would
            // meet the same answer again. Two conflicts in a row are counted twice, and then the
            // loop runs out.
            if (stored.kind() != data::Failure::Conflict || !ds->rebaseEdit())
                break;
        }
        // Reached by each way out of the loop except a successful post, so the edit never stays
        // open for the next action.
        ds->cancel();
    }

    void deleteOperation()
    {
        if (!currentOperation())
            return;
        data::DataSet* ds = m_ops.OPERATION;
        // An operation on a payment line stays, as the register's delete rule keeps it.
        if (m_c.scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG where F_C='F' and "
                                      "NUM=:NUM"),
                       {{QStringLiteral("NUM"), ds->value(QStringLiteral("NUM"))}})
                ->toInt() != 0)
            return;
        QString error;
        if (ds->remove().ok(&error))
            ++done;
        else
            refused(error);
    }

    // Makes two separate saves, the payment and then its lines, so one action can add 2 to done.
    // If the lines are refused, the payment stays without any, and later actions can still pick
    // it.
    void addPayment()
    {
        (void)m_payments.refresh();
        QString error;
        const int code = 1 + pick(2);
        const auto next = nextPaymentNumber(m_c, QStringLiteral("F"));
        if (!next) {
            refused(next.message());
            return;
        }
        m_payments.append();
        // Payments go up to about 700 while an operation's total stops at about 500, so one
        // payment can cover several operations or settle one in part.
        if (!typed(m_payments, {{QStringLiteral("F_C"), QStringLiteral("F")},
                                {QStringLiteral("NUM_PAIEMENT"), *next},
                                {QStringLiteral("CODE"), code},
                                {QStringLiteral("DATEP"), QDate(2026, 3, 1)},
                                {QStringLiteral("COMPTE"), QStringLiteral("BANQUE")},
                                {QStringLiteral("MONTANT_PAIEMENT"), amount(700)},
                                {QStringLiteral("VALIDE"), 0}}))
            return;
        if (!m_payments.post().ok(&error)) {
            refused(error);
            m_payments.cancel();
            return;
        }
        ++done;
        const int number = m_payments.value(QStringLiteral("NUM_PAIEMENT")).toInt();
        // The picker's list: the partner's operations that still carry an amount.
        QList<PickedOperation> picked;
        data::DataSet open(&m_c);
        // The threshold is half of 0.0001, the smallest step amount() produces: a real remainder
        // of 0.0001 is listed, while a rounding residue such as 1e-13 is not.
        open.setSql(QStringLiteral("select NUM, DATEP, REST from OPERATION where F_C='F' and "
                                   "CODE=:C and abs(REST)>=0.00005"));
        open.setParam(QStringLiteral("C"), code);
        (void)open.open();
        // Each row is taken on a coin toss until three are held, so the list may end up empty and
        // the payment then gets no lines. The REST passed on is the one read here, which the other
        // station may change before the lines are saved.
        for (int r = 0; r < open.rowCount() && picked.size() < 3; ++r)
            if (pick(2) == 0)
                picked << PickedOperation{open.value(r, QStringLiteral("NUM")).toInt(),
                                          open.value(r, QStringLiteral("DATEP")),
                                          open.value(r, QStringLiteral("REST"))};
        if (picked.isEmpty())
            return;
        if (addPaymentLines(m_c, QStringLiteral("F"), number, picked, &error) == LinesResult::Done)
            ++done;
        else
            refused(error);
    }

    // Returns 0 when the list is empty, which both callers take as nothing to do. The number is
    // read by row index, without moving the current row.
    int anyPayment()
    {
        (void)m_payments.refresh();
        if (m_payments.isEmpty())
            return 0;
        return m_payments.value(pick(m_payments.rowCount()), QStringLiteral("NUM_PAIEMENT"))
            .toInt();
    }

    void validateOrRevert()
    {
        const int number = anyPayment();
        if (number == 0)
            return;
        PaymentAllocation allocation(m_c);
        // What this station's list says may be stale: the command decides on what is stored.
        const QVariant valide = m_c.scalar(QStringLiteral("select VALIDE from LISTE_PAIEMENT "
                                                          "where F_C='F' and NUM_PAIEMENT=:N"),
                                           {{QStringLiteral("N"), number}})
                                    .value();
        // A stored payment marked as validated is reverted three times out of four; the fourth
        // time it is validated again, to provoke a refusal. One not validated goes straight to
        // validate(), and the short circuit then draws no random number.
        const auto r = valide.toInt() != 0 && pick(3) != 0
                           ? allocation.revert(QStringLiteral("F"), number)
                           : allocation.validate(QStringLiteral("F"), number);
        // NothingLeft counts as done because it is a regular answer when the other station has
        // already settled the invoices. An outcome of Failed ends in failures and so fails the
        // soak.
        if (r.outcome == Outcome::Validated || r.outcome == Outcome::Reverted ||
            r.outcome == Outcome::NothingLeft)
            ++done;
        else if (r.outcome == Outcome::Refused)
            refused(r.message);
        else
            ++failures;
    }

    // The payment may well be validated. deletePayment then refuses with a message, which is
    // tallied as a refusal and not as a failure.
    void deletePaymentAtRandom()
    {
        const int number = anyPayment();
        if (number == 0)
            return;
        QString message;
        if (deletePayment(m_c, QStringLiteral("F"), number, &message) == LinesResult::Done)
            ++done;
        else
            refused(message);
    }

    // Declaration order matters: members are initialised from top to bottom, and m_payments takes
    // the address of m_c in its own initialiser.
    data::Connection& m_c;
    std::mt19937 m_rng;
    TF_Operation m_ops;
    data::DataSet m_payments{&m_c};
};

// Returns 2 when the connection or the mode is wrong and 0 otherwise, even if the command was
// refused, so the printed line is what tells the outcome. args.value() yields an empty string for
// an absent argument, which makes the optional "wait" possible.
int runStation(QStringList args)
{
    // tst_stations --station <mode> <db> [arguments]
    const QString mode = args.value(2);
    QString error;
    auto c = TestServer::instance().connect(args.value(3), &error);
    if (!c) {
        say(QStringLiteral("Failed:") + error);
        return 2;
    }
    QTextStream in(stdin);
    if (mode == QLatin1String("validate")) {
        say(QStringLiteral("ready"));
        if (args.value(5) == QLatin1String("wait"))
            in.readLine(); // "go": both stations start together
        PaymentAllocation allocation(*c);
        say(outcomeText(allocation.validate(QStringLiteral("F"), args.value(4).toInt())));
        return 0;
    }
    if (mode == QLatin1String("addlines")) {
        QList<PickedOperation> picked;
        // The arguments from the sixth on are operation numbers, and each one is also used as its
        // day in February: "2" becomes operation 2 of 2026-02-02 with 100.0. This mirrors what
        // fixture({100.0, 100.0, 100.0}, ...) stores, and needs numbers from 1 to 28.
        for (const QString& n : args.mid(5))
            picked << PickedOperation{n.toInt(), QDate(2026, 2, n.toInt()), 100.0};
        say(QStringLiteral("ready"));
        const auto r =
            addPaymentLines(*c, QStringLiteral("F"), args.value(4).toInt(), picked, &error);
        say(r == LinesResult::Done ? QStringLiteral("Done") : QStringLiteral("Failed:") + error);
        return 0;
    }
    if (mode == QLatin1String("soak")) {
        // Nobody sits in front of this process to answer a dialog, so the scripted ones go in
        // before the station builds its operations form.
        Dialogs::install(std::make_unique<ScriptedDialogs>());
        SoakStation station(*c, args.value(4).toUInt());
        QElapsedTimer t;
        t.start();
        const qint64 ms = args.value(5).toLongLong() * 1000;
        // The clock is read between actions, so one under way is always finished and no
        // transaction is cut short. A run can therefore last a little longer than asked, which the
        // parent allows for.
        while (t.elapsed() < ms)
            station.step();
        // soak() searches this line for " silent=0 " with both spaces and for " failures=0" at its
        // very end, so the order and the separators must stay as they are.
        say(QStringLiteral("done=%1 conflicts=%2 refusals=%3 silent=%4 failures=%5")
                .arg(station.done)
                .arg(station.conflicts)
                .arg(station.refusals)
                .arg(station.silent)
                .arg(station.failures));
        return 0;
    }
    say(QStringLiteral("Failed:unknown mode"));
    return 2;
}

} // namespace

// The parent side of the tests. One database serves the whole run and rows outlive a test, so each
// test first clears and refills the tables it relies on. Other stations are played either by c2,
// inside this process, or by child processes when a station has to be killed or made to wait.
class TestStations : public QObject {
    Q_OBJECT

    std::unique_ptr<data::Connection> c1;  // this station
    std::unique_ptr<data::Connection> c2;  // another station, holding locks when asked
    // A connection of its own, because the monitoring tables show one fixed snapshot per
    // transaction: polling sees progress only if no transaction stays open here between two reads.
    std::unique_ptr<data::Connection> mon; // reads the server's monitoring tables
    QString path;

    void sql(const QString& text, const QVariantMap& params = {})
    {
        QString error;
        // QVERIFY2 returns from this helper alone. A failed statement marks the test as failed,
        // but the calling test goes on to its next line.
        QVERIFY2(c1->exec(text, params).ok(&error), qPrintable(error + u'\n' + text));
    }
    QVariant value(const QString& text, const QVariantMap& params = {})
    {
        return c1->scalar(text, params).value();
    }

    /// Supplier 1, operations 1..n (REST given), payment `number` of `amount` with a line on
    /// each, none validated.
    void fixture(const QList<double>& rests, double amount, int number = 1)
    {
        // Goes from dependents to owners: lines, payments, operations, then partners, so that no
        // line or operation is left pointing at a deleted row.
        sql(QStringLiteral("delete from LISTE_PAIEMENT_LIG"));
        sql(QStringLiteral("delete from LISTE_PAIEMENT"));
        sql(QStringLiteral("delete from OPERATION"));
        sql(QStringLiteral("delete from FOURNISSEUR_CLIENT"));
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, 'A')"));
        // Supplier 2 gets no operations here. The soak draws its codes from 1 and 2, and the
        // partner deletion test works on this row.
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 2, 'B')"));
        for (int i = 0; i < rests.size(); ++i) {
            // :R fills both TOTAL_TTC and REST while REGLER is 0, so every operation starts with
            // REST = TOTAL_TTC - REGLER. Numbers and days start at 1: rests {1000, 500} give
            // operation 1 of February 1 and operation 2 of February 2.
            sql(QStringLiteral(
                    "insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, "
                    "TOTAL_TTC, REGLER, REST, SELECT1) values ('F', :N, 'Facture', :D, "
                    ":DATE, 1, :R, 0, :R, 0)"),
                {{QStringLiteral("N"), i + 1},
                 {QStringLiteral("D"), QStringLiteral("FA-%1").arg(i + 1)},
                 {QStringLiteral("DATE"), QDate(2026, 2, i + 1)},
                 {QStringLiteral("R"), rests.at(i)}});
        }
        // Inserted even when rests is empty, so fixture({}, 0) still leaves a payment of 0 behind,
        // which the soak deletes before it starts.
        sql(QStringLiteral(
                "insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, COMPTE, "
                "MONTANT_PAIEMENT, VALIDE) values ('F', :P, 1, '2026-03-01', 'BNA', :M, 0)"),
            {{QStringLiteral("P"), number}, {QStringLiteral("M"), amount}});
        for (int i = 0; i < rests.size(); ++i)
            sql(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                               "NET_A_PAYER_REST) values ('F', :P, :N, :DATE, :R)"),
                {{QStringLiteral("P"), number},
                 {QStringLiteral("N"), i + 1},
                 {QStringLiteral("DATE"), QDate(2026, 2, i + 1)},
                 {QStringLiteral("R"), rests.at(i)}});
    }

    std::unique_ptr<QProcess> station(const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        // The child's error output goes straight to the test's own, which leaves stdout to the
        // lines the tests read. Destroying the QProcess kills a child that is still running, so a
        // test that ends early leaves no station behind.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 QStringList{QStringLiteral("--station")} + args);
        // QVERIFY expands to a bare return, which would not compile in a function that returns a
        // pointer, hence the lambda. A failed start is recorded, but the process object is still
        // handed back.
        [&] { QVERIFY(p->waitForStarted(10000)); }();
        return p;
    }
    static QString readLine(QProcess& p, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        // Waits in slices of 200 ms until a whole line is there, since a single wake-up may bring
        // just part of it. After the timeout it returns whatever has arrived, possibly nothing,
        // and the caller's comparison fails.
        while (!p.canReadLine() && t.elapsed() < timeoutMs)
            p.waitForReadyRead(200);
        return QString::fromUtf8(p.readLine()).trimmed();
    }

    /// Rows a station's open transactions have written so far, and whether one of its
    /// statements is running (waiting on a lock counts as running).
    int writesOf(qint64 pid)
    {
        // Each station connects from its own process, so the client process id singles out its
        // attachment. The coalesce turns the null sum of a station with no open transaction into
        // 0.
        return mon
            ->scalar(
                QStringLiteral("select coalesce(sum(r.MON$RECORD_INSERTS + r.MON$RECORD_UPDATES + "
                               "r.MON$RECORD_DELETES), 0) from MON$ATTACHMENTS a join "
                               "MON$TRANSACTIONS t on t.MON$ATTACHMENT_ID = a.MON$ATTACHMENT_ID "
                               "join MON$RECORD_STATS r on r.MON$STAT_ID = t.MON$STAT_ID where "
                               "a.MON$REMOTE_PID = :P"),
                {{QStringLiteral("P"), pid}})
            ->toInt();
    }
    bool running(qint64 pid)
    {
        // State 1 marks an active statement. Together with a lock held by c2, it is how the tests
        // see that a station has reached the row it must wait for.
        return mon->scalar(QStringLiteral("select count(*) from MON$ATTACHMENTS a join "
                                          "MON$STATEMENTS s on s.MON$ATTACHMENT_ID = "
                                          "a.MON$ATTACHMENT_ID where s.MON$STATE = 1 and "
                                          "a.MON$REMOTE_PID = :P"),
                           {{QStringLiteral("P"), pid}})
                   ->toInt() > 0;
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = orva::test::createMigratedDatabase(QStringLiteral("stations"), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        for (auto* c : {&c1, &c2, &mon}) {
            *c = TestServer::instance().connect(path, &error);
            QVERIFY2(*c, qPrintable(error));
        }
    }

    // Two stations press "Valider" on the same payment at the same moment: exactly one
    // settles it, the other is told plainly and changes nothing. A third station holds the
    // payment until both are waiting on it, so they really meet.
    void sameValidationOnTwoStations()
    {
        // Repeated because either process may win the lock; the checks below do not depend on
        // which one does.
        for (int round = 0; round < 3; ++round) {
            fixture({1000.0, 500.0}, 1200.0);
            data::Transaction hold(*c2);
            QVERIFY(hold.begin());
            LockedPayment p;
            QCOMPARE(lockPayment(*c2, QStringLiteral("F"), 1, &p), LockResult::Locked);
            auto a = station(
                {QStringLiteral("validate"), path, QStringLiteral("1"), QStringLiteral("wait")});
            auto b = station(
                {QStringLiteral("validate"), path, QStringLiteral("1"), QStringLiteral("wait")});
            QCOMPARE(readLine(*a), QStringLiteral("ready"));
            QCOMPARE(readLine(*b), QStringLiteral("ready"));
            a->write("go\n");
            b->write("go\n");
            // The lock must not be released earlier: a station that had not yet reached it could
            // arrive after the other was finished, and the two would never compete.
            QTRY_VERIFY_WITH_TIMEOUT(running(a->processId()) && running(b->processId()), 20000);
            hold.rollback();
            const QStringList outcomes = {readLine(*a), readLine(*b)};
            QVERIFY(a->waitForFinished(20000) && b->waitForFinished(20000));
            QCOMPARE(outcomes.count(QStringLiteral("Validated")), 1);
            const QString other = outcomes.at(outcomes.at(0) == QLatin1String("Validated") ? 1 : 0);
            // Two answers are accepted, since the loser may either find the payment already marked
            // or lose on a row changed under it. Anything else, a bare failure included, breaks
            // the test.
            QVERIFY2(other == QLatin1String("Refused:") +
                                  PaymentAllocation::alreadyValidatedMessage() ||
                         other == QLatin1String("Refused:") + data::DataSet::conflictMessage(),
                     qPrintable(other));
            // The 1200 pays operation 1 in full with 1000 and puts the remaining 200 on operation
            // 2, whose 500 drops to 300. A REGLER above 200 on operation 2 would mean the payment
            // was applied twice.
            QCOMPARE(value(QStringLiteral("select REGLER from OPERATION where NUM=1")).toDouble(),
                     1000.0);
            QCOMPARE(value(QStringLiteral("select REGLER from OPERATION where NUM=2")).toDouble(),
                     200.0);
            QCOMPARE(value(QStringLiteral("select REST from OPERATION where NUM=2")).toDouble(),
                     300.0);
            QCOMPARE(value(QStringLiteral("select VALIDE from LISTE_PAIEMENT")).toInt(), 1);
        }
    }

    // A station killed while its validation has written part of the rows: the server rolls
    // its transaction back and the other station validates the same payment.
    void killedDuringValidation()
    {
        fixture({1000.0, 800.0, 300.0}, 2100.0);
        // Another station holds the third operation, so the validation stops right before it.
        data::Transaction hold(*c2);
        QVERIFY(hold.begin());
        // Writes the value the row already has: the point is the row lock, which lasts until hold
        // is rolled back and changes nothing for the checks.
        QVERIFY(c2->exec(QStringLiteral("update OPERATION set SELECT1=0 where NUM=3")));
        auto s = station({QStringLiteral("validate"), path, QStringLiteral("1")});
        QCOMPARE(readLine(*s), QStringLiteral("ready"));
        // Lines reset and written, two operations settled, the third one waited for.
        QTRY_VERIFY_WITH_TIMEOUT(writesOf(s->processId()) >= 7 && running(s->processId()), 20000);
        ::kill(pid_t(s->processId()), SIGKILL);
        QVERIFY(s->waitForFinished(20000));
        // Released only once the process is gone. Any earlier, the waiting validation could obtain
        // operation 3 and commit, leaving nothing to roll back.
        hold.rollback();

        QCOMPARE(value(QStringLiteral("select VALIDE from LISTE_PAIEMENT")).toInt(), 0);
        QCOMPARE(value(QStringLiteral("select sum(REGLER) from OPERATION")).toDouble(), 0.0);
        // The fixture leaves REGLER null on the lines, so a value here could only come from the
        // killed validation.
        QCOMPARE(value(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG where REGLER is "
                                      "not null"))
                     .toInt(),
                 0);

        PaymentAllocation allocation(*c1);
        // Succeeds only if the dead station's row locks are gone as well as its changes. The
        // payment of 2100 equals 1000 + 800 + 300, so all three operations must end at 0.
        const auto r = allocation.validate(QStringLiteral("F"), 1);
        QCOMPARE(outcomeText(r), QStringLiteral("Validated"));
        QCOMPARE(value(QStringLiteral("select sum(REGLER) from OPERATION")).toDouble(), 2100.0);
        QCOMPARE(value(QStringLiteral("select sum(REST) from OPERATION")).toDouble(), 0.0);
    }

    // The same for a save of several rows (payment lines and the picker's ticks).
    void killedDuringMultiRowSave()
    {
        fixture({100.0, 100.0, 100.0}, 300.0);
        // The fixture already put a line on each operation; they are removed so that the station
        // itself has three to insert.
        sql(QStringLiteral("delete from LISTE_PAIEMENT_LIG"));
        data::Transaction hold(*c2);
        QVERIFY(hold.begin());
        QVERIFY(c2->exec(QStringLiteral("update OPERATION set SELECT1=0 where NUM=2")));
        // The first "1" is the payment number; "1", "2" and "3" after it are the operations to
        // add.
        auto s = station({QStringLiteral("addlines"), path, QStringLiteral("1"),
                          QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        QCOMPARE(readLine(*s), QStringLiteral("ready"));
        // Two lines inserted and one tick cleared, the second tick waited for.
        QTRY_VERIFY_WITH_TIMEOUT(writesOf(s->processId()) >= 3 && running(s->processId()), 20000);
        ::kill(pid_t(s->processId()), SIGKILL);
        QVERIFY(s->waitForFinished(20000));
        hold.rollback();

        QCOMPARE(value(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG")).toInt(), 0);
        QList<PickedOperation> picked;
        for (int n = 1; n <= 3; ++n)
            picked << PickedOperation{n, QDate(2026, 2, n), 100.0};
        QString message;
        // Repeats exactly the picks of the killed station, so a leftover line or lock from it
        // would show up here.
        QCOMPARE(addPaymentLines(*c1, QStringLiteral("F"), 1, picked, &message), LinesResult::Done);
        QCOMPARE(value(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG")).toInt(), 3);
    }

    // A station with a stale list acts on a payment that another station validated: the
    // database decides, nothing changes, the station is told.
    void validatedElsewhereIsLeftAlone()
    {
        fixture({1000.0, 500.0}, 1200.0);
        PaymentAllocation other(*c2);
        QCOMPARE(other.validate(QStringLiteral("F"), 1).outcome, Outcome::Validated);
        QString message;
        QCOMPARE(deletePayment(*c1, QStringLiteral("F"), 1, &message), LinesResult::Refused);
        QCOMPARE(message, validatedPaymentMessage());
        // The arguments after the partner type are payment 1 and operation 2.
        QCOMPARE(removePaymentLine(*c1, QStringLiteral("F"), 1, 2, &message), LinesResult::Refused);
        QCOMPARE(
            addPaymentLines(*c1, QStringLiteral("F"), 1, {{1, QDate(2026, 2, 1), 1.0}}, &message),
            LinesResult::Refused);
        QCOMPARE(value(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG")).toInt(), 2);
        QCOMPARE(value(QStringLiteral("select count(*) from LISTE_PAIEMENT")).toInt(), 1);

        // An edit of the payment read before the validation matches nothing.
        data::DataSet list(c1.get());
        list.setSql(QStringLiteral("select A.* from LISTE_PAIEMENT A"));
        list.setUpdateTable(QStringLiteral("LISTE_PAIEMENT"));
        list.setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM_PAIEMENT")});
        list.setCheckedFields({QStringLiteral("VALIDE")});
        // The order builds the stale list: revert so that the stored VALIDE is 0, open the list
        // and read that 0, then validate so that 1 is stored. VALIDE is a checked field, so the
        // post looks for a row that still has 0 and ends as a conflict.
        QCOMPARE(other.revert(QStringLiteral("F"), 1).outcome, Outcome::Reverted);
        QVERIFY(list.open());
        QCOMPARE(other.validate(QStringLiteral("F"), 1).outcome, Outcome::Validated);
        QVERIFY(list.setValue(QStringLiteral("MONTANT_PAIEMENT"), 5.0));
        const auto stale = list.post();
        QVERIFY(!stale);
        QCOMPARE(stale.kind(), data::Failure::Conflict);
        QCOMPARE(value(QStringLiteral("select MONTANT_PAIEMENT from LISTE_PAIEMENT")).toDouble(),
                 1200.0);

        // Once reverted the same commands work.
        QCOMPARE(other.revert(QStringLiteral("F"), 1).outcome, Outcome::Reverted);
        QCOMPARE(removePaymentLine(*c1, QStringLiteral("F"), 1, 2, &message), LinesResult::Done);
        // One line is still on the payment at this point, so the count of 0 below also proves that
        // deletePayment removes the lines along with it.
        QCOMPARE(deletePayment(*c1, QStringLiteral("F"), 1, &message), LinesResult::Done);
        QCOMPARE(value(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG")).toInt(), 0);
    }

    // Validate, revert and validate again leave exact amounts: a settled invoice is at 0 and
    // no longer offered to a payment.
    void amountsDoNotDrift_data()
    {
        QTest::addColumn<double>("ttc");
        QTest::addColumn<double>("first");
        // These amounts have no exact binary form, so plain subtraction leaves residues: 0.3 - 0.1
        // gives 0.19999999999999998.
        QTest::newRow("1000.10 after 333.33") << 1000.10 << 333.33;
        QTest::newRow("0.3 after 0.1") << 0.3 << 0.1;
        QTest::newRow("7.77 after 2.22") << 7.77 << 2.22;
    }
    void amountsDoNotDrift()
    {
        QFETCH(double, ttc);
        QFETCH(double, first);
        // First a part payment, then its revert, then a payment of the whole. With 1000.10 and
        // 333.33, REST goes to 666.77, back to 1000.10 and finally to 0, three chances for a
        // residue to creep in.
        fixture({ttc}, first);
        PaymentAllocation a(*c1);
        QCOMPARE(a.validate(QStringLiteral("F"), 1).outcome, Outcome::Validated);
        QCOMPARE(a.revert(QStringLiteral("F"), 1).outcome, Outcome::Reverted);
        sql(QStringLiteral("update LISTE_PAIEMENT set MONTANT_PAIEMENT=:M"),
            {{QStringLiteral("M"), ttc}});
        QCOMPARE(a.validate(QStringLiteral("F"), 1).outcome, Outcome::Validated);
        // Exactly, not fuzzily: 1e-13 would keep the invoice open.
        QVERIFY(value(QStringLiteral("select REST from OPERATION")).toDouble() == 0.0);
        // Compared with the rounded amount because that is the form expected in the table; ==
        // leaves no tolerance to hide a difference.
        QVERIFY(value(QStringLiteral("select REGLER from OPERATION")).toDouble() ==
                Amount::round(ttc));
        QCOMPARE(value(QStringLiteral("select count(*) from OPERATION where F_C='F' and CODE=1 "
                                      "and abs(REST)>=0.00005"))
                     .toInt(),
                 0);
        // The register's save keeps it there.
        QVERIFY(trade::remaining(
                    ttc, value(QStringLiteral("select REGLER from OPERATION")).toDouble()) == 0.0);
    }

    // A remainder left by earlier, unrounded writes counts as settled.
    void dustCountsAsZero()
    {
        fixture({100.0, 50.0}, 150.0);
        // Invoice 1 now holds a residue far below 0.00005, while its payment line still carries
        // the 100.0 from the fixture. Only operation 2, with its 50, is left for the payment.
        sql(QStringLiteral("update OPERATION set REST=-1.1e-13 where NUM=1"));
        PaymentAllocation a(*c1);
        // The purge drops the line of the settled invoice (the stale remainder check would
        // otherwise refuse); the other one is settled.
        sql(QStringLiteral("update LISTE_PAIEMENT set MONTANT_PAIEMENT=50"));
        QCOMPARE(a.validate(QStringLiteral("F"), 1).outcome, Outcome::Validated);
        QCOMPARE(value(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG")).toInt(), 1);
        QCOMPARE(value(QStringLiteral("select REST from OPERATION where NUM=2")).toDouble(), 0.0);
    }

    // Deleting a user takes its rights with it; a partner given an operation by another
    // station after the first check stays.
    void deletesCheckInTheirTransaction()
    {
        sql(QStringLiteral("delete from UTILISATEUR_TACHE"));
        sql(QStringLiteral("delete from UTILISATEUR"));
        sql(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('zoe')"));
        // Someone is left to open the users window: the deletion is not refused for that.
        sql(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('yann')"));
        // Written through the other connection, so this station deletes a right it has never read.
        QVERIFY(
            c2->exec(QStringLiteral("insert into UTILISATEUR_TACHE values ('zoe', 'B_Achat', 1)")));
        data::DataSet users(c1.get());
        users.setSql(QStringLiteral("select A.* from UTILISATEUR A"));
        users.setUpdateTable(QStringLiteral("UTILISATEUR"));
        users.setKeyFields({QStringLiteral("UTILISATEUR")});
        QVERIFY(users.open());
        // The deletion works on the current row of the data set, so zoe has to be located first.
        QVERIFY(users.locate(QStringLiteral("UTILISATEUR"), QStringLiteral("zoe")));
        QString error;
        const auto userDeleted = admin::deleteUserWithRights(users);
        QVERIFY2(userDeleted, qPrintable(userDeleted.message()));
        QCOMPARE(value(QStringLiteral("select count(*) from UTILISATEUR_TACHE")).toInt(), 0);

        fixture({}, 0);
        data::DataSet partners(c1.get());
        partners.setSql(
            QStringLiteral("select A.* from FOURNISSEUR_CLIENT A where F_C='F' and CODE=2"));
        partners.setUpdateTable(QStringLiteral("FOURNISSEUR_CLIENT"));
        partners.setKeyFields({QStringLiteral("F_C"), QStringLiteral("CODE")});
        QVERIFY(partners.open());
        // Added after partners was opened: the list read by this station knows nothing of
        // operation 9, and the deletion has to find it in the database.
        QVERIFY(c2->exec(QStringLiteral("insert into OPERATION (F_C, NUM, CODE, TOTAL_TTC, REGLER, "
                                        "REST) values ('F', 9, 2, 10, 0, 10)")));
        auto kept = trade::deletePartner(partners);
        QVERIFY2(kept, qPrintable(kept.message()));
        // True means the partner was kept. The result itself is tested first, because the value
        // may be read only when the call succeeded.
        QVERIFY(*kept);
        QCOMPARE(
            value(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT where CODE=2")).toInt(),
            1);
        QVERIFY(c2->exec(QStringLiteral("delete from OPERATION")));
        // The same data set is used again: a partner that was kept must leave it in a state from
        // which the deletion can be retried.
        kept = trade::deletePartner(partners);
        QVERIFY2(kept, qPrintable(kept.message()));
        QVERIFY(!*kept);
        QCOMPARE(
            value(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT where CODE=2")).toInt(),
            0);
    }

    // The logged-in user is kept by name; renamed or deleted elsewhere, the program says so
    // instead of going on as the neighbour row.
    void loggedInUserIsKeptByName()
    {
        sql(QStringLiteral("delete from UTILISATEUR"));
        for (const char* u : {"admin", "bob", "carl"})
            sql(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values (:U)"),
                {{QStringLiteral("U"), QString::fromLatin1(u)}});
        TestServer::instance().useTestSettings();
        TData1 data1;
        QString error;
        QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error), qPrintable(error));
        QVERIFY(data1.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("bob")));
        data1.setLoggedInUser(data1.currentUser());
        QSignalSpy lost(&data1, &TData1::loggedInUserLost);
        // In name order anna comes before bob and pushes him down a row, so a user remembered by
        // position would now be someone else.
        QVERIFY(c2->exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('anna')")));
        // Nothing here asks data1 to refresh: the loop runs the event loop until the change made
        // on c2 shows up by itself.
        QTRY_COMPARE_WITH_TIMEOUT(data1.UTILISATEUR->rowCount(), 4, 20000);
        QCOMPARE(data1.currentUser(), QStringLiteral("bob"));
        QVERIFY(lost.isEmpty());
        QVERIFY(c2->exec(QStringLiteral("update UTILISATEUR set UTILISATEUR='robert' where "
                                        "UTILISATEUR='bob'")));
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 20000);
        // The signal carries the old name, the one the user logged in with, not the new one.
        QCOMPARE(lost.first().first().toString(), QStringLiteral("bob"));
        QVERIFY(data1.loggedInUser().isEmpty());
    }

    // Two stations at random on shared rows for a fixed time; then the books must balance.
    void soak()
    {
        // An unset, unreadable, zero or negative value reads as not above 0 and gives 20 seconds.
        const int seconds = qEnvironmentVariableIntValue("ORVA_SOAK_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("ORVA_SOAK_SECONDS")
                                : 20;
        fixture({}, 0);
        sql(QStringLiteral("delete from LISTE_PAIEMENT"));
        // The fixed seeds differ so that the two stations do not draw the same choices. How their
        // actions interleave still depends on timing, so two runs need not give the same counts.
        auto a = station(
            {QStringLiteral("soak"), path, QStringLiteral("1201"), QString::number(seconds)});
        auto b = station(
            {QStringLiteral("soak"), path, QStringLiteral("3407"), QString::number(seconds)});
        QVERIFY(a->waitForFinished((seconds + 60) * 1000));
        QVERIFY(b->waitForFinished((seconds + 60) * 1000));
        int done = 0, conflicts = 0;
        for (QProcess* p : {a.get(), b.get()}) {
            const QString line = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
            qInfo().noquote() << "station:" << line;
            QCOMPARE(p->exitCode(), 0);
            QVERIFY2(line.contains(QLatin1String(" silent=0 ")), qPrintable(line));
            QVERIFY2(line.endsWith(QLatin1String(" failures=0")), qPrintable(line));
            // Splits the station's line into name=value parts and cuts off the name: "done=412"
            // gives 412 after 5 characters, and "conflicts=" is 10 long.
            for (const QString& part : line.split(u' ')) {
                if (part.startsWith(QLatin1String("done=")))
                    done += part.mid(5).toInt();
                if (part.startsWith(QLatin1String("conflicts=")))
                    conflicts += part.mid(10).toInt();
            }
        }
        qInfo().noquote() << QStringLiteral("soak: %1 s, %2 operations done, %3 conflicts met")
                                 .arg(seconds)
                                 .arg(done)
                                 .arg(conflicts);
        QVERIFY(done > 0);
        QCOMPARE(value(QStringLiteral("select count(*) from OPERATION where "
                                      "abs(REST - (TOTAL_TTC - REGLER)) >= 0.00005"))
                     .toInt(),
                 0);
        // What is paid on an operation must equal the sum of its lines on validated payments. An
        // operation without such lines counts as 0 through the coalesce, so a revert or a deletion
        // that left REGLER behind is caught here.
        QCOMPARE(value(QStringLiteral(
                           "select count(*) from OPERATION O where abs(O.REGLER - coalesce((select "
                           "sum(L.REGLER) from LISTE_PAIEMENT_LIG L join LISTE_PAIEMENT P on "
                           "P.F_C=L.F_C and P.NUM_PAIEMENT=L.NUM_PAIEMENT where P.VALIDE=1 and "
                           "L.F_C=O.F_C and L.NUM=O.NUM), 0)) >= 0.00005"))
                     .toInt(),
                 0);
        QCOMPARE(value(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG L where not exists "
                                      "(select 1 from LISTE_PAIEMENT P where P.F_C=L.F_C and "
                                      "P.NUM_PAIEMENT=L.NUM_PAIEMENT)"))
                     .toInt(),
                 0);
        // Without a validated payment at the end, the comparison of REGLER with the lines would
        // just set zeros against zeros and prove nothing.
        QVERIFY(
            value(QStringLiteral("select count(*) from LISTE_PAIEMENT where VALIDE=1")).toInt() >
            0);
    }
};

int main(int argc, char** argv)
{
    // Created before the two roles part, since the soak's station builds a form too and widgets
    // need an application object.
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--station"))
        return runStation(args);
    TestStations t;
    return orva::test::exec(&t, argc, argv);
}

#include "tst_stations.moc"
