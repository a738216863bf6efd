/*
 * Exercises TData1::Restore_base_VIDE end to end against a test server: the call extracts
 * ARCHIVE/VIDE.zip into a backup and has the server restore it as a new database in the program
 * folder. Each test builds its own temporary folder, points a TData1 at it, optionally spoils one
 * ingredient, then makes the call. The results are judged by the return value, the French error
 * text and the files left on disk. The scripted dialogs, the loading splash and the PATH variable
 * are shared by the whole process, so they must be back in order when a test ends.
 */
#include "AppSettings.h"
#include "Connection.h"
#include "Dialogs.h"
#include "LoadingSplash.h"
#include "Provisioning.h"
#include "TestMain.h"
#include "TestServer.h"
#include "ToolLookup.h"
#include "ToolRunner.h"
#include "U_Data1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace orva;
using orva::test::TestServer;

// The working database made from the empty one that the program carries.
class TestRestoreVide : public QObject {
    Q_OBJECT

    ScriptedDialogs* m_dialogs = nullptr;

    // A throwaway program folder, deleted with its contents when the object goes out of scope.
    // Tests declare it before their TData1, so it outlives the object that uses its path.
    struct Folder {
        QTemporaryDir dir;
        QString path;
        Folder()
        {
            // The trailing slash is required because file names are appended by plain
            // concatenation: /tmp/x becomes /tmp/x/, and db() then gives
            // /tmp/x/BASE_ORVA_FB_GLOBAL.FDB.
            path = dir.path() + u'/';
            // The server runs as its own user and creates the database here.
            QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
            Provisioning::prepareArchiveFolder(path, nullptr);
        }
        QString db() const { return path + QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB"); }
    };

    // Must run before Restore_base_VIDE, which takes its target folder and its server from these
    // two fields.
    static void setUp(TData1& d, const Folder& f)
    {
        d.DIR_ORVA_FB = f.path;
        d.localServer = TestServer::instance().server();
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        TestServer::instance().useTestSettings();
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before the move, since ownership goes to Dialogs and d is null
        // afterwards. It serves only to read what was shown.
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
    }

    void cleanup() { Dialogs::install(nullptr); }

    void createsTheDatabaseOnce()
    {
        Folder f;
        TData1 d;
        setUp(d, f);
        // Whatever the configuration names, only the program folder's file counts.
        d.SERVEUR_ORVA_FB = QStringLiteral("10.1.2.3");
        d.BASE_ORVA_FB = QStringLiteral("/elsewhere/OTHER.FDB");
        QString error;
        QVERIFY2(d.Restore_base_VIDE(&error), qPrintable(error));
        QVERIFY(QFile::exists(f.db()));
        QVERIFY(!QFile::exists(f.path + QStringLiteral("ARCHIVE/VIDE.nbk")));
        QVERIFY(QFile::exists(f.path + QStringLiteral("ARCHIVE/VIDE.zip")));
        // Nothing else is left in the archive folder.
        QCOMPARE(QDir(f.path + QStringLiteral("ARCHIVE"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("VIDE.zip")});
        // Success must be silent: the splash is gone and no dialog was shown.
        QVERIFY(!currentLoadingSplash());
        QVERIFY(m_dialogs->shown.isEmpty());

        // A working database: the server opens it, with the first user.
        auto c = TestServer::instance().connect(f.db(), &error);
        QVERIFY2(c, qPrintable(error));
        QCOMPARE(
            c->scalar(QStringLiteral("select count(*) from UTILISATEUR where UTILISATEUR='admin'"))
                ->toInt(),
            1);
        // This row marks the database. If the second call restored it afresh, the row would vanish
        // and the last count would be 0 instead of 1.
        QCOMPARE(
            c
                ->scalar(QStringLiteral(
                    "insert into UTILISATEUR (UTILISATEUR) values ('kept') returning UTILISATEUR"))
                ->toString(),
            QStringLiteral("kept"));
        // The connection is dropped before the timestamp is read, so that the comparison covers
        // the second call and not this session.
        c.reset();

        // Called again (every start): the database stays as it is.
        const QDateTime before = QFileInfo(f.db()).lastModified();
        QVERIFY(d.Restore_base_VIDE(&error));
        QCOMPARE(QFileInfo(f.db()).lastModified(), before);
        c = TestServer::instance().connect(f.db(), &error);
        QVERIFY2(c, qPrintable(error));
        QCOMPARE(
            c->scalar(QStringLiteral("select count(*) from UTILISATEUR where UTILISATEUR='kept'"))
                ->toInt(),
            1);
    }

    void anExistingFileIsNeverTouched()
    {
        Folder f;
        {
            // Fourteen bytes of plain text are enough: the file's existence alone decides, so the
            // call reports success without checking that the content is a database.
            QFile db(f.db());
            QVERIFY(db.open(QIODevice::WriteOnly));
            db.write("not a database");
        }
        TData1 d;
        setUp(d, f);
        QString error;
        QVERIFY(d.Restore_base_VIDE(&error));
        QFile db(f.db());
        QVERIFY(db.open(QIODevice::ReadOnly));
        QCOMPARE(db.readAll(), QByteArray("not a database"));
        QVERIFY(!QFile::exists(f.path + QStringLiteral("ARCHIVE/VIDE.nbk")));
    }

    void aStaleBackupFileDoesNotStopTheRestore()
    {
        Folder f;
        {
            // Takes the very name that the extraction is about to write, so the leftover has to be
            // replaced rather than block the step or be restored.
            QFile nbk(f.path + QStringLiteral("ARCHIVE/VIDE.nbk"));
            QVERIFY(nbk.open(QIODevice::WriteOnly));
            nbk.write("left over");
        }
        TData1 d;
        setUp(d, f);
        QString error;
        QVERIFY2(d.Restore_base_VIDE(&error), qPrintable(error));
        QVERIFY(QFile::exists(f.db()));
        QVERIFY(!QFile::exists(f.path + QStringLiteral("ARCHIVE/VIDE.nbk")));
    }

    void aFailedExtractionLeavesNoDatabase()
    {
        Folder f;
        // The archiver still starts but finds no input, hence "a échoué" here, against "n'a pas pu
        // être lancé" when the program itself is missing.
        QFile::remove(f.path + QStringLiteral("ARCHIVE/VIDE.zip"));
        TData1 d;
        setUp(d, f);
        QString error;
        QVERIFY(!d.Restore_base_VIDE(&error));
        QVERIFY2(error.startsWith(u"Échec de l'étape « Extraction » : 7-Zip a échoué"),
                 qPrintable(error));
        QVERIFY(!QFile::exists(f.db()));
        QVERIFY(!currentLoadingSplash());
    }

    // A damaged empty database must never become a half-made working database that is
    // kept and used from then on.
    void aDamagedEmptyDatabaseLeavesNothing_data()
    {
        // Each row pairs a kind of damage with the step that must be named in the error. Zip
        // damage has to be caught while extracting, backup damage only while restoring.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("step");
        QTest::newRow("truncated zip") << "truncate zip"
                                       << "Extraction";
        QTest::newRow("flipped byte in the zip") << "flip zip"
                                                 << "Extraction";
        QTest::newRow("truncated backup inside a sound zip") << "truncate nbk"
                                                             << "Restauration";
    }
    void aDamagedEmptyDatabaseLeavesNothing()
    {
        QFETCH(QString, damage);
        QFETCH(QString, step);
        Folder f;
        const QString zip = f.path + QStringLiteral("ARCHIVE/VIDE.zip");
        QFile z(zip);
        if (damage == QLatin1String("truncate zip")) {
            QVERIFY(z.resize(z.size() / 2));
        } else if (damage == QLatin1String("flip zip")) {
            QVERIFY(z.open(QIODevice::ReadWrite));
            // One bit is flipped in the middle and the size stays the same: a byte 0x41 becomes
            // 0x40. Reading moves the position on by one, so the second seek is needed to
            // overwrite the same byte.
            const qint64 at = z.size() / 2;
            z.seek(at);
            char c;
            z.getChar(&c);
            z.seek(at);
            z.putChar(char(c ^ 0x01));
            z.close();
        } else {
            // Rebuilt by the real archiver around a backup cut in half.
            QTemporaryDir work;
            ProcessToolRunner real;
            // The same password is used to unpack and to repack, so the rebuilt zip extracts
            // normally and the failure can come only from the shortened backup.
            const QString pw = AppSettings::load().archivePassword;
            QVERIFY(real.run(extractionCommand(findSevenZip(), pw, work.path() + u'/', zip))
                        .succeeded());
            QFile nbk(work.filePath(QStringLiteral("VIDE.nbk")));
            QVERIFY(nbk.resize(nbk.size() / 2));
            // The old zip is removed first so that the new archive is created from nothing instead
            // of being an update of the intact one.
            QVERIFY(QFile::remove(zip));
            QVERIFY(real.run(compressionCommand(findSevenZip(), pw, work.path(), zip,
                                                QStringLiteral("VIDE.nbk")))
                        .succeeded());
        }
        TData1 d;
        setUp(d, f);
        QString error;
        QVERIFY(!d.Restore_base_VIDE(&error));
        // With the step "Restauration" the message must begin with "Échec de l'étape «
        // Restauration »".
        QVERIFY2(error.startsWith(QStringLiteral("Échec de l'étape « %1 »").arg(step)),
                 qPrintable(error));
        QVERIFY(!QFile::exists(f.db()));
        QVERIFY(!QFile::exists(f.path + QStringLiteral("ARCHIVE/VIDE.nbk")));
        QVERIFY(!currentLoadingSplash());
    }

    void aMissingArchiverIsReported()
    {
        Folder f;
        TData1 d;
        setUp(d, f);
        QTemporaryDir emptyBin;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", emptyBin.path().toUtf8());
        QString error;
        const bool ok = d.Restore_base_VIDE(&error);
        // PATH is restored before any check, because a failing QVERIFY returns from the function
        // at once and would leave the later tests without their programs. That is why the result
        // is kept in ok.
        qputenv("PATH", path);
        QVERIFY(!ok);
        QVERIFY2(
            error.startsWith(u"Échec de l'étape « Extraction » : 7-Zip n'a pas pu être lancé."),
            qPrintable(error));
        // Code 2 is ENOENT on Linux, and its system text closes the message.
        QVERIFY(error.endsWith(
            QStringLiteral("Erreur système.  Code : 2.\nNo such file or directory")));
        QVERIFY(!QFile::exists(f.db()));
        QVERIFY(!currentLoadingSplash());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included after it.
ORVA_TEST_MAIN(TestRestoreVide)
#include "tst_restorevide.moc"
