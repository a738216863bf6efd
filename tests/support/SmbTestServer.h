#pragma once

#include "ServerShare.h"

#include <QString>

namespace orva::test {

/// The private Samba server that CTest starts for the share tests (fixture SMB), read from
/// $ORVA_TEST_SMB_DIR/instance.env. It shares shareDir() as "ORVA_INVOICE", as the server
/// workstation shares the PARTAGE folder of its program folder.
class SmbTestServer {
public:
    static SmbTestServer& instance();

    bool isAvailable() const { return m_port > 0; }
    int port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    /// The server's program folder on this machine, ending with '/'.
    QString programDir() const { return m_programDir; }
    /// The folder the server shares (ARCHIVE and Updates only), ending with '/'.
    QString shareDir() const { return m_programDir + ServerShare::kSharedFolder + u'/'; }
    ShareCredentials credentials() const { return {m_user, m_password, m_port}; }

    /// Adds the share's account and port to the program's settings file (after
    /// TestServer::useTestSettings), so the program reaches this server.
    void useInSettings() const;

private:
    SmbTestServer();
    int m_port = 0;
    QString m_user;
    QString m_password;
    QString m_programDir;
};

} // namespace orva::test

/// Fails a test when the Samba fixture is missing (run it through ctest).
#define ORVA_REQUIRE_SMB()                                                                         \
    do {                                                                                           \
        if (!orva::test::SmbTestServer::instance().isAvailable())                                  \
            QFAIL("No test Samba server: run this test through ctest (fixture SMB).");             \
    } while (0)
