// Not a test: a second workstation for tst_changelog_prune. It starts as the program does
// (TData1::connectTo, its own background pruning after PRUNE_DELAY_MS), then writes to a
// tracked table for SECONDS, one statement every few milliseconds, and reports on stdout:
//   @CONNECT ok=1 ms=N
//   @PRUNED how=Done|More|Busy|Failed error=...
//   @RESULT writes=N failures=F max=MS first=<first failure>
//
//   prune_station SERVER DATABASE SECONDS PRUNE_DELAY_MS     (settings from $ORVA_SETTINGS)
#include "Connection.h"
#include "LogPruner.h"
#include "U_Data1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace orva;

namespace {

void out(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString name(data::ChangeLog::Pruned how)
{
    switch (how) {
    case data::ChangeLog::Pruned::Done:
        return QStringLiteral("Done");
    case data::ChangeLog::Pruned::More:
        return QStringLiteral("More");
    case data::ChangeLog::Pruned::Busy:
        return QStringLiteral("Busy");
    case data::ChangeLog::Pruned::Failed:
        return QStringLiteral("Failed");
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fputs("usage: prune_station SERVER DATABASE SECONDS PRUNE_DELAY_MS\n", stderr);
        return 2;
    }
    TData1 station;
    station.changeLogPruneDelayMs = args.at(4).toInt();
    QObject::connect(station.changeLogPruner(), &data::LogPruner::finished,
                     [](data::ChangeLog::Pruned how, const QString& error) {
                         out(QStringLiteral("@PRUNED how=%1 error=%2").arg(name(how), error));
                     });
    QElapsedTimer clock;
    clock.start();
    QString error;
    const bool ok = station.connectTo(args.at(1), args.at(2), &error);
    out(QStringLiteral("@CONNECT ok=%1 ms=%2 error=%3")
            .arg(int(ok))
            .arg(clock.elapsed())
            .arg(error));
    if (!ok)
        return 1;

    int writes = 0, failures = 0;
    qint64 longest = 0;
    QString first;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < args.at(3).toLongLong() * 1000) {
        QElapsedTimer one;
        one.start();
        QString why;
        if (!station.C1
                 ->exec(QStringLiteral("update OPERATION set OBSERVATION = :O where F_C = "
                                       "'F' and NUM = :N"),
                        {{QStringLiteral("O"), QStringLiteral("w%1").arg(writes)},
                         {QStringLiteral("N"), writes % 50 + 1}})
                 .ok(&why)) {
            if (failures++ == 0)
                first = why;
        }
        longest = qMax(longest, one.elapsed());
        ++writes;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    // Its own pruning, if still under way, is let finish (or stop at a conflict).
    QElapsedTimer tail;
    tail.start();
    while (station.changeLogPruner()->isRunning() && tail.elapsed() < 120000) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    out(QStringLiteral("@RESULT writes=%1 failures=%2 max=%3 first=%4")
            .arg(writes)
            .arg(failures)
            .arg(longest)
            .arg(first.simplified()));
    return 0;
}
