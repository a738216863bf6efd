#include "AppSettings.h"
#include "BackupJob.h"
#include "BackupRecord.h"
#include "InstallLayout.h"
#include "RestoreCommand.h"
#include "ServerConfig.h"
#include "ServerShare.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>

#include <pwd.h>
#include <unistd.h>

// The server's backups without a window, run by the systemd timer orva-invoice-backup.timer
// (as the system user orva-backup) or by the administrator:
//
//     orva-backup run      [--layout-from PROGRAM_FOLDER]   an automatic backup, proven,
//                                                         copied off the server, then the
//                                                         retention rule
//     orva-backup prune    [--layout-from PROGRAM_FOLDER]   the retention rule alone
//     orva-backup list     [--layout-from PROGRAM_FOLDER]   the backup journal
//     orva-backup restore NAME | --newest [--sans-securite] [--layout-from PROGRAM_FOLDER]
//                                                         the archive NAME (or the newest)
//                                                         as the working database, for a
//                                                         server whose program cannot start
//
// It reads the installation as the program does: ORVA_INVOICE.paths beside this executable
// (or in PROGRAM_FOLDER), SERVEUR_ORVA_FB.ini and, installed, machine.ini, whose passwords
// it uses; none is ever taken from the command line. One line per step on standard output;
// failures on standard error. Exit status: 0 done, 1 the backup or the rule failed, 2 wrong
// use or no usable installation, 75 another backup is running (nothing was done).

namespace {

using namespace orva;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kBusy = 75;

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

QString accountName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

// What every command needs: where the database and the archives are, and the settings.
struct Context {
    BackupTarget target;
    AppSettings settings;
};

bool readInstallation(const QString& layoutFrom, Context* c, QString* error)
{
    QString exe = layoutFrom.isEmpty() ? QCoreApplication::applicationFilePath() : layoutFrom;
    if (QFileInfo(exe).isDir())
        exe = QFileInfo(exe).absoluteFilePath() + QStringLiteral("/ORVA_INVOICE");
    const InstallLayout layout = InstallLayout::forExecutable(exe, error);
    if (!error->isEmpty())
        return false;
    // Installed, the machine's file is the one to read: the tool's account has no settings
    // of its own, and must not get any.
    if (layout.installed) {
        AppSettings::setMachineFile(layout.machineSettingsFile());
        c->settings = AppSettings::readFile(layout.machineSettingsFile(), error);
    } else {
        c->settings = AppSettings::load(error);
    }
    if (!error->isEmpty())
        return false;
    const QString ini = layout.machineDir + ServerConfig::kFileName;
    if (!QFileInfo::exists(ini)) {
        *error = QStringLiteral("%1 est absent : ce poste n'est pas configuré.").arg(ini);
        return false;
    }
    QString server =
        ServerConfig::read(ini, QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("IP"));
    const QString base =
        ServerConfig::read(ini, QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("BASE"));
    if (server == ServerConfig::kMissing || server.trimmed().isEmpty())
        server = QStringLiteral("127.0.0.1");
    if (base == ServerConfig::kMissing || base.trimmed().isEmpty()) {
        *error = QStringLiteral("%1 ne nomme aucune base (BASE).").arg(ini);
        return false;
    }
    if (!ServerShare::isServerItself(server)) {
        *error = QStringLiteral("Ce poste travaille sur le serveur %1 : les sauvegardes "
                                "automatiques se font sur le serveur.")
                     .arg(server);
        return false;
    }
    c->target.database = {server.trimmed(), base.trimmed(), c->settings.adminUser,
                          c->settings.adminPassword};
    c->target.serverAddress = server.trimmed();
    c->target.programDir = layout.dataDir;
    return true;
}

BackupJob makeJob(const Context& c)
{
    BackupJob job(c.target, c.settings);
    job.host = QSysInfo::machineHostName();
    job.user = accountName();
    auto last = std::make_shared<QString>();
    job.progress = [last](const QString& step, const QString&) {
        if (step.isEmpty() || step == *last)
            return;
        *last = step;
        out() << step << Qt::endl;
    };
    return job;
}

int prune(const Context& c)
{
    BackupJob job = makeJob(c);
    out() << "Règle de conservation" << Qt::endl;
    BackupJob::Pruned pruned;
    QString error;
    if (!job.prune(&pruned, &error)) {
        err() << error << Qt::endl;
        return error == BackupLock::kBusy ? kBusy : kFailed;
    }
    for (const QString& name : std::as_const(pruned.removed))
        out() << "  supprimée : " << name << Qt::endl;
    for (const QString& name : std::as_const(pruned.copiesRemoved))
        out() << "  copie supprimée : " << name << Qt::endl;
    for (const QString& name : std::as_const(pruned.trialsDropped))
        out() << "  base d'essai abandonnée supprimée : " << name << Qt::endl;
    if (pruned.removed.isEmpty() && pruned.copiesRemoved.isEmpty() &&
        pruned.trialsDropped.isEmpty())
        out() << "  rien à supprimer" << Qt::endl;
    return 0;
}

int run(const Context& c)
{
    BackupJob job = makeJob(c);
    const BackupJob::Outcome o = job.run(backup::kAutoPrefix, backup::Kind::Auto);
    switch (o.result) {
    case BackupJob::Outcome::Result::Busy:
        err() << o.message << Qt::endl;
        return kBusy;
    case BackupJob::Outcome::Result::Refused:
    case BackupJob::Outcome::Result::Failed:
        err() << o.message << Qt::endl;
        if (!o.zipName.isEmpty())
            err() << "Archive gardée sous le nom " << o.zipName << Qt::endl;
        return kFailed;
    case BackupJob::Outcome::Result::Done:
        break;
    }
    out() << "Sauvegarde " << o.zipName << " : " << o.proof << Qt::endl;
    if (o.copyTried) {
        if (o.copied)
            out() << "Copie hors du serveur : " << o.copyPath << Qt::endl;
        else
            err() << o.copyMessage << Qt::endl;
    }
    return prune(c);
}

int list(const Context& c)
{
    data::Connection db;
    db.setSettings(c.target.database);
    QString error;
    QList<BackupRecord::Entry> rows;
    BackupRecord::Summary summary;
    if (!db.open().ok(&error) || !BackupRecord::install(db, &error) ||
        !BackupRecord(db).entries(&rows, &error) || !BackupRecord(db).summary(&summary, &error)) {
        err() << error << Qt::endl;
        return kFailed;
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (const BackupStatusLine& line :
         {backupStatusLine(summary, now), copyStatusLine(summary, now)})
        out() << (line.alarm ? "(!) " : "") << line.text << Qt::endl;
    for (const BackupRecord::Entry& e : std::as_const(rows)) {
        out() << e.started.toString(QStringLiteral("yyyy-MM-dd HH:mm")) << "  "
              << e.result.leftJustified(8) << "  "
              << BackupRecord::kindText(e.kind).leftJustified(8) << "  " << e.name;
        if (!e.step.isEmpty())
            out() << "  étape « " << e.step << " »";
        if (!e.copy.isEmpty())
            out() << "  copie " << e.copy;
        if (e.removed.isValid())
            out() << "  supprimée le " << e.removed.toString(QStringLiteral("yyyy-MM-dd"));
        out() << Qt::endl;
    }
    return 0;
}

struct Command {
    const char* name;
    int (*function)(const Context&);
};

const Command kCommands[] = {
    {"run", &run},
    {"prune", &prune},
    {"list", &list},
};

int usage()
{
    QStringList names;
    for (const Command& c : kCommands)
        names << QLatin1String(c.name);
    err() << "usage: orva-backup " << names.join(u'|') << " [--layout-from PROGRAM_FOLDER]"
          << Qt::endl
          << "       orva-backup " << restoreCommandUsage() << " [--layout-from PROGRAM_FOLDER]"
          << Qt::endl;
    return kUsage;
}

// The layout the restore works in: this executable's, or that of PROGRAM_FOLDER.
int restore(const QStringList& args, const QString& layoutFrom)
{
    QString exe = layoutFrom.isEmpty() ? QCoreApplication::applicationFilePath() : layoutFrom;
    if (QFileInfo(exe).isDir())
        exe = QFileInfo(exe).absoluteFilePath() + QStringLiteral("/ORVA_INVOICE");
    QString error;
    const InstallLayout layout = InstallLayout::forExecutable(exe, &error);
    if (!error.isEmpty()) {
        err() << error << Qt::endl;
        return kUsage;
    }
    return runRestoreCommand(args, layout, out(), err());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString layoutFrom;
    if (const qsizetype at = args.indexOf(QStringLiteral("--layout-from")); at >= 0) {
        if (at + 1 >= args.size())
            return usage();
        layoutFrom = args.at(at + 1);
        args.remove(at, 2);
    }
    if (args.isEmpty())
        return usage();
    const QString name = args.takeFirst();
    if (name == QLatin1String("restore"))
        return restore(args, layoutFrom);
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if (name == QLatin1String(c.name))
            command = &c;
    }
    if (!command || !args.isEmpty())
        return usage();
    Context context;
    QString error;
    if (!readInstallation(layoutFrom, &context, &error)) {
        err() << error << Qt::endl;
        return kUsage;
    }
    return command->function(context);
}
