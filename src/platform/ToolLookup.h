#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace orva {

/// Full path of `fileName` in `folder` or, depth first in the order the file system lists
/// them, in its sub-folders; empty when not found. `folder` ends with a separator.
QString FindFileRecursive(const QString& fileName, const QString& folder);

/// Folders, each ending with a separator, where the Firebird engine's tools are searched
/// after the search path.
QStringList firebirdFolders();

/// Folder (ending with a separator) of a Firebird tool: the search path first, then the
/// engine's folders. When nothing is found `notFound` runs (it shows "Install FireBird")
/// and the search runs once more; its result may be empty.
QString FindFirebirdTool(const QString& toolName, const std::function<void()>& notFound = {});

/// The 7-Zip program: "7zz", else "7z", on the search path; empty when neither exists.
QString findSevenZip();

} // namespace orva
