/*
 * Reads the Samba server's port, account and program folder from instance.env once, on the first
 * call of instance(), and can copy the port and account into the program's settings. Without the
 * variable or the file the port stays 0, which isAvailable() reports as false.
 */
#include "SmbTestServer.h"

#include "AppSettings.h"

#include <QFile>
#include <QTextStream>

namespace orva::test {

SmbTestServer& SmbTestServer::instance()
{
    static SmbTestServer s;
    return s;
}

SmbTestServer::SmbTestServer()
{
    const QString dir = qEnvironmentVariable("ORVA_TEST_SMB_DIR");
    QFile f(dir + QStringLiteral("/instance.env"));
    if (dir.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        // Cut at the first '=', so a value may hold others: "SMB_PASSWORD=a=b" gives "a=b".
        const QString k = line.left(eq), v = line.mid(eq + 1);
        if (k == QLatin1String("SMB_PORT"))
            m_port = v.toInt();
        else if (k == QLatin1String("SMB_USER"))
            m_user = v;
        else if (k == QLatin1String("SMB_PASSWORD"))
            m_password = v;
        else if (k == QLatin1String("SMB_PROGRAM_DIR"))
            m_programDir = v;
    }
}

void SmbTestServer::useInSettings() const
{
    // Loaded first, so saving keeps the settings already there.
    AppSettings s = AppSettings::load();
    s.shareUser = m_user;
    s.sharePassword = m_password;
    s.sharePort = QString::number(m_port);
    s.save();
}

} // namespace orva::test
