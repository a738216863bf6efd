#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace orva {

/// First-run provisioning on Linux. The marker is the Firebird server program: when it is
/// missing, the engine and the archiver are installed with the system's package manager
/// if the program runs as root; otherwise start-up ends with a message naming the
/// packages. The user's regional settings are never touched: the program formats amounts
/// and dates itself.
class Provisioning {
public:
    using Runner =
        std::function<bool(const QString& program, const QStringList& args, QString* error)>;

    QString marker = QStringLiteral("/usr/sbin/firebird");
    QStringList packages = {QStringLiteral("firebird3.0-server"),
                            QStringLiteral("firebird3.0-utils"), QStringLiteral("7zip")};
    /// Whether the process may install packages.
    std::function<bool()> isRoot;
    /// How the package manager runs (RunAndWait by default).
    Runner run;

    Provisioning();

    /// Whether the marker is missing, so that provisioning would run.
    bool isNeeded() const;

    /// Installs what is missing. False with the message to show when start-up must end.
    bool firstRun(QString* error);

    /// The message shown when the packages are missing and cannot be installed.
    QString missingPackagesMessage() const;

    /// The shared folder (ServerShare::kSharedFolder) with its ARCHIVE and Updates, the
    /// program folder's ARCHIVE and Updates as links to them (a real folder of an older
    /// installation moves there first), and "ARCHIVE/VIDE.zip" from the program's
    /// resources; each made only when missing, an existing file is left as it is.
    static bool prepareArchiveFolder(const QString& programDir, QString* error);
};

} // namespace orva
