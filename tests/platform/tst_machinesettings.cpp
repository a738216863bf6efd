/*
 * Drives MachineSettings::write() against a machine folder built under a temporary one, then reads
 * the resulting files back, raw or through AppSettings. A call carries a list of key and value
 * pairs that is taken or refused as a whole, and depending on the keys it touches the machine's
 * settings file, the server's ini or the history of archive passwords. The tests share one
 * temporary folder, so init() removes the first two files before a test starts; the history is
 * removed by the test that needs it.
 */
#include "AppSettings.h"
#include "MachineSettings.h"
#include "TestMain.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace orva;

namespace {

// A value that write() accepts as publisher key. It serves as the accepted row of the table and as
// the content that must outlive a refused change.
const QString kKey = QStringLiteral("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");

// Gives an empty array when the file can't be opened, so a missing file and an empty one look
// alike to the caller.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestMachineSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled in by hand rather than by InstallLayout::forExecutable(), so no paths file is needed.
    // The folders end with a slash because file names are appended to them directly.
    InstallLayout m_layout;

private slots:
    // Qt Test runs this before each test function and again before each data row, so the rows of
    // values() don't see one another's files.
    void init()
    {
        orva::test::failOnWarnings();
        m_layout.installed = true;
        m_layout.programDir = m_dir.path() + QStringLiteral("/opt/");
        m_layout.dataDir = m_dir.path() + QStringLiteral("/data/");
        m_layout.machineDir = m_dir.path() + QStringLiteral("/etc/");
        // The machine folder alone is made; the program and data folders are just names in these
        // tests.
        QVERIFY(QDir().mkpath(m_layout.machineDir));
        // values() takes the existence of this file as proof that a value was accepted, so one
        // left by an earlier row would make a refused row fail.
        QFile::remove(m_layout.machineSettingsFile());
        QFile::remove(m_layout.machineDir + QStringLiteral("SERVEUR_ORVA_FB.ini"));
    }

    // What the helper run as root accepts: the machine's settings with sound values, and
    // nothing else.
    void values_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Stands for two results at once: what write() returns and whether the settings file
        // exists afterwards.
        QTest::addColumn<bool>("accepted");
        QTest::newRow("site https") << "UpdateSite"
                                    << "https://maj.example.org" << true;
        QTest::newRow("site http") << "UpdateSite"
                                   << "http://maj.example.org" << false;
        QTest::newRow("site, no host") << "UpdateSite"
                                       << "https://" << false;
        QTest::newRow("publisher key") << "UpdatePublisherKey" << kKey << true;
        // An empty value is sound for this key, which lets the setting be cleared; the copy folder
        // below follows the same rule.
        QTest::newRow("no publisher key") << "UpdatePublisherKey"
                                          << "" << true;
        QTest::newRow("publisher key garbage") << "UpdatePublisherKey"
                                               << "RWnot-a-key" << false;
        QTest::newRow("server address") << "IP"
                                        << "10.213.0.1/3050" << true;
        QTest::newRow("server address, shell") << "IP"
                                               << "10.0.0.1;reboot" << false;
        QTest::newRow("share port") << "SharePort"
                                    << "445" << true;
        // Port numbers end at 65535, so 70000 is refused although it is a well-formed number.
        QTest::newRow("share port out of range") << "SharePort"
                                                 << "70000" << false;
        QTest::newRow("CA file relative") << "UpdateCaFile"
                                          << "ca.pem" << false;
        QTest::newRow("account name") << "AdminUser"
                                      << "ORVA" << true;
        QTest::newRow("account name with a quote") << "AdminUser"
                                                   << "OR'VA" << false;
        QTest::newRow("password with a line break") << "SharePassword"
                                                    << "a\nb" << false;
        QTest::newRow("backups kept a day") << "BackupKeepDaily"
                                            << "14" << true;
        // Zero is a valid count of backups to keep, so the lower bound lies between 0 and the
        // refused -1 below.
        QTest::newRow("no monthly backup kept") << "BackupKeepMonthly"
                                                << "0" << true;
        QTest::newRow("backups kept, negative") << "BackupKeepWeekly"
                                                << "-1" << false;
        QTest::newRow("backups kept, not a number") << "BackupKeepDaily"
                                                    << "sept" << false;
        QTest::newRow("copy folder") << "BackupCopyFolder"
                                     << "/media/sauvegardes" << true;
        QTest::newRow("no copy folder") << "BackupCopyFolder"
                                        << "" << true;
        QTest::newRow("copy folder relative") << "BackupCopyFolder"
                                              << "sauvegardes" << false;
        // An absolute path is not enough for the copy folder: the root itself is refused.
        QTest::newRow("copy folder, the root") << "BackupCopyFolder"
                                               << "/" << false;
        // The value is a plain number; it is the key that is refused, because it doesn't belong to
        // the machine's settings.
        QTest::newRow("a user's own setting") << "UpdateAlertShowMs"
                                              << "10" << false;
        QTest::newRow("unknown") << "Whatever"
                                 << "x" << false;
    }
    void values()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QString error;
        QCOMPARE(MachineSettings::write(m_layout, {{key, value}}, &error), accepted);
        // init() removed the file, so a refused value must not even leave an empty one behind.
        QCOMPARE(QFile::exists(m_layout.machineSettingsFile()), accepted);
        if (!accepted)
            QVERIFY(!error.isEmpty());
    }

    void oneRefusedValueWritesNothing()
    {
        QString error;
        QVERIFY(MachineSettings::write(m_layout, {{QStringLiteral("UpdatePublisherKey"), kKey}},
                                       &error));
        const QByteArray before = readAll(m_layout.machineSettingsFile());
        // ShareUser comes first and would be accepted by itself. Writing the pairs one after the
        // other would therefore change the file before the plain http site is refused, so the
        // whole list has to be checked before the first write.
        QVERIFY(!MachineSettings::write(
            m_layout,
            {{QStringLiteral("ShareUser"), QStringLiteral("compta")},
             {QStringLiteral("UpdateSite"), QStringLiteral("http://evil.example.org")}},
            &error));
        QVERIFY(error.contains(u"https"));
        QCOMPARE(readAll(m_layout.machineSettingsFile()), before);
    }

    // One call, two files: IP goes to the server's own ini, SharePassword to the machine's
    // settings file.
    void theServerAddressKeepsTheDatabase()
    {
        const QString ini = m_layout.machineDir + QStringLiteral("SERVEUR_ORVA_FB.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[SERVEUR_ORVA_FB]\nIP=127.0.0.1\nBASE=/srv/B.FDB\n");
        f.close();
        QString error;
        QVERIFY2(MachineSettings::write(m_layout,
                                        {{QStringLiteral("IP"), QStringLiteral("10.213.0.1")},
                                         {QStringLiteral("SharePassword"), QStringLiteral("pw")}},
                                        &error),
                 qPrintable(error));
        QCOMPARE(readAll(ini), QByteArray("[SERVEUR_ORVA_FB]\nIP=10.213.0.1\nBASE=/srv/B.FDB\n"));
        // Qt's permission flags use one hex digit per class, so 0x0644 reads like octal 644. The
        // mask drops the separate owner digit and keeps user, group and others.
        QCOMPARE(QFile::permissions(ini) & 0x0777, QFileDevice::Permissions(0x0644));
        // This file holds the share password, hence no access for others, unlike the server's ini.
        QCOMPARE(QFile::permissions(m_layout.machineSettingsFile()) & 0x0777,
                 QFileDevice::Permissions(0x0640));
        QCOMPARE(AppSettings::readFile(m_layout.machineSettingsFile()).sharePassword,
                 QStringLiteral("pw"));
    }

    // The helper records every archive password the machine has used, for the program
    // (root's file, the group's to read) to try on older archives.
    void theArchivePasswordsAreKept()
    {
        const QString history = m_layout.machineDir + QStringLiteral("ArchivePasswords");
        // init() doesn't remove the history, and the check below that it is absent needs a fresh
        // start.
        QFile::remove(history);
        QString error;
        const auto set = [&](const QList<std::pair<QString, QString>>& changes) {
            return MachineSettings::write(m_layout, changes, &error);
        };
        QVERIFY2(set({{QStringLiteral("ShareUser"), QStringLiteral("compta")}}), qPrintable(error));
        // A change without an archive password doesn't create the history.
        QVERIFY(!QFile::exists(history));
        QVERIFY2(set({{QStringLiteral("ArchivePassword"), QStringLiteral("Mot 1")}}),
                 qPrintable(error));
        QVERIFY2(set({{QStringLiteral("ArchivePassword"), QStringLiteral("Mot 2")},
                      {QStringLiteral("ShareUser"), QStringLiteral("x")}}),
                 qPrintable(error));
        // The same password again must not give a second entry: the list below holds Mot 2 once,
        // ahead of the older Mot 1, with the shipped password last.
        QVERIFY2(set({{QStringLiteral("ArchivePassword"), QStringLiteral("Mot 2")}}),
                 qPrintable(error));
        QCOMPARE(AppSettings::readArchivePasswords(history),
                 (QStringList{QStringLiteral("Mot 2"), QStringLiteral("Mot 1"),
                              AppSettings::kShippedArchivePassword}));
        QCOMPARE(QFile::permissions(history) & 0x0777, QFileDevice::Permissions(0x0640));
        // A refused change records nothing.
        QVERIFY(!set({{QStringLiteral("ArchivePassword"), QStringLiteral("Mot 3")},
                      {QStringLiteral("SharePort"), QStringLiteral("0")}}));
        // Mot 3 was sound, but port 0 in the same call was not; had the password been recorded, it
        // would now come first.
        QCOMPARE(AppSettings::readArchivePasswords(history).first(), QStringLiteral("Mot 2"));
        // The program, reading the machine's settings, tries them newest first.
        AppSettings::setMachineFile(m_layout.machineSettingsFile());
        // The machine file is set for the whole process. The guard resets it even when a check
        // below fails and leaves the function early.
        const auto restore = qScopeGuard([] { AppSettings::setMachineFile(QString()); });
        qputenv("ORVA_SETTINGS", (m_dir.path() + QStringLiteral("/user.ini")).toUtf8());
        QCOMPARE(AppSettings::load().archivePasswords(),
                 (QStringList{QStringLiteral("Mot 2"), QStringLiteral("Mot 1"),
                              AppSettings::kShippedArchivePassword}));
    }

    void notInstalledWritesNothing()
    {
        // Differs from the accepted layout in the installed flag alone: the machine folder exists
        // and the value is sound, so the refusal can come from nothing else.
        InstallLayout build = m_layout;
        build.installed = false;
        QString error;
        QVERIFY(!MachineSettings::write(build, {{QStringLiteral("ShareUser"), QStringLiteral("x")}},
                                        &error));
        QVERIFY(!QFile::exists(m_layout.machineSettingsFile()));
    }
};

ORVA_TEST_GUILESS_MAIN(TestMachineSettings)
#include "tst_machinesettings.moc"
