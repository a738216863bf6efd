// Start-up of the real executable against an existing database on the private test server:
// wall time from the process start to the login window shown, read from the program's own
// start-up log ("orva.startup"), with the program's milestones of the median run.
#include "BenchUtil.h"
#include "Connection.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

using namespace orva;
using namespace orva::bench;

namespace {

bool writeFile(const QString& path, const QByteArray& text, QFile::Permissions perms = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    return perms ? f.setPermissions(perms) : true;
}

struct Run {
    double ms = -1;    // process start to the login window, as seen from here
    QStringList marks; // the program's own milestones
    QString failure;
};

/// Starts the program, waits for its login window, then ends it.
Run startOnce(const QString& exe, const QString& folder, const QProcessEnvironment& env)
{
    Run r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray err;
    QElapsedTimer t;
    t.start();
    p.start(exe, {});
    while (t.elapsed() < 30000) {
        if (!p.waitForReadyRead(50) && p.state() == QProcess::NotRunning)
            break;
        err += p.readAll();
        if (err.contains("login window shown")) {
            r.ms = t.nsecsElapsed() / 1e6;
            break;
        }
    }
    for (const QByteArray& line : err.split('\n')) {
        if (line.contains("orva.startup") || line.contains(" ms "))
            r.marks << QString::fromUtf8(line.trimmed());
    }
    if (r.ms < 0)
        r.failure = QStringLiteral("no login window (exit %1): %2")
                        .arg(p.exitCode())
                        .arg(QString::fromUtf8(err.right(600)));
    // The termination signal closes the program as the desktop would; it asks nothing
    // before a login.
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // A firm's database of some years, made as an older version left it (the program
    // brings it up to date on its first start).
    QString db;
    {
        auto conns = benchDatabase(QStringLiteral("bench_startup"), 1, out);
        if (conns.empty())
            return 1;
        db = conns.front()->database();
        if (!fillSide(*conns.front(), QStringLiteral("F"), 2000, 100000) ||
            !fillSide(*conns.front(), QStringLiteral("C"), 2000, 100000)) {
            out << "Cannot fill the database" << Qt::endl;
            return 1;
        }
    }
    test::TestServer& server = test::TestServer::instance();

    // A program folder as installed: the executable, its server file and a stand-in of the
    // default database, so the program opens the existing one and restores nothing.
    QTemporaryDir work;
    const QString prog = work.filePath(QStringLiteral("ORVA_INVOICE"));
    const QString home = work.filePath(QStringLiteral("home"));
    const QString run = work.filePath(QStringLiteral("run"));
    const QString bin = work.filePath(QStringLiteral("bin"));
    for (const QString& d : {prog, home, run, bin})
        QDir().mkpath(d);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString exe = prog + QStringLiteral("/ORVA_INVOICE");
    const QFile::Permissions exec =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    const QString settings = work.filePath(QStringLiteral("settings.ini"));
    if (!QFile::copy(QStringLiteral(ORVA_EXECUTABLE), exe) ||
        !writeFile(prog + QStringLiteral("/BASE_ORVA_FB_GLOBAL.FDB"), {}) ||
        !writeFile(prog + QStringLiteral("/SERVEUR_ORVA_FB.ini"),
                   QStringLiteral("[SERVEUR_ORVA_FB]\nIP=%1\nBASE=%2\n")
                       .arg(server.server(), db)
                       .toUtf8()) ||
        !writeFile(settings,
                   QStringLiteral("[ORVA]\nAdminUser=\"SYSDBA\"\nAdminPassword=\"%1\"\n")
                       .arg(server.password())
                       .toUtf8(),
                   QFile::ReadOwner | QFile::WriteOwner) ||
        // The program shares its folder with `net usershare`: not on this machine.
        !writeFile(bin + QStringLiteral("/net"), "#!/bin/sh\nexit 0\n", exec)) {
        out << "Cannot prepare the program folder" << Qt::endl;
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("ORVA_SETTINGS"), settings);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orva.startup.info=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));

    // The first start makes the program's own files once (settings, shortcut); untimed.
    Run first = startOnce(exe, prog, env);
    if (first.ms < 0) {
        out << "The program did not reach its login window: " << first.failure << Qt::endl;
        return 1;
    }
    QList<Run> runs;
    for (int i = 0; i < 7; ++i) {
        runs << startOnce(exe, prog, env);
        if (runs.last().ms < 0) {
            out << "Run " << i << " failed: " << runs.last().failure << Qt::endl;
            return 1;
        }
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
    const Run& mid = runs.at(runs.size() / 2);
    QStringList all;
    for (const Run& r : runs)
        all << QString::number(r.ms, 'f', 0);
    out << "Start-up to the login window, existing database: median "
        << QString::number(mid.ms, 'f', 0) << " ms, min " << all.first() << ", max " << all.last()
        << " (goal <= 500 ms; runs " << all.join(u' ')
        << "); the program's milestones in that run: " << mid.marks.join(QStringLiteral("; "))
        << Qt::endl;
    return 0;
}
