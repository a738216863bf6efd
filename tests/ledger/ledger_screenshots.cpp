// Renders the partner statement, the aged balance, the allocation preview and the home tab
// to PNG files for the documentation. Run against the test server (scripts/screenshots.sh):
//   ORVA_TEST_FB_DIR=<build>/fbtest ledger_screenshots <out dir>
#include "AppWiring.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "DatabaseFixture.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "GridFilterModel.h"
#include "PageControl.h"
#include "Screenshot.h"
#include "SetUpStep.h"
#include "TestServer.h"
#include "U_Accueil.h"
#include "U_Apercu_Repartition.h"
#include "U_Balance_Agee.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_Paiement_Facture.h"
#include "U_Releve.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace orva;
using orva::test::saveShot;
using orva::test::TestServer;

namespace {

// Fills both sides, F and C, with the same 42 documents, plus payments for those that are wholly
// or partly paid. It writes REMISE, so the database must already be migrated.
void fill(data::Connection& c)
{
    const QStringList names = {"SARL MEDITERRANEE EMBALLAGES", "ETS BENALI FRERES",
                               "EURL ATLAS PLASTIQUES", "SPA TELL PAPIERS"};
    for (int i = 0; i < names.size(); ++i) {
        test::must(c.exec(
            QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', :C, "
                           ":N)"),
            {{"C", i + 1}, {"N", names[i]}}));
        // Clients reuse codes 1 to 4, which is allowed because F_C is part of the key. The names
        // are shifted by two places, so client 1 gets the third name and differs from supplier 1.
        test::must(c.exec(
            QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('C', :C, "
                           ":N)"),
            {{"C", i + 1}, {"N", QStringLiteral("CLIENT ") + names[(i + 2) % 4]}}));
    }
    const QDate today = QDate::currentDate();
    int num = 0;
    for (int m = 0; m < 14; ++m) {
        for (int k = 0; k < 3; ++k) {
            ++num;
            // Documents go back in steps of 30 days, with three in each step 9 days apart. The
            // first is dated today, and the last, with m at 13 and k at 2, lies 390 + 18 = 408
            // days back.
            const QDate d = today.addDays(-m * 30 - k * 9);
            // Gives varied amounts that are the same on every run, between 18000 and 78999.
            // Document 1 gets 18000 + 7919 = 25919; for document 8 the product 63352 wraps to
            // 2352, giving 20352.
            const double ttc = 18000 + (num * 7919 % 61000);
            // Documents 1 to 6 are unpaid, 7 to 12 are half paid and the older ones are paid in
            // full, so the pictures show all three states.
            const double paid = m > 3 ? ttc : (m > 1 ? ttc / 2 : 0);
            for (const char* side : {"F", "C"}) {
                const double scale = side[0] == 'C' ? 1.3 : 1;
                test::must(c.exec(
                    QStringLiteral("insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, "
                                   "DATEP, CODE, TOTAL_TTC, REGLER, REST, SELECT1, MOD_REG, "
                                   "REMISE) values (:S, :N, :K, :DOC, :D, :C, :T, :P, :R, 0, "
                                   "'Cheque', 0)"),
                    {{"S", QString::fromLatin1(side)},
                     {"N", num},
                     {"K", num % 4 == 0 ? QStringLiteral("BL") : QStringLiteral("Facture")},
                     {"DOC", QStringLiteral("FA-%1-%2").arg(d.year()).arg(100 + num)},
                     {"D", d},
                     {"C", num % 4 + 1},
                     {"T", ttc * scale},
                     {"P", paid * scale},
                     {"R", (ttc - paid) * scale}}));
                // Unpaid documents get no payment. For the others the payment takes the document's
                // own number, 7 to 42, which keeps clear of the open payment 900 added at the end.
                if (paid == 0)
                    continue;
                // What was paid came from a validated payment, as the allocation leaves it.
                test::must(c.exec(
                    QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, "
                                   "COMPTE, N_CHEQUE_RECU, MONTANT_PAIEMENT, VALIDE, "
                                   "UTILISATEUR) values (:S, :N, :C, :D, 'CPA ORAN', :CH, :M, "
                                   "1, 'admin')"),
                    {{"S", QString::fromLatin1(side)},
                     {"N", num},
                     {"C", num % 4 + 1},
                     {"D", d.addDays(20)},
                     {"CH", QStringLiteral("00458%1").arg(num)},
                     {"M", paid * scale}}));
                test::must(c.exec(
                    QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, "
                                   "DATEP, NET_A_PAYER_REST, REGLER, REST) values (:S, :N, :N, "
                                   ":D, :T, :P, :R)"),
                    {{"S", QString::fromLatin1(side)},
                     {"N", num},
                     {"D", d},
                     {"T", ttc * scale},
                     {"P", paid * scale},
                     {"R", (ttc - paid) * scale}}));
            }
        }
    }
    // An open payment of supplier 2 over its unpaid documents, for the preview.
    test::must(c.exec(
        QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, COMPTE, "
                       "N_CHEQUE_RECU, MONTANT_PAIEMENT, VALIDE, UTILISATEUR) values ('F', 900, "
                       "2, :D, 'BNA AGENCE 214', '0045902', 0, 0, 'admin')"),
        {{"D", today}}));
    // Documents go to partner num % 4 + 1, so supplier 2 owns 1, 5, 9 and so on. Only those three
    // still have a REST, and they become the lines of payment 900.
    test::must(
        c.exec(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                              "NET_A_PAYER_REST) select F_C, 900, NUM, DATEP, REST from OPERATION "
                              "where F_C='F' and CODE=2 and REST<>0")));
    // Pays 60 percent of what the lines ask for, so the preview has to leave something unpaid. The
    // rests 25919, 57595 and 14135.5 add up to 97649.5, which gives 58589.70. It must follow the
    // insert of the lines, as the sum is taken from them.
    test::must(c.exec(
        QStringLiteral("update LISTE_PAIEMENT set MONTANT_PAIEMENT=(select round(sum("
                       "NET_A_PAYER_REST) * 0.6, 2) from LISTE_PAIEMENT_LIG where F_C='F' and "
                       "NUM_PAIEMENT=900) where F_C='F' and NUM_PAIEMENT=900")));
}

} // namespace

// Returns 0 when the pictures are saved and 1 when saving one failed. Codes 2 to 7 tell which step
// stopped the run early: server, connection, data module, or one of the first three windows not
// appearing.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = test::shotFolder(argc, argv);
    TestServer& server = TestServer::instance();
    if (!server.isAvailable())
        return 2;
    QString error;
    const QString path = test::createMigratedDatabase(QStringLiteral("ledgershots"), &error);
    auto other = server.connect(path, &error);
    if (!other)
        return 3;
    // The data is written before TData1 connects, so the windows find it on their first read.
    fill(*other);
    server.useTestSettings();
    TData1 data1;
    if (!data1.connectTo(server.server(), path, &error))
        return 4;
    bool ok = true;
    Dialogs::install(std::make_unique<ScriptedDialogs>()); // a picture never waits on a box

    {
        // Each picture has its own block, so one host window is gone before the next is built. The
        // window must be exposed before it is used, or the picture could be taken before it has
        // been laid out and painted.
        PageControl host;
        host.resize(1280, 640);
        auto* w = new TF_Releve(&data1);
        host.addPage(w, QStringLiteral("RELEVÉ"));
        host.show();
        if (!QTest::qWaitForWindowExposed(&host))
            return 5;
        // Partner and start date must be set before the click, which asks for the statement.
        w->L_PARTENAIRE->chooseKey(1);
        w->DATE_DU->setDate(QDate::currentDate().addMonths(-6));
        w->B_AfficherClick();
        // saveShot stands on the left of the &&, so it still runs after an earlier failure, while
        // ok remembers that failure to the end.
        ok = saveShot(&host, out + QStringLiteral("/F_Releve.png")) && ok;
    }
    {
        PageControl host;
        host.resize(1280, 640);
        auto* w = new TF_Balance_Agee(&data1);
        host.addPage(w, QStringLiteral("BALANCE ÂGÉE"));
        host.show();
        if (!QTest::qWaitForWindowExposed(&host))
            return 6;
        w->showDocuments(1, QStringLiteral("J31_60"));
        ok = saveShot(&host, out + QStringLiteral("/F_Balance_Agee.png")) && ok;
    }
    {
        PageControl host;
        host.resize(1280, 620);
        auto* w = new TF_Paiement_Facture(&data1);
        host.addPage(w, QStringLiteral("Paiement Fournisseur"));
        host.show();
        if (!QTest::qWaitForWindowExposed(&host))
            return 7;
        // Moves to the open payment, so that the preview opens on its lines and not on those of a
        // settled one.
        w->LISTE_PAIEMENT->locate(QStringLiteral("NUM_PAIEMENT"), 900);
        // Connected before the click that opens the preview. The zero timer puts the picture off
        // until the event loop runs again, when the slots on the signal are done, and accept()
        // then closes the preview without a user. The pointer is captured by value because the
        // parameter is gone by the time the timer fires.
        QObject::connect(w, &TF_Paiement_Facture::previewOpened, [&](TF_Apercu_Repartition* p) {
            QTimer::singleShot(0, p, [&, p] {
                ok = saveShot(p, out + QStringLiteral("/F_Apercu_Repartition.png")) && ok;
                p->accept();
            });
        });
        w->B_ApercuClick();
    }
    {
        // The main window gets its data module first, and wireWindows connects the other windows
        // to it before anything is shown.
        TF_PRINCIPAL main(QCoreApplication::applicationFilePath());
        main.setData1(&data1);
        wireWindows(main, data1);
        main.demarage1 = 1; // no login for a picture
        // Skipping the login also skips choosing a user, so the admin row is selected by hand
        // before the window opens.
        data1.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin"));
        main.resize(1312, 900);
        main.show();
        main.Tache_Open();
        main.setWindowTitle(QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
        ok = saveShot(&main, out + QStringLiteral("/main_accueil.png")) && ok;
    }
    return ok ? 0 : 1;
}
