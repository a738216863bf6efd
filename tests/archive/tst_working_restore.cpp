// An archive put in place of the working database on the server: with another workstation
// at work, with a failure at each step (injected, and from the real tools), and through the
// headless command, also where the database file is gone.
#include "AppSettings.h"
#include "ArchiveEngine.h"
#include "ArchiveNames.h"
#include "Connection.h"
#include "DataSet.h"
#include "EventAlerter.h"
#include "InstallLayout.h"
#include "Leftovers.h"
#include "RestoreCommand.h"
#include "RestoreFixture.h"
#include "TestMain.h"
#include "TestServer.h"
#include "ToolRunner.h"
#include "U_Data1.h"
#include "WorkingRestore.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace orva;
using orva::test::restoreLeftovers;
using orva::test::rowDigest;
using orva::test::sql;
using orva::test::TestServer;
using orva::test::workingDatabase;
using Step = WorkingRestore::Step;

Q_DECLARE_METATYPE(orva::WorkingRestore::Step)

namespace {

// Passes every run to the real tools unless `inject` answers for it; `alter` may change
// what a real run gave.
class FaultRunner : public ToolRunner {
public:
    // Returns a made-up result to stand for the run, or nullopt to let the real tool run.
    std::function<std::optional<ToolResult>(const ToolCommand&)> inject;
    // Called after a real run only; an injected result does not pass through it.
    std::function<void(const ToolCommand&, ToolResult*)> alter;
    ToolResult run(const ToolCommand& c, const LineHandler& onLine) override
    {
        if (inject) {
            if (auto r = inject(c))
                return *r;
        }
        ToolResult r = m_real.run(c, onLine);
        if (alter)
            alter(c, &r);
        return r;
    }

private:
    ProcessToolRunner m_real;
};

// Compares the end of the program's path, as a tool may be called with its folder, and the first
// argument. A command without arguments never matches.
bool isTool(const ToolCommand& c, const char* program, const char* firstArg)
{
    return c.program.endsWith(QLatin1String(program)) && !c.arguments.isEmpty() &&
           c.arguments.first() == QLatin1String(firstArg);
}

// A time in April 2025. The half minute shows in names that carry seconds: at(20, 9, 0) is
// 2025-04-20-090030 in a kept file's name, and 09-00 in a backup's.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2025, 4, day), QTime(hour, minute, 30));
}

} // namespace

// The cases that restore in place work on one database, m_db, and one archive of it. The
// successful restore runs before the failure cases and leaves its kept file beside the database,
// so these compare with what they found there, not with an empty folder. A failure case must hand
// the database on unchanged, since the next case starts from it.
class TestWorkingRestore : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;  // the program's temporary folders land here
    QTemporaryDir m_prog; // the program folder: PARTAGE/ARCHIVE holds the archives
    QString m_db;
    QString m_archive;           // "Fin mois", taken when the working database held m_archiveRows
    QString m_archiveDigest;     // rows of the archive, change log left out
    std::unique_ptr<TData1> m_a; // the server's own workstation, which restores
    // Borrowed: ToolRunner::install() takes the object over in init(), and the pointer is of no
    // use once cleanup() has put nothing in its place.
    FaultRunner* m_runner = nullptr;
    // Raised before use, so the first partner added gets code 101, clear of the codes 1, 2 and 7
    // inserted elsewhere.
    int m_partner = 100;
    // Minutes past nine handed out by stamp(). It has to stay under sixty, or QTime gives an
    // invalid time.
    int m_minute = 0;

    QString programDir() const { return m_prog.path() + u'/'; }
    QString archiveDir() const { return programDir() + QStringLiteral("PARTAGE/ARCHIVE/"); }

    // Sets up a workstation but does not connect it: the caller calls connectTo(). localServer is
    // given the server's own address, as on the server itself.
    std::unique_ptr<TData1> station(const QString& db)
    {
        TestServer& s = TestServer::instance();
        auto d = std::make_unique<TData1>();
        d->DIR_ORVA_FB = programDir();
        d->SERVEUR_ORVA_FB = s.server();
        d->BASE_ORVA_FB = db;
        d->localServer = s.server();
        d->changeLogPruneDelayMs = 3600000;
        return d;
    }

    // Each restore at its own minute: the kept file's name and the safety backup's carry it.
    void stamp(WorkingRestore& r)
    {
        // The time is fixed once and copied into the lambda, so each reading of r.clock agrees.
        // The first call gives 09:00, the next 09:01; restoreWhileAnotherStationWorks() expects
        // 09-00 in a name, so no stamped case may be put before it.
        const QDateTime when = at(20, 9, m_minute++);
        r.clock = [when] { return when; };
    }

    // The plain copies of a database that the restore may leave in the temporary folders.
    QStringList plainCopies() const
    {
        return test::filesLeft({m_tmp.path()}, {QStringLiteral(".nbk"), QStringLiteral(".zip")});
    }

    QStringList archiveFiles() const
    {
        return QDir(archiveDir()).entryList(QDir::Files, QDir::Name);
    }

    // A server reinstalled after its loss, in `folder`: the archives brought back ("Fin
    // mois" and a later "Soir" holding one more partner), the configuration naming `server`
    // and a database `db` that does not exist.
    void lostServer(const QString& folder, const QString& server, InstallLayout* layout,
                    QString* db, QString* laterDigest)
    {
        TestServer& s = TestServer::instance();
        layout->programDir = layout->dataDir = layout->machineDir = folder + u'/';
        const QString archives = layout->dataDir + QStringLiteral("PARTAGE/ARCHIVE/");
        QVERIFY(QDir().mkpath(archives));
        // QFile::copy() does not overwrite, so a file of that name has to go first.
        QFile::remove(archives + m_archive + QStringLiteral(".zip"));
        QVERIFY(QFile::copy(archiveDir() + m_archive + QStringLiteral(".zip"),
                            archives + m_archive + QStringLiteral(".zip")));
        const QString later = s.dbPath(QStringLiteral("later"));
        QString error;
        QVERIFY2(!s.createDatabase(QStringLiteral("later"), true, &error).isEmpty(),
                 qPrintable(error));
        // The extra partner gives this database another digest than "Fin mois", which shows which
        // archive was restored.
        sql(later, QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                                  "('F', 7, 'LATER')"));
        {
            // The block ends the workstation and its connection before the digest is taken.
            auto d = station(later);
            QVERIFY2(d->connectTo(s.server(), later, &error), qPrintable(error));
            ArchiveEngine engine(*d);
            // 18:00 on the day of "Fin mois", taken at 08:05: the later hour makes it the one
            // --newest picks.
            engine.clock = [] { return at(9, 18, 0); };
            QVERIFY2(engine.backup(QStringLiteral("Soir"), &error), qPrintable(error));
            // Backups land in the shared archive folder. Moving this one out leaves that folder as
            // it was and the name free for the next call.
            QVERIFY(QFile::rename(archiveDir() + QStringLiteral("Soir__2025-04-09__18-00.zip"),
                                  archives + QStringLiteral("Soir__2025-04-09__18-00.zip")));
        }
        *laterDigest = rowDigest(later, false);
        *db = s.dbPath(QStringLiteral("lost"));
        // The restore has to create the database, so a file left by an earlier row must not be
        // there.
        QFile::remove(*db);
        QFile ini(layout->machineDir + QStringLiteral("SERVEUR_ORVA_FB.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[SERVEUR_ORVA_FB]\nIP=%1\nBASE=%2\n").arg(server, *db).toUtf8());
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        m_db = workingDatabase(m_tmp.path(), archiveDir(), &error);
        const TestServer& s = TestServer::instance();
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        sql(m_db, QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('C', 1, "
                                 "'BETA')"));
        sql(m_db, QStringLiteral("insert into OPERATION (F_C, NUM, CODE, TOTAL_TTC, REST) values "
                                 "('F', 1, 1, 1190.5, 1190.5)"));
        m_a = station(m_db);
        QVERIFY2(m_a->connectTo(s.server(), m_db, &error), qPrintable(error));
        ArchiveEngine engine(*m_a);
        // A fixed clock gives the archive a name that the headless rows can spell out.
        engine.clock = [] { return at(9, 8, 5); };
        QString zip;
        QVERIFY2(engine.backup(QStringLiteral("Fin mois"), &error, &zip), qPrintable(error));
        // Drops ".zip", four characters: run() takes the archive's name without it.
        m_archive = zip.chopped(4);
        QCOMPARE(m_archive, QStringLiteral("Fin mois__2025-04-09__08-05"));
        // Taken after the backup and before the changes below, so it describes the rows held by
        // the archive.
        m_archiveDigest = rowDigest(m_db, false, &error);
        QVERIFY2(!m_archiveDigest.isEmpty(), qPrintable(error));
        // Work done since the archive, which the restore takes out.
        sql(m_db, QStringLiteral("update FOURNISSEUR_CLIENT set NOM='ALPHA SARL' where CODE=1 and "
                                 "F_C='F'"));
        // With the update above and the insert below, the restore has a changed, a lost and an
        // added row to undo.
        sql(m_db, QStringLiteral("delete from FOURNISSEUR_CLIENT where F_C='C'"));
        sql(m_db, QStringLiteral("insert into OPERATION (F_C, NUM, CODE, TOTAL_TTC, REST) values "
                                 "('F', 2, 1, 50, 50)"));
    }

    void init()
    {
        orva::test::failOnWarnings();
        // A new runner for each case, so no `inject` or `alter` carries over from the one before.
        auto r = std::make_unique<FaultRunner>();
        m_runner = r.get();
        ToolRunner::install(std::move(r));
        // The working database differs from the archive in every case.
        sql(m_db, QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', "
                                 "%1, 'SINCE THE ARCHIVE')")
                      .arg(++m_partner));
        // A case that stopped halfway may have left the workstation closed; the next one needs it
        // connected.
        if (!m_a->C1->isOpen()) {
            QString error;
            QVERIFY2(m_a->connectTo(m_a->SERVEUR_ORVA_FB, m_db, &error), qPrintable(error));
        }
    }

    void cleanup() { ToolRunner::install(nullptr); }

    // Ends the workstation before the test object and its temporary folders are destroyed.
    void cleanupTestCase() { m_a.reset(); }

    // gbak's verbose restore output, as the check reads it.
    void restoredRowsReadsGbaksFigures_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("expected");
        // OPERATION is announced by "restoring table", which creates it; only "restoring data for
        // table" starts a count, so it does not appear in the result.
        QTest::newRow("tables with rows; the empty ones print no figure")
            << QByteArray("gbak:restoring table OPERATION\n"
                          "gbak:restoring data for table UTILISATEUR_TACHE\n"
                          "gbak:   18 records restored\n"
                          "gbak:restoring data for table TACHE\n"
                          "gbak:   18 records restored\n"
                          "gbak:restoring data for table UTILISATEUR\n"
                          "gbak:   1 records restored\n"
                          "gbak:updating ownership of packages, procedures and tables\n")
            << QStringLiteral("TACHE=18,UTILISATEUR=1,UTILISATEUR_TACHE=18");
        // The figures are running totals, so the last one replaces the others: 20517, not 50517.
        // The lines end in CRLF, which must not become part of the name.
        QTest::newRow("a long table counted as it goes: the last figure")
            << QByteArray("gbak:restoring data for table OPERATION\r\n"
                          "gbak:   10000 records restored\r\n"
                          "gbak:   20000 records restored\r\n"
                          "gbak:   20517 records restored\r\n")
            << QStringLiteral("OPERATION=20517");
        // The quotes are stripped from the name. IDENTITE was announced but got no figure, and
        // counts as 0 rather than being left out.
        QTest::newRow("a table named in quotes, then one whose data is empty")
            << QByteArray("gbak:restoring data for table \"LISTE_PAIEMENT\"\n"
                          "gbak:   3 records restored\n"
                          "gbak:restoring data for table IDENTITE\n"
                          "gbak:restoring index PK_IDENTITE\n")
            << QStringLiteral("IDENTITE=0,LISTE_PAIEMENT=3");
        // The index line closes TACHE's turn, so the 7 is dropped and TACHE stays at 0.
        QTest::newRow("a figure after another line belongs to no table")
            << QByteArray("gbak:restoring data for table TACHE\n"
                          "gbak:    restoring index PK_TACHE\n"
                          "gbak:   7 records restored\n")
            << QStringLiteral("TACHE=0");
    }
    void restoredRowsReadsGbaksFigures()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, expected);
        const QHash<QString, qint64> rows = WorkingRestore::restoredRows(output);
        QStringList got;
        // A QHash has no fixed order, hence the sort before joining.
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            got << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        got.sort();
        QCOMPARE(got.join(u','), expected);
    }

    // Another workstation works on the database; the restore shuts it out, swaps the file
    // and lets it back in, where it finds the archive's rows, its lists included.
    void restoreWhileAnotherStationWorks()
    {
        TestServer& s = TestServer::instance();
        QString error;
        // Declared before the list and the alerter that use its C1, so it is destroyed after them.
        auto b = station(m_db);
        QStringList told;
        b->setFeedback({{}, [&told](const QString& text) { told << text; }, {}});
        // Short times here and for the watch, so the cut and the return are noticed well within
        // the waits below.
        b->serverAnswerMs = 1500;
        QVERIFY2(b->connectTo(s.server(), m_db, &error), qPrintable(error));
        b->watchConnection(200);
        // A list of the other workstation that follows the database's changes.
        data::DataSet partners(b->C1);
        partners.setSql(QStringLiteral("select F_C, CODE, NOM from FOURNISSEUR_CLIENT"));
        partners.setUpdateTable(QStringLiteral("FOURNISSEUR_CLIENT"));
        partners.setKeyFields({QStringLiteral("F_C"), QStringLiteral("CODE")});
        partners.setLiveRefresh(true);
        data::EventAlerter changes(b->C1, {QStringLiteral("EV_FOURNISSEUR_CLIENT")});
        connect(&changes, &data::EventAlerter::eventReceived, &partners,
                [&partners] { partners.requestRefresh(); });
        // A database event asks the list to reread; the alerter starts before the list opens, so a
        // change between the two is not missed.
        QVERIFY(changes.start());
        QVERIFY2(partners.open().ok(&error), qPrintable(error));
        // Rows as F_C:NOM, sorted, so the comparisons do not depend on the order the server
        // returns.
        auto shown = [&partners] {
            QStringList rows;
            for (int r = 0; r < partners.rowCount(); ++r)
                rows << partners.value(r, QStringLiteral("F_C")).toString() + u':' +
                            partners.value(r, QStringLiteral("NOM")).toString();
            rows.sort();
            return rows;
        };
        QVERIFY(shown().contains(QStringLiteral("F:ALPHA SARL")));

        WorkingRestore r(*m_a);
        stamp(r);
        QList<Step> order;
        QString refusal;
        bool triedDuringSwap = false;
        // A step may report several times in a row; repeats are folded so that `order` can be
        // compared with steps().
        r.progress = [&](Step step, const QString&) {
            if (order.isEmpty() || order.last() != step)
                order << step;
            // The database is shut: nobody gets in.
            if (step == Step::Swap && !triedDuringSwap) {
                // One attempt is enough, made from inside the callback while the restore waits.
                // Getting in clears `refusal`, and the check for "shutdown" then fails.
                triedDuringSwap = true;
                if (auto c = s.connect(m_db, &refusal))
                    refusal.clear();
            }
        };
        WorkingRestore::Outcome outcome;
        QVERIFY2(r.run(m_archive, &error, &outcome), qPrintable(error));
        QCOMPARE(order, WorkingRestore::steps());
        QVERIFY2(refusal.contains(QLatin1String("shutdown")), qPrintable(refusal));

        // The working name opens the archive's rows; the replaced file is kept aside, shut.
        QCOMPARE(rowDigest(m_db, false), m_archiveDigest);
        QCOMPARE(outcome.safetyZip, QStringLiteral("SECURITE__2025-04-20__09-00.zip"));
        QVERIFY(archiveFiles().contains(outcome.safetyZip));
        QVERIFY(outcome.keptAs.startsWith(m_db + WorkingRestore::kKeptSuffix));
        QVERIFY(QFileInfo(outcome.keptAs).isFile());
        QString kept;
        QVERIFY(!s.connect(outcome.keptAs, &kept));
        QVERIFY2(kept.contains(QLatin1String("shutdown")), qPrintable(kept));
        // The backups' journal is the replaced database's: it lists the safety backup, which
        // the archive's own journal could not.
        {
            const auto c = s.connect(m_db, &error);
            QVERIFY2(c, qPrintable(error));
            // Looks for the name with and without ".zip" and wants one row in total, whichever
            // form the journal holds.
            QCOMPARE(c->scalar(QStringLiteral("select count(*) from SAUVEGARDE where NOM in "
                                              "(:Z, :B) and RESULTAT='OK'"),
                               {{QStringLiteral("Z"), outcome.safetyZip},
                                {QStringLiteral("B"), outcome.safetyZip.chopped(4)}})
                         ->toInt(),
                     1);
        }
        // ALPHA and BETA, and the single operation: the partner added by init() and operation 2
        // came after the archive.
        QCOMPARE(outcome.rows.value(QStringLiteral("FOURNISSEUR_CLIENT")), 2);
        QCOMPARE(outcome.rows.value(QStringLiteral("OPERATION")), 1);
        QVERIFY(m_a->C1->isOpen());
        QCOMPARE(m_a->C1->database(), m_db);
        QCOMPARE(plainCopies(), QStringList());

        // The other workstation comes back by itself, told once why it was cut off, and its
        // list shows the archive's rows.
        QTRY_VERIFY_WITH_TIMEOUT(
            !b->connectionLost() && b->C1->isOpen() && b->C1->unreachable().isEmpty(), 20000);
        // The macro runs the event loop while it waits; the other workstation's timers and events
        // need that to act.
        QTRY_COMPARE_WITH_TIMEOUT(shown(), (QStringList{"C:BETA", "F:ALPHA"}), 10000);
        // Both messages must come once: reconnecting in several tries must not repeat them.
        QTRY_VERIFY_WITH_TIMEOUT(told.filter(QStringLiteral("rétablie")).size() == 1, 10000);
        QCOMPARE(told.count(TData1::restoreAnnouncement()), 1);
        QCOMPARE(b->C1
                     ->scalar(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where F_C='F' "
                                             "and CODE=1"))
                     ->toString(),
                 QStringLiteral("ALPHA"));
        // A change made there now reaches this workstation's list through the log as usual.
        sql(m_db, QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('C', 2, "
                                 "'DELTA')"));
        // Shows that the alerter listens to the new file as well, not just that the list was
        // reread once.
        QTRY_COMPARE_WITH_TIMEOUT(shown(), (QStringList{"C:BETA", "C:DELTA", "F:ALPHA"}), 10000);
        b->watchConnection(0);
    }

    // A failure at any step leaves the database as it was, online, and names the step.
    void failureAtEachStepLeavesTheWorkingDatabase_data()
    {
        QTest::addColumn<Step>("step");
        // The rows come from steps(), so a step added there is tested without a change here.
        for (const Step s : WorkingRestore::steps())
            QTest::newRow(qPrintable(WorkingRestore::stepName(s))) << s;
    }
    void failureAtEachStepLeavesTheWorkingDatabase()
    {
        QFETCH(Step, step);
        // `true` takes in the change log, left out of the archive's digest: a failed restore must
        // not show there either.
        const QString before = rowDigest(m_db, true);
        QVERIFY(!before.isEmpty());
        const QStringList besideBefore = restoreLeftovers(m_db);
        WorkingRestore r(*m_a);
        stamp(r);
        QList<Step> ran;
        // Asked at each step: an empty answer lets it go on, a text makes it fail with that
        // message.
        r.injectFailure = [&](Step s) {
            ran << s;
            return s == step ? QStringLiteral("panne simulée") : QString();
        };
        QString error;
        QVERIFY(!r.run(m_archive, &error));
        // No step was begun after the failing one.
        QCOMPARE(ran.last(), step);
        QVERIFY2(error.contains(QStringLiteral("« %1 »").arg(WorkingRestore::stepName(step))),
                 qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("panne simulée")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("restée telle qu'elle était")), qPrintable(error));
        QCOMPARE(rowDigest(m_db, true), before);
        QCOMPARE(restoreLeftovers(m_db), besideBefore);
        QCOMPARE(plainCopies(), QStringList());
        QVERIFY(m_a->C1->isOpen());
        QCOMPARE(m_a->C1->database(), m_db);
        // Changes no row, but the statement still has to reach the database and be accepted there.
        QVERIFY(m_a->C1->exec(QStringLiteral("update FOURNISSEUR_CLIENT set NOM=NOM where 1=0")));
    }

    // The same from what the real tools and files do.
    void toolFailuresLeaveTheWorkingDatabase_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Step>("step");
        QTest::newRow("a damaged archive") << QStringLiteral("damaged") << Step::Extract;
        QTest::newRow("gbak's figures and the rows differ")
            << QStringLiteral("figures") << Step::Check;
        QTest::newRow("gfix refuses the shutdown") << QStringLiteral("gfix") << Step::Shutdown;
        // Here the working name already holds the archive's rows when the failure comes, so the
        // exchange has to be undone.
        QTest::newRow("the kept name is taken, after the exchange")
            << QStringLiteral("kept") << Step::Swap;
    }
    void toolFailuresLeaveTheWorkingDatabase()
    {
        QFETCH(QString, fault);
        QFETCH(Step, step);
        const QString before = rowDigest(m_db, true);
        WorkingRestore r(*m_a);
        stamp(r);
        QString planted;
        QString archive = m_archive;
        if (fault == QLatin1String("damaged")) {
            // A well-formed name, so the archive is found and the failure comes when it is
            // unpacked.
            archive = QStringLiteral("Abime__2025-04-09__08-06");
            QFile zip(archiveDir() + archive + QStringLiteral(".zip"));
            QVERIFY(zip.open(QIODevice::WriteOnly));
            // A ZIP file keeps its directory at the end, so the first half lacks it.
            QFile good(archiveDir() + m_archive + QStringLiteral(".zip"));
            QVERIFY(good.open(QIODevice::ReadOnly));
            // The head of a real archive, cut short.
            zip.write(good.read(good.size() / 2));
        } else if (fault == QLatin1String("figures")) {
            // The database itself is restored correctly; only gbak's figure is altered, from 1 to
            // 4 rows, so the comparison with the counted rows must notice. The leading spaces keep
            // 11 or 21 from matching.
            m_runner->alter = [](const ToolCommand& c, ToolResult* result) {
                if (isTool(c, "gbak", "-c"))
                    result->output.replace("   1 records restored", "   4 records restored");
            };
        } else if (fault == QLatin1String("gfix")) {
            m_runner->inject = [](const ToolCommand& c) -> std::optional<ToolResult> {
                // Refuses -shut alone; other gfix calls still reach the real tool.
                if (!c.program.endsWith(QLatin1String("gfix")) ||
                    !c.arguments.contains(QLatin1String("-shut")))
                    return std::nullopt;
                ToolResult refused;
                // The tool ran and answered with an error, which is not the same as a tool that
                // could not be started.
                refused.started = true;
                refused.exitCode = 1;
                refused.output = "unsuccessful attempt to shut down\n";
                return refused;
            };
        } else {
            // The clock was fixed by stamp(), so the name the restore will want can be worked out
            // beforehand: for minute 12 it ends in 2025-04-20-091230.
            const QString when = r.clock().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
            planted = m_db + WorkingRestore::kKeptSuffix + when;
            QFile f(planted);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not to be replaced");
        }
        // Read after the planting, so the planted file belongs to what must still be there.
        const QStringList besideBefore = restoreLeftovers(m_db);
        QString error;
        QVERIFY(!r.run(archive, &error));
        QVERIFY2(error.contains(QStringLiteral("« %1 »").arg(WorkingRestore::stepName(step))),
                 qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("restée telle qu'elle était")), qPrintable(error));
        QCOMPARE(rowDigest(m_db, true), before);
        QCOMPARE(restoreLeftovers(m_db), besideBefore);
        QVERIFY(m_a->C1->isOpen());
        // The file that held the name must come through with its content. It is then removed, so
        // the folder is as the next case expects.
        if (!planted.isEmpty()) {
            QFile f(planted);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("not to be replaced"));
            QVERIFY(QFile::remove(planted));
        }
    }

    // The headless tool on a server whose program cannot start: the working database is
    // gone, the command makes it from the archive; --newest takes the newest dated backup.
    void headlessCommand_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("server");
        // 0 for a database created, 1 for a restore refused, 2 for a command line not understood.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        const QString here = TestServer::instance().server();
        QTest::newRow("archive by name, no database yet")
            << QStringList{QStringLiteral("Fin mois__2025-04-09__08-05")} << here << 0
            << QStringLiteral(
                   "Base de travail créée depuis l'archive Fin mois__2025-04-09__08-05.");
        QTest::newRow("newest, no database yet")
            << QStringList{QStringLiteral("--newest")} << here << 0
            << QStringLiteral("Base de travail créée depuis l'archive Soir__2025-04-09__18-00.");
        QTest::newRow("a client workstation")
            << QStringList{QStringLiteral("--newest")} << QStringLiteral("192.0.2.10") << 1
            << QStringLiteral("sur le serveur lui-même");
        QTest::newRow("no archive named") << QStringList{} << here << 2 << QStringLiteral("usage");
        QTest::newRow("a name and --newest")
            << QStringList{QStringLiteral("X"), QStringLiteral("--newest")} << here << 2
            << QStringLiteral("usage");
        QTest::newRow("an unknown option")
            << QStringList{QStringLiteral("X"), QStringLiteral("--force")} << here << 2
            << QStringLiteral("usage");
    }
    void headlessCommand()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, server);
        QFETCH(int, status);
        QFETCH(QString, said);
        // A new folder for each row, so no archive or configuration is left from the one before.
        QTemporaryDir prog;
        InstallLayout layout;
        QString db, laterDigest;
        lostServer(prog.path(), server, &layout, &db, &laterDigest);
        // A failed QVERIFY in lostServer() returns from that function alone, so the case has to
        // stop by itself.
        if (QTest::currentTestFailed())
            return;

        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        QCOMPARE(runRestoreCommand(args, layout, out, err), status);
        QVERIFY2((outText + errText).contains(said), qPrintable(outText + errText));
        // A refused command must leave no file under the database's name.
        if (status != 0) {
            QVERIFY(!QFileInfo::exists(db));
            return;
        }
        QVERIFY2(errText.isEmpty(), qPrintable(errText));
        const bool newest = args.contains(QLatin1String("--newest"));
        QCOMPARE(rowDigest(db, false), newest ? laterDigest : m_archiveDigest);
        // Nothing to keep, back up or shut down: those steps are not run.
        QVERIFY(!outText.contains(WorkingRestore::stepName(Step::SafetyBackup)));
        QVERIFY(!outText.contains(WorkingRestore::stepName(Step::Shutdown)));
        for (const Step st : {Step::Extract, Step::Restore, Step::Check, Step::Swap, Step::Online})
            QVERIFY2(outText.contains(WorkingRestore::stepName(st)), qPrintable(outText));
        QCOMPARE(restoreLeftovers(db), QStringList());
        QVERIFY(QFile::remove(db));
    }

    // The headless tool itself hands "restore" to the same command.
    void theToolRestores()
    {
        QTemporaryDir prog;
        InstallLayout layout;
        QString db, laterDigest;
        lostServer(prog.path(), TestServer::instance().server(), &layout, &db, &laterDigest);
        if (QTest::currentTestFailed())
            return;
        QProcess tool;
        // Errors join the output, so a failure shows them in `said`.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        // A separate process this time: the option gives the folder, and the tool works out the
        // layout that the case above passed as an object.
        tool.start(QStringLiteral(ORVA_BACKUP_TOOL),
                   {QStringLiteral("restore"), QStringLiteral("--newest"),
                    QStringLiteral("--layout-from"), prog.path()});
        QVERIFY(tool.waitForFinished(300000));
        const QString said = QString::fromUtf8(tool.readAll());
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY2(said.contains(QStringLiteral("Base de travail créée depuis l'archive "
                                              "Soir__2025-04-09__18-00.")),
                 qPrintable(said));
        QCOMPARE(rowDigest(db, false), laterDigest);
        QVERIFY(QFile::remove(db));
    }
};

ORVA_TEST_MAIN(TestWorkingRestore)
#include "tst_working_restore.moc"
