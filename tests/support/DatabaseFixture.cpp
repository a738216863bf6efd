/*
 * Builds a test database on the private server, has a TData1 connect to it once, and then opens
 * the two connections on the finished path. That module is local, so it is destroyed before c1 and
 * c2 are opened.
 */
#include "DatabaseFixture.h"

#include "TestServer.h"
#include "U_Data1.h"

namespace orva::test {

QString createMigratedDatabase(const QString& name, QString* error)
{
    TestServer& server = TestServer::instance();
    const QString path = server.createDatabase(name, true, error);
    if (path.isEmpty())
        return {};
    // The data module reads the administrator's password from the settings.
    server.useTestSettings();
    TData1 module;
    if (!module.connectTo(server.server(), path, error))
        return {};
    return path;
}

bool DatabaseFixture::prepare(const QString& name, QString* error)
{
    path = createMigratedDatabase(name, error);
    if (path.isEmpty())
        return false;
    c1 = TestServer::instance().connect(path, error);
    // c2 is tried only when c1 opened, so the message of a first failure stays in `error`.
    c2 = c1 ? TestServer::instance().connect(path, error) : nullptr;
    return c1 && c2;
}

} // namespace orva::test
