#pragma once

#include <QString>

namespace orva {

/// Display name of a program from its file name: the name without extension, underscores
/// replaced by blanks ("ORVA_INVOICE" gives "ORVA INVOICE").
QString displayNameOf(const QString& executablePath);

/// The user's desktop folder.
QString desktopFolder();

/// Places a desktop entry "<display name>.desktop" for the executable in the desktop
/// folder (the user's desktop when empty), replacing one named after the file name.
/// The entry starts the program from its own folder. False on failure; callers that must
/// stay silent simply ignore it.
bool createDesktopShortcut(const QString& executablePath, const QString& desktopDir = {});

} // namespace orva
