/*
 * Unpacks the password-protected archive held in the program's resources, restores the backup
 * inside it with Firebird's gbak, and queries the result through an ordinary connection. Both
 * outside tools run through one helper, which feeds the password on standard input and returns
 * exit code and output. The steps build on one another, so a failure stops the test with the
 * tool's log as its message where one was kept.
 */
#include "Connection.h"
#include "PasswordHash.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using orva::test::TestServer;

// The empty database carried inside the program restores with the real tools.
class TestVide : public QObject {
    Q_OBJECT

    static int run(const QString& program, const QStringList& args, const QByteArray& input,
                   QString* output)
    {
        QProcess p;
        // Error output joins normal output, so the log shown on a failure holds both.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForStarted())
            return -1;
        // The input is sent whole and the channel is then closed, so a tool that asks for more
        // meets the end of input instead of waiting for a reply.
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        *output = QString::fromLocal8Bit(p.readAll());
        return p.exitCode();
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void restoresIntoAWorkingDatabase()
    {
        ORVA_REQUIRE_SERVER();
        QFile res(QStringLiteral(":/VIDE.zip"));
        QVERIFY(res.open(QIODevice::ReadOnly));
        QTemporaryDir tmp;
        const QString zip = tmp.filePath(QStringLiteral("VIDE.zip"));
        {
            // The inner block destroys the file object at its end, which flushes and closes the
            // archive before 7zz reads it.
            QFile out(zip);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(res.readAll());
        }
        QString log;
        // Encrypted: a wrong password extracts nothing.
        const QString bad = tmp.filePath(QStringLiteral("bad"));
        run(QStringLiteral("7zz"), {QStringLiteral("x"), QStringLiteral("-o") + bad, zip},
            "wrong\n", &log);
        // The exit code is not looked at here. An unpacker may create the file before it finds the
        // password wrong, so an empty one counts as nothing extracted.
        QVERIFY(!QFile::exists(bad + QStringLiteral("/VIDE.nbk")) ||
                QFile(bad + QStringLiteral("/VIDE.nbk")).size() == 0);

        const QString outDir = tmp.filePath(QStringLiteral("x"));
        QCOMPARE(run(QStringLiteral("7zz"),
                     {QStringLiteral("x"), QStringLiteral("-o") + outDir, zip}, "tov58261937\n",
                     &log),
                 0);
        const QString nbk = outDir + QStringLiteral("/VIDE.nbk");
        QVERIFY2(QFile::exists(nbk), qPrintable(log));

        TestServer& s = TestServer::instance();
        const QString db = s.dbPath(QStringLiteral("restored"));
        // gbak -c creates a database and refuses to write over an existing file, so a leftover
        // from an earlier run has to go first.
        QFile::remove(db);
        const int rc = run(QStringLiteral("gbak"),
                           {QStringLiteral("-c"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                            QStringLiteral("-fetch_password"), QStringLiteral("stdin"), nbk,
                            s.server() + u':' + db},
                           s.password().toUtf8() + '\n', &log);
        QVERIFY2(rc == 0, qPrintable(log));

        QString error;
        auto c = s.connect(db, &error);
        QVERIFY2(c, qPrintable(error));
        const QString pass = c->scalar(QStringLiteral("select PASS from UTILISATEUR where "
                                                      "UTILISATEUR='admin'"))
                                 ->toString();
        // PASS is checked through the hash function, not compared as text.
        QVERIFY(orva::PasswordHash::verify(QStringLiteral("admin"), pass));
        QCOMPARE(c->scalar(QStringLiteral("select count(*) from TACHE"))->toInt(), 19);
        // The first user reaches every command, those closed to users without rows included.
        QCOMPARE(c->scalar(QStringLiteral("select count(*) from TACHE T join UTILISATEUR_TACHE R "
                                          "on R.TACHE=T.TACHE and R.UTILISATEUR='admin' "
                                          "and R.VALIDE=1"))
                     ->toInt(),
                 19);
        // The statement, aged-balance and working-database restore commands are gated like
        // the others.
        QCOMPARE(c->scalar(QStringLiteral("select count(*) from TACHE where TACHE in "
                                          "('B_TAche', 'B_Releve', 'B_Balance_Agee', "
                                          "'B_Restaurer_Base_Travail')"))
                     ->toInt(),
                 4);
        QCOMPARE(c->scalar(QStringLiteral("select count(*) from RDB$TRIGGERS where "
                                          "RDB$TRIGGER_NAME starting with 'EV_'"))
                     ->toInt(),
                 8);
    }
};

ORVA_TEST_GUILESS_MAIN(TestVide)
#include "tst_vide.moc"
