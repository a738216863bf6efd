#pragma once

#include "ToolCommands.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace orva {

/// What a tool run gave: whether it started, how it ended and everything it wrote
/// (standard output and error merged, in order).
struct ToolResult {
    bool started = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray output;
    /// Why the program could not start (RunAndWait's system error text).
    QString startError;

    /// Started, ended by itself, exit code 0.
    [[nodiscard]] bool succeeded() const { return started && !crashed && exitCode == 0; }
    /// The last non-blank lines of the output, for a message naming what went wrong.
    QString lastLines(int count = 4) const;
};

/// Runs the outside tools (gbak, 7-Zip). Every run goes through here, so that the outcome
/// is always examined and tests can put a failing tool in place of the real one.
class ToolRunner {
public:
    /// Called with each complete line of output while the tool runs.
    using LineHandler = std::function<void(const QString& line)>;

    virtual ~ToolRunner() = default;

    /// Runs the command and waits for it while events keep flowing; the command's input
    /// (passwords) goes to standard input, which is then closed.
    virtual ToolResult run(const ToolCommand& command, const LineHandler& onLine = {}) = 0;

    /// The runner in use (real processes unless a test installed another).
    static ToolRunner& instance();
    /// Replaces the runner; null restores the real one.
    static void install(std::unique_ptr<ToolRunner> runner);
};

/// The real runner: a child process, as RunAndWait runs it.
class ProcessToolRunner : public ToolRunner {
public:
    ToolResult run(const ToolCommand& command, const LineHandler& onLine = {}) override;
};

} // namespace orva
