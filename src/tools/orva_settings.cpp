#include "AppSettings.h"
#include "InstallLayout.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <grp.h>
#include <unistd.h>

// Sets one of the program's settings from standard input, so that secrets never appear
// on a command line:
//
//   printf '%s' "$pw" | orva_settings set SharePassword              the user's own file
//   printf '%s' "$pw" | orva_settings --machine set SharePassword    the machine's (root)
//
// The machine's file is the installed program's /etc/orva-invoice/machine.ini: it takes
// the machine's settings only, and stays 0640 root:orva-invoice so the program reads it.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = app.arguments();
    const bool machine = args.size() > 1 && args.at(1) == QLatin1String("--machine");
    if (machine)
        args.removeAt(1);
    if (args.size() != 3 || args.at(1) != QLatin1String("set")) {
        err << "usage: orva_settings [--machine] set " << orva::AppSettings::keyNames().join(u'|')
            << "  (value on standard input)\n";
        return 2;
    }
    QTextStream in(stdin);
    QString value = in.readAll();
    while (value.endsWith(u'\n') || value.endsWith(u'\r'))
        value.chop(1);
    QString error;
    if (machine) {
        const orva::InstallLayout layout =
            orva::InstallLayout::forExecutable(QCoreApplication::applicationFilePath(), &error);
        if (!error.isEmpty() || !layout.installed) {
            err << (error.isEmpty() ? QStringLiteral("not an installed program") : error) << "\n";
            return 1;
        }
        if (!orva::AppSettings::isMachineKey(args.at(2))) {
            err << args.at(2) << " is a user's setting, not the machine's\n";
            return 2;
        }
        const QString path = layout.machineSettingsFile();
        orva::AppSettings s;
        if (QFileInfo::exists(path)) {
            s = orva::AppSettings::readFile(path, &error);
            if (!error.isEmpty()) {
                err << error << "\n";
                return 1;
            }
        }
        s.setValue(args.at(2), value);
        if (!s.saveTo(path, orva::AppSettings::Keys::Machine,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, &error)) {
            err << error << "\n";
            return 1;
        }
        // The program runs as the clerk: it reads the file through the group.
        if (const group* g = getgrnam("orva-invoice");
            g && geteuid() == 0 && chown(QFile::encodeName(path).constData(), 0, g->gr_gid) != 0) {
            err << "chown " << path << " failed\n";
            return 1;
        }
        return 0;
    }
    orva::AppSettings s = orva::AppSettings::load(&error);
    if (!error.isEmpty()) {
        // Rewriting a damaged file would lose what it still holds.
        err << error << "\n";
        return 1;
    }
    if (!s.setValue(args.at(2), value)) {
        err << "unknown setting " << args.at(2) << "\n";
        return 2;
    }
    if (!s.save(&error)) {
        err << error << "\n";
        return 1;
    }
    return 0;
}
