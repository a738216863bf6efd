#include "AppWiring.h"
#include "Dialogs.h"
#include "HeapSettings.h"
#include "Language.h"
#include "StartUp.h"
#include "StartupLog.h"
#include "VersionResource.h"
#include "orva_version.h"

#include <QApplication>

// The executable's version resource, read back by ProductVersionOf and the update.
ORVA_VERSION_RESOURCE(ORVA_VERSION_MAJOR, ORVA_VERSION_MINOR, ORVA_VERSION_PATCH,
                      ORVA_VERSION_TWEAK, ORVA_VERSION_TEXT)

int main(int argc, char* argv[])
{
    orva::keepFreedMemory();
    QApplication app(argc, argv);
    orva::startupMark("application");
    // Not the application's display name: Qt appends that to every window title, which
    // would repeat it after the main window's own caption.
    orva::Dialogs::setDefaultTitle(QStringLiteral("ORVA INVOICE"));
    // Without the translations Qt's dialogs stay in English; the program still runs.
    orva::useFrench(app);
    const QString exe = QCoreApplication::applicationFilePath();
    orva::StartUp startUp(exe, orva::Dialogs::instance());
    startUp.createUpdateWindow = [&startUp, exe](orva::TF_PRINCIPAL& main, orva::TData1& data1) {
        return orva::createUpdateWindow(main, data1, exe, startUp.instanceLock());
    };
    return startUp.exec();
}
