#include "AppWiring.h"
#include "Dialogs.h"
#include "StartUp.h"
#include "VersionResource.h"
#include "orva_version.h"

#include <QApplication>

// The executable's version resource, read back by ProductVersionOf and the update.
ORVA_VERSION_RESOURCE(ORVA_VERSION_MAJOR, ORVA_VERSION_MINOR, ORVA_VERSION_PATCH,
                      ORVA_VERSION_TWEAK, ORVA_VERSION_TEXT)

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ORVA INVOICE"));
    const QString exe = QCoreApplication::applicationFilePath();
    orva::StartUp startUp(exe, orva::Dialogs::instance());
    startUp.createUpdateWindow = [&startUp, exe](orva::TF_PRINCIPAL& main, orva::TData1& data1) {
        return orva::createUpdateWindow(main, data1, exe, startUp.instanceLock());
    };
    return startUp.exec();
}
