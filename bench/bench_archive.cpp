// Backup and archive-view figures: the program's proven backup (zip test, trial restore
// on the server, comparison, journal) against bare gbak -b + 7zz a + 7zz t + gbak -c of the
// same database, in alternating rounds of one run, and the archive view's open against bare
// 7zz x + gbak -c; both also through the private share.
#include "AppSettings.h"
#include "ArchiveEngine.h"
#include "BenchUtil.h"
#include "Connection.h"
#include "SmbTestServer.h"
#include "TestServer.h"
#include "ToolLookup.h"
#include "ToolRunner.h"
#include "U_Data1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

using namespace orva;
using namespace orva::bench;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    test::TestServer& server = test::TestServer::instance();
    test::SmbTestServer& smb = test::SmbTestServer::instance();
    auto conns = benchDatabase(QStringLiteral("bench_archive"), 1, out);
    if (conns.empty())
        return 1;
    if (!smb.isAvailable()) {
        out << "No test Samba server: run through ctest -L bench (fixture SMB)." << Qt::endl;
        return 1;
    }
    if (!fillSide(*conns[0], QStringLiteral("F"), 1000, 50000) ||
        !fillSide(*conns[0], QStringLiteral("C"), 1000, 50000))
        return 1;
    const QString db = conns[0]->database();
    conns.clear();
    server.useTestSettings();
    smb.useInSettings();
    const AppSettings s = AppSettings::load();

    const QString gbakFolder = FindFirebirdTool(QStringLiteral("gbak"));
    const QString sevenZip = findSevenZip();
    ProcessToolRunner bare;
    QTemporaryDir work;
    const QString nbk = work.filePath(QStringLiteral("bare.nbk"));
    const QString zip = work.filePath(QStringLiteral("bare.zip"));
    const QString remote = server.server() + u':' + db;

    // The bare proven backup: what the program's proof runs, with no comparison, no journal
    // and no lock; its trial database is removed untimed.
    const QString trial = server.dbPath(QStringLiteral("bare_trial"));
    const auto bareProven = [&] {
        QFile::remove(nbk);
        QFile::remove(zip);
        bare.run(backupCommand(gbakFolder, s.adminUser, s.adminPassword, remote, nbk));
        bare.run(compressionCommand(sevenZip, s.archivePassword, work.path(),
                                    QStringLiteral("bare.zip"), QStringLiteral("bare.nbk")));
        bare.run(archiveTestCommand(sevenZip, s.archivePassword, zip));
        bare.run(restoreCommand(gbakFolder, s.adminUser, s.adminPassword, nbk,
                                server.server() + u':' + trial));
    };
    const double bareBackup = medianMs(3, [&] {
        bareProven();
        QFile::remove(trial);
    });
    const QString side = work.filePath(QStringLiteral("bare_side.fdb"));
    QFile::setPermissions(work.path(), QFileDevice::Permissions(0x7777));
    const double bareOpen = medianMs(3, [&] {
        QFile::remove(nbk);
        QFile::remove(side);
        bare.run(extractionCommand(sevenZip, s.archivePassword, work.path() + u'/', zip));
        bare.run(restoreCommand(gbakFolder, s.adminUser, s.adminPassword, nbk,
                                server.server() + u':' + side));
    });
    QFile::remove(side);

    out << "Database: 100,000 operations, 2,000 partners; zip of " << QFileInfo(zip).size() / 1024
        << " KiB" << Qt::endl;
    out << "bare gbak -b + 7zz a + 7zz t + gbak -c: " << bareBackup << " ms" << Qt::endl;
    out << "bare 7zz x + gbak -c:         " << bareOpen << " ms" << Qt::endl;

    for (const QString& kind :
         {QStringLiteral("local archive folder"), QStringLiteral("private share")}) {
        QTemporaryDir prog;
        // The server's shared folder exists on an installed server (the package makes it).
        QDir().mkpath(prog.path() + QStringLiteral("/PARTAGE"));
        TData1 d;
        d.DIR_ORVA_FB = kind.startsWith(u"local") ? prog.path() + u'/' : smb.programDir();
        d.SERVEUR_ORVA_FB = (kind.startsWith(u"local") ? QStringLiteral("127.0.0.1/")
                                                       : QStringLiteral("localhost/")) +
                            QString::number(server.port());
        d.BASE_ORVA_FB = db;
        d.localServer = server.server();
        QString error;
        if (!d.connectTo(d.SERVEUR_ORVA_FB, db, &error)) {
            out << error << Qt::endl;
            return 1;
        }
        ArchiveEngine engine(d);
        int minute = 0;
        engine.clock = [&minute] { return QDateTime(QDate(2025, 4, 9), QTime(8, minute++ % 60)); };
        QString name;
        bool ok = true;
        // Rounds alternate the bare sequence and the program's proven backup, so that both
        // meet the same load; each round's own ratio is kept too.
        double paired = 0;
        const auto [bareRounds, backup] = alternating(
            3, [&] { bareProven(); },
            [&] { ok = engine.backup(QStringLiteral("BENCH"), &error, &name) && ok; },
            [&] { QFile::remove(trial); }, &paired);
        if (!ok) {
            out << error << Qt::endl;
            return 1;
        }
        const double open = medianMs(3, [&] {
            ok = engine.openArchive(name.chopped(4), &error) && ok;
            engine.reconnectConfigured(nullptr);
        });
        if (!ok) {
            out << error << Qt::endl;
            return 1;
        }
        QFile::remove(sideFilePath(db, d.currentUser()));
        out << "program proven backup, " << kind << ": " << backup << " ms against " << bareRounds
            << " ms bare, ratio " << backup / bareRounds << ", paired ratio " << paired
            << (kind.startsWith(u"local") ? "  (goal <= 1.5)" : "") << Qt::endl;
        out << "program archive open, " << kind << ": " << open << " ms, ratio " << open / bareOpen
            << (kind.startsWith(u"local") ? "  (goal <= 1.1)" : "") << Qt::endl;
        if (!kind.startsWith(u"local"))
            QDir(smb.shareDir() + QStringLiteral("ARCHIVE")).removeRecursively();
    }
    return 0;
}
