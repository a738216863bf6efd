/*
 * Gives tests their databases on a private Firebird server whose port, password and folder come
 * from instance.env. createDatabase() feeds a script to the isql tool and returns the new file's
 * path, which connect() then opens as SYSDBA. useTestSettings() writes the same administrator
 * account to a settings file of the test's own.
 */
#include "TestServer.h"

#include "AppSettings.h"
#include "Connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#ifndef ORVA_SCHEMA_SQL
#error "ORVA_SCHEMA_SQL must name resources/schema.sql"
#endif

namespace orva::test {

QHash<QString, QString> readInstanceEnv(const char* folderVariable)
{
    QHash<QString, QString> values;
    const QString dir = qEnvironmentVariable(folderVariable);
    QFile f(dir + QStringLiteral("/instance.env"));
    // An empty variable would otherwise lead to "/instance.env" at the root of the disk. The
    // caller gets an empty table in either case.
    if (dir.isEmpty() || !f.open(QIODevice::ReadOnly))
        return values;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

TestServer& TestServer::instance()
{
    static TestServer s;
    return s;
}

TestServer::TestServer()
{
    const QHash<QString, QString> env = readInstanceEnv("ORVA_TEST_FB_DIR");
    m_port = env.value(QStringLiteral("FB_PORT")).toInt();
    m_password = env.value(QStringLiteral("FB_PASSWORD"));
    m_dbDir = env.value(QStringLiteral("FB_DBDIR"));
}

QString TestServer::server() const
{
    return QStringLiteral("127.0.0.1/%1").arg(m_port);
}

// The program's name and process id keep test programs running at once apart: "sales" in tst_a
// with process id 4321 gives tst_a_sales_4321.fdb.
QString TestServer::dbPath(const QString& name) const
{
    return QStringLiteral("%1/%2_%3_%4.fdb")
        .arg(m_dbDir, QCoreApplication::applicationName(), name)
        .arg(QCoreApplication::applicationPid());
}

bool TestServer::isql(const QString& dbPath, const QString& script, QString* output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    env.insert(QStringLiteral("ISC_PASSWORD"), m_password);
    // Firebird's tools take their root directory from this variable, so an inherited value could
    // point isql at another installation.
    env.remove(QStringLiteral("FIREBIRD"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-q"), QStringLiteral("-bail")};
    // With no path isql starts unattached, and the script must create or connect to its database
    // itself.
    if (!dbPath.isEmpty())
        args << server() + u':' + dbPath;
    p.start(QStringLiteral("isql-fb"), args);
    if (!p.waitForStarted())
        return false;
    p.write(script.toUtf8());
    // Marks the end of the input; without it isql would wait for more statements and not exit.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    const QString out = QString::fromUtf8(p.readAll());
    if (output)
        *output = out;
    // The output is searched too, so a failed statement counts even when the exit code is 0.
    // Merged channels put error messages in that text.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
           !out.contains(QLatin1String("Statement failed"));
}

QString TestServer::createDatabase(const QString& name, bool withSchema, QString* error)
{
    const QString path = dbPath(name);
    // CREATE DATABASE refuses an existing file, so one left under the same name goes first.
    QFile::remove(path);
    QString script = QStringLiteral("CREATE DATABASE '%1:%2' PAGE_SIZE 8192 DEFAULT CHARACTER SET "
                                    "UTF8;\n")
                         .arg(server(), path);
    if (withSchema) {
        QFile schema(QStringLiteral(ORVA_SCHEMA_SQL));
        if (!schema.open(QIODevice::ReadOnly)) {
            if (error)
                *error = schema.errorString();
            return {};
        }
        // Runs in the same isql session, which is attached to the new database once CREATE
        // DATABASE has succeeded.
        script += QString::fromUtf8(schema.readAll());
    }
    QString out;
    if (!isql(QString(), script, &out)) {
        if (error)
            *error = out;
        return {};
    }
    return path;
}

std::unique_ptr<data::Connection> TestServer::connect(const QString& dbPath, QString* error)
{
    auto c = std::make_unique<data::Connection>();
    c->setServer(server());
    c->setDatabase(dbPath);
    c->setUser(QStringLiteral("SYSDBA"));
    c->setPassword(m_password);
    if (!c->open().ok(error))
        return nullptr;
    return c;
}

void TestServer::useTestSettings()
{
    // Static, so the folder outlasts this call and is removed when the program exits normally.
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/settings.ini");
    qputenv("ORVA_SETTINGS", path.toUtf8());
    // Starts from a default object and not from load(), so a later call drops what was added to
    // the file in between.
    AppSettings s;
    s.adminUser = QStringLiteral("SYSDBA");
    s.adminPassword = m_password;
    s.save();
}

} // namespace orva::test
