#include "SmbTestServer.h"

#include "AppSettings.h"
#include "TestServer.h"

namespace orva::test {

SmbTestServer& SmbTestServer::instance()
{
    static SmbTestServer s;
    return s;
}

SmbTestServer::SmbTestServer()
{
    const QHash<QString, QString> env = readInstanceEnv("ORVA_TEST_SMB_DIR");
    m_port = env.value(QStringLiteral("SMB_PORT")).toInt();
    m_user = env.value(QStringLiteral("SMB_USER"));
    m_password = env.value(QStringLiteral("SMB_PASSWORD"));
    m_programDir = env.value(QStringLiteral("SMB_PROGRAM_DIR"));
}

void SmbTestServer::useInSettings() const
{
    AppSettings s = AppSettings::load();
    s.shareUser = m_user;
    s.sharePassword = m_password;
    s.sharePort = QString::number(m_port);
    s.save();
}

} // namespace orva::test
