// Writes a picture of each trade register with sample data: trade_screenshots <folder>.
// Needs the private test server (scripts/fbtest.sh start <dir>, ORVA_TEST_FB_DIR=<dir>).
#include "Connection.h"
#include "DatabaseFixture.h"
#include "Screenshot.h"
#include "SetUpStep.h"
#include "TestServer.h"
#include "U_FOURNISSEUR_CLIENT.h"
#include "U_Operation.h"

#include "PageControl.h"
#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <QTabWidget>
#include <QTest>

using namespace orva;
using orva::test::settle;

// Fills a new database with the same pattern of partners and operations for both sides, then shows
// the registers one by one and saves a picture of each. A missing server, a connection that fails,
// a window that never appears or a picture that can't be written ends the run with exit code 1, so
// a script can tell that the set is incomplete. Pictures saved before the failure stay in the
// folder.
int main(int argc, char* argv[])
{
    // QApplication takes the options it knows out of argc and argv, so the folder is read from
    // what is left after it.
    QApplication app(argc, argv);
    const QString dir = test::shotFolder(argc, argv);
    auto& server = test::TestServer::instance();
    if (!server.isAvailable())
        return 1;
    QString error;
    const QString path = test::createMigratedDatabase(QStringLiteral("screens"), &error);
    auto c = server.connect(path, &error);
    if (!c) {
        qWarning("%s", qPrintable(error));
        return 1;
    }
    const QStringList suppliers = {"SARL ATLAS EMBALLAGES", "ETS BENALI ET FILS", "SOTRAPLAST",
                                   "MEDITERRANEE PAPIERS", "EURL NOUR INFORMATIQUE"};
    const QStringList customers = {"SUPERETTE EL AMEL", "CAFE DU PORT", "BOULANGERIE SAFIR",
                                   "HOTEL EL DJAZAIR", "PHARMACIE CENTRALE"};
    const QStringList towns = {"ALGER", "ORAN", "BLIDA", "SETIF", "ANNABA"};
    // Codes 1 to 5 and operation numbers 1 to 14 are used once for F and again for C, so rows of
    // the two sides are told apart by F_C alone.
    for (int side = 0; side < 2; ++side) {
        const QString fc = side == 0 ? QStringLiteral("F") : QStringLiteral("C");
        const QStringList& names = side == 0 ? suppliers : customers;
        for (int i = 0; i < names.size(); ++i)
            test::must(c->exec(
                QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM, MOBILE, TEL, "
                               "ADRESSE, VILLE, E_MAIL, ACTIVITE) values (:S, :C, :N, :M, :T, "
                               ":A, :V, :E, :ACT)"),
                {{"S", fc},
                 {"C", i + 1},
                 {"N", names.at(i)},
                 {"M", QStringLiteral("0555 12 34 %1").arg(10 + i)},
                 {"T", QStringLiteral("021 45 67 %1").arg(20 + i)},
                 {"A", QStringLiteral("%1 rue Didouche Mourad").arg(3 * i + 1)},
                 {"V", towns.at(i)},
                 {"E", QStringLiteral("contact%1@exemple.dz").arg(i + 1)},
                 {"ACT", side == 0 ? QStringLiteral("Fournitures") : QStringLiteral("Commerce")}}));
        // Partner 5 has no operation: its balance stays empty.
        for (int n = 1; n <= 14; ++n) {
            // The amounts follow from n, so each run gives the same pictures. For n = 2, ht is
            // 3000 + 75 = 3075, tva 584.25, timbre 10 and remise 0, which makes ttc 3669.25.
            const double ht = 1000.0 * (n % 5 + 1) + 37.5 * n;
            const double tva = ht * 0.19;
            const double timbre = n % 3 == 0 ? 0.0 : 10.0;
            const double remise = n % 4 == 0 ? 50.0 : 0.0;
            const double ttc = ht + tva + timbre - remise;
            // Cycles through the three states of payment: n = 3 is settled in full, n = 4 not at
            // all, and n = 5 has 500 paid. The smallest total is far above 500, so a part payment
            // leaves something to pay.
            const double regler = n % 3 == 0 ? ttc : (n % 3 == 1 ? 0.0 : 500.0);
            // REST is stored, not computed by the database, so it has to be given as ttc less
            // regler; n = 2 stores 3669.25 - 500 = 3169.25. CODE runs from 1 to 4 through n % 4 +
            // 1, and the number for n = 2 on the supplier side reads FA-002/26.
            test::must(c->exec(
                QStringLiteral("insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, "
                               "CODE, TOTAL_HT, TOTAL_TVA, TIMBRE, REMISE, TOTAL_TTC, MOD_REG, "
                               "SELECT1, REGLER, REST) values (:S, :N, :K, :B, :D, :C, :HT, "
                               ":TVA, :TI, :R, :TTC, :M, 0, :RE, :REST)"),
                {{"S", fc},
                 {"N", n},
                 {"K", n % 4 == 2 ? "BL" : "Facture"},
                 {"B", QStringLiteral("%1-%2/26")
                           .arg(side == 0 ? "FA" : "FV")
                           .arg(n, 3, 10, QLatin1Char('0'))},
                 {"D", QDate(2026, 1, 1).addDays(5 * n)},
                 {"C", n % 4 + 1},
                 {"HT", ht},
                 {"TVA", tva},
                 {"TI", timbre},
                 {"R", remise},
                 {"TTC", ttc},
                 {"M", QStringList{"Espece", "Cheque", "Virement", "A Terme"}.at(n % 4)},
                 {"RE", regler},
                 {"REST", ttc - regler}}));
        }
    }
    for (const QString& caption : {QStringLiteral("FOURNISSEUR"), QStringLiteral("CLIENT"),
                                   QStringLiteral("ACHAT"), QStringLiteral("VENTE")}) {
        // A new tab control for each picture, so no tab of an earlier register shows in it. The
        // window's constructor gets the connection only; the caption given to addPage() is the one
        // place that says which side is meant.
        PageControl tabs;
        tabs.resize(1280, 640);
        QWidget* w = nullptr;
        if (caption == QLatin1String("FOURNISSEUR") || caption == QLatin1String("CLIENT"))
            w = new TF_FOURNISSEUR_CLIENT(c.get());
        else
            w = new TF_Operation(c.get());
        tabs.addPage(w, caption);
        tabs.show();
        // A window that isn't on screen yet would give an empty or half-drawn picture, hence the
        // wait for exposure and then settle() before grab().
        if (!QTest::qWaitForWindowExposed(&tabs))
            return 1;
        settle(&tabs);
        const QString file =
            QDir(dir).filePath(QStringLiteral("register_%1.png").arg(caption.toLower()));
        if (!tabs.grab().save(file))
            return 1;
    }
    return 0;
}
