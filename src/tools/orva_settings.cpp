#include "AppSettings.h"
#include "InstallLayout.h"
#include "MachineSettings.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

// Sets the program's settings from standard input, so that secrets never appear on a
// command line:
//
//   printf '%s' "$pw" | orva_settings set SharePassword              the user's own file
//   printf '%s' "$pw" | orva_settings --machine set SharePassword    the machine's (root)
//   orva_settings --machine set-all  <<< 'IP=10.0.0.1'               several at once
//
// The machine's are the installed program's /etc/orva-invoice/machine.ini (0640
// root:orva-invoice, so the program reads it) and the server address "IP" of
// SERVEUR_ORVA_FB.ini. Each value is checked; one refused, nothing is written. Run through
// pkexec by "Parametres", after an administrator's password.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = app.arguments();
    const bool machine = args.size() > 1 && args.at(1) == QLatin1String("--machine");
    if (machine)
        args.removeAt(1);
    const bool all = machine && args.size() == 2 && args.at(1) == QLatin1String("set-all");
    if (!all && (args.size() != 3 || args.at(1) != QLatin1String("set"))) {
        err << "usage: orva_settings [--machine] set " << orva::AppSettings::keyNames().join(u'|')
            << "  (value on standard input)\n"
            << "       orva_settings --machine set-all  (KEY=value lines on standard input)\n";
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
        if (!error.isEmpty()) {
            err << error << "\n";
            return 1;
        }
        QList<std::pair<QString, QString>> changes;
        if (all) {
            for (const QString& line : value.split(u'\n', Qt::SkipEmptyParts)) {
                const qsizetype eq = line.indexOf(u'=');
                if (eq <= 0) {
                    err << "not a KEY=value line\n";
                    return 2;
                }
                changes.append({line.left(eq), line.mid(eq + 1)});
            }
        } else {
            changes.append({args.at(2), value});
        }
        if (!orva::MachineSettings::write(layout, changes, &error)) {
            err << error << "\n";
            return 2;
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
