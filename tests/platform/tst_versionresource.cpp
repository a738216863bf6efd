#include "VersionResource.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// This test program carries a version resource of its own, as the real executable does.
ORVA_VERSION_RESOURCE(3, 14, 15, 9265, "3.14.15.9265-test")

using namespace orva;

class TestVersionResource : public QObject {
    Q_OBJECT

    static QByteArray self()
    {
        QFile f(QCoreApplication::applicationFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QString write(QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
    {
        const QString p = dir.filePath(name);
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return p;
    }

private slots:
    void readsTheResourceOfAnExecutable()
    {
        const QString me = QCoreApplication::applicationFilePath();
        QCOMPARE(ProductVersionOf(me), QStringLiteral("3.14.15.9265-test"));
        QCOMPARE(versionString(me, QStringLiteral("040904E4"), QStringLiteral("FileVersion")),
                 QStringLiteral("3.14.15.9265-test"));
        const auto fixed = readFixedVersion(me);
        QVERIFY(fixed);
        QCOMPARE(fixed->productVersionMS, (3u << 16) | 14u);
        QCOMPARE(fixed->productVersionLS, (15u << 16) | 9265u);
    }

    void unknownValuesAreEmpty_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("name");
        QTest::newRow("other block")
            << QStringLiteral("040C04E4") << QStringLiteral("ProductVersion");
        QTest::newRow("other name") << QStringLiteral("040904E4") << QStringLiteral("CompanyName");
        QTest::newRow("name letter case")
            << QStringLiteral("040904E4") << QStringLiteral("productversion");
    }
    void unknownValuesAreEmpty()
    {
        QFETCH(QString, block);
        QFETCH(QString, name);
        QCOMPARE(versionString(QCoreApplication::applicationFilePath(), block, name), QString());
    }

    void filesWithoutAResourceAreEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray me = self();
        QVERIFY(!me.isEmpty());
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("text file") << QByteArray("ProductVersion 040904E4 9.9.9.9\n");
        QTest::newRow("elf header only") << me.left(64);
        QTest::newRow("truncated executable") << me.left(me.size() / 2);
        QByteArray renamed = me;
        // The section's name changed: the resource is gone.
        const qsizetype at = renamed.lastIndexOf(".note.orva.version");
        QVERIFY(at > 0);
        renamed[at + 1] = 'x';
        QTest::newRow("section renamed") << renamed;
        QByteArray garbledTable = me;
        // Section header offset pointing past the end of the file.
        for (int i = 0; i < 8; ++i)
            garbledTable[0x28 + i] = char(0x7f);
        QTest::newRow("section table out of file") << garbledTable;
    }
    void filesWithoutAResourceAreEmpty()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString p = write(dir, QStringLiteral("f"), bytes);
        QCOMPARE(ProductVersionOf(p), QString());
        QVERIFY(!readFixedVersion(p));
    }

    void otherExecutablesAndMissingFilesAreEmpty_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("system program") << QStringLiteral("/bin/sh");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/ORVA_INVOICE");
        QTest::newRow("folder") << QStringLiteral("/tmp");
    }
    void otherExecutablesAndMissingFilesAreEmpty()
    {
        QFETCH(QString, path);
        QCOMPARE(ProductVersionOf(path), QString());
        QVERIFY(!readFixedVersion(path));
    }

    void aCopyOfTheExecutableKeepsItsVersion()
    {
        QTemporaryDir dir;
        const QString p = write(dir, QStringLiteral("ORVA_INVOICE"), self());
        QCOMPARE(ProductVersionOf(p), QStringLiteral("3.14.15.9265-test"));
    }
};

QTEST_GUILESS_MAIN(TestVersionResource)
#include "tst_versionresource.moc"
