#include "Provisioning.h"

#include "LoadingSplash.h"
#include "RunAndWait.h"
#include "ServerShare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

namespace {

// `<program>/<name>` as a link to `<program>/<shared>/<name>`, the folder the network sees.
bool linkSharedFolder(const QString& programDir, const QString& name, QString* error)
{
    const QString shared = ServerShare::kSharedFolder + u'/' + name;
    const QString target = programDir + shared;
    const QString link = programDir + name;
    QFileInfo fi(link);
    auto failed = [error](const QString& path) {
        if (error)
            *error = QStringLiteral("Impossible de créer le dossier %1").arg(path);
        return false;
    };
    if (fi.isDir() && !fi.isSymLink() && !QFileInfo::exists(target)) {
        // An older installation kept its backups here: they move to the shared folder.
        if (!QDir().mkpath(programDir + ServerShare::kSharedFolder) || !QDir().rename(link, target))
            return failed(target);
        fi.refresh();
    }
    if (!QDir().mkpath(target))
        return failed(target);
    if (fi.exists() || fi.isSymLink())
        return true; // our link, or a folder or link the administrator made
    // Relative, so the program folder can move as a whole.
    if (!QFile::link(shared, link))
        return failed(link);
    return true;
}

} // namespace

bool Provisioning::prepareArchiveFolder(const QString& programDir, QString* error)
{
    for (const QString& name : ServerShare::sharedFolders()) {
        if (!linkSharedFolder(programDir, name, error))
            return false;
    }
    const QString archive = programDir + QStringLiteral("ARCHIVE");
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
