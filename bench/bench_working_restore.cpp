// The restore of an archive as the working database (extraction, restore beside, check of
// every table, announcement, shutdown, swap, reopening) against bare 7zz x + gbak -c of the
// same archive into a new file, in alternating rounds of one run; with and without the
// safety backup that precedes the swap.
#include "AppSettings.h"
#include "ArchiveEngine.h"
#include "BenchUtil.h"
#include "Connection.h"
#include "TestServer.h"
#include "ToolLookup.h"
#include "ToolRunner.h"
#include "U_Data1.h"
#include "WorkingRestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

using namespace orva;
using namespace orva::bench;

// Fills a database, backs it up once, and restores that one archive in every round, first without
// and then with the safety backup. The bare side restores into a scratch file, the program side
// over the working database itself, so leftovers have to be cleared by reset. The restore lambdas
// report failure through flags that are checked after a pass, and either flag ends the program
// with code 1.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    test::TestServer& server = test::TestServer::instance();
    auto conns = benchDatabase(QStringLiteral("bench_working_restore"), 1, out);
    if (conns.empty())
        return 1;
    if (!fillSide(*conns[0], QStringLiteral("F"), 1000, 50000) ||
        !fillSide(*conns[0], QStringLiteral("C"), 1000, 50000))
        return 1;
    // Copied out first, as the connection it is read from goes away on the next line. The restore
    // shuts the database down and swaps it, and from here on the program's own connection is the
    // one in use.
    const QString db = conns[0]->database();
    conns.clear();
    server.useTestSettings();
    const AppSettings s = AppSettings::load();

    QTemporaryDir prog;
    // Ends in a slash because file names are appended to it directly.
    const QString archiveDir = prog.filePath(QStringLiteral("PARTAGE/ARCHIVE/"));
    QDir().mkpath(archiveDir);
    TData1 d;
    d.DIR_ORVA_FB = prog.path() + u'/';
    d.SERVEUR_ORVA_FB = server.server();
    d.BASE_ORVA_FB = db;
    d.localServer = server.server();
    // One hour, to keep the pruning out of the measured rounds.
    d.changeLogPruneDelayMs = 3600000;
    QString error;
    if (!d.connectTo(d.SERVEUR_ORVA_FB, db, &error)) {
        out << error << Qt::endl;
        return 1;
    }
    QString zip;
    {
        ArchiveEngine engine(d);
        engine.clock = [] { return QDateTime(QDate(2025, 4, 9), QTime(8, 5)); };
        if (!engine.backup(QStringLiteral("BENCH"), &error, &zip)) {
            out << error << Qt::endl;
            return 1;
        }
    }
    // Drops the dot and a three-letter extension: x.zip gives x. The bare side builds the .nbk
    // name from it and the program's restore takes it as its argument.
    const QString name = zip.chopped(4);

    const QString gbakFolder = FindFirebirdTool(QStringLiteral("gbak"));
    const QString sevenZip = findSevenZip();
    ProcessToolRunner bare;
    QTemporaryDir work;
    // The hex digits stand for owner, user, group and others, so everyone may read, write and
    // enter. The server process creates the bare database in this folder and may run under another
    // account.
    QFile::setPermissions(work.path(), QFileDevice::Permissions(0x7777));
    const QString nbk = work.filePath(name + QStringLiteral(".nbk"));
    const QString side = work.filePath(QStringLiteral("bare.fdb"));
    bool bareOk = true;
    auto bareRestore = [&] {
        // gbak runs only if the extraction succeeded. The old bareOk comes last, so the commands
        // are still tried after a failed round but cannot turn the flag true again.
        bareOk = bare.run(extractionCommand(sevenZip, s.archivePassword, work.path() + u'/',
                                            archiveDir + zip))
                     .succeeded() &&
                 bare.run(restoreCommand(gbakFolder, s.adminUser, s.adminPassword, nbk,
                                         server.server() + u':' + side))
                     .succeeded() &&
                 bareOk;
    };

    int round = 0;
    bool programOk = true;
    auto programRestore = [&](bool safety) {
        WorkingRestore r(d);
        r.takeSafetyBackup = safety;
        // Each run gets a time one minute after the last: 00:00, 00:01, 00:02 and so on. The
        // counter carries on into the second pass, so no two runs share a time.
        const QDateTime when = QDateTime(QDate(2025, 5, 1), QTime(0, 0)).addSecs(60 * round++);
        r.clock = [when] { return when; };
        if (!r.run(name, &error)) {
            out << error << Qt::endl;
            programOk = false;
        }
    };
    // gbak -c does not overwrite an existing database, so the bare target must be gone before the
    // next round. The databases kept by the swap and the safety archives are removed as well, or
    // they would pile up from round to round.
    auto reset = [&] {
        QFile::remove(nbk);
        QFile::remove(side);
        const QFileInfo f(db);
        for (const QString& kept :
             QDir(f.absolutePath())
                 .entryList({f.fileName() + WorkingRestore::kKeptSuffix + u'*'}, QDir::Files))
            QFile::remove(f.absolutePath() + u'/' + kept);
        for (const QString& safetyZip :
             QDir(archiveDir).entryList({WorkingRestore::kSafetyPrefix + u'*'}, QDir::Files))
            QFile::remove(archiveDir + safetyZip);
    };

    out << "Database: 100,000 operations, 2,000 partners; archive of "
        << QFileInfo(archiveDir + zip).size() / 1024 << " KiB" << Qt::endl;
    for (const bool safety : {false, true}) {
        double paired = 0;
        // The bare restore is measured again in each pass, so each ratio rests on a baseline from
        // its own rounds.
        const auto [bareMs, programMs] = alternating(
            5, bareRestore, [&] { programRestore(safety); }, reset, &paired);
        if (!bareOk || !programOk) {
            out << "a run failed" << Qt::endl;
            return 1;
        }
        out << "bare 7zz x + gbak -c: " << bareMs << " ms; restore as working database, "
            << (safety ? "with" : "without") << " the safety backup: " << programMs << " ms; ratio "
            << programMs / bareMs << ", paired " << paired << (safety ? "" : "  (goal <= 1.2)")
            << Qt::endl;
    }
    return 0;
}
