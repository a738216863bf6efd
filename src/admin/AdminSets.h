#pragma once

#include "DataSet.h"

namespace orva::admin {

// The data sets of the users and tasks windows, made here so that the windows and the
// tests read the same queries. Each is made closed.

/// The calculated column userList() shows in place of PASS.
inline const QString kPassShown = QStringLiteral("PASS_MASQUE");

/// The users by name, stored through UTILISATEUR. PASS_MASQUE shows in place of the stored
/// hash; the administrator cannot be deleted; no write may leave nobody able to open the
/// users window.
data::DataSet* userList(data::Connection& c, QObject* parent);

/// The rights rows of the current user of `users`, by task, stored through
/// UTILISATEUR_TACHE under the same rule as the users.
data::DataSet* userRights(data::Connection& c, data::DataSet* users, QObject* parent);

/// The tasks by name; `stored`: written through TACHE.
data::DataSet* taskList(data::Connection& c, QObject* parent, bool stored);

} // namespace orva::admin
