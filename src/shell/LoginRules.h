#pragma once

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

/// One rights row of the current user: a command (a ribbon button's objectName) and its
/// VALIDE.
struct Right {
    QString task;
    QVariant valid;
};

/// Whether a ribbon command is enabled under the current user's rights: a command named by
/// rights rows follows the last of them (enabled only when its VALIDE is 1); any other keeps
/// its state at start.
bool commandEnabled(const QString& command, bool enabledAtStart, const QList<Right>& rights);

} // namespace LoginRules
} // namespace orva
