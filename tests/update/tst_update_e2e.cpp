#include "AppSettings.h"
#include "TestMain.h"
#include "TestServer.h"
#include "UpdateFixture.h"
#include "UpdateVersion.h"
#include "VersionResource.h"

#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace orva;
using namespace orva::test;

// The real program at version N finds a signed N+1 in its Updates folder at start-up,
// swaps, restarts as N+1 in the same working folder, and that start removes T.bak.
class TestUpdateEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& rel) const { return m_dir.filePath(rel); }

    // The pid written into the single-instance lock, 0 when none.
    qint64 lockHolder() const
    {
        const QByteArray text = readAll(path(QStringLiteral("runtime/ORVA_INVOICE.lock")));
        return text.split('\n').value(0).trimmed().toLongLong();
    }

    // True while the process runs (a zombie left to a parent that does not reap has ended).
    static bool running(qint64 pid)
    {
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void updatesAndRestarts()
    {
        ORVA_REQUIRE_SERVER();
        TestServer& server = TestServer::instance();
        server.useTestSettings();
        MinisignKey key;
        QVERIFY(key.make(path(QStringLiteral("key"))));
        AppSettings settings = AppSettings::load();
        settings.updatePublisherKey = key.publicLine;
        settings.updateSite = QStringLiteral("https://127.0.0.1:1"); // nobody there
        QVERIFY(settings.save());

        const QString T = path(QStringLiteral("prog/ORVA_INVOICE"));
        const QString U = path(QStringLiteral("prog/Updates/ORVA_INVOICE"));
        QVERIFY(runTool(QStringLiteral(ORVA_SCRIPTS_DIR "/publish-update.sh"),
                        {QStringLiteral("stamp"), QStringLiteral(ORVA_EXECUTABLE),
                         QStringLiteral("2.0.0.9"), T}));
        QVERIFY(runTool(QStringLiteral(ORVA_SCRIPTS_DIR "/publish-update.sh"),
                        {QStringLiteral("stamp"), QStringLiteral(ORVA_EXECUTABLE),
                         QStringLiteral("2.0.0.10"), U}));
        QVERIFY(key.sign(U, QStringLiteral("2.0.0.10")));
        QString error;
        const QString db = server.createDatabase(QStringLiteral("e2e"), true, &error);
        QVERIFY2(!db.isEmpty(), qPrintable(error));
        QVERIFY(writeAll(path(QStringLiteral("prog/SERVEUR_ORVA_FB.ini")),
                         "[SERVEUR_ORVA_FB]\nIP=" + server.server().toUtf8() +
                             "\nBASE=" + db.toUtf8() + "\n"));
        // The configuration names the test database: the first-start restore of the empty
        // database (through a local server this machine may not run) must find its file there.
        QVERIFY(writeAll(path(QStringLiteral("prog/BASE_ORVA_FB_GLOBAL.FDB")), QByteArray()));
        // No folder share from a test: a `net` that does nothing comes first in PATH.
        QVERIFY(writeAll(path(QStringLiteral("bin/net")), "#!/bin/sh\nexit 0\n"));
        QVERIFY(QFile::setPermissions(path(QStringLiteral("bin/net")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(path(QStringLiteral("runtime"))));
        QVERIFY(QFile::setPermissions(path(QStringLiteral("runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("work"))));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PATH"),
                   path(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
        QProcess first;
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(path(QStringLiteral("work")));
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(T, {});
        QVERIFY(first.waitForStarted());
        const qint64 firstPid = first.processId();
        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        // The swap, seen from outside before the new start's check removes T.bak.
        QCOMPARE(update::GetProductVersionText(T), QStringLiteral("2.0.0.10"));
        QVERIFY(QFileInfo(T).isExecutable());
        QVERIFY(!QFile::exists(T + QStringLiteral(".new")));
        // (The new start opens its connection before it checks: T.bak is still there.)
        QCOMPARE(update::GetProductVersionText(T + QStringLiteral(".bak")),
                 QStringLiteral("2.0.0.9"));

        // The new process holds the lock, runs N+1, in the same working folder.
        QTRY_VERIFY_WITH_TIMEOUT(lockHolder() > 0 && lockHolder() != firstPid, 60000);
        const qint64 pid = lockHolder();
        const auto stop = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });
        const QString proc = QStringLiteral("/proc/%1/").arg(pid);
        // The running image's own bytes (its path is a link, which version reads refuse).
        const auto image = readFixedVersion(readAll(proc + QStringLiteral("exe")));
        QVERIFY(image);
        QCOMPARE(update::versionText(*image), QStringLiteral("2.0.0.10"));
        QCOMPARE(QFileInfo(proc + QStringLiteral("cwd")).symLinkTarget(),
                 QFileInfo(path(QStringLiteral("work"))).canonicalFilePath());
        // Its start-up check removes the previous executable.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(T + QStringLiteral(".bak")), 60000);
        QCOMPARE(update::GetProductVersionText(T), QStringLiteral("2.0.0.10"));
        ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!running(pid), 30000);
    }
};

ORVA_TEST_GUILESS_MAIN(TestUpdateEndToEnd)
#include "tst_update_e2e.moc"
