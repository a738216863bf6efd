#include "InstallUpdate.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

// Installs the update the program left in its spool folder, as root, started by the
// systemd path unit when the request appears:
//
//     orva-updater apply [--layout-from EXECUTABLE] [--owner UID]
//
// The layout comes from the paths file beside this executable (or beside EXECUTABLE).
// Only files owned by root are trusted; --owner names another owner for tests run by an
// ordinary account, and is accepted only for the account running the tool, so it never
// makes root trust anyone else.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    auto usage = [&err] {
        err << "usage: orva-updater apply [--layout-from EXECUTABLE]\n";
        return 2;
    };
    if (args.size() < 2 || args.at(1) != QLatin1String("apply"))
        return usage();
    QString exePath = QCoreApplication::applicationFilePath();
    uid_t owner = 0;
    for (qsizetype i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return usage();
        const QString& value = args.at(i + 1);
        if (args.at(i) == QLatin1String("--layout-from")) {
            exePath = value;
        } else if (args.at(i) == QLatin1String("--owner")) {
            bool ok = false;
            const uint uid = value.toUInt(&ok);
            if (!ok || (uid != 0 && uid != ::getuid())) {
                err << "--owner: only 0 or the running account's own uid\n";
                return 2;
            }
            owner = uid_t(uid);
        } else {
            return usage();
        }
    }
    QString message;
    const int status = orva::update::applyUpdateRequest(exePath, owner, &message);
    err << message << "\n";
    return status;
}
