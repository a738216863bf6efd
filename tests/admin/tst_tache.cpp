/*
 * Tests the task list window: its grid, search box, and the editor that adds or renames a task.
 * Modal editors are answered by scripts set up before the click that opens them, and runEditor
 * wraps this for the add and modify buttons. Results are read through the separate connection
 * "other" and compared with the window's own data set. The number of tasks taken once after
 * preparation is the base for the expected counts, so init returns the table to that list before
 * every test.
 */
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "ModalScript.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Ajouter_Modifier_TACHE.h"
#include "U_Data1.h"
#include "U_tache.h"
#include "WindowFixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::ModalScript;
using orva::test::TestServer;
using Editor = TF_Ajouter_Modifier_TACHE;

class TestTache : public QObject, public test::WindowFixture {
    Q_OBJECT

    std::unique_ptr<TF_tache> w;
    // Taken once from the prepared database. Tests expect this number plus what they added, and
    // init checks that the table is back to it.
    int initialTasks = 0;

    int taskCount() { return other->scalar(QStringLiteral("select count(*) from TACHE"))->toInt(); }
    bool taskExists(const QString& t)
    {
        return other
                   ->scalar(QStringLiteral("select count(*) from TACHE where TACHE=:T"),
                            {{QStringLiteral("T"), t}})
                   ->toInt() == 1;
    }
    // The caller gets null when no right is stored for the pair, which is how a test sees that a
    // renamed task has none.
    QVariant storedRight(const QString& user, const QString& task)
    {
        return other
            ->scalar(QStringLiteral("select VALIDE from UTILISATEUR_TACHE where "
                                    "UTILISATEUR=:U and TACHE=:T"),
                     {{QStringLiteral("U"), user}, {QStringLiteral("T"), task}})
            .value();
    }

    // Clicks the button, replaces the editor's text, and then saves or presses Escape. Returns
    // whether an editor appeared at all; whether it came back after a refused save is left in
    // "reopened". A caption is written only if the caller passes a place for it.
    bool runEditor(QToolButton* button, const QString& text, bool ok, QString* caption = nullptr)
    {
        ModalScript<Editor> script([&](Editor* e) {
            if (caption)
                *caption = e->windowTitle();
            e->TACHE->selectAll();
            QTest::keyClick(e->TACHE, Qt::Key_Backspace);
            QTest::keyClicks(e->TACHE, text);
            if (ok) {
                // A save the database refuses brings the editor back with the entry: close it.
                again = std::make_unique<ModalScript<Editor>>(
                    [](Editor* e2) { QTest::keyClick(e2->TACHE, Qt::Key_Escape); });
                // The second script is in place before this click, because a refused save can
                // bring up the next editor with nobody left to close it, and the test would hang.
                QTest::mouseClick(e->B_Save_TACHE, Qt::LeftButton);
            } else {
                QTest::keyClick(e->TACHE, Qt::Key_Escape);
            }
        });
        // Drops the second script of an earlier run. After an Escape run it stays null, so
        // "reopened" is false and not left over from before.
        again.reset();
        QTest::mouseClick(button, Qt::LeftButton);
        reopened = again && again->seen;
        return script.seen;
    }
    // Kept as a member because it has to outlive the lambda that creates it: the second editor
    // appears after the first one has been dealt with.
    std::unique_ptr<ModalScript<Editor>> again;
    bool reopened = false;

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        QVERIFY2(prepare(QStringLiteral("tache"), &error), qPrintable(error));
        initialTasks = taskCount();
        QCOMPARE(initialTasks, 19); // one per ribbon command that rights gate
    }

    void init()
    {
        orva::test::failOnWarnings();
        // Back to the list of a new database.
        QVERIFY(other->exec(QStringLiteral("delete from TACHE where TACHE not starting with 'B_' "
                                           "or TACHE in ('B_Nouveau', 'B_Vente2')")));
        // Put back when a test removed them, left as they are otherwise.
        for (const char* t : {"B_Achat", "B_Vente"})
            QVERIFY(other->exec(QStringLiteral("update or insert into TACHE (TACHE) values ('%1') "
                                               "matching (TACHE)")
                                    .arg(QLatin1String(t))));
        // The cleanup above removes names without the B_ prefix and the two names these tests
        // create. A test that adds another B_ name would fail here until that name is added to the
        // delete.
        QCOMPARE(taskCount(), initialTasks);
        // Rights are cleared too, so a right inserted by one test can't be found by the next.
        QVERIFY(other->exec(QStringLiteral("delete from UTILISATEUR_TACHE")));
        QString error;
        QVERIFY2(start(&error), qPrintable(error));
        w = std::make_unique<TF_tache>(*data1, nullptr);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup()
    {
        // The window was built on data1, so it goes before stop() ends the fixture.
        w.reset();
        stop();
    }

    void gridShowsTheTasksInOrderWithTheirCount()
    {
        DataGrid* g = w->G_TACHE;
        QCOMPARE(g->shownRowCount(), initialTasks);
        // The footer shows the number of rows, not a sum or a text.
        QCOMPARE(g->footerValue(QStringLiteral("TACHE")).toInt(), initialTasks);
        QStringList shown;
        for (int r = 0; r < g->shownRowCount(); ++r)
            shown << g->displayText(r, QStringLiteral("TACHE"));
        QStringList sorted = shown;
        std::sort(sorted.begin(), sorted.end()); // "order by A.TACHE" in the database's collation
        QCOMPARE(shown, sorted);
        QCOMPARE(g->visibleColumns().size(), 1); // BUTTON_AR is not shown
        QCOMPARE(g->rowHeight(), 28);
        QCOMPARE(g->headerHeight(), 30);
        QVERIFY(g->isReadOnly());
        QCOMPARE(w->windowTitle(), QStringLiteral("LES TACHES"));
        QCOMPARE(w->RECH_TACHE->placeholderText(), QStringLiteral(" Recherche"));
    }

    void addTask_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("refused"); // by the database: said, and the editor comes back
        QTest::newRow("new task") << "B_Nouveau" << true << 1 << false;
        // Saving blanks or nothing closes the editor without a message and without a row; only a
        // name the database refuses brings the editor back.
        QTest::newRow("blanks only") << "    " << true << 0 << false;
        QTest::newRow("empty") << "" << true << 0 << false;
        QTest::newRow("duplicate") << "B_Achat" << true << 0 << true;
        QTest::newRow("Escape") << "B_Nouveau" << false << 0 << false;
    }
    void addTask()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, added);
        QFETCH(bool, refused);
        QString caption;
        QVERIFY(runEditor(w->B_Ajoutter_TACHE, text, ok, &caption));
        QCOMPARE(caption, QStringLiteral("Ajouter TACHE"));
        // The count is checked in the table and then in the window's data set, so a row that was
        // stored but not shown, or shown but not stored, is caught.
        QCOMPARE(taskCount(), initialTasks + added);
        QCOMPARE(w->TACHE->rowCount(), initialTasks + added);
        QCOMPARE(w->TACHE->state(), data::DataSet::State::Browse);
        QCOMPARE(reopened, refused);
        QCOMPARE(dialogs->shown.size(), refused ? 1 : 0);
        if (added)
            QVERIFY(taskExists(text));
    }

    void changingATaskLeavesTheRightsInForce()
    {
        QVERIFY(other->exec(
            QStringLiteral("insert into UTILISATEUR_TACHE values ('admin', 'B_Vente', 1)")));
        // The modify button works on the current row, so the task has to be located first.
        QVERIFY(w->TACHE->locate(QStringLiteral("TACHE"), QStringLiteral("B_Vente")));
        QString caption;
        QVERIFY(runEditor(w->B_Modifier_TACHE, QStringLiteral("B_Vente2"), true, &caption));
        QCOMPARE(caption, QStringLiteral("Modifier TACHE"));
        QVERIFY(taskExists(QStringLiteral("B_Vente2")));
        QVERIFY(!taskExists(QStringLiteral("B_Vente")));
        // The right is stored under the task's name and is not renamed with it: admin keeps the 1
        // on "B_Vente", although that task is gone, and "B_Vente2" starts with no right.
        QCOMPARE(storedRight(QStringLiteral("admin"), QStringLiteral("B_Vente")).toInt(), 1);
        QVERIFY(storedRight(QStringLiteral("admin"), QStringLiteral("B_Vente2")).isNull());
    }

    void modifyRefusedOrBlankChangesNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("blank") << "   " << false;
        // B_CLIENT is already in the list, so renaming B_Vente to it is refused as a duplicate,
        // while blanks are dropped without a message.
        QTest::newRow("taken") << "B_CLIENT" << true;
    }
    void modifyRefusedOrBlankChangesNothing()
    {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        QVERIFY(w->TACHE->locate(QStringLiteral("TACHE"), QStringLiteral("B_Vente")));
        QVERIFY(runEditor(w->B_Modifier_TACHE, text, true));
        QCOMPARE(reopened, refused);
        QVERIFY(taskExists(QStringLiteral("B_Vente")));
        QCOMPARE(taskCount(), initialTasks);
        // The current row must show the old name again, not the refused text left in the data set.
        QCOMPARE(w->TACHE->value(QStringLiteral("TACHE")).toString(), QStringLiteral("B_Vente"));
        QCOMPARE(dialogs->shown.size(), refused ? 1 : 0);
    }

    void searchIgnoresCase_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("achat") << "achat" << QStringList{"B_Achat"};
        QTest::newRow("ACHAT") << "ACHAT" << QStringList{"B_Achat"};
        // The text is found inside the name and not just at its start, so "paiement" matches both
        // tasks without the B_ prefix.
        QTest::newRow("paiement") << "paiement"
                                  << QStringList{"B_Paiement_Client", "B_Paiement_Fournisseur"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }
    void searchIgnoresCase()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        w->RECH_TACHE->setFocus();
        // The list follows the typing itself; no Return is needed to start the search.
        QTest::keyClicks(w->RECH_TACHE, search);
        DataGrid* g = w->G_TACHE;
        QStringList rows;
        for (int r = 0; r < g->shownRowCount(); ++r)
            rows << g->displayText(r, QStringLiteral("TACHE"));
        QCOMPARE(rows, shown);
        // The footer counts the rows shown, so "paiement" gives 2 and "zzz" gives 0.
        QCOMPARE(g->footerValue(QStringLiteral("TACHE")).toInt(), shown.size());
        // Emptied, every task shows again.
        w->RECH_TACHE->selectAll();
        QTest::keyClick(w->RECH_TACHE, Qt::Key_Backspace);
        QCOMPARE(g->shownRowCount(), initialTasks);
    }

    void doubleClickModifies()
    {
        QVERIFY(w->TACHE->locate(QStringLiteral("TACHE"), QStringLiteral("B_Vente")));
        QString seenText;
        ModalScript<Editor> script([&](Editor* e) {
            seenText = e->TACHE->text();
            // The editor must be closed from the script, because the double click below does not
            // return while it is open.
            QTest::mouseClick(e->B_Cancel_TACHE, Qt::LeftButton);
        });
        QTableView* v = w->G_TACHE->view();
        // The data set's row number is turned into the grid's, since a sort or filter can place
        // the task elsewhere. Column 0 is the only one shown.
        const QModelIndex idx = v->model()->index(w->G_TACHE->shownRow(w->TACHE->currentRow()), 0);
        // visualRect is in viewport coordinates, so the clicks go to the viewport and not to the
        // view.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(idx).center());
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(idx).center());
        QVERIFY(script.seen);
        QCOMPARE(seenText, QStringLiteral("B_Vente"));
        QVERIFY(taskExists(QStringLiteral("B_Vente")));
    }

    void changesOnAnotherWorkstationShowHere()
    {
        QVERIFY(other->exec(QStringLiteral("insert into TACHE (TACHE) values ('B_Nouveau')")));
        // The new row arrives through the database's notice of the change, so the test waits up to
        // five seconds without refreshing. The next init deletes B_Nouveau.
        QTRY_COMPARE_WITH_TIMEOUT(w->G_TACHE->shownRowCount(), initialTasks + 1, 5000);
    }
};

ORVA_TEST_MAIN(TestTache)
#include "tst_tache.moc"
