/*
 * Checks the about box from both sides of its version lookup. One test injects a reader and looks
 * only at how a path and a version string become the labels. The others use the built-in reader,
 * on a copy of this very program and on a file that holds no resource. In each case the path, and
 * the reader if there is one, is set before the box fills its labels on show or through FormShow.
 */
#include "TestMain.h"
#include "U_A_propos.h"
#include "U_Data1.h"
#include "VersionResource.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace orva;

// This test program carries a version resource, as the real executable does.
ORVA_VERSION_RESOURCE(21, 0, 0, 1, "21.0.0.1")

class TestAPropos : public QObject {
    Q_OBJECT

private slots:
    void init() { orva::test::failOnWarnings(); }

    void showsNameAndVersion_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("windows name") << "C:/ORVA/ORVA_INVOICE.exe"
                                      << "21.0.0.1"
                                      << "ORVA INVOICE"
                                      << "Version : 21.0.0.1";
        // An empty version keeps the prefix and its trailing space, "Version : ", so the line is
        // neither hidden nor replaced by another text. The path has no extension, and the name
        // still comes out as ORVA INVOICE.
        QTest::newRow("no version value") << "/opt/orva/ORVA_INVOICE"
                                          << ""
                                          << "ORVA INVOICE"
                                          << "Version : ";
    }
    void showsNameAndVersion()
    {
        QFETCH(QString, exe);
        QFETCH(QString, version);
        QFETCH(QString, name);
        QFETCH(QString, line);
        TData1 data1;
        TF_A_propos box(data1, nullptr);
        QString askedFor;
        box.setExecutablePath(exe);
        // The reader keeps the path it was handed, so the test can check that the box passes it on
        // unchanged. It captures locals by reference and is valid only within this function.
        box.setVersionReader([&](const QString& p) {
            askedFor = p;
            return version;
        });
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(askedFor, exe);
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("Nom_Application"))->text(), name);
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("Version_Application"))->text(), line);
        QCOMPARE(box.windowTitle(), QStringLiteral("A Propos"));
    }

    void readsTheExecutablesVersionResource_data()
    {
        QTest::addColumn<QString>("copyName");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows name") << "ORVA_INVOICE.exe"
                                      << "ORVA INVOICE";
        QTest::newRow("linux name") << "ORVA_INVOICE"
                                    << "ORVA INVOICE";
    }
    void readsTheExecutablesVersionResource()
    {
        QFETCH(QString, copyName);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString exe = dir.filePath(copyName);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
        TData1 data1;
        TF_A_propos box(data1, nullptr);
        box.setExecutablePath(exe); // the real reader, on a real executable
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.Nom_Application->text(), name);
        QCOMPARE(box.Version_Application->text(), QStringLiteral("Version : 21.0.0.1"));
    }

    void fileWithoutResourceShowsAnEmptyVersion()
    {
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("ORVA_INVOICE.exe"));
        QFile f(exe);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The name ends in .exe but the content is a script line, so a version can't be assumed
        // from the extension.
        f.write("#!/bin/sh\n");
        f.close();
        TData1 data1;
        TF_A_propos box(data1, nullptr);
        box.setExecutablePath(exe);
        // FormShow is called directly, so the labels are filled without waiting for a window on
        // screen.
        box.FormShow();
        QCOMPARE(box.Version_Application->text(), QStringLiteral("Version : "));
    }
};

ORVA_TEST_MAIN(TestAPropos)
#include "tst_apropos.moc"
