/*
 * Runs a ToolCommand as a child process through runProcess() and gathers its output, both whole
 * and line by line. Callers reach the runner through instance(), which prefers one set by
 * install() over the real one.
 */
#include "ToolRunner.h"

#include "RunAndWait.h"

#include <QRegularExpression>
#include <QStringList>

namespace orva {

QString ToolResult::lastLines(int count) const
{
    const QStringList all =
        QString::fromLocal8Bit(output).split(QRegularExpression(QStringLiteral("[\r\n]+")));
    QStringList kept;
    // Walks back from the end and prepends, which keeps the original order: a count of 2 on lines
    // a, blank, b, c gives b, c.
    for (auto it = all.crbegin(); it != all.crend() && kept.size() < count; ++it) {
        if (!it->trimmed().isEmpty())
            kept.prepend(it->trimmed());
    }
    return kept.join(u'\n');
}

namespace {
std::unique_ptr<ToolRunner>& installed()
{
    static std::unique_ptr<ToolRunner> r;
    return r;
}
} // namespace

ToolRunner& ToolRunner::instance()
{
    static ProcessToolRunner real;
    return installed() ? *installed() : real;
}

void ToolRunner::install(std::unique_ptr<ToolRunner> runner)
{
    // Destroys a runner installed earlier, so a reference to it from instance() must not be used
    // afterwards.
    installed() = std::move(runner);
}

ToolResult ProcessToolRunner::run(const ToolCommand& command, const LineHandler& onLine)
{
    ToolResult r;
    QByteArray pending;
    const auto chunk = [&](const QByteArray& bytes) {
        r.output += bytes;
        if (!onLine)
            return;
        pending += bytes;
        qsizetype nl;
        // A block may end in mid-line: after "ab", then "c\nd", the handler gets "abc" and "d"
        // waits for more.
        while ((nl = pending.indexOf('\n')) >= 0) {
            onLine(QString::fromLocal8Bit(pending.left(nl)).trimmed());
            pending.remove(0, nl + 1);
        }
    };
    ProcessRun p{command.program, command.arguments, command.input, command.workingDirectory};
    r.started = runProcess(p, chunk, &r.exitCode, &r.crashed, &r.startError);
    // A last line without a newline is still delivered.
    if (onLine && !pending.trimmed().isEmpty())
        onLine(QString::fromLocal8Bit(pending).trimmed());
    return r;
}

} // namespace orva
