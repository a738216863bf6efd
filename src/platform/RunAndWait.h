#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orva {

/// Runs a program and waits for it to end while the caller's events keep flowing (10 ms
/// slices). The program and its arguments are passed as a list, never through a shell.
/// Standard input is closed at once unless `input` is given, in which case it is written
/// and then closed, so no tool can hang on a prompt. Output is discarded unless `output`
/// is given. The exit code is not examined: a tool that ends, even in failure, returns
/// true. False only when the program cannot be started, with the error
/// "Erreur système.  Code : <n>." followed by a line break and the system's text.
bool RunAndWait(const QString& program, const QStringList& arguments, QString* error = nullptr,
                const std::optional<QByteArray>& input = std::nullopt,
                QByteArray* output = nullptr);

/// One child process for runProcess: program, arguments, what goes to standard input
/// (nothing: closed at once) and the working folder (empty: the caller's).
struct ProcessRun {
    QString program;
    QStringList arguments;
    std::optional<QByteArray> input;
    QString workingDirectory;
};

/// RunAndWait's loop with the outcome kept: output (standard output and error merged)
/// goes to `onOutput` as it arrives (discarded when null); `exitCode` and `crashed` tell
/// how the program ended. False, with RunAndWait's error text, when it cannot start.
bool runProcess(const ProcessRun& run, const std::function<void(const QByteArray&)>& onOutput,
                int* exitCode, bool* crashed, QString* error);

/// The error text for a system error code, as RunAndWait reports it.
QString systemErrorText(int code);

} // namespace orva
