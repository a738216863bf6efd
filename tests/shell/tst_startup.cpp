/*
 * Runs the program's start-up in temporary folders, from the first refusals to the login window. A
 * typical test fills a program folder, builds a StartUp on an executable path inside it, passes it
 * through prepare, which replaces the package runner and the folder share with recorders, then
 * calls start or exec and reads the dialogs, files and counters left behind. HOME and the runtime
 * folder are redirected once, before the first test. Tests that change the environment or the
 * machine file put it back through a scope guard, since later tests run in the same process.
 */
#include "AppSettings.h"
#include "Connection.h"
#include "Dialogs.h"
#include "Provisioning.h"
#include "ServerConfig.h"
#include "SingleInstance.h"
#include "StartUp.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Confirmer.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_User.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace orva;
using orva::test::TestServer;

// The members are shared by all the tests: the two folders last for the whole run, while init
// replaces the dialogs and empties the recorded commands before each test function or data row.
class TestStartUp : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // XDG_RUNTIME_DIR points here, which keeps the instance lock of the tests apart from that of a
    // program the same user has running.
    QTemporaryDir m_runtime;
    // Borrowed, not owned: init gives the object to Dialogs::install and keeps this pointer to
    // read what was shown. It must not be used between cleanup and the next init.
    ScriptedDialogs* m_dialogs = nullptr;
    // One entry for each command the runner of prepare was asked for, as the program and its
    // arguments joined by blanks.
    QStringList m_provisioningRuns;

    // QTemporaryDir::path ends without a slash, while the tests append file names directly to a
    // folder and compare it with DIR_ORVA_FB, which ends with one.
    static QString dirOf(const QTemporaryDir& d) { return d.path() + u'/'; }

    // Hidden entries count too, so an empty list proves that not even a dot file was written.
    static QStringList contents(const QString& dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The file is closed when f goes out of scope, so the bytes can be read by the start-up as
    // soon as this returns.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A file that cannot be opened reads as empty, so a comparison with expected content fails for
    // a missing file as well.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A start-up whose provisioning would install (marker missing, root) through a
    // recording runner, and which shares nothing.
    void prepare(StartUp& s, int* shares = nullptr)
    {
        // A marker that does not exist means the packages are missing. Tests that want
        // provisioning to stay out of the way set the marker to "/" after this call, a path that
        // exists.
        s.provisioning.marker = QStringLiteral("/nonexistent/firebird");
        s.provisioning.isRoot = [] { return true; };
        // Reports success without running anything; what would have run can then be compared in
        // m_provisioningRuns.
        s.provisioning.run = [this](const QString& p, const QStringList& a, QString*) {
            m_provisioningRuns << (p + u' ' + a.join(u' '));
            return true;
        };
        // The pointer is captured by value, so the counter it points to must live as long as the
        // StartUp may share. A null pointer means that the share is swallowed uncounted.
        s.shareFolder = [shares] {
            if (shares)
                ++*shares;
        };
        s.localServer = TestServer::instance().server();
    }

    // A program folder that the server's own user can write into.
    static void openToServer(const QTemporaryDir& dir)
    {
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    }

private slots:
    void initTestCase()
    {
        // Set before any StartUp exists, because the lock and the settings are looked up through
        // the environment of this process.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        TestServer::instance().useTestSettings();
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        // The pointer has to be taken before the move, after which d is null.
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        m_provisioningRuns.clear();
    }

    void cleanup() { Dialogs::install(nullptr); }

    // Near misses of ORVA_INVOICE in case, extension, separator and ending, then a wholly
    // different name: only the exact name may pass, so a comparison that ignored case or looked at
    // the beginning alone would fail a row.
    void aWrongNameChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("lower case") << "orva_invoice";
        QTest::newRow("windows name") << "ORVA_INVOICE.exe";
        QTest::newRow("blank for underscore") << "ORVA INVOICE";
        QTest::newRow("suffix") << "ORVA_INVOICE2";
        QTest::newRow("test program") << "tst_startup";
    }
    void aWrongNameChangesNothing()
    {
        QFETCH(QString, name);
        QTemporaryDir prog;
        // Only a path is handed over; no such file is created. The folder therefore starts empty,
        // and the check on its contents shows that the start-up wrote nothing.
        StartUp s(prog.filePath(name), Dialogs::instance());
        int shares = 0;
        prepare(s, &shares);
        QVERIFY(!s.start());
        QCOMPARE(m_dialogs->texts(),
                 QStringList{QStringLiteral("Renomé l'Application Par : ORVA_INVOICE")});
        QCOMPARE(contents(prog.path()), QStringList());
        QCOMPARE(m_provisioningRuns, QStringList());
        QCOMPARE(shares, 0);
        QVERIFY(!s.mainWindow());
        // No lock file either: the name is checked before the lock is taken, so a wrongly named
        // copy cannot keep the right one from starting.
        QVERIFY(!QFile::exists(SingleInstance::lockPath(StartUp::kExecutableName)));
    }

    void aFolderWithALineBreakIsRefused()
    {
        QTemporaryDir root;
        // The program folder goes into the BASE line of the configuration file, and a line break
        // in its name would cut that line in two.
        const QString prog = root.filePath(QStringLiteral("a\nb"));
        QVERIFY(QDir().mkpath(prog));
        StartUp s(prog + QStringLiteral("/ORVA_INVOICE"), Dialogs::instance());
        prepare(s);
        QVERIFY(!s.start());
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY2(m_dialogs->shown.first().text.contains(u"saut de ligne"),
                 qPrintable(m_dialogs->texts().join(u'|')));
        QCOMPARE(contents(prog), QStringList());
        QVERIFY(!s.mainWindow());
    }

    void aSecondInstanceIsRefused()
    {
        // Uses the same name as the start-up and so the same lock. Both holders live in this one
        // process, which means the lock must refuse a second object and not merely a second
        // process.
        SingleInstance first(StartUp::kExecutableName);
        QVERIFY(first.tryLock());
        QTemporaryDir prog;
        StartUp s(prog.filePath(QStringLiteral("ORVA_INVOICE")), Dialogs::instance());
        prepare(s);
        QVERIFY(!s.start());
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("Application déja lancer.")});
        // No configuration file was written: the lock comes before any work in the program folder.
        QCOMPARE(contents(prog.path()), QStringList());
        QCOMPARE(m_provisioningRuns, QStringList());
        // The first instance keeps its lock.
        QVERIFY(first.isLocked());
        QVERIFY(QFile::exists(first.path()));
    }

    // Without a runtime folder the lock goes in a private folder; one that another user
    // could have planted (a link here) is named and the program stops, touching nothing.
    void anUntrustedLockFolderStopsTheStart()
    {
        QTemporaryDir cache, elsewhere;
        // The link sits exactly where the start-up would put its private lock folder once it falls
        // back to the cache folder.
        QVERIFY(QFile::link(elsewhere.path(), cache.filePath(QStringLiteral("orva-invoice"))));
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
        // The old values are read before anything is changed. A null cacheHome means the variable
        // was not set, so it is removed again instead of being left as an empty string; the
        // runtime folder was set by initTestCase and is simply put back.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtime);
            if (cacheHome.isNull())
                qunsetenv("XDG_CACHE_HOME");
            else
                qputenv("XDG_CACHE_HOME", cacheHome);
        });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        QTemporaryDir prog;
        StartUp s(prog.filePath(QStringLiteral("ORVA_INVOICE")), Dialogs::instance());
        prepare(s);
        QVERIFY(!s.start());
        QCOMPARE(m_dialogs->texts().size(), 1);
        // The message has to contain the path, so that the user knows which folder stopped the
        // program.
        QVERIFY2(m_dialogs->texts().first().contains(cache.path()),
                 qPrintable(m_dialogs->texts().first()));
        QCOMPARE(contents(prog.path()), QStringList());
        // Nothing arrived at the far end of the link, so it was not followed to write the lock.
        QCOMPARE(contents(elsewhere.path()), QStringList());
    }

    void configurationFileIsCreatedInItsExactForm()
    {
        QTemporaryDir prog;
        const QString dir = dirOf(prog);
        QVERIFY(ServerConfig::ensure(dir));
        // Compared byte by byte: bare line feeds, no blanks around the equal signs, and the folder
        // with its closing slash in front of the file name. A program in /srv/x/ gets
        // BASE=/srv/x/BASE_ORVA_FB_GLOBAL.FDB.
        QCOMPARE(readFile(dir + QStringLiteral("SERVEUR_ORVA_FB.ini")),
                 QByteArray("[SERVEUR_ORVA_FB]\nIP=127.0.0.1\nBASE=") + dir.toUtf8() +
                     "BASE_ORVA_FB_GLOBAL.FDB\n");
        // Never rewritten once it exists.
        writeFile(dir + QStringLiteral("SERVEUR_ORVA_FB.ini"), "[SERVEUR_ORVA_FB]\nIP=host\n");
        // This file has no BASE line, so an ensure that completed or normalised it would be
        // caught. It still returns true: a file that exists is enough for it.
        QVERIFY(ServerConfig::ensure(dir));
        QCOMPARE(readFile(dir + QStringLiteral("SERVEUR_ORVA_FB.ini")),
                 QByteArray("[SERVEUR_ORVA_FB]\nIP=host\n"));
    }

    void configurationValues_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("base");
        // What a field holds when its key is absent, no-break space included. It differs from a
        // key that is present but blank: an IP of nothing or of blanks becomes 127.0.0.1.
        const QString missing = QStringLiteral("default\u00A0value");
        QTest::newRow("plain") << QByteArray("[SERVEUR_ORVA_FB]\nIP=srv\nBASE=/d/B.FDB\n") << "srv"
                               << "/d/B.FDB";
        QTest::newRow("blank IP") << QByteArray("[SERVEUR_ORVA_FB]\nIP=   \nBASE=/d/B.FDB\n")
                                  << "127.0.0.1"
                                  << "/d/B.FDB";
        QTest::newRow("empty IP") << QByteArray("[SERVEUR_ORVA_FB]\nIP=\nBASE=/d/B.FDB\n")
                                  << "127.0.0.1"
                                  << "/d/B.FDB";
        // The blanks are kept: only a value made of nothing but blanks is replaced by the local
        // address.
        QTest::newRow("blanks around a name")
            << QByteArray("[SERVEUR_ORVA_FB]\nIP= srv \nBASE=/d/B.FDB\n") << " srv "
            << "/d/B.FDB";
        QTest::newRow("no IP key")
            << QByteArray("[SERVEUR_ORVA_FB]\nBASE=/d/B.FDB\n") << missing << "/d/B.FDB";
        QTest::newRow("no BASE key")
            << QByteArray("[SERVEUR_ORVA_FB]\nIP=srv\n") << "srv" << missing;
        QTest::newRow("other section")
            << QByteArray("[OTHER]\nIP=srv\nBASE=/x\n") << missing << missing;
        // Section and key names match in any case and the carriage return is not part of the
        // value. The backslashes come through literally, where an INI reader with escapes would
        // alter them.
        QTest::newRow("windows lines, any case")
            << QByteArray("[serveur_orva_fb]\r\nip=srv\r\nBase=C:\\d\\B.FDB\r\n") << "srv"
            << "C:\\d\\B.FDB";
        // Only the first equal sign separates key and value; the second one and the blank belong
        // to the path.
        QTest::newRow("path with = and blanks")
            << QByteArray("[SERVEUR_ORVA_FB]\nIP=srv\nBASE=/d/a=b c.FDB\n") << "srv"
            << "/d/a=b c.FDB";
    }
    void configurationValues()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, server);
        QFETCH(QString, base);
        QTemporaryDir prog;
        writeFile(dirOf(prog) + QStringLiteral("SERVEUR_ORVA_FB.ini"), ini);
        TData1 data1;
        // readConfiguration fills the two fields without a lock, a server or a window, so the
        // parsing can be tested alone. It returns true in every row, missing keys included.
        QVERIFY(StartUp::readConfiguration(data1, dirOf(prog)));
        QCOMPARE(data1.SERVEUR_ORVA_FB, server);
        QCOMPARE(data1.BASE_ORVA_FB, base);
    }

    void provisioning()
    {
        QTemporaryDir tmp;
        Provisioning p;
        QStringList runs;
        bool root = false;
        // Both hooks capture by reference, so the same Provisioning object sees the change of root
        // further down, and runs gathers the commands of all three steps.
        p.isRoot = [&] { return root; };
        p.run = [&](const QString& prog, const QStringList& args, QString*) {
            runs << (prog + u' ' + args.join(u' '));
            return true;
        };
        // Marker present: nothing runs.
        p.marker = tmp.filePath(QStringLiteral("firebird"));
        writeFile(p.marker, "x");
        QString error;
        QVERIFY(p.firstRun(&error));
        QCOMPARE(runs, QStringList());
        // Missing, not root: start-up ends with the packages named.
        QFile::remove(p.marker);
        QVERIFY(!p.firstRun(&error));
        for (const char* pkg : {"firebird3.0-server", "firebird3.0-utils", "7zip"})
            QVERIFY2(error.contains(QLatin1String(pkg)), qPrintable(error));
        // The refusal comes before any command is tried, as the list is still empty.
        QCOMPARE(runs, QStringList());
        // Missing, root: the package manager installs them, unattended.
        root = true;
        QVERIFY(p.firstRun(&error));
        // The package lists are refreshed before the install, and all the packages go into one
        // command. The runner answers true each time, which lets firstRun go on from the first
        // command to the second.
        QCOMPARE(runs,
                 (QStringList{"apt-get update -q",
                              "apt-get install -y -q --no-install-recommends firebird3.0-server "
                              "firebird3.0-utils 7zip"}));
        // firstRun puts the variable into this process's own environment, from which a real child
        // process would inherit it.
        QCOMPARE(qgetenv("DEBIAN_FRONTEND"), QByteArray("noninteractive"));
    }

    void archiveFolderAndEmptyArchive()
    {
        QTemporaryDir prog;
        const QString dir = dirOf(prog);
        // A null error pointer is accepted when the caller does not want the reason.
        QVERIFY(Provisioning::prepareArchiveFolder(dir, nullptr));
        // The empty archive is compiled into the program as a resource; the copy on disk must be
        // identical to it.
        QFile res(QStringLiteral(":/VIDE.zip"));
        QVERIFY(res.open(QIODevice::ReadOnly));
        QCOMPARE(readFile(dir + QStringLiteral("ARCHIVE/VIDE.zip")), res.readAll());
        // An existing archive of other content stays as it is.
        writeFile(dir + QStringLiteral("ARCHIVE/VIDE.zip"), "other");
        QVERIFY(Provisioning::prepareArchiveFolder(dir, nullptr));
        QCOMPARE(readFile(dir + QStringLiteral("ARCHIVE/VIDE.zip")), QByteArray("other"));
        // ARCHIVE and Updates live in the shared folder; the program folder links to them.
        for (const QString& name : {QStringLiteral("ARCHIVE"), QStringLiteral("Updates")}) {
            // QFileInfo::isSymLink looks at the link itself, while isDir on the shared path
            // confirms that a real folder stands behind it.
            QVERIFY(QFileInfo(dir + name).isSymLink());
            QVERIFY(QFileInfo(dir + QStringLiteral("PARTAGE/") + name).isDir());
        }
        QCOMPARE(readFile(dir + QStringLiteral("PARTAGE/ARCHIVE/VIDE.zip")), QByteArray("other"));
        // The whole listing is compared, so anything else that found its way into the shared
        // folder would fail the test. entryList sorts by name, hence this order.
        QCOMPARE(QDir(dir + QStringLiteral("PARTAGE"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{QStringLiteral("ARCHIVE"), QStringLiteral("Updates")}));
    }

    void anOlderArchiveFolderMovesToTheSharedFolder()
    {
        QTemporaryDir prog;
        const QString dir = dirOf(prog);
        // A real folder from before the shared one existed, with a backup in it. It has to become
        // a link without losing the file, and the old path must go on working through that link.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("ARCHIVE")));
        writeFile(dir + QStringLiteral("ARCHIVE/Fin mois__2025-04-09__08-05.zip"), "backup");
        writeFile(dir + QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB"), "database");
        QVERIFY(Provisioning::prepareArchiveFolder(dir, nullptr));
        QVERIFY(QFileInfo(dir + QStringLiteral("ARCHIVE")).isSymLink());
        QCOMPARE(readFile(dir + QStringLiteral("PARTAGE/ARCHIVE/Fin mois__2025-04-09__08-05.zip")),
                 QByteArray("backup"));
        QCOMPARE(readFile(dir + QStringLiteral("ARCHIVE/Fin mois__2025-04-09__08-05.zip")),
                 QByteArray("backup"));
        // The database stays out of the shared folder; a second start changes nothing.
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("PARTAGE/BASE_ORVA_FB_GLOBAL.FDB")));
        // This time ARCHIVE is a link and its contents are already in place; they must not be
        // moved a second time or replaced.
        QVERIFY(Provisioning::prepareArchiveFolder(dir, nullptr));
        QCOMPARE(readFile(dir + QStringLiteral("ARCHIVE/Fin mois__2025-04-09__08-05.zip")),
                 QByteArray("backup"));
    }

    void firstStartOnTheTestServer()
    {
        ORVA_REQUIRE_SERVER();
        QTemporaryDir prog;
        openToServer(prog);
        const QString dir = dirOf(prog);
        TestServer& srv = TestServer::instance();
        // The configuration names the test server; the database is the default file.
        writeFile(dir + QStringLiteral("SERVEUR_ORVA_FB.ini"),
                  "[SERVEUR_ORVA_FB]\nIP=" + srv.server().toUtf8() + "\nBASE=" + dir.toUtf8() +
                      "BASE_ORVA_FB_GLOBAL.FDB\n");
        int shares = 0;
        {
            // The block exists for the lifetime of this object: its lock is released when it is
            // destroyed, before the third StartUp asks for it.
            StartUp s(dir + QStringLiteral("ORVA_INVOICE"), Dialogs::instance());
            prepare(s, &shares);
            s.provisioning.marker = QStringLiteral("/");
            QVERIFY2(s.start(), qPrintable(m_dialogs->texts().join(u'\n')));
            QCOMPARE(m_dialogs->texts(), QStringList());
            QCOMPARE(m_provisioningRuns, QStringList());
            QCOMPARE(shares, 1);
            QVERIFY(QFile::exists(dir + QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB")));
            QVERIFY(QFile::exists(dir + QStringLiteral("ARCHIVE/VIDE.zip")));
            // The archive is the only form that may stay there; no VIDE.nbk must be left beside it
            // after the database has been set up.
            QVERIFY(!QFile::exists(dir + QStringLiteral("ARCHIVE/VIDE.nbk")));
            QCOMPARE(s.data1()->DIR_ORVA_FB, dir);
            QCOMPARE(s.data1()->SERVEUR_ORVA_FB, srv.server());
            TF_PRINCIPAL* w = s.mainWindow();
            // The main window shows what was read from the configuration file, and the user name
            // admin is already filled in.
            QCOMPARE(w->Serveur->text(), srv.server());
            QCOMPARE(w->Database->text(), dir + QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB"));
            QCOMPARE(w->Utilisateur->text(), QStringLiteral("admin"));
            QVERIFY(s.data1()->C1->isOpen());
            // Another instance is refused while this one runs.
            StartUp second(dir + QStringLiteral("ORVA_INVOICE"), Dialogs::instance());
            prepare(second);
            QVERIFY(!second.start());
            // The list was checked to be empty after the first start, so this one sentence comes
            // from the second instance.
            QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("Application déja lancer.")});
        }
        // The lock went with the first instance.
        StartUp third(dir + QStringLiteral("ORVA_INVOICE"), Dialogs::instance());
        // Only the lock step is run, which is enough to show that it is free and avoids a second
        // full start.
        QVERIFY(third.takeInstanceLock());
    }

    // A program that ended in archive view left the plain copy of the archive beside the
    // database: it goes at the next start. Other files there stay, the database first.
    void aPlainArchiveCopyGoesAtTheNextStart()
    {
        ORVA_REQUIRE_SERVER();
        QTemporaryDir prog;
        openToServer(prog);
        const QString dir = dirOf(prog);
        writeFile(dir + QStringLiteral("SERVEUR_ORVA_FB.ini"),
                  "[SERVEUR_ORVA_FB]\nIP=" + TestServer::instance().server().toUtf8() +
                      "\nBASE=" + dir.toUtf8() + "BASE_ORVA_FB_GLOBAL.FDB\n");
        // Each name misses the pattern in one place: an ending that is no user's name, another
        // database name, a further extension after .FDB. A looser match would delete one of them.
        const QStringList kept{QStringLiteral("BASE_ORVA_FB_GLOBAL_2024.FDB"), // no such user
                               QStringLiteral("AUTRE_admin.FDB"),
                               QStringLiteral("BASE_ORVA_FB_GLOBAL_admin.FDB.txt")};
        for (const QString& name : kept)
            writeFile(dir + name, "kept");
        // The one that fits: the database's name, an underscore, the existing user admin, then
        // .FDB. Its content is no database at all, so it goes by its name and not by what is in
        // it.
        writeFile(dir + QStringLiteral("BASE_ORVA_FB_GLOBAL_admin.FDB"), "plain copy");
        StartUp s(dir + QStringLiteral("ORVA_INVOICE"), Dialogs::instance());
        prepare(s);
        s.provisioning.marker = QStringLiteral("/");
        QVERIFY2(s.start(), qPrintable(m_dialogs->texts().join(u'\n')));
        QVERIFY(!QFile::exists(dir + QStringLiteral("BASE_ORVA_FB_GLOBAL_admin.FDB")));
        for (const QString& name : kept)
            QCOMPARE(readFile(dir + name), QByteArray("kept"));
        QVERIFY(s.data1()->C1->isOpen());
        // The connection must be on the database itself and not on the copy, whose name differs
        // from it only by the user.
        QCOMPARE(s.data1()->C1->database(), dir + QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB"));
    }

    void anUnreachableServerEndsStartUp()
    {
        ORVA_REQUIRE_SERVER();
        QTemporaryDir prog;
        openToServer(prog);
        const QString dir = dirOf(prog);
        // Blanks around the name reach the client as they are.
        const QString server = QStringLiteral(" 127.0.0.1/1 ");
        writeFile(dir + QStringLiteral("SERVEUR_ORVA_FB.ini"),
                  "[SERVEUR_ORVA_FB]\nIP=" + server.toUtf8() + "\nBASE=/nonexistent/B.FDB\n");
        StartUp s(dir + QStringLiteral("ORVA_INVOICE"), Dialogs::instance());
        prepare(s);
        s.provisioning.marker = QStringLiteral("/");
        QVERIFY(!s.start());
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.at(0).kind, QStringLiteral("error"));
        // The wording depends on the client library, so only its presence is checked.
        QVERIFY(!m_dialogs->shown.at(0).text.isEmpty());
        QCOMPARE(s.data1()->SERVEUR_ORVA_FB, server);
        QCOMPARE(s.data1()->C1->server(), server);
        // Here the main window has been created by the time the connection fails, unlike in the
        // early refusals where mainWindow() is null. What counts is that it was never put on
        // screen.
        QVERIFY(!s.mainWindow()->isVisible());
    }

    // Installed, the executable's folder is root's and read-only: the program writes only in
    // the data folder, reads the server and its database account from the machine's files
    // (whatever the clerk's own settings say), and only the server shares its folder.
    void anInstalledProgramKeepsToItsFolders_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("server"); // this workstation is the server
        // The first row keeps server true on purpose: without a configuration even a workstation
        // that could be the server must not share its folder.
        QTest::newRow("not configured yet") << false << true;
        QTest::newRow("server") << true << true;
        QTest::newRow("client") << true << false;
    }
    void anInstalledProgramKeepsToItsFolders()
    {
        ORVA_REQUIRE_SERVER();
        QFETCH(bool, configured);
        QFETCH(bool, server);
        QTemporaryDir prog, data, machine;
        openToServer(data);
        const QString dataDir = dirOf(data);
        QVERIFY(QDir().mkdir(dataDir + QStringLiteral("db")));
        QFile::setPermissions(dataDir + QStringLiteral("db"), QFileDevice::Permissions(0x7777));
        // This file beside the executable is what makes the start-up treat the program as
        // installed: it separates the data folder and the machine folder from the program folder.
        // The tests without it keep everything in the program folder.
        writeFile(dirOf(prog) + QStringLiteral("ORVA_INVOICE.paths"),
                  "DataDir=" + data.path().toUtf8() + "\nMachineDir=" + machine.path().toUtf8() +
                      "\n");
        TestServer& srv = TestServer::instance();
        if (configured) {
            const QString address = server ? srv.server() : QStringLiteral("127.0.0.2/1");
            writeFile(dirOf(machine) + QStringLiteral("SERVEUR_ORVA_FB.ini"),
                      "[SERVEUR_ORVA_FB]\nIP=" + address.toUtf8() + "\nBASE=" + dataDir.toUtf8() +
                          "db/BASE_ORVA_FB_GLOBAL.FDB\n");
            writeFile(dirOf(machine) + QStringLiteral("machine.ini"),
                      "[ORVA]\nAdminUser=\"SYSDBA\"\nAdminPassword=\"" + srv.password().toUtf8() +
                          "\"\n");
        }
        // The clerk's own file names a password that would not connect.
        QTemporaryDir home;
        const QByteArray oldSettings = qgetenv("ORVA_SETTINGS");
        // setMachineFile is static, so the path would outlive the StartUp and lead the following
        // tests to a folder already deleted. The guard is declared before s and therefore runs
        // after s is gone.
        const auto restore = qScopeGuard([&] {
            qputenv("ORVA_SETTINGS", oldSettings);
            AppSettings::setMachineFile(QString());
        });
        qputenv("ORVA_SETTINGS", (home.path() + QStringLiteral("/settings.ini")).toUtf8());
        writeFile(home.path() + QStringLiteral("/settings.ini"),
                  "[ORVA]\nAdminUser=\"SYSDBA\"\nAdminPassword=\"wrong\"\n");
        // Taken after the test has written its own files and before the start, so that any
        // difference afterwards is the work of the start-up.
        const QStringList programFiles = contents(dirOf(prog));
        const QStringList machineFiles = contents(dirOf(machine));

        int shares = 0;
        StartUp s(dirOf(prog) + QStringLiteral("ORVA_INVOICE"), Dialogs::instance());
        prepare(s, &shares);
        s.provisioning.marker = QStringLiteral("/");
        s.assistant = nullptr; // the sentence, not the window
        const bool started = s.start();
        // Checked in all three rows and before the branches below, because neither folder may
        // change whether the start succeeds or not.
        QCOMPARE(contents(dirOf(prog)), programFiles);
        QCOMPARE(contents(dirOf(machine)), machineFiles);
        // Only the row "server" gives 1. The unconfigured row has server set as well and must
        // still give 0.
        QCOMPARE(shares, configured && server ? 1 : 0);
        if (!configured) {
            QVERIFY(!started);
            QCOMPARE(m_dialogs->texts().size(), 1);
            QVERIFY2(m_dialogs->texts().at(0).contains(u"n'est pas encore configuré") &&
                         m_dialogs->texts().at(0).contains(QStringLiteral("orva-setup")),
                     qPrintable(m_dialogs->texts().at(0)));
            return;
        }
        // The clerk's file no longer holds a password of the server's.
        QVERIFY(!readFile(home.path() + QStringLiteral("/settings.ini")).contains("wrong"));
        // Holds for the client too, although its start ends without a connection. The archive goes
        // into the data folder and the database into its db subfolder, as BASE says, not beside
        // the archive.
        QVERIFY(QFile::exists(dataDir + QStringLiteral("ARCHIVE/VIDE.zip")));
        QVERIFY(QFile::exists(dataDir + QStringLiteral("db/BASE_ORVA_FB_GLOBAL.FDB")));
        QVERIFY(!QFile::exists(dataDir + QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB")));
        if (server) {
            QVERIFY2(started, qPrintable(m_dialogs->texts().join(u'\n')));
            QVERIFY(s.data1()->C1->isOpen()); // with the machine's password, not the clerk's
        } else {
            QVERIFY(!started); // nothing listens there; the point is that nothing was shared
        }
    }

    // Installed and not configured: the assistant comes first; abandoned, the program ends
    // without a word; done, the start-up goes on with what it wrote.
    void theAssistantConfiguresTheFirstStart_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::newRow("abandoned") << false;
        QTest::newRow("completed") << true;
    }
    void theAssistantConfiguresTheFirstStart()
    {
        ORVA_REQUIRE_SERVER();
        QFETCH(bool, completed);
        QTemporaryDir prog, data, machine;
        openToServer(data);
        QVERIFY(QDir().mkdir(dirOf(data) + QStringLiteral("db")));
        QFile::setPermissions(dirOf(data) + QStringLiteral("db"), QFileDevice::Permissions(0x7777));
        writeFile(dirOf(prog) + QStringLiteral("ORVA_INVOICE.paths"),
                  "DataDir=" + data.path().toUtf8() + "\nMachineDir=" + machine.path().toUtf8() +
                      "\n");
        // Installed, the start-up rewrites the clerk's own file: a private one here.
        QTemporaryDir home;
        const QByteArray oldSettings = qgetenv("ORVA_SETTINGS");
        qputenv("ORVA_SETTINGS", (home.path() + QStringLiteral("/settings.ini")).toUtf8());
        // Declared before the StartUp, so it runs once that is destroyed: the private settings
        // file stays in force until then.
        const auto restore = qScopeGuard([&] {
            qputenv("ORVA_SETTINGS", oldSettings);
            AppSettings::setMachineFile(QString());
        });
        TestServer& srv = TestServer::instance();
        int asked = 0;
        StartUp s(dirOf(prog) + QStringLiteral("ORVA_INVOICE"), Dialogs::instance());
        prepare(s);
        s.provisioning.marker = QStringLiteral("/");
        // Stands in for the set-up window. The start-up hands over its layout, so the files land
        // where it will look for them; returning false means that the user gave up.
        s.assistant = [&](const InstallLayout& layout) {
            ++asked;
            if (!completed)
                return false;
            // What orva-setup writes, as root, once the administrator said yes.
            writeFile(layout.machineDir + QStringLiteral("SERVEUR_ORVA_FB.ini"),
                      "[SERVEUR_ORVA_FB]\nIP=" + srv.server().toUtf8() +
                          "\nBASE=" + layout.databaseDir().toUtf8() + "BASE_ORVA_FB_GLOBAL.FDB\n");
            writeFile(layout.machineSettingsFile(),
                      "[ORVA]\nAdminUser=\"SYSDBA\"\nAdminPassword=\"" + srv.password().toUtf8() +
                          "\"\n");
            return true;
        };
        const bool started = s.start();
        // Asked once in either case: after a completed set-up the start-up reads the new files and
        // does not ask again.
        QCOMPARE(asked, 1);
        QCOMPARE(started, completed);
        // Abandoning is the user's own choice, so it ends the program without an error message.
        QCOMPARE(m_dialogs->texts(), QStringList());
        if (completed)
            QVERIFY(s.data1()->C1->isOpen());
    }

    // A clerk outside the firm's group reaches none of its files: he is asked to join (the
    // administrator confirms), or joined by the set-up itself, and the program starts again
    // with the group; refused, it ends there.
    void aClerkOutsideTheGroupJoinsItFirst_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("joins");
        QTest::addColumn<int>("asked");    // joinGroup calls
        QTest::addColumn<int>("restarts"); // restartInGroup calls
        // In this row the assistant has already seen to the membership, so joinGroup is not called
        // and only the restart remains. "joins" needs one call of each; "refuses" stops after the
        // question, with no restart.
        QTest::newRow("set up by the assistant") << false << true << 0 << 1;
        QTest::newRow("joins") << true << true << 1 << 1;
        QTest::newRow("refuses") << true << false << 1 << 0;
    }
    void aClerkOutsideTheGroupJoinsItFirst()
    {
        QFETCH(bool, configured);
        QFETCH(bool, joins);
        QFETCH(int, asked);
        QFETCH(int, restarts);
        QTemporaryDir prog, data, machine;
        writeFile(dirOf(prog) + QStringLiteral("ORVA_INVOICE.paths"),
                  "DataDir=" + data.path().toUtf8() + "\nMachineDir=" + machine.path().toUtf8() +
                      "\n");
        // An IP line is enough to count as configured here. The test ends before any connection,
        // which is why it does not ask for a server.
        if (configured)
            writeFile(dirOf(machine) + QStringLiteral("SERVEUR_ORVA_FB.ini"),
                      "[SERVEUR_ORVA_FB]\nIP=127.0.0.1\n");
        const auto restore = qScopeGuard([] { AppSettings::setMachineFile(QString()); });
        int joinCalls = 0, restartCalls = 0, assistantCalls = 0;
        StartUp s(dirOf(prog) + QStringLiteral("ORVA_INVOICE"), Dialogs::instance());
        prepare(s);
        // Stays false throughout, even after joining: a running process does not gain a group it
        // was added to, hence the restart.
        s.isMember = [] { return false; };
        // Counts the call and answers true, as the raised counter is above 0; restartInGroup below
        // does the same.
        s.assistant = [&](const InstallLayout&) { return ++assistantCalls > 0; };
        s.joinGroup = [&] {
            ++joinCalls;
            return joins;
        };
        s.restartInGroup = [&] { return ++restartCalls > 0; };
        // False even where the clerk has joined: this process ends and the restarted one carries
        // on in its place.
        QVERIFY(!s.start());
        QCOMPARE(assistantCalls, configured ? 0 : 1);
        QCOMPARE(joinCalls, asked);
        QCOMPARE(restartCalls, restarts);
        QCOMPARE(m_dialogs->texts(), QStringList());
        QVERIFY(contents(dirOf(data)).isEmpty()); // nothing was tried in the firm's folder
    }

    // Every way out of the first login ends the program at once, without the exit question
    // and with nobody logged in. An exit question, if one came, is answered "Non": that is
    // how a clerk used to reach the main window as administrator without a password.
    void everyWayOutOfTheFirstLoginEndsTheProgram_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Fermer") << "Fermer";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("close box") << "close box";
    }
    void everyWayOutOfTheFirstLoginEndsTheProgram()
    {
        ORVA_REQUIRE_SERVER();
        QFETCH(QString, way);
        // One program folder for every row: its database is built once.
        static QTemporaryDir prog;
        openToServer(prog);
        const QString dir = dirOf(prog);
        writeFile(dir + QStringLiteral("SERVEUR_ORVA_FB.ini"),
                  "[SERVEUR_ORVA_FB]\nIP=" + TestServer::instance().server().toUtf8() +
                      "\nBASE=" + dir.toUtf8() + "BASE_ORVA_FB_GLOBAL.FDB\n");
        StartUp s(dir + QStringLiteral("ORVA_INVOICE"), Dialogs::instance());
        prepare(s);
        s.provisioning.marker = QStringLiteral("/");

        bool loginSeen = false;
        int exitQuestions = 0;
        bool stillRunning = false;
        // Runs in two stages: 120 seconds for the login window to appear, then started afresh with
        // 10 seconds for the program to end. The exit code 99 cannot be confused with the 0
        // expected from a normal end.
        QTimer deadline; // a program still running is stopped, and the test fails
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, this, [&] {
            stillRunning = true;
            QCoreApplication::exit(99);
        });
        // exec does not return while the login is open, so the test acts from a timer, which also
        // fires inside the event loop of a modal window. Every 10 milliseconds it looks at which
        // window is in front.
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* c = qobject_cast<TF_Confirmer*>(modal)) {
                ++exitQuestions;
                QTest::mouseClick(c->Fermer, Qt::LeftButton);
            } else if (auto* login = qobject_cast<TF_User*>(modal); login && !loginSeen) {
                // Set before the window is acted on: closing it can run the event loop again, and
                // another tick must not answer the same login twice.
                loginSeen = true;
                deadline.start(10000);
                if (way == QLatin1String("Fermer")) {
                    QTest::mouseClick(login->Anuller, Qt::LeftButton);
                } else if (way == QLatin1String("Escape")) {
                    // The key goes to the child that has the focus, as a real key press would, so
                    // the test also shows that the list does not keep Escape from the window.
                    QWidget* focus = login->focusWidget(); // the user list
                    QVERIFY(focus);
                    QTest::keyClick(focus, Qt::Key_Escape);
                } else {
                    login->close();
                }
            }
        });
        watcher.start();
        deadline.start(120000);
        const int rc = s.exec();
        watcher.stop();
        // Without this the test could pass with the login never shown, as the code and the
        // counters below would look the same.
        QVERIFY(loginSeen);
        QVERIFY(!stillRunning);
        QCOMPARE(rc, 0);
        QCOMPARE(exitQuestions, 0);
        TF_PRINCIPAL* w = s.mainWindow();
        // An empty title and a disabled window are the signs that nobody was logged in.
        QCOMPARE(w->windowTitle(), QString());
        QVERIFY(!w->isEnabled());
        // Nothing runs from the window any more: the users' window would open unprotected.
        bool opened = false;
        // The factory would be called to build the users' window, so it serves as a detector.
        // click() does nothing on a button whose window is disabled, and opened must therefore
        // stay false.
        w->setDialogFactory(QStringLiteral("B_Utilisateur"), [&](QWidget*) -> QWidget* {
            opened = true;
            return nullptr;
        });
        w->command(QStringLiteral("B_Utilisateur"))->click();
        QVERIFY(!opened);
        QVERIFY2(m_dialogs->shown.isEmpty(), qPrintable(m_dialogs->texts().join(u'\n')));
    }
};

ORVA_TEST_MAIN(TestStartUp)
#include "tst_startup.moc"
