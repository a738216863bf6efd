#pragma once

#include <QString>
#include <QStringList>

namespace orva {

/// The command that shares a folder on the network under its folder name through Samba
/// user shares: read and change for authenticated users, nothing for guests. Empty when
/// Samba's `net` tool is not installed.
QStringList folderShareCommand(const QString& folder);

/// Starts that command detached, without waiting and without looking at the result.
/// Returns whether a command was started.
bool shareFolder(const QString& folder);

} // namespace orva
