#include "U_Data1.h"

#include "Connection.h"
#include "DataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTextStream>

// Start-up of the data module: connects to the configured database and reports what the
// after-connect work did.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    orva::TData1 data1;
    data1.DIR_ORVA_FB = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + u'/';
    const QString ini = data1.DIR_ORVA_FB + QStringLiteral("SERVEUR_ORVA_FB.ini");
    QSettings cfg(ini, QSettings::IniFormat);
    data1.SERVEUR_ORVA_FB = cfg.value(QStringLiteral("SERVEUR_ORVA_FB/IP")).toString();
    if (data1.SERVEUR_ORVA_FB.trimmed().isEmpty())
        data1.SERVEUR_ORVA_FB = QStringLiteral("127.0.0.1");
    data1.BASE_ORVA_FB = cfg.value(QStringLiteral("SERVEUR_ORVA_FB/BASE"),
                                   data1.DIR_ORVA_FB + QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB"))
                             .toString();
    QString error;
    if (!data1.connectTo(data1.SERVEUR_ORVA_FB, data1.BASE_ORVA_FB, &error)) {
        out << "Connection failed: " << error << Qt::endl;
        return 1;
    }
    out << "Connected to " << data1.C1->server() << ":" << data1.C1->database() << Qt::endl;
    out << "Users: " << data1.UTILISATEUR->rowCount() << ", first: " << data1.currentUser()
        << Qt::endl;
    out << "Identity rows: " << data1.IDENTITE->rowCount() << Qt::endl;
    return 0;
}
