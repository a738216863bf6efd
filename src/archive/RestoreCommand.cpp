/*
 * Restores the working database from a terminal on the server. runRestoreCommand() checks the
 * arguments, loads the settings, fills a TData1 from the station's server file and, if asked,
 * looks up the newest archive; restoreFrom() then drives WorkingRestore and prints its steps. Each
 * stage runs only if the one before it succeeded, and its error text is printed once. The exit
 * code is 2 for wrong arguments, 1 for a failure and 0 for a finished restore.
 */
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

namespace {

struct RestoreArgs {
    QString name;
    bool newest = false;
    bool safety = true;
};

// Options and name may come in any order. An unknown option or a second name rejects the whole
// command, so a mistyped --sans-securite never starts a restore.
std::optional<RestoreArgs> parseArgs(const QStringList& args)
{
    RestoreArgs r;
    for (const QString& a : args) {
        if (a == QLatin1String("--newest"))
            r.newest = true;
        else if (a == QLatin1String("--sans-securite"))
            r.safety = false;
        else if (a.startsWith(u'-') || !r.name.isEmpty())
            return std::nullopt;
        else
            r.name = a;
    }
    // Exactly one of a name and --newest is required: with neither, both sides are false; with
    // both, both are true; either way they are equal and the command is refused.
    if (r.newest == !r.name.isEmpty())
        return std::nullopt;
    return r;
}

// The working database this station serves, from its server file.
bool readServer(const InstallLayout& layout, TData1* data1, QString* error)
{
    const QString ini = layout.machineDir + ServerConfig::kFileName;
    if (!QFileInfo::exists(ini)) {
        *error = QStringLiteral("Ce poste n'est pas configuré (%1 est absent) : sudo "
                                "%2orva-setup server")
                     .arg(ini, layout.programDir);
        return false;
    }
    data1->DIR_ORVA_FB = layout.dataDir;
    data1->databaseDir = layout.databaseDir();
    data1->SERVEUR_ORVA_FB =
        ServerConfig::read(ini, QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("IP")).trimmed();
    // The address has a default, this machine itself, while the database name below has none:
    // guessing it could replace the wrong database.
    if (data1->SERVEUR_ORVA_FB.isEmpty() || data1->SERVEUR_ORVA_FB == ServerConfig::kMissing)
        data1->SERVEUR_ORVA_FB = QStringLiteral("127.0.0.1");
    data1->BASE_ORVA_FB =
        ServerConfig::read(ini, QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("BASE"));
    if (data1->BASE_ORVA_FB == ServerConfig::kMissing || data1->BASE_ORVA_FB.isEmpty()) {
        *error = QStringLiteral("%1 ne nomme aucune base (clé BASE).").arg(ini);
        return false;
    }
    data1->localServer = data1->SERVEUR_ORVA_FB;
    // Asked only now because the check is made on the filled-in `data1`.
    if (!WorkingRestore::onServer(*data1)) {
        *error = WorkingRestore::notOnServer(*data1);
        return false;
    }
    return true;
}

// The name of the newest dated backup in the archive folder; empty with the reason.
QString newestArchive(const TData1& data1, const InstallLayout& layout, QString* error)
{
    // Relies on runRestoreCommand() having named the machine's settings file first when the
    // program is installed.
    const AppSettings s = AppSettings::load();
    QList<ShareEntry> entries;
    if (!ServerShare::forServer(data1.SERVEUR_ORVA_FB, data1.DIR_ORVA_FB,
                                {s.shareUser, s.sharePassword, s.sharePort.toInt()})
             ->list(BackupJob::kFolder, &entries, error))
        return {};
    QList<std::pair<QString, bool>> names;
    for (const ShareEntry& e : std::as_const(entries))
        names.append({e.name, e.isFolder});
    for (const ArchiveRow& r : archiveRows(names)) {
        // The list comes newest first; the empty base and folders carry no backup date.
        if (!r.isFolder && r.Date_Heur.isValid() && r.Name != QLatin1String("VIDE"))
            return r.Name;
    }
    *error = QStringLiteral("Aucune sauvegarde datée dans %1%2.")
                 .arg(layout.dataDir, BackupJob::kFolder);
    // The caller takes an empty name as failure and prints `error`, so each empty return needs a
    // reason set before it.
    return {};
}

int restoreFrom(TData1& data1, const QString& name, bool safety, QTextStream& out, QTextStream& err)
{
    out << QStringLiteral("Base de travail %1, depuis l'archive %2 :").arg(data1.BASE_ORVA_FB, name)
        << Qt::endl;
    WorkingRestore restore(data1);
    restore.takeSafetyBackup = safety;
    // This is the effective user: under sudo it is normally root, not the person who typed the
    // command. Without an account entry the field stays as it was.
    if (const passwd* pw = ::getpwuid(::geteuid()))
        restore.user = QString::fromLocal8Bit(pw->pw_name);
    // Progress may be reported several times within one step; `shown` lives in the closure and
    // remembers the last step, so consecutive reports of it print one line. It starts empty, which
    // equals no step, so the first is always printed.
    restore.progress = [&out, shown = std::optional<WorkingRestore::Step>()](
                           WorkingRestore::Step step, const QString&) mutable {
        if (shown == step)
            return;
        shown = step;
        out << QStringLiteral("  %1").arg(WorkingRestore::stepName(step)) << Qt::endl;
    };
    QString error;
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

} // namespace

int runRestoreCommand(const QStringList& args, const InstallLayout& layout, QTextStream& out,
                      QTextStream& err)
{
    const std::optional<RestoreArgs> a = parseArgs(args);
    if (!a) {
        err << "usage: " << restoreCommandUsage() << Qt::endl;
        return 2;
    }
    // Must come before load(), which otherwise would not know of the machine's file.
    if (layout.installed)
        AppSettings::setMachineFile(layout.machineSettingsFile());
    QString error;
    AppSettings::load(&error);
    TData1 data1;
    QString name = a->name;
    // The chain stops at the first failure, so `error` holds the reason for that one. `name` is
    // replaced only with --newest; a name typed by the user is passed on unchanged.
    const bool ready = error.isEmpty() && readServer(layout, &data1, &error) &&
                       (!a->newest || !(name = newestArchive(data1, layout, &error)).isEmpty());
    if (!ready) {
        err << error << Qt::endl;
        return 1;
    }
    return restoreFrom(data1, name, a->safety, out, err);
}

} // namespace orva
