/*
 * Checks how settings survive on disk: defaults on a first load, round trips of awkward text,
 * reports on damaged or unreadable files, permissions, a machine file layered over the user's
 * file, and the record of past archive passwords. The environment variable ORVA_SETTINGS steers
 * load and save, so each test sets it before calling either. A new test must do the same, because
 * the value left by the previous test names a temporary folder that is already gone. The machine
 * file is also process-wide state, and the tests that set it clear it through a scope guard.
 */
#include "AppSettings.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace orva;

class TestAppSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function and again before every data row.
    void init() { orva::test::failOnWarnings(); }

    // The "sub" folder does not exist either, so this first load has to make both the folder and
    // the file.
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
        // Qt reports the current user's rights as User flags beside the Owner ones. Masking them
        // out leaves an exact comparison, in which one group or other bit is enough to fail.
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }

    void roundTripKeepsSpecialCharacters()
    {
        QTemporaryDir dir;
        qputenv("ORVA_SETTINGS", (dir.path() + QStringLiteral("/s.ini")).toUtf8());
        AppSettings s;
        // Each odd character here could be taken for INI syntax: ";" and "#" for a comment, "="
        // for the key separator, the quote and backslash for quoting. The raw string literal
        // passes the backslash and quote through unchanged.
        s.adminPassword = QStringLiteral(R"(p@ss;w"o\rd=1 #x)");
        s.updateSite = QStringLiteral("https://example.invalid:8443");
        s.ribbonExpanded = true;
        QVERIFY(s.save());
        const AppSettings r = AppSettings::load();
        QCOMPARE(r.adminPassword, s.adminPassword);
        QCOMPARE(r.updateSite, s.updateSite);
        QVERIFY(r.ribbonExpanded);
        // A field nobody touched must come back as its default, not as an empty string.
        QCOMPARE(r.archivePassword, QStringLiteral("tov58261937"));
    }

    // Qt Test pairs a function ending in _data with the test of the same name, which then runs
    // once per row.
    void anyTextRoundTrips_data()
    {
        QTest::addColumn<QString>("value");
        // QSettings gives a leading "@" a meaning of its own in INI values: "@@" escapes it,
        // "@ByteArray(" and "@Variant(" mark typed data. Text that merely looks like this must
        // come back as the same plain text.
        QTest::newRow("double at") << QStringLiteral("@@Zx9");
        QTest::newRow("byte array marker") << QStringLiteral("@ByteArray(k)");
        QTest::newRow("variant marker") << QStringLiteral("@Variant(\\0\\0)");
        QTest::newRow("lone at") << QStringLiteral("@");
        // This holds a real line feed, a carriage return with line feed, and at the end a literal
        // backslash followed by "n". The last must not come back as a line break.
        QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc\\n");
        // Blanks at either end are lost as soon as a value is written without quotes or trimmed on
        // reading.
        QTest::newRow("blanks around") << QStringLiteral("  x  ");
        QTest::newRow("quote at end") << QStringLiteral("x\"");
        QTest::newRow("empty") << QString();
    }
    void anyTextRoundTrips()
    {
        QFETCH(QString, value);
        QTemporaryDir dir;
        qputenv("ORVA_SETTINGS", (dir.path() + QStringLiteral("/s.ini")).toUtf8());
        AppSettings s;
        s.archivePassword = value;
        // The suffix gives the two keys different text, so values swapped between them would show.
        // It also moves a final quote inside the text: x" becomes x"2.
        s.sharePassword = value + QStringLiteral("2");
        QVERIFY(s.save());
        QString error;
        const AppSettings r = AppSettings::load(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(r.archivePassword, value);
        QCOMPARE(r.sharePassword, value + QStringLiteral("2"));
    }

    void aDamagedFileIsReported_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The length is given because the data holds a zero byte; built from the literal alone,
        // the array would stop after four bytes.
        QTest::newRow("binary") << QByteArray("\x7f\x45\x4c\x46\x00\x01\x02", 7);
        // The bytes 0xFF and 0xFE cannot occur anywhere in valid UTF-8, so the file is damaged
        // although its INI structure is sound.
        QTest::newRow("not utf-8") << QByteArray("[ORVA]\nAdminPassword=\"\xff\xfe\"\n");
        QTest::newRow("unterminated quote") << QByteArray("[ORVA]\nAdminPassword=\"abc\n");
        QTest::newRow("line without key") << QByteArray("[ORVA]\ngarbage line\n");
        QTest::newRow("broken section") << QByteArray("[ORVA\nAdminUser=\"x\"\n");
    }
    void aDamagedFileIsReported()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/s.ini");
        qputenv("ORVA_SETTINGS", path.toUtf8());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // QFile buffers its writes, so the file must be closed before load opens the same path.
        f.close();
        QString error;
        AppSettings::load(&error);
        QVERIFY2(error.contains(path) && error.contains(u"endommagé"), qPrintable(error));
        // Loading never rewrites what it could not read.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    void anUnreadableFileIsReported()
    {
        if (geteuid() == 0)
            QSKIP("root reads any file");
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/s.ini");
        qputenv("ORVA_SETTINGS", path.toUtf8());
        QVERIFY(AppSettings().save());
        // The content stays valid and only the right to read it goes, so the message must say
        // "illisible" here and not "endommagé" as for a damaged file.
        QFile::setPermissions(path, QFile::WriteOwner);
        QString error;
        AppSettings::load(&error);
        QVERIFY2(error.contains(u"illisible"), qPrintable(error));
    }

    // Saving creates missing parent folders and gives those to the owner alone. A folder that was
    // already there keeps its rights, since other people may be using it.
    void onlyFoldersMadeHereAreNarrowed()
    {
        QTemporaryDir dir;
        const QString chosen = dir.path() + QStringLiteral("/chosen");
        QVERIFY(QDir().mkpath(chosen));
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther;
        // Set explicitly because the rights mkpath gives depend on the umask of whoever runs the
        // test.
        QVERIFY(QFile::setPermissions(chosen, open));
        qputenv("ORVA_SETTINGS", (chosen + QStringLiteral("/s.ini")).toUtf8());
        QVERIFY(AppSettings().save());
        QCOMPARE(QFile::permissions(chosen) &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 open);

        // Two levels are missing, so narrowing only the innermost new folder would fail the check
        // on "new".
        qputenv("ORVA_SETTINGS", (chosen + QStringLiteral("/new/deeper/s.ini")).toUtf8());
        QVERIFY(AppSettings().save());
        const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const QFile::Permissions mask = ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(QFile::permissions(chosen + QStringLiteral("/new")) & mask, ownerOnly);
        QCOMPARE(QFile::permissions(chosen + QStringLiteral("/new/deeper")) & mask, ownerOnly);
        // Checked again because this save had to create folders underneath the chosen one.
        QCOMPARE(QFile::permissions(chosen) & mask, open);
    }

    // A clerk's own file cannot override what the machine says, and saving never copies
    // the machine's secrets into it.
    void theMachineFileWinsAndStaysOutOfTheUserFile()
    {
        QTemporaryDir dir;
        const QString user = dir.path() + QStringLiteral("/user.ini");
        const QString machine = dir.path() + QStringLiteral("/machine.ini");
        qputenv("ORVA_SETTINGS", user.toUtf8());
        AppSettings m;
        m.adminUser = QStringLiteral("ORVA");
        m.adminPassword = QStringLiteral("db-secret");
        m.updatePublisherKey = QStringLiteral("RWmachinekey");
        m.updateSite = QStringLiteral("https://publisher.invalid");
        QVERIFY(
            m.saveTo(machine, AppSettings::Keys::Machine, QFile::ReadOwner | QFile::WriteOwner));
        QFile mf(machine);
        QVERIFY(mf.open(QIODevice::ReadOnly));
        QVERIFY(!mf.readAll().contains("RibbonExpanded")); // only the machine's keys

        // The clerk's file competes with the machine's on two keys and differs on a user key, so
        // the load below shows both which file wins and what is left to the user.
        AppSettings clerk;
        clerk.updatePublisherKey = QStringLiteral("RWclerkkey");
        clerk.updateSite = QStringLiteral("https://clerk.invalid");
        clerk.ribbonExpanded = true;
        QVERIFY(clerk.save()); // no machine file yet: the user's file holds everything

        AppSettings::setMachineFile(machine);
        // The guard runs even when a failed QVERIFY returns early. Without it, later tests would
        // load with a machine file whose folder has been deleted.
        const auto restore = qScopeGuard([] { AppSettings::setMachineFile(QString()); });
        QString error;
        AppSettings r = AppSettings::load(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(r.updatePublisherKey, QStringLiteral("RWmachinekey"));
        QCOMPARE(r.updateSite, QStringLiteral("https://publisher.invalid"));
        QCOMPARE(r.adminUser, QStringLiteral("ORVA"));
        QVERIFY(r.ribbonExpanded); // the user's own choice stays

        // After the load, r holds the machine's values merged with the user's. Saving it is
        // therefore the case in which secrets could leak into the user's file.
        r.ribbonExpanded = false;
        QVERIFY(r.save());
        QFile uf(user);
        QVERIFY(uf.open(QIODevice::ReadOnly));
        const QByteArray text = uf.readAll();
        // "RW" begins both publisher keys, so this also shows that the clerk's own earlier key has
        // left the user's file. "AdminUser" is looked for as a key name: even its name must be
        // absent.
        QVERIFY2(!text.contains("db-secret") && !text.contains("RW") &&
                     !text.contains("AdminUser") && text.contains("RibbonExpanded=false"),
                 text.constData());
        QVERIFY(AppSettings::isMachineKey(QStringLiteral("UpdatePublisherKey")));
        QVERIFY(!AppSettings::isMachineKey(QStringLiteral("UpdateAlertShowMs")));
    }

    // Archives keep the password they were made with: each change of the archive password
    // is recorded, and the passwords to try come newest first, the shipped one last.
    void archivePasswordsOverTime_data()
    {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QStringList>("tried");
        const QString shipped = AppSettings::kShippedArchivePassword;
        QTest::newRow("never changed") << QStringList{} << QStringList{shipped};
        QTest::newRow("one change") << QStringList{"Mot 1"} << QStringList{"Mot 1", shipped};
        QTest::newRow("three changes") << QStringList{"Mot 1", "Mot 2", "Mot 3"}
                                       << QStringList{"Mot 3", "Mot 2", "Mot 1", shipped};
        // A password used twice is listed once, at its latest place: Mot 1, Mot 2, Mot 1 gives Mot
        // 1, then Mot 2.
        QTest::newRow("back to an earlier one")
            << QStringList{"Mot 1", "Mot 2", "Mot 1"} << QStringList{"Mot 1", "Mot 2", shipped};
        // The shipped password comes last only while it is not the current one. Here it is
        // current, so it moves to the front and is not repeated at the end.
        QTest::newRow("back to the shipped one")
            << QStringList{"Mot 1", shipped} << QStringList{shipped, "Mot 1"};
        // The middle password holds a literal backslash and "n" followed by a real line feed. The
        // record must keep the two apart and still treat the password as one entry.
        QTest::newRow("quotes, backslashes, line breaks")
            << QStringList{"a\"b", "c\\n\nd", "#e"}
            << QStringList{"#e", "c\\n\nd", "a\"b", shipped};
    }
    void archivePasswordsOverTime()
    {
        QFETCH(QStringList, changes);
        QFETCH(QStringList, tried);
        QTemporaryDir dir;
        qputenv("ORVA_SETTINGS", (dir.path() + QStringLiteral("/user.ini")).toUtf8());
        // Loading afresh in each round makes the history travel through the disk, as it would
        // between two runs of the program.
        for (const QString& pw : changes) {
            AppSettings s = AppSettings::load();
            s.archivePassword = pw;
            // Saving other settings records nothing.
            QVERIFY(s.save());
            s.ribbonExpanded = !s.ribbonExpanded;
            QVERIFY(s.save());
        }
        QString error;
        const AppSettings r = AppSettings::load(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(r.archivePasswords(), tried);
        const QString history = AppSettings::archivePasswordsPath();
        QCOMPARE(history, dir.path() + QStringLiteral("/ArchivePasswords"));
        // The record appears with the first change of password, so a default setup has no such
        // file.
        QCOMPARE(QFile::exists(history), !changes.isEmpty());
        if (!changes.isEmpty())
            QCOMPARE(QFile::permissions(history) & ~(QFile::ReadUser | QFile::WriteUser),
                     QFile::ReadOwner | QFile::WriteOwner);
    }

    // A damaged record of the passwords is said, and never rewritten: it may still hold
    // the password of an old archive.
    void aDamagedPasswordRecordIsKept()
    {
        QTemporaryDir dir;
        qputenv("ORVA_SETTINGS", (dir.path() + QStringLiteral("/user.ini")).toUtf8());
        // The path follows ORVA_SETTINGS, so it is asked for only after the variable is set.
        const QString history = AppSettings::archivePasswordsPath();
        QFile f(history);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first line is well formed and the second lacks its quotes, so the message must point
        // to "ligne 2".
        f.write("\"Mot 1\"\nnot quoted\n");
        f.close();
        QString error;
        AppSettings s = AppSettings::load(&error);
        QVERIFY2(error.contains(history) && error.contains(QLatin1String("ligne 2")),
                 qPrintable(error));
        s.archivePassword = QStringLiteral("Mot 2");
        QVERIFY(!s.save(&error));
        // The refused save must leave the settings file alone too. Otherwise "Mot 2" would be in
        // use with no trace of it in the record.
        QCOMPARE(AppSettings::readFile(AppSettings::filePath()).archivePassword,
                 AppSettings::kShippedArchivePassword);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\"Mot 1\"\nnot quoted\n"));
    }

    void aMissingMachineFileIsReportedNotCreated()
    {
        QTemporaryDir dir;
        qputenv("ORVA_SETTINGS", (dir.path() + QStringLiteral("/user.ini")).toUtf8());
        const QString machine = dir.path() + QStringLiteral("/machine.ini");
        AppSettings::setMachineFile(machine);
        const auto restore = qScopeGuard([] { AppSettings::setMachineFile(QString()); });
        QString error;
        AppSettings::load(&error);
        QVERIFY2(error.contains(machine), qPrintable(error));
        // Unlike the user's file, which a first load creates with defaults, an absent machine file
        // is only reported.
        QVERIFY(!QFile::exists(machine));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// after it.
ORVA_TEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
