#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace orva::data {
class DataSet;
}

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
/// later user of the same name starts without rights. False with an empty error when the
/// set's before-delete rule kept the user.
bool deleteUserWithRights(data::DataSet& users, QString* error = nullptr);

/// Search-box filter of the task list: contains, ignoring case; empty matches everything.
bool taskMatches(const QString& task, const QString& search);

/// The program's name as the about box shows it: the executable's file name, "_" turned into
/// blanks, without its extension, in upper case ("ORVA_INVOICE.exe" gives "ORVA INVOICE").
QString applicationName(const QString& executablePath);

/// The about box's version line.
QString versionLine(const QString& productVersion);

} // namespace orva::admin
