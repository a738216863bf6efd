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
    orva::StartUp startUp(QCoreApplication::applicationFilePath(), orva::Dialogs::instance());
    return startUp.exec();
}
