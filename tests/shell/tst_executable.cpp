/*
 * Reads the version resource of the built executable in two ways, as the product version text and
 * as the binary fixed fields, and requires both to equal the project version.
 */
#include "TestMain.h"
#include "VersionResource.h"

#include <QTest>

// The program as built carries its version resource.
class TestExecutable : public QObject {
    Q_OBJECT

private slots:
    void init() { orva::test::failOnWarnings(); }

    void carriesTheProjectVersion()
    {
        const QString exe = QStringLiteral(ORVA_EXECUTABLE);
        QCOMPARE(orva::ProductVersionOf(exe), QStringLiteral(ORVA_PROJECT_VERSION));
        const auto fixed = orva::readFixedVersion(exe);
        QVERIFY(fixed);
        // Each half packs two 16-bit numbers, high word first: 0x00010002 gives "1.2".
        const QString parts = QStringLiteral("%1.%2.%3.%4")
                                  .arg(fixed->productVersionMS >> 16)
                                  .arg(fixed->productVersionMS & 0xFFFF)
                                  .arg(fixed->productVersionLS >> 16)
                                  .arg(fixed->productVersionLS & 0xFFFF);
        QCOMPARE(parts, QStringLiteral(ORVA_PROJECT_VERSION));
    }
};

ORVA_TEST_GUILESS_MAIN(TestExecutable)
#include "tst_executable.moc"
