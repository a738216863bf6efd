// The change log is pruned off the start-up path, in bounded steps that never make another
// workstation wait: two connections for a step that gives way, and a second workstation
// (another process, tests/database/prune_station) starting, pruning and writing while this
// one prunes 100,000 old entries.
#include "ChangeLog.h"
#include "Connection.h"
#include "LogPruner.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace orva;
using namespace orva::data;
using orva::test::TestServer;

class TestChangeLogPrune : public QObject {
    Q_OBJECT

    QString m_path;
    std::unique_ptr<Connection> m_other;

    qint64 count(const QString& where)
    {
        const auto n =
            m_other->scalar(QStringLiteral("select count(*) from CHANGE_LOG where ") + where);
        [&] { QVERIFY2(n, qPrintable(n.message())); }();
        return n->toLongLong();
    }
    qint64 oldEntries()
    {
        return count(QStringLiteral("OP <> 'P' and CHANGED_AT < dateadd(-7 day to "
                                    "current_timestamp)"));
    }
    qint64 recentEntries()
    {
        return count(QStringLiteral("OP <> 'P' and CHANGED_AT >= dateadd(-7 day to "
                                    "current_timestamp)"));
    }

    // `n` entries a month old, numbered before every entry made afterwards.
    void addOldEntries(int n)
    {
        QString error;
        QVERIFY2(m_other
                     ->exec(QStringLiteral("execute block as declare i integer = 0; begin\n"
                                           "while (i < %1) do begin\n"
                                           "  insert into CHANGE_LOG (SEQ, TABLE_NAME, OP, K1, K2, "
                                           "CHANGED_AT) values (next value for CHANGE_LOG_SEQ, "
                                           "'OPERATION', 'U', 'F', mod(:i, 50) + 1, "
                                           "dateadd(-30 day to current_timestamp));\n"
                                           "  i = i + 1; end\n"
                                           "end")
                                .arg(n))
                     .ok(&error),
                 qPrintable(error));
    }

    void touchOperations(int n)
    {
        for (int i = 1; i <= n; ++i)
            QVERIFY(m_other->exec(QStringLiteral("update OPERATION set OBSERVATION = 'r' where "
                                                 "F_C = 'F' and NUM = :N"),
                                  {{QStringLiteral("N"), i}}));
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        TestServer::instance().useTestSettings();
        QString error;
        m_path = TestServer::instance().createDatabase(QStringLiteral("prune"), true, &error);
        QVERIFY2(!m_path.isEmpty(), qPrintable(error));
        m_other = TestServer::instance().connect(m_path, &error);
        QVERIFY2(m_other, qPrintable(error));
        QVERIFY(m_other->exec(QStringLiteral(
            "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, 'ALPHA')")));
        QVERIFY(m_other->exec(QStringLiteral("execute block as declare i integer = 1; begin\n"
                                             "while (i <= 50) do begin\n"
                                             "  insert into OPERATION (F_C, NUM, CODE, TOTAL_TTC, "
                                             "REST) values ('F', :i, 1, 10, 10);\n"
                                             "  i = i + 1; end\n"
                                             "end")));
    }

    void init()
    {
        orva::test::failOnWarnings();
        QVERIFY(m_other->exec(QStringLiteral("delete from CHANGE_LOG")));
    }

    // One step removes at most its share and moves the marker up; a step that meets an entry
    // another workstation holds gives way at once and changes nothing; the rest follows.
    void stepsAreBoundedAndGiveWay()
    {
        addOldEntries(5000);
        touchOperations(5);
        const qint64 recent = recentEntries();
        QCOMPARE(recent, 5);
        QString error;
        QCOMPARE(ChangeLog::pruneStep(m_other->db(), 2000, &error), ChangeLog::Pruned::More);
        QCOMPARE(oldEntries(), 3000);
        QCOMPARE(count(QStringLiteral("OP = 'P'")), 1);
        QCOMPARE(m_other->scalar(QStringLiteral("select min(SEQ) from CHANGE_LOG"))->toLongLong(),
                 m_other->scalar(QStringLiteral("select SEQ from CHANGE_LOG where OP = 'P'"))
                     ->toLongLong());

        // Another workstation holds the oldest entry left (its own pruning, say).
        auto holder = TestServer::instance().connect(m_path, &error);
        QVERIFY2(holder, qPrintable(error));
        Transaction held(*holder);
        QVERIFY2(held.begin().ok(&error), qPrintable(error));
        QVERIFY2(holder
                     ->exec(QStringLiteral("delete from CHANGE_LOG where SEQ = (select min(SEQ) "
                                           "from CHANGE_LOG where OP <> 'P')"))
                     .ok(&error),
                 qPrintable(error));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ChangeLog::pruneStep(m_other->db(), 2000, &error), ChangeLog::Pruned::Busy);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(!error.isEmpty(), "the conflict is told");
        QCOMPARE(oldEntries(), 3000);
        held.rollback();

        QCOMPARE(ChangeLog::prune(m_other->db(), 2000, &error), ChangeLog::Pruned::Done);
        QCOMPARE(oldEntries(), 0);
        QCOMPARE(recentEntries(), recent);
        QCOMPARE(count(QStringLiteral("OP = 'P'")), 1);
        // Nothing old is left: a further run reads and writes nothing.
        QCOMPARE(ChangeLog::pruneStep(m_other->db(), 2000, &error), ChangeLog::Pruned::Done);
    }

    // 100,000 old entries: this workstation's start-up does not prune them; its background
    // pruning and a second workstation's (another process, starting meanwhile and writing
    // all along) share the work; the second one's writes are never held up and never fail;
    // the log ends pruned.
    void startUpLeavesPruningToTheBackground()
    {
        addOldEntries(100000);
        touchOperations(10);
        QCOMPARE(oldEntries(), 100000);

        TData1 station;
        station.changeLogPruneDelayMs = 1000;
        QSignalSpy pruned(station.changeLogPruner(), &LogPruner::finished);
        QElapsedTimer clock;
        clock.start();
        QString error;
        QVERIFY2(station.connectTo(TestServer::instance().server(), m_path, &error),
                 qPrintable(error));
        const qint64 startUp = clock.elapsed();
        QCOMPARE(oldEntries(), 100000); // the start-up path pruned nothing
        QVERIFY2(startUp < 3000, qPrintable(QStringLiteral("start-up took %1 ms").arg(startUp)));

        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QStringLiteral(PRUNE_STATION), {TestServer::instance().server(), m_path,
                                                    QStringLiteral("8"), QStringLiteral("0")});
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(pruned.count() == 1, 180000);
        QVERIFY(other.waitForFinished(180000));
        QCOMPARE(other.exitCode(), 0);
        const QString said = QString::fromUtf8(other.readAllStandardOutput());
        auto field = [&](const QString& line, const QString& key) {
            const QRegularExpression re(
                QStringLiteral("^%1 .*\\b%2=(\\S*)").arg(QRegularExpression::escape(line), key),
                QRegularExpression::MultilineOption);
            return re.match(said).captured(1);
        };
        QCOMPARE(field(QStringLiteral("@CONNECT"), QStringLiteral("ok")), QStringLiteral("1"));
        QVERIFY2(field(QStringLiteral("@CONNECT"), QStringLiteral("ms")).toInt() < 3000,
                 qPrintable(said));
        QVERIFY2(field(QStringLiteral("@RESULT"), QStringLiteral("writes")).toInt() > 100,
                 qPrintable(said));
        QVERIFY2(field(QStringLiteral("@RESULT"), QStringLiteral("failures")) == QLatin1String("0"),
                 qPrintable(said));
        QVERIFY2(field(QStringLiteral("@RESULT"), QStringLiteral("max")).toInt() < 1000,
                 qPrintable(said));

        // Each pruning ended done, or gave way to the other; one of them finished the work.
        const auto mine = pruned.first().at(0).value<ChangeLog::Pruned>();
        const QString theirs = field(QStringLiteral("@PRUNED"), QStringLiteral("how"));
        QVERIFY2(mine == ChangeLog::Pruned::Done || mine == ChangeLog::Pruned::Busy,
                 qPrintable(pruned.first().at(1).toString()));
        QVERIFY2(theirs == QLatin1String("Done") || theirs == QLatin1String("Busy"),
                 qPrintable(said));
        QVERIFY2(mine == ChangeLog::Pruned::Done || theirs == QLatin1String("Done"),
                 qPrintable(said));
        QCOMPARE(oldEntries(), 0);
        QCOMPARE(count(QStringLiteral("OP = 'P'")), 1);
        QVERIFY(recentEntries() >= 10);
        const char* names[] = {"Done", "More", "Busy", "Failed"};
        qInfo().noquote() << "start-up" << startUp << "ms, own pruning" << names[int(mine)]
                          << "; the other station:" << said.simplified();
    }
};

ORVA_TEST_GUILESS_MAIN(TestChangeLogPrune)
#include "tst_changelog_prune.moc"
