/*
 * Checks that data sets kept open on one connection follow changes made by another, and that they
 * do so by reading the change log where it suffices. `writer` changes rows, an event or the test
 * itself calls `requestRefresh` on a set of `viewer`, and the `refreshed` signal reports the
 * number of changed rows and whether everything was read. A spy has to exist, or be cleared,
 * before the request it is to observe; the test then polls `settled` and compares. Except for the
 * last test, which makes its own database, the tests share one and see the rows their predecessors
 * left.
 */
#include "ChangeLog.h"
#include "Connection.h"
#include "DataSet.h"
#include "EventAlerter.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace orva::data;
using orva::test::TestServer;

namespace {

// The registers' own shapes: a name looked up in another table, a sum over another table.
const QString kOperations = QStringLiteral(
    "select A.*\n"
    ",(select NOM from FOURNISSEUR_CLIENT AS B WHERE B.F_C=A.F_C AND B.CODE=A.CODE) AS NOM\n"
    "from Operation AS A\nwhere F_C=:F_C1");
// `Solde` depends on rows of another table, so it changes while the partner's own row does not. A
// partner without operations gets null rather than 0, because SUM over no rows is null.
const QString kPartners = QStringLiteral(
    "select A.*\n"
    ",(select SUM(REST) from OPERATION as B where B.F_C=A.F_C and B.CODE=A.CODE) as Solde\n"
    "from FOURNISSEUR_CLIENT AS A\nwhere A.F_C=:F_C1");

// Each entry gives a table and its key columns; OPERATION adds F_C and CODE, the pair by which
// both queries above match an operation to its partner. The list is what the last test hands to
// `ChangeLog::install`.
const QList<TrackedTable> kTracked = {
    {QStringLiteral("FOURNISSEUR_CLIENT"), {QStringLiteral("F_C"), QStringLiteral("CODE")}, {}},
    {QStringLiteral("OPERATION"),
     {QStringLiteral("F_C"), QStringLiteral("NUM")},
     {QStringLiteral("F_C"), QStringLiteral("CODE")}},
};

/// Every row as one line, in key order: two sets hold the same rows when these are equal.
QStringList lines(const DataSet& ds)
{
    // The queries have no ORDER BY and a refreshed set may hold its rows in another order than a
    // new one, so positions cannot be compared. A null is written as a visible marker to keep it
    // distinct from an empty text.
    QStringList out;
    for (int r = 0; r < ds.rowCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < ds.fields().size(); ++f) {
            const QVariant v = ds.value(r, f);
            cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        }
        out << cells.join(u'|');
    }
    // This is text order, where 10 comes before 2; it only has to be the same for both sets.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Keys on side 'F' are kept apart by range: `fill` uses NUM 1 to 400, the random test starts at
// 1000 and 3000, and the editing test inserts 5000. Tests that name a low NUM, such as 7 or 12,
// need that row to have survived the random deletes.
class TestLiveRefresh : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> viewer; // the workstation that shows the registers
    std::unique_ptr<Connection> writer; // another workstation
    QString path;

    // Builds the register unopened, so a caller can still change its settings. The caller owns the
    // set and must destroy it before the connection `c`.
    std::unique_ptr<DataSet> operations(Connection* c)
    {
        auto ds = std::make_unique<DataSet>(c);
        ds->setSql(kOperations);
        ds->setParam(QStringLiteral("F_C1"), QStringLiteral("F"));
        ds->setUpdateTable(QStringLiteral("OPERATION"));
        ds->setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
        // Links a partner's key to the F_C and CODE of the operations: renaming partner 5 must
        // reread every operation with CODE 5, though none of those rows was written.
        ds->addDependency(QStringLiteral("FOURNISSEUR_CLIENT"),
                          {QStringLiteral("F_C"), QStringLiteral("CODE")});
        ds->setLiveRefresh(true);
        return ds;
    }

    std::unique_ptr<DataSet> partners(Connection* c)
    {
        auto ds = std::make_unique<DataSet>(c);
        ds->setSql(kPartners);
        ds->setParam(QStringLiteral("F_C1"), QStringLiteral("F"));
        ds->setUpdateTable(QStringLiteral("FOURNISSEUR_CLIENT"));
        ds->setKeyFields({QStringLiteral("F_C"), QStringLiteral("CODE")});
        // These columns are OPERATION's link to a partner, not its key, which is F_C and NUM.
        // Moving an operation from CODE 3 to CODE 8 changes `Solde` for both partners, so the old
        // link matters as much as the new one.
        ds->addDependency(QStringLiteral("OPERATION"),
                          {QStringLiteral("F_C"), QStringLiteral("CODE")}, true);
        ds->setLiveRefresh(true);
        return ds;
    }

    // A failed check returns from this helper alone: the failure is recorded, but the calling test
    // goes on until it looks at `currentTestFailed` or ends. The statement joins a transaction
    // open on `writer`, or else commits by itself.
    void run(const QString& sql, const QVariantMap& params = {})
    {
        QString error;
        QVERIFY2(writer->exec(sql, params).ok(&error), qPrintable(sql + u'\n' + error));
    }

    // Spreads the operations evenly over the partners through mod(i, partnerCount) + 1. With 40
    // partners, operation 39 gets CODE 40 and operation 40 gets CODE 1, so 400 operations give
    // each partner ten. `partnerCount` must not be 0, as it is the divisor. REST equals the
    // operation's number, which makes the balances differ between partners.
    void fill(const QString& side, int partnerCount, int operationCount)
    {
        run(QStringLiteral(
                "execute block as declare i integer = 1; begin\n"
                "while (i <= %2) do begin\n"
                "  insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('%1', :i, "
                "'P' || :i); i = i + 1; end\n"
                "i = 1;\n"
                "while (i <= %3) do begin\n"
                "  insert into OPERATION (F_C, NUM, N_FACTURE_BL, CODE, TOTAL_TTC, REST)\n"
                "  values ('%1', :i, 'F-' || :i, mod(:i, %2) + 1, 100 + :i, :i);\n"
                "  i = i + 1; end\n"
                "end")
                .arg(side)
                .arg(partnerCount)
                .arg(operationCount));
    }

    /// Waits until `ds` has applied a refresh asked for after now, and no other is running.
    static bool settled(DataSet& ds, QSignalSpy& spy)
    {
        // Looks once and does not block; callers repeat it through the QTRY macros, which run the
        // event loop in between. The count alone is not enough, since a second request may be
        // running or waiting after the first signal. A spy still holding an older signal would
        // make this true too early.
        return spy.count() > 0 && !ds.refreshBusy() && !ds.refreshPending();
    }

    // `make` builds a new set for the comparison, so nothing cached in `live` can influence it.
    // Row counts are compared first because a missing row is easier to read there than in two long
    // lists. As in `run`, a failure leaves just this helper.
    void compareWithFreshOpen(DataSet& live, const std::function<std::unique_ptr<DataSet>()>& make)
    {
        auto fresh = make();
        QString error;
        QVERIFY2(fresh->open().ok(&error), qPrintable(error));
        QCOMPARE(live.rowCount(), fresh->rowCount());
        QCOMPARE(lines(live), lines(*fresh));
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("liverefresh"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        viewer = TestServer::instance().connect(path, &error);
        writer = TestServer::instance().connect(path, &error);
        QVERIFY2(viewer && writer, qPrintable(error));
        // The tests that expect a refresh without a full read depend on the log being there from
        // the start.
        QVERIFY(ChangeLog::exists(viewer->db()));
        fill(QStringLiteral("F"), 40, 400);
        // Rows on the other side give the F_C filter something to exclude, and give the random
        // test something to change outside both registers.
        fill(QStringLiteral("C"), 5, 20);
    }

    // Random adds, edits, key changes and deletes from another connection, in transactions
    // and one statement at a time: after each batch the registers hold exactly what a new
    // open reads, and got there by reading only what changed.
    void randomChangesEqualAFreshOpen_data()
    {
        // The same kind of random work runs with live refresh on and off. The contents must be
        // right both times; what differs is whether a full read is expected.
        QTest::addColumn<bool>("live");
        QTest::newRow("following the log") << true;
        QTest::newRow("reading everything") << false;
    }
    void randomChangesEqualAFreshOpen()
    {
        QFETCH(bool, live);
        auto ops = operations(viewer.get());
        auto parts = partners(viewer.get());
        // Replaces the value set by the builders, before the sets are opened.
        ops->setLiveRefresh(live);
        parts->setLiveRefresh(live);
        QVERIFY(ops->open());
        QVERIFY(parts->open());
        EventAlerter ev(viewer.get(),
                        {QStringLiteral("EV_OPERATION"), QStringLiteral("EV_FOURNISSEUR_CLIENT")});
        // Either event refreshes both sets, because each query reads both tables. `ev` is declared
        // after the sets and so is destroyed before them, which keeps the captured references
        // valid.
        connect(&ev, &EventAlerter::eventReceived, ops.get(), [&] {
            ops->requestRefresh();
            parts->requestRefresh();
        });
        QVERIFY(ev.start());

        // Fixed seeds repeat the same draws on each run, so a failing batch can be reproduced.
        QRandomGenerator rng(live ? 20261215 : 1215);
        // The test's own record of the NUM values present on the server. Each insert, delete and
        // key change below must update it; a stale number would turn a later action into a
        // statement that matches no row.
        QList<int> nums;
        for (int r = 0; r < ops->rowCount(); ++r)
            nums << ops->value(r, QStringLiteral("NUM")).toInt();
        // The second data row finds what the first one left, so its new keys start higher. At most
        // 30 batches of 12 actions use 360 numbers, which keeps the first run's NUM values below
        // 1360, clear of 3000.
        int nextNum = live ? 1000 : 3000, nextCode = live ? 100 : 300;
        const int partnersMax = 40;
        for (int batch = 0; batch < 30; ++batch) {
            // New spies for each batch, made before its first statement: with autocommit a refresh
            // can start before the batch is complete.
            QSignalSpy opsDone(ops.get(), &DataSet::refreshed);
            QSignalSpy partsDone(parts.get(), &DataSet::refreshed);
            std::unique_ptr<Transaction> t;
            // Even batches reach the viewer as one commit. Odd ones commit each statement
            // separately, so events may arrive while a refresh is already under way.
            if (batch % 2 == 0) {
                t = std::make_unique<Transaction>(*writer);
                QVERIFY(t->begin());
            }
            const int actions = 1 + int(rng.bounded(12));
            for (int a = 0; a < actions; ++a) {
                const int kind = int(rng.bounded(100));
                const int code = 1 + int(rng.bounded(partnersMax));
                // The 0 is a placeholder that is not used as an index: with `nums` empty, the
                // first branch below is taken whatever `kind` is.
                const int pick = nums.isEmpty() ? 0 : int(rng.bounded(int(nums.size())));
                // The limits are cumulative percentages: 25 inserts, 25 edits, 10 moves, 12
                // deletes, 6 key changes, 8 renames, 5 new partners, 4 partner deletes and 5
                // changes on the other side. A draw of 73, for example, is a key change.
                if (kind < 25 || nums.isEmpty()) {
                    run(QStringLiteral("insert into OPERATION (F_C, NUM, N_FACTURE_BL, CODE, "
                                       "TOTAL_TTC, REST) values ('F', :N, 'N-' || :N, :C, 50, :R)"),
                        {{QStringLiteral("N"), nextNum},
                         {QStringLiteral("C"), code},
                         {QStringLiteral("R"), int(rng.bounded(500))}});
                    nums << nextNum++;
                } else if (kind < 50) {
                    run(QStringLiteral("update OPERATION set REST = :R, OBSERVATION = :O "
                                       "where F_C='F' and NUM = :N"),
                        {{QStringLiteral("R"), int(rng.bounded(500))},
                         {QStringLiteral("O"), QStringLiteral("b%1").arg(batch)},
                         {QStringLiteral("N"), nums.at(pick)}});
                } else if (kind < 60) {
                    // Moved to another partner: both balances change.
                    run(QStringLiteral("update OPERATION set CODE = :C where F_C='F' and NUM = :N"),
                        {{QStringLiteral("C"), code}, {QStringLiteral("N"), nums.at(pick)}});
                } else if (kind < 72) {
                    run(QStringLiteral("delete from OPERATION where F_C='F' and NUM = :N"),
                        {{QStringLiteral("N"), nums.at(pick)}});
                    nums.removeAt(pick);
                } else if (kind < 78) {
                    // A new key is a removal and an addition.
                    run(QStringLiteral("update OPERATION set NUM = :M where F_C='F' and NUM = :N"),
                        {{QStringLiteral("M"), nextNum}, {QStringLiteral("N"), nums.at(pick)}});
                    nums[pick] = nextNum++;
                } else if (kind < 86) {
                    // One rename changes a partner row and the NOM shown in each of its
                    // operations. The code may belong to a partner deleted earlier, in which case
                    // no row changes.
                    run(QStringLiteral("update FOURNISSEUR_CLIENT set NOM = :M where F_C='F' and "
                                       "CODE = :C"),
                        {{QStringLiteral("M"), QStringLiteral("R%1-%2").arg(batch).arg(a)},
                         {QStringLiteral("C"), code}});
                } else if (kind < 91) {
                    // Operations draw their codes from 1 to 40, so these partners have none and
                    // their `Solde` is null.
                    run(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                       "values ('F', :C, 'NEW')"),
                        {{QStringLiteral("C"), nextCode++}});
                } else if (kind < 95) {
                    // Its operations stay, without a name.
                    run(QStringLiteral(
                            "delete from FOURNISSEUR_CLIENT where F_C='F' and CODE = :C"),
                        {{QStringLiteral("C"), code}});
                } else {
                    // The other side is not in these registers.
                    run(QStringLiteral("update OPERATION set REST = REST + 1 where F_C='C'"));
                }
            }
            // Must come before the wait below, since neither the events nor the new rows reach the
            // viewer until the commit.
            if (t)
                QVERIFY(t->commit());
            QTRY_VERIFY_WITH_TIMEOUT(settled(*ops, opsDone) && settled(*parts, partsDone), 10000);
            // The second signal argument is true for a full read. It must be false when following
            // the log and true otherwise, hence the comparison with `live`.
            for (const auto& call : opsDone)
                QVERIFY2(call.at(1).toBool() != live, "a full read where the log was enough");
            // The fresh set is opened through `writer`, so the viewer's rows are checked against
            // what another connection reads.
            compareWithFreshOpen(*ops, [&] { return operations(writer.get()); });
            compareWithFreshOpen(*parts, [&] { return partners(writer.get()); });
            if (QTest::currentTestFailed())
                qWarning("batch %d", batch);
            // The helpers above cannot end this test themselves. Without this check, later batches
            // would run on after a mismatch and bury the batch that caused it.
            QVERIFY(!QTest::currentTestFailed());
        }
    }

    // One change fetches one row; an unchanged register fetches nothing.
    void workIsProportionalToTheChange()
    {
        auto ops = operations(viewer.get());
        QVERIFY(ops->open());
        QSignalSpy done(ops.get(), &DataSet::refreshed);
        ops->requestRefresh();
        QTRY_VERIFY(settled(*ops, done));
        // Nothing was written since the open, yet the signal still comes, with a count of 0.
        QCOMPARE(done.last().at(0).toInt(), 0);
        // Without the clear, `settled` could be satisfied by the first refresh and the next checks
        // would read its result.
        done.clear();
        run(QStringLiteral("update OPERATION set OBSERVATION = 'one' where F_C='F' and NUM = 7"));
        ops->requestRefresh();
        QTRY_VERIFY(settled(*ops, done));
        QCOMPARE(done.last().at(0).toInt(), 1);
        QVERIFY(!done.last().at(1).toBool());
        QVERIFY(ops->locate(QStringLiteral("NUM"), 7));
        QCOMPARE(ops->value(QStringLiteral("OBSERVATION")).toString(), QStringLiteral("one"));
    }

    // The current row stays on its key through additions and removals before it, and
    // moves to the nearest row when it is deleted itself.
    void currentRowFollowsItsKey()
    {
        auto ops = operations(viewer.get());
        QVERIFY(ops->open());
        // The middle row has others before and after it, which both halves of the test need: row 0
        // is deleted first, and later the row itself, whose successor takes over.
        const QVariant num = ops->value(ops->rowCount() / 2, QStringLiteral("NUM"));
        QVERIFY(ops->locate(QStringLiteral("NUM"), num));
        const int at = ops->currentRow();
        QSignalSpy resets(ops.get(), &DataSet::resetDone);
        QSignalSpy done(ops.get(), &DataSet::refreshed);
        run(QStringLiteral("delete from OPERATION where F_C='F' and NUM = :N"),
            {{QStringLiteral("N"), ops->value(0, QStringLiteral("NUM"))}});
        run(QStringLiteral("update OPERATION set OBSERVATION = 'here' where F_C='F' and NUM = :N"),
            {{QStringLiteral("N"), num}});
        ops->requestRefresh();
        QTRY_VERIFY(settled(*ops, done));
        // One row before it is gone, so the same key sits one place higher: index 200 becomes 199.
        QCOMPARE(ops->currentRow(), at - 1);
        QCOMPARE(ops->value(QStringLiteral("NUM")), num);
        QCOMPARE(ops->value(QStringLiteral("OBSERVATION")).toString(), QStringLiteral("here"));
        QCOMPARE(resets.count(), 0);

        done.clear();
        // Must be read before the delete. The current row is now at `at - 1`, so its successor is
        // at `at`.
        const QVariant next = ops->value(at, QStringLiteral("NUM")); // the row after it
        run(QStringLiteral("delete from OPERATION where F_C='F' and NUM = :N"),
            {{QStringLiteral("N"), num}});
        ops->requestRefresh();
        QTRY_VERIFY(settled(*ops, done));
        // The index stays while the key changes: with the current row at 199 deleted, the row from
        // 200 moves up into its place.
        QCOMPARE(ops->currentRow(), at - 1);
        QCOMPARE(ops->value(QStringLiteral("NUM")), next);
        QCOMPARE(resets.count(), 0);
    }

    // A refresh that arrives while a row is edited waits until the edit ends: the row
    // being typed into is neither stored early nor lost, and the other changes then show.
    void deferredWhileEditing_data()
    {
        QTest::addColumn<bool>("store");
        QTest::newRow("stored") << true;
        QTest::newRow("cancelled") << false;
    }
    void deferredWhileEditing()
    {
        QFETCH(bool, store);
        // Each data row edits an operation of its own. Otherwise the text stored by the first
        // would still be there when the second expects the cancelled edit to leave nothing.
        const int num = store ? 11 : 13;
        auto ops = operations(viewer.get());
        QVERIFY(ops->open());
        EventAlerter ev(viewer.get(), {QStringLiteral("EV_OPERATION")});
        connect(&ev, &EventAlerter::eventReceived, ops.get(), [&] { ops->requestRefresh(); });
        QVERIFY(ev.start());
        const int rows = ops->rowCount();
        QVERIFY(ops->locate(QStringLiteral("NUM"), num));
        // Starts the edit, which has to be open before the other connection's insert so that the
        // refresh meets a row in use.
        QVERIFY(ops->setValue(QStringLiteral("OBSERVATION"), QStringLiteral("typing")));
        QSignalSpy done(ops.get(), &DataSet::refreshed);
        run(QStringLiteral("insert into OPERATION (F_C, NUM, CODE) values ('F', 5000, 1)"));
        // The event arrives some time after the commit, so the pending state has to be polled for.
        QTRY_VERIFY(ops->refreshPending());
        QTest::qWait(200); // let a wrongly started refresh show itself
        QCOMPARE(done.count(), 0);
        QCOMPARE(ops->rowCount(), rows);
        QCOMPARE(ops->value(QStringLiteral("OBSERVATION")).toString(), QStringLiteral("typing"));
        QVERIFY(ops->isEditing());
        if (store)
            QVERIFY(ops->post());
        else
            ops->cancel();
        // Nothing asks for a refresh here: ending the edit, by `post` or by `cancel`, must release
        // the one that was waiting.
        QTRY_VERIFY(settled(*ops, done));
        QCOMPARE(ops->rowCount(), rows + 1);
        QCOMPARE(ops->value(QStringLiteral("NUM")).toInt(), num);
        const QVariant stored =
            writer
                ->scalar(
                    QStringLiteral("select OBSERVATION from OPERATION where F_C='F' and NUM=:N"),
                    {{QStringLiteral("N"), num}})
                .value();
        QCOMPARE(stored.toString(), store ? QStringLiteral("typing") : QString());
        QCOMPARE(ops->value(QStringLiteral("OBSERVATION")).toString(), stored.toString());
        // The next data row inserts NUM 5000 again and would hit the existing key.
        run(QStringLiteral("delete from OPERATION where F_C='F' and NUM = 5000"));
    }

    // The log cannot be trusted past a pruning the set has not followed: everything is
    // read again (and compared, so the rows still change in place).
    void prunedLogReadsEverything()
    {
        auto ops = operations(viewer.get());
        QVERIFY(ops->open());
        QSignalSpy done(ops.get(), &DataSet::refreshed);
        QSignalSpy resets(ops.get(), &DataSet::resetDone);
        // The set has not read this change when its log entry is pruned below, so a refresh
        // relying on the log would miss it.
        run(QStringLiteral(
            "update OPERATION set OBSERVATION = 'pruned' where F_C='F' and NUM = 12"));
        // A month passes (entries age in the order they were made), then the log is pruned
        // as a workstation does in the background.
        run(QStringLiteral("update CHANGE_LOG set CHANGED_AT = dateadd(-30 day to "
                           "current_timestamp) where OP <> 'P'"));
        QString error;
        QCOMPARE(ChangeLog::prune(writer->db(), ChangeLog::pruneStepRows, &error),
                 ChangeLog::Pruned::Done);
        // The oldest entry left is the marker with OP 'P'. It tells a set that has read less far
        // than this SEQ that entries it needed are gone.
        QCOMPARE(writer
                     ->scalar(QStringLiteral("select OP from CHANGE_LOG where SEQ = (select "
                                             "min(SEQ) from CHANGE_LOG)"))
                     ->toString()
                     .trimmed(),
                 QStringLiteral("P"));
        ops->requestRefresh();
        QTRY_VERIFY(settled(*ops, done));
        QVERIFY(done.last().at(1).toBool());
        // A full read still updates rows in place; a reset here would mean the set had been
        // rebuilt.
        QCOMPARE(resets.count(), 0);
        compareWithFreshOpen(*ops, [&] { return operations(writer.get()); });
        // Past the marker the log is followed again.
        done.clear();
        run(QStringLiteral(
            "update OPERATION set OBSERVATION = 'after' where F_C='F' and NUM = 12"));
        ops->requestRefresh();
        QTRY_VERIFY(settled(*ops, done));
        QVERIFY(!done.last().at(1).toBool());
        QCOMPARE(done.last().at(0).toInt(), 1);
        // A pruning with only recent entries above the marker prunes nothing; once those
        // age too, the marker moves up to the newest of them.
        const QString entries = QStringLiteral("select count(*) from CHANGE_LOG");
        const int before = writer->scalar(entries)->toInt();
        // The marker and at least the entry for 'after'. With the marker alone, the unchanged
        // count below would prove nothing.
        QVERIFY(before >= 2);
        QCOMPARE(ChangeLog::prune(writer->db(), ChangeLog::pruneStepRows, &error),
                 ChangeLog::Pruned::Done);
        QCOMPARE(writer->scalar(entries)->toInt(), before);
        run(QStringLiteral("update CHANGE_LOG set CHANGED_AT = dateadd(-30 day to "
                           "current_timestamp) where OP <> 'P'"));
        // With the marker at 50 and aged entries 51 and 52, pruning must leave a single row: a
        // marker at 52.
        const qint64 newest =
            writer->scalar(QStringLiteral("select max(SEQ) from CHANGE_LOG"))->toLongLong();
        QCOMPARE(ChangeLog::prune(writer->db(), ChangeLog::pruneStepRows, &error),
                 ChangeLog::Pruned::Done);
        QCOMPARE(writer->scalar(entries)->toInt(), 1);
        QCOMPARE(writer->scalar(QStringLiteral("select SEQ from CHANGE_LOG where OP = 'P'"))
                     ->toLongLong(),
                 newest);
    }

    // A database without the log: refreshes read everything, in the background, and the
    // installation is idempotent and starts the log.
    void databaseWithoutTheLog()
    {
        QString error;
        const QString old =
            TestServer::instance().createDatabase(QStringLiteral("nolog"), true, &error);
        QVERIFY2(!old.isEmpty(), qPrintable(error));
        auto c = TestServer::instance().connect(old, &error);
        QVERIFY2(c, qPrintable(error));
        // Triggers go first, because Firebird refuses to drop a table or sequence that other
        // objects still depend on.
        for (const char* s :
             {"drop trigger CL_OPERATION", "drop trigger CL_FOURNISSEUR_CLIENT",
              "drop trigger CL_LISTE_PAIEMENT", "drop trigger CL_LISTE_PAIEMENT_LIG",
              "drop table CHANGE_LOG", "drop sequence CHANGE_LOG_SEQ"})
            QVERIFY2(c->exec(QString::fromLatin1(s)).ok(&error), qPrintable(error));
        QVERIFY(!ChangeLog::exists(c->db()));
        QVERIFY(
            c->exec(QStringLiteral("insert into OPERATION (F_C, NUM, CODE) values ('F', 1, 1)")));
        auto ops = operations(c.get());
        QVERIFY(ops->open());
        QSignalSpy done(ops.get(), &DataSet::refreshed);
        QVERIFY(
            c->exec(QStringLiteral("insert into OPERATION (F_C, NUM, CODE) values ('F', 2, 1)")));
        ops->requestRefresh();
        QTRY_VERIFY(settled(*ops, done));
        // Without a log there is no list of changes to follow, so even one inserted row takes a
        // full read.
        QVERIFY(done.last().at(1).toBool());
        QCOMPARE(ops->rowCount(), 2);

        QVERIFY2(ChangeLog::install(*c, kTracked, &error), qPrintable(error));
        // The second call must succeed on an installed log and add nothing. The count below is
        // therefore 2, one trigger for each table in `kTracked`, though four were dropped above.
        QVERIFY2(ChangeLog::install(*c, kTracked, &error), qPrintable(error));
        QCOMPARE(c->scalar(QStringLiteral("select count(*) from RDB$TRIGGERS where "
                                          "RDB$TRIGGER_NAME starting with 'CL_'"))
                     ->toInt(),
                 2);
        QVERIFY(c->exec(QStringLiteral("update OPERATION set NUM = 3 where NUM = 2")));
        // K2 holds the second key column, NUM. Changing it from 2 to 3 is logged as the removal of
        // key 2 and then an entry for key 3. The two earlier inserts are absent because they were
        // made before the installation. The inner ORDER BY feeds the entries to LIST in log order.
        QCOMPARE(c->scalar(QStringLiteral("select list(OP || K2, ',') from (select OP, K2 from "
                                          "CHANGE_LOG order by SEQ)"))
                     ->toString(),
                 QStringLiteral("D2,U3"));
    }
};

ORVA_TEST_MAIN(TestLiveRefresh)
#include "tst_liverefresh.moc"
