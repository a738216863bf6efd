#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "Connection.h"
#include "DataSet.h"

namespace orva::admin {

/// The built-in user: its name cannot change and it cannot be deleted.
inline constexpr char16_t kAdminUser[] = u"admin";

/// True for exactly the built-in user's name (case-sensitive, as stored).
bool isAdminUser(const QString& name);

/// True when a name or task text is empty once trimmed of blanks (nothing is stored then).
bool isBlank(const QString& text);

/// The PASS value to store when the user editor closes with OK. A new user always gets the
/// hash of the entry (an empty entry is the empty password); a modified user keeps the
/// stored value (nullopt) unless something was typed.
std::optional<QString> passToStore(const QString& entry, bool newUser);

/// How a stored password shows in a grid: mask characters only, never its length or value.
QString maskedPassword(const QVariant& stored);

/// One rights row: user and task.
using RightKey = QPair<QString, QString>;

/// The tasks, in the given order, for which the user has no rights row yet (exact match
/// on both user and task). Duplicates in the task list are reported once.
QStringList missingRights(const QString& user, const QStringList& tasks,
                          const QList<RightKey>& existing);

/// Deletes the current user of `users` with its rights rows, in one transaction, so that a
/// later user of the same name starts without rights. Failure::Abandoned when the set's
/// before-delete rule kept the user; Failure::Refused when no user could open the users
/// window afterwards, checked with every user row locked, as usersWindowStaysOpen() does.
Result<> deleteUserWithRights(data::DataSet& users);

/// One rights row of a user: the task (a ribbon command's objectName) and its VALIDE.
struct Right {
    QString task;
    QVariant valid;
};

/// Whether a ribbon command is enabled under a user's rights rows: a command named by rights
/// rows follows the last of them (enabled only when its VALIDE is 1, compared exactly and
/// with letter case); any other keeps its state at start.
bool commandEnabled(const QString& command, bool enabledAtStart, const QList<Right>& rights);

/// The command that opens the users window, the only place where rights are given back.
inline constexpr char16_t kUsersCommand[] = u"B_Utilisateur";

/// Whether a user with these rights rows can open the users window once logged in. The
/// command is enabled at start, so only a row of its own with VALIDE other than 1 closes it.
bool canOpenUsersWindow(const QList<Right>& rights);

/// Whether at least one user can open the users window; `rightsByUser` holds every user,
/// with his rights rows (an empty list for none).
bool anyoneCanOpenUsersWindow(const QHash<QString, QList<Right>>& rightsByUser);

/// Why a change of users or rights is refused, as a clause ("plus aucun utilisateur ...").
QString lockOutReason();
/// The sentence that refuses a change of users or rights.
QString lockOutMessage();

/// The write rule of the sets that write users or rights rows: every user row is locked
/// first (two stations cannot each take away the other's last user able to open the users
/// window), and the write is refused when afterwards nobody could open it.
data::DataSet::WriteRule usersWindowStaysOpen(data::Connection& c);

/// Search-box filter of the task list: contains, ignoring case; empty matches everything.
bool taskMatches(const QString& task, const QString& search);

/// The program's name as the about box shows it: the executable's file name, "_" turned into
/// blanks, without its extension, in upper case ("ORVA_INVOICE.exe" gives "ORVA INVOICE").
QString applicationName(const QString& executablePath);

/// The about box's version line.
QString versionLine(const QString& productVersion);

} // namespace orva::admin
