// Two workstations (two connections) writing the same rows through DataSet: no lost
// update, no silent merge, no entry stuck on a number another station took.
#include "Connection.h"
#include "DataSet.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QSignalSpy>
#include <QTest>

using namespace orva::data;
using orva::test::TestServer;

namespace {

// Both stations read through this one text, narrowed to a single side by the F_C parameter that
// operations() binds. It has no computed columns, so what the tests edit and check are columns of
// OPERATION itself.
const QString kOperations = QStringLiteral("select A.*\nfrom OPERATION A\nwhere A.F_C=:F_C");

} // namespace

// Each test opens its set on c1, changes the table through c2, then posts or removes on c1. The
// order is the point: the second write has to land after the set has read its rows and before it
// stores, or there is nothing stale to detect.
class TestConcurrency : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> c1; // this workstation
    // Carries db() and exec() as well, so a check passes only when the stored value is visible
    // outside the connection that wrote it.
    std::unique_ptr<Connection> c2; // another workstation
    QString path;

    // Gives back a set that is already open, so its copy of the rows dates from this call.
    // Anything a test runs through exec() afterwards is unknown to the set.
    std::unique_ptr<DataSet> operations(Connection* c)
    {
        auto ds = std::make_unique<DataSet>(c);
        ds->setSql(kOperations);
        ds->setParam(QStringLiteral("F_C"), QStringLiteral("F"));
        ds->setUpdateTable(QStringLiteral("OPERATION"));
        ds->setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
        // QVERIFY leaves the function with a plain return, which does not compile where a value is
        // returned; the lambda gives it a void function to leave. A failure is recorded, but the
        // calling test runs on.
        [&] { QVERIFY(ds->open()); }();
        return ds;
    }
    // Takes the first value of a query on c2, past any set's own copy of the row. The check sits
    // in a lambda for the same reason as in operations().
    QVariant db(const QString& sql)
    {
        const auto v = c2->scalar(sql);
        [&] { QVERIFY2(v, qPrintable(v.message())); }();
        return v.value();
    }
    // The check returns from this helper only: after a failed statement the test is marked as
    // failed, yet its next lines still run.
    void exec(const QString& sql)
    {
        const auto done = c2->exec(sql);
        QVERIFY2(done, qPrintable(done.message()));
    }

private slots:
    // The database has to exist before either connection is made, and both are opened on the same
    // path. When this fails, Qt Test runs none of the test functions.
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("concurrency"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        c1 = TestServer::instance().connect(path, &error);
        QVERIFY2(c1, qPrintable(error));
        c2 = TestServer::instance().connect(path, &error);
        QVERIFY2(c2, qPrintable(error));
    }

    // Runs before each test function and again before each data row, so a row deleted or
    // renumbered by one case is back for the next.
    void init()
    {
        orva::test::failOnWarnings();
        exec(QStringLiteral("delete from OPERATION"));
        // The amounts agree with the rule used in rebaseKeepsEntriesOverStoredRow, REST =
        // TOTAL_TTC - REGLER: 1000 - 0 = 1000.
        exec(QStringLiteral("insert into OPERATION (F_C, NUM, CODE, N_FACTURE_BL, TOTAL_TTC, "
                            "REGLER, REST, OBSERVATION) values ('F', 1, 1, 'F-1', 1000, 0, 1000, "
                            "'old')"));
    }

    // What this station writes (or computed from) was changed by the other one meanwhile:
    // the UPDATE matches nothing and the caller is told; nothing is overwritten or merged.
    void staleUpdateIsRefused_data()
    {
        QTest::addColumn<QString>("otherWrites");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("mine");
        QTest::addColumn<bool>("checkRegler");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("same column") << "TOTAL_TTC=1200"
                                     << "TOTAL_TTC" << QVariant(1100.0) << false << true;
        // TOTAL_TTC itself is untouched by the other station. Only the check on REGLER, which went
        // from 0 to 600, turns this post into a conflict.
        QTest::newRow("column the save rule reads")
            << "REGLER=600, REST=400"
            << "TOTAL_TTC" << QVariant(1100.0) << true << true;
        // An empty otherWrites stands for deleting the row; the test picks its statement by that.
        QTest::newRow("row deleted") << ""
                                     << "OBSERVATION" << QVariant("mine") << false << true;
        // The counterpart: REGLER is checked but still 0, and the changed OBSERVATION is neither
        // edited here nor checked, so the post goes through and both writes survive.
        QTest::newRow("unrelated column") << "OBSERVATION='theirs'"
                                          << "TOTAL_TTC" << QVariant(1100.0) << true << false;
    }
    void staleUpdateIsRefused()
    {
        QFETCH(QString, otherWrites);
        QFETCH(QString, field);
        QFETCH(QVariant, mine);
        QFETCH(bool, checkRegler);
        QFETCH(bool, conflict);
        auto ds = operations(c1.get());
        if (checkRegler)
            ds->setCheckedFields({QStringLiteral("REGLER")});
        // The edit begins on the row as first read; the other station's write follows only after
        // it.
        QVERIFY(ds->setValue(field, mine));
        exec(otherWrites.isEmpty() ? QStringLiteral("delete from OPERATION")
                                   : QStringLiteral("update OPERATION set ") + otherWrites);
        const auto stored = ds->post();
        QCOMPARE(stored.ok(), !conflict);
        if (!conflict) {
            // Both columns are read back: mine must be stored, and theirs must not have been put
            // back to 'old' by an UPDATE that sends the whole row.
            QCOMPARE(db(QStringLiteral("select ") + field + QStringLiteral(" from OPERATION")),
                     mine);
            QCOMPARE(db(QStringLiteral("select OBSERVATION from OPERATION")).toString(),
                     QStringLiteral("theirs"));
            return;
        }
        QCOMPARE(stored.kind(), Failure::Conflict);
        QCOMPARE(stored.message(),
                 QStringLiteral("Cette fiche a été modifiée sur un autre poste."));
        QVERIFY(ds->isEditing()); // the entry is still there
        // Skipped for the deleted row, where the table is empty and there is no value to compare.
        if (!otherWrites.isEmpty())
            QVERIFY(db(QStringLiteral("select ") + field + QStringLiteral(" from OPERATION")) !=
                    mine);
    }

    // After a conflict the edit is put over the stored row: the other station's changes
    // are taken, the clerk's own entries kept, the fields both changed reported, and the
    // next post writes against what is stored.
    void rebaseKeepsEntriesOverStoredRow()
    {
        auto ds = operations(c1.get());
        ds->setCheckedFields({QStringLiteral("REGLER")});
        // The rule runs with each post, so REST follows whatever REGLER the set holds at that
        // moment: 0 before the rebase, 600 after it.
        ds->setBeforePost([](DataSet& d) { // the register's rule: REST from the stored REGLER
            return d
                .setValue(QStringLiteral("REST"), d.value(QStringLiteral("TOTAL_TTC")).toDouble() -
                                                      d.value(QStringLiteral("REGLER")).toDouble())
                .ok();
        });
        QVERIFY(ds->setValue(QStringLiteral("TOTAL_TTC"), 1100.0));
        QVERIFY(ds->setValue(QStringLiteral("OBSERVATION"), QStringLiteral("mine")));
        // Each column covers another case: REGLER feeds the rule, REST is computed by it,
        // OBSERVATION was typed on both stations, and N_FACTURE_BL was changed only here.
        exec(QStringLiteral("update OPERATION set REGLER=600, REST=400, OBSERVATION='theirs', "
                            "N_FACTURE_BL='F-1b'"));
        const auto refused = ds->post();
        QCOMPARE(refused.kind(), Failure::Conflict);
        const auto rebased = ds->rebaseEdit();
        QVERIFY2(rebased, qPrintable(rebased.message()));
        // Tested with contains and not as an exact list, since REST is also written on both sides
        // and may be reported too.
        const QStringList clashes = *rebased;
        QVERIFY(clashes.contains(QStringLiteral("OBSERVATION")));
        QVERIFY(!clashes.contains(QStringLiteral("TOTAL_TTC")));
        QCOMPARE(ds->value(QStringLiteral("TOTAL_TTC")).toDouble(), 1100.0);
        QCOMPARE(ds->value(QStringLiteral("OBSERVATION")).toString(), QStringLiteral("mine"));
        QCOMPARE(ds->value(QStringLiteral("N_FACTURE_BL")).toString(), QStringLiteral("F-1b"));
        // After the rebase the set holds both versions: value() gives the clerk's entry,
        // storedValue() the row it will be compared with at the next post.
        QCOMPARE(ds->storedValue(QStringLiteral("OBSERVATION")).toString(),
                 QStringLiteral("theirs"));
        const auto stored = ds->post();
        QVERIFY2(stored, qPrintable(stored.message()));
        // 1100 - 600 = 500. A rule still working from the old REGLER would store 1100, and one
        // that did not run again would not give 500 either.
        QCOMPARE(db(QStringLiteral("select REST from OPERATION")).toDouble(), 500.0);
        QCOMPARE(db(QStringLiteral("select REGLER from OPERATION")).toDouble(), 600.0);
        QCOMPARE(db(QStringLiteral("select N_FACTURE_BL from OPERATION")).toString(),
                 QStringLiteral("F-1b"));
    }

    // With no stored row to put the edit over, the rebase itself reports the conflict and the set
    // goes back to Browse. The count of 0 shows that the entry did not bring the deleted row back.
    void rebaseOfDeletedRowDropsEdit()
    {
        auto ds = operations(c1.get());
        QVERIFY(ds->setValue(QStringLiteral("TOTAL_TTC"), 5.0));
        exec(QStringLiteral("delete from OPERATION"));
        QVERIFY(!ds->post());
        const auto rebased = ds->rebaseEdit();
        QVERIFY(!rebased);
        QCOMPARE(rebased.kind(), Failure::Conflict);
        QCOMPARE(rebased.message(), DataSet::conflictMessage());
        QCOMPARE(ds->state(), DataSet::State::Browse);
        QCOMPARE(db(QStringLiteral("select count(*) from OPERATION")).toInt(), 0);
    }

    // No checked fields are set here, yet a change to REGLER and REST alone is enough to refuse
    // the delete. Once refresh() has read the new values, the same call succeeds.
    void staleDeleteIsRefused()
    {
        auto ds = operations(c1.get());
        exec(QStringLiteral("update OPERATION set REGLER=600, REST=400"));
        const auto stale = ds->remove();
        QVERIFY(!stale);
        QCOMPARE(stale.kind(), Failure::Conflict);
        QCOMPARE(stale.message(), DataSet::conflictMessage());
        QCOMPARE(db(QStringLiteral("select count(*) from OPERATION")).toInt(), 1);
        QVERIFY(ds->refresh());
        QVERIFY(ds->remove());
        QCOMPARE(db(QStringLiteral("select count(*) from OPERATION")).toInt(), 0);
    }

    // Both stations compute the same next number; the later one takes the next free one.
    void newRowTakesNextFreeNumber()
    {
        auto mine = operations(c1.get());
        auto theirs = operations(c2.get());
        // A failed read is handed on as an error, so that it cannot be taken for a number.
        const auto next = [this]() -> Result<int> {
            const auto n =
                c1->scalar(QStringLiteral("select max(NUM) + 1 from OPERATION where F_C='F'"));
            if (!n)
                return n.error();
            return n->toInt();
        };
        // Only this set gets a number source; the last part of the test needs the other one to be
        // without.
        mine->setNumbering(QStringLiteral("NUM"), next);
        QSignalSpy renumbered(mine.get(), &DataSet::renumbered);
        // init() leaves NUM 1 alone in the table, so 2 is what both stations would arrive at.
        for (DataSet* ds : {mine.get(), theirs.get()}) {
            QVERIFY(ds->append());
            QVERIFY(ds->setValue(QStringLiteral("F_C"), QStringLiteral("F")));
            QVERIFY(ds->setValue(QStringLiteral("NUM"), 2));
        }
        QVERIFY(mine->setValue(QStringLiteral("N_FACTURE_BL"), QStringLiteral("mine")));
        QVERIFY(theirs->setValue(QStringLiteral("N_FACTURE_BL"), QStringLiteral("theirs")));
        // This post has to come first: it takes 2, and the number source then answers 2 + 1 = 3
        // for the other set.
        QVERIFY(theirs->post());
        const auto stored = mine->post();
        QVERIFY2(stored, qPrintable(stored.message()));
        QCOMPARE(mine->value(QStringLiteral("NUM")).toInt(), 3);
        QCOMPARE(renumbered.size(), 1);
        // Arguments 1 and 2 of the signal are the number that was taken and the one given in its
        // place.
        QCOMPARE(renumbered.first().at(1).toInt(), 2);
        QCOMPARE(renumbered.first().at(2).toInt(), 3);
        QCOMPARE(DataSet::renumberedMessage(2, 3),
                 QStringLiteral("Le N° 2 a été pris sur un autre poste : cette fiche est "
                                "enregistrée sous le N° 3."));
        QCOMPARE(db(QStringLiteral("select N_FACTURE_BL from OPERATION where NUM=3")).toString(),
                 QStringLiteral("mine"));
        QCOMPARE(db(QStringLiteral("select N_FACTURE_BL from OPERATION where NUM=2")).toString(),
                 QStringLiteral("theirs"));

        // Without numbering a taken key stays the database's refusal.
        QVERIFY(theirs->append());
        QVERIFY(theirs->setValue(QStringLiteral("F_C"), QStringLiteral("F")));
        // 3 now belongs to the row that was renumbered above.
        QVERIFY(theirs->setValue(QStringLiteral("NUM"), 3));
        // Said by its kind and in the clerk's words, the server's own on the next line.
        const auto taken = theirs->post();
        QVERIFY(!taken);
        QCOMPARE(taken.kind(), Failure::KeyTaken);
        QVERIFY2(taken.message().startsWith(QStringLiteral(
                     "Cet enregistrement existe déjà (même numéro ou même code).\n")),
                 qPrintable(taken.message()));
        QVERIFY(theirs->isEditing());
    }
};

ORVA_TEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
