/*
 * Checks that copies through a deliberately slow share run on another thread while the caller's
 * event loop keeps turning. Each transfer call returns its outcome, so the counters are read once
 * the copy is over. Progress and the check before an upload must run on the calling thread, which
 * lets the lambdas change plain local variables without a lock. Files are also written and read
 * directly in the server's folder, to compare the bytes.
 */
#include "ShareTransfer.h"
#include "SlowShare.h"
#include "SmbTestServer.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace orva;
using orva::test::SlowShare;
using orva::test::SmbTestServer;

// Copies to and from the server's share leave the user-interface thread free: its events
// keep flowing during a slow transfer, and the bytes moved are told there.
class TestShareTransfer : public QObject {
    Q_OBJECT

    static std::unique_ptr<SlowShare> twin(const QString& kind)
    {
        // Both kinds share the server, folder and credentials and differ only in the host name.
        // The delay function gets a byte count: 3 MiB gives 3 * 300000 = 900000, so the unit is
        // the microsecond.
        const SmbTestServer& smb = SmbTestServer::instance();
        // About a second for 3 MiB.
        return std::make_unique<SlowShare>(
            ServerShare::forServer(kind == QLatin1String("local") ? QStringLiteral("127.0.0.1")
                                                                  : QStringLiteral("localhost"),
                                   smb.programDir(), smb.credentials()),
            [](qint64 n) { return quint64(n) * 300000 / (1 << 20); });
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void initTestCase() { ORVA_REQUIRE_SMB(); }

    void texts_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        // Units are decimal with one digit after a comma: 12345678 gives 12,3 Mo. The total picks
        // the unit for both numbers, so 0 of 40000000 reads 0,0 Mo. A total of -1 means unknown
        // and leaves only the amount done, in its own unit.
        QTest::newRow("start") << qint64(0) << qint64(40000000) << "0,0 Mo / 40,0 Mo";
        QTest::newRow("under way") << qint64(12345678) << qint64(40000000) << "12,3 Mo / 40,0 Mo";
        QTest::newRow("small") << qint64(512) << qint64(900) << "0,5 ko / 0,9 ko";
        QTest::newRow("gigabytes") << qint64(3000000000) << qint64(4500000000) << "3,0 Go / 4,5 Go";
        QTest::newRow("total unknown") << qint64(1500) << qint64(-1) << "1,5 ko";
    }
    void texts()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(transferText(done, total), text);
    }

    void theEventLoopTurnsDuringASlowTransfer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("direction");
        for (const char* kind : {"local", "smb"})
            for (const char* direction : {"up", "down"})
                QTest::addRow("%s %s", kind, direction)
                    << QString::fromLatin1(kind) << QString::fromLatin1(direction);
    }
    void theEventLoopTurnsDuringASlowTransfer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, direction);
        const auto share = twin(kind);
        // Process id, kind and direction keep rows and parallel runs apart, as in slow4321-smbup.
        const QString folder = QStringLiteral("slow%1-%2%3")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(kind, direction);
        QString error;
        QVERIFY2(share->makeFolder(folder, &error), qPrintable(error));
        QByteArray data(3 << 20, Qt::Uninitialized);
        // The bytes repeat every 256 but shift by one every 4096: byte 0 is 0, byte 4096 is 1.
        // Neighbouring blocks therefore differ, and swapping or doubling one shows in the final
        // comparison.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 31 + (i >> 12));
        QTemporaryDir here;
        const QString local = here.filePath(QStringLiteral("local"));
        const QString remote = folder + QStringLiteral("/X.zip");
        if (direction == QLatin1String("up")) {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        } else {
            // Writing straight into the server's folder keeps the download rows independent of
            // uploads. The path is joined without a separator, so shareDir() has to end with one.
            // Leaving the block closes f and flushes it before the copy starts.
            QFile f(SmbTestServer::instance().shareDir() + remote);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        }

        // At 10 ms, a transfer of 0.9 s leaves time for about 90 ticks. Asking for 10 allows for a
        // loaded machine, while a blocked loop still fails.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start();
        QList<std::pair<qint64, qint64>> told;
        bool toldHere = true;
        const TransferProgress progress = [&](qint64 done, qint64 total) {
            toldHere = toldHere && QThread::currentThread() == thread();
            told.append({done, total});
        };
        bool checkedHere = false;
        bool ok;
        if (direction == QLatin1String("up")) {
            UploadOptions o;
            o.check = [&](const QString&, QString*) {
                checkedHere = QThread::currentThread() == thread();
                return true;
            };
            ok = uploadInBackground(*share, local, remote, &error, o, progress);
        } else {
            ok = downloadInBackground(*share, remote, local, &error, progress);
        }
        timer.stop();
        QVERIFY2(ok, qPrintable(error));
        // Null would also differ from thread(), so it is ruled out first.
        QVERIFY(share->movedOn.load() && share->movedOn.load() != thread());
        // About a second of transfer: the loop turned all along.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        // A download has no check to call, so the flag must keep its initial false there.
        QCOMPARE(checkedHere, direction == QLatin1String("up"));
        QVERIFY(toldHere);
        QVERIFY2(told.size() >= 3, qPrintable(QString::number(told.size())));
        for (int i = 1; i < told.size(); ++i)
            QVERIFY(told.at(i).first >= told.at(i - 1).first);
        QCOMPARE(told.last(), (std::pair<qint64, qint64>{data.size(), data.size()}));
        QFile back(direction == QLatin1String("up") ? SmbTestServer::instance().shareDir() + remote
                                                    : local);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), data);
    }

    // A failure comes back with its reason, and a refused check stops the upload on the
    // calling thread's answer.
    void failuresComeBack_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("local") << QStringLiteral("local");
        QTest::newRow("smb") << QStringLiteral("smb");
    }
    void failuresComeBack()
    {
        QFETCH(QString, kind);
        const auto share = twin(kind);
        QTemporaryDir here;
        QString error;
        QVERIFY(!downloadInBackground(*share, QStringLiteral("ARCHIVE/none-such.zip"),
                                      here.filePath(QStringLiteral("x")), &error));
        QVERIFY2(error.contains(QLatin1String("none-such.zip")), qPrintable(error));
        QFile f(here.filePath(QStringLiteral("src")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'z'));
        // Closing flushes the 100000 bytes before the upload opens the file by name.
        f.close();
        UploadOptions o;
        o.check = [](const QString&, QString* why) {
            *why = QStringLiteral("refusé ici");
            return false;
        };
        // Drops the download's reason, so the text compared below can only come from the upload.
        error.clear();
        QVERIFY(!uploadInBackground(*share, f.fileName(), QStringLiteral("ARCHIVE/refused.zip"),
                                    &error, o));
        QCOMPARE(error, QStringLiteral("refusé ici"));
        // A refusal must leave nothing under the final name.
        QVERIFY(!share->exists(QStringLiteral("ARCHIVE/refused.zip")));
    }
};

ORVA_TEST_GUILESS_MAIN(TestShareTransfer)
#include "tst_sharetransfer.moc"
