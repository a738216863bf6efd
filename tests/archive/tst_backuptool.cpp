/*
 * Starts the built orva-backup program as a child process against a private database server and an
 * installation laid out in a temporary folder, then checks its exit status, its output, the
 * archive folder and the journal kept in the database. initTestCase() writes the folders and
 * configuration, tool() runs the program and returns what it said. The cases share one database
 * and one archive folder and depend on their order: the first makes the good backup m_firstZip,
 * the second adds a failed one, and later cases count on both.
 */
#include "AppSettings.h"
#include "BackupJob.h"
#include "BackupRecord.h"
#include "Connection.h"
#include "InstallLayout.h"
#include "Leftovers.h"
#include "TestMain.h"
#include "TestServer.h"
#include "ToolLookup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace orva;
using orva::test::TestServer;

namespace {

// `status` is the exit code, or -1 when the program crashed, could not start or ran past the time
// limit.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Makes the folder as well and replaces an existing file whole. False when the file cannot be
// opened or the write falls short.
bool writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

} // namespace

// orva-backup as the systemd service runs it: an installed layout (paths file, machine.ini,
// SERVEUR_ORVA_FB.ini), an account with no settings of its own, the private server.
class TestBackupTool : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_db;
    // m_prog, m_data and m_etc end in a slash, since file names are appended to them directly.
    QString m_prog;
    QString m_data;
    QString m_etc;
    QString m_firstZip;

    QString archiveDir() const { return m_data + QStringLiteral("PARTAGE/ARCHIVE/"); }
    QStringList archiveFiles() const
    {
        // Hidden files are listed too, so a partly written copy with a leading dot would show up
        // in the counts.
        return QDir(archiveDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString userSettings() const { return m_tmp.path() + QStringLiteral("/home/settings.ini"); }

    Run tool(const QStringList& args, const QString& pathFirst = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVA_SETTINGS"), userSettings());
        // A value inherited from whoever runs the test must not reach the tool, which is to read
        // the machine.ini of the layout.
        env.remove(QStringLiteral("ORVA_MACHINE_SETTINGS"));
        // Puts the tool's temporary files under m_tmp, where plainBackupsLeft() searches.
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path() + QStringLiteral("/tmp"));
        if (!pathFirst.isEmpty())
            env.insert(QStringLiteral("PATH"),
                       pathFirst + u':' + env.value(QStringLiteral("PATH")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVA_BACKUP_TOOL), args);
        Run r;
        // After five minutes, or if the program does not start, the result keeps status -1 and
        // empty texts.
        if (!p.waitForFinished(300000))
            return r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Chosen for a plain literal such as tool("run"); adds the layout option that leads the tool
    // to the temporary installation.
    Run tool(const char* command, const QString& pathFirst = {})
    {
        return tool({QLatin1String(command), QStringLiteral("--layout-from"), m_prog}, pathFirst);
    }

    bool writeMachineSettings(const QString& keepDaily)
    {
        AppSettings s;
        s.adminUser = QStringLiteral("SYSDBA");
        s.adminPassword = TestServer::instance().password();
        s.archivePassword = QStringLiteral("mot de passe de l'atelier");
        s.backupKeepDaily = keepDaily;
        // No weekly or monthly places, so the number of days kept can be followed exactly in
        // pruneAppliesTheMachinesRule().
        s.backupKeepWeekly = QStringLiteral("0");
        s.backupKeepMonthly = QStringLiteral("0");
        return s.saveTo(m_etc + InstallLayout::kMachineSettings, AppSettings::Keys::Machine,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }

    // Newest first, as the cases read it through first(). A failed connection gives an empty list,
    // which the size checks turn into a failure.
    QList<BackupRecord::Entry> journal()
    {
        QList<BackupRecord::Entry> rows;
        auto c = TestServer::instance().connect(m_db);
        if (c)
            BackupRecord(*c).entries(&rows);
        return rows;
    }

    QStringList plainBackupsLeft() const
    {
        return test::filesLeft({m_tmp.path()}, {QStringLiteral(".nbk"), QStringLiteral(".part")});
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        m_db = TestServer::instance().createDatabase(QStringLiteral("work"), true, &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        QString script;
        for (int i = 1; i <= 25; ++i)
            script += QStringLiteral("insert into OPERATION (F_C, NUM, TOTAL_TTC, REST) values "
                                     "('C', %1, %2, %3);\n")
                          .arg(i)
                          .arg(i * 33.33)
                          .arg(i * 11.11);
        QVERIFY2(TestServer::instance().isql(m_db, script + QStringLiteral("commit;"), &error),
                 qPrintable(error));
        m_prog = m_tmp.path() + QStringLiteral("/opt/");
        m_data = m_tmp.path() + QStringLiteral("/var/");
        m_etc = m_tmp.path() + QStringLiteral("/etc/");
        QVERIFY(QDir().mkpath(archiveDir()));
        QVERIFY(QDir().mkpath(m_tmp.path() + QStringLiteral("/tmp")));
        // The tool is given m_prog alone; this file sends it on to the data and machine folders.
        QVERIFY(
            writeFile(m_prog + InstallLayout::kPathsFile,
                      QStringLiteral("DataDir=%1\nMachineDir=%2\n").arg(m_data, m_etc).toUtf8()));
        QVERIFY(writeFile(m_etc + QStringLiteral("SERVEUR_ORVA_FB.ini"),
                          QStringLiteral("[SERVEUR_ORVA_FB]\nIP=%1\nBASE=%2\n")
                              .arg(TestServer::instance().server(), m_db)
                              .toUtf8()));
        QVERIFY(writeMachineSettings(QStringLiteral("7")));
    }

    void theServiceCommandMakesAProvenBackup()
    {
        const QDateTime started = QDateTime::currentDateTime();
        const Run r = tool("run");
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        // One line per step, in order.
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QStringList steps;
        for (const QString& step :
             {BackupJob::kConnectStep, ArchiveTools::kBackupStep, ArchiveTools::kCompressStep,
              ArchiveTools::kVerifyStep, BackupJob::kProofStep, BackupJob::kCompareStep,
              ArchiveTools::kCopyStep, QStringLiteral("Règle de conservation")})
            steps << step;
        // Lines other than step names are passed over. Comparing whole lists then catches a
        // missing, doubled or misplaced step at once.
        QStringList seen;
        for (const QString& l : lines) {
            if (steps.contains(l))
                seen << l;
        }
        QCOMPARE(seen, steps);

        const QStringList files = archiveFiles();
        QCOMPARE(files.size(), 1);
        m_firstZip = files.first();
        const std::optional<backup::Archive> a = backup::archiveOf(m_firstZip);
        QVERIFY2(a && a->kind == backup::Kind::Auto && !a->failed, qPrintable(m_firstZip));
        // The name holds minutes without seconds, so a run started at 21:30:45 reads as taken at
        // 21:30:00, before `started`. Hence the absolute difference and the two minutes' margin.
        QVERIFY(qAbs(a->taken.secsTo(started)) < 120);
        QVERIFY2(r.out.contains(QStringLiteral("Sauvegarde %1 : ").arg(m_firstZip)),
                 qPrintable(r.out));

        const QList<BackupRecord::Entry> rows = journal();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().name, m_firstZip);
        QCOMPARE(rows.first().kind, backup::Kind::Auto);
        QCOMPARE(rows.first().result, BackupRecord::kOk);
        QVERIFY(rows.first().proof.contains(QStringLiteral("identiques")));
        // The child runs under the same account as the test, so its effective user is the name
        // expected in the journal.
        const passwd* pw = ::getpwuid(::geteuid());
        QCOMPARE(rows.first().user, QString::fromLocal8Bit(pw->pw_name));
        // The account the service runs as has no settings file, and gets none.
        QVERIFY(!QFile::exists(userSettings()));
        QCOMPARE(plainBackupsLeft(), QStringList());
    }

    void aFailedTrialRestoreIsKeptAndReported()
    {
        // Needs the good backup of the case before: the summary below must still point to it.
        QVERIFY(!m_firstZip.isEmpty());
        // gbak as found first on the search path: it fails every creation.
        const QString fake = m_tmp.path() + QStringLiteral("/fakebin");
        // Looked up in the test's own search path, which lacks the fake folder; otherwise the
        // script would call itself.
        const QString real = FindFirebirdTool(QStringLiteral("gbak")) + QStringLiteral("gbak");
        // Fails when its first argument is -c, gbak's switch to create a database from a backup,
        // and hands other calls to the real gbak. The earlier steps therefore succeed and the
        // trial restore is the first to fail.
        QVERIFY(writeFile(fake + QStringLiteral("/gbak"),
                          QStringLiteral("#!/bin/sh\n"
                                         "if [ \"$1\" = \"-c\" ]; then\n"
                                         "  echo \"gbak: ERROR:simulated restore failure\"\n"
                                         "  exit 1\n"
                                         "fi\n"
                                         "exec \"%1\" \"$@\"\n")
                              .arg(real)
                              .toUtf8()));
        // Without the execute bit the search path would skip the script and the real gbak would
        // run.
        QVERIFY(QFile::setPermissions(fake + QStringLiteral("/gbak"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const Run r = tool("run", fake);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith(
                     QStringLiteral("Échec de l'étape « %1 »").arg(BackupJob::kProofStep)) &&
                     r.err.contains(QStringLiteral("simulated restore failure")),
                 qPrintable(r.err));
        // No retention after a failed backup.
        QVERIFY(!r.out.contains(QStringLiteral("Règle de conservation")));
        // The optional digits allow for a counter, as in AUTO__2025-04-09__21-30-2.ECHEC.zip,
        // should the minute already be taken.
        QStringList failedZips = archiveFiles().filter(QRegularExpression(
            QStringLiteral("^AUTO__\\d{4}-\\d\\d-\\d\\d__\\d\\d-\\d\\d(-\\d+)?\\.ECHEC\\.zip$")));
        QCOMPARE(failedZips.size(), 1);
        QVERIFY2(r.err.contains(QStringLiteral("Archive gardée sous le nom ") + failedZips.first()),
                 qPrintable(r.err));

        const QList<BackupRecord::Entry> rows = journal();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first().name, failedZips.first());
        QCOMPARE(rows.first().result, BackupRecord::kFailed);
        QCOMPARE(rows.first().step, BackupJob::kProofStep);

        // The newest good backup is still the first one, and the list says the last failed.
        const Run list = tool("list");
        QCOMPARE(list.status, 0);
        const QStringList lines = list.out.split(u'\n');
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("(!) Dernière sauvegarde vérifiée : ")) &&
                     lines.value(0).contains(QStringLiteral("la dernière a échoué")) &&
                     lines.value(0).contains(BackupJob::kProofStep),
                 qPrintable(list.out));
        auto c = TestServer::instance().connect(m_db);
        BackupRecord::Summary s;
        QVERIFY(BackupRecord(*c).summary(&s));
        QCOMPARE(s.lastGoodName, m_firstZip);
        QVERIFY(list.out.contains(failedZips.first()) && list.out.contains(m_firstZip));
        QCOMPARE(plainBackupsLeft(), QStringList());
    }

    void aRunningBackupIsNotDoubled()
    {
        // Held here, in the test's process, while the tool runs, so the tool meets it as it would
        // another backup under way.
        BackupLock running;
        const TestServer& server = TestServer::instance();
        QCOMPARE(running.take({server.server(), m_db, QStringLiteral("SYSDBA"), server.password()}),
                 BackupLock::Result::Taken);
        const QStringList before = archiveFiles();
        const Run r = tool("run");
        QCOMPARE(r.status, 75);
        QCOMPARE(r.err.trimmed(), BackupLock::kBusy);
        QCOMPARE(archiveFiles(), before);
        QCOMPARE(journal().size(), 2);
    }

    void pruneAppliesTheMachinesRule()
    {
        QVERIFY(writeMachineSettings(QStringLiteral("1")));
        // One byte of text each: the rule goes by the names, so the files need not be real
        // archives.
        const QStringList planted{QStringLiteral("AUTO__2020-01-01__21-30.zip"),
                                  QStringLiteral("AUTO__2020-01-02__21-30.zip"),
                                  QStringLiteral("Fin mois__2020-01-31__18-00.zip")};
        for (const QString& f : planted)
            QVERIFY(writeFile(archiveDir() + f, "x"));
        const QStringList before = archiveFiles();
        const Run r = tool("prune");
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(QStringLiteral("supprimée : AUTO__2020-01-01__21-30.zip")) &&
                     r.out.contains(QStringLiteral("supprimée : AUTO__2020-01-02__21-30.zip")),
                 qPrintable(r.out));
        // With one day kept, today's m_firstZip takes the place and both automatic ones of 2020
        // go. The clerk's file stays whatever its age, and the failed archive is well inside its
        // thirty days.
        QStringList expected = before;
        expected.removeAll(planted.at(0));
        expected.removeAll(planted.at(1));
        QCOMPARE(archiveFiles(), expected);
        QVERIFY(archiveFiles().contains(m_firstZip));
        QVERIFY(writeMachineSettings(QStringLiteral("7")));
    }

    void wrongUse_data()
    {
        QTest::addColumn<QStringList>("args");
        // Empty leaves SERVEUR_ORVA_FB.ini as it is, "none" removes it, other text replaces it.
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("says");
        const QString usage = QStringLiteral("usage: orva-backup run|prune|list");
        QTest::newRow("no command") << QStringList() << "" << usage;
        QTest::newRow("unknown command") << QStringList{"sauver"} << "" << usage;
        QTest::newRow("option without its folder")
            << QStringList{"run", "--layout-from"} << "" << usage;
        QTest::newRow("unknown option") << QStringList{"run", "--vite", "x"} << "" << usage;
        QTest::newRow("not set up") << QStringList{"run"} << "none"
                                    << "n'est pas configuré";
        QTest::newRow("a client workstation")
            << QStringList{"run"} << "[SERVEUR_ORVA_FB]\nIP=10.213.0.1\nBASE=/x.FDB\n"
            << "les sauvegardes automatiques se font sur le serveur";
    }
    void wrongUse()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, ini);
        QFETCH(QString, says);
        const QString iniPath = m_etc + QStringLiteral("SERVEUR_ORVA_FB.ini");
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray kept = f.readAll();
        f.close();
        // A failed check returns from the function early, so the restoring is tied to scope exit.
        // The content has to be read before this point.
        const auto restore = qScopeGuard([&] { writeFile(iniPath, kept); });
        if (ini == QLatin1String("none"))
            QVERIFY(QFile::remove(iniPath));
        else if (!ini.isEmpty())
            QVERIFY(writeFile(iniPath, ini.toUtf8()));
        // Rows with a bare command get the layout. The others test the command line itself and go
        // through as written.
        if (args.size() == 1)
            args << QStringLiteral("--layout-from") << m_prog;
        const QStringList before = archiveFiles();
        const Run r = tool(args);
        // Status 2 is misuse, apart from 1 for a failed step and 75 for a backup already running.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QCOMPARE(archiveFiles(), before);
    }
};

ORVA_TEST_GUILESS_MAIN(TestBackupTool)
#include "tst_backuptool.moc"
