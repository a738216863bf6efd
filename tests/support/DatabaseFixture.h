#pragma once

#include "Connection.h"

#include <QString>
#include <memory>

namespace orva::test {

/// Creates the database `name` in the private test server with the program's schema, as the
/// program leaves it once it has connected (TData1 runs its migrations: REMISE, the change
/// log, the task rows, the backup journal). Returns its path, empty with `error` on failure.
QString createMigratedDatabase(const QString& name, QString* error);

/// A fresh migrated database of the test program and two workstations attached to it: c1
/// is the one under test, c2 another workstation that races it or looks at what was stored.
/// A test class holds one and calls prepare() from initTestCase().
class DatabaseFixture {
public:
    [[nodiscard]] bool prepare(const QString& name, QString* error);

    QString path;
    std::unique_ptr<data::Connection> c1; ///< this workstation
    std::unique_ptr<data::Connection> c2; ///< another workstation
};

} // namespace orva::test
