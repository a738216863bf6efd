#include "StartupLog.h"

#include <QFile>
#include <QSet>
#include <ctime>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStartup, "orva.startup", QtWarningMsg)

namespace orva {

namespace {

/// Milliseconds since the kernel started this process (its exec included), or -1.
double sinceProcessStart()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The command name may hold spaces: the fields are counted after its closing bracket.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields.at(19).toDouble(); // field 22, starttime
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + now.tv_nsec / 1e9) * 1e3 - startTicks * 1e3 / sysconf(_SC_CLK_TCK);
}

} // namespace

void startupMark(const char* step)
{
    if (!lcStartup().isInfoEnabled())
        return;
    static QSet<QByteArray> done;
    if (done.contains(step))
        return;
    done.insert(step);
    qCInfo(lcStartup, "%.0f ms %s", sinceProcessStart(), step);
}

} // namespace orva
