// Renders the update window during a job and the update notification to PNG files for the
// documentation: update_screenshots <out dir>
#include "AlertWindow.h"
#include "Screenshot.h"
#include "U_Telecharger_Mise_a_Jour.h"
#include "UpdateFixture.h"

#include <QApplication>

using namespace orva;
using namespace orva::update;
using namespace orva::test;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTemporaryDir dir;
    MinisignKey key;
    const QString T = dir.filePath(QStringLiteral("prog/ORVA_INVOICE"));
    const QString share = dir.filePath(QStringLiteral("share"));
    if (!key.make(dir.filePath(QStringLiteral("key"))) ||
        !stampedCopy(T, QStringLiteral("1.0.0.5")) ||
        !signedCopy(key, dir.filePath(QStringLiteral("prog/Updates/ORVA_INVOICE")),
                    QStringLiteral("1.0.0.6")) ||
        !signedCopy(key, share + QStringLiteral("/Updates/ORVA_INVOICE"),
                    QStringLiteral("1.0.0.7")))
        return 1;
    UpdateConfig c;
    c.exePath = T;
    c.serverAddress = QStringLiteral("10.0.0.2");
    c.publisherKey = key.publicLine;
    c.internetConnected = [] { return false; };
    c.openShare = [share] { return std::make_unique<LocalShare>(share); };

    // The window as the start-up job shows it, copy made, just before the restart.
    TF_Telecharger_Mise_a_Jour window(c);
    bool saved = false;
    window.restart = [&] {
        saved = window.grab().save(out + QStringLiteral("/F_Telecharger_Mise_a_Jour.png"));
    };
    window.FormCreate();

    // The notification of a newer version found by the background check.
    AlertWindow alert;
    alert.slideMs = 0;
    alert.showAlert(QStringLiteral("ORVA INVOICE"),
                    QStringLiteral("Il existe Un Mise a Jour Version : 1.0.0.7"));
    settle(&alert);
    saved = alert.grab().save(out + QStringLiteral("/Alert_Mise_A_Jours.png")) && saved;
    return saved ? 0 : 1;
}
