#include "SlowShare.h"
#include "SoftwareUpdate.h"
#include "TestMain.h"
#include "UpdateFixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <sys/stat.h>

using namespace orva;
using namespace orva::update;
using namespace orva::test;
using orva::test::SlowShare;

// Version discovery and replacement over real files: the program folder, a folder that
// stands for the server's share, and a private HTTPS site.
class TestSoftwareUpdate : public QObject {
    Q_OBJECT

    QTemporaryDir m_base;
    MinisignKey m_key;
    HttpsServer m_server;
    std::unique_ptr<QTemporaryDir> m_case;
    bool m_connected = true;

    QString siteRoot() const { return m_base.filePath(QStringLiteral("site")); }
    QString caseDir() const { return m_case->path(); }
    QString T() const { return caseDir() + QStringLiteral("/prog/ORVA_INVOICE"); }
    QString U() const { return caseDir() + QStringLiteral("/prog/Updates/ORVA_INVOICE"); }
    QString shareRoot() const { return caseDir() + QStringLiteral("/share"); }
    QString S() const { return shareRoot() + QStringLiteral("/Updates/ORVA_INVOICE"); }
    QString siteFile() const { return siteRoot() + QStringLiteral("/LOGICIEL/") + recordName(); }

    UpdateConfig config(const QString& server = QStringLiteral("10.1.2.3")) const
    {
        UpdateConfig c;
        c.exePath = T();
        c.serverAddress = server;
        c.site = m_server.site();
        c.publisherKey = m_key.publicLine;
        c.caFile = m_server.caFile;
        const QString root = shareRoot();
        c.openShare = [root] { return std::make_unique<LocalShare>(root); };
        c.internetConnected = [this] { return m_connected; };
        return c;
    }

    // Places the copies: running T, U, S and the site's file and record (empty: none);
    // the site's version file names other programs before this one.
    void place(const QString& running, const QString& updates, const QString& server,
               const QString& site)
    {
        if (running.isEmpty())
            QVERIFY(writeAll(T(), "#!/bin/sh\nexit 0\n"));
        else
            QVERIFY(stampedCopy(T(), running));
        if (!updates.isEmpty())
            QVERIFY(signedCopy(m_key, U(), updates));
        if (!server.isEmpty())
            QVERIFY(signedCopy(m_key, S(), server));
        QFile::remove(siteFile());
        QByteArray record = "OrvaSoft.exe 01/01/2026 9.9.9.9 x;\n"
                            "ORVA_INVOICE.exe 01/01/2026 9.9.9.8 x;\n";
        if (!site.isEmpty()) {
            QVERIFY(signedCopy(m_key, siteFile(), site));
            record += recordName().toUtf8() + " 14/12/2026 " + site.toUtf8() + " 1234;\n";
        }
        QVERIFY(writeAll(siteRoot() + QStringLiteral("/LOGICIEL/Version.txt"), record));
        QVERIFY(writeAll(m_server.logFile, {}));
    }

    static VersionSet versions(const QString& running, const QString& updates,
                               const QString& server, const QString& site)
    {
        VersionSet v;
        v.Application_Version = running;
        v.Updates_Version = updates;
        v.Server_Version = server;
        v.Site_Version = site;
        v.chooseApplicable();
        return v;
    }

    static qint64 sizeOf(const QString& p) { return QFileInfo(p).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_key.make(m_base.filePath(QStringLiteral("key"))));
        QVERIFY(QDir().mkpath(siteRoot() + QStringLiteral("/LOGICIEL")));
        QVERIFY(m_server.start(siteRoot(), m_base.filePath(QStringLiteral("server"))));
    }

    void init()
    {
        orva::test::failOnWarnings();
        m_case = std::make_unique<QTemporaryDir>();
        m_connected = true;
    }

    // The four places as the check reads them.
    void check_data()
    {
        QTest::addColumn<QStringList>("placed"); // running, updates, server, site
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("found"); // updates, server, site, site date, apply
        QTest::addColumn<bool>("should");
        QTest::newRow("no network: no request, newer Updates copy found")
            << QStringList{"1.0.0.5", "1.0.0.6", "", "1.0.0.7"} << false
            << QStringList{"1.0.0.6", "", "", "", "1.0.0.6"} << true;
        QTest::newRow("5/6/7/7") << QStringList{"1.0.0.5", "1.0.0.6", "1.0.0.7", "1.0.0.7"} << true
                                 << QStringList{"1.0.0.6", "1.0.0.7", "1.0.0.7", "14/12/2026",
                                                "1.0.0.7"}
                                 << true;
        QTest::newRow("9 then site 10 now updates")
            << QStringList{"1.0.0.9", "", "", "1.0.0.10"} << true
            << QStringList{"", "", "1.0.0.10", "14/12/2026", "1.0.0.10"} << true;
        QTest::newRow("no version resource")
            << QStringList{"", "", "1.0.0.2", ""} << true
            << QStringList{"", "1.0.0.2", "", "", "1.0.0.2"} << true;
        QTest::newRow("site names only other programs")
            << QStringList{"1.0.0.5", "", "", ""} << true << QStringList{"", "", "", "", "1.0.0.5"}
            << false;
        QTest::newRow("nothing newer anywhere")
            << QStringList{"1.0.0.9", "1.0.0.8", "1.0.0.9", "1.0.0.7"} << true
            << QStringList{"1.0.0.8", "1.0.0.9", "1.0.0.7", "14/12/2026", "1.0.0.9"} << false;
    }
    void check()
    {
        QFETCH(QStringList, placed);
        QFETCH(bool, connected);
        QFETCH(QStringList, found);
        QFETCH(bool, should);
        place(placed.at(0), placed.at(1), placed.at(2), placed.at(3));
        QVERIFY(writeAll(T() + QStringLiteral(".bak"), "previous"));
        m_connected = connected;
        const VersionSet v = CheckUpdateVersions(config());
        QCOMPARE(v.AppName, QStringLiteral("ORVA_INVOICE"));
        QCOMPARE(v.Application_Version, placed.at(0));
        QCOMPARE(QStringList({v.Updates_Version, v.Server_Version, v.Site_Version, v.Site_Date,
                              v.Apply_Version}),
                 found);
        QCOMPARE(v.shouldUpdate(), should);
        QVERIFY(!QFile::exists(T() + QStringLiteral(".bak")));
        QCOMPARE(m_server.requests().isEmpty(), !connected);
    }

    // The source of each case and where the verified copy is passed on.
    void applyFromCopies()
    {
        // 5/6/7/7, remote server: the share's copy, passed on to the Updates folder.
        place(QStringLiteral("1.0.0.5"), QStringLiteral("1.0.0.6"), QStringLiteral("1.0.0.7"),
              QStringLiteral("1.0.0.7"));
        UpdateProgress progress;
        UpdateApplier applier(config(), progress);
        QCOMPARE(applier.ApplyUpdate(versions("1.0.0.5", "1.0.0.6", "1.0.0.7", "1.0.0.7")),
                 UpdateApplier::Result::Swapped);
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.7"));
        QCOMPARE(GetProductVersionText(T() + QStringLiteral(".bak")), QStringLiteral("1.0.0.5"));
        QCOMPARE(GetProductVersionText(U()), QStringLiteral("1.0.0.7"));
        QVERIFY(QFile::exists(U() + QStringLiteral(".minisig")));
        QCOMPARE(progress.maximum, 2 * sizeOf(S()));
        QCOMPARE(progress.value, progress.maximum);
        QVERIFY(m_server.requests().isEmpty());
        QVERIFY(QFileInfo(T()).isExecutable());
    }

    // The copy from the server's share runs beside the user-interface thread: over a slow
    // network the window's events keep flowing while the progress advances by the bytes.
    void theShareCopyLeavesTheWindowLive()
    {
        place(QStringLiteral("1.0.0.5"), {}, QStringLiteral("1.0.0.7"), {});
        UpdateConfig c = config();
        std::atomic<QThread*> movedOn{nullptr};
        const QString root = shareRoot();
        c.openShare = [root, &movedOn]() -> std::unique_ptr<ServerShare> {
            return std::make_unique<SlowShare>(std::make_unique<LocalShare>(root),
                                               [&movedOn](qint64 n) {
                                                   // The executable's blocks, not its
                                                   // small signature's.
                                                   if (n > 4096)
                                                       movedOn = QThread::currentThread();
                                                   return quint64(400000); // each block
                                               });
        };
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        UpdateProgress progress;
        QList<std::pair<qint64, int>> values; // progress value, ticks then
        bool toldHere = true;
        progress.changed = [&] {
            toldHere = toldHere && QThread::currentThread() == thread();
            values.append({progress.value, ticks});
        };
        UpdateApplier applier(c, progress);
        timer.start();
        QCOMPARE(applier.ApplyUpdate(versions("1.0.0.5", "", "1.0.0.7", "")),
                 UpdateApplier::Result::Swapped);
        timer.stop();
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.7"));
        QVERIFY(movedOn.load() && movedOn.load() != thread());
        const qint64 size = sizeOf(S());
        // Told on this thread up to the whole copy; the loop turned meanwhile.
        QVERIFY(toldHere);
        QCOMPARE(values.last().first, progress.maximum);
        int copied = -1;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values.at(i).first == size) {
                copied = values.at(i).second;
                break;
            }
        }
        QVERIFY(copied >= 0);
        QVERIFY2(copied - values.first().second >= 10,
                 qPrintable(QString::number(copied - values.first().second)));
    }

    void equalCopiesUseTheUpdatesFolder()
    {
        place(QStringLiteral("1.0.0.5"), QStringLiteral("1.0.0.7"), QStringLiteral("1.0.0.7"), {});
        // The share's copy would be refused: only the Updates folder's can have been used.
        QVERIFY(QFile::remove(S() + QStringLiteral(".minisig")));
        UpdateProgress progress;
        UpdateApplier applier(config(), progress);
        QCOMPARE(applier.ApplyUpdate(versions("1.0.0.5", "1.0.0.7", "1.0.0.7", "")),
                 UpdateApplier::Result::Swapped);
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.7"));
        QCOMPARE(progress.maximum, sizeOf(U()));
    }

    void newerUpdatesCopyIsPassedToARemoteShare()
    {
        place(QStringLiteral("1.0.0.5"), QStringLiteral("1.0.0.8"), QStringLiteral("1.0.0.6"), {});
        UpdateProgress progress;
        UpdateApplier applier(config(), progress);
        QCOMPARE(applier.ApplyUpdate(versions("1.0.0.5", "1.0.0.8", "1.0.0.6", "")),
                 UpdateApplier::Result::Swapped);
        QCOMPARE(GetProductVersionText(S()), QStringLiteral("1.0.0.8"));
        QVERIFY(QFile::exists(S() + QStringLiteral(".minisig")));
        QCOMPARE(
            QDir(shareRoot() + QStringLiteral("/Updates")).entryList(QDir::Files),
            QStringList({QStringLiteral("ORVA_INVOICE"), QStringLiteral("ORVA_INVOICE.minisig")}));
        QCOMPARE(progress.maximum, 2 * sizeOf(U()));
    }

    // Newer site: downloaded into the Updates folder, staged, and passed to the share when
    // the server is remote; the progress counts the download and each copy.
    void applyFromSite_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("sitePrefix");
        QTest::addColumn<int>("factor");
        QTest::addColumn<bool>("toShare");
        QTest::newRow("remote server") << "10.1.2.3"
                                       << "" << 3 << true;
        QTest::newRow("the server itself") << "127.0.0.1"
                                           << "" << 2 << false;
        QTest::newRow("localhost, redirected") << "LocalHost"
                                               << "/redirect" << 2 << false;
    }
    void applyFromSite()
    {
        QFETCH(QString, server);
        QFETCH(QString, sitePrefix);
        QFETCH(int, factor);
        QFETCH(bool, toShare);
        place(QStringLiteral("1.0.0.9"), {}, QStringLiteral("1.0.0.8"), QStringLiteral("1.0.0.10"));
        UpdateConfig c = config(server);
        c.site += sitePrefix;
        UpdateProgress progress;
        qint64 maximum = 0;
        progress.changed = [&] { maximum = qMax(maximum, progress.maximum); };
        UpdateApplier applier(c, progress);
        QCOMPARE(applier.ApplyUpdate(versions("1.0.0.9", "", "1.0.0.8", "1.0.0.10")),
                 UpdateApplier::Result::Swapped);
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.10"));
        QCOMPARE(GetProductVersionText(U()), QStringLiteral("1.0.0.10"));
        QCOMPARE(readAll(U()), readAll(siteFile()));
        QCOMPARE(GetProductVersionText(S()),
                 toShare ? QStringLiteral("1.0.0.10") : QStringLiteral("1.0.0.8"));
        QCOMPARE(maximum, factor * sizeOf(siteFile()));
        QCOMPARE(progress.value, maximum);
        const QStringList requests = m_server.requests();
        QVERIFY2(requests.contains(QStringLiteral("GET /LOGICIEL/") + recordName()),
                 qPrintable(requests.join(u'\n')));
    }

    // A download that fails, or a copy that is refused, replaces nothing.
    void nothingReplaced_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no file on the site") << "missing"
                                             << "Téléchargement impossible";
        QTest::newRow("short transfer") << "short"
                                        << "Téléchargement impossible";
        QTest::newRow("unknown certificate authority") << "noca"
                                                       << "Téléchargement impossible";
        QTest::newRow("nobody listening") << "noserver"
                                          << "Téléchargement impossible";
        QTest::newRow("plain http refused") << "http"
                                            << "Téléchargement impossible";
        QTest::newRow("no signature on the site") << "nosig"
                                                  << "signature absente";
        QTest::newRow("tampered download") << "tamper"
                                           << "signature invalide";
        QTest::newRow("tampered Updates copy") << "updates"
                                               << "signature invalide";
        QTest::newRow("no publisher key") << "nokey"
                                          << "aucune clé";
    }
    void nothingReplaced()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const bool fromUpdates = fault == QLatin1String("updates");
        place(QStringLiteral("1.0.0.5"), fromUpdates ? QStringLiteral("1.0.0.7") : QString(), {},
              QStringLiteral("1.0.0.7"));
        UpdateConfig c = config();
        if (fault == QLatin1String("missing"))
            QVERIFY(QFile::remove(siteFile()));
        else if (fault == QLatin1String("short"))
            c.site += QStringLiteral("/broken");
        else if (fault == QLatin1String("noca"))
            c.caFile.clear();
        else if (fault == QLatin1String("noserver"))
            c.site = QStringLiteral("https://127.0.0.1:1");
        else if (fault == QLatin1String("http"))
            c.site.replace(QLatin1String("https:"), QLatin1String("http:"));
        else if (fault == QLatin1String("nosig"))
            QVERIFY(QFile::remove(siteFile() + QStringLiteral(".minisig")));
        else if (fault == QLatin1String("nokey"))
            c.publisherKey.clear();
        const QString tampered = fromUpdates ? U() : siteFile();
        if (fault == QLatin1String("tamper") || fromUpdates) {
            QByteArray b = readAll(tampered);
            b[100] = char(b.at(100) ^ 0x20);
            QVERIFY(writeAll(tampered, b));
        }
        const QByteArray before = readAll(T());
        const QByteArray updatesBefore = readAll(U());
        UpdateProgress progress;
        UpdateApplier applier(c, progress);
        const VersionSet v = fromUpdates ? versions("1.0.0.5", "1.0.0.7", "", "")
                                         : versions("1.0.0.5", "", "", "1.0.0.7");
        QCOMPARE(applier.ApplyUpdate(v), UpdateApplier::Result::Failed);
        QVERIFY2(applier.message().contains(reason), qPrintable(applier.message()));
        QCOMPARE(readAll(T()), before);
        QCOMPARE(readAll(U()), updatesBefore);
        const QStringList left =
            QDir(caseDir() + QStringLiteral("/prog")).entryList(QDir::Files | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList{QStringLiteral("ORVA_INVOICE")});
        QCOMPARE(QDir(caseDir() + QStringLiteral("/prog/Updates"))
                     .entryList(QDir::Files | QDir::NoDotAndDotDot)
                     .filter(QStringLiteral(".download")),
                 QStringList());
        // Without a key nothing could pass: the executable is not even asked for.
        if (fault == QLatin1String("nokey"))
            QCOMPARE(m_server.requests(), QStringList());
    }

    // What the check tells of the site and the key, so that the window can say why it
    // offers nothing; a record without its date never offers its size as a version.
    void siteAndKeyStates_data()
    {
        QTest::addColumn<QString>("record"); // this build's line of Version.txt, %1 its name
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("siteVersion");
        QTest::addColumn<bool>("should");
        QTest::addColumn<QString>("says");
        const QString dated = QStringLiteral("%1 14/12/2026 1.0.0.7 1234;");
        QTest::newRow("newer on the site")
            << dated << "" << int(SiteState::Found) << "1.0.0.7" << true
            << "La version 1.0.0.7 est proposée (site de mise à jour).";
        QTest::newRow("record without its date") << "%1 1.0.0.7 1234;"
                                                 << "" << int(SiteState::Undated) << "" << false
                                                 << "n'a pas de date ; elle est ignorée.";
        QTest::newRow("no record of this build")
            << ""
            << "" << int(SiteState::NoRecord) << "" << false << "ne contient pas de fiche";
        QTest::newRow("site unreachable")
            << dated << "noserver" << int(SiteState::Unreachable) << "" << false
            << "https://127.0.0.1:1/LOGICIEL/Version.txt n'a pas pu être lu (";
        QTest::newRow("no site set") << dated << "nosite" << int(SiteState::NotSet) << "" << false
                                     << "aucun n'est configuré";
        QTest::newRow("no network")
            << dated << "offline" << int(SiteState::NoNetwork) << "" << false << "non interrogé";
        QTest::newRow("no publisher key")
            << dated << "nokey" << int(SiteState::Found) << "1.0.0.7" << false
            << "Aucune mise à jour n'est proposée : aucune clé publique de l'éditeur n'est "
               "configurée (réglage UpdatePublisherKey), aucune copie ne peut donc être "
               "vérifiée. La version 1.0.0.7 trouvée n'est ni téléchargée ni proposée.";
        QTest::newRow("unreadable publisher key")
            << dated << "badkey" << int(SiteState::Found) << "1.0.0.7" << false
            << "clé publique de l'éditeur illisible";
    }
    void siteAndKeyStates()
    {
        QFETCH(QString, record);
        QFETCH(QString, fault);
        QFETCH(int, state);
        QFETCH(QString, siteVersion);
        QFETCH(bool, should);
        QFETCH(QString, says);
        place(QStringLiteral("1.0.0.5"), {}, {}, QStringLiteral("1.0.0.7"));
        QByteArray text = "OrvaSoft.exe 01/01/2026 9.9.9.9 x;\n";
        if (!record.isEmpty())
            text += record.arg(recordName()).toUtf8() + '\n';
        QVERIFY(writeAll(siteRoot() + QStringLiteral("/LOGICIEL/Version.txt"), text));
        UpdateConfig c = config();
        if (fault == QLatin1String("noserver"))
            c.site = QStringLiteral("https://127.0.0.1:1");
        else if (fault == QLatin1String("nosite"))
            c.site.clear();
        else if (fault == QLatin1String("offline"))
            m_connected = false;
        else if (fault == QLatin1String("nokey"))
            c.publisherKey.clear();
        else if (fault == QLatin1String("badkey"))
            c.publisherKey = QStringLiteral("RWnotakey");
        const VersionSet v = CheckUpdateVersions(c);
        QCOMPARE(int(v.Site_State), state);
        QCOMPARE(v.Site_Version, siteVersion);
        QCOMPARE(v.Site_Date.isEmpty(), siteVersion.isEmpty());
        QCOMPARE(v.shouldUpdate(), should);
        QVERIFY2(v.explanation().contains(says), qPrintable(v.explanation()));
        QVERIFY2(v.explanation().contains(QStringLiteral("Dossier Updates : aucune copie.\n"
                                                         "Partage du serveur : aucune copie.")),
                 qPrintable(v.explanation()));
        // The check reads the version file and nothing more.
        for (const QString& r : m_server.requests())
            QCOMPARE(r, QStringLiteral("GET /LOGICIEL/Version.txt"));
    }

    // Installed, the program folder is root's: the verified copy goes to the updater's
    // spool, and the job ends with the updater's answer, or after a bounded wait.
    void handsTheCopyToTheUpdater_data()
    {
        QTest::addColumn<QString>("updater"); // installs, refuses, absent
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("says");
        QTest::newRow("the updater installs")
            << "installs" << int(UpdateApplier::Result::Swapped) << "";
        QTest::newRow("the machine's key is another one")
            << "refuses" << int(UpdateApplier::Result::Failed)
            << "Mise à jour refusée : signée par une autre clé que celle de l'éditeur.";
        QTest::newRow("nobody answers")
            << "absent" << int(UpdateApplier::Result::Failed)
            << "Mise à jour non installée : le service de mise à jour ne répond pas.";
    }
    void handsTheCopyToTheUpdater()
    {
        QFETCH(QString, updater);
        QFETCH(int, result);
        QFETCH(QString, says);
        MinisignKey machineKey;
        if (updater == QLatin1String("refuses"))
            QVERIFY(machineKey.make(caseDir() + QStringLiteral("/machinekey")));
        InstalledFolders f;
        QVERIFY(f.make(caseDir() + QStringLiteral("/installed"), updater == QLatin1String("refuses")
                                                                     ? machineKey.publicLine
                                                                     : m_key.publicLine));
        QVERIFY(stampedCopy(f.exe, QStringLiteral("1.0.0.5")));
        const QByteArray installed = readAll(f.exe);
        const QString updates = f.data + QStringLiteral("Updates/ORVA_INVOICE");
        QVERIFY(stampedCopy(updates, QStringLiteral("1.0.0.7")));
        QVERIFY(m_key.signWith(updates, QStringLiteral("version:1.0.0.7 file:") + recordName()));

        // Stands for the systemd path unit: the request starts the real updater.
        QProcess unit;
        if (updater != QLatin1String("absent")) {
            unit.start(QStringLiteral("sh"),
                       QStringList{QStringLiteral("-c"),
                                   QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.05; done; "
                                                  "shift; exec \"$@\""),
                                   QStringLiteral("sh"), f.spool + Spool::kRequest,
                                   QStringLiteral(ORVA_UPDATER), QStringLiteral("apply"),
                                   QStringLiteral("--layout-from"), f.exe} +
                           InstalledFolders::ownerArgs());
            QVERIFY(unit.waitForStarted());
        }
        auto stopUnit = qScopeGuard([&unit] {
            unit.kill();
            unit.waitForFinished();
        });

        UpdateConfig c = config();
        c.exePath = f.exe;
        c.dataDir = f.data;
        c.spoolDir = f.spool;
        c.updaterWaitMs = updater == QLatin1String("absent") ? 1500 : 30000;
        UpdateProgress progress;
        // What the updater is handed, as the spool holds it once the request is there.
        QStringList handed;
        progress.changed = [&] {
            if (!handed.isEmpty() || !QFile::exists(f.spool + Spool::kRequest))
                return;
            for (const QString& name : {Spool::kExecutable, Spool::kSignature, Spool::kRequest}) {
                struct stat st {};
                handed << (::lstat(QFile::encodeName(f.spool + name).constData(), &st) == 0
                               ? QStringLiteral("%1 %2").arg(name).arg(st.st_mode & 07777, 0, 8)
                               : name + QStringLiteral(" missing"));
            }
        };
        UpdateApplier applier(c, progress);
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(int(applier.ApplyUpdate(versions("1.0.0.5", "1.0.0.7", "", ""))), result);
        QCOMPARE(applier.message(), says);
        if (updater == QLatin1String("absent")) {
            QVERIFY2(waited.elapsed() >= 1500 && waited.elapsed() < 10000,
                     qPrintable(QString::number(waited.elapsed())));
            QCOMPARE(handed, QStringList({QStringLiteral("ORVA_INVOICE 640"),
                                          QStringLiteral("ORVA_INVOICE.minisig 640"),
                                          QStringLiteral("request 640")}));
        }
        QCOMPARE(progress.maximum, c.updaterWaitMs);
        if (result == int(UpdateApplier::Result::Swapped)) {
            QCOMPARE(GetProductVersionText(f.exe), QStringLiteral("1.0.0.7"));
            QCOMPARE(readAll(f.exe + QStringLiteral(".bak")), installed);
            QCOMPARE(progress.value, progress.maximum);
        } else {
            QCOMPARE(readAll(f.exe), installed);
        }
        // The program wrote nothing beside the executable, and the spool is left empty.
        const QStringList prog = QDir(f.prog).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(!prog.contains(QStringLiteral("ORVA_INVOICE.new")) &&
                     !prog.contains(QStringLiteral(".ORVA_INVOICE.new")),
                 qPrintable(prog.join(u' ')));
        QCOMPARE(QDir(f.spool).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    void neverToALowerVersion()
    {
        place(QStringLiteral("1.0.0.9"), QStringLiteral("1.0.0.8"), {}, {});
        UpdateProgress progress;
        UpdateApplier applier(config(), progress);
        VersionSet v = versions("1.0.0.9", "1.0.0.8", "", "");
        QCOMPARE(applier.ApplyUpdate(v), UpdateApplier::Result::NothingToApply);
        // Even when told to: the staged copy's own version decides.
        v.Apply_Version = QStringLiteral("1.0.0.10");
        v.Updates_Version = QStringLiteral("1.0.0.10");
        QCOMPARE(applier.ApplyUpdate(v), UpdateApplier::Result::Failed);
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.9"));
    }
};

ORVA_TEST_GUILESS_MAIN(TestSoftwareUpdate)
#include "tst_softwareupdate.moc"
