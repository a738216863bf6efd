#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace orva::data {
class Connection;
}

namespace orva::test {

/// The KEY=value lines of $<folderVariable>/instance.env, written by the scripts that
/// start the private test servers; empty when the variable or the file is missing.
QHash<QString, QString> readInstanceEnv(const char* folderVariable);

/// The private Firebird server that CTest starts for the test run (fixture FB), read from
/// $ORVA_TEST_FB_DIR/instance.env. Each test creates databases of its own in it.
class TestServer {
public:
    static TestServer& instance();

    bool isAvailable() const { return m_port > 0; }
    int port() const { return m_port; }
    QString password() const { return m_password; }
    QString dbDir() const { return m_dbDir; }
    /// Server address as the program gives it to the client: "127.0.0.1/port".
    QString server() const;

    /// Full path of a database file of this test program (name made unique per process).
    QString dbPath(const QString& name) const;

    /// Creates a fresh database (any earlier file of that name is removed first), with the
    /// program's schema unless withSchema is false. Returns its path, empty on failure.
    QString createDatabase(const QString& name, bool withSchema = true, QString* error = nullptr);

    /// Runs SQL through isql against a database (statements separated by ';').
    bool isql(const QString& dbPath, const QString& script, QString* output = nullptr);

    /// A new open connection to a database of this server, as the administrator.
    std::unique_ptr<data::Connection> connect(const QString& dbPath, QString* error = nullptr);

    /// Points the program's settings file at a private file whose administrator password
    /// is this server's, so code that reads the settings connects here.
    void useTestSettings();

private:
    TestServer();
    int m_port = 0;
    QString m_password;
    QString m_dbDir;
};

} // namespace orva::test

/// Skips a test when the fixture server is missing (run it through ctest).
#define ORVA_REQUIRE_SERVER()                                                                      \
    do {                                                                                           \
        if (!orva::test::TestServer::instance().isAvailable())                                     \
            QFAIL("No test Firebird server: run this test through ctest (fixture FB).");           \
    } while (0)
