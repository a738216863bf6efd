/*
 * Checks the rule for enabling a ribbon command from a table, then follows one new user from the
 * users window to the main window. That second test adds the account through the editor, ticks
 * four tasks, closes the window, and checks the stored password and the state of the ribbon. It
 * relies on initTestCase for the database path and for the connection it queries with.
 */
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "GridClicks.h"
#include "LoginRules.h"
#include "ModalScript.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Ajouter_Modifier_UTILISATEUR.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_Utilisateur.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::ModalScript;
using orva::test::TestServer;

// What the users window stores is what the shell's login and rights gating read.
class TestAdminLogin : public QObject {
    Q_OBJECT

    QString path;
    // Separate from the connection TData1 opens, so the password check reads the table and not the
    // window's own data set.
    std::unique_ptr<data::Connection> other;

    // A failed QVERIFY2 leaves only this helper, not the calling test; the message names the task
    // whose row could not be clicked.
    static void clickTick(TF_Utilisateur& w, const QString& task)
    {
        QVERIFY2(orva::test::clickRow(w.G_UTILISATEUR_TACHE, QStringLiteral("TACHE"), task),
                 qPrintable(task));
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    // Runs once before the tests; when it fails, Qt Test runs none of them.
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("adminlogin"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        other = TestServer::instance().connect(path, &error);
        QVERIFY2(other, qPrintable(error));
        TestServer::instance().useTestSettings();
        Dialogs::install(std::make_unique<ScriptedDialogs>());
    }

    // A ribbon command named by rights rows follows the last of them; others keep their
    // state at start.
    void commandEnabled_data()
    {
        using R = LoginRules::Right;
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QList<R>>("rights");
        QTest::addColumn<bool>("enabled");
        const QVariant null;
        QTest::newRow("no rights rows, enabled") << true << QList<R>{} << true;
        QTest::newRow("no rights rows, disabled") << false << QList<R>{} << false;
        QTest::newRow("other command only") << true << QList<R>{{"B_Vente", 0}} << true;
        // From here on each row starts in the state opposite to the expected one, so a rule that
        // ignored the rights rows would fail. The last two rows hold the same rights in reverse
        // order and expect opposite results.
        QTest::newRow("ticked") << false << QList<R>{{"B_Achat", 1}} << true;
        QTest::newRow("not ticked") << true << QList<R>{{"B_Achat", 0}} << false;
        QTest::newRow("never ticked (null)") << true << QList<R>{{"B_Achat", null}} << false;
        QTest::newRow("last row wins") << false << QList<R>{{"B_Achat", 0}, {"B_Achat", 1}} << true;
        QTest::newRow("last row wins, off")
            << true << QList<R>{{"B_Achat", 1}, {"B_Achat", 0}} << false;
    }
    void commandEnabled()
    {
        QFETCH(bool, atStart);
        QFETCH(QList<LoginRules::Right>, rights);
        QFETCH(bool, enabled);
        QCOMPARE(LoginRules::commandEnabled(QStringLiteral("B_Achat"), atStart, rights), enabled);
    }

    void newUserLogsInAndHisTicksGateTheRibbon()
    {
        TData1 data1;
        QString error;
        QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error), qPrintable(error));
        // Four of the 16 commands checked at the end; the other 12 must come out disabled.
        const QSet<QString> ticked{QStringLiteral("B_IDENTITE"), QStringLiteral("B_Vente"),
                                   QStringLiteral("B_Sauvgarger_Base"), QStringLiteral("B_TAche")};
        {
            TF_Utilisateur w(data1, nullptr);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The script is in place before the click that opens the editor. Its seen flag is
            // checked afterwards, so a click that opens no editor fails the test.
            ModalScript<TF_Ajouter_Modifier_UTILISATEUR> script(
                [](TF_Ajouter_Modifier_UTILISATEUR* e) {
                    QTest::keyClicks(e->UTILISATEUR, QStringLiteral("farid"));
                    QTest::mouseClick(e->B_Save_ACHAT, Qt::LeftButton); // no password typed
                });
            QTest::mouseClick(w.B_Ajoutter_UTILISATEUR, Qt::LeftButton);
            QVERIFY(script.seen);
            QVERIFY(w.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("farid")));
            QTest::mouseClick(w.B_Ajouter_les_Taches, Qt::LeftButton);
            // The rights rows must be in the grid before they can be ticked; this waits up to five
            // seconds for all 19.
            QTRY_COMPARE_WITH_TIMEOUT(w.G_UTILISATEUR_TACHE->shownRowCount(), 19, 5000);
            for (const QString& t : ticked)
                clickTick(w, t);
            QVERIFY(w.close());
        }

        // The login: the empty password opens the new account, another does not.
        const QString stored =
            other->scalar(QStringLiteral("select PASS from UTILISATEUR where UTILISATEUR='farid'"))
                ->toString();
        // Nothing was typed in the password field, so the account opens with the empty password,
        // while its own name must not work as one.
        QVERIFY(LoginRules::matches(QString(), stored));
        QVERIFY(!LoginRules::matches(QStringLiteral("farid"), stored));

        // The next login positions the current user; the main window applies his rights.
        QTRY_VERIFY_WITH_TIMEOUT(
            data1.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("farid")),
            5000);
        TF_PRINCIPAL main(QCoreApplication::applicationFilePath());
        // The data module is handed over before Tache_Open, and its current user is the row
        // located just above.
        main.setData1(&data1);
        main.Tache_Open();
        int checked = 0;
        for (const char* c :
             {"B_Quitter", "B_Changer_Utulisateur", "B_Utilisateur", "B_IDENTITE", "B_Parametres",
              "B_Achat", "B_Vente", "B_FOURNISSEUR", "B_CLIENT", "B_Paiement_Fournisseur",
              "B_Paiement_Client", "B_Sauvgarger_Base", "B_Restore_base",
              "B_Telecharger_Mise_a_Jour", "B_a_propos", "B_TAche"}) {
            QToolButton* b = main.command(QLatin1String(c));
            // Checked first, because the next line dereferences the button.
            QVERIFY2(b, c);
            // Compares both ways: a ticked command must be enabled and an unticked one disabled.
            QVERIFY2(b->isEnabled() == ticked.contains(QLatin1String(c)), c);
            ++checked;
        }
        QCOMPARE(checked, 16);
    }
};

ORVA_TEST_MAIN(TestAdminLogin)
#include "tst_admin_login.moc"
