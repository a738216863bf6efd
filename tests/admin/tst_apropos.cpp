#include "U_A_propos.h"
#include "U_Data1.h"

#include <QLabel>
#include <QTest>

using namespace orva;

class TestAPropos : public QObject {
    Q_OBJECT

private slots:
    void showsNameAndVersion_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("windows name") << "C:/ORVA/ORVA_INVOICE.exe" << "21.0.0.1" << "ORVA INVOICE"
                                      << "Version : 21.0.0.1";
        QTest::newRow("no version value") << "/opt/orva/ORVA_INVOICE" << "" << "ORVA INVOICE"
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
};

QTEST_MAIN(TestAPropos)
#include "tst_apropos.moc"
