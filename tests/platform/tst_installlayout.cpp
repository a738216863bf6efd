/*
 * Checks how InstallLayout::forExecutable() turns the path of an executable, and the paths file
 * that may lie beside it, into the program's folders. The tests work in a temporary folder and
 * pass the path of an executable that is never created, so the lookup must rest on the path alone.
 * Without a paths file the folders are one and the same; with one, they come from its content or
 * the layout is refused through the error string.
 */
#include "InstallLayout.h"
#include "TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orva;

class TestInstallLayout : public QObject {
    Q_OBJECT
private slots:
    void init() { orva::test::failOnWarnings(); }

    void withoutPathsFileEverythingIsBesideTheExecutable()
    {
        QTemporaryDir dir;
        QString error;
        const InstallLayout l =
            InstallLayout::forExecutable(dir.filePath(QStringLiteral("ORVA_INVOICE")), &error);
        QVERIFY(error.isEmpty());
        QVERIFY(!l.installed);
        // QTemporaryDir::path() has no trailing slash, while the layout's folders end with one.
        const QString here = dir.path() + u'/';
        QCOMPARE(l.programDir, here);
        QCOMPARE(l.dataDir, here);
        QCOMPARE(l.machineDir, here);
        QCOMPARE(l.databaseDir(), here);
        QVERIFY(l.machineSettingsFile().isEmpty());
    }

    void pathsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("data"); // empty: refused
        QTest::addColumn<QString>("machine");
        // A comment, a blank line and spaces around the equals sign are accepted, and DataDir
        // gains the trailing slash that MachineDir already has.
        QTest::newRow("installed") << QByteArray("# layout\nDataDir=/var/lib/ORVA_INVOICE\n\n"
                                                 "MachineDir = /etc/orva-invoice/\n")
                                   << "/var/lib/ORVA_INVOICE/"
                                   << "/etc/orva-invoice/";
        // MachineDir is sound here, yet both expected folders are empty: one bad entry drops the
        // whole layout.
        QTest::newRow("relative data folder")
            << QByteArray("DataDir=data\nMachineDir=/etc/orva-invoice\n") << QString() << QString();
        QTest::newRow("machine folder missing")
            << QByteArray("DataDir=/var/lib/ORVA_INVOICE\n") << QString() << QString();
        QTest::newRow("line without key")
            << QByteArray("/var/lib/ORVA_INVOICE\nMachineDir=/etc/x\n") << QString() << QString();
    }
    void pathsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, data);
        QFETCH(QString, machine);
        QTemporaryDir dir;
        QFile f(dir.filePath(InstallLayout::kPathsFile));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QString error;
        const InstallLayout l =
            InstallLayout::forExecutable(dir.filePath(QStringLiteral("ORVA_INVOICE")), &error);
        // The presence of the paths file sets installed, even when its content is refused, so a
        // caller must look at the error as well.
        QVERIFY(l.installed);
        QCOMPARE(l.dataDir, data);
        QCOMPARE(l.machineDir, machine);
        if (data.isEmpty()) {
            // Never a silent fall back to writing beside the executable.
            QVERIFY2(error.contains(InstallLayout::kPathsFile), qPrintable(error));
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(l.machineSettingsFile(), machine + QStringLiteral("machine.ini"));
        QCOMPARE(l.databaseDir(), data + QStringLiteral("db/"));
        QCOMPARE(l.updateSpoolDir(), data + QStringLiteral("update-request/"));
    }
};

ORVA_TEST_GUILESS_MAIN(TestInstallLayout)
#include "tst_installlayout.moc"
