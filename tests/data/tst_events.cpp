/*
 * Checks that a committed change made through one connection reaches listeners on another. `ws2`
 * writes partner rows while each `EventAlerter` listens through `ws1`, and the event name arrives
 * as the signal's first argument. The tests share one database and its committed rows, so they
 * compare against a count taken beforehand or use codes of their own. Signals need a running event
 * loop, which the waiting macros and `QSignalSpy::wait` provide.
 */
#include "Connection.h"
#include "DataSet.h"
#include "EventAlerter.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QSignalSpy>
#include <QTest>

using namespace orva::data;
using orva::test::TestServer;

// Two connections stand for two workstations sharing one database.
class TestEvents : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> ws1;
    std::unique_ptr<Connection> ws2;
    QString path;

    // Runs in the transaction open on `c` if there is one; otherwise the insert commits by itself
    // and its event goes out at once. A new test needs a code not used with 'C' before, because
    // committed rows stay for the tests that follow.
    bool insertPartner(Connection& c, int code)
    {
        return c
            .exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                 "values ('C', :C, 'X')"),
                  {{QStringLiteral("C"), code}})
            .ok();
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("events"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        ws1 = TestServer::instance().connect(path, &error);
        ws2 = TestServer::instance().connect(path, &error);
        QVERIFY2(ws1 && ws2, qPrintable(error));
    }

    void commitOnOneRefreshesTheOther()
    {
        DataSet list(ws1.get());
        list.setSql(QStringLiteral("select A.* from FOURNISSEUR_CLIENT A where A.F_C='C'"));
        QVERIFY(list.open());
        const int before = list.rowCount();
        EventAlerter ev(ws1.get(), {QStringLiteral("EV_FOURNISSEUR_CLIENT")});
        // `list` is the context object, so the connection ends with it. The row count can only
        // grow through this refresh, since nothing else rereads the set.
        connect(&ev, &EventAlerter::eventReceived, &list, [&] { QVERIFY(list.refresh()); });
        QVERIFY(ev.start());

        QVERIFY(insertPartner(*ws2, 100));
        QTRY_COMPARE_WITH_TIMEOUT(list.rowCount(), before + 1, 5000);
    }

    void rolledBackChangePostsNothing()
    {
        EventAlerter ev(ws1.get(), {QStringLiteral("EV_FOURNISSEUR_CLIENT")});
        QSignalSpy spy(&ev, &EventAlerter::eventReceived);
        QVERIFY(ev.start());
        {
            Transaction t(*ws2);
            QVERIFY(t.begin());
            QVERIFY(insertPartner(*ws2, 200));
            t.rollback();
        }
        // `wait` returns false after the full 1500 ms without a signal, so silence is the passing
        // result here.
        QVERIFY(!spy.wait(1500));
        QCOMPARE(ws2->scalar(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT "
                                            "where CODE=200"))
                     ->toInt(),
                 0);
        // The listener itself works: a committed change is heard.
        QVERIFY(insertPartner(*ws2, 201));
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.first().first().toString(), QStringLiteral("EV_FOURNISSEUR_CLIENT"));
    }

    void eventArrivesAtCommitNotBefore()
    {
        EventAlerter ev(ws1.get(), {QStringLiteral("EV_FOURNISSEUR_CLIENT")});
        QSignalSpy spy(&ev, &EventAlerter::eventReceived);
        QVERIFY(ev.start());
        Transaction t(*ws2);
        QVERIFY(t.begin());
        QVERIFY(insertPartner(*ws2, 300));
        QVERIFY(insertPartner(*ws2, 301));
        // Both inserts have run but are uncommitted, so a full second must pass in silence; the
        // commit below then releases the event.
        QVERIFY(!spy.wait(1000));
        QVERIFY(t.commit());
        QVERIFY(spy.wait(5000));
    }

    void listenersOfOneEventShareTheSubscription()
    {
        EventAlerter a(ws1.get(), {QStringLiteral("EV_FOURNISSEUR_CLIENT")});
        EventAlerter b(ws1.get(),
                       {QStringLiteral("EV_FOURNISSEUR_CLIENT"), QStringLiteral("EV_OPERATION")});
        QSignalSpy spyA(&a, &EventAlerter::eventReceived);
        QSignalSpy spyB(&b, &EventAlerter::eventReceived);
        QVERIFY(a.start());
        QVERIFY(b.start());
        a.stop(); // must not cut b off
        QVERIFY(insertPartner(*ws2, 400));
        QVERIFY(spyB.wait(5000));
        // Checked after `b` has heard the same commit, so a signal for `a` had its chance to
        // arrive.
        QCOMPARE(spyA.count(), 0);
        QVERIFY(ws2->exec(QStringLiteral("insert into OPERATION (F_C, NUM) values ('C', 400)")));
        QTRY_VERIFY_WITH_TIMEOUT(spyB.count() >= 2, 5000);
        QCOMPARE(spyB.last().first().toString(), QStringLiteral("EV_OPERATION"));
    }

    void listenersSurviveAReconnect()
    {
        EventAlerter ev(ws1.get(), {QStringLiteral("EV_FOURNISSEUR_CLIENT")});
        QSignalSpy spy(&ev, &EventAlerter::eventReceived);
        QVERIFY(ev.start());
        // `ev` is not started again after this, so its subscription has to come back with the
        // reopened connection.
        ws1->close();
        QString error;
        QVERIFY2(ws1->open().ok(&error), qPrintable(error));
        QVERIFY(insertPartner(*ws2, 500));
        QVERIFY(spy.wait(5000));
    }
};

ORVA_TEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
