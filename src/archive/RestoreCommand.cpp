#include "RestoreCommand.h"

#include "AppSettings.h"
#include "ArchiveNames.h"
#include "BackupJob.h"
#include "InstallLayout.h"
#include "ServerConfig.h"
#include "ServerShare.h"
#include "U_Data1.h"
#include "WorkingRestore.h"

#include <QFileInfo>
#include <QTextStream>

#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace orva {

QString restoreCommandUsage()
{
    return QStringLiteral("restore NOM_ARCHIVE | --newest [--sans-securite]");
}

int runRestoreCommand(const QStringList& args, const InstallLayout& layout, QTextStream& out,
                      QTextStream& err)
{
    QString name;
    bool newest = false;
    bool safety = true;
    bool wrong = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--newest"))
            newest = true;
        else if (a == QLatin1String("--sans-securite"))
            safety = false;
        else if (a.startsWith(u'-') || !name.isEmpty())
            wrong = true;
        else
            name = a;
    }
    if (wrong || newest == !name.isEmpty()) {
        err << "usage: " << restoreCommandUsage() << Qt::endl;
        return 2;
    }
    if (layout.installed)
        AppSettings::setMachineFile(layout.machineSettingsFile());
    QString error;
    AppSettings::load(&error);
    if (!error.isEmpty()) {
        err << error << Qt::endl;
        return 1;
    }
    const QString ini = layout.machineDir + ServerConfig::kFileName;
    if (!QFileInfo::exists(ini)) {
        err << QStringLiteral("Ce poste n'est pas configuré (%1 est absent) : sudo "
                              "%2orva-setup server")
                   .arg(ini, layout.programDir)
            << Qt::endl;
        return 1;
    }
    TData1 data1;
    data1.DIR_ORVA_FB = layout.dataDir;
    data1.databaseDir = layout.databaseDir();
    data1.SERVEUR_ORVA_FB =
        ServerConfig::read(ini, QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("IP")).trimmed();
    if (data1.SERVEUR_ORVA_FB.isEmpty() || data1.SERVEUR_ORVA_FB == ServerConfig::kMissing)
        data1.SERVEUR_ORVA_FB = QStringLiteral("127.0.0.1");
    data1.BASE_ORVA_FB =
        ServerConfig::read(ini, QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("BASE"));
    if (data1.BASE_ORVA_FB == ServerConfig::kMissing || data1.BASE_ORVA_FB.isEmpty()) {
        err << QStringLiteral("%1 ne nomme aucune base (clé BASE).").arg(ini) << Qt::endl;
        return 1;
    }
    data1.localServer = data1.SERVEUR_ORVA_FB;
    if (!WorkingRestore::onServer(data1)) {
        err << WorkingRestore::notOnServer(data1) << Qt::endl;
        return 1;
    }

    if (newest) {
        const AppSettings s = AppSettings::load();
        QList<ShareEntry> entries;
        if (!ServerShare::forServer(data1.SERVEUR_ORVA_FB, data1.DIR_ORVA_FB,
                                    {s.shareUser, s.sharePassword, s.sharePort.toInt()})
                 ->list(BackupJob::kFolder, &entries, &error)) {
            err << error << Qt::endl;
            return 1;
        }
        QList<std::pair<QString, bool>> names;
        for (const ShareEntry& e : std::as_const(entries))
            names.append({e.name, e.isFolder});
        std::optional<ArchiveRow> found;
        for (const ArchiveRow& r : archiveRows(names)) {
            // The list comes newest first; the empty base and folders carry no backup date.
            if (!r.isFolder && r.Date_Heur.isValid() && r.Name != QLatin1String("VIDE")) {
                found = r;
                break;
            }
        }
        if (!found) {
            err << QStringLiteral("Aucune sauvegarde datée dans %1%2.")
                       .arg(layout.dataDir, BackupJob::kFolder)
                << Qt::endl;
            return 1;
        }
        name = found->Name;
    }
    out << QStringLiteral("Base de travail %1, depuis l'archive %2 :").arg(data1.BASE_ORVA_FB, name)
        << Qt::endl;

    WorkingRestore restore(data1);
    restore.takeSafetyBackup = safety;
    if (const passwd* pw = ::getpwuid(::geteuid()))
        restore.user = QString::fromLocal8Bit(pw->pw_name);
    restore.progress = [&out, shown = std::optional<WorkingRestore::Step>()](
                           WorkingRestore::Step step, const QString&) mutable {
        if (shown == step)
            return;
        shown = step;
        out << QStringLiteral("  %1").arg(WorkingRestore::stepName(step)) << Qt::endl;
    };
    WorkingRestore::Outcome outcome;
    if (!restore.run(name, &error, &outcome)) {
        err << error << Qt::endl;
        return 1;
    }
    if (!outcome.safetyZip.isEmpty())
        out << QStringLiteral("Sauvegarde de sécurité : %1").arg(outcome.safetyZip) << Qt::endl;
    if (!outcome.keptAs.isEmpty())
        out << QStringLiteral("Ancienne base gardée, fermée : %1").arg(outcome.keptAs) << Qt::endl;
    out << (outcome.created ? QStringLiteral("Base de travail créée depuis l'archive %1.")
                            : QStringLiteral("Base de travail restaurée depuis l'archive %1."))
               .arg(name)
        << Qt::endl;
    return 0;
}

} // namespace orva
