// The server watch asks from a thread of its own and never holds the thread it lives in; a
// connection whose server is known not to answer refuses at once instead of waiting.
// (The cut cable itself, through network namespaces: tests/shell/tst_linkcut.)
#include "Connection.h"
#include "DataSet.h"
#include "PreparedQuery.h"
#include "ServerWatch.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace orva::data;
using orva::test::TestServer;

class TestServerWatch : public QObject {
    Q_OBJECT

    QString m_path;

    Connection::Settings settings(const QString& server) const
    {
        return {server, m_path, QStringLiteral("SYSDBA"), TestServer::instance().password()};
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        m_path = TestServer::instance().createDatabase(QStringLiteral("watch"), true, &error);
        QVERIFY2(!m_path.isEmpty(), qPrintable(error));
    }

    void answersWhileTheServerDoes()
    {
        ServerWatch watch;
        QSignalSpy answered(&watch, &ServerWatch::answered);
        QSignalSpy silent(&watch, &ServerWatch::silent);
        watch.start(settings(TestServer::instance().server()), 200, 2000);
        QTRY_VERIFY(answered.count() >= 3);
        QVERIFY2(silent.isEmpty(), qPrintable(silent.value(0).value(0).toString()));
    }

    // A server that takes the connection and then says nothing (a link that died under an
    // open socket looks the same from here): the time-out decides, and meanwhile this
    // thread's event loop keeps turning.
    void silentServerIsToldWithinTheTimeOut_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("accepts and says nothing") << true;
        QTest::newRow("nobody listening") << false;
    }
    void silentServerIsToldWithinTheTimeOut()
    {
        QFETCH(bool, listening);
        QTcpServer mute;
        QList<QTcpSocket*> held;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        const quint16 port = mute.serverPort();
        connect(&mute, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = mute.nextPendingConnection())
                held << s;
        });
        if (!listening)
            mute.close();

        ServerWatch watch;
        QSignalSpy answered(&watch, &ServerWatch::answered);
        QSignalSpy silent(&watch, &ServerWatch::silent);
        QElapsedTimer beat;
        qint64 longest = 0;
        QTimer heart;
        connect(&heart, &QTimer::timeout, this, [&] { longest = qMax(longest, beat.restart()); });
        beat.start();
        heart.start(10);
        QElapsedTimer clock;
        clock.start();
        watch.start(settings(QStringLiteral("127.0.0.1/%1").arg(port)), 500, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(silent.count() >= 2, 10000);
        heart.stop();
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(answered.isEmpty());
        QVERIFY2(longest < 200, qPrintable(QStringLiteral("stalled %1 ms").arg(longest)));
        if (listening)
            QCOMPARE(silent.first().first().toString(),
                     QStringLiteral("Le serveur n'a pas répondu en 1 s."));
        else
            QVERIFY(!silent.first().first().toString().isEmpty());
        watch.stop();
        qDeleteAll(held);
    }

    // Known unreachable: statements, reads, prepared queries, transactions and posts fail at
    // once with the sentence and the ConnectionLost kind, and the rows shown stay.
    void unreachableRefusesAtOnce()
    {
        QString error;
        auto c = TestServer::instance().connect(m_path, &error);
        QVERIFY2(c, qPrintable(error));
        DataSet ds(c.get());
        ds.setSql(QStringLiteral("select * from FOURNISSEUR_CLIENT"));
        ds.setUpdateTable(QStringLiteral("FOURNISSEUR_CLIENT"));
        ds.setKeyFields({QStringLiteral("F_C"), QStringLiteral("CODE")});
        QVERIFY(c->exec(QStringLiteral(
            "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, 'ALPHA')")));
        QVERIFY(ds.open());
        const QString lost = QStringLiteral("La connexion au serveur X est perdue.");
        c->setUnreachable(lost);
        QElapsedTimer clock;
        clock.start();
        // Every way in says the same: a lost connection, in the watch's words.
        const auto refusedAsLost = [&](const Result<>& r, const char* what) {
            QVERIFY2(!r, what);
            QCOMPARE(r.kind(), Failure::ConnectionLost);
            QCOMPARE(r.message(), lost);
        };
        refusedAsLost(c->exec(QStringLiteral("delete from FOURNISSEUR_CLIENT")), "exec");
        refusedAsLost(c->scalar(QStringLiteral("select 1 from rdb$database")), "scalar");
        PreparedQuery q(*c, QStringLiteral("select 1 from rdb$database"));
        refusedAsLost(q.exec(), "prepared");
        Transaction t(*c);
        refusedAsLost(t.begin(), "begin");
        refusedAsLost(ds.refresh(), "refresh");
        QCOMPARE(ds.rowCount(), 1);
        QVERIFY(ds.edit());
        QVERIFY(ds.setValue(QStringLiteral("NOM"), QStringLiteral("BETA")));
        refusedAsLost(ds.post(), "post");
        QCOMPARE(ds.state(), DataSet::State::Edit); // as typed
        ds.cancel();
        refusedAsLost(ds.remove(), "remove");
        refusedAsLost(ds.open(), "open");
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        // Lifted: everything goes through again, nothing was written meanwhile.
        c->setUnreachable({});
        QVERIFY(ds.open());
        QCOMPARE(ds.value(QStringLiteral("NOM")).toString(), QStringLiteral("ALPHA"));
        QVERIFY(c->exec(QStringLiteral("delete from FOURNISSEUR_CLIENT")));
    }
};

ORVA_TEST_GUILESS_MAIN(TestServerWatch)
#include "tst_serverwatch.moc"
