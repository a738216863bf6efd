/*
 * Tests the backup journal, the two status lines drawn from it, the lock between backups, and the
 * table figures used to compare a database with its restored copy. The journal and lock tests
 * share one Firebird database, created before the first test, and each opens its own connections
 * to it. Journal rows go through begin, then finish, and are read back as entries or condensed
 * into a summary. The status line and difference tests are data-driven and work on values built in
 * memory. The figures test creates a database of its own, because it expects an exact list of
 * tables.
 */
#include "BackupProof.h"
#include "BackupRecord.h"
#include "Connection.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

using namespace orva;
using orva::test::TestServer;

// Qt Test stores data columns as QVariant, so both types need this declaration before addColumn
// and QFETCH can use them. The macro specialises a Qt template and therefore has to stand outside
// any namespace.
Q_DECLARE_METATYPE(orva::BackupRecord::Summary)
Q_DECLARE_METATYPE(orva::proof::Figures)

namespace {

// Leaving out sums describes a table that has rows but no amount column, such as UTILISATEUR
// further down.
proof::TableFigures table(qint64 rows, QMap<QString, QString> sums = {})
{
    proof::TableFigures f;
    f.rows = rows;
    f.sums = std::move(sums);
    return f;
}

// Builds a local time in April 2025 with zero seconds, so at(9, 21, 30) is 9 April at 21:30.
// Expected values can then be compared exactly.
QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 4, day), QTime(hour, minute));
}

// Sets only what is known when a backup starts. The id, end time, step, message and copy fields
// keep their defaults until a test or the journal fills them.
BackupRecord::Entry entry(const QString& name, backup::Kind kind, const QDateTime& started,
                          const QString& result)
{
    BackupRecord::Entry e;
    e.name = name;
    e.kind = kind;
    e.started = started;
    e.result = result;
    e.host = QStringLiteral("serveur");
    e.user = QStringLiteral("orva-backup");
    return e;
}

} // namespace

// The test functions share m_db and the rows in it, so those that write journal rows delete them
// before they end.
class TestBackupRecord : public QObject {
    Q_OBJECT

    QString m_db;

    // Opens a new connection on each call, which lets one test act as two separate clients.
    // Returns null after logging the error, so callers check the pointer before using it.
    std::unique_ptr<data::Connection> connect()
    {
        QString error;
        auto c = TestServer::instance().connect(m_db, &error);
        if (!c)
            qWarning() << error;
        return c;
    }

private slots:
    // Qt Test calls this before each test function and each data row, but only after initTestCase
    // has run.
    void init() { orva::test::failOnWarnings(); }

    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        m_db = TestServer::instance().createDatabase(QStringLiteral("journal"), true, &error);
        // An empty name means the creation failed. A failure here makes Qt Test skip the test
        // functions, none of which then runs without its database.
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
    }

    // Every connect runs the installation: the second and later ones change nothing.
    void theJournalIsInstalledOnceAndKeepsItsRows()
    {
        auto c = connect();
        QVERIFY(c);
        QString error;
        QVERIFY2(BackupRecord::install(*c, &error), qPrintable(error));
        BackupRecord journal(*c);
        BackupRecord::Entry e = entry(QStringLiteral("AUTO__2025-04-09__21-30.zip"),
                                      backup::Kind::Auto, at(9, 21, 30), BackupRecord::kRunning);
        QVERIFY2(journal.begin(&e, &error), qPrintable(error));
        // begin writes the new row's id back into the entry, which is why it takes a pointer.
        QVERIFY(e.id > 0);
        // The name changes between begin and finish, yet a single row carrying the new name is
        // expected below. finish must therefore update the row that begin created, not search for
        // it by name.
        e.name = QStringLiteral("AUTO__2025-04-09__21-30.ECHEC.zip");
        e.finished = at(9, 21, 34);
        e.result = BackupRecord::kFailed;
        e.step = QStringLiteral("Restauration d'essai");
        e.message = QString(5000, u'é'); // longer than the column: cut, not refused
        e.copy = BackupRecord::kFailed;
        e.copyDate = at(9, 21, 35);
        e.copyMessage = QStringLiteral("disque absent");
        QVERIFY2(journal.finish(e, &error), qPrintable(error));

        // Firebird shows a connection only what others have committed, so reading through a second
        // one proves that begin and finish commit their work.
        auto other = connect();
        QVERIFY2(BackupRecord::install(*other, &error), qPrintable(error));
        QList<BackupRecord::Entry> rows;
        QVERIFY2(BackupRecord(*other).entries(&rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), 1);
        const BackupRecord::Entry& r = rows.first();
        QCOMPARE(r.id, e.id);
        QCOMPARE(r.name, e.name);
        QCOMPARE(r.kind, backup::Kind::Auto);
        QCOMPARE(r.started, e.started);
        QCOMPARE(r.finished, e.finished);
        QCOMPARE(r.result, BackupRecord::kFailed);
        QCOMPARE(r.step, e.step);
        // The limit counts characters, not bytes: 4000 of the 5000 are kept, although each é takes
        // two bytes in UTF-8.
        QCOMPARE(r.message, QString(4000, u'é'));
        QCOMPARE(r.copy, BackupRecord::kFailed);
        QCOMPARE(r.copyDate, e.copyDate);
        QCOMPARE(r.copyMessage, e.copyMessage);
        QCOMPARE(r.host, QStringLiteral("serveur"));
        QCOMPARE(r.user, QStringLiteral("orva-backup"));
        QVERIFY(!r.removed.isValid());

        // The row is found by its final name, the one given to finish. Until this call its removal
        // date is invalid.
        QVERIFY2(BackupRecord(*other).markRemoved(e.name, at(20, 3), &error), qPrintable(error));
        QVERIFY(BackupRecord(*other).entries(&rows, &error));
        QCOMPARE(rows.first().removed, at(20, 3));
        QVERIFY(c->exec(QStringLiteral("delete from SAUVEGARDE")));
    }

    void theSummaryReadsTheNewestOfEach()
    {
        auto c = connect();
        QVERIFY(c && BackupRecord::install(*c));
        // A failed check leaves a test function at once, before its closing delete, so rows from
        // an earlier test may still be here.
        QVERIFY(c->exec(QStringLiteral("delete from SAUVEGARDE")));
        BackupRecord journal(*c);
        QString error;
        BackupRecord::Summary s;
        // An empty journal is not an error: the call succeeds and leaves the dates invalid.
        QVERIFY2(journal.summary(&s, &error), qPrintable(error));
        QVERIFY(!s.lastGood.isValid() && !s.lastRun.isValid() && !s.lastCopy.isValid());

        // Records one complete run that ends 120 seconds after its start. If a copy result is
        // given, the copy is dated 180 seconds after the start; otherwise its result stays empty
        // and its date invalid.
        const auto add = [&](const QString& name, const QDateTime& start, const QString& result,
                             const QString& copy = {}) {
            BackupRecord::Entry e = entry(name, backup::Kind::Auto, start, result);
            QVERIFY(journal.begin(&e, &error));
            e.finished = start.addSecs(120);
            if (result == BackupRecord::kFailed)
                e.step = QStringLiteral("Comparaison");
            e.copy = copy;
            if (!copy.isEmpty())
                e.copyDate = start.addSecs(180);
            QVERIFY(journal.finish(e, &error));
        };
        add(QStringLiteral("AUTO__2025-04-07__21-30.zip"), at(7, 21, 30), BackupRecord::kOk,
            BackupRecord::kOk);
        add(QStringLiteral("AUTO__2025-04-08__21-30.zip"), at(8, 21, 30), BackupRecord::kOk,
            BackupRecord::kFailed);
        add(QStringLiteral("AUTO__2025-04-09__21-30.ECHEC.zip"), at(9, 21, 30),
            BackupRecord::kFailed);
        // Still running (or died): no result yet, so not the latest one.
        BackupRecord::Entry running =
            entry(QStringLiteral("AUTO__2025-04-10__21-30.zip"), backup::Kind::Auto, at(10, 21, 30),
                  BackupRecord::kRunning);
        QVERIFY(journal.begin(&running, &error));

        QVERIFY2(journal.summary(&s, &error), qPrintable(error));
        // Each value comes from a different row. The last good backup is the one of 8 April, dated
        // by its end (21:30 plus 120 seconds), while the last run is the failure of 9 April, dated
        // by its start.
        QCOMPARE(s.lastGood, at(8, 21, 32));
        QCOMPARE(s.lastGoodName, QStringLiteral("AUTO__2025-04-08__21-30.zip"));
        QCOMPARE(s.lastRun, at(9, 21, 30));
        QVERIFY(s.lastFailed);
        QCOMPARE(s.lastStep, QStringLiteral("Comparaison"));
        // The last successful copy is that of 7 April, at 21:30 plus 180 seconds. The last attempt
        // is the failed one of 8 April; the run of 9 April has no copy and does not count as an
        // attempt.
        QCOMPARE(s.lastCopy, at(7, 21, 33));
        QCOMPARE(s.lastCopyTry, at(8, 21, 33));
        QVERIFY(s.lastCopyFailed);
        QVERIFY(c->exec(QStringLiteral("delete from SAUVEGARDE")));
    }

    void theHomeTabLines_data()
    {
        // Every row below must stream its values in this order and with these types. String
        // literals are accepted for the QString columns.
        QTest::addColumn<BackupRecord::Summary>("summary");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("backupText");
        QTest::addColumn<bool>("backupRed");
        QTest::addColumn<QString>("copyText");
        QTest::addColumn<bool>("copyRed");
        const QDateTime now = at(11, 9, 0);

        // With no success on record, both lines raise the alarm even though nothing has failed.
        QTest::newRow("none ever") << BackupRecord::Summary() << now << "Aucune sauvegarde vérifiée"
                                   << true << "Aucune copie hors du serveur" << true;
        BackupRecord::Summary fresh;
        fresh.lastGood = at(10, 21, 34);
        fresh.lastRun = at(10, 21, 30);
        fresh.lastCopy = at(10, 21, 35);
        fresh.lastCopyTry = at(10, 21, 35);
        QTest::newRow("last night")
            << fresh << now << "Dernière sauvegarde vérifiée : 10/04/2025 21:34" << false
            << "Dernière copie hors du serveur : 10/04/2025 21:35" << false;
        // The limit itself is still accepted: the backup is exactly 48 hours old and the copy one
        // minute less.
        QTest::newRow("two days to the minute")
            << fresh << at(12, 21, 34) << "Dernière sauvegarde vérifiée : 10/04/2025 21:34" << false
            << "Dernière copie hors du serveur : 10/04/2025 "
               "21:35"
            << false;
        // Now the backup is 48 hours and 2 minutes old and the copy 48 hours and 1 minute, so both
        // are past the limit and turn red.
        QTest::newRow("two days and a minute")
            << fresh << at(12, 21, 36) << "Dernière sauvegarde vérifiée : 10/04/2025 21:34" << true
            << "Dernière copie hors du serveur : 10/04/2025 21:35" << true;
        // The good backup is under 12 hours old, so the red comes from the later failure alone.
        // The copy line does not react to it.
        BackupRecord::Summary failed = fresh;
        failed.lastRun = at(11, 3, 0);
        failed.lastFailed = true;
        failed.lastStep = QStringLiteral("Restauration d'essai");
        QTest::newRow("the latest failed")
            << failed << now
            << "Dernière sauvegarde vérifiée : 10/04/2025 21:34 — la dernière a échoué le "
               "11/04/2025 03:00 (étape « Restauration d'essai »)"
            << true << "Dernière copie hors du serveur : 10/04/2025 21:35" << false;
        // At 35 hours and 25 minutes the last good copy is within the limit, so only the failure
        // makes the line red. The failure date shown is lastCopyTry, inherited from fresh.
        BackupRecord::Summary copyFailed = fresh;
        copyFailed.lastCopy = at(9, 21, 35);
        copyFailed.lastCopyFailed = true;
        QTest::newRow("the latest copy failed")
            << copyFailed << now << "Dernière sauvegarde vérifiée : 10/04/2025 21:34" << false
            << "Dernière copie hors du serveur : 09/04/2025 21:35 — la dernière a échoué le "
               "10/04/2025 21:35"
            << true;
    }
    void theHomeTabLines()
    {
        QFETCH(BackupRecord::Summary, summary);
        QFETCH(QDateTime, now);
        QFETCH(QString, backupText);
        QFETCH(bool, backupRed);
        QFETCH(QString, copyText);
        QFETCH(bool, copyRed);
        // The current time is passed in, so the age limits can be tested to the minute whatever
        // the real clock says.
        const BackupStatusLine b = backupStatusLine(summary, now);
        QCOMPARE(b.text, backupText);
        QCOMPARE(b.alarm, backupRed);
        const BackupStatusLine c = copyStatusLine(summary, now);
        QCOMPARE(c.text, copyText);
        QCOMPARE(c.alarm, copyRed);
    }

    // Two workstations (two attachments) and a process that dies holding the lock.
    void theLockIsTheServers()
    {
        auto c = connect();
        QVERIFY(c && BackupRecord::install(*c));
        // The lock is given connection settings rather than the open connection, so each
        // BackupLock can be taken as a separate client.
        const data::Connection::Settings s = c->settings();
        BackupLock first, second;
        QString error;
        QCOMPARE(first.take(s, &error), BackupLock::Result::Taken);
        QCOMPARE(second.take(s, &error), BackupLock::Result::Busy);
        QCOMPARE(error, BackupLock::kBusy);
        first.release();
        QCOMPARE(second.take(s, &error), BackupLock::Result::Taken);
        second.release();

        // isql updates the row and is killed before it commits.
        QProcess holder;
        holder.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Firebird's tools read the user and password from these two variables when the command
        // line gives none.
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), TestServer::instance().password());
        holder.setProcessEnvironment(env);
        holder.start(QStringLiteral("isql-fb"),
                     {QStringLiteral("-q"), TestServer::instance().server() + u':' + m_db});
        QVERIFY(holder.waitForStarted());
        // Setting ID to itself changes no value but still writes a new record version, which
        // blocks other writers until the transaction ends. The write channel stays open, because
        // isql would exit at the end of its input.
        holder.write("set autoddl off;\nupdate SAUVEGARDE_VERROU set ID = ID;\n");
        BackupLock third;
        // Starts as Taken so that the check after the loop fails if Busy is never seen.
        BackupLock::Result r = BackupLock::Result::Taken;
        const QDeadlineTimer deadline(20000);
        // isql may not have run its update yet, in which case the lock can still be won here. It
        // is released at once so that isql can reach the row. qWait also runs the event loop,
        // which QProcess needs to send its buffered input.
        while (!deadline.hasExpired()) {
            r = third.take(s, &error);
            if (r == BackupLock::Result::Busy)
                break;
            third.release();
            QTest::qWait(50);
        }
        QCOMPARE(r, BackupLock::Result::Busy);
        holder.kill();
        QVERIFY(holder.waitForFinished());
        // The server has to notice the lost connection and roll back before the row is free, which
        // can take a moment after the process is gone. Hence the repeated attempts.
        const QDeadlineTimer again(20000);
        while (!again.hasExpired() && (r = third.take(s, &error)) != BackupLock::Result::Taken)
            QTest::qWait(50);
        QVERIFY2(r == BackupLock::Result::Taken, qPrintable(error));
    }

    // What the proof reads: persistent tables, their rows and their amount columns, each
    // value as cents; views, temporary tables, computed columns and the named tables out.
    void theFiguresOfADatabase()
    {
        QString error;
        // Kept apart from the journal database, whose own tables would otherwise appear in the
        // figures.
        const QString db =
            TestServer::instance().createDatabase(QStringLiteral("figures"), false, &error);
        QVERIFY2(!db.isEmpty(), qPrintable(error));
        QVERIFY2(TestServer::instance().isql(
                     db,
                     "create table T1 (A double precision, B numeric(10,3), C integer, "
                     "D computed by (A * 2), E varchar(10));\n"
                     "create table T2 (M double precision);\n"
                     "create table SKIP (S double precision);\n"
                     "create view V as select A, B from T1;\n"
                     "create global temporary table G (X double precision) on commit "
                     "preserve rows;\n"
                     "commit;\n"
                     "insert into T1 (A, B, C, E) values (1.25, 2.12, 7, 'x');\n"
                     "insert into T1 (A, B, C, E) values (0.1, -0.5, 8, 'y');\n"
                     "insert into T1 (A, B, C, E) values (0.2, 1.01, 9, 'z');\n"
                     "insert into T1 (A, B, C, E) values (null, null, 10, null);\n"
                     "insert into SKIP (S) values (5);\n"
                     "insert into G (X) values (3);\n"
                     "commit;\n",
                     &error),
                 qPrintable(error));
        auto c = TestServer::instance().connect(db, &error);
        QVERIFY2(c, qPrintable(error));
        proof::Figures f;
        QVERIFY2(proof::readFigures(*c, {QStringLiteral("SKIP")}, &f, &error), qPrintable(error));
        // 0.1 + 0.2 as doubles is 0.30000000000000004; as cents it is 0.30.
        const proof::Figures expected{
            {QStringLiteral("T1"), table(4, {{QStringLiteral("A"), QStringLiteral("1.55")},
                                             {QStringLiteral("B"), QStringLiteral("2.63")}})},
            {QStringLiteral("T2"), table(0, {{QStringLiteral("M"), QStringLiteral("0.00")}})},
        };
        // B adds up as 2.12 - 0.50 + 1.01 = 2.63. The row of nulls counts among the four rows but
        // adds nothing to the sums, the integer column C is not taken as an amount, and the empty
        // T2 gives 0.00 rather than no value.
        QCOMPARE(f, expected);
        // The totals span all tables: 4 + 0 rows, and the amount columns A, B and M.
        QCOMPARE(proof::summary(f),
                 QStringLiteral("2 tables, 4 lignes et 3 colonnes de montants identiques"));
    }

    void whatDiffers_data()
    {
        QTest::addColumn<proof::Figures>("working");
        QTest::addColumn<proof::Figures>("restored");
        QTest::addColumn<QString>("text");
        const proof::Figures base{
            {QStringLiteral("OPERATION"),
             table(1000, {{QStringLiteral("REST"), QStringLiteral("12.50")},
                          {QStringLiteral("TOTAL_TTC"), QStringLiteral("300.00")}})},
            {QStringLiteral("UTILISATEUR"), table(2)}};
        // Identical figures give an empty text, which is how a caller recognises a match.
        QTest::newRow("same") << base << base << "";
        proof::Figures fewer = base;
        fewer[QStringLiteral("OPERATION")].rows = 999;
        QTest::newRow("a row short")
            << base << fewer << "OPERATION : 1000 lignes dans la base, 999 dans la copie restaurée";
        proof::Figures sum = base;
        sum[QStringLiteral("OPERATION")].sums[QStringLiteral("REST")] = QStringLiteral("12.40");
        QTest::newRow("a sum off by ten cents")
            << base << sum
            << "OPERATION.REST : somme 12.50 dans la base, 12.40 dans la copie restaurée";
        // Tables absent from the restored copy are listed before those absent from the working
        // database, so UTILISATEUR precedes TACHE despite the alphabet. Each difference has its
        // own line, with no newline after the last.
        proof::Figures missing = base;
        missing.remove(QStringLiteral("UTILISATEUR"));
        missing[QStringLiteral("TACHE")] = table(5);
        QTest::newRow("a table missing, another more")
            << base << missing
            << "UTILISATEUR : absente de la copie restaurée\nTACHE : absente de la base";
    }
    void whatDiffers()
    {
        QFETCH(proof::Figures, working);
        QFETCH(proof::Figures, restored);
        QFETCH(QString, text);
        // The order of arguments matters: the first is reported as the database, the second as the
        // restored copy.
        QCOMPARE(proof::difference(working, restored), text);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file,
// not in a header.
ORVA_TEST_GUILESS_MAIN(TestBackupRecord)
#include "tst_backuprecord.moc"
