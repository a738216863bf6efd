// Renders the login window and the main window with two registers open into PNG files,
// against the private test server: scripts/screenshots.sh runs it under Xvfb.
#include "AppWiring.h"
#include "PageControl.h"
#include "Ribbon.h"
#include "Screenshot.h"
#include "TestServer.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_User.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>

using namespace orva;
using orva::test::settle;
using orva::test::TestServer;

// Builds the windows directly, wires them to a newly created database, then grabs the login window
// and after it the main window. Returns 2 for missing arguments, 1 when the server, database,
// connection or a picture fails, and 0 once both pictures are written.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc < 3) {
        err << "usage: orva_screenshots OUTDIR EXECUTABLE\n";
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString exe = QString::fromLocal8Bit(argv[2]);
    // The desktop entry goes to a throw-away home.
    QTemporaryDir home;
    // Set before any window is built, so later lookups of HOME see it; the folder is deleted when
    // main returns.
    qputenv("HOME", home.path().toUtf8());

    TestServer& s = TestServer::instance();
    if (!s.isAvailable()) {
        err << "no test server (ORVA_TEST_FB_DIR)\n";
        return 1;
    }
    s.useTestSettings();
    QString error;
    const QString db = s.createDatabase(QStringLiteral("screens"), true, &error);
    if (db.isEmpty()) {
        err << error << '\n';
        return 1;
    }
    TF_PRINCIPAL w(exe);
    TData1 data1;
    // The window and the data module point at each other, and both links are in place before
    // connectTo runs.
    data1.setStatusView(&w);
    w.setData1(&data1);
    wireWindows(w, data1);
    if (!data1.connectTo(s.server(), db, &error)) {
        err << error << '\n';
        return 1;
    }
    w.demarage1 = 1; // the login is shown below, by hand
    w.resize(1312, 818);
    w.show();
    w.dxRibbon1->setCollapsed(true);
    settle();

    TF_User login(data1, exe, &w);
    login.show();
    // Only fills the field for the picture; nothing here submits the login.
    login.PASS->setText(QStringLiteral("admin"));
    settle();
    // save() does not create folders, so OUTDIR must already exist.
    if (!login.grab().save(QDir(outDir).filePath(QStringLiteral("login.png")))) {
        err << "cannot write login.png\n";
        return 1;
    }
    login.close();

    w.setWindowTitle(QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
    w.Tache_Open();
    w.dxRibbon1->setCollapsed(false);
    w.dxRibbon1->setCurrentTab(1);
    for (const char* c : {"B_FOURNISSEUR", "B_Achat"})
        w.command(QString::fromLatin1(c))->click();
    settle();
    QTextStream(stdout) << "tabs: " << w.cxPageControl2->captions().join(QStringLiteral(", "))
                        << '\n';
    if (!w.grab().save(QDir(outDir).filePath(QStringLiteral("main.png")))) {
        err << "cannot write main.png\n";
        return 1;
    }
    // Locals die in reverse order, data1 before w, so the registers are closed and the status view
    // detached while both still exist.
    w.closeRegisterTabs();
    data1.setStatusView(nullptr);
    return 0;
}
