#pragma once

#include <QString>
#include <QStringList>

namespace orva {

/// The command that shares the program folder's shared subfolder (ServerShare's
/// kSharedFolder: ARCHIVE and Updates only) on the network under the program folder's name
/// through Samba user shares: read and change for authenticated users, nothing for guests.
/// Empty when Samba's `net` tool is not installed.
QStringList folderShareCommand(const QString& programFolder);

/// Starts that command detached, without waiting and without looking at the result.
/// Returns whether a command was started.
bool shareFolder(const QString& programFolder);

} // namespace orva
