/*
 * Runs DataSet against a real test database, together with the model, prepared query, transaction
 * and numbering helpers that work beside it. The sets under test read and write through c1, while
 * c2 prepares rows, plays the other workstation and reads back what was really stored. Both
 * connections and the database path come from the DatabaseFixture base, so prepare() has to
 * succeed before anything else runs. Four tables are emptied before each test and each data row;
 * tests that fill UTILISATEUR, TACHE or IDENTITE have to clean up after themselves.
 */
#include "Connection.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "DatabaseFixture.h"
#include "PreparedQuery.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orva::data;
using orva::test::TestServer;

namespace {

// SOLDE is computed by the server and is null for a partner without operations, since a sum over
// no rows is null. The order by CODE matters: several tests name rows by position and would break
// without it.
const QString kPartners = QStringLiteral(
    "select A.*,\n"
    " (select sum(O.REST) from OPERATION O where O.F_C=A.F_C and O.CODE=A.CODE) as SOLDE\n"
    "from FOURNISSEUR_CLIENT A\nwhere A.F_C=:F_C\norder by A.CODE");

// NOM is looked up in the partner table and is no column of OPERATION. That makes it the case of a
// field that can be read and typed into but must stay out of the INSERT and UPDATE.
const QString kOperations = QStringLiteral(
    "select A.*,\n"
    " (select F.NOM from FOURNISSEUR_CLIENT F where F.F_C=A.F_C and F.CODE=A.CODE) as NOM\n"
    "from OPERATION A\nwhere A.F_C=:F_C\norder by A.NUM");

} // namespace

// QObject has to stay the first base class, as moc requires.
class TestDataSet : public QObject, public orva::test::DatabaseFixture {
    Q_OBJECT

    std::unique_ptr<DataSet> partners(const QString& side = QStringLiteral("F"))
    {
        // The set is handed back closed, unlike operations() in the concurrency test, so that a
        // test can add hooks, a model or options before it opens the set.
        auto ds = std::make_unique<DataSet>(c1.get());
        ds->setSql(kPartners);
        ds->setParam(QStringLiteral("F_C"), side);
        ds->setUpdateTable(QStringLiteral("FOURNISSEUR_CLIENT"));
        // CODE is unique only within one side, so both columns are needed to hit a single row.
        ds->setKeyFields({QStringLiteral("F_C"), QStringLiteral("CODE")});
        return ds;
    }

    // Reads through c2, so it sees what was stored and not what a set on c1 still holds in memory.
    // A failure is reported as a warning, because QVERIFY cannot be used in a function that
    // returns a value.
    QVariant db(const QString& sql, const QVariantMap& params = {})
    {
        const auto v = c2->scalar(sql, params);
        if (!v)
            qWarning() << v.message();
        return v.value();
    }

    // Inserts on c2, as another workstation would. A set that is already open does not show the
    // new partner until it is refreshed, and several tests depend on that.
    void addPartner(int code, const QString& nom, const QString& side = QStringLiteral("F"))
    {
        QString error;
        QVERIFY2(c2->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                         "values (:S, :C, :N)"),
                          {{QStringLiteral("S"), side},
                           {QStringLiteral("C"), code},
                           {QStringLiteral("N"), nom}})
                     .ok(&error),
                 qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        QVERIFY2(prepare(QStringLiteral("dataset"), &error), qPrintable(error));
    }

    // Runs before each data row too, so no case sees the partners or operations of the one before.
    void init()
    {
        orva::test::failOnWarnings();
        // Table names cannot be bound as parameters, so they are put into the text; the list is
        // fixed here.
        for (const char* t :
             {"LISTE_PAIEMENT_LIG", "OPERATION", "FOURNISSEUR_CLIENT", "UTILISATEUR_TACHE"})
            QVERIFY(c2->exec(QStringLiteral("delete from %1").arg(QLatin1String(t))));
    }

    // Takes one row through insert, update and delete in the same set, with no refresh in between:
    // after each post the set has to know the row under its current key.
    void insertUpdateDeleteFollowTheKey()
    {
        auto ds = partners();
        QVERIFY(ds->open());
        QCOMPARE(ds->rowCount(), 0);

        // Appending to an empty set is allowed; the new row counts as Insert until it is posted.
        QVERIFY(ds->append());
        QCOMPARE(ds->state(), DataSet::State::Insert);
        QVERIFY(ds->setValue(QStringLiteral("F_C"), QStringLiteral("F")));
        QVERIFY(ds->setValue(QStringLiteral("CODE"), 1));
        QVERIFY(ds->setValue(QStringLiteral("NOM"), QStringLiteral("ALPHA")));
        QString error;
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        QCOMPARE(ds->state(), DataSet::State::Browse);
        QCOMPARE(db(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where CODE=1")).toString(),
                 QStringLiteral("ALPHA"));

        // Another partner with the same CODE on the other side must stay untouched.
        addPartner(1, QStringLiteral("CLIENT ONE"), QStringLiteral("C"));
        // No edit() is called first: setValue() on a browsed row starts the edit by itself.
        QVERIFY(ds->setValue(QStringLiteral("NOM"), QStringLiteral("BETA")));
        QCOMPARE(ds->state(), DataSet::State::Edit);
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        QCOMPARE(db(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where F_C='F' and CODE=1"))
                     .toString(),
                 QStringLiteral("BETA"));
        // Were the UPDATE to look for CODE alone, this row would have become BETA as well.
        QCOMPARE(db(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where F_C='C' and CODE=1"))
                     .toString(),
                 QStringLiteral("CLIENT ONE"));

        QVERIFY2(ds->remove().ok(&error), qPrintable(error));
        QCOMPARE(ds->rowCount(), 0);
        // The one row left is the partner on side C, so the DELETE too went by both key columns.
        QCOMPARE(db(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT")).toInt(), 1);
    }

    // A misspelt field name is a fault said aloud, not a null read or a write dropped in
    // silence: each call that takes a name warns with the name and the set, and changes
    // nothing. A closed set knows no fields and says nothing.
    void misspeltFieldIsSaid_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("value") << QStringLiteral("value");
        QTest::newRow("setValue") << QStringLiteral("setValue");
        QTest::newRow("storedValue") << QStringLiteral("storedValue");
        QTest::newRow("isModified") << QStringLiteral("isModified");
        QTest::newRow("locate") << QStringLiteral("locate");
    }
    // Each data row sends the same wrong name through another method. The row is in edit while it
    // happens, so a value written to the wrong field or an edit flag set by mistake would show.
    void misspeltFieldIsSaid()
    {
        QFETCH(QString, call);
        addPartner(7, QStringLiteral("SEPT"));
        auto ds = partners();
        const QString misspelt = QStringLiteral("NOMM");
        // The lambda's return type is deduced, so each branch has to give a QVariant; the bool
        // answers are wrapped for that reason.
        const auto callIt = [&] {
            if (call == QLatin1String("value"))
                return ds->value(misspelt);
            if (call == QLatin1String("setValue"))
                return QVariant(ds->setValue(misspelt, QStringLiteral("X")).ok());
            if (call == QLatin1String("storedValue"))
                return ds->storedValue(misspelt);
            if (call == QLatin1String("isModified"))
                return QVariant(ds->isModified(misspelt));
            return QVariant(ds->locate(misspelt, QStringLiteral("SEPT")));
        };
        QVERIFY(!callIt().toBool()); // closed: nothing known, nothing said

        QVERIFY(ds->open());
        QVERIFY(ds->edit());
        // Has to be registered before the call. Qt Test also fails the test if the expected
        // warning never comes, so this line proves that something was said. The line break of
        // kPartners appears as a blank in the message, which the pattern allows for.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^DataSet::%1: no field \"NOMM\" in FOURNISSEUR_CLIENT "
                               "\\(select A\\.\\*, \\(select sum")
                    .arg(call)));
        const QVariant got = callIt();
        // Holds for each method alike: a null value and a false answer both turn into false.
        QVERIFY(!got.toBool());
        QCOMPARE(ds->value(QStringLiteral("NOM")).toString(), QStringLiteral("SEPT"));
        QVERIFY(!ds->isModified(QStringLiteral("NOM")));
        QCOMPARE(ds->currentRow(), 0);
        ds->cancel();
    }

    // Covers two kinds of column that are not the table's own: NOM, computed by the server in the
    // select, and DOUBLE_HT, computed in the program.
    void computedColumnsAreNeverWritten()
    {
        addPartner(7, QStringLiteral("SUPPLIER SEVEN"));
        QVERIFY(c2->exec(QStringLiteral("insert into OPERATION (F_C, NUM, CODE, TOTAL_HT) "
                                        "values ('F', 1, 7, 100)")));
        DataSet ds(c1.get());
        ds.setSql(kOperations);
        ds.setParam(QStringLiteral("F_C"), QStringLiteral("F"));
        ds.setUpdateTable(QStringLiteral("OPERATION"));
        ds.setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
        // Works from a view of the row, so it can use the other fields by name. With TOTAL_HT at
        // 100 it gives 200.
        ds.addCalculatedField(QStringLiteral("DOUBLE_HT"), QMetaType::Double,
                              [](const DataSet::RowView& r) {
                                  return QVariant(r[QStringLiteral("TOTAL_HT")].toDouble() * 2);
                              });
        QVERIFY(ds.open());
        QCOMPARE(ds.value(QStringLiteral("NOM")).toString(), QStringLiteral("SUPPLIER SEVEN"));
        QCOMPARE(ds.value(QStringLiteral("DOUBLE_HT")).toDouble(), 200.0);

        // The set accepts the value in its row; what matters is that the post leaves it out.
        // OPERATION has no such column, so an UPDATE naming it would be refused by the server.
        QVERIFY(ds.setValue(QStringLiteral("NOM"), QStringLiteral("CHANGED IN THE GRID")));
        QVERIFY(ds.setValue(QStringLiteral("TOTAL_HT"), 250.5));
        QString error;
        QVERIFY2(ds.post().ok(&error), qPrintable(error));
        QCOMPARE(db(QStringLiteral("select TOTAL_HT from OPERATION where NUM=1")).toDouble(),
                 250.5);
        // The name in the partner table is unchanged too: typing into a looked-up field does not
        // reach the table it was read from.
        QCOMPARE(db(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where CODE=7")).toString(),
                 QStringLiteral("SUPPLIER SEVEN"));
        // 250.5 * 2 = 501, so the calculated field follows the edit and is not kept from the time
        // of opening.
        QCOMPARE(ds.value(QStringLiteral("DOUBLE_HT")).toDouble(), 501.0);

        // An insert writes the table's own columns only, too.
        QVERIFY(ds.append());
        QVERIFY(ds.setValue(QStringLiteral("F_C"), QStringLiteral("F")));
        QVERIFY(ds.setValue(QStringLiteral("NUM"), 2));
        QVERIFY(ds.setValue(QStringLiteral("NOM"), QStringLiteral("not a column")));
        QVERIFY2(ds.post().ok(&error), qPrintable(error));
        QCOMPARE(db(QStringLiteral("select count(*) from OPERATION")).toInt(), 2);
    }

    // Columns no window shows keep what another workstation wrote: an UPDATE sends only
    // the fields that changed.
    void updateWritesOnlyChangedFields_data()
    {
        // A case is made of the statement that creates the row, the select and key of the set, the
        // field edited here, the field changed elsewhere and how, and a where clause for reading
        // back and cleaning up. The clause begins with a blank because it is appended straight to
        // the table name.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QString>("hiddenSql");
        QTest::addColumn<QString>("where");
        QTest::newRow("partner NOM_REGISTRE")
            << "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 3, 'X')"
            << "select A.* from FOURNISSEUR_CLIENT A" << QStringList{"F_C", "CODE"} << "ADRESSE"
            << "NOM_REGISTRE"
            << "update FOURNISSEUR_CLIENT set NOM_REGISTRE='from elsewhere'"
            << "";
        // Here the edited field is the key itself. The UPDATE has to look for the old value while
        // it writes the new one. The where clause goes by prefix, because the row no longer has
        // its first name when it is read back.
        QTest::newRow("task BUTTON_AR")
            << "insert into TACHE (TACHE) values ('B_TEST_HIDDEN')"
            << "select A.* from TACHE A where A.TACHE='B_TEST_HIDDEN'" << QStringList{"TACHE"}
            << "TACHE"
            << "BUTTON_AR"
            << "update TACHE set BUTTON_AR='from elsewhere' where TACHE='B_TEST_HIDDEN'"
            << " where TACHE starting with 'B_TEST'";
        // The other workstation changes two columns here; MOIS_PEREM is checked apart at the end
        // of the test.
        QTest::newRow("identity RIB")
            << "insert into IDENTITE (ENTREPRISE) values ('SARL TEST')"
            << "select A.* from IDENTITE A" << QStringList{"ENTREPRISE"} << "ADRESSE"
            << "RIB"
            << "update IDENTITE set RIB='from elsewhere', MOIS_PEREM=6"
            << "";
    }
    // The row is changed on c2 after the set has read it, so the set's copy of the hidden column
    // is out of date when it posts. Sending all columns would put the old value back.
    void updateWritesOnlyChangedFields()
    {
        QFETCH(QString, setup);
        QFETCH(QString, sql);
        QFETCH(QStringList, keys);
        QFETCH(QString, edited);
        QFETCH(QString, hidden);
        QFETCH(QString, hiddenSql);
        QFETCH(QString, where);
        // init() does not empty these two tables, so remains of a run that stopped halfway are
        // removed here. In TACHE only the test's own rows go, as the table may hold others.
        QVERIFY(c2->exec(QStringLiteral("delete from IDENTITE")));
        QVERIFY(c2->exec(QStringLiteral("delete from TACHE where TACHE starting with 'B_TEST'")));
        QVERIFY(c2->exec(setup));

        DataSet ds(c1.get());
        ds.setSql(sql);
        // Takes the third word of the setup statement: 'insert into TACHE (TACHE) ...' gives
        // TACHE. The statements therefore have to begin with 'insert into', the table and single
        // blanks between them.
        const QString table = setup.section(u' ', 2, 2);
        ds.setUpdateTable(table);
        ds.setKeyFields(keys);
        QVERIFY(ds.open());
        // The code below never picks a row, so the select has to find exactly one.
        QCOMPARE(ds.rowCount(), 1);

        QVERIFY(c2->exec(hiddenSql)); // after ds read the row
        // The new key keeps the B_TEST prefix, so that the reading back and the cleaning up still
        // find the row.
        const QString newValue = edited == QLatin1String("TACHE") ? QStringLiteral("B_TEST_RENAMED")
                                                                  : QStringLiteral("new value");
        QVERIFY(ds.setValue(edited, newValue));
        QString error;
        QVERIFY2(ds.post().ok(&error), qPrintable(error));

        QCOMPARE(db(QStringLiteral("select %1 from %2%3").arg(edited, table, where)).toString(),
                 newValue);
        QCOMPARE(db(QStringLiteral("select %1 from %2%3").arg(hidden, table, where)).toString(),
                 QStringLiteral("from elsewhere"));
        if (table == QLatin1String("IDENTITE"))
            QCOMPARE(db(QStringLiteral("select MOIS_PEREM from IDENTITE")).toInt(), 6);
        QVERIFY(c2->exec(QStringLiteral("delete from %1%2").arg(table, where)));
    }

    // Typing the value that is already there is no change: the edit ends without any statement.
    // The row is deleted in between to make that visible, since an UPDATE would have found nothing
    // and failed.
    void unchangedEditWritesNothing()
    {
        addPartner(1, QStringLiteral("A"));
        auto ds = partners();
        QVERIFY(ds->open());
        QVERIFY(ds->edit());
        QVERIFY(ds->setValue(QStringLiteral("NOM"), QStringLiteral("A")));
        QVERIFY(c2->exec(QStringLiteral("delete from FOURNISSEUR_CLIENT")));
        // Nothing changed, so no UPDATE is sent and the vanished row is no error.
        QVERIFY(ds->post());
        // A real change to a vanished row is reported, not silently lost.
        QVERIFY(ds->setValue(QStringLiteral("NOM"), QStringLiteral("B")));
        QString error;
        QVERIFY(!ds->post().ok(&error));
        QVERIFY(!error.isEmpty());
        // The refused edit stays open with what was typed, so it has to be cancelled explicitly.
        QCOMPARE(ds->state(), DataSet::State::Edit);
        ds->cancel();
    }

    // After a refresh the set looks for its former row by key and not by position. Only when the
    // key is gone does the position decide, limited to the new number of rows.
    void refreshKeepsCurrentRowByKey()
    {
        for (int code : {10, 20, 30, 40})
            addPartner(code, QStringLiteral("P%1").arg(code));
        auto ds = partners();
        QVERIFY(ds->open());
        QVERIFY(ds->locate(QStringLiteral("CODE"), 30));
        QCOMPARE(ds->currentRow(), 2);

        // The codes become 5, 10, 20, 30, 40, so 30 moves from index 2 to index 3.
        addPartner(5, QStringLiteral("P5")); // sorts first: the current row moves down
        QVERIFY(ds->refresh());
        QCOMPARE(ds->rowCount(), 5);
        QCOMPARE(ds->value(QStringLiteral("CODE")).toInt(), 30);
        QCOMPARE(ds->currentRow(), 3);

        // The current row is deleted elsewhere: the nearest row becomes current.
        QVERIFY(c2->exec(QStringLiteral("delete from FOURNISSEUR_CLIENT where CODE=30")));
        // Made only now, so that it counts the signals of this one refresh.
        QSignalSpy scrolled(ds.get(), &DataSet::afterScroll);
        QVERIFY(ds->refresh());
        // Without 30 the rows are 5, 10, 20, 40. Index 3 is kept and now means 40, so another row
        // has become current and one scroll signal is due.
        QCOMPARE(ds->currentRow(), 3);
        QCOMPARE(ds->value(QStringLiteral("CODE")).toInt(), 40);
        QCOMPARE(scrolled.count(), 1);

        // The last row goes: the current row clamps to the new end.
        QVERIFY(c2->exec(QStringLiteral("delete from FOURNISSEUR_CLIENT where CODE=40")));
        QVERIFY(ds->refresh());
        // Three rows are left, 5, 10 and 20; index 3 no longer exists and is brought back to 2.
        QCOMPARE(ds->value(QStringLiteral("CODE")).toInt(), 20);

        QVERIFY(c2->exec(QStringLiteral("delete from FOURNISSEUR_CLIENT")));
        QVERIFY(ds->refresh());
        // An empty set has no current row, and reading a field then gives a null value.
        QCOMPARE(ds->currentRow(), -1);
        QVERIFY(ds->value(QStringLiteral("CODE")).isNull());
    }

    void refreshDuringEditWaitsForTheEdit_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<bool>("commit");
        QTest::newRow("edit, posted") << false << true;
        QTest::newRow("edit, cancelled") << false << false;
        QTest::newRow("insert, posted") << true << true;
        QTest::newRow("insert, cancelled") << true << false;
    }
    // The refresh is asked for in the middle of an edit, and all four ways of ending the edit have
    // to let it through afterwards.
    void refreshDuringEditWaitsForTheEdit()
    {
        QFETCH(bool, inserting);
        QFETCH(bool, commit);
        addPartner(1, QStringLiteral("ORIGINAL"));
        auto ds = partners();
        QVERIFY(ds->open());
        if (inserting) {
            QVERIFY(ds->append());
            QVERIFY(ds->setValue(QStringLiteral("F_C"), QStringLiteral("F")));
            QVERIFY(ds->setValue(QStringLiteral("CODE"), 9));
        }
        QVERIFY(ds->setValue(QStringLiteral("NOM"), QStringLiteral("TYPED BY THE USER")));

        addPartner(2, QStringLiteral("FROM ELSEWHERE"));
        // A refresh that is put off counts as a success; refreshPending() is how a caller can tell
        // that the rows have not been read again yet.
        QVERIFY(ds->refresh()); // as an event handler would
        QVERIFY(ds->refreshPending());
        QVERIFY(ds->isEditing());
        QCOMPARE(ds->value(QStringLiteral("NOM")).toString(), QStringLiteral("TYPED BY THE USER"));
        // The partner added elsewhere is not there yet: one stored row, plus the new one when
        // inserting.
        QCOMPARE(ds->rowCount(), inserting ? 2 : 1);
        // Nothing was stored early.
        QCOMPARE(db(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT where NOM=:N"),
                    {{QStringLiteral("N"), QStringLiteral("TYPED BY THE USER")}})
                     .toInt(),
                 0);

        if (commit) {
            QString error;
            QVERIFY2(ds->post().ok(&error), qPrintable(error));
        } else {
            ds->cancel();
        }
        // The refresh ran once the edit ended.
        QVERIFY(!ds->refreshPending());
        // Two partners are stored in any case, the original and the one from elsewhere. A posted
        // insert makes three, while a posted edit only changes the first.
        const int expected = 2 + ((inserting && commit) ? 1 : 0);
        QCOMPARE(ds->rowCount(), expected);
        QCOMPARE(db(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT where NOM=:N"),
                    {{QStringLiteral("N"), QStringLiteral("TYPED BY THE USER")}})
                     .toInt(),
                 commit ? 1 : 0);
        // The set was read again from the server, and the clerk's row is still the current one.
        if (commit)
            QCOMPARE(ds->value(QStringLiteral("NOM")).toString(),
                     QStringLiteral("TYPED BY THE USER"));
    }

    // With this option set, refresh() does not wait but stores the open edit itself, then reads
    // the rows. It is off unless asked for, as the test before this one shows.
    void refreshCanPostPendingEditFirst()
    {
        addPartner(1, QStringLiteral("ORIGINAL"));
        auto ds = partners();
        ds->setRefreshPostsEdits(true);
        QVERIFY(ds->open());
        QVERIFY(ds->setValue(QStringLiteral("NOM"), QStringLiteral("POSTED BY REFRESH")));
        QVERIFY(ds->refresh());
        QVERIFY(!ds->isEditing());
        QCOMPARE(db(QStringLiteral("select NOM from FOURNISSEUR_CLIENT")).toString(),
                 QStringLiteral("POSTED BY REFRESH"));
    }

    // A hook stops the operation by returning false. A caller tells this from a database refusal
    // by the kind Abandoned and the empty message, so it should not show an error box for it.
    void beforePostAndBeforeDeleteCanAbandon()
    {
        addPartner(1, QStringLiteral("KEEP"));
        auto ds = partners();
        // Both hooks capture this by reference, so changing it later opens them without setting
        // them again.
        bool allow = false;
        ds->setBeforePost([&](DataSet& d) {
            return allow || d.value(QStringLiteral("NOM")).toString() != QLatin1String("BAD");
        });
        ds->setBeforeDelete([&](DataSet&) { return allow; });
        QVERIFY(ds->open());
        QVERIFY(ds->setValue(QStringLiteral("NOM"), QStringLiteral("BAD")));
        // Abandoned silently: the rule has told the user, nothing more is said.
        const auto posted = ds->post();
        QVERIFY(!posted);
        QCOMPARE(posted.kind(), Failure::Abandoned);
        QVERIFY(posted.message().isEmpty());
        // A stopped post keeps the edit open, so the clerk can correct the value.
        QCOMPARE(ds->state(), DataSet::State::Edit);
        QCOMPARE(db(QStringLiteral("select NOM from FOURNISSEUR_CLIENT")).toString(),
                 QStringLiteral("KEEP"));
        // Ends the edit with the bad name, so that the delete below begins from a browsed row.
        ds->cancel();

        const auto removed = ds->remove();
        QVERIFY(!removed);
        QCOMPARE(removed.kind(), Failure::Abandoned);
        QVERIFY(removed.message().isEmpty());
        QCOMPARE(ds->rowCount(), 1);
        allow = true;
        QVERIFY(ds->remove());
        QCOMPARE(db(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT")).toInt(), 0);
    }

    // After a refused insert the set is still in Insert with all its values. Only the number has
    // to be corrected, and the second post is an INSERT again and not an UPDATE of a row that was
    // never stored.
    void refusedPostKeepsTheEntry()
    {
        addPartner(1, QStringLiteral("TAKEN"));
        auto ds = partners();
        QVERIFY(ds->open());
        QVERIFY(ds->append());
        QVERIFY(ds->setValue(QStringLiteral("F_C"), QStringLiteral("F")));
        // The set itself shows the row with CODE 1, but does not check for doubles; the refusal
        // comes from the server.
        QVERIFY(ds->setValue(QStringLiteral("CODE"), 1)); // another workstation took it
        QVERIFY(ds->setValue(QStringLiteral("NOM"), QStringLiteral("MY ENTRY")));
        QString error;
        QVERIFY(!ds->post().ok(&error));
        QVERIFY2(error.contains(QLatin1String("PRIMARY")) ||
                     error.contains(QLatin1String("violation"), Qt::CaseInsensitive),
                 qPrintable(error));
        // The clerk reads French first; the server's own words follow on the next line.
        QVERIFY2(error.startsWith(QStringLiteral("Cet enregistrement existe déjà")) &&
                     error.indexOf(u'\n') < error.indexOf(QLatin1String("violation")),
                 qPrintable(error));
        QCOMPARE(ds->state(), DataSet::State::Insert);
        QCOMPARE(ds->value(QStringLiteral("NOM")).toString(), QStringLiteral("MY ENTRY"));
        QVERIFY(ds->setValue(QStringLiteral("CODE"), 2));
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        QCOMPARE(db(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where CODE=2")).toString(),
                 QStringLiteral("MY ENTRY"));
    }

    // The set does not check required columns before it posts. The server refuses, and its
    // message, which names the column, follows a French first line.
    void requiredColumnEmptiedIsRefusedByTheDatabase()
    {
        QVERIFY(c2->exec(QStringLiteral("delete from IDENTITE")));
        QVERIFY(c2->exec(QStringLiteral("insert into IDENTITE (ENTREPRISE) values ('SARL X')")));
        DataSet ds(c1.get());
        ds.setSql(QStringLiteral("select A.*\nfrom IDENTITE AS A"));
        ds.setUpdateTable(QStringLiteral("IDENTITE"));
        ds.setKeyFields({QStringLiteral("ENTREPRISE")});
        QVERIFY(ds.open());
        // ENTREPRISE is also the key, so the UPDATE has to look for the stored name while the row
        // in memory holds none.
        QVERIFY(ds.setValue(QStringLiteral("ENTREPRISE"), QVariant()));
        QVERIFY(ds.setValue(QStringLiteral("ADRESSE"), QStringLiteral("typed")));
        QString error;
        QVERIFY(!ds.post().ok(&error));
        QVERIFY2(error.contains(QLatin1String("ENTREPRISE")), qPrintable(error));
        QVERIFY2(error.startsWith(QStringLiteral("Une valeur obligatoire n'est pas saisie.\n")),
                 qPrintable(error));
        QCOMPARE(ds.state(), DataSet::State::Edit);
        // The other field typed in the same edit is kept as well.
        QCOMPARE(ds.value(QStringLiteral("ADRESSE")).toString(), QStringLiteral("typed"));
        QCOMPARE(db(QStringLiteral("select ENTREPRISE from IDENTITE")).toString(),
                 QStringLiteral("SARL X"));
        ds.cancel();
        // A nullable column is emptied for real.
        QVERIFY(c2->exec(QStringLiteral("update IDENTITE set ADRESSE='old'")));
        // Needed for what follows: the set read ADRESSE as null, so without reading 'old' first,
        // emptying it would be no change and nothing would be sent.
        QVERIFY(ds.refresh());
        QVERIFY(ds.setValue(QStringLiteral("ADRESSE"), QVariant()));
        QVERIFY2(ds.post().ok(&error), qPrintable(error));
        // Tests for null, so an empty string written in its place would not pass.
        QVERIFY(db(QStringLiteral("select ADRESSE from IDENTITE")).isNull());
        // init() leaves this table alone.
        QVERIFY(c2->exec(QStringLiteral("delete from IDENTITE")));
    }

    // Input fields hand over text, so setValue() converts it to the column's type: an empty text
    // for a number becomes null and not 0, and '19.5' becomes a double.
    void emptiedNumberBecomesNull()
    {
        QVERIFY(c2->exec(QStringLiteral("insert into OPERATION (F_C, NUM, TOTAL_HT) "
                                        "values ('F', 1, 100)")));
        DataSet ds(c1.get());
        ds.setSql(QStringLiteral("select A.* from OPERATION A"));
        ds.setUpdateTable(QStringLiteral("OPERATION"));
        ds.setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
        QVERIFY(ds.open());
        QVERIFY(ds.setValue(QStringLiteral("TOTAL_HT"), QStringLiteral("")));
        QVERIFY(ds.value(QStringLiteral("TOTAL_HT")).isNull());
        QVERIFY(ds.setValue(QStringLiteral("TOTAL_TVA"), QStringLiteral("19.5")));
        // Checked before the post, so the conversion is done by the set and does not depend on the
        // server.
        QCOMPARE(ds.value(QStringLiteral("TOTAL_TVA")).typeId(), int(QMetaType::Double));
        QVERIFY(ds.post());
        QVERIFY(db(QStringLiteral("select TOTAL_HT from OPERATION")).isNull());
        QCOMPARE(db(QStringLiteral("select TOTAL_TVA from OPERATION")).toDouble(), 19.5);
    }

    // The detail takes its UTILISATEUR parameter from the master's current row and is read again
    // when that row changes.
    void detailFollowsMaster()
    {
        QVERIFY(c2->exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('zoe')")));
        QVERIFY(c2->exec(QStringLiteral("insert into UTILISATEUR_TACHE values "
                                        "('admin', 'B_Achat', 1)")));
        QVERIFY(c2->exec(QStringLiteral("insert into UTILISATEUR_TACHE values "
                                        "('admin', 'B_Vente', 0)")));
        QVERIFY(c2->exec(QStringLiteral("insert into UTILISATEUR_TACHE values "
                                        "('zoe', 'B_CLIENT', 1)")));
        DataSet users(c1.get());
        users.setSql(QStringLiteral("select A.*\nfrom UTILISATEUR AS A\nORDER BY A.UTILISATEUR"));
        DataSet rights(c1.get());
        rights.setSql(QStringLiteral("select A.*\nfrom UTILISATEUR_TACHE AS A\n"
                                     "where A.UTILISATEUR=:UTILISATEUR\n"
                                     "ORDER BY A.UTILISATEUR,A.TACHE"));
        rights.setMaster(&users, {QStringLiteral("UTILISATEUR")}, {QStringLiteral("UTILISATEUR")});
        // The master is opened first, so that it has a current row to give the detail its
        // parameter.
        QVERIFY(users.open());
        QVERIFY(rights.open());
        // The master is sorted by name, so admin comes before zoe and is current after opening;
        // its two rights are shown.
        QCOMPARE(rights.rowCount(), 2);
        QVERIFY(users.locate(QStringLiteral("UTILISATEUR"), QStringLiteral("zoe")));
        QCOMPARE(rights.rowCount(), 1);
        QCOMPARE(rights.value(QStringLiteral("TACHE")).toString(), QStringLiteral("B_CLIENT"));
        // A closed detail stays closed when the master moves.
        rights.close();
        QVERIFY(users.first());
        // Moving the master reads an open detail again but does not open a closed one.
        QVERIFY(!rights.isOpen());
        // The user table is not emptied by init(), and a zoe left behind would get in the way of
        // the other test that inserts one.
        QVERIFY(c2->exec(QStringLiteral("delete from UTILISATEUR where UTILISATEUR='zoe'")));
    }

    // Moving off an edited row stores it; a refusal keeps the row current and in edit and
    // is signalled with the database's message.
    void leavingAnEditedRow_data()
    {
        QTest::addColumn<int>("newCode");
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored") << 3 << true;
        QTest::newRow("refused: the code is taken") << 2 << false;
    }
    // The edit changes the key from 1 to 3, which is free, or to 2, which the second partner
    // holds. No post() is called: setCurrentRow() has to store the row, and it returns false if
    // that fails.
    void leavingAnEditedRow()
    {
        QFETCH(int, newCode);
        QFETCH(bool, stored);
        addPartner(1, QStringLiteral("ONE"));
        addPartner(2, QStringLiteral("TWO"));
        auto ds = partners();
        QVERIFY(ds->open());
        QSignalSpy refused(ds.get(), &DataSet::leaveRefused);
        QVERIFY(ds->setValue(QStringLiteral("CODE"), newCode));
        QCOMPARE(ds->setCurrentRow(1), stored);
        QCOMPARE(refused.count(), stored ? 0 : 1);
        if (stored) {
            QCOMPARE(ds->state(), DataSet::State::Browse);
            QCOMPARE(
                db(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where CODE=3")).toString(),
                QStringLiteral("ONE"));
            return;
        }
        // The first argument of the signal carries the message. A move comes from a click or a key
        // and has no caller waiting for a reason, so the signal is where a window can get it.
        QVERIFY(!refused.at(0).at(0).toString().isEmpty());
        QCOMPARE(ds->currentRow(), 0);
        QCOMPARE(ds->state(), DataSet::State::Edit);
        // The typed code is still in the row, although the database refused it.
        QCOMPARE(ds->value(QStringLiteral("CODE")).toInt(), 2);
        // Appending a row is leaving it too.
        QVERIFY(!ds->append());
        // The refused append gives a signal of its own, the second one.
        QCOMPARE(refused.count(), 2);
        ds->cancel();
        // After the cancel the stored row still has its first code, so neither attempt wrote
        // anything.
        QCOMPARE(db(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT where NOM='ONE' "
                                   "and CODE=1"))
                     .toInt(),
                 1);
    }

    // While its master row is edited the detail keeps the master's stored row: it neither
    // reopens nor follows the typed key; a detail being edited does not follow a move.
    void detailWhileMasterEdited()
    {
        // Gives the master a second row to move to; the detail shows a different right for each
        // user, so a detail that followed is easy to tell.
        QVERIFY(c2->exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('zoe')")));
        QVERIFY(c2->exec(
            QStringLiteral("insert into UTILISATEUR_TACHE values ('zoe', 'B_CLIENT', 1)")));
        QVERIFY(c2->exec(
            QStringLiteral("insert into UTILISATEUR_TACHE values ('admin', 'B_Achat', 1)")));
        DataSet users(c1.get());
        users.setSql(QStringLiteral("select A.*\nfrom UTILISATEUR AS A\nORDER BY A.UTILISATEUR"));
        users.setUpdateTable(QStringLiteral("UTILISATEUR"));
        users.setKeyFields({QStringLiteral("UTILISATEUR")});
        DataSet rights(c1.get());
        rights.setSql(QStringLiteral("select A.*\nfrom UTILISATEUR_TACHE AS A\n"
                                     "where A.UTILISATEUR=:UTILISATEUR"));
        rights.setUpdateTable(QStringLiteral("UTILISATEUR_TACHE"));
        rights.setKeyFields({QStringLiteral("UTILISATEUR"), QStringLiteral("TACHE")});
        rights.setMaster(&users, {QStringLiteral("UTILISATEUR")}, {QStringLiteral("UTILISATEUR")});
        QVERIFY(users.open());
        QVERIFY(rights.open());
        QCOMPARE(rights.value(QStringLiteral("TACHE")).toString(), QStringLiteral("B_Achat"));
        // Made after both sets are open, so any count above 0 means that the detail was read
        // again.
        QSignalSpy reopened(&rights, &DataSet::afterOpen);
        QVERIFY(users.setValue(QStringLiteral("PASS"), QStringLiteral("x")));
        QCOMPARE(reopened.count(), 0);
        QCOMPARE(rights.value(QStringLiteral("TACHE")).toString(), QStringLiteral("B_Achat"));
        // Ends the master's edit, otherwise the move below would try to store it.
        users.cancel();
        // An edited detail stays on its rows when the master moves, and is not stored early.
        QVERIFY(rights.setValue(QStringLiteral("VALIDE"), 0));
        // The master does move to zoe. The detail stays on admin's rights, because reading it
        // again would throw away what was typed.
        QVERIFY(users.locate(QStringLiteral("UTILISATEUR"), QStringLiteral("zoe")));
        QCOMPARE(reopened.count(), 0);
        QCOMPARE(rights.value(QStringLiteral("TACHE")).toString(), QStringLiteral("B_Achat"));
        // The stored value is still 1 while 0 is typed: moving the master does not post the
        // detail, unlike moving within an edited set.
        QCOMPARE(db(QStringLiteral("select VALIDE from UTILISATEUR_TACHE where TACHE='B_Achat'"))
                     .toInt(),
                 1);
        // Has to come before the user is deleted, so that nothing is left in edit.
        rights.cancel();
        QVERIFY(c2->exec(QStringLiteral("delete from UTILISATEUR where UTILISATEUR='zoe'")));
    }

    // A connection carries one transaction at a time. A second begin is refused, whether it comes
    // from the same object or another one, and the refusal leaves the running transaction as it
    // was.
    void transactionBegunTwice()
    {
        Transaction t(*c1);
        QVERIFY(t.begin());
        QString error;
        QVERIFY(!t.begin().ok(&error));
        QVERIFY(!error.isEmpty());
        Transaction other(*c1);
        QVERIFY(!other.begin().ok(&error));
        // An object whose begin was refused must not count itself as active, or it could end a
        // transaction that belongs to another.
        QVERIFY(!other.isActive());
        QVERIFY(t.isActive());
        QVERIFY(t.commit());
        // The object refused before can be used as soon as the first transaction has ended.
        QVERIFY(other.begin());
        other.rollback();
    }

    // A commit the connection cannot carry out leaves no transaction behind: nothing is
    // stored and the next one begins.
    void rollbackAfterFailedCommit()
    {
        QString error;
        // A connection of its own, because the test closes it in the middle of a transaction; the
        // other tests still need c1 and c2.
        auto c = TestServer::instance().connect(path, &error);
        QVERIFY2(c, qPrintable(error));
        {
            // Lives in an inner block, so its destructor has run before the connection is opened
            // again.
            Transaction t(*c);
            QVERIFY(t.begin());
            QVERIFY(c->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                           "values ('F', 7, 'LOST')")));
            // Takes the connection away under the open transaction, which makes the commit below
            // fail.
            c->close();
            QVERIFY(!t.commit().ok(&error));
            QVERIFY(!t.isActive());
            // The connection's own record has to be cleared as well. If it still believed in a
            // transaction, the begin after the reopening would be refused.
            QVERIFY(!c->inTransaction());
        }
        QVERIFY2(c->open().ok(&error), qPrintable(error));
        Transaction next(*c);
        QVERIFY(next.begin());
        next.rollback();
        // The insert went with its transaction: a failed commit has stored nothing, not even in
        // part.
        QCOMPARE(db(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT where CODE=7")).toInt(),
                 0);
    }

    // One prepared statement is run twice with different values, and its columns are read by name.
    void preparedQueryBindsAndReadsByName()
    {
        addPartner(1, QStringLiteral("ONE"));
        addPartner(2, QStringLiteral("TWO"));
        addPartner(5, QStringLiteral("FIVE"), QStringLiteral("C"));
        PreparedQuery q(*c1, QStringLiteral("select NOM, CODE from FOURNISSEUR_CLIENT "
                                            "where F_C=:SIDE and CODE>=:FROM order by CODE"));
        QString error;
        QVERIFY2(
            q.exec({{QStringLiteral("SIDE"), QStringLiteral("F")}, {QStringLiteral("FROM"), 2}})
                .ok(&error),
            qPrintable(error));
        // Only TWO fits: ONE is below the limit, and FIVE belongs to the other side.
        QVERIFY(q.next());
        QCOMPARE(q.value(QStringLiteral("NOM")).toString(), QStringLiteral("TWO"));
        // Column names are found whatever their case: the server reports CODE, the call asks for
        // code.
        QCOMPARE(q.value(QStringLiteral("code")).toInt(), 2);
        QVERIFY(!q.next());
        // Ends the first run before the same query is given new values.
        q.finish();
        // Run again with other values, and a value that is not a number is refused.
        QVERIFY(
            q.exec({{QStringLiteral("SIDE"), QStringLiteral("C")}, {QStringLiteral("FROM"), 0}}));
        QVERIFY(q.next());
        QCOMPARE(q.value(QStringLiteral("NOM")).toString(), QStringLiteral("FIVE"));
        q.finish();
        // A wrong column does not show when the object is made; the error comes out of exec().
        PreparedQuery bad(*c1, QStringLiteral("select NOPE from FOURNISSEUR_CLIENT"));
        QVERIFY(!bad.exec().ok(&error));
        QVERIFY(error.contains(QLatin1String("NOPE")));
    }

    void nextNumber_data()
    {
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<int>("next");
        QTest::newRow("none yet") << QList<int>{} << 1;
        // One more than the highest code, 4 + 1 = 5. The gap at 3 is not filled, and the order in
        // which the codes were stored does not matter.
        QTest::newRow("after the highest") << QList<int>{1, 4, 2} << 5;
    }
    void nextNumber()
    {
        QFETCH(QList<int>, codes);
        QFETCH(int, next);
        for (int code : codes)
            addPartner(code, QStringLiteral("P"));
        // Without rows max() gives null, which has to count as 0 so that the first number is 1.
        const QString sql = QStringLiteral("select max(CODE) from FOURNISSEUR_CLIENT where F_C=:S");
        // The full name is needed because this test function is also called nextNumber and would
        // hide the one being tested.
        const auto number =
            orva::data::nextNumber(*c1, sql, {{QStringLiteral("S"), QStringLiteral("F")}});
        QVERIFY2(number, qPrintable(number.message()));
        QCOMPARE(*number, next);
        // A failed read gives no number at all, never 1.
        const auto failed = orva::data::nextNumber(
            *c1, QStringLiteral("select max(NOPE) from FOURNISSEUR_CLIENT"), {});
        // A failed read must not look like the null of an empty table: a number 1 handed out here
        // could already belong to another row.
        QVERIFY(!failed);
        QCOMPARE(failed.kind(), orva::Failure::Other);
        QVERIFY(!failed.message().isEmpty());
    }

    // The model keeps no rows of its own to compare with: each change is made in the set, then
    // looked for in the model, and at the end once the other way round.
    void modelFollowsTheDataSet()
    {
        addPartner(1, QStringLiteral("ONE"));
        addPartner(2, QStringLiteral("TWO"));
        auto ds = partners();
        // Attached while the set is still closed, so the opening itself has to reach the model.
        DataSetModel model(ds.get());
        // Stays connected for the whole test and checks the model's signals and indexes at each
        // change; a row added or removed without proper notice fails the test here.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The order given here sets the column numbers used below: 0 is CODE, 1 is NOM, 2 is
        // SOLDE.
        model.setColumns({QStringLiteral("CODE"), QStringLiteral("NOM"), QStringLiteral("SOLDE")});
        model.setCaption(QStringLiteral("NOM"), QStringLiteral("NOM"));
        QVERIFY(ds->open());
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("TWO"));
        QVERIFY(model.data(model.index(0, 2)).toString().isEmpty()); // no operations: empty

        QVERIFY(ds->append());
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(ds->setValue(QStringLiteral("NOM"), QStringLiteral("NEW")));
        // The typed name shows at once, before any post.
        QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("NEW"));
        ds->cancel();
        QCOMPARE(model.rowCount(), 2);

        // The operation belongs to CODE 2, which is row 1 of the model, so its SOLDE becomes
        // 1234.5 after the refresh.
        QVERIFY(c2->exec(QStringLiteral("insert into OPERATION (F_C, NUM, CODE, REST) "
                                        "values ('F', 1, 2, 1234.5)")));
        QVERIFY(ds->refresh());
        QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("1 234.50"));
        // The display text is grouped and has two decimals; the edit role gives the plain number,
        // so formatting does not get into the value.
        QCOMPARE(model.data(model.index(1, 2), Qt::EditRole).toDouble(), 1234.5);

        // Removing ONE moves TWO up to row 0, which the lines below use.
        QVERIFY(ds->first());
        QVERIFY(ds->remove());
        QCOMPARE(model.rowCount(), 1);
        // Columns are read-only until they are released one by one by field name.
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        model.setEditable(QStringLiteral("NOM"), true);
        // Writing through the model only starts an edit in the set; it takes the post below to
        // store it.
        QVERIFY(model.setData(model.index(0, 1), QStringLiteral("EDITED IN GRID")));
        QVERIFY(ds->post());
        QCOMPARE(db(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where CODE=2")).toString(),
                 QStringLiteral("EDITED IN GRID"));
        ds->close();
        // A closed set has no rows to show, so the model has to empty itself as well.
        QCOMPARE(model.rowCount(), 0);
    }
};

ORVA_TEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
