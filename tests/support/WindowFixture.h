#pragma once

#include "Connection.h"
#include "DatabaseFixture.h"
#include "Dialogs.h"
#include "TestServer.h"
#include "U_Data1.h"

#include <QString>
#include <memory>

namespace orva::test {

/// What every window test stands on: a private database of its own, a second connection
/// standing for another workstation, scripted Dialogs, and the data module connected
/// afresh for each case. A test class derives from it (after QObject) and calls prepare()
/// from initTestCase(), start() from init() and stop() from cleanup().
class WindowFixture {
public:
    /// Creates the migrated database `name` on the test server and opens the other
    /// workstation.
    [[nodiscard]] bool prepare(const QString& name, QString* error)
    {
        path = createMigratedDatabase(name, error);
        if (path.isEmpty())
            return false;
        other = TestServer::instance().connect(path, error);
        if (!other)
            return false;
        TestServer::instance().useTestSettings();
        return true;
    }

    /// Installs scripted Dialogs and connects a new data module.
    [[nodiscard]] bool start(QString* error)
    {
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        Dialogs::install(std::move(d));
        data1 = std::make_unique<TData1>();
        return data1->connectTo(TestServer::instance().server(), path, error);
    }

    /// Drops the data module and the scripted Dialogs (windows go first: see the caller).
    void stop()
    {
        data1.reset();
        Dialogs::install(nullptr);
        dialogs = nullptr;
    }

    /// A statement run by the other workstation.
    [[nodiscard]] bool sql(const QString& text, const QVariantMap& params = {})
    {
        QString error;
        const bool ok = other->exec(text, params).ok(&error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    }

    QString path;
    std::unique_ptr<data::Connection> other; ///< another workstation
    std::unique_ptr<TData1> data1;
    ScriptedDialogs* dialogs = nullptr;
};

} // namespace orva::test
