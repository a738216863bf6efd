/*
 * Runs whole backup jobs against a real database server with the real backup and zip tools, then
 * compares the outcome with the archive folder, the journal kept in the database and the copy
 * folder. A runner put in place of the usual one records every tool command and lets a test
 * replace a result or act right after a tool ends, which is how failures and concurrent writes are
 * staged. One database, made once, serves all the tests. Before each row the runner, the archive
 * folder and the journal are renewed; after it, no trial database or uncompressed backup may be
 * left.
 */
#include "AppSettings.h"
#include "BackupJob.h"
#include "BackupProof.h"
#include "BackupRecord.h"
#include "BackupRules.h"
#include "Connection.h"
#include "Leftovers.h"
#include "ServerShare.h"
#include "TestMain.h"
#include "TestServer.h"
#include "ToolLookup.h"
#include "ToolRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace orva;
using orva::test::TestServer;

namespace {

// Passes every run to the real tools, with what a test hooks before or after it.
class FaultRunner : public ToolRunner {
public:
    // Returning a result skips the real tool and hands that result to the job; returning nothing
    // lets the tool run.
    std::function<std::optional<ToolResult>(const ToolCommand&)> before;
    // Called once the real tool has ended and before the job sees its result, so a change made
    // here lands between two steps of the job. It is not called for a run that `before` replaced.
    std::function<void(const ToolCommand&)> after;
    QList<ToolCommand> seen;
    ToolResult run(const ToolCommand& c, const LineHandler& onLine) override
    {
        // Recorded ahead of the hooks, so replaced runs are counted as well.
        seen << c;
        if (before) {
            if (auto r = before(c))
                return *r;
        }
        ToolResult r = m_real.run(c, onLine);
        if (after)
            after(c);
        return r;
    }
    // Picks runs by the end of the program's path and by the first argument: "gbak" with "-b" is a
    // backup, with "-c" a restore into a new database. A command without arguments is left out
    // before first() is called on its list.
    QList<ToolCommand> runsOf(const char* program, const char* firstArg) const
    {
        QList<ToolCommand> runs;
        for (const ToolCommand& c : seen) {
            if (c.program.endsWith(QLatin1String(program)) && !c.arguments.isEmpty() &&
                c.arguments.first() == QLatin1String(firstArg))
                runs << c;
        }
        return runs;
    }

private:
    // A runner of its own: going through the installed one would call this object again without
    // end.
    ProcessToolRunner m_real;
};

// The same match as in runsOf(), for a single command inside a hook.
bool isTool(const ToolCommand& c, const char* program, const char* firstArg)
{
    return c.program.endsWith(QLatin1String(program)) && !c.arguments.isEmpty() &&
           c.arguments.first() == QLatin1String(firstArg);
}

// Stands for a tool that was started and then ended with an error, as opposed to one that could
// not be started.
ToolResult failed(int code, const QByteArray& output)
{
    ToolResult r;
    r.started = true;
    r.exitCode = code;
    r.output = output;
    return r;
}

// The database a gbak creation writes ("server:path" as its last argument).
QString createdDatabase(const ToolCommand& c)
{
    // Cuts at the first colon: "localhost:/data/a.fdb" gives "/data/a.fdb". Without a colon
    // indexOf() is -1, so mid(0) returns the whole text.
    const QString target = c.arguments.last();
    return target.mid(target.indexOf(u':') + 1);
}

// Gives the 32 raw bytes of the digest, or an empty array if the file cannot be opened.
QByteArray sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Two paths with the same device number are on the same file system. A path that cannot be
// examined gives dev_t(-1).
dev_t deviceOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

} // namespace

class TestBackupJob : public QObject {
    Q_OBJECT

    FaultRunner* m_runner = nullptr;
    // Everything the tests write outside the database server goes below this folder, which is
    // removed along with the object.
    QTemporaryDir m_tmp;
    QString m_db;
    QString m_program;
    // Raised before each use and not reset between tests, so the first row inserted gets 1001 and
    // no code comes twice.
    int m_code = 1000;

    // m_program already ends with a slash.
    QString archiveDir() const { return m_program + QStringLiteral("PARTAGE/ARCHIVE/"); }
    QStringList archiveFiles() const
    {
        return QDir(archiveDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Makes a new job on each call and loads the settings then, so a test has to save its settings
    // before calling this. The default time gives names ending in 2025-04-09__21-30.
    BackupJob job(const QDateTime& when = QDateTime(QDate(2025, 4, 9), QTime(21, 30)))
    {
        TestServer& server = TestServer::instance();
        BackupTarget target;
        target.database = {server.server(), m_db, QStringLiteral("SYSDBA"), server.password()};
        target.serverAddress = server.server();
        target.programDir = m_program;
        BackupJob j(target, AppSettings::load());
        // The time is captured by value because the job outlives this function's argument. A fixed
        // clock makes archive names predictable.
        j.clock = [when] { return when; };
        j.host = QStringLiteral("serveur");
        j.user = QStringLiteral("orva-backup");
        return j;
    }

    // Reads over a connection of its own, newest entry first. If the connection fails the list is
    // empty, which the checks on its size then catch.
    QList<BackupRecord::Entry> journal()
    {
        QList<BackupRecord::Entry> rows;
        auto c = TestServer::instance().connect(m_db);
        if (c)
            BackupRecord(*c).entries(&rows);
        return rows;
    }

    BackupRecord::Summary summary()
    {
        BackupRecord::Summary s;
        auto c = TestServer::instance().connect(m_db);
        if (c)
            BackupRecord(*c).summary(&s);
        return s;
    }

    // A partner written by another workstation while a backup runs.
    void otherWorkstationWrites()
    {
        // A failing QVERIFY returns from this helper only; the test that called it runs on but is
        // marked as failed.
        auto c = TestServer::instance().connect(m_db);
        QVERIFY(c && c->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                            "values ('C', %1, 'Arrivé pendant')")
                                 .arg(++m_code)));
    }

    // The proof's copies the job restored: none may be left on the server.
    QStringList proofCopiesLeft() const
    {
        // The paths come from the recorded restore commands, so this needs the current runner.
        // Looking for the files directly works because the database server is on this machine.
        QStringList left;
        for (const ToolCommand& c : m_runner->runsOf("gbak", "-c")) {
            if (QFile::exists(createdDatabase(c)))
                left << createdDatabase(c);
        }
        return left;
    }

    // Covers the temporary folder as well as the program folder, since TMPDIR is set below m_tmp.
    QStringList plainBackupsLeft() const
    {
        return test::filesLeft({m_tmp.path(), m_program},
                               {QStringLiteral(".nbk"), QStringLiteral(".part")});
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        // Set before a job runs, so that temporary files fall inside the tree that
        // plainBackupsLeft() searches.
        qputenv("TMPDIR", (m_tmp.path() + QStringLiteral("/tmp")).toUtf8());
        QVERIFY(QDir().mkpath(m_tmp.path() + QStringLiteral("/tmp")));
        TestServer::instance().useTestSettings();
        AppSettings s = AppSettings::load();
        // Saved once here; each job() loads it again with the other settings.
        s.archivePassword = QStringLiteral("mot de passe des archives");
        QVERIFY(s.save());
        QString error;
        m_db = TestServer::instance().createDatabase(QStringLiteral("work"), true, &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        QString script;
        // Thirty suppliers and thirty operations: the figure 30 is expected again by the tests
        // below.
        for (int i = 1; i <= 30; ++i) {
            script += QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                                     "('F', %1, 'Fournisseur %1');\n")
                          .arg(i);
            // The amounts of a row agree with each other. For number 7: 701.75 + 133.35 + 0.1
            // makes 835.2, and 0.2 paid leaves 835.0. The first arg() fills both places of %1.
            script += QStringLiteral("insert into OPERATION (F_C, NUM, CODE, TOTAL_HT, TOTAL_TVA, "
                                     "TIMBRE, TOTAL_TTC, REGLER, REST) values ('F', %1, %1, %2, "
                                     "%3, 0.1, %4, 0.2, %5);\n")
                          .arg(i)
                          .arg(i * 100.25)
                          .arg(i * 19.05)
                          .arg(i * 119.3 + 0.1)
                          .arg(i * 119.3 - 0.1);
        }
        QVERIFY2(TestServer::instance().isql(m_db, script + QStringLiteral("commit;\n"), &error),
                 qPrintable(error));
        // Only the path is set here; init() creates the folder.
        m_program = m_tmp.path() + QStringLiteral("/prog/");
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto r = std::make_unique<FaultRunner>();
        // The plain pointer is taken before ownership moves to ToolRunner. It is valid until
        // another runner is installed, which happens at the end of cleanup().
        m_runner = r.get();
        ToolRunner::install(std::move(r));
        // Archives from the row before would otherwise appear in the listings, which are compared
        // in full.
        QDir(m_program).removeRecursively();
        QVERIFY(QDir().mkpath(archiveDir()));
        auto c = TestServer::instance().connect(m_db);
        // The journal table has to exist before its rows can be deleted. The other tables keep
        // what earlier tests added.
        QVERIFY(c && BackupRecord::install(*c));
        QVERIFY(c->exec(QStringLiteral("delete from SAUVEGARDE")));
    }

    void cleanup()
    {
        // These checks apply to every row, also those where the job is meant to fail. They come
        // before the runner is taken out because proofCopiesLeft() reads its list of commands.
        QCOMPARE(proofCopiesLeft(), QStringList());
        QCOMPARE(plainBackupsLeft(), QStringList());
        ToolRunner::install(nullptr);
    }

    void aBackupIsProvenThenJournaled()
    {
        BackupJob j = job();
        QStringList steps;
        // A step may report progress many times; only a change of step is noted, so the list gives
        // the order of the steps.
        j.progress = [&](const QString& step, const QString&) {
            if (steps.isEmpty() || steps.last() != step)
                steps << step;
        };
        const BackupJob::Outcome o = j.run(backup::kAutoPrefix, backup::Kind::Auto);
        QVERIFY2(o.ok(), qPrintable(o.message));
        QCOMPARE(o.zipName, QStringLiteral("AUTO__2025-04-09__21-30.zip"));
        QCOMPARE(archiveFiles(), QStringList{o.zipName});
        // The copy into the archive folder comes last: the zip gets its place there only after its
        // test, the trial restore and the comparison have passed.
        QCOMPARE(steps, (QStringList{BackupJob::kConnectStep, ArchiveTools::kBackupStep,
                                     ArchiveTools::kCompressStep, ArchiveTools::kVerifyStep,
                                     BackupJob::kProofStep, BackupJob::kCompareStep,
                                     ArchiveTools::kCopyStep}));
        // No copy folder is set in the settings, so no copy was attempted.
        QVERIFY(!o.copyTried);

        // The proof restored the backup on the server, beside the working database.
        const QList<ToolCommand> restores = m_runner->runsOf("gbak", "-c");
        QCOMPARE(restores.size(), 1);
        QCOMPARE(QFileInfo(createdDatabase(restores.first())).absolutePath(),
                 QFileInfo(m_db).absolutePath());
        // The trial database has a hidden name that contains the working database's base name.
        // Pruning uses it to tell its own leftovers from those of another database.
        QVERIFY(QFileInfo(createdDatabase(restores.first()))
                    .fileName()
                    .startsWith(QStringLiteral(".preuve-%1-").arg(QFileInfo(m_db).baseName())));
        // The target begins with the server's address, so the restore goes through the server
        // rather than straight to a file.
        QVERIFY(
            restores.first().arguments.last().startsWith(TestServer::instance().server() + u':'));

        // Every table was compared, the journal and its lock left out.
        auto c = TestServer::instance().connect(m_db);
        proof::Figures working;
        // The job writes to these two tables itself, so their contents may differ between a
        // reading and the backup.
        QVERIFY(proof::readFigures(*c, {BackupRecord::kTable, BackupRecord::kLockTable}, &working));
        // Makes sure that the figures are not empty; otherwise the comparison of texts below would
        // prove little.
        QVERIFY(working.value(QStringLiteral("OPERATION")).rows == 30);
        // Nothing was written during this backup, so the copy already equals the reading taken
        // before it, and the text says so.
        QCOMPARE(o.proof, proof::summary(working) +
                              QStringLiteral(" à la base lue juste avant la sauvegarde"));

        const QList<BackupRecord::Entry> rows = journal();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().name, o.zipName);
        QCOMPARE(rows.first().kind, backup::Kind::Auto);
        QCOMPARE(rows.first().result, BackupRecord::kOk);
        QCOMPARE(rows.first().proof, o.proof);
        QCOMPARE(rows.first().host, QStringLiteral("serveur"));
        QCOMPARE(rows.first().user, QStringLiteral("orva-backup"));
        QCOMPARE(summary().lastGoodName, o.zipName);

        // A real outside reader: the zip holds the one backup under its bare name.
        ProcessToolRunner real;
        // Run outside the installed runner, and given no password: listing a zip shows its entry
        // names without one.
        const ToolResult listing =
            real.run(archiveListCommand(findSevenZip(), archiveDir() + o.zipName));
        QCOMPARE(entriesOfListing(listing.output),
                 QStringList{QStringLiteral("AUTO__2025-04-09__21-30.nbk")});
    }

    void aFailedBackupIsKeptUnderItsFailureName_data()
    {
        // Either a tool and its first argument, which will be made to fail, or "copy" and a word
        // for the change made to the restored database.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("says");
        // A failure before the zip is complete leaves no archive. From the zip's own test onwards
        // the file exists and is kept, under a name that marks it as failed.
        QTest::newRow("gbak backup fails")
            << "gbak -b" << ArchiveTools::kBackupStep << false << "gbak: ERROR:I/O error";
        QTest::newRow("compression fails")
            << "7zz a" << ArchiveTools::kCompressStep << false << "ERROR: No space left";
        QTest::newRow("the zip's test fails")
            << "7zz t" << ArchiveTools::kVerifyStep << true << "ERROR: CRC Failed";
        QTest::newRow("the trial restore fails")
            << "gbak -c" << BackupJob::kProofStep << true << "gbak: ERROR:unsupported on-disk";
        QTest::newRow("the restored copy lacks a row")
            << "copy short" << BackupJob::kCompareStep << true
            << "OPERATION : 30 lignes dans la base, 29 dans la copie restaurée";
        // The number of rows still agrees here, so only the comparison of sums can find the
        // difference.
        QTest::newRow("the restored copy has another amount")
            << "copy amount" << BackupJob::kCompareStep << true << "OPERATION.REST : somme";
    }
    void aFailedBackupIsKeptUnderItsFailureName()
    {
        QFETCH(QString, fault);
        QFETCH(QString, step);
        QFETCH(bool, kept);
        QFETCH(QString, says);
        // A good backup one hour earlier, made before the hooks are set. It gives the journal a
        // newest good entry that the failure must not replace.
        const BackupJob::Outcome good = job(QDateTime(QDate(2025, 4, 9), QTime(8, 0)))
                                            .run(QStringLiteral("AUTO"), backup::Kind::Auto);
        QVERIFY2(good.ok(), qPrintable(good.message));

        const QStringList tool = fault.split(u' ');
        // The "copy" faults let every tool succeed. For the others the chosen tool is not run at
        // all, and its result carries two lines, of which the message must show the one that tells
        // the error.
        m_runner->before = [&](const ToolCommand& c) -> std::optional<ToolResult> {
            if (fault.startsWith(QLatin1String("copy")) ||
                !isTool(c, tool.at(0).toLatin1().constData(), tool.at(1).toLatin1().constData()))
                return std::nullopt;
            return failed(2, "une ligne\n" + says.toUtf8() + "\n");
        };
        // Changes the restored database after gbak has ended and before the job compares it. The
        // backup itself is sound, so only the comparison can fail.
        m_runner->after = [&](const ToolCommand& c) {
            if (!isTool(c, "gbak", "-c") || !fault.startsWith(QLatin1String("copy")))
                return;
            const QString sql = fault == QLatin1String("copy short")
                                    ? QStringLiteral("delete from OPERATION where NUM = 7;")
                                    : QStringLiteral("update OPERATION set REST = REST + 0.01 "
                                                     "where NUM = 7;");
            QVERIFY(TestServer::instance().isql(createdDatabase(c), sql + "commit;"));
        };
        const BackupJob::Outcome o = job(QDateTime(QDate(2025, 4, 9), QTime(9, 0)))
                                         .run(QStringLiteral("AUTO"), backup::Kind::Auto);
        QCOMPARE(o.result, BackupJob::Outcome::Result::Failed);
        QCOMPARE(o.step, step);
        QVERIFY2(o.message.startsWith(QStringLiteral("Échec de l'étape « %1 »").arg(step)),
                 qPrintable(o.message));
        QVERIFY2(o.message.contains(says), qPrintable(o.message));

        const QString failureName = QStringLiteral("AUTO__2025-04-09__09-00.ECHEC.zip");
        // The name in the outcome is empty when no file was kept.
        QCOMPARE(o.zipName, kept ? failureName : QString());
        QStringList expected{good.zipName};
        if (kept)
            expected.append(failureName);
        // The listing is sorted by name, which puts 08-00 before 09-00.
        QCOMPARE(archiveFiles(), expected);
        if (kept) {
            // The failure name still has to be recognised as an automatic backup, and as a failed
            // one.
            const std::optional<backup::Archive> a = backup::archiveOf(failureName);
            QVERIFY(a && a->failed && a->kind == backup::Kind::Auto);
        }

        // Journaled as failed, with its step; the earlier good one stays the newest good one.
        const QList<BackupRecord::Entry> rows = journal();
        QCOMPARE(rows.size(), 2);
        // The journal has the failure name even in the rows where no file was kept.
        QCOMPARE(rows.first().name, failureName);
        QCOMPARE(rows.first().result, BackupRecord::kFailed);
        QCOMPARE(rows.first().step, step);
        QCOMPARE(rows.first().message, o.message);
        const BackupRecord::Summary s = summary();
        QCOMPARE(s.lastGoodName, good.zipName);
        QVERIFY(s.lastFailed);
        QCOMPARE(s.lastStep, step);
    }

    // Another workstation writes while gbak runs: the copy equals the reading taken before
    // gbak or the one taken after; only a database that moves on every try fails.
    void aDatabaseWrittenMeanwhile_data()
    {
        // The two writes fall on either side of gbak's run, both between the reading taken before
        // it and the one taken after.
        QTest::addColumn<bool>("writeBefore");
        QTest::addColumn<bool>("writeAfter");
        QTest::addColumn<bool>("proven");
        QTest::addColumn<QString>("matched");
        QTest::addColumn<int>("tries");
        QTest::newRow("just after gbak") << false << true << true << "juste avant" << 1;
        QTest::newRow("just before gbak") << true << false << true << "juste après" << 1;
        // If N suppliers are read first, the backup holds N + 1 and the second reading finds N +
        // 2, so the copy equals neither. The same happens on each of the three tries.
        QTest::newRow("on every side of every try") << true << true << false << "" << 3;
    }
    void aDatabaseWrittenMeanwhile()
    {
        QFETCH(bool, writeBefore);
        QFETCH(bool, writeAfter);
        QFETCH(bool, proven);
        QFETCH(QString, matched);
        QFETCH(int, tries);
        // The job has already taken its first reading when it calls gbak, so this row is in the
        // backup and in the second reading but not in the first.
        m_runner->before = [&](const ToolCommand& c) -> std::optional<ToolResult> {
            if (writeBefore && isTool(c, "gbak", "-b"))
                otherWorkstationWrites();
            return std::nullopt;
        };
        m_runner->after = [&](const ToolCommand& c) {
            if (writeAfter && isTool(c, "gbak", "-b"))
                otherWorkstationWrites();
        };
        const BackupJob::Outcome o = job().run(QStringLiteral("AUTO"), backup::Kind::Auto);
        QCOMPARE(o.ok(), proven);
        // Counts the backups really started: one where a reading matches, three before the job
        // gives up.
        QCOMPARE(m_runner->runsOf("gbak", "-b").size(), tries);
        if (proven) {
            QVERIFY2(o.proof.contains(matched), qPrintable(o.proof));
            QCOMPARE(archiveFiles(), QStringList{QStringLiteral("AUTO__2025-04-09__21-30.zip")});
        } else {
            QCOMPARE(o.step, BackupJob::kCompareStep);
            // The message has to name the table that moved and say that all three tries were used.
            QVERIFY2(o.message.contains(QStringLiteral("FOURNISSEUR_CLIENT : ")) &&
                         o.message.contains(QStringLiteral("chacun des 3 essais")),
                     qPrintable(o.message));
            QCOMPARE(archiveFiles(),
                     QStringList{QStringLiteral("AUTO__2025-04-09__21-30.ECHEC.zip")});
        }
    }

    // One backup at a time on a server: another station's running backup holds the lock.
    void aBackupAlreadyRunningIsNotDoubled()
    {
        BackupLock other;
        const TestServer& server = TestServer::instance();
        // Taken on the same database as the job's, outside any job, as another station would hold
        // it.
        QCOMPARE(other.take({server.server(), m_db, QStringLiteral("SYSDBA"), server.password()}),
                 BackupLock::Result::Taken);
        const BackupJob::Outcome o = job().run(QStringLiteral("AUTO"), backup::Kind::Auto);
        QCOMPARE(o.result, BackupJob::Outcome::Result::Busy);
        QCOMPARE(o.message, BackupLock::kBusy);
        // The lock is asked for before anything else is done: no tool was run, nothing was
        // journaled and no file was written.
        QVERIFY(m_runner->seen.isEmpty());
        QVERIFY(journal().isEmpty());
        QCOMPARE(archiveFiles(), QStringList());
        BackupJob::Pruned pruned;
        QString error;
        // Pruning needs the same lock, so it cannot delete archives while a backup is running.
        QVERIFY(!job().prune(&pruned, &error));
        QCOMPARE(error, BackupLock::kBusy);

        // Once released, the lock can be taken again by the next job.
        other.release();
        QVERIFY(job().run(QStringLiteral("AUTO"), backup::Kind::Auto).ok());
    }

    void aCopyOffTheServer_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("says");
        QTest::newRow("another disk") << "other" << true << "";
        QTest::newRow("the archives' own disk (a disk not mounted)")
            << "same" << false << "est sur le disque des archives du serveur";
        QTest::newRow("no such folder") << "absent" << false << "est absent";
    }
    void aCopyOffTheServer()
    {
        QFETCH(QString, where);
        QFETCH(bool, copied);
        // The X's are replaced to make a folder name of its own, and the folder goes when the
        // object does. It is made for each row, even those that do not use it.
        QFETCH(QString, says);
        // /dev/shm stands for the USB disk: another file system than the archives'.
        QTemporaryDir other(QStringLiteral("/dev/shm/orva-copie-XXXXXX"));
        // The check needs two file systems. Where /dev/shm is absent or on the archives' own
        // device, the row is skipped instead of failing.
        if (where == QLatin1String("other") &&
            (!other.isValid() || deviceOf(other.path()) == deviceOf(archiveDir())))
            QSKIP("No file system apart from the archives' one to copy to (/dev/shm).");
        // The "same" folder lies below m_tmp, as the archive folder does, so both are on one file
        // system.
        QString folder = where == QLatin1String("other")  ? other.path()
                         : where == QLatin1String("same") ? m_tmp.path() + QStringLiteral("/usb")
                                                          : QStringLiteral("/nonexistent/usb");
        // The folder has to exist, or the job would report it as absent rather than as being on
        // the wrong disk.
        if (where == QLatin1String("same"))
            QVERIFY(QDir().mkpath(folder));
        AppSettings s = AppSettings::load();
        s.backupCopyFolder = folder;
        QVERIFY(s.save());
        // Runs on every way out of the test, including a check that returns early. With the folder
        // left set, later backups would try a copy as well.
        const auto restore = qScopeGuard([] {
            AppSettings s = AppSettings::load();
            s.backupCopyFolder.clear();
            s.save();
        });

        const BackupJob::Outcome o = job().run(QStringLiteral("AUTO"), backup::Kind::Auto);
        QVERIFY2(o.ok(), qPrintable(o.message)); // a failed copy fails no backup
        QVERIFY(o.copyTried);
        QCOMPARE(o.copied, copied);
        // value(0) gives a default entry when the journal is empty, where first() would not be
        // allowed.
        const BackupRecord::Entry row = journal().value(0);
        QCOMPARE(row.result, BackupRecord::kOk);
        QCOMPARE(row.copy, copied ? BackupRecord::kOk : BackupRecord::kFailed);
        // The date is set for a failed copy too: it tells when the copy was tried.
        QVERIFY(row.copyDate.isValid());
        const BackupRecord::Summary sum = summary();
        QCOMPARE(sum.lastCopyFailed, !copied);
        // Unlike the entry's own date, this one has to be of a copy that succeeded; the journal
        // was emptied before the row, so after a failure there is none.
        QCOMPARE(sum.lastCopy.isValid(), copied);
        if (copied) {
            QCOMPARE(o.copyPath, folder + QStringLiteral("/AUTO__2025-04-09__21-30.zip"));
            QCOMPARE(sha256(o.copyPath), sha256(archiveDir() + o.zipName));
            // Hidden files are listed too, so a partial copy left beside the finished one would be
            // seen.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("AUTO__2025-04-09__21-30.zip")});
        } else {
            QVERIFY2(o.copyMessage.startsWith(
                         QStringLiteral("Échec de l'étape « %1 »").arg(BackupJob::kCopyOffStep)) &&
                         o.copyMessage.contains(says),
                     qPrintable(o.copyMessage));
            QCOMPARE(row.copyMessage, o.copyMessage);
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }

    void pruningFollowsTheRuleAndTheJournal()
    {
        QTemporaryDir copies;
        AppSettings s = AppSettings::load();
        // Three daily archives and no weekly or monthly ones: 8, 7 and 6 April are kept by the
        // rule, 5 April is not.
        s.backupKeepDaily = QStringLiteral("3");
        s.backupKeepWeekly = QStringLiteral("0");
        s.backupKeepMonthly = QStringLiteral("0");
        s.backupCopyFolder = copies.path();
        QVERIFY(s.save());
        // Puts back fixed values rather than the ones found at the start; they have to be changed
        // here if later tests are to count on others.
        const auto restore = qScopeGuard([] {
            AppSettings s = AppSettings::load();
            s.backupKeepDaily = QStringLiteral("7");
            s.backupKeepWeekly = QStringLiteral("4");
            s.backupKeepMonthly = QStringLiteral("12");
            s.backupCopyFolder.clear();
            s.save();
        });
        const QStringList files{
            QStringLiteral("AUTO__2025-04-01__21-30.zip"),
            QStringLiteral("AUTO__2025-04-05__21-30.zip"),
            QStringLiteral("AUTO__2025-04-06__21-30.zip"),
            QStringLiteral("AUTO__2025-04-07__21-30.zip"),
            QStringLiteral("AUTO__2025-04-08__21-30.zip"),
            QStringLiteral("AUTO__2025-03-01__21-30.ECHEC.zip"),
            // A clerk named it AUTO; the journal knows it is his.
            QStringLiteral("AUTO__2025-03-02__10-00.zip"),
            QStringLiteral("Fin mois__2025-01-31__18-00.zip"),
            QStringLiteral("VIDE.zip"),
            QStringLiteral("notes.txt"),
        };
        // The same names go into the archive folder and the copy folder, because pruning has to
        // treat both alike. One byte is enough: the files are not real zips, and the choice rests
        // on names and the journal.
        for (const QString& f : files) {
            for (const QString& dir : {archiveDir(), copies.path() + u'/'}) {
                QFile out(dir + f);
                QVERIFY(out.open(QIODevice::WriteOnly) && out.write("x") == 1);
            }
        }
        {
            auto c = TestServer::instance().connect(m_db);
            BackupRecord journal(*c);
            // A failing check inside the lambda returns from the lambda only. The start time is
            // the same for all three entries, whatever date their name carries.
            const auto add = [&](const char* name, backup::Kind kind, const QString& result) {
                BackupRecord::Entry e;
                e.name = QLatin1String(name);
                e.kind = kind;
                e.started = QDateTime(QDate(2025, 4, 1), QTime(21, 30));
                e.result = result;
                QVERIFY(journal.begin(&e));
            };
            // The oldest is the newest proven one: the rule keeps it.
            add("AUTO__2025-04-01__21-30.zip", backup::Kind::Auto, BackupRecord::kOk);
            add("AUTO__2025-03-01__21-30.ECHEC.zip", backup::Kind::Auto, BackupRecord::kFailed);
            // Journaled as a named backup, so it stays although its name looks automatic and is
            // older than what the rule keeps.
            add("AUTO__2025-03-02__10-00.zip", backup::Kind::Named, BackupRecord::kOk);
        }
        // A backup that died in its proof left its trial database; another database's stays.
        const QString folder = QFileInfo(m_db).absolutePath() + u'/';
        // The two trial databases differ only in the base name within the file name, and that part
        // decides which one may be dropped.
        const QString mine =
            QStringLiteral(".preuve-%1-0123456789abcdef.fdb").arg(QFileInfo(m_db).baseName());
        const QString theirs = QStringLiteral(".preuve-AUTRE-0123456789abcdef.fdb");
        for (const QString& trial : {mine, theirs}) {
            // A file left by an interrupted run would make CREATE DATABASE fail.
            QFile::remove(folder + trial);
            QVERIFY(TestServer::instance().isql(
                {}, QStringLiteral("CREATE DATABASE '%1:%2';\n")
                        .arg(TestServer::instance().server(), folder + trial)));
        }
        // Pruning must leave this file alone, so the test removes it. cleanup() would not notice
        // it, as it looks only at databases restored through the runner.
        const auto dropTheirs = qScopeGuard([&] { QFile::remove(folder + theirs); });
        BackupJob::Pruned pruned;
        QString error;
        QVERIFY2(job().prune(&pruned, &error), qPrintable(error));
        QCOMPARE(pruned.trialsDropped, QStringList{mine});
        QVERIFY(!QFile::exists(folder + mine));
        QVERIFY(QFile::exists(folder + theirs));
        // Listed in date order, as both results are expected to be. The archive of 1 April is
        // absent from it: it is the newest one proven good in the journal, so it stays though
        // three newer days fill the quota.
        const QStringList gone{QStringLiteral("AUTO__2025-03-01__21-30.ECHEC.zip"),
                               QStringLiteral("AUTO__2025-04-05__21-30.zip")};
        QCOMPARE(pruned.removed, gone);
        QCOMPARE(pruned.copiesRemoved, gone);
        // All the rest has to remain, including the named archive, the empty base and the file
        // that is no archive.
        QStringList left = files;
        for (const QString& g : gone)
            left.removeAll(g);
        left.sort();
        QCOMPARE(archiveFiles(), left);
        QCOMPARE(QDir(copies.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
        // The entries themselves are kept; a removal date is set on the failed one alone. The
        // deleted archive of 5 April had no entry.
        for (const BackupRecord::Entry& e : journal())
            QCOMPARE(e.removed.isValid(), gone.contains(e.name));
    }
};

ORVA_TEST_GUILESS_MAIN(TestBackupJob)
#include "tst_backupjob.moc"
