#include "AppSettings.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

// Sets one of the program's settings from standard input, so that secrets never appear
// on a command line:  printf '%s' "$pw" | orva_settings set AdminPassword
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3 || args.at(1) != QLatin1String("set")) {
        err << "usage: orva_settings set " << orva::AppSettings::keyNames().join(u'|')
            << "  (value on standard input)\n";
        return 2;
    }
    QTextStream in(stdin);
    QString value = in.readAll();
    while (value.endsWith(u'\n') || value.endsWith(u'\r'))
        value.chop(1);
    QString error;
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
