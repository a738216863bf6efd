/*
 * Drives the users window and its editor with simulated clicks and key strokes against a test
 * server, then reads the outcome back with SQL through `other` instead of trusting the window's
 * own data sets. The database is prepared once; init() then puts the rows back to the users admin
 * and ali without rights and opens a new window, and cleanup() closes it. Editor tests go through
 * runEditor(), which arms a script for the modal dialog before the click that opens it. Messages
 * shown to the user are collected in `dialogs` and compared too, so a silent failure and an
 * unexpected message both fail a test. The admin row outlives init(), so a test that changes it
 * has to put it back.
 */
#include "AdminRules.h"
#include "AdminSets.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "GridClicks.h"
#include "ModalScript.h"
#include "PasswordHash.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Ajouter_Modifier_UTILISATEUR.h"
#include "U_Data1.h"
#include "U_Utilisateur.h"
#include "WindowFixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::ModalScript;
using orva::test::TestServer;
using Editor = TF_Ajouter_Modifier_UTILISATEUR;

namespace {

// What the user does in the editor: type a name (replacing what is there, unless null),
// type a password, then OK or Annuler.
struct EditorInput {
    // Null and empty differ: null leaves the field alone, while an empty string clears it.
    QString name; // null: leave the name as it is
    QString password;
    bool ok = true;
};

// The closing click on OK or Annuler is part of the input, so whatever must watch for the
// consequences of a save has to be set up before this call.
void fill(Editor* e, const EditorInput& in)
{
    // The editor locks the name for admin. Skipping a disabled field lets the same input be used
    // there, with only the password typed.
    if (!in.name.isNull() && e->UTILISATEUR->isEnabled()) {
        e->UTILISATEUR->selectAll();
        // Backspace removes the selected text even when in.name is empty; typing alone would then
        // send no key and leave the old name in place.
        QTest::keyClick(e->UTILISATEUR, Qt::Key_Backspace);
        QTest::keyClicks(e->UTILISATEUR, in.name);
    }
    QTest::keyClicks(e->PASS, in.password);
    QTest::mouseClick(in.ok ? e->B_Save_ACHAT : e->B_Cancel_ACHAT, Qt::LeftButton);
}

} // namespace

// QObject has to stay the first base, since moc requires it when a class inherits from several.
class TestUtilisateur : public QObject, public test::WindowFixture {
    Q_OBJECT

    std::unique_ptr<TF_Utilisateur> w;
    // Hashed once and inserted before every test, so a test can compare the stored string itself,
    // which is stricter than checking that the password still opens the row.
    QString alisPass;

    // Reads one name per query, because scalar() yields a single value. Firebird counts ROWS from
    // 1, so i = 0 asks for "rows 1 to 1"; arg() fills both places marked %1. The sort by name is
    // what lets callers compare with a fixed list such as admin, ali, nadia.
    QStringList storedUsers()
    {
        QStringList names;
        const int n = other->scalar(QStringLiteral("select count(*) from UTILISATEUR")).toInt();
        for (int i = 0; i < n; ++i)
            names << other
                         ->scalar(QStringLiteral("select UTILISATEUR from UTILISATEUR order by "
                                                 "UTILISATEUR rows %1 to %1")
                                      .arg(i + 1))
                         .toString();
        return names;
    }
    QString storedPass(const QString& user)
    {
        return other
            ->scalar(QStringLiteral("select PASS from UTILISATEUR where UTILISATEUR=:U"),
                     {{QStringLiteral("U"), user}})
            .toString();
    }
    // Returned as a QVariant so that a caller can tell a missing row (null) from an unticked one
    // (0). After toInt() both read 0, so tests that convert also check the number of rows.
    QVariant storedRight(const QString& user, const QString& task)
    {
        return other->scalar(QStringLiteral("select VALIDE from UTILISATEUR_TACHE where "
                                            "UTILISATEUR=:U and TACHE=:T"),
                             {{QStringLiteral("U"), user}, {QStringLiteral("T"), task}});
    }
    // Counts the rows by user alone, so a right whose task is not in TACHE is included.
    int storedRights(const QString& user)
    {
        return other
            ->scalar(QStringLiteral("select count(*) from UTILISATEUR_TACHE where "
                                    "UTILISATEUR=:U"),
                     {{QStringLiteral("U"), user}})
            .toInt();
    }
    int taskCount() { return other->scalar(QStringLiteral("select count(*) from TACHE")).toInt(); }

    // Moves the window's data set directly, without a click. The rights of the new user may arrive
    // later, which is why tests that need them wait with QTRY_COMPARE_WITH_TIMEOUT after this
    // call.
    bool select(const QString& user)
    {
        return w->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), user);
    }

    // Returns whether the editor appeared at all; whether it came back a second time is left in
    // `reopened`. The script has to exist before the click, as the dialog is handled while that
    // click is still being processed. `adminNameLocked`, when given, receives whether the name
    // field was disabled.
    bool runEditor(QToolButton* button, const EditorInput& in, bool* adminNameLocked = nullptr)
    {
        ModalScript<Editor> script([&](Editor* e) {
            if (adminNameLocked)
                *adminNameLocked = !e->UTILISATEUR->isEnabled();
            // A save the database refuses brings the editor back with the entry: close it.
            if (in.ok)
                again = std::make_unique<ModalScript<Editor>>(
                    [](Editor* e2) { QTest::mouseClick(e2->B_Cancel_ACHAT, Qt::LeftButton); });
            // Comes after the second script is armed: the click on OK inside fill() may bring the
            // editor back, and nothing would close it if the script were created afterwards.
            fill(e, in);
        });
        // Drops the script of an earlier call, so that `reopened` can only reflect the click
        // below.
        again.reset();
        QTest::mouseClick(button, Qt::LeftButton);
        // After Annuler no second script was made, so `again` is null and this gives false.
        reopened = again && again->seen;
        return script.seen;
    }
    // A member and not a local of the callback that creates it, because it must live on after that
    // callback returns in order to catch the second editor.
    std::unique_ptr<ModalScript<Editor>> again;
    // Holds the result of the latest runEditor() only; each call overwrites it.
    bool reopened = false;
    // Rows whose save the database refuses (the name is taken): said once, editor shown again.
    static bool refusedRow()
    {
        // The expectation hangs on the wording of the row's tag: "duplicate", "duplicate admin"
        // and "taken name discards" match, the other rows do not. Renaming a data row can
        // therefore change what its test expects.
        const QByteArray tag = QTest::currentDataTag();
        return tag.startsWith("duplicate") || tag.startsWith("taken");
    }

    // Clicks the tick box of a task in the rights grid.
    void clickTick(const QString& task)
    {
        // The column argument is left at its default here, which is the tick box. A failing
        // QVERIFY2 returns from this helper only; the calling test is marked as failed but goes on
        // with its next line.
        QVERIFY2(orva::test::clickRow(w->G_UTILISATEUR_TACHE, QStringLiteral("TACHE"), task),
                 qPrintable(task));
    }
    // Clicks the task cell of another row: leaving the row.
    void clickRow(const QString& task)
    {
        // The last argument, 1, aims at the task cell, so the row is changed without touching its
        // tick.
        QVERIFY2(orva::test::clickRow(w->G_UTILISATEUR_TACHE, QStringLiteral("TACHE"), task, 1),
                 qPrintable(task));
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        QVERIFY2(prepare(QStringLiteral("utilisateur"), &error), qPrintable(error));
        alisPass = PasswordHash::hash(QStringLiteral("ali-pw"));
    }

    // QTest runs this before every test and again for each data row, so no row depends on what the
    // one before it stored.
    void init()
    {
        orva::test::failOnWarnings();
        // admin is spared, and with it any change a test made to its password.
        QVERIFY(other->exec(QStringLiteral("delete from UTILISATEUR where UTILISATEUR<>'admin'")));
        QVERIFY(other->exec(QStringLiteral("delete from UTILISATEUR_TACHE")));
        // One test adds this task. Left behind, it would raise taskCount() for the tests that
        // follow and be in the way of the same insert on a later run.
        QVERIFY(other->exec(QStringLiteral("delete from TACHE where TACHE='B_Nouveau'")));
        // Inserted before the window is built, so ali is in its first load and no refresh has to
        // be awaited.
        QVERIFY(other->exec(QStringLiteral("insert into UTILISATEUR values ('ali', :P)"),
                            {{QStringLiteral("P"), alisPass}}));
        QString error;
        QVERIFY2(start(&error), qPrintable(error));
        w = std::make_unique<TF_Utilisateur>(*data1, nullptr);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // admin and ali. The tests below count from this state, for example 3 rows after one user
        // is added.
        QCOMPARE(w->UTILISATEUR->rowCount(), 2);
    }

    // Runs after a failed test as well. The window was built on *data1, so it is destroyed before
    // stop() takes down what start() set up.
    void cleanup()
    {
        w.reset();
        stop();
    }

    void gridsShowUsersMaskedAndCounted()
    {
        DataGrid* g = w->G_UTILISATEUR;
        QCOMPARE(g->shownRowCount(), 2);
        QCOMPARE(g->displayText(0, QStringLiteral("UTILISATEUR")), QStringLiteral("admin"));
        // The footer under the name column counts the users, hence 2 and not a name.
        QCOMPARE(g->footerValue(QStringLiteral("UTILISATEUR")).toInt(), 2);
        const QList<DataGrid::Column> cols = g->visibleColumns();
        QCOMPARE(cols.size(), 2);
        QCOMPARE(cols.at(1).caption, QStringLiteral("PASS"));
        // Both the caption and the underlying column are checked, so the masking test below is
        // known to look at the password column and not at another one with that title.
        QCOMPARE(g->columnName(cols.at(1).field), QStringLiteral("PASS"));
        for (int r = 0; r < g->shownRowCount(); ++r) {
            const QString shown = g->displayText(r, cols.at(1).field);
            QVERIFY(!shown.isEmpty());
            // Builds a string of the same length from the first character alone. A shown text
            // "aaab" would be compared with "aaaa" and fail, so any readable content with two
            // different characters is caught.
            QCOMPARE(shown, QString(shown.size(), shown.at(0))); // mask characters only
            QVERIFY(!shown.contains(QLatin1String("p1$")));
        }
        QCOMPARE(w->B_Ajouter_les_Taches->text(), QStringLiteral(" Ajouter les Taches"));
        QVERIFY(g->isReadOnly());
    }

    // `users` is the full list expected afterwards, in name order as storedUsers() returns it.
    // Rows that must store nothing share the list `before`.
    void addUser_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("users");
        const QStringList before{"admin", "ali"};
        QTest::newRow("new user") << "nadia"
                                  << "n-pw" << true << QStringList{"admin", "ali", "nadia"};
        // A name of spaces counts as no name: nothing is stored, and since the tag is not one of
        // the refused ones, no message and no second editor are expected either.
        QTest::newRow("blank name") << "    "
                                    << "x" << true << before;
        QTest::newRow("empty name") << ""
                                    << "x" << true << before;
        QTest::newRow("duplicate") << "ali"
                                   << "other" << true << before;
        QTest::newRow("duplicate admin") << "admin"
                                         << "" << true << before;
        // The name is free and would be accepted with OK, so only the button can be the reason
        // that it is not stored.
        QTest::newRow("Annuler") << "karim"
                                 << "k" << false << before;
    }
    // Each row checks the database, the window's row count and its state together: after a refused
    // or cancelled entry no half-made row may stay in the data set.
    void addUser()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QFETCH(QStringList, users);
        QVERIFY(runEditor(w->B_Ajoutter_UTILISATEUR, {name, password, ok}));
        QCOMPARE(storedUsers(), users);
        // The window has to agree with the database at once, without a refresh by the test.
        QCOMPARE(w->UTILISATEUR->rowCount(), users.size());
        QCOMPARE(w->UTILISATEUR->state(), data::DataSet::State::Browse);
        QCOMPARE(reopened, refusedRow());
        QVERIFY2(dialogs->shown.size() == (refusedRow() ? 1 : 0),
                 qPrintable(dialogs->texts().join(u'|')));
        // The stored passwords of the others are untouched.
        QCOMPARE(storedPass(QStringLiteral("ali")), alisPass);
        // Only the "new user" row gets in here. Leaving out ali and admin also matters for the
        // clear text check below, because contains() is true for an empty string and "duplicate
        // admin" has an empty password.
        if (users.contains(name) && name != QLatin1String("ali") &&
            name != QLatin1String("admin")) {
            const QString stored = storedPass(name);
            QVERIFY(PasswordHash::isHash(stored));
            QVERIFY(PasswordHash::verify(password, stored));
            QVERIFY(!stored.contains(password));
            // A new user starts without rights rows.
            QCOMPARE(storedRights(name), 0);
        }
    }

    // An empty password is a password like another: it is stored as a hash that the empty entry
    // opens and that "x" does not.
    void newUserWithEmptyPasswordLogsIn()
    {
        QVERIFY(runEditor(w->B_Ajoutter_UTILISATEUR, {QStringLiteral("sans"), QString(), true}));
        const QString stored = storedPass(QStringLiteral("sans"));
        QVERIFY(PasswordHash::isHash(stored)); // never the clear (empty) text
        QVERIFY(PasswordHash::verify(QString(), stored));
        QVERIFY(!PasswordHash::verify(QStringLiteral("x"), stored));
    }

    // The entry is taken or dropped as a whole. Where the name is blank or taken, "neuf" was typed
    // as password, yet "ali-pw" must still open the row.
    void modifyUser_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("opens"); // the password that opens the stored row
        QTest::newRow("empty entry keeps the password") << "ali"
                                                        << "" << true << "ali"
                                                        << "ali-pw";
        QTest::newRow("new password") << "ali"
                                      << "neuf" << true << "ali"
                                      << "neuf";
        // With the name changed and the password left empty, the row found under "alia" must still
        // open with ali's old password.
        QTest::newRow("rename keeps the password") << "alia"
                                                   << "" << true << "alia"
                                                   << "ali-pw";
        QTest::newRow("blank name discards") << "  "
                                             << "neuf" << true << "ali"
                                             << "ali-pw";
        QTest::newRow("taken name discards") << "admin"
                                             << "neuf" << true << "ali"
                                             << "ali-pw";
        QTest::newRow("Annuler discards") << "alia"
                                          << "neuf" << false << "ali"
                                          << "ali-pw";
    }
    void modifyUser()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QFETCH(QString, storedName);
        QFETCH(QString, opens);
        QVERIFY(select(QStringLiteral("ali")));
        QVERIFY(runEditor(w->B_Modifier_UTILISATEUR, {name, password, ok}));
        // admin sorts before both "ali" and "alia", so the edited user comes second in every row
        // of the table.
        QCOMPARE(storedUsers(), (QStringList{"admin", storedName}));
        // The new hash is made by the program and is not known here, so the password is verified
        // against it; comparing strings would not work for "neuf".
        QVERIFY(PasswordHash::verify(opens, storedPass(storedName)));
        QCOMPARE(w->UTILISATEUR->state(), data::DataSet::State::Browse);
        // The edited user stays the current one, also under a new name.
        QCOMPARE(w->UTILISATEUR->value(QStringLiteral("UTILISATEUR")).toString(), storedName);
        QCOMPARE(reopened, refusedRow());
        QCOMPARE(dialogs->shown.size(), refusedRow() ? 1 : 0);
        // The stored admin row never changes through another user's edit.
        QVERIFY(PasswordHash::verify(QStringLiteral("admin"), storedPass(QStringLiteral("admin"))));
    }

    void editorShowsTheNameButNeverThePassword()
    {
        QVERIFY(select(QStringLiteral("ali")));
        QString shownName, shownPass;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        // The fields are copied out while the editor is open, since the dialog is over by the time
        // the checks below run.
        ModalScript<Editor> script([&](Editor* e) {
            shownName = e->UTILISATEUR->text();
            shownPass = e->PASS->text();
            echo = e->PASS->echoMode();
            QCOMPARE(e->windowTitle(), QStringLiteral("Modifier UTILISATEUR"));
            // Escape leaves the editor without saving; the comparison at the end shows that
            // opening and leaving it did not touch the stored hash.
            QTest::keyClick(e->PASS, Qt::Key_Escape);
        });
        // A double click on a row acts as "Modifier".
        QTableView* v = w->G_UTILISATEUR->view();
        // The data set's row number is turned into the grid's own before the view is asked for an
        // index, as the two need not be the same.
        const QModelIndex idx =
            v->model()->index(w->G_UTILISATEUR->shownRow(w->UTILISATEUR->currentRow()), 0);
        // visualRect() is in viewport coordinates, so the clicks are sent to the viewport and not
        // to the view.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(idx).center());
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(idx).center());
        QVERIFY(script.seen);
        QCOMPARE(shownName, QStringLiteral("ali"));
        QVERIFY(shownPass.isEmpty());
        QCOMPARE(echo, QLineEdit::Password);
        QCOMPARE(storedPass(QStringLiteral("ali")), alisPass);
    }

    // The input asks for the name "root", but fill() skips the locked field and types the password
    // alone. `locked` proves that the field really was disabled.
    void adminCannotBeRenamedButItsPasswordCan()
    {
        QVERIFY(select(QStringLiteral("admin")));
        bool locked = false;
        QVERIFY(runEditor(w->B_Modifier_UTILISATEUR,
                          {QStringLiteral("root"), QStringLiteral("nouveau"), true}, &locked));
        QVERIFY(locked);
        QCOMPARE(storedUsers(), (QStringList{"admin", "ali"}));
        QVERIFY(
            PasswordHash::verify(QStringLiteral("nouveau"), storedPass(QStringLiteral("admin"))));
        // Restore the initial password for the other cases.
        QVERIFY(
            other->exec(QStringLiteral("update UTILISATEUR set PASS=:P where UTILISATEUR='admin'"),
                        {{QStringLiteral("P"), PasswordHash::hash(QStringLiteral("admin"))}}));
    }

    // Follows the number of ali's rights: 1 before the first click, tasks + 1 after it, the same
    // after the second, and tasks + 2 once a task has been added. B_Ancienne is the extra one: a
    // right outside TACHE, which the button must neither remove nor untick.
    void ajouterLesTachesTwiceAddsNothingAndKeepsTicks()
    {
        QVERIFY(other->exec(
            QStringLiteral("insert into UTILISATEUR_TACHE values ('ali', 'B_Ancienne', 1)")));
        QVERIFY(select(QStringLiteral("ali")));
        // Waits until the rights set has followed the selection to ali before the button is used.
        QTRY_COMPARE_WITH_TIMEOUT(w->UTILISATEUR_TACHE->rowCount(), 1, 5000);
        // Taken before B_Nouveau exists and not read again, which is why the last count below is
        // tasks + 2.
        const int tasks = taskCount();
        QTest::mouseClick(w->B_Ajouter_les_Taches, Qt::LeftButton);
        QCOMPARE(storedRights(QStringLiteral("ali")), tasks + 1);
        // A missing row would read 0 as well; the count just checked is what makes this an
        // unticked row.
        QCOMPARE(storedRight(QStringLiteral("ali"), QStringLiteral("B_Achat")).toInt(), 0);
        QCOMPARE(storedRight(QStringLiteral("ali"), QStringLiteral("B_Ancienne")).toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w->G_UTILISATEUR_TACHE->shownRowCount(), tasks + 1, 5000);
        QCOMPARE(w->G_UTILISATEUR_TACHE->footerValue(QStringLiteral("TACHE")).toInt(), tasks + 1);

        // Tick two rights in the grid; each is written once its row is left.
        clickTick(QStringLiteral("B_Vente"));
        // Leaving B_Vente writes it. It also makes B_CLIENT current, the row ticked next.
        clickRow(QStringLiteral("B_CLIENT"));
        QCOMPARE(storedRight(QStringLiteral("ali"), QStringLiteral("B_Vente")).toInt(), 1);
        clickTick(QStringLiteral("B_CLIENT"));
        clickRow(QStringLiteral("B_Achat"));
        QCOMPARE(storedRight(QStringLiteral("ali"), QStringLiteral("B_CLIENT")).toInt(), 1);

        // Again: nothing added, ticks kept.
        QTest::mouseClick(w->B_Ajouter_les_Taches, Qt::LeftButton);
        QCOMPARE(storedRights(QStringLiteral("ali")), tasks + 1);
        QCOMPARE(storedRight(QStringLiteral("ali"), QStringLiteral("B_Vente")).toInt(), 1);
        QCOMPARE(storedRight(QStringLiteral("ali"), QStringLiteral("B_CLIENT")).toInt(), 1);

        // A new task: only it is added, unticked.
        QVERIFY(other->exec(QStringLiteral("insert into TACHE (TACHE) values ('B_Nouveau')")));
        QTest::mouseClick(w->B_Ajouter_les_Taches, Qt::LeftButton);
        QCOMPARE(storedRights(QStringLiteral("ali")), tasks + 2);
        QCOMPARE(storedRight(QStringLiteral("ali"), QStringLiteral("B_Nouveau")).toInt(), 0);
        QCOMPARE(storedRight(QStringLiteral("ali"), QStringLiteral("B_Vente")).toInt(), 1);
        QCOMPARE(storedRights(QStringLiteral("admin")), 0); // only the selected user
        // ali now has an unticked B_Utilisateur row, but admin has none, and a user without that
        // row still counts as able to open this window. So there is nothing to warn about.
        QVERIFY(dialogs->shown.isEmpty());
    }

    void pendingTickIsStoredWhenAnotherUserOrTheWindowIsLeft_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("another user selected") << false;
        QTest::newRow("window closed") << true;
    }
    void pendingTickIsStoredWhenAnotherUserOrTheWindowIsLeft()
    {
        QFETCH(bool, closeWindow);
        QVERIFY(other->exec(
            QStringLiteral("insert into UTILISATEUR_TACHE values ('ali', 'B_Achat', 0)")));
        // admin gets a different task, ticked, so that his one row cannot be mistaken for ali's
        // when the grid switches.
        QVERIFY(other->exec(
            QStringLiteral("insert into UTILISATEUR_TACHE values ('admin', 'B_Vente', 1)")));
        QVERIFY(select(QStringLiteral("ali")));
        QTRY_COMPARE_WITH_TIMEOUT(w->G_UTILISATEUR_TACHE->shownRowCount(), 1, 5000);
        clickTick(QStringLiteral("B_Achat"));
        // The tick is still pending at this point. Without this check the test could not show that
        // leaving is what stores it.
        QVERIFY(w->UTILISATEUR_TACHE->isEditing());
        if (closeWindow) {
            QVERIFY(w->close());
        } else {
            QTableView* v = w->G_UTILISATEUR->view();
            // Row 0 is admin, as the users are listed by name.
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                              v->visualRect(v->model()->index(0, 0)).center()); // admin
            QCOMPARE(w->UTILISATEUR->value(QStringLiteral("UTILISATEUR")).toString(),
                     QStringLiteral("admin"));
            // The rights grid now shows admin's rows.
            QCOMPARE(w->G_UTILISATEUR_TACHE->shownRowCount(), 1);
            QCOMPARE(w->G_UTILISATEUR_TACHE->rawValue(0, QStringLiteral("TACHE")).toString(),
                     QStringLiteral("B_Vente"));
        }
        // Holds for both ways of leaving.
        QCOMPARE(storedRight(QStringLiteral("ali"), QStringLiteral("B_Achat")).toInt(), 1);
    }

    // Ticks in this window, closes it, then reads the result through Data1's own sets, separate
    // from those of the window.
    void rightsTickedHereAreWhatTheGatingReads()
    {
        // The main window applies the current user's rows of Data1's rights set after login.
        QVERIFY(select(QStringLiteral("ali")));
        QTest::mouseClick(w->B_Ajouter_les_Taches, Qt::LeftButton);
        // Only waits for the rights to be loaded; the exact number is checked further down.
        QTRY_VERIFY_WITH_TIMEOUT(w->G_UTILISATEUR_TACHE->shownRowCount() > 3, 5000);
        clickTick(QStringLiteral("B_Achat"));
        clickTick(QStringLiteral("B_Paiement_Client"));
        clickTick(QStringLiteral("B_Achat")); // ticked, then unticked again
        // The last row touched, B_Achat, is still to be written, and closing has to do it.
        QVERIFY(w->close());

        // The user is located before the rights set is opened, so that the set holds ali's rows.
        QVERIFY(data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("ali")));
        QVERIFY(data1->UTILISATEUR_TACHE->open());
        QHash<QString, int> rights;
        for (int r = 0; r < data1->UTILISATEUR_TACHE->rowCount(); ++r)
            rights.insert(data1->UTILISATEUR_TACHE->value(r, QStringLiteral("TACHE")).toString(),
                          data1->UTILISATEUR_TACHE->value(r, QStringLiteral("VALIDE")).toInt());
        // One entry per task: no right was lost between the two sets.
        QCOMPARE(rights.size(), taskCount());
        QCOMPARE(rights.value(QStringLiteral("B_Paiement_Client")), 1);
        QCOMPARE(rights.value(QStringLiteral("B_Achat")), 0);
        int ticked = 0;
        for (int v : std::as_const(rights))
            ticked += v;
        // VALIDE is 0 or 1, so the sum is the number of ticks. It also catches a tick that landed
        // on a task not looked at above.
        QCOMPARE(ticked, 1);
    }

    // Unticking a right is refused when afterwards nobody could open this window; the tick
    // comes back and nothing is written, whether the row or the window is left.
    void lastWayInCannotBeUnticked_data()
    {
        QTest::addColumn<bool>("alisRight"); // ali's own row: false = B_Utilisateur unticked
        QTest::addColumn<bool>("closeWindow");
        QTest::addColumn<bool>("refused");
        // ali's row is 0 here, so admin's tick is the last one and has to stay.
        QTest::newRow("nobody else, row left") << false << false << true;
        QTest::newRow("nobody else, window closed") << false << true << true;
        QTest::newRow("ali still opens it") << true << false << false;
    }
    // admin holds two rights so that there is another row to click on; leaving the row, not the
    // click on the tick box, is what triggers the check.
    void lastWayInCannotBeUnticked()
    {
        QFETCH(bool, alisRight);
        QFETCH(bool, closeWindow);
        QFETCH(bool, refused);
        QVERIFY(sql(QStringLiteral("insert into UTILISATEUR_TACHE values ('admin', "
                                   "'B_Utilisateur', 1)")));
        QVERIFY(sql(QStringLiteral("insert into UTILISATEUR_TACHE values ('admin', 'B_Vente', "
                                   "1)")));
        QVERIFY(sql(QStringLiteral("insert into UTILISATEUR_TACHE values ('ali', "
                                   "'B_Utilisateur', :V)"),
                    {{QStringLiteral("V"), alisRight ? 1 : 0}}));
        QVERIFY(select(QStringLiteral("admin")));
        QTRY_COMPARE_WITH_TIMEOUT(w->G_UTILISATEUR_TACHE->shownRowCount(), 2, 5000);
        clickTick(QStringLiteral("B_Utilisateur"));
        // The grid accepts the untick at first and only holds it as a pending change. A refusal
        // comes when it is to be saved.
        QCOMPARE(w->UTILISATEUR_TACHE->value(QStringLiteral("VALIDE")).toInt(), 0);
        // Closing has to succeed even when the untick is refused: the change is dropped and the
        // window is not held open.
        if (closeWindow)
            QVERIFY(w->close());
        else
            clickRow(QStringLiteral("B_Vente"));
        QCOMPARE(storedRight(QStringLiteral("admin"), QStringLiteral("B_Utilisateur")).toInt(),
                 refused ? 1 : 0);
        // Exactly one message when refused and none otherwise, so the reason may not be repeated.
        QCOMPARE(dialogs->texts(), refused ? QStringList{admin::lockOutMessage()} : QStringList{});
        if (refused && !closeWindow) {
            // The tick shows what is stored again, and the clerk can go on.
            QCOMPARE(w->UTILISATEUR_TACHE->state(), data::DataSet::State::Browse);
            // After the refusal the current row is B_Utilisateur again, not the B_Vente row that
            // was clicked.
            const int row = w->G_UTILISATEUR_TACHE->shownRow(w->UTILISATEUR_TACHE->currentRow());
            QCOMPARE(w->G_UTILISATEUR_TACHE->rawValue(row, QStringLiteral("TACHE")).toString(),
                     QStringLiteral("B_Utilisateur"));
            QCOMPARE(w->G_UTILISATEUR_TACHE->rawValue(row, QStringLiteral("VALIDE")).toInt(), 1);
        }
    }

    // Deleting the last user who can open this window is refused with the reason; the user
    // and his rights rows stay.
    void lastUserWhoOpensItCannotBeDeleted_data()
    {
        QTest::addColumn<int>("adminsRight");
        QTest::addColumn<bool>("refused");
        QTest::newRow("admin closed out") << 0 << true;
        QTest::newRow("admin opens it") << 1 << false;
    }
    // ali has no B_Utilisateur row and so can open the window. With admin's right at 0 he is the
    // last who can, and deleting him is refused; with 1 admin remains and the deletion goes
    // through.
    void lastUserWhoOpensItCannotBeDeleted()
    {
        QFETCH(int, adminsRight);
        QFETCH(bool, refused);
        QVERIFY(sql(QStringLiteral("insert into UTILISATEUR_TACHE values ('admin', "
                                   "'B_Utilisateur', :V)"),
                    {{QStringLiteral("V"), adminsRight}}));
        QVERIFY(sql(QStringLiteral("insert into UTILISATEUR_TACHE values ('ali', 'B_Vente', 1)")));
        QVERIFY(select(QStringLiteral("ali")));
        // The window asks the same question twice, so two answers are queued; the refusal only
        // comes after both.
        dialogs->answers << QMessageBox::Yes << QMessageBox::Yes;
        QTest::mouseClick(w->B_Suppriner_UTILISATEUR, Qt::LeftButton);
        const QString ask = QStringLiteral("Confirmez la Suppression ?  ali");
        QStringList expected{ask, ask};
        if (refused)
            expected << admin::lockOutMessage();
        QCOMPARE(dialogs->texts(), expected);
        QCOMPARE(storedUsers(), refused ? (QStringList{"admin", "ali"}) : QStringList{"admin"});
        // His single right, B_Vente, must go with him when he is deleted and stay when he is not.
        QCOMPARE(storedRights(QStringLiteral("ali")), refused ? 1 : 0);
        QCOMPARE(w->UTILISATEUR->rowCount(), refused ? 2 : 1);
    }

    // On a database whose admin has no rights row, "Ajouter les Taches" adds every right
    // unticked but the one that would close this window to everybody, and says so.
    void ajouterLesTachesLeavesTheLastWayInOpen()
    {
        // Leaves admin as the only user. The deletion bypasses the window, which is why its user
        // set is refreshed next.
        QVERIFY(sql(QStringLiteral("delete from UTILISATEUR where UTILISATEUR<>'admin'")));
        QVERIFY(w->UTILISATEUR->refresh());
        QVERIFY(select(QStringLiteral("admin")));
        QTest::mouseClick(w->B_Ajouter_les_Taches, Qt::LeftButton);
        // Every task but B_Utilisateur. With no other user, an unticked row for it would shut
        // everybody out, while a missing row leaves the window open to admin.
        QCOMPARE(storedRights(QStringLiteral("admin")), taskCount() - 1);
        // Null means that no row exists; the check on B_a_propos below shows the contrast, a row
        // that is there and unticked.
        QVERIFY(storedRight(QStringLiteral("admin"), QStringLiteral("B_Utilisateur")).isNull());
        QCOMPARE(storedRight(QStringLiteral("admin"), QStringLiteral("B_a_propos")).toInt(), 0);
        QCOMPARE(dialogs->texts(),
                 QStringList{QStringLiteral("Le droit B_Utilisateur n'est pas ajouté décoché : ") +
                             admin::lockOutReason() + u'.'});
        QCOMPARE(w->G_UTILISATEUR_TACHE->shownRowCount(), taskCount() - 1);
    }

    // Two stations, each taking away one of the two users who can open this window: the one
    // that comes second, in a transaction begun before the first one committed, is refused.
    void twoStationsCannotEachTakeAwayTheLastWayIn()
    {
        QString error;
        // Declared before `users` and `second`, which both work on it, so it is destroyed after
        // them.
        auto c3 = TestServer::instance().connect(path, &error); // the second station
        QVERIFY2(c3, qPrintable(error));
        // The users as that station's window holds them.
        const std::unique_ptr<data::DataSet> users(admin::userList(*c3, nullptr));
        QVERIFY(users->open(&error));
        QVERIFY(users->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("ali")));
        // Written before the second station's transaction begins, so that transaction starts from
        // a state where admin's right is ticked.
        QVERIFY(sql(QStringLiteral("insert into UTILISATEUR_TACHE values ('admin', "
                                   "'B_Utilisateur', 1)")));
        QVERIFY(sql(QStringLiteral("insert into UTILISATEUR_TACHE values ('admin', 'B_Vente', "
                                   "1)")));

        data::Transaction second(*c3);
        // Must come before the untick below. Begun later, the transaction would start with admin's
        // change already committed and the overlap would not be tested.
        QVERIFY(second.begin(&error));
        // Here, meanwhile: admin's right is unticked, ali still opens the window.
        QVERIFY(select(QStringLiteral("admin")));
        QTRY_COMPARE_WITH_TIMEOUT(w->G_UTILISATEUR_TACHE->shownRowCount(), 2, 5000);
        clickTick(QStringLiteral("B_Utilisateur"));
        clickRow(QStringLiteral("B_Vente"));
        // Read through `other`, so the first station's change is already committed when the second
        // one tries its own.
        QCOMPARE(storedRight(QStringLiteral("admin"), QStringLiteral("B_Utilisateur")).toInt(), 0);
        // There: ali is deleted.
        QVERIFY(!users->remove(&error));
        // Either outcome keeps a way in: a clash between the two transactions, or a refusal by the
        // lock-out rule. The test does not insist on which of them comes first.
        QVERIFY2(users->lastFailure() == data::Failure::Conflict ||
                     users->lastFailure() == data::Failure::Refused,
                 qPrintable(error));
        // Ends the second transaction before the users are read back, so the list shows what is
        // really stored.
        second.rollback();
        QCOMPARE(storedUsers(), (QStringList{"admin", "ali"}));
        // The second station has only data sets and no window, so its failure is reported through
        // `error` and must not raise a message here.
        QVERIFY(dialogs->shown.isEmpty());
    }

    // The window is not touched after the selection: the rows written through `other` have to
    // appear by themselves within 5000 ms, first in the users grid, then in the rights of the
    // selected user.
    void changesOnAnotherWorkstationShowHere()
    {
        QVERIFY(select(QStringLiteral("ali")));
        QVERIFY(
            other->exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('zoe')")));
        QTRY_COMPARE_WITH_TIMEOUT(w->G_UTILISATEUR->shownRowCount(), 3, 5000);
        // The new user must not move the selection; ali was current before zoe came in and still
        // is.
        QCOMPARE(w->UTILISATEUR->value(QStringLiteral("UTILISATEUR")).toString(),
                 QStringLiteral("ali"));
        QVERIFY(other->exec(
            QStringLiteral("insert into UTILISATEUR_TACHE values ('ali', 'B_Vente', 1)")));
        QTRY_COMPARE_WITH_TIMEOUT(w->G_UTILISATEUR_TACHE->shownRowCount(), 1, 5000);
    }
};

// The class with Q_OBJECT is defined in this source file, so the .moc include that follows is
// needed; without it the meta-object code would be missing at link time.
ORVA_TEST_MAIN(TestUtilisateur)
#include "tst_utilisateur.moc"
