/*
 * Opens three register windows against one test database and presses their print and Excel buttons
 * through QToolButton::click(). initTestCase() connects data1 and inserts the rows that the tests
 * share, so their expected counts and page texts depend on those inserts. Before each test a fresh
 * ScriptedDialogs takes the place of real dialogs; it supplies file answers and records what was
 * asked. A printed report is caught by PreviewCatcher and read back as page text, while an export
 * is judged by the suggested file name and, in one test, by the file on disk.
 */
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "PrintingFixture.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"
#include "U_FOURNISSEUR_CLIENT.h"
#include "U_Operation.h"
#include "U_Paiement_Facture.h"

#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::TestServer;

/// The registers' own buttons reach the print and export routines.
class TestRegisterButtons : public QObject {
    Q_OBJECT

    std::unique_ptr<TData1> data1;
    // Points into the object handed to Dialogs in init(), so it is replaced for every test and
    // owns nothing.
    ScriptedDialogs* dialogs = nullptr;

    // Finds the button by its object name. A failing check here returns from click() and not from
    // the calling test, which goes on to its next line.
    void click(QWidget* window, const char* name)
    {
        auto* b = window->findChild<QToolButton*>(QString::fromLatin1(name));
        QVERIFY2(b, name);
        // QToolButton::click() does nothing on a disabled button, so a disabled one is reported
        // here rather than as a missing preview later.
        QVERIFY(b->isEnabled());
        b->click();
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        const QString path = TestServer::instance().createDatabase("buttons", true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        TestServer::instance().useTestSettings();
        data1 = std::make_unique<TData1>();
        QVERIFY2(data1->connectTo(TestServer::instance().server(), path, &error),
                 qPrintable(error));
        auto& c = *data1->C1;
        QVERIFY(c.exec("insert into IDENTITE (ENTREPRISE) values ('SARL BOUTONS')"));
        // The row went in through the connection, so the dataset is read again to let prints show
        // the new ENTREPRISE.
        QVERIFY(data1->IDENTITE->refresh());
        QVERIFY(
            c.exec("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('C', 1, 'CLIENT UN')"));
        QVERIFY(test::addOperation(c, "C", 1, "Facture", "V-001", {2026, 5, 2}, 1, 300, 100));
        QVERIFY(test::addOperation(c, "C", 2, "BL", "V-002", {2026, 5, 3}, 1, 40, 0));
        QVERIFY(
            c.exec("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, MONTANT_PAIEMENT, "
                   "VALIDE) values ('C', 1, 1, '2026-05-04', 100, 1)"));
        // The line settles 100 of the 300 on V-001 and leaves 200.
        QVERIFY(c.exec(
            "insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
            "NET_A_PAYER_REST, REGLER, REST) values ('C', 1, 1, '2026-05-02', 300, 100, 200)"));
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before the move empties d.
        dialogs = d.get();
        Dialogs::install(std::move(d));
    }
    void cleanup() { Dialogs::install(nullptr); }

    void salesRegisterPrintsAndExports()
    {
        TF_Operation w(data1->C1, "VENTE");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.OPERATION->rowCount(), 2);
        w.G_OPERATION->setColumnFilter("FACT_BL", {"BL"});
        test::PreviewCatcher catcher;
        click(&w, "B_Imprimer_OPERATION");
        QCOMPARE(catcher.seen.size(), 1);
        const QString page = catcher.seen[0].pageText(0);
        QVERIFY(page.contains("SITUATION FACT/BL"));
        QVERIFY(page.contains("ENTREPRISE : SARL BOUTONS"));
        QVERIFY(page.contains("V-002") && !page.contains("V-001"));
        // Printing a filtered grid must leave the dataset's query and both its rows as they were.
        QCOMPARE(w.OPERATION->sql(), w.Q);
        QCOMPARE(w.OPERATION->rowCount(), 2);

        QTemporaryDir dir;
        // The answer has no extension; the export is expected to add .xlsx.
        dialogs->fileAnswers << dir.filePath("ventes");
        click(&w, "B_Excel");
        QCOMPARE(dialogs->fileDirs, QStringList{"VENTE.xlsx"});
        QVERIFY(QFile::exists(dir.filePath("ventes.xlsx")));
    }

    void customerRegisterSuggestsItsName()
    {
        TF_FOURNISSEUR_CLIENT w(data1->C1, "CLIENT");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        click(&w, "B_Excel"); // cancelled: nothing written, nothing asked
        QCOMPARE(dialogs->fileDirs, QStringList{"CLIENT.xlsx"});
        QCOMPARE(dialogs->shown.size(), 1);
    }

    void paymentsWindowPrintsAndExports()
    {
        TF_Paiement_Facture w(data1.get(), "Paiement Client");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        test::PreviewCatcher catcher;
        click(&w, "B_Imprimer");
        QCOMPARE(catcher.seen.size(), 1);
        const QString page = catcher.seen[0].pageText(0);
        QVERIFY(page.contains("LISTE DES PAIEMENTS"));
        // Neither payment insert holds this number, so the print has to fetch it from the invoice.
        QVERIFY(page.contains("V-001"));
        QCOMPARE(w.LISTE_PAIEMENT->sql(), w.Q->sql());

        click(&w, "B_Excel");
        // The comparison is exact, including the three spaces before the extension.
        QCOMPARE(dialogs->fileDirs, QStringList{"Paiement Client   .xlsx"});
    }
};

ORVA_TEST_MAIN(TestRegisterButtons)
#include "tst_register_buttons.moc"
