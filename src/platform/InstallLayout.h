#pragma once

#include <QString>

namespace orva {

/// Where the program finds what it reads and writes.
///
/// Run from a folder of its own (a build, a copy on a desktop) everything lives beside the
/// executable, as it always has. Installed by the package, a file `ORVA_INVOICE.paths`
/// beside the executable names two other folders, so that the program folder stays root's
/// and read-only:
///
///     DataDir=/var/lib/ORVA_INVOICE      ARCHIVE, Updates, PARTAGE, the database folder
///     MachineDir=/etc/orva-invoice       SERVEUR_ORVA_FB.ini and machine.ini (root writes)
///
/// Each path must be absolute; blank lines and lines starting with '#' are ignored.
struct InstallLayout {
    static inline const QString kPathsFile = QStringLiteral("ORVA_INVOICE.paths");
    static inline const QString kMachineSettings = QStringLiteral("machine.ini");

    /// The layout of the executable at `exePath`. A paths file that cannot be read or
    /// names a relative path is an error: the installed program must not fall back to
    /// writing beside itself.
    static InstallLayout forExecutable(const QString& exePath, QString* error = nullptr);

    bool installed = false; ///< a paths file was found beside the executable
    QString programDir;     ///< folder of the executable, with a trailing '/'
    QString dataDir;        ///< ARCHIVE, Updates, PARTAGE and the default database ('/' ended)
    QString machineDir;     ///< SERVEUR_ORVA_FB.ini and, installed, machine.ini ('/' ended)

    /// The settings of the machine (installed only; empty otherwise).
    QString machineSettingsFile() const;
    /// The folder where the default database lives (installed: its own folder, which the
    /// database server owns).
    QString databaseDir() const;
    /// Where a verified update waits for the privileged updater.
    QString updateSpoolDir() const;
};

} // namespace orva
