/*
 * Runs TData1 against databases made on a real server and checks what a connect sets up, what it
 * adds to older databases and how it recovers from a lost connection. Changes are made through a
 * second connection, and the cases wait for the server's events to bring them into TData1's own
 * data sets. Most cases share one database and its user rows, so rows left by one case are seen by
 * those that follow, which Qt Test runs in declaration order. The two upgrade cases build
 * databases of their own, since they drop objects or count them.
 */
#include "AppSettings.h"
#include "BackupRecord.h"
#include "Connection.h"
#include "DataSet.h"
#include "EventAlerter.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace orva;
using orva::test::TestServer;

namespace {

// Takes the place of the status strip and keeps the last text set, so a case can read what the
// user would see without a window.
struct FakeStatus : StatusView {
    QString server, database, user;
    QStringList users;
    void setServerText(const QString& t) override { server = t; }
    void setDatabaseText(const QString& t) override { database = t; }
    void setUserText(const QString& t) override
    {
        user = t;
        users << t;
    }
};

} // namespace

class TestData1 : public QObject {
    Q_OBJECT

    QString path;
    // Opened straight from TestServer, not through a TData1, so what it writes reaches the TData1
    // under test through the database and its events alone.
    std::unique_ptr<data::Connection> other; // another workstation

private slots:
    void init() { orva::test::failOnWarnings(); }

    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("data1"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        other = TestServer::instance().connect(path, &error);
        QVERIFY2(other, qPrintable(error));
        // Inserted before 'Bob' on purpose: a user list in insertion order would start with zed,
        // one sorted by name starts with Bob.
        QVERIFY(
            other->exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('zed')")));
        QVERIFY(
            other->exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('Bob')")));
        // connectTo takes no password argument; it depends on the saved settings, as the wrong
        // password case shows, so they are put in place before the first TData1 connects.
        TestServer::instance().useTestSettings();
    }

    void afterConnectShowsServerDatabaseAndFirstUser()
    {
        FakeStatus status;
        TData1 data1;
        data1.setStatusView(&status);
        QString error;
        QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error), qPrintable(error));
        QCOMPARE(status.server, TestServer::instance().server());
        QCOMPARE(status.database, path);
        QCOMPARE(status.user, QStringLiteral("Bob")); // first by name
        QCOMPARE(data1.currentUser(), QStringLiteral("Bob"));
        QVERIFY(data1.IDENTITE->isOpen());
        QVERIFY(data1.UTILISATEUR->isOpen());
        // The rights set stays closed after a connect although its alerter, checked below, is
        // already listening; the case on shared sets relies on that state.
        QVERIFY(!data1.UTILISATEUR_TACHE->isOpen());
        QVERIFY(data1.EV_IDENTITE->isActive());
        QVERIFY(data1.EV_UTILISATEUR->isActive());
        QVERIFY(data1.EV_UTILISATEUR_TACHE->isActive());

        // The user row follows moves, and the status strip shows it.
        QVERIFY(data1.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("zed")));
        // Read straight after locate, with no event loop in between: the status text has to follow
        // the move synchronously.
        QCOMPARE(status.user, QStringLiteral("zed"));
    }

    // A database made before the change log gets it on connect, the same triggers as the
    // empty database's, once: connecting again changes nothing. migrate() stops early on
    // such a database (REMISE exists), so the log must come from its own step.
    void changeLogAddedToOlderDatabases()
    {
        QString error;
        const QString older =
            TestServer::instance().createDatabase(QStringLiteral("data1_older"), true, &error);
        QVERIFY2(!older.isEmpty(), qPrintable(error));
        auto c = TestServer::instance().connect(older, &error);
        QVERIFY2(c, qPrintable(error));
        QVERIFY(c->exec(QStringLiteral("Alter TABLE OPERATION  ADD REMISE DOUBLE PRECISION")));
        // Gives one string per trigger, its name then its source, in name order, so two lists can
        // be compared whole. Names are trimmed because the system table pads them, and
        // simplified() folds white space so that layout alone makes no difference.
        auto triggers = [&] {
            QStringList out;
            QSqlQuery q(c->db());
            q.exec(QStringLiteral("select trim(RDB$TRIGGER_NAME), RDB$TRIGGER_SOURCE from "
                                  "RDB$TRIGGERS where RDB$TRIGGER_NAME starting with 'CL_' "
                                  "order by 1"));
            while (q.next())
                out << q.value(0).toString() + u' ' + q.value(1).toString().simplified();
            return out;
        };
        const QStringList empty = triggers();
        // One trigger per tracked table. This also proves that the reference list is not empty
        // before it serves as the expected value below.
        QCOMPARE(empty.size(), TData1::trackedTables().size());
        // Triggers go first, then the table, then the sequence: Firebird refuses to drop an object
        // that another one still depends on.
        for (const auto& t : TData1::trackedTables())
            QVERIFY(c->exec(QStringLiteral("drop trigger CL_") + t.name));
        QVERIFY(c->exec(QStringLiteral("drop table CHANGE_LOG")));
        QVERIFY(c->exec(QStringLiteral("drop sequence CHANGE_LOG_SEQ")));
        QVERIFY(triggers().isEmpty());
        // Closed while TData1 changes the schema, so this connection keeps nothing in use there;
        // it is opened again afterwards to look at the result.
        c->close();

        // The first pass has to create the log, the second finds it in place. The TData1 lives
        // inside the loop, so the second pass starts from a new object.
        for (int connect = 0; connect < 2; ++connect) {
            TData1 data1;
            QVERIFY2(data1.connectTo(TestServer::instance().server(), older, &error),
                     qPrintable(error));
            QVERIFY(!data1.migrate()); // the REMISE step stops at once here
            // connectTo has already added the log by now, so this checks that the step also
            // succeeds when there is nothing left to add.
            QVERIFY(data1.migrateChangeLog());
        }
        QVERIFY2(c->open().ok(&error), qPrintable(error));
        QCOMPARE(triggers(), empty);
        QVERIFY(
            c->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE) values ('C', 9)")));
        // The insert above, with F_C 'C' and CODE 9, gives table name, K1 and K2 joined as
        // FOURNISSEUR_CLIENT + C + 9. In SQL a null part would make the whole text null, so the
        // match also shows that the three columns are filled.
        QCOMPARE(
            c->scalar(QStringLiteral("select TABLE_NAME || K1 || K2 from CHANGE_LOG"))->toString(),
            QStringLiteral("FOURNISSEUR_CLIENTC9"));
    }

    // The backup journal, its lock and its event come with the first connect of a database
    // made before them; the next connect keeps what it holds.
    void backupJournalAddedOnConnect()
    {
        QString error;
        const QString older =
            TestServer::instance().createDatabase(QStringLiteral("data1_journal"), true, &error);
        QVERIFY2(!older.isEmpty(), qPrintable(error));
        for (int connect = 0; connect < 2; ++connect) {
            TData1 data1;
            QVERIFY2(data1.connectTo(TestServer::instance().server(), older, &error),
                     qPrintable(error));
            QCOMPARE(data1.C1
                         ->scalar(QStringLiteral(
                             "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME in "
                             "('SAUVEGARDE', 'SAUVEGARDE_VERROU')"))
                         ->toInt(),
                     2);
            QCOMPARE(data1.C1
                         ->scalar(QStringLiteral("select count(*) from RDB$TRIGGERS where "
                                                 "RDB$TRIGGER_NAME = 'EV_SAUVEGARDE'"))
                         ->toInt(),
                     1);
            // Written on the first pass only, so the second connect meets a journal that already
            // holds an entry and must leave it there.
            if (connect == 0) {
                BackupRecord::Entry e;
                e.name = QStringLiteral("Fin mois__2025-04-09__08-05.zip");
                e.started = QDateTime(QDate(2025, 4, 9), QTime(8, 5));
                QVERIFY2(BackupRecord(*data1.C1).begin(&e, &error), qPrintable(error));
            }
        }
        auto c = TestServer::instance().connect(older, &error);
        QVERIFY2(c, qPrintable(error));
        QCOMPARE(c->scalar(QStringLiteral("select NOM from SAUVEGARDE"))->toString(),
                 QStringLiteral("Fin mois__2025-04-09__08-05.zip"));
        // Two connects have run by now; a lock row added again by the second would make this 2.
        QCOMPARE(c->scalar(QStringLiteral("select count(*) from SAUVEGARDE_VERROU"))->toInt(), 1);
    }

    void wrongPasswordFailsWithTheClientsMessage()
    {
        AppSettings s = AppSettings::load();
        // The settings are saved, not just held in memory, so the good password is kept here and
        // written back at the end for the cases that follow.
        const QString good = s.adminPassword;
        s.adminPassword = QStringLiteral("not-the-password");
        QVERIFY(s.save());
        TData1 data1;
        QString error;
        QVERIFY(!data1.connectTo(TestServer::instance().server(), path, &error));
        QVERIFY2(error.contains(QLatin1String("password"), Qt::CaseInsensitive), qPrintable(error));
        // The message has two parts: the program's own sentence on the first line, then the
        // client's text, in which the word "password" is looked for above.
        QVERIFY2(error.startsWith(QStringLiteral("La connexion à la base de données a échoué.\n")),
                 qPrintable(error));
        s.adminPassword = good;
        QVERIFY(s.save());
    }

    void changesOnAnotherWorkstationRefreshTheSharedSets()
    {
        TData1 data1;
        QString error;
        QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error), qPrintable(error));
        const int users = data1.UTILISATEUR->rowCount();
        // Stands on zed before the insert because Anna sorts ahead of it: with Bob and zed loaded,
        // zed moves from the second row to the third. A refresh that kept the row number would
        // land on Bob.
        QVERIFY(data1.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("zed")));

        QVERIFY(
            other->exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('Anna')")));
        QTRY_COMPARE_WITH_TIMEOUT(data1.UTILISATEUR->rowCount(), users + 1, 5000);
        QCOMPARE(data1.currentUser(), QStringLiteral("zed")); // kept by key

        QVERIFY(other->exec(QStringLiteral("insert into IDENTITE (ENTREPRISE) values ('SARL A')")));
        QTRY_COMPARE_WITH_TIMEOUT(data1.IDENTITE->rowCount(), 1, 5000);
        // An update leaves the row count at 1, so the refresh is recognised by the value instead.
        QVERIFY(other->exec(QStringLiteral("update IDENTITE set ADRESSE='Rue 1'")));
        QTRY_COMPARE_WITH_TIMEOUT(data1.IDENTITE->value(QStringLiteral("ADRESSE")).toString(),
                                  QStringLiteral("Rue 1"), 5000);

        // A rights change while the rights set is closed changes nothing and reports nothing.
        QSignalSpy heard(data1.EV_UTILISATEUR_TACHE, &data::EventAlerter::eventReceived);
        QVERIFY(other->exec(QStringLiteral("insert into UTILISATEUR_TACHE values "
                                           "('zed', 'B_Achat', 1)")));
        QVERIFY(heard.wait(5000));
        QVERIFY(!data1.UTILISATEUR_TACHE->isOpen());

        // While it is open, it follows.
        QVERIFY(data1.UTILISATEUR_TACHE->open());
        // The row inserted while the set was closed is read by open() itself, not by an event.
        QCOMPARE(data1.UTILISATEUR_TACHE->rowCount(), 1);
        QVERIFY(other->exec(QStringLiteral("insert into UTILISATEUR_TACHE values "
                                           "('zed', 'B_Vente', 0)")));
        QTRY_COMPARE_WITH_TIMEOUT(data1.UTILISATEUR_TACHE->rowCount(), 2, 5000);
        // Anna would sort before Bob, and the reconnect case expects Bob as the first user.
        QVERIFY(other->exec(QStringLiteral("delete from UTILISATEUR where UTILISATEUR='Anna'")));
        QVERIFY(other->exec(QStringLiteral("delete from IDENTITE")));
    }

    void reconnectRunsTheAfterConnectWorkAgain()
    {
        FakeStatus status;
        TData1 data1;
        data1.setStatusView(&status);
        QString error;
        QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error), qPrintable(error));
        // Moves off the first user, so that Bob showing after the reconnect proves the
        // after-connect work ran and is not a leftover text.
        QVERIFY(data1.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("zed")));
        data1.C1->close();
        QVERIFY(!data1.IDENTITE->isOpen());
        QVERIFY(!data1.EV_IDENTITE->isActive());
        QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error), qPrintable(error));
        QCOMPARE(status.user, QStringLiteral("Bob"));
        QVERIFY(data1.EV_IDENTITE->isActive());
        // Still listening after the reconnect.
        QVERIFY(
            other->exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('Carl')")));
        // The locate is tried again at each poll and fails until the event has refreshed the set
        // with the new row.
        QTRY_VERIFY_WITH_TIMEOUT(
            data1.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("Carl")), 5000);
    }

    // The server drops this station's attachment while the network is fine (an
    // administrator, or its dead-peer detection after a cut): the first statement that
    // meets it tells the loss, C1 refuses at once from then on, and the watch reconnects as
    // soon as the server answers.
    void attachmentDroppedByTheServerIsToldAndRestored()
    {
        FakeStatus status;
        TData1 data1;
        data1.setStatusView(&status);
        QStringList said;
        data1.setFeedback({{}, [&](const QString& text) { said << text; }, {}});
        QString error;
        QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error), qPrintable(error));
        // Without a logged-in user a reconnect goes back to the first by name, as the case above
        // shows; with zed set here, the restored connection must come back to zed.
        data1.setLoggedInUser(QStringLiteral("zed"));
        data1.watchConnection(500);
        // The server's number for this attachment serves twice: to pick the one to drop, and at
        // the end to tell the new attachment from the old.
        const auto mine =
            data1.C1->scalar(QStringLiteral("select current_connection from rdb$database"));
        QVERIFY(mine);
        // Deleting a row of mon$attachments makes Firebird end that attachment; the client side is
        // not told, so C1 still believes it is connected.
        QVERIFY(other->exec(QStringLiteral("delete from mon$attachments where "
                                           "mon$attachment_id = :A"),
                            {{QStringLiteral("A"), *mine}}));
        // The statement that finds the connection gone says so, by its kind and its words.
        const auto lost = data1.C1->scalar(QStringLiteral("select 1 from rdb$database"));
        QVERIFY(!lost);
        QCOMPARE(lost.kind(), data::Failure::ConnectionLost);
        QVERIFY(!lost.message().isEmpty());
        // Exactly two messages, the loss and then the return. The wait also runs the event loop,
        // which the reconnection needs.
        QTRY_COMPARE(said.size(), 2);
        QVERIFY2(said.at(0).startsWith(QStringLiteral("La connexion au serveur %1 est perdue.\n")
                                           .arg(TestServer::instance().server())),
                 qPrintable(said.at(0)));
        QCOMPARE(said.at(1), QStringLiteral("La connexion au serveur %1 est rétablie.")
                                 .arg(TestServer::instance().server()));
        QVERIFY(!data1.connectionLost());
        QCOMPARE(data1.currentUser(), QStringLiteral("zed"));
        QCOMPARE(status.server, TestServer::instance().server());
        // A different number proves that a new attachment was made.
        QVERIFY(data1.C1->scalar(QStringLiteral("select current_connection from rdb$database"))
                    ->toLongLong() != mine->toLongLong());
        data1.watchConnection(0);
    }
};

ORVA_TEST_GUILESS_MAIN(TestData1)
#include "tst_data1.moc"
