#include "Provisioning.h"

#include "LoadingSplash.h"
#include "RunAndWait.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>

#include <unistd.h>

namespace orva {

Provisioning::Provisioning()
    : isRoot([] { return geteuid() == 0; }),
      run([](const QString& program, const QStringList& args, QString* error) {
          return RunAndWait(program, args, error);
      })
{
}

bool Provisioning::isNeeded() const
{
    return !QFile::exists(marker);
}

QString Provisioning::missingPackagesMessage() const
{
    return QStringLiteral("Le serveur de base de données Firebird n'est pas installé.\n"
                          "Installez les paquets : %1\n(en administrateur : apt-get install %1)")
        .arg(packages.join(u' '));
}

bool Provisioning::firstRun(QString* error)
{
    if (!isNeeded())
        return true;
    if (!isRoot()) {
        if (error)
            *error = missingPackagesMessage();
        return false;
    }
    ShowLoading(true, QStringLiteral("Instalation  ....."));
    // The package manager must never stop to ask.
    qputenv("DEBIAN_FRONTEND", "noninteractive");
    if (!run(QStringLiteral("apt-get"), {QStringLiteral("update"), QStringLiteral("-q")}, error))
        return false; // the splash stays until the process ends, as for any start-up error
    if (!run(QStringLiteral("apt-get"),
             QStringList{QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("-q"),
                         QStringLiteral("--no-install-recommends")} +
                 packages,
             error))
        return false;
    ShowLoading(false);
    return true;
}

bool Provisioning::prepareArchiveFolder(const QString& programDir, QString* error)
{
    const QString archive = programDir + QStringLiteral("ARCHIVE");
    if (!QDir().mkpath(archive)) {
        if (error)
            *error = QStringLiteral("Impossible de créer le dossier %1").arg(archive);
        return false;
    }
    const QString zip = archive + QStringLiteral("/VIDE.zip");
    if (QFile::exists(zip))
        return true;
    QFile res(QStringLiteral(":/VIDE.zip"));
    QSaveFile out(zip);
    if (!res.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        out.write(res.readAll()) != res.size() || !out.commit()) {
        if (error)
            *error = out.errorString().isEmpty() ? res.errorString() : out.errorString();
        return false;
    }
    return true;
}

} // namespace orva
