// Renders the payment editor with its lines, and the invoice picker, to PNG files for the
// documentation. Run against the test server:
//   ORVA_TEST_FB_DIR=<build>/fbtest payments_screenshots <out dir>
#include "Connection.h"
#include "DataSet.h"
#include "DatabaseFixture.h"
#include "ModalScript.h"
#include "PageControl.h"
#include "Screenshot.h"
#include "SetUpStep.h"
#include "TestServer.h"
#include "U_Data1.h"
#include "U_Paiement_Facture.h"
#include "U_select_fact.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

using namespace orva;
using orva::test::saveShot;
using orva::test::TestServer;

namespace {

} // namespace

// Fills a fresh test database with two suppliers, four invoices and two payments, then drives the
// real payment editor and its invoice picker and saves one picture of each. The rows go in through
// a connection of their own before TData1 connects to the same database, so the editor opens on
// complete data. The exit code names the stage that stopped: 2 no server, 3 no seeding connection,
// 4 no TData1 connection, 5 window not exposed, 1 a picture that could not be saved.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = test::shotFolder(argc, argv);
    TestServer& server = TestServer::instance();
    if (!server.isAvailable())
        return 2;
    QString error;
    const QString path = test::createMigratedDatabase(QStringLiteral("screenshots"), &error);
    auto other = server.connect(path, &error);
    if (!other)
        return 3;
    test::must(other->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                                          "('F', 1, 'SARL MEDITERRANEE EMBALLAGES')")));
    test::must(other->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                                          "('F', 2, 'ETS BENALI FRERES')")));
    // The first three add up to 251 350.50, which covers the 200 000 of payment 2 that gets them
    // as lines.
    const double rests[] = {125000.00, 84350.50, 42000.00, 15780.25};
    // Gives NUM 1 to 4, documents FA-2026-101 to 104, dated a week apart from 5 to 26 January.
    // Nothing is settled yet, so REST equals TOTAL_TTC.
    for (int i = 0; i < 4; ++i)
        test::must(other->exec(
            QStringLiteral("insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, "
                           "CODE, TOTAL_TTC, REGLER, REST, SELECT1) values ('F', :N, "
                           ":K, :DOC, :D, 1, :R, 0, :R, 0)"),
            {{QStringLiteral("N"), i + 1},
             {QStringLiteral("K"), i == 2 ? QStringLiteral("BL") : QStringLiteral("Facture")},
             {QStringLiteral("DOC"), QStringLiteral("FA-2026-%1").arg(i + 101)},
             {QStringLiteral("D"), QDate(2026, 1, 5 + 7 * i)},
             {QStringLiteral("R"), rests[i]}}));
    test::must(other->exec(
        QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, "
                       "MONTANT_PAIEMENT, N_CHEQUE_RECU, DATE_CHEQUE_RECU, COMPTE, "
                       "OBSERVATION, VALIDE, UTILISATEUR) values ('F', 1, 2, '2026-02-02', "
                       "30000, '0045871', '2026-02-02', 'CPA ORAN', '', 0, 'admin')")));
    test::must(other->exec(
        QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, "
                       "MONTANT_PAIEMENT, N_CHEQUE_RECU, DATE_CHEQUE_RECU, COMPTE, "
                       "OBSERVATION, VALIDE, UTILISATEUR) values ('F', 2, 1, '2026-03-10', "
                       "200000, '0045902', '2026-03-10', 'BNA AGENCE 214', "
                       "'Règlement partiel de février', 0, 'admin')")));
    // Date and remainder are copied from the operation, so line and operation agree when the
    // payment is validated. Operation 4 stays off the payment.
    for (int i = 0; i < 3; ++i)
        test::must(other->exec(
            QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                           "NET_A_PAYER_REST) select F_C, 2, NUM, DATEP, REST from "
                           "OPERATION where NUM=%1")
                .arg(i + 1)));

    server.useTestSettings();
    TData1 data1;
    if (!data1.connectTo(server.server(), path, &error))
        return 4;

    // Declared after data1 and so destroyed before it.
    PageControl host;
    host.resize(1280, 620);
    auto* w = new TF_Paiement_Facture(&data1);
    host.addPage(w, QStringLiteral("Paiement Fournisseur"));
    host.show();
    if (!QTest::qWaitForWindowExposed(&host))
        return 5;
    w->LISTE_PAIEMENT->locate(QStringLiteral("NUM_PAIEMENT"), 2);
    w->ValiderClick(); // 200 000.00 spread over the three lines
    bool ok = saveShot(&host, out + QStringLiteral("/F_Paiement_Facture.png"));

    w->ValiderClick(); // back to an open payment, to show the picker
    // Set up before Ajoutter1Click, because that call opens the picker this script acts on.
    orva::test::ModalScript<TF_select_fact> picker([&](TF_select_fact* p) {
        p->setTicked(3, true);
        // saveShot stands before ok, so the picker is still pictured when the first picture
        // failed.
        ok = saveShot(p, out + QStringLiteral("/F_select_fact.png")) && ok;
        p->Anuller->click();
    });
    w->Ajoutter1Click();
    return ok ? 0 : 1;
}
