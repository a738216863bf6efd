/*
 * Runs the archive engine, its command routines and its two dialogs against a live Firebird test
 * server and a Samba share, then checks what remains on the share, in the databases and in the
 * temporary folder. A typical test connects a TData1 to the shared working database, hands it to
 * an ArchiveEngine with a pinned clock, and compares file names, error texts and row digests. Tool
 * commands go through the installed FaultRunner, which records them and lets a test answer chosen
 * ones with a made-up result while the others really run. Before each test, init() supplies new
 * doubles and an empty ARCHIVE folder. The working database and the settings last for the whole
 * run, so a test that changes them has to put them back.
 */
#include "AppSettings.h"
#include "ArchiveEngine.h"
#include "ArchiveRoutines.h"
#include "Connection.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "HostileEntries.h"
#include "Leftovers.h"
#include "LoadingSplash.h"
#include "ModalScript.h"
#include "ServerShare.h"
#include "ShareTransfer.h"
#include "SharedFiles.h"
#include "SlowShare.h"
#include "SmbTestServer.h"
#include "TestMain.h"
#include "TestServer.h"
#include "ToolLookup.h"
#include "ToolRunner.h"
#include "U_Data1.h"
#include "U_Liste_Archive.h"
#include "U_Sauvgarder_Archive.h"
#include "ZeroZip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <unistd.h>

using namespace orva;
using orva::test::SmbTestServer;
using orva::test::TestServer;
using orva::test::whenModal;

namespace {

// Passes every run to the real tools unless `inject` answers for it; records each command.
class FaultRunner : public ToolRunner {
public:
    // Answering nullopt lets the command run for real; a result is handed to the caller as if the
    // tool had produced it. While this is unset, commands go straight to the real runner. Tests
    // capture their locals by reference here, so the function must not be called once the test has
    // returned.
    std::function<std::optional<ToolResult>(const ToolCommand&)> inject;
    // Filled before inject is asked, so faked commands are in it too, in the order they were
    // requested. An empty list therefore shows that no tool was even attempted.
    QList<ToolCommand> seen;
    ToolResult run(const ToolCommand& c, const LineHandler& onLine) override
    {
        seen << c;
        if (inject) {
            if (auto r = inject(c))
                return *r;
        }
        // Output lines reach onLine from a real run; an injected result returns above without
        // calling it, so a faked tool reports no progress.
        return m_real.run(c, onLine);
    }

private:
    ProcessToolRunner m_real;
};

// Describes a tool that did start, so the engine has to judge it by exit code, crash flag and
// output rather than by a failure to launch. With code 0 it describes a successful exit, which
// tests use for a restore that writes nothing and for a listing with two entries.
ToolResult failed(int code, const QByteArray& output, bool crashed = false)
{
    ToolResult r;
    r.started = true;
    r.exitCode = code;
    r.crashed = crashed;
    r.output = output;
    return r;
}

// Compares the end of the program path, so "/usr/bin/gbak" and "gbak" both match "gbak", while the
// first argument must match exactly. A command without arguments is ruled out before first() is
// called, as first() needs a non-empty list.
bool isTool(const ToolCommand& c, const char* program, const char* firstArg)
{
    return c.program.endsWith(QLatin1String(program)) && !c.arguments.isEmpty() &&
           c.arguments.first() == QLatin1String(firstArg);
}

// Every command line of this process's children while it runs, to prove no secret is there.
class CmdlineWatch : public QObject {
public:
    // One entry per child and scan: a tool that lives through five scans is listed five times. The
    // NUL bytes that separate arguments in /proc are turned into spaces.
    QStringList lines;
    CmdlineWatch()
    {
        // The timer fires in the thread that made the watch, and only while that thread's event
        // loop turns. Scanning during a backup thus relies on the backup processing events while a
        // tool runs.
        connect(&m_timer, &QTimer::timeout, this, &CmdlineWatch::scan);
        // A child that lives less than the 2 ms between scans can be missed, which is why the
        // backup test also goes through the recorded arguments.
        m_timer.start(2);
    }
    // Picks out direct children by the parent id in /proc; a grandchild is not matched. A process
    // may end between the directory listing and the open, so a file that no longer opens is simply
    // skipped.
    void scan()
    {
        const QString me = QString::number(::getpid());
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray s = stat.readAll();
            // The command name stands in parentheses and may itself hold spaces or a ")", so
            // splitting starts after the last ")". From "812 (gbak) S 700 ..." this leaves "S",
            // "700" and so on, with the parent id at index 1.
            const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
            // Reading a process that has just gone can give nothing; split() then yields a single
            // empty field, and the size check keeps at(1) within the list.
            if (f.size() < 2 || f.at(1) != me.toLatin1())
                continue;
            QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmd.open(QIODevice::ReadOnly))
                lines << QString::fromUtf8(cmd.readAll().replace('\0', ' '));
        }
    }

private:
    QTimer m_timer;
};

} // namespace

// Qt Test runs initTestCase() once, then init(), the test function and cleanup() for each data
// row. A slot ending in "_data" supplies the rows of the test with the same name, and QFETCH reads
// their columns by name.
class TestArchive : public QObject {
    Q_OBJECT

    ScriptedDialogs* m_dialogs = nullptr;
    // Not owned: init() hands the object to ToolRunner::install() and keeps this pointer so that
    // tests can inject faults. It must not be used after cleanup(); the same holds for m_dialogs.
    FaultRunner* m_runner = nullptr;
    QTemporaryDir m_tmp;
    // Path of the working database, created once with 40 suppliers and shared by the tests.
    // Several of them expect exactly 40, so a row added by one test has to be removed again.
    QString m_db;
    // Contains spaces and double quotes, so a step that split or quoted it wrongly would not get
    // the archive open. The command line check also searches for the part before the first space,
    // which catches a truncated password as well.
    const QString m_archivePassword = QStringLiteral("p@ss \"w0rd\" 7z");

    static QString programDir() { return SmbTestServer::instance().programDir(); }
    static QString archiveDir()
    {
        // The folder behind the share as a plain local path, so tests can plant and read files
        // without SMB. The trailing slash lets callers append a file name directly.
        return SmbTestServer::instance().shareDir() + QStringLiteral("ARCHIVE/");
    }

    // A workstation: the server itself, or one configured with "localhost".
    std::unique_ptr<TData1> workstation(const QString& kind)
    {
        auto d = std::make_unique<TData1>();
        const QString port = QString::number(TestServer::instance().port());
        d->DIR_ORVA_FB = programDir();
        d->SERVEUR_ORVA_FB = (kind == QLatin1String("localhost") ? QStringLiteral("localhost/")
                                                                 : QStringLiteral("127.0.0.1/")) +
                             port;
        d->BASE_ORVA_FB = m_db;
        // The server an opened archive is expected to be on: after openArchive() the tests compare
        // C1->server() with this value, and after a return to the working database with
        // SERVEUR_ORVA_FB.
        d->localServer = TestServer::instance().server();
        QString error;
        // A refused connection still returns the object, with the reason logged as a warning;
        // init() calls failOnWarnings() before each test, so the cause shows up there.
        if (!d->connectTo(d->SERVEUR_ORVA_FB, d->BASE_ORVA_FB, &error))
            qWarning() << error;
        return d;
    }

    // Pins the engine to 8:05:30 on 9 April 2025. Names go down to the minute, so the prefix "Fin
    // mois" gives "Fin mois__2025-04-09__08-05.zip", and two engines pinned this way compete for
    // the same name. Call it before backup() whenever the test expects an exact name.
    static void fixClock(ArchiveEngine& e)
    {
        e.clock = [] { return QDateTime(QDate(2025, 4, 9), QTime(8, 5, 30)); };
    }

    // A digest of every row of every table of a database.
    QMap<QString, QByteArray> checksums(const QString& db)
    {
        // Uses a connection of its own, so the result does not depend on which database the object
        // under test is currently on. A database that cannot be reached gives an empty map.
        QMap<QString, QByteArray> sums;
        auto c = TestServer::instance().connect(db);
        if (!c)
            return sums;
        QSqlQuery tables(c->db());
        // A system flag of 0 leaves out Firebird's own tables, and a null view definition leaves
        // out views, so the user's tables remain. The trim() removes the blanks that pad the name
        // column, which would otherwise end up in the map keys.
        tables.exec(QStringLiteral("select trim(rdb$relation_name) from rdb$relations where "
                                   "rdb$system_flag = 0 and rdb$view_blr is null"));
        QStringList names;
        while (tables.next())
            names << tables.value(0).toString();
        for (const QString& t : names) {
            QSqlQuery q(c->db());
            q.exec(QStringLiteral("select * from %1").arg(t));
            QStringList rows;
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << q.value(i).toString();
                // The separator keeps cell borders in the digest: without it the cells "a", "bc"
                // and "ab", "c" would join to the same text.
                rows << cells.join(u'\x1f');
            }
            // A select without "order by" promises no row order, so sorting makes the digest
            // depend on content alone. Duplicate rows stay in the list and still count.
            rows.sort();
            // The value is the row count, a colon and 64 hex digits. The count tells apart cases
            // the hash cannot: no rows and one row with a single empty cell both join to an empty
            // text, but give "0:" and "1:" in front.
            sums[t] =
                QByteArray::number(rows.size()) + ':' +
                QCryptographicHash::hash(rows.join(u'\n').toUtf8(), QCryptographicHash::Sha256)
                    .toHex();
        }
        return sums;
    }

    // Counts through the connection it is given, so it reads whatever database that connection is
    // on, the working one or an opened archive. That makes the two comparable table by table,
    // where checksums() goes by path.
    static QMap<QString, int> rowCounts(data::Connection& c)
    {
        QMap<QString, int> counts;
        QSqlQuery tables(c.db());
        tables.exec(QStringLiteral("select trim(rdb$relation_name) from rdb$relations where "
                                   "rdb$system_flag = 0 and rdb$view_blr is null"));
        QStringList names;
        while (tables.next())
            names << tables.value(0).toString();
        for (const QString& t : names)
            counts[t] = c.scalar(QStringLiteral("select count(*) from %1").arg(t))->toInt();
        return counts;
    }

    // Files named *.nbk (plain database copies) or *.part left anywhere we can see.
    QStringList leftovers()
    {
        return test::filesLeft({m_tmp.path(), programDir()},
                               {QStringLiteral(".nbk"), QStringLiteral(".part")});
    }

    static QStringList archiveFiles()
    {
        // Hidden files are listed too, so a temporary file with a leading dot would also upset a
        // comparison. The name order is fixed, which lets tests compare with an exact list; FIFOs
        // and devices are left out, as QDir::System is not asked for.
        return QDir(archiveDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private slots:
    // The order counts: TMPDIR has to be set before the program makes its first temporary folder,
    // and the test settings have to be in force before load() and save(), which would otherwise
    // work on other settings. The database comes last, since it is filled for all the tests that
    // follow.
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        ORVA_REQUIRE_SMB();
        // Temporary folders of the program land here, where the test can look for leftovers.
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        TestServer::instance().useTestSettings();
        SmbTestServer::instance().useInSettings();
        AppSettings s = AppSettings::load();
        s.archivePassword = m_archivePassword;
        QVERIFY(s.save());
        QString error;
        m_db = TestServer::instance().createDatabase(QStringLiteral("work"), true, &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        QString script;
        // Fills codes 1 to 40, the number later tests check for, and leaves 41 free for the row
        // added between two backups. The marker %1 occurs twice in the text, and a single arg()
        // call replaces both.
        for (int i = 1; i <= 40; ++i)
            script += QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM_REGISTRE) "
                                     "values ('F', %1, 'Fournisseur é %1');\n")
                          .arg(i);
        // When isql fails, the comma expression logs the error text and then yields false, so the
        // check fails with its reason in the log.
        QVERIFY(TestServer::instance().isql(m_db, script, &error) || (qWarning() << error, false));
    }

    // Runs before each data row, not just each function, so scripted answers, injected faults and
    // recorded commands do not carry over from one row to the next.
    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        auto r = std::make_unique<FaultRunner>();
        m_runner = r.get();
        ToolRunner::install(std::move(r));
        // Starting from an empty folder is what lets tests compare the whole content of ARCHIVE,
        // and expect a first backup to get its name without a "-2".
        QDir(archiveDir()).removeRecursively();
        QVERIFY(QDir().mkpath(archiveDir()));
        // Gives read, write and execute to owner, user, group and others. mkpath() is subject to
        // the umask, and Samba may act on the folder under another account than the one running
        // the test.
        QFile::setPermissions(archiveDir(), QFileDevice::Permissions(0x7777));
    }

    // Qt Test calls this after a failed test as well, so an injected fault cannot reach the next
    // one.
    void cleanup()
    {
        ToolRunner::install(nullptr);
        Dialogs::install(nullptr);
    }

    void backupReachesTheServerAndOpens_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("server itself") << QStringLiteral("server");
        QTest::newRow("workstation configured as localhost") << QStringLiteral("localhost");
    }
    // Follows one backup through its whole life: the reported steps, the file on the share, the
    // listing, the opening as a side database and the return to the working database, whose rows
    // must come out unchanged.
    void backupReachesTheServerAndOpens()
    {
        QFETCH(QString, kind);
        auto d = workstation(kind);
        QVERIFY(d->C1->isOpen());
        ArchiveEngine engine(*d);
        fixClock(engine);
        QList<QPair<QString, QString>> steps;
        // One step can be reported many times with different details, so the calls are stored as
        // they come and condensed after the backup.
        engine.feedback.progress = [&](const QString& s, const QString& detail) {
            steps.append({s, detail});
        };

        // Created before backup() so that its timer is already running when the first tool starts.
        CmdlineWatch watch;
        QString error, zip;
        QVERIFY2(engine.backup(QStringLiteral("Fin mois"), &error, &zip), qPrintable(error));
        QCOMPARE(zip, QStringLiteral("Fin mois__2025-04-09__08-05.zip"));
        QCOMPARE(archiveFiles(), QStringList{zip});
        QCOMPARE(leftovers(), QStringList());

        // The steps, in order, and the tables gbak wrote.
        QStringList order;
        QStringList tables;
        for (const auto& [s, detail] : steps) {
            // Folds repeats that follow each other into one entry, so connect, connect, backup
            // becomes two. A step that came back later would be added again and break the
            // comparison below.
            if (order.isEmpty() || order.last() != s)
                order << s;
            if (!detail.isEmpty())
                tables << detail;
        }
        // The copy to the server has to be last: a zip gets its place among the archives after it
        // has been tested, restored on trial and compared.
        QCOMPARE(order, (QStringList{BackupJob::kConnectStep, ArchiveTools::kBackupStep,
                                     ArchiveTools::kCompressStep, ArchiveTools::kVerifyStep,
                                     BackupJob::kProofStep, BackupJob::kCompareStep,
                                     ArchiveTools::kCopyStep}));
        QVERIFY2(tables.contains(QLatin1String("FOURNISSEUR_CLIENT")),
                 qPrintable(tables.join(u',')));

        // A real outside reader: one entry, the backup under its bare name.
        ProcessToolRunner real;
        // A runner of its own keeps this command out of m_runner->seen, so the check of recorded
        // arguments below covers just what the engine ran.
        const ToolResult listing = real.run(archiveListCommand(findSevenZip(), archiveDir() + zip));
        QCOMPARE(entriesOfListing(listing.output),
                 QStringList{QStringLiteral("Fin mois__2025-04-09__08-05.nbk")});

        // No secret on any command line.
        const QString dbPassword = TestServer::instance().password();
        for (const ToolCommand& c : m_runner->seen)
            for (const QString& a : c.arguments)
                QVERIFY(!a.contains(dbPassword) && !a.contains(m_archivePassword));
        QVERIFY(!watch.lines.isEmpty());
        for (const QString& line : watch.lines)
            QVERIFY2(!line.contains(dbPassword) && !line.contains(QLatin1String("p@ss")),
                     qPrintable(line));

        // Listed newest first; opened, it shows the working database's rows.
        QList<ArchiveRow> rows;
        QVERIFY2(engine.listArchives(&rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().Archive, QStringLiteral("Fin mois"));
        // Taken between the backup and the opening, so a restore that wrote to the working
        // database would show as a different digest.
        const QMap<QString, QByteArray> before = checksums(m_db);
        auto working = TestServer::instance().connect(m_db);
        const QMap<QString, int> counts = rowCounts(*working);
        working.reset();
        QVERIFY2(engine.openArchive(rows.first().Name, &error), qPrintable(error));
        QCOMPARE(d->C1->server(), d->localServer);
        // The archive is restored to a side file derived from the working path and the user's
        // name, so viewing it does not replace the working database.
        QCOMPARE(d->C1->database(), sideFilePath(m_db, QStringLiteral("admin")));
        QCOMPARE(rowCounts(*d->C1), counts);
        // Pins the absolute number too, since equal counts alone would also hold between two empty
        // databases.
        QCOMPARE(counts.value(QStringLiteral("FOURNISSEUR_CLIENT")), 40);
        QCOMPARE(checksums(m_db), before);
        QCOMPARE(leftovers(), QStringList());

        QVERIFY2(engine.reconnectConfigured(&error), qPrintable(error));
        QCOMPARE(d->C1->database(), m_db);
        // The side path is the same for later tests, and one of them expects no file there after a
        // failed opening.
        QFile::remove(sideFilePath(m_db, QStringLiteral("admin")));
    }

    void aForbiddenNameRunsNothing_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("double quote") << QStringLiteral("Fin \"mois");
        QTest::newRow("colon") << QStringLiteral("C:mois");
        QTest::newRow("slash") << QStringLiteral("../mois");
        QTest::newRow("line break") << QStringLiteral("mois\n");
    }
    // The prefix becomes part of a file name, where "../mois" would lead out of ARCHIVE and a
    // colon or a quote has a meaning of its own. The refusal has to come before the first tool and
    // before a file appears on the share, and the message has to quote the rejected name.
    void aForbiddenNameRunsNothing()
    {
        QFETCH(QString, prefix);
        auto d = workstation(QStringLiteral("server"));
        ArchiveEngine engine(*d);
        QString error;
        QVERIFY(!engine.backup(prefix, &error));
        QVERIFY(error.contains(prefix));
        QVERIFY(m_runner->seen.isEmpty());
        QCOMPARE(archiveFiles(), QStringList());
    }

    // A failed step is reported; a zip made before it is kept under its failure name (the
    // list of archives never offers it), and no plain backup is left anywhere.
    void aFailedStepIsReportedAndLeavesNoPlainBackup_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("lastWords");
        QTest::addColumn<bool>("kept");
        QTest::newRow("gbak fails")
            << "server"
            << "gbak"
            << "-b" << ArchiveTools::kBackupStep << "gbak: ERROR:I/O error during write" << false;
        QTest::newRow("gbak crashes") << "server"
                                      << "gbak"
                                      << "-b" << ArchiveTools::kBackupStep << "crash" << false;
        QTest::newRow("compression fails")
            << "server"
            << "7zz"
            << "a" << ArchiveTools::kCompressStep << "ERROR: No space left" << false;
        // From this row on the zip exists when the step fails, so "kept" turns true; the three
        // failures above stop the backup before there is a finished zip.
        QTest::newRow("test fails")
            << "server"
            << "7zz"
            << "t" << ArchiveTools::kVerifyStep << "ERROR: Wrong password : x.nbk" << true;
        QTest::newRow("test fails, kept through the share")
            << "localhost"
            << "7zz"
            << "t" << ArchiveTools::kVerifyStep << "ERROR: CRC Failed" << true;
        QTest::newRow("two entries") << "server"
                                     << "7zz"
                                     << "l" << ArchiveTools::kVerifyStep << "two" << true;
        QTest::newRow("the trial restore fails, through the share")
            << "localhost"
            << "gbak"
            << "-c" << BackupJob::kProofStep << "gbak: ERROR:I/O error" << true;
    }
    void aFailedStepIsReportedAndLeavesNoPlainBackup()
    {
        QFETCH(QString, kind);
        QFETCH(QString, tool);
        QFETCH(QString, arg);
        QFETCH(QString, step);
        QFETCH(QString, lastWords);
        QFETCH(bool, kept);
        // Replaces one tool with one first argument, so the steps before it run for real and the
        // backup reaches the chosen step in its normal state.
        m_runner->inject = [&](const ToolCommand& c) -> std::optional<ToolResult> {
            if (!isTool(c, tool.toLatin1().constData(), arg.toLatin1().constData()))
                return std::nullopt;
            // The output stops at an ordinary progress line, as in a tool that dies while working.
            // There is no closing error text to look for, so the endsWith() check below leaves
            // this case out.
            if (lastWords == QLatin1String("crash"))
                return failed(9, "gbak:writing data for table OPERATION\n", true);
            // Exit code 0 with two entries: the failure has to come from reading the listing, as
            // the exit code gives no hint.
            if (lastWords == QLatin1String("two"))
                return failed(0, "Path = a.nbk\nPath = b.nbk\n");
            // An ordinary line comes first and the error last; the reported message has to end
            // with the error.
            return failed(2, "some progress\n" + lastWords.toUtf8() + "\n");
        };
        auto d = workstation(kind);
        ArchiveEngine engine(*d);
        fixClock(engine);
        QString error;
        QVERIFY(!engine.backup(QStringLiteral("ARCHIVE"), &error));
        QVERIFY2(error.startsWith(QStringLiteral("Échec de l'étape « %1 »").arg(step)),
                 qPrintable(error));
        if (lastWords != QLatin1String("crash") && lastWords != QLatin1String("two"))
            QVERIFY2(error.endsWith(lastWords), qPrintable(error));
        // With the clock pinned the failure name is known in full: ".ECHEC" goes between the stem
        // and ".zip". The listing that follows must come back empty although this file is in the
        // folder.
        QCOMPARE(archiveFiles(),
                 kept ? QStringList{QStringLiteral("ARCHIVE__2025-04-09__08-05.ECHEC.zip")}
                      : QStringList());
        QList<ArchiveRow> rows;
        QVERIFY2(engine.listArchives(&rows, &error), qPrintable(error));
        QVERIFY(rows.isEmpty());
        QCOMPARE(leftovers(), QStringList());
    }

    // Two backups under one prefix in one minute (two workstations, or one twice): each
    // keeps its own archive, the later one named "-2", and each opens to what it saved.
    void twoBackupsInOneMinuteEachKeepTheirOwn_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("server, then a workstation") << "server"
                                                    << "localhost";
        QTest::newRow("a workstation twice") << "localhost"
                                             << "localhost";
    }
    void twoBackupsInOneMinuteEachKeepTheirOwn()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        auto a = workstation(first);
        auto b = workstation(second);
        ArchiveEngine ea(*a), eb(*b);
        fixClock(ea);
        fixClock(eb);
        QString error, zipA, zipB;
        QVERIFY2(ea.backup(QStringLiteral("Fin mois"), &error, &zipA), qPrintable(error));
        // Makes the two backups differ: the first holds 40 suppliers, the second 41, so opening
        // the wrong archive shows in the count.
        QVERIFY(a->C1->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, "
                                           "NOM_REGISTRE) values ('F', 41, 'Ajouté entre')")));
        // A failing QVERIFY returns from the function at once, so the row is removed by a guard;
        // left behind, it would break the tests that expect 40 suppliers. The guard is declared
        // after the connection it uses and is therefore destroyed before it.
        const auto removeRow = qScopeGuard(
            // Clean-up only: what the test checks is decided before it runs.
            [&] {
                (void)a->C1->exec(QStringLiteral("delete from FOURNISSEUR_CLIENT where CODE = 41"));
            });
        QVERIFY2(eb.backup(QStringLiteral("Fin mois"), &error, &zipB), qPrintable(error));
        QCOMPARE(zipA, QStringLiteral("Fin mois__2025-04-09__08-05.zip"));
        QCOMPARE(zipB, QStringLiteral("Fin mois__2025-04-09__08-05-2.zip"));
        QCOMPARE(archiveFiles(), (QStringList{zipB, zipA})); // "-" sorts before "."
        QCOMPARE(leftovers(), QStringList());

        QList<ArchiveRow> rows;
        QVERIFY2(eb.listArchives(&rows, &error), qPrintable(error));
        QStringList shown;
        for (const ArchiveRow& r : std::as_const(rows))
            shown << r.Archive + u'|' + QString::number(r.sequence);
        // Both archives have the same date and time, so the sequence decides and the higher one
        // comes first. A name without a suffix counts as sequence 1.
        QCOMPARE(shown, (QStringList{QStringLiteral("Fin mois|2"), QStringLiteral("Fin mois|1")}));
        // chopped(4) takes off ".zip", as openArchive() expects the bare name.
        for (const auto& [name, suppliers] :
             {std::pair{zipB.chopped(4), 41}, std::pair{zipA.chopped(4), 40}}) {
            QVERIFY2(eb.openArchive(name, &error), qPrintable(error));
            QCOMPARE(rowCounts(*b->C1).value(QStringLiteral("FOURNISSEUR_CLIENT")), suppliers);
            // Goes back to the working database before the next round, because both archives are
            // restored to the same side path.
            QVERIFY2(eb.reconnectConfigured(&error), qPrintable(error));
        }
        QFile::remove(sideFilePath(m_db, QStringLiteral("admin")));
    }

    // A backup whose verification fails keeps only its own zip, under its failure name:
    // another workstation's archive of the same minute stays as it was.
    void aFailedVerificationLeavesOtherArchives_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("server itself") << QStringLiteral("server");
        QTest::newRow("through the share") << QStringLiteral("localhost");
    }
    void aFailedVerificationLeavesOtherArchives()
    {
        QFETCH(QString, kind);
        // Exactly the name this backup would get from the pinned clock, so the engine has to move
        // on to "-2". The content is no zip at all, and the final byte comparison would show the
        // slightest rewrite.
        const QString other = QStringLiteral("ARCHIVE__2025-04-09__08-05.zip");
        {
            QFile f(archiveDir() + other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("another workstation's archive");
        }
        m_runner->inject = [](const ToolCommand& c) -> std::optional<ToolResult> {
            // Both names of the 7-Zip program are needed, since isTool() compares the end of the
            // path and "7zz" does not end in "7z".
            if (isTool(c, "7zz", "t") || isTool(c, "7z", "t"))
                return failed(2, "ERROR: CRC Failed\n");
            return std::nullopt;
        };
        auto d = workstation(kind);
        ArchiveEngine engine(*d);
        fixClock(engine);
        QString error;
        QVERIFY(!engine.backup(QStringLiteral("ARCHIVE"), &error));
        QVERIFY2(error.startsWith(
                     QStringLiteral("Échec de l'étape « %1 »").arg(ArchiveTools::kVerifyStep)),
                 qPrintable(error));
        // The test ran on this backup's own copy, named after the next free name.
        bool tested = false;
        // The last argument of a "t" command is the zip being tested. It must carry the claimed
        // "08-05-2" or be a ".part" file; the other workstation's archive has neither in its name.
        // value(0) gives an empty text for a command without arguments.
        for (const ToolCommand& c : std::as_const(m_runner->seen))
            if (c.arguments.value(0) == QLatin1String("t"))
                tested = c.arguments.last().contains(QLatin1String("08-05-2")) ||
                         c.arguments.last().contains(QLatin1String(".part"));
        QVERIFY(tested);
        // Its own zip is kept under its failure name, beside the other one.
        QCOMPARE(archiveFiles(),
                 (QStringList{QStringLiteral("ARCHIVE__2025-04-09__08-05-2.ECHEC.zip"), other}));
        QFile f(archiveDir() + other);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("another workstation's archive"));
        QCOMPARE(leftovers(), QStringList());
    }

    // Copies to and from the server's share run beside the user-interface thread: over a
    // slow network the window's events keep flowing, and the splash counts the bytes.
    void theSplashCountsTheBytesOfASlowCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("copy");
        for (const char* kind : {"server", "localhost"}) {
            QTest::addRow("%s: backup", kind) << QString::fromLatin1(kind) << "backup";
            QTest::addRow("%s: archive view", kind) << QString::fromLatin1(kind) << "open";
        }
    }
    // Runs a backup or an opening over a share that waits on its blocks, while a timer on this
    // thread counts ticks. The texts seen on the splash and the ticks between them show that the
    // copy ran elsewhere and that its bytes were displayed.
    void theSplashCountsTheBytesOfASlowCopy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, copy);
        auto d = workstation(kind);
        ArchiveEngine engine(*d);
        fixClock(engine);
        QString error, zip;
        // The archive to be opened is made before engine.share is replaced, so its own copy is not
        // slowed and does not set movedOn.
        if (copy == QLatin1String("open"))
            QVERIFY2(engine.backup(QStringLiteral("Lent"), &error, &zip), qPrintable(error));
        // Written by the copying thread and read by this one, hence atomic. It stays null if the
        // slow share was not used at all.
        std::atomic<QThread*> movedOn{nullptr};
        // Wraps the ordinary share of this workstation, so the copy goes the same way as in
        // production and differs just in its delays. The callback runs on the thread that moves
        // the data, which is what gets recorded.
        engine.share = [&d, &movedOn]() -> std::unique_ptr<ServerShare> {
            auto slow = std::make_unique<test::SlowShare>(
                ServerShare::forServer(d->SERVEUR_ORVA_FB, d->DIR_ORVA_FB,
                                       SmbTestServer::instance().credentials()),
                [&movedOn](qint64) {
                    movedOn = QThread::currentThread();
                    // The wait in microseconds: 600000 is the 0.6 s that the tick count at the end
                    // relies on.
                    return quint64(600000); // each block
                });
            return slow;
        };
        // Must come before the copy: without a splash, currentLoadingSplash() gives null and the
        // progress callback records nothing. The guard hides the splash again when a check fails
        // early.
        ShowLoading(true);
        const auto down = qScopeGuard([] { ShowLoading(false); });
        // What the splash shows after each step the engine tells, on this thread.
        QStringList shown;
        QList<int> shownAt; // the timer's ticks then
        bool toldHere = true;
        int ticks = 0;
        engine.feedback.progress = [&](const QString& step, const QString& detail) {
            // Combined with its former value, so a single call from another thread leaves it false
            // to the end.
            toldHere = toldHere && QThread::currentThread() == thread();
            ShowLoadingStep(step, detail);
            if (TfrmLoading* splash = currentLoadingSplash()) {
                shown << splash->findChild<QLabel*>(QStringLiteral("cxLabelStep"))->text();
                // Appended together with the text, so an index found in shown is also valid in
                // shownAt.
                shownAt << ticks;
            }
        };
        QTimer sample;
        // At 10 ms a freely turning loop gives about 60 ticks in 0.6 s. The check asks for 10,
        // which leaves room for a busy machine, while a blocked loop would give next to none.
        sample.setInterval(10);
        connect(&sample, &QTimer::timeout, this, [&] { ++ticks; });
        sample.start();
        const bool ok = copy == QLatin1String("open")
                            ? engine.openArchive(zip.chopped(4), &error)
                            : engine.backup(QStringLiteral("Lent"), &error, &zip);
        sample.stop();
        QVERIFY2(ok, qPrintable(error));
        // Null means that no block went through the slow share; this thread's own address means
        // that the copy held up the user interface.
        QVERIFY(movedOn.load() && movedOn.load() != thread());
        QVERIFY(toldHere);
        const qint64 size = QFileInfo(archiveDir() + zip).size();
        const QString step = copy == QLatin1String("open")
                                 ? QStringLiteral("Copie depuis le serveur")
                                 : ArchiveTools::kCopyStep;
        // The text of a completed copy, with the amount moved equal to the total. The size is read
        // from the file on the share, so the splash has to end on the true size.
        const QString done = step + QStringLiteral(" : ") + transferText(size, size);
        // Takes the last showing of the bare step name and the first showing of the full count.
        // Either index is -1 when its text did not appear, and the check that follows keeps the
        // at() calls below within range.
        const qsizetype started = shown.lastIndexOf(step), ended = shown.indexOf(done);
        QVERIFY2(started >= 0 && ended > started,
                 qPrintable(done + QStringLiteral(" | ") + shown.join(u'|')));
        // The copy took 0.6 s: the loop turned all along.
        const int during = shownAt.at(ended) - shownAt.at(started);
        QVERIFY2(during >= 10, qPrintable(QString::number(during)));
        if (copy == QLatin1String("open")) {
            QVERIFY2(engine.reconnectConfigured(&error), qPrintable(error));
            QFile::remove(sideFilePath(m_db, QStringLiteral("admin")));
        }
        QCOMPARE(leftovers(), QStringList());
    }

    void aFailedArchiveViewLeavesTheWorkingDatabase_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("step");
        QTest::newRow("damaged zip") << "flip" << ArchiveTools::kExtractStep;
        QTest::newRow("gbak restore fails") << "restore" << ArchiveTools::kRestoreStep;
        QTest::newRow("restore writes nothing")
            << "nothing" << QStringLiteral("Connexion à l'archive");
    }
    // Makes the opening fail while unpacking, while restoring or while connecting. In each case
    // the workstation has to end up on its configured server, database and user, with no side file
    // and with unchanged rows.
    void aFailedArchiveViewLeavesTheWorkingDatabase()
    {
        QFETCH(QString, fault);
        QFETCH(QString, step);
        auto d = workstation(QStringLiteral("localhost"));
        ArchiveEngine engine(*d);
        fixClock(engine);
        QString error, zip;
        QVERIFY2(engine.backup(QStringLiteral("ARCHIVE"), &error, &zip), qPrintable(error));
        if (fault == QLatin1String("flip")) {
            QFile f(archiveDir() + zip);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Damages one byte in the middle. Reading it moves the position on by one, so a second
            // seek() is needed to write over the same byte. XOR with a non-zero value is sure to
            // change it: 0x00 becomes 0x5a.
            f.seek(f.size() / 2);
            char c;
            f.getChar(&c);
            f.seek(f.size() / 2);
            f.putChar(char(c ^ 0x5a));
        }
        // Set after the backup, whose trial restore also runs "gbak -c" and would be caught by
        // this fault. For the damaged zip nothing is faked, and the real extraction has to notice
        // the flipped byte.
        m_runner->inject = [&](const ToolCommand& c) -> std::optional<ToolResult> {
            if (!isTool(c, "gbak", "-c"))
                return std::nullopt;
            if (fault == QLatin1String("restore"))
                return failed(1, "gbak: ERROR:unavailable database\n");
            // gbak reports success but leaves no database, so the failure comes up one step later,
            // at the connection to the archive.
            if (fault == QLatin1String("nothing"))
                return failed(0, "");
            return std::nullopt;
        };
        const QMap<QString, QByteArray> before = checksums(m_db);
        QVERIFY(!engine.openArchive(zip.chopped(4), &error));
        QVERIFY2(error.startsWith(QStringLiteral("Échec de l'étape « %1 »").arg(step)),
                 qPrintable(error));
        QVERIFY(d->C1->isOpen());
        QCOMPARE(d->C1->server(), d->SERVEUR_ORVA_FB);
        QCOMPARE(d->C1->database(), m_db);
        QCOMPARE(d->currentUser(), QStringLiteral("admin"));
        QVERIFY(!QFile::exists(sideFilePath(m_db, QStringLiteral("admin"))));
        QCOMPARE(checksums(m_db), before);
        QCOMPARE(leftovers(), QStringList());
    }

    // Backups keep the password they were made with: the current one is tried first, then
    // every earlier one of this machine, then the shipped one; an archive from elsewhere
    // makes "Restauration" ask the clerk for its password, through the Dialogs service.
    void anArchiveOpensWithThePasswordItWasMadeWith_data()
    {
        QTest::addColumn<QString>("madeWith");
        QTest::addColumn<bool>("elsewhere");
        // The clerk's replies in the order they are given; nullopt stands for giving up.
        QTest::addColumn<QList<std::optional<QString>>>("answers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("shipped, before the firm chose its own")
            << AppSettings::kShippedArchivePassword << false << QList<std::optional<QString>>{}
            << true;
        QTest::newRow("the current one")
            << QStringLiteral("Nouveau mot 2") << false << QList<std::optional<QString>>{} << true;
        QTest::newRow("an earlier own password")
            << QStringLiteral("ancien mot") << false << QList<std::optional<QString>>{} << true;
        QTest::newRow("from elsewhere, the clerk knows it")
            << QStringLiteral("autre poste") << true
            << QList<std::optional<QString>>{QStringLiteral("faux"), QStringLiteral("autre poste")}
            << true;
        QTest::newRow("from elsewhere, the clerk gives up")
            << QStringLiteral("autre poste") << true
            << QList<std::optional<QString>>{QStringLiteral("faux"), std::nullopt} << false;
    }
    void anArchiveOpensWithThePasswordItWasMadeWith()
    {
        QFETCH(QString, madeWith);
        QFETCH(bool, elsewhere);
        QFETCH(QList<std::optional<QString>>, answers);
        QFETCH(bool, opens);
        auto setPassword = [](const QString& pw) {
            AppSettings s = AppSettings::load();
            s.archivePassword = pw;
            return s.save();
        };
        // The settings outlive this test, so the usual password is put back on each way out, a
        // failed check included.
        const auto restore = qScopeGuard([&] { setPassword(m_archivePassword); });
        QVERIFY(setPassword(madeWith));
        auto d = workstation(QStringLiteral("localhost"));
        // The engine is taken from ArchiveRoutines, the way "Restauration" goes, so that a
        // question for the password can reach the scripted dialogs.
        ArchiveRoutines routines(*d, ArchiveHost{});
        ArchiveEngine& engine = routines.engine;
        fixClock(engine);
        QString error, zip;
        QVERIFY2(engine.backup(QStringLiteral("Avant"), &error, &zip), qPrintable(error));
        // The archive now no longer matches the current password, except in the row that was made
        // with this same one. The former password is expected to stay among archivePasswords(),
        // which is how an archive with an earlier own password opens without a question.
        QVERIFY(setPassword(QStringLiteral("Nouveau mot 2")));
        // Made on another machine: this one never had its password.
        if (elsewhere)
            QVERIFY(QFile::remove(AppSettings::archivePasswordsPath()));
        // Reads as: if the archive comes from elsewhere, its password must be unknown here. For
        // the other rows the second half is true and nothing is demanded.
        QVERIFY(!AppSettings::load().archivePasswords().contains(madeWith) || !elsewhere);
        m_dialogs->passwordAnswers = answers;
        const QMap<QString, QByteArray> before = checksums(m_db);
        QCOMPARE(engine.openArchive(zip.chopped(4), &error), opens);
        QStringList asked;
        for (const ScriptedDialogs::Shown& shown : std::as_const(m_dialogs->shown)) {
            QCOMPARE(shown.kind, QStringLiteral("password"));
            QVERIFY2(shown.text.contains(zip), qPrintable(shown.text));
            // Keeps the part before the first «, where the quoted name begins, so the questions
            // can be compared without the name of the archive.
            asked << shown.text.section(u'«', 0, 0).trimmed();
        }
        // Both rows from elsewhere lead to two questions: one because no known password fits, and
        // one after the wrong first answer. The second reply then either opens the archive or
        // gives up, so a third question is not expected.
        const QStringList questions =
            elsewhere ? QStringList{QStringLiteral("Aucun des mots de passe d'archive de ce poste "
                                                   "n'ouvre l'archive"),
                                    QStringLiteral("Ce mot de passe n'ouvre pas l'archive")}
                      : QStringList{};
        QCOMPARE(asked, questions);
        if (opens) {
            QCOMPARE(d->C1->database(), sideFilePath(m_db, QStringLiteral("admin")));
            QCOMPARE(rowCounts(*d->C1).value(QStringLiteral("FOURNISSEUR_CLIENT")), 40);
            QVERIFY2(engine.reconnectConfigured(&error), qPrintable(error));
            // The password given opens it again in this session without a question.
            m_dialogs->shown.clear();
            QVERIFY2(engine.openArchive(zip.chopped(4), &error), qPrintable(error));
            QCOMPARE(m_dialogs->shown.size(), 0);
            QVERIFY2(engine.reconnectConfigured(&error), qPrintable(error));
        } else {
            QVERIFY2(error.startsWith(
                         QStringLiteral("Échec de l'étape « %1 »").arg(ArchiveTools::kExtractStep)),
                     qPrintable(error));
            // The message must not repeat a password the clerk typed, even a wrong one.
            QVERIFY2(!error.contains(QLatin1String("faux")), qPrintable(error));
            QCOMPARE(d->C1->database(), m_db);
        }
        // A password given is never written anywhere.
        QVERIFY(!AppSettings::load().archivePasswords().contains(QStringLiteral("faux")));
        QFile::remove(sideFilePath(m_db, QStringLiteral("admin")));
        QCOMPARE(checksums(m_db), before);
        QCOMPARE(leftovers(), QStringList());
    }

    // What someone planted in ARCHIVE under a name that sorts first (a future date): a zip
    // that expands past the limit, a FIFO, a link to a file elsewhere. Nothing blocks,
    // nothing big lands in the temporary folder, the working database stays as it was.
    void aPlantedArchiveIsRefused_data()
    {
        using test::Hostile;
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("planted");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("step");
        const QString copy = QStringLiteral("Copie depuis le serveur");
        for (const QString& kind : {QStringLiteral("server"), QStringLiteral("localhost")}) {
            const bool server = kind == QLatin1String("server");
            const char* k = server ? "server" : "localhost";
            // The value -1 selects the zip of zeros, which writeZeroZip() makes; the other rows
            // carry a Hostile value for plant().
            QTest::addRow("%s: 3 MB zip of 3 GiB of zeros", k)
                << kind << -1 << true << ArchiveTools::kExtractStep;
            QTest::addRow("%s: link to a file outside", k)
                << kind << int(Hostile::LinkToFile) << false << copy;
            QTest::addRow("%s: link to a folder outside", k)
                << kind << int(Hostile::LinkToFolder) << false << copy;
            // The server's Samba lists a FIFO as an empty file, and refuses to open it.
            QTest::addRow("%s: FIFO", k) << kind << int(Hostile::Fifo) << !server << copy;
            // It also serves a device as an empty file, which is then no zip.
            QTest::addRow("%s: character device", k)
                << kind << int(Hostile::Device) << !server
                << (server ? copy : ArchiveTools::kExtractStep);
            QTest::addRow("%s: sparse file over the archive limit", k)
                << kind << int(Hostile::Oversized) << true << copy;
        }
    }
    void aPlantedArchiveIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(int, planted);
        QFETCH(bool, listed);
        QFETCH(QString, step);
        const QString name = QStringLiteral("ARCHIVE__2099-01-01__00-00");
        const QString path = archiveDir() + name + QStringLiteral(".zip");
        // Receives what the planted links point to, so that untouched() can tell at the end
        // whether the opening reached through a link.
        test::Outside outside;
        QString why;
        // The zip holds 3072 MiB of zeros in an entry named as a real backup would be, so the size
        // is the reason left to refuse it. Other entries are planted by kind; one that this
        // machine cannot create, for instance a device without the needed rights, skips the row
        // with its reason.
        if (planted < 0)
            QVERIFY(test::writeZeroZip(path, name + QStringLiteral(".nbk"), 3072));
        else if (!test::plant(test::Hostile(planted), path, outside, sharedfiles::kArchiveLimit,
                              &why))
            QSKIP(qPrintable(why));
        auto d = workstation(kind);
        ArchiveEngine engine(*d);
        // 1 << 30 is 1 GiB, a third of what the planted zip expands to. The refusal has to name
        // both sizes, "3,0 Gio" and "1,0 Gio".
        engine.extractLimit = qint64(1) << 30;

        QList<ArchiveRow> rows;
        QString error;
        QVERIFY2(engine.listArchives(&rows, &error), qPrintable(error));
        QStringList names;
        for (const ArchiveRow& r : std::as_const(rows))
            names << r.Name;
        QCOMPARE(names, listed ? QStringList{name} : QStringList{});

        const QMap<QString, QByteArray> before = checksums(m_db);
        bool opened = true;
        {
            // Its scope ends right after the call, so the watchdog covers just the step that could
            // hang: opening a FIFO for reading blocks until someone writes to it.
            const test::Watchdog watchdog("opening a planted archive");
            opened = engine.openArchive(name, &error);
        }
        QVERIFY(!opened);
        QVERIFY2(error.startsWith(QStringLiteral("Échec de l'étape « %1 »").arg(step)),
                 qPrintable(error));
        if (planted < 0)
            QVERIFY2(error.contains(QStringLiteral("3,0 Gio")) &&
                         error.contains(QStringLiteral("1,0 Gio")),
                     qPrintable(error));
        QCOMPARE(d->C1->database(), m_db);
        QCOMPARE(checksums(m_db), before);
        QVERIFY(outside.untouched());
        // Adds up what is still in the temporary folder after the refusal, hidden and special
        // files included. The bound 16 << 20 is 16 MiB, far below the 1 GiB that the extraction
        // limit alone would let through.
        qint64 written = 0;
        QDirIterator it(m_tmp.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            written += QFileInfo(it.next()).size();
        QVERIFY2(written < (16 << 20), qPrintable(QString::number(written)));
        QCOMPARE(leftovers(), QStringList());
    }

    void theListShowsNewestFirstAndSkipsBadNames()
    {
        // Empty files are enough, since the list goes by name. Five of the eight belong in it:
        // "bad name.zip" and "x.zip" have no date, and 30 February does not exist. "a__b" shows
        // that a prefix may contain the separator, so date and time have to be read from the end.
        for (const char* name :
             {"VIDE.zip", "ARCHIVE__2025-04-09__08-05.zip", "ARCHIVE__2025-04-09__08-05-2.zip",
              "Clôture été__2025-04-30__18-00.zip", "a__b__2025-01-02__03-04.zip", "bad name.zip",
              "x.zip", "A__2025-02-30__08-05.zip"}) {
            QFile f(archiveDir() + QString::fromUtf8(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        auto d = workstation(QStringLiteral("localhost"));
        ArchiveEngine engine(*d);
        TF_Liste_Archive list([&](QList<ArchiveRow>* rows, QString* error) {
            return engine.listArchives(rows, error);
        });
        QStringList shown;
        int current = -1;
        // exec() does not return until the dialog closes, so the checks are registered before it.
        // The callback has to close the dialog itself, here with Escape, and its findings are
        // compared once exec() is back.
        whenModal<TF_Liste_Archive>([&](TF_Liste_Archive* w) {
            for (int r = 0; r < w->G_Archives->rowCount(); ++r)
                shown << w->G_Archives->item(r, 0)->text() + u'|' +
                             w->G_Archives->item(r, 1)->text();
            current = w->G_Archives->currentRow();
            QCOMPARE(w->Footer->text(), QStringLiteral("5"));
            QCOMPARE(w->focusWidget(), w->G_Archives);
            QTest::keyClick(w->G_Archives, Qt::Key_Escape);
        });
        QCOMPARE(list.exec(), int(QDialog::Rejected));
        // "VIDE" has no date and comes last under its own label. Within the same minute the later
        // archive stands above the first and shows its sequence in brackets.
        QCOMPARE(shown, (QStringList{QStringLiteral("30/04/2025 18:00|Clôture été"),
                                     QStringLiteral("09/04/2025 08:05|ARCHIVE (2)"),
                                     QStringLiteral("09/04/2025 08:05|ARCHIVE"),
                                     QStringLiteral("02/01/2025 03:04|a__b"),
                                     QStringLiteral("|BASE VIDE")}));
        QCOMPARE(current, 0);

        // No row is chosen by hand: the first one is current when the dialog opens, so the button
        // alone picks the newest archive.
        whenModal<TF_Liste_Archive>(
            [](TF_Liste_Archive* w) { QTest::mouseClick(w->B_Ouvrir, Qt::LeftButton); });
        QCOMPARE(list.exec(), int(QDialog::Accepted));
        QCOMPARE(list.chosenName(), QStringLiteral("Clôture été__2025-04-30__18-00"));

        whenModal<TF_Liste_Archive>([](TF_Liste_Archive* w) {
            QWidget* vp = w->G_Archives->viewport();
            // Row 4 is the empty base. Item rectangles are in viewport coordinates, and a scroll
            // area receives its mouse events there, so the clicks go to the viewport and not to
            // the table. The name returned is "VIDE", not the label shown.
            const QRect cell = w->G_Archives->visualItemRect(w->G_Archives->item(4, 1));
            QTest::mouseClick(vp, Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(vp, Qt::LeftButton, {}, cell.center());
        });
        QCOMPARE(list.exec(), int(QDialog::Accepted));
        QCOMPARE(list.chosenName(), QStringLiteral("VIDE"));
    }

    void theNameDialogStartsFromArchive()
    {
        TF_Sauvgarder_Archive dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral(" Sauvgarder Archive"));
        whenModal<TF_Sauvgarder_Archive>([](TF_Sauvgarder_Archive* w) {
            QCOMPARE(w->A1->text(), QStringLiteral("ARCHIVE"));
            QCOMPARE(w->A1->selectedText(), QStringLiteral("ARCHIVE"));
            // Typing replaces the default because it is selected when the dialog opens; otherwise
            // the result would still contain "ARCHIVE".
            QTest::keyClicks(w->A1, QStringLiteral("Fin mois"));
            QTest::keyClick(w->A1, Qt::Key_Return); // Enter moves on, never confirms
            QVERIFY(w->isVisible());
            QTest::mouseClick(w->B_OK, Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.prefix(), QStringLiteral("Fin mois"));

        // Shows the same object a second time: the field has to start from the default again, not
        // from the prefix typed before.
        whenModal<TF_Sauvgarder_Archive>([](TF_Sauvgarder_Archive* w) {
            QCOMPARE(w->A1->text(), QStringLiteral("ARCHIVE"));
            QTest::keyClicks(w->A1, QStringLiteral("gone"));
            QTest::keyClick(w->A1, Qt::Key_Escape);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    void theCommandsOpenAndCloseTheArchiveView()
    {
        auto d = workstation(QStringLiteral("localhost"));
        QList<QPair<bool, QString>> banners;
        int logins = 0;
        // Takes the part of the main window: the routines report the banner and ask for a login
        // through these callbacks, which are set before ArchiveRoutines is built from the host.
        ArchiveHost host;
        host.setArchiveBanner = [&](bool on, const QString& caption) {
            banners.append({on, caption});
        };
        host.login = [&] { ++logins; };
        ArchiveRoutines routines(*d, host);
        fixClock(routines.engine);

        // "Sauvegarde": the typed prefix names the archive; done is announced.
        whenModal<TF_Sauvgarder_Archive>([](TF_Sauvgarder_Archive* w) {
            QTest::keyClicks(w->A1, QStringLiteral("Fin mois"));
            QTest::mouseClick(w->B_OK, Qt::LeftButton);
        });
        // Returns once the name has been typed and the backup is finished, so the results can be
        // checked straight away.
        routines.Sauvgarger_Base_FB();
        QCOMPARE(archiveFiles(), QStringList{QStringLiteral("Fin mois__2025-04-09__08-05.zip")});
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral(
                                         "Sauvegarde terminée : Fin mois__2025-04-09__08-05.zip")});

        // "Restauration": the newest archive, the banner, the login.
        whenModal<TF_Liste_Archive>(
            [](TF_Liste_Archive* w) { QTest::mouseClick(w->B_Ouvrir, Qt::LeftButton); });
        routines.Restore_base_FB_Archive();
        QVERIFY(routines.inArchiveView());
        QCOMPARE(banners.size(), 1);
        QVERIFY(banners.first().first);
        QCOMPARE(
            banners.first().second,
            QStringLiteral(
                " Archive ---> smb://localhost/ORVA_INVOICE/ARCHIVE/Fin mois__2025-04-09__08-05"));
        QCOMPARE(logins, 1);
        QCOMPARE(d->C1->database(), sideFilePath(m_db, QStringLiteral("admin")));

        // "Fermer L'Archive": the working database again, banner hidden, login.
        routines.Fermer_Archive();
        QVERIFY(!routines.inArchiveView());
        QCOMPARE(d->C1->database(), m_db);
        QCOMPARE(d->C1->server(), d->SERVEUR_ORVA_FB);
        QCOMPARE(banners.last().first, false);
        QCOMPARE(logins, 2);
        QFile::remove(sideFilePath(m_db, QStringLiteral("admin")));

        // "Archiver et Quiter " whose backup fails says so and answers false.
        m_runner->inject = [](const ToolCommand& c) -> std::optional<ToolResult> {
            // This fault is set after the first backup and the restore, which have to run for
            // real.
            if (isTool(c, "gbak", "-b"))
                return failed(1, "gbak: ERROR:connection lost\n");
            return std::nullopt;
        };
        // No answer for a name dialog is registered here, so the forced backup has to run without
        // asking for one.
        QVERIFY(!routines.Sauvgarger_Base_FB_Force());
        QVERIFY(m_dialogs->shown.last().kind == QLatin1String("error"));
        QVERIFY(
            m_dialogs->shown.last().text.contains(QLatin1String("gbak: ERROR:connection lost")));
        QCOMPARE(leftovers(), QStringList());
    }
};

// The test class is declared in this source file and not in a header, so its moc output has to be
// included below; Qt Test finds the slots through it.
ORVA_TEST_MAIN(TestArchive)
#include "tst_archive.moc"
