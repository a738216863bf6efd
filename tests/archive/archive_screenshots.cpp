// Renders the two archive dialogs and the main window in archive view into PNG files,
// against a private test server: orva_archive_screenshots OUTDIR EXECUTABLE.
#include "AppWiring.h"
#include "ArchiveEngine.h"
#include "Connection.h"
#include "Ribbon.h"
#include "Screenshot.h"
#include "TestServer.h"
#include "U_Data1.h"
#include "U_Liste_Archive.h"
#include "U_PRINCIPAL.h"
#include "U_Sauvgarder_Archive.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>

using namespace orva;
using orva::test::settle;
using orva::test::TestServer;

// Returns 2 for missing arguments, 1 when the server, the database or an archive fails, and 0 at
// the end. The two dialogs are rendered first, while the working database is still open; the
// archive is opened only for the picture of the main window.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc < 3) {
        err << "usage: orva_archive_screenshots OUTDIR EXECUTABLE\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString exe = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir home;
    // Set before the settings and the windows are used, so that whatever is looked up through HOME
    // lands in a temporary folder.
    qputenv("HOME", home.path().toUtf8());
    TestServer& s = TestServer::instance();
    if (!s.isAvailable()) {
        err << "no test server (ORVA_TEST_FB_DIR)\n";
        return 1;
    }
    s.useTestSettings();
    QString error;
    const QString db = s.createDatabase(QStringLiteral("archive_screens"), true, &error);
    if (db.isEmpty() || !s.isql(db,
                                QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM, "
                                               "VILLE) values ('F', 1, 'SARL ATLAS', 'ALGER');\n"
                                               "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM, "
                                               "VILLE) values ('F', 2, 'EURL NOUR', 'ORAN');\n"),
                                &error)) {
        err << error << '\n';
        return 1;
    }
    QTemporaryDir prog;
    // Full access for everybody, so that a process running under another account can work in this
    // folder too.
    QFile::setPermissions(prog.path(), QFileDevice::Permissions(0x7777));
    TF_PRINCIPAL w(exe);
    TData1 data1;
    data1.DIR_ORVA_FB = prog.path() + u'/';
    data1.SERVEUR_ORVA_FB = s.server();
    data1.BASE_ORVA_FB = db;
    data1.localServer = s.server();
    data1.setStatusView(&w);
    w.setData1(&data1);
    wireWindows(w, data1);
    if (!data1.connectTo(s.server(), db, &error)) {
        err << error << '\n';
        return 1;
    }
    ArchiveEngine engine(data1);
    // Two backups with fixed names and times, so the list looks the same on every run.
    for (const auto& [prefix, when] :
         {std::pair{QStringLiteral("ARCHIVE"), QDateTime(QDate(2025, 4, 9), QTime(8, 5))},
          std::pair{QStringLiteral("Fin mois"), QDateTime(QDate(2025, 4, 30), QTime(18, 0))}}) {
        // The engine takes the time from this function. The name opened further down is built from
        // the prefix, day and time given here, so a change to either must be made in both places.
        engine.clock = [when] { return when; };
        if (!engine.backup(prefix, &error)) {
            err << error << '\n';
            return 1;
        }
    }
    // QFile::copy() makes no folders, so ARCHIVE has to exist by now.
    QFile::copy(QStringLiteral(":/VIDE.zip"), prog.filePath(QStringLiteral("ARCHIVE/VIDE.zip")));

    TF_Sauvgarder_Archive name(&w);
    name.show();
    // Lets the window finish its layout and painting before it is grabbed.
    settle();
    name.grab().save(out.filePath(QStringLiteral("F_Sauvgarder_Archive.png")));
    name.close();

    // The dialog gets its rows through this callback and does not need to know the engine, which
    // must outlive it.
    TF_Liste_Archive list(
        [&](QList<ArchiveRow>* rows, QString* e) { return engine.listArchives(rows, e); }, &w);
    list.show();
    settle();
    list.grab().save(out.filePath(QStringLiteral("F_Liste_Archive.png")));
    list.close();

    if (!engine.openArchive(QStringLiteral("Fin mois__2025-04-30__18-00"), &error)) {
        err << error << '\n';
        return 1;
    }
    w.demarage1 = 1;
    w.resize(1312, 818);
    w.show();
    w.setWindowTitle(QStringLiteral("Utulisateur= admin"));
    // The banner is set by hand and has to name the archive opened above.
    w.setArchiveBanner(true, QStringLiteral(" Archive ---> ") + prog.path() +
                                 QStringLiteral("/ARCHIVE/Fin mois__2025-04-30__18-00"));
    w.dxRibbon1->setCollapsed(false);
    w.dxRibbon1->setCurrentTab(3);
    w.command(QStringLiteral("B_FOURNISSEUR"))->click();
    settle();
    w.grab().save(out.filePath(QStringLiteral("main_archive.png")));
    w.closeRegisterTabs();
    // Detaches the window from data1 before the two are destroyed at the end of main.
    data1.setStatusView(nullptr);
    // The temporary folders remove themselves; this file is deleted explicitly.
    QFile::remove(sideFilePath(db, QStringLiteral("admin")));
    return 0;
}
