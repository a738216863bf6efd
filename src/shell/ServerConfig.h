#pragma once

#include <QString>

namespace orva::ServerConfig {

/// Name of the configuration file beside the executable.
inline const QString kFileName = QStringLiteral("SERVEUR_ORVA_FB.ini");
/// What reading a missing key gives: "default", a no-break space, "value".
inline const QString kMissing = QStringLiteral("default\u00A0value");

/// Creates the configuration file in the program folder (ending with a separator) when it
/// does not exist: section "SERVEUR_ORVA_FB", "IP" = "127.0.0.1" first, then "BASE" = the
/// program folder + "BASE_ORVA_FB_GLOBAL.FDB". An existing file is never rewritten.
bool ensure(const QString& programDir, QString* error = nullptr);

/// A key's value in a section of an INI file, exactly as written after the '=' (blanks
/// kept); section and key names compare without letter case. kMissing when absent.
QString read(const QString& path, const QString& section, const QString& key);

/// Sets a key of a section in an INI file, keeping every other line as it is; a missing
/// key is added at the end of its section, a missing section at the end of the file.
bool write(const QString& path, const QString& section, const QString& key, const QString& value,
           QString* error = nullptr);

} // namespace orva::ServerConfig
