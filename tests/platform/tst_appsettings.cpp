#include "AppSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orva;

class TestAppSettings : public QObject {
    Q_OBJECT
private slots:
    void createdWithDefaultsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/sub/settings.ini");
        qputenv("ORVA_SETTINGS", path.toUtf8());
        QVERIFY(!QFile::exists(path));
        const AppSettings s = AppSettings::load();
        QVERIFY(QFile::exists(path));
        QCOMPARE(s.adminUser, QStringLiteral("SYSDBA"));
        QCOMPARE(s.archivePassword, QStringLiteral("tov58261937"));
        QVERIFY(!s.ribbonExpanded); // collapsed until the user pins it
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }

    void roundTripKeepsSpecialCharacters()
    {
        QTemporaryDir dir;
        qputenv("ORVA_SETTINGS", (dir.path() + QStringLiteral("/s.ini")).toUtf8());
        AppSettings s;
        s.adminPassword = QStringLiteral(R"(p@ss;w"o\rd=1 #x)");
        s.updateSite = QStringLiteral("https://example.invalid:8443");
        s.ribbonExpanded = true;
        QVERIFY(s.save());
        const AppSettings r = AppSettings::load();
        QCOMPARE(r.adminPassword, s.adminPassword);
        QCOMPARE(r.updateSite, s.updateSite);
        QVERIFY(r.ribbonExpanded);
        QCOMPARE(r.archivePassword, QStringLiteral("tov58261937"));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
