#include "InstallUpdate.h"
#include "TestMain.h"
#include "UpdateFixture.h"
#include "UpdateVersion.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orva;
using namespace orva::update;
using namespace orva::test;

// The privileged updater: whatever a member of the firm's group puts in the spool, only
// an executable the publisher signed for this processor, newer than the installed one,
// is installed, and the program folder always holds a runnable ORVA_INVOICE.
class TestRootUpdater : public QObject {
    Q_OBJECT

    QTemporaryDir m_base;
    MinisignKey m_key;
    MinisignKey m_otherKey;
    std::unique_ptr<QTemporaryDir> m_case;
    InstalledFolders m_f;
    QByteArray m_installed; ///< the installed executable's bytes before the run

    QString path(const QString& rel) const { return m_base.filePath(rel); }
    QString comment(const QString& version) const
    {
        return QStringLiteral("version:%1 file:%2").arg(version, recordName());
    }

    // A copy stamped `version`, signed as this build's update.
    bool signedUpdate(const QString& file, const QString& version) const
    {
        return stampedCopy(file, version) && m_key.signWith(file, comment(version));
    }

    // The executable's processor, as its ELF header names it (little-endian e_machine).
    static bool setElfMachine(const QString& file, quint16 machine)
    {
        QByteArray b = readAll(file);
        if (b.size() < 64)
            return false;
        b[18] = char(machine & 0xff);
        b[19] = char(machine >> 8);
        return writeAll(file, b);
    }

    struct Run {
        int exitCode = -1;
        qint64 ms = 0;
        QString output;
    };
    static Run runUpdater(const QString& tool, const QStringList& args)
    {
        Run r;
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        p.start(tool, QStringList{QStringLiteral("apply")} + args + InstalledFolders::ownerArgs());
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
        }
        r.ms = t.elapsed();
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.output = QString::fromUtf8(p.readAll());
        return r;
    }

    static int runProgram(const QString& exe)
    {
        QProcess p;
        p.start(exe, {});
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode()
                                                                                  : -1;
    }

    static QStringList entries(const QString& dir)
    {
        return QDir(dir).entryList(
            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    static QString mode(const QString& file)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(file).constData(), &st) == 0
                   ? QString::number(st.st_mode & 07777, 8)
                   : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_key.make(path(QStringLiteral("key"))));
        QVERIFY(m_otherKey.make(path(QStringLiteral("other"))));
    }

    void init()
    {
        orva::test::failOnWarnings();
        m_case = std::make_unique<QTemporaryDir>();
        QVERIFY(m_f.make(m_case->path(), m_key.publicLine));
        QVERIFY(stampedCopy(m_f.exe, QStringLiteral("1.0.0.5")));
        m_installed = readAll(m_f.exe);
        QVERIFY(!m_installed.isEmpty());
    }

    // Each refusal leaves the installed executable byte for byte, and answers the
    // program with "refused" and the reason.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("tampered bytes") << "tampered" << 1 << "signature invalide";
        QTest::newRow("oversized (sparse 300 MiB)")
            << "oversized" << 1 << "ORVA_INVOICE dépasse la taille permise";
        QTest::newRow("aarch64 signed as the aarch64 build")
            << "aarch64-named" << 1
            << "la signature est celle du fichier ORVA_INVOICE.linux-aarch64";
        QTest::newRow("aarch64 signed as this build")
            << "aarch64" << 1 << "programme pour un autre processeur (type 183)";
        QTest::newRow("a signed script") << "script" << 1 << "ce n'est pas un programme";
        QTest::newRow("unsigned") << "unsigned" << 1 << "ORVA_INVOICE.minisig est absent";
        QTest::newRow("signed with another key")
            << "otherkey" << 1 << "signée par une autre clé que celle de l'éditeur";
        QTest::newRow("signed without this build's name")
            << "filetest" << 1 << "la signature est celle du fichier test";
        QTest::newRow("signed version differs from the file's")
            << "versionmismatch" << 1
            << "la signature est celle de la version 1.0.0.8, le fichier est en version 1.0.0.7";
        QTest::newRow("older version")
            << "older" << 1
            << "la version 1.0.0.4 n'est pas plus récente que la version "
               "installée 1.0.0.5";
        QTest::newRow("same version") << "same" << 1 << "n'est pas plus récente";
        QTest::newRow("link in place of the file") << "link" << 1 << "ORVA_INVOICE est un lien";
        QTest::newRow("FIFO in place of the file")
            << "fifo" << 1 << "ORVA_INVOICE n'est pas un fichier ordinaire";
        QTest::newRow("link in place of the signature")
            << "siglink" << 1 << "ORVA_INVOICE.minisig est un lien";
        QTest::newRow("signature over 4 KiB")
            << "sigsize" << 1 << "ORVA_INVOICE.minisig dépasse la taille permise";
        QTest::newRow("machine.ini writable by the group")
            << "machinewritable" << 1 << "peut être modifié par d'autres comptes";
        QTest::newRow("machine.ini owned by another account")
            << "machineowner" << 1 << "n'appartient pas au compte";
        QTest::newRow("paths file writable by the group")
            << "pathswritable" << 2 << "peut être modifié par d'autres comptes";
    }
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        const QString exe = m_f.spool + Spool::kExecutable;
        const QString sig = m_f.spool + Spool::kSignature;
        const QString elsewhere = m_case->filePath(QStringLiteral("elsewhere/ORVA_INVOICE"));
        const QString version = kind == QLatin1String("older")  ? QStringLiteral("1.0.0.4")
                                : kind == QLatin1String("same") ? QStringLiteral("1.0.0.5")
                                                                : QStringLiteral("1.0.0.7");
        if (kind == QLatin1String("link") || kind == QLatin1String("siglink")) {
            // A genuine update, reached through a link.
            QVERIFY(signedUpdate(elsewhere, version));
            if (kind == QLatin1String("link")) {
                QVERIFY(QFile::link(elsewhere, exe));
                QVERIFY(QFile::copy(elsewhere + QStringLiteral(".minisig"), sig));
            } else {
                QVERIFY(QFile::copy(elsewhere, exe));
                QVERIFY(QFile::link(elsewhere + QStringLiteral(".minisig"), sig));
            }
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(signedUpdate(elsewhere, version));
            QCOMPARE(::mkfifo(QFile::encodeName(exe).constData(), 0600), 0);
            QVERIFY(QFile::copy(elsewhere + QStringLiteral(".minisig"), sig));
        } else if (kind == QLatin1String("script")) {
            QVERIFY(writeAll(exe, "#!/bin/sh\nexit 0\n"));
            QVERIFY(m_key.signWith(exe, comment(version)));
        } else if (kind == QLatin1String("aarch64") || kind == QLatin1String("aarch64-named")) {
            QVERIFY(stampedCopy(exe, version));
            QVERIFY(setElfMachine(exe, 183));
            QVERIFY(m_key.signWith(exe, kind == QLatin1String("aarch64")
                                            ? comment(version)
                                            : QStringLiteral("version:%1 file:ORVA_INVOICE."
                                                             "linux-aarch64")
                                                  .arg(version)));
        } else {
            QVERIFY(stampedCopy(exe, version));
            QString signedAs = comment(version);
            if (kind == QLatin1String("filetest"))
                signedAs = QStringLiteral("version:%1 file:test").arg(version);
            else if (kind == QLatin1String("versionmismatch"))
                signedAs = comment(QStringLiteral("1.0.0.8"));
            const MinisignKey& key = kind == QLatin1String("otherkey") ? m_otherKey : m_key;
            if (kind != QLatin1String("unsigned"))
                QVERIFY(key.signWith(exe, signedAs));
        }
        if (kind == QLatin1String("tampered")) {
            QByteArray b = readAll(exe);
            b[b.size() / 2] = char(b.at(b.size() / 2) ^ 0x01);
            QVERIFY(writeAll(exe, b));
        } else if (kind == QLatin1String("oversized")) {
            QCOMPARE(::truncate(QFile::encodeName(exe).constData(), off_t(300) << 20), 0);
        } else if (kind == QLatin1String("sigsize")) {
            QVERIFY(writeAll(sig, readAll(sig) + QByteArray(5000, '#')));
        } else if (kind == QLatin1String("machinewritable")) {
            QVERIFY(QFile::setPermissions(m_f.etc + QStringLiteral("machine.ini"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::WriteGroup));
        } else if (kind == QLatin1String("machineowner")) {
            if (::getuid() != 0)
                QSKIP("giving a file to another account needs root");
            QCOMPARE(::chown(QFile::encodeName(m_f.etc + QStringLiteral("machine.ini")).constData(),
                             65534, 65534),
                     0);
        } else if (kind == QLatin1String("pathswritable")) {
            QVERIFY(QFile::setPermissions(m_f.prog + QStringLiteral("ORVA_INVOICE.paths"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::WriteGroup));
        }
        QVERIFY(writeAll(m_f.spool + Spool::kRequest, "apply\n"));

        const Run r =
            runUpdater(QStringLiteral(ORVA_UPDATER), {QStringLiteral("--layout-from"), m_f.exe});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.output.contains(reason), qPrintable(r.output));
        QVERIFY2(r.ms < 10000, qPrintable(QString::number(r.ms)));
        QCOMPARE(readAll(m_f.exe), m_installed);
        QCOMPARE(entries(m_f.prog), QStringList({QStringLiteral("ORVA_INVOICE"),
                                                 QStringLiteral("ORVA_INVOICE.paths")}));
        const QString result = m_f.spool + Spool::kResult;
        if (exitCode == 1) {
            // The request is answered and gone: nothing is left to start the updater again.
            QCOMPARE(entries(m_f.spool), QStringList{Spool::kResult});
            const QByteArray answer = readAll(result);
            QVERIFY2(answer.startsWith("refused\nMise à jour refusée : "), answer.constData());
            QVERIFY2(QString::fromUtf8(answer).contains(reason), answer.constData());
            QCOMPARE(mode(result), QStringLiteral("640"));
        } else {
            // No trusted layout: nothing in the spool is touched, not even answered.
            QVERIFY(!QFile::exists(result));
            QVERIFY(QFile::exists(m_f.spool + Spool::kRequest));
        }
    }

    // The tool beside the installed executable finds its layout from its own folder,
    // replaces the executable and keeps the old one as the backup.
    void installsASignedNewerVersion()
    {
        const QString tool = m_f.prog + QStringLiteral("orva-updater");
        QVERIFY(QFile::copy(QStringLiteral(ORVA_UPDATER), tool));
        // Leftovers of an earlier update and of an interrupted run.
        QVERIFY(writeAll(m_f.prog + QStringLiteral("ORVA_INVOICE.bak"), "older backup"));
        QVERIFY(writeAll(m_f.prog + QStringLiteral(".ORVA_INVOICE.new"), "half written"));
        QVERIFY(signedUpdate(m_f.spool + Spool::kExecutable, QStringLiteral("1.0.0.7")));
        const QByteArray update = readAll(m_f.spool + Spool::kExecutable);
        QVERIFY(writeAll(m_f.spool + Spool::kRequest, "apply\n"));

        const Run r = runUpdater(tool, {});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(readAll(m_f.exe), update);
        QCOMPARE(readAll(m_f.exe + QStringLiteral(".bak")), m_installed);
        QCOMPARE(mode(m_f.exe), QStringLiteral("755"));
        QCOMPARE(runProgram(m_f.exe), 0);
        QCOMPARE(
            entries(m_f.prog),
            QStringList({QStringLiteral("ORVA_INVOICE"), QStringLiteral("ORVA_INVOICE.bak"),
                         QStringLiteral("ORVA_INVOICE.paths"), QStringLiteral("orva-updater")}));
        QCOMPARE(entries(m_f.spool), QStringList{Spool::kResult});
        QCOMPARE(readAll(m_f.spool + Spool::kResult),
                 QByteArray("ok 1.0.0.7\nLa version 1.0.0.7 est installée.\n"));
        QCOMPARE(mode(m_f.spool + Spool::kResult), QStringLiteral("640"));
    }

    // The process dies before each step of the install (a power cut keeps at most what a
    // dead process left), or the step fails: ORVA_INVOICE is always whole and runs, and
    // the next run installs.
    void everyStepLeavesARunnableProgram_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("crash");
        QTest::addColumn<bool>("newInPlace");
        QTest::addColumn<bool>("reported"); // the install says it replaced the executable
        const struct {
            InstallStep step;
            const char* name;
            bool newAfterCrash;
            bool failureReplaces;
        } steps[] = {
            {InstallStep::RemoveLeftover, "RemoveLeftover", false, false},
            {InstallStep::CreateStaged, "CreateStaged", false, false},
            {InstallStep::WriteStaged, "WriteStaged", false, false},
            {InstallStep::SyncStaged, "SyncStaged", false, false},
            {InstallStep::RemoveOldBackup, "RemoveOldBackup", false, false},
            {InstallStep::LinkBackup, "LinkBackup", false, false},
            {InstallStep::Replace, "Replace", false, false},
            {InstallStep::SyncFolder, "SyncFolder", true, true},
            {InstallStep::Done, "Done", true, true},
        };
        for (const auto& s : steps) {
            QTest::addRow("dies before %s", s.name)
                << int(s.step) << true << s.newAfterCrash << false;
            if (s.step != InstallStep::Done)
                QTest::addRow("%s fails", s.name)
                    << int(s.step) << false << s.failureReplaces << s.failureReplaces;
        }
    }
    void everyStepLeavesARunnableProgram()
    {
        QFETCH(int, step);
        QFETCH(bool, crash);
        QFETCH(bool, newInPlace);
        QFETCH(bool, reported);
        QVERIFY(writeAll(m_f.prog + QStringLiteral("ORVA_INVOICE.bak"), "older backup"));
        const QString source = m_case->filePath(QStringLiteral("update"));
        QVERIFY(stampedCopy(source, QStringLiteral("1.0.0.7")));
        const QByteArray update = readAll(source);
        if (crash) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // The crash is the hook's exit: what the call answers is never reached.
                (void)installExecutable(m_f.prog, update, [step](InstallStep s) {
                    if (int(s) == step)
                        ::_exit(0);
                    return true;
                });
                ::_exit(3); // every step ran: the crash never came
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        } else {
            const auto done = installExecutable(m_f.prog, update,
                                                [step](InstallStep s) { return int(s) != step; });
            QCOMPARE(done.ok(), reported);
            QCOMPARE(done.message().isEmpty(), reported);
            // A failed install cleans up after itself.
            QVERIFY(!QFile::exists(m_f.prog + QStringLiteral(".ORVA_INVOICE.new")));
        }
        QCOMPARE(readAll(m_f.exe), newInPlace ? update : m_installed);
        QCOMPARE(mode(m_f.exe).toInt(nullptr, 8) & 0111, 0111);
        QCOMPARE(runProgram(m_f.exe), 0);

        // The next run finishes the job whatever was left.
        const auto again = installExecutable(m_f.prog, update);
        QVERIFY2(again, qPrintable(again.message()));
        QCOMPARE(readAll(m_f.exe), update);
        QCOMPARE(runProgram(m_f.exe), 0);
        QVERIFY(!QFile::exists(m_f.prog + QStringLiteral(".ORVA_INVOICE.new")));
    }

    // The units as packaged, checked by systemd's own verifier where it exists; only the
    // updater's path is this build's (the package puts it in /opt/ORVA_INVOICE).
    void systemdUnitsVerify()
    {
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed here");
        const QString units = m_case->filePath(QStringLiteral("units/"));
        QVERIFY(QDir().mkpath(units));
        for (const char* name : {"orva-invoice-update.path", "orva-invoice-update.service"}) {
            QByteArray text = readAll(QStringLiteral(ORVA_PACKAGING_DIR "/") + name);
            QVERIFY(!text.isEmpty());
            if (text.contains("ExecStart=")) {
                const QByteArray exec = "ExecStart=/opt/ORVA_INVOICE/orva-updater apply\n";
                QVERIFY2(text.contains(exec), text.constData());
                text.replace(exec, "ExecStart=" ORVA_UPDATER " apply\n");
            }
            QVERIFY(writeAll(units + QString::fromLatin1(name), text));
        }
        QString output;
        const bool ok = runTool(analyze,
                                {QStringLiteral("verify"), QStringLiteral("--man=no"),
                                 units + QStringLiteral("orva-invoice-update.path"),
                                 units + QStringLiteral("orva-invoice-update.service")},
                                &output);
        QVERIFY2(ok, qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("orva-invoice-update")), qPrintable(output));
    }

    // The spool's files are read only as regular files of bounded size, never through a
    // link, and a FIFO does not hold the reader.
    void spoolIsReadAsHostileGround()
    {
        const QString target = m_case->filePath(QStringLiteral("spool-link"));
        QVERIFY(QFile::link(m_f.spool, target));
        QByteArray exe, sig;
        const auto linked = readSpool(target + u'/', &exe, &sig);
        QVERIFY(!linked);
        QVERIFY2(linked.message().contains(QStringLiteral("ne peut pas être ouvert")),
                 qPrintable(linked.message()));
        QVERIFY(writeAll(m_f.spool + Spool::kExecutable, "bytes"));
        QVERIFY(writeAll(m_f.spool + Spool::kSignature, "sig"));
        const auto read = readSpool(m_f.spool, &exe, &sig);
        QVERIFY2(read, qPrintable(read.message()));
        QCOMPARE(exe, QByteArray("bytes"));
        QCOMPARE(sig, QByteArray("sig"));
    }
};

ORVA_TEST_GUILESS_MAIN(TestRootUpdater)
#include "tst_rootupdater.moc"
