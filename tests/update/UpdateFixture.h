#pragma once
// Real files for the update tests: throwaway minisign keys, stamped and signed copies of a
// small executable, and a private HTTPS server with its own test CA.

#include "AppSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace orva::test {

inline bool runTool(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(60000)) {
        if (output)
            *output = p.errorString();
        return false;
    }
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(u' ') << "->" << out;
        return false;
    }
    return true;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

/// A throwaway minisign key pair (no password).
struct MinisignKey {
    QString secretFile;
    QString publicFile;
    QString publicLine; ///< the "RW…" line, as the settings hold it

    bool make(const QString& dir)
    {
        secretFile = dir + QStringLiteral("/key.sec");
        publicFile = dir + QStringLiteral("/key.pub");
        QDir().mkpath(dir);
        if (!runTool(QStringLiteral("minisign"),
                     {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"),
                      QStringLiteral("-p"), publicFile, QStringLiteral("-s"), secretFile}))
            return false;
        const QList<QByteArray> lines = readAll(publicFile).trimmed().split('\n');
        publicLine = QString::fromLatin1(lines.last().trimmed());
        return publicLine.startsWith(QLatin1String("RW"));
    }

    /// Signs `file` into `file.minisig` with the trusted comment "version:V".
    bool sign(const QString& file, const QString& version, bool legacy = false) const
    {
        return signWith(file, QStringLiteral("version:%1 file:test").arg(version), legacy);
    }

    /// Signs `file` into `file.minisig` with the trusted comment `comment`.
    bool signWith(const QString& file, const QString& comment, bool legacy = false) const
    {
        QStringList args = {QStringLiteral("-S"),
                            QStringLiteral("-s"),
                            secretFile,
                            QStringLiteral("-m"),
                            file,
                            QStringLiteral("-t"),
                            comment};
        if (legacy)
            args << QStringLiteral("-l");
        QFile::remove(file + QStringLiteral(".minisig"));
        return runTool(QStringLiteral("minisign"), args);
    }
};

/// Writes a copy of the payload executable stamped with `version` at `path` (through the
/// publish script, once per version and test program).
inline bool stampedCopy(const QString& path, const QString& version)
{
    static QTemporaryDir cache;
    const QString stamped = cache.filePath(version);
    if (!QFile::exists(stamped) &&
        !runTool(QStringLiteral(ORVA_SCRIPTS_DIR "/publish-update.sh"),
                 {QStringLiteral("stamp"), QStringLiteral(UPDATE_PAYLOAD), version, stamped}))
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return QFile::copy(stamped, path);
}

/// A stamped copy with its signature beside it.
inline bool signedCopy(const MinisignKey& key, const QString& path, const QString& version)
{
    return stampedCopy(path, version) && key.sign(path, version);
}

/// An installed layout in a temporary folder, as the package lays it out: the program
/// folder with its paths file, the firm's data folder with the updater's spool, and the
/// machine's folder whose machine.ini holds the publisher's key.
struct InstalledFolders {
    QString prog, data, etc, spool, exe;

    bool make(const QString& root, const QString& publisherKey)
    {
        prog = root + QStringLiteral("/prog/");
        data = root + QStringLiteral("/data/");
        etc = root + QStringLiteral("/etc/");
        spool = data + QStringLiteral("update-request/");
        exe = prog + QStringLiteral("ORVA_INVOICE");
        AppSettings machine;
        machine.updatePublisherKey = publisherKey;
        return QDir().mkpath(prog) && QDir().mkpath(spool) && QDir().mkpath(etc) &&
               writeAll(prog + QStringLiteral("ORVA_INVOICE.paths"),
                        "DataDir=" + data.toUtf8() + "\nMachineDir=" + etc.toUtf8() + "\n") &&
               machine.saveTo(etc + QStringLiteral("machine.ini"), AppSettings::Keys::Machine,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }

    /// The arguments that make orva-updater trust files of the account running the test
    /// (none for root, whose files it trusts anyway).
    static QStringList ownerArgs()
    {
        return ::getuid() == 0
                   ? QStringList()
                   : QStringList{QStringLiteral("--owner"), QString::number(::getuid())};
    }
};

/// The private HTTPS server: a test CA made with openssl, a certificate for 127.0.0.1
/// signed by it, python3 serving `root` on a free loopback port.
class HttpsServer {
public:
    ~HttpsServer() { stop(); }

    bool start(const QString& root, const QString& workDir)
    {
        const QString ca = workDir + QStringLiteral("/ca");
        QDir().mkpath(ca);
        caFile = ca + QStringLiteral("/ca.pem");
        const QString openssl = QStringLiteral("openssl");
        const QString ext = ca + QStringLiteral("/ext.cnf");
        writeAll(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                      "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        if (!runTool(openssl,
                     {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", ca + "/ca.key", "-out", caFile, "-days", "2", "-subj",
                      "/CN=ORVA test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                      "keyUsage=critical,keyCertSign,cRLSign"}) ||
            !runTool(openssl, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", ca + "/server.key", "-out", ca + "/server.csr",
                               "-subj", "/CN=127.0.0.1"}) ||
            !runTool(openssl, {"x509", "-req", "-in", ca + "/server.csr", "-CA", caFile, "-CAkey",
                               ca + "/ca.key", "-CAcreateserial", "-out", ca + "/server.pem",
                               "-days", "2", "-extfile", ext}))
            return false;
        logFile = workDir + QStringLiteral("/requests.log");
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({QStringLiteral(UPDATE_HTTPS_SERVER), root,
                                ca + QStringLiteral("/server.pem"),
                                ca + QStringLiteral("/server.key"), logFile});
        m_process.start();
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(20000))
            return false;
        port = m_process.readLine().trimmed().toInt();
        return port > 0;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QString site() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
    /// Request lines so far ("GET /LOGICIEL/Version.txt").
    QStringList requests() const
    {
        return QString::fromUtf8(readAll(logFile)).split(u'\n', Qt::SkipEmptyParts);
    }

    QString caFile;
    QString logFile;
    int port = 0;

private:
    QProcess m_process;
};

} // namespace orva::test
