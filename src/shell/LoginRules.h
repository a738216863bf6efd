#pragma once

#include "AdminRules.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace orva {
class TData1;

/// The password check of the login and the upgrade of clear-text passwords.
namespace LoginRules {

/// Whether the typed password opens an account whose PASS holds `stored`: its hash, or
/// the exact clear text of an older database (letter case included; empty for none).
bool matches(const QString& typed, const QString& stored);

/// After a successful login on the current row of UTILISATEUR: a clear-text PASS is
/// replaced by the hash of the password. Nothing to do for a hash. False with a message
/// when the row cannot be stored.
bool upgradeStoredPassword(TData1& data1, const QString& typed, QString* error = nullptr);

/// The rights rows of the current user gate the ribbon by the rule the users window keeps
/// (a command named by rights rows follows the last of them; any other keeps its state at
/// start), so that what it refuses as a lock-out is exactly what the login would apply.
using admin::commandEnabled;
using admin::Right;

} // namespace LoginRules
} // namespace orva
