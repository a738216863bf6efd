#include "RunAndWait.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orva {

namespace {

// Trims blanks and control characters, which QString::trimmed() leaves partly in place.
QString trimControls(const QString& s)
{
    qsizetype b = 0, e = s.size();
    auto junk = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    while (b < e && junk(s.at(b)))
        ++b;
    while (e > b && junk(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// The errno a start of this program would fail with, 0 when it looks startable. QProcess
// reports failures as text only, and callers need the system's code.
int startErrno(const QString& program)
{
    QString path = program;
    if (!program.contains(u'/')) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return ENOENT;
    }
    const QFileInfo fi(path);
    if (!fi.exists())
        return ENOENT;
    if (fi.isDir() || ::access(QFile::encodeName(path).constData(), X_OK) != 0)
        return EACCES;
    return 0;
}

// The environment of a tool. Arguments reach it in UTF-8 whatever the locale, and the tools
// that convert file names through the locale (gbak) fail on an accented name under a
// non-UTF-8 one ("C"): they are then given the C locale in its UTF-8 form.
QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString ctype = env.value(QStringLiteral("LC_ALL"));
    if (ctype.isEmpty())
        ctype = env.value(QStringLiteral("LC_CTYPE"));
    if (ctype.isEmpty())
        ctype = env.value(QStringLiteral("LANG"));
    const QString lower = ctype.toLower();
    if (!lower.contains(QLatin1String("utf-8")) && !lower.contains(QLatin1String("utf8")))
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

} // namespace

QString systemErrorText(int code)
{
    return QStringLiteral("Erreur système.  Code : %1.").arg(code) + u'\n' +
           QString::fromLocal8Bit(std::strerror(code));
}

bool runProcess(const ProcessRun& run, const std::function<void(const QByteArray&)>& onOutput,
                int* exitCode, bool* crashed, QString* error)
{
    const QString prog = trimControls(run.program);
    int code = prog.isEmpty() ? ENOENT : startErrno(prog);
    if (code != 0) {
        if (error)
            *error = systemErrorText(code);
        return false;
    }
    QProcess p;
    if (onOutput) {
        p.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
    }
    if (!run.input)
        p.setStandardInputFile(QProcess::nullDevice());
    if (!run.workingDirectory.isEmpty())
        p.setWorkingDirectory(run.workingDirectory);
    p.setProcessEnvironment(toolEnvironment());
    p.start(prog, run.arguments);
    if (!p.waitForStarted(-1)) {
        // Find the system's code in the text QProcess gives; EACCES is the usual cause left.
        code = EACCES;
        const QString why = p.errorString();
        for (int e = 1; e < 134; ++e) {
            if (why.contains(QString::fromLocal8Bit(std::strerror(e)))) {
                code = e;
                break;
            }
        }
        if (error)
            *error = systemErrorText(code);
        return false;
    }
    if (run.input) {
        p.write(*run.input);
        p.closeWriteChannel();
    }
    while (!p.waitForFinished(10)) {
        if (p.state() == QProcess::NotRunning)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (onOutput) {
            const QByteArray bytes = p.readAll();
            if (!bytes.isEmpty())
                onOutput(bytes);
        }
    }
    if (onOutput) {
        const QByteArray bytes = p.readAll();
        if (!bytes.isEmpty())
            onOutput(bytes);
    }
    if (exitCode)
        *exitCode = p.exitCode();
    if (crashed)
        *crashed = p.exitStatus() != QProcess::NormalExit;
    return true;
}

bool RunAndWait(const QString& program, const QStringList& arguments, QString* error,
                const std::optional<QByteArray>& input, QByteArray* output)
{
    // The outcome is deliberately not looked at here; ToolRunner is the examined form.
    std::function<void(const QByteArray&)> collect;
    if (output)
        collect = [output](const QByteArray& b) { output->append(b); };
    return runProcess({program, arguments, input, {}}, collect, nullptr, nullptr, error);
}

} // namespace orva
