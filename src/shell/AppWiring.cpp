// The one place where the shell meets the subsystems' windows.
#include "AppWiring.h"

#include "AlertWindow.h"
#include "AppSettings.h"
#include "ArchiveRoutines.h"
#include "InstallLayout.h"
#include "ServerShare.h"
#include "SingleInstance.h"
#include "U_A_propos.h"
#include "U_Accueil.h"
#include "U_Balance_Agee.h"
#include "U_Data1.h"
#include "U_FOURNISSEUR_CLIENT.h"
#include "U_IDENTITE.h"
#include "U_Operation.h"
#include "U_PRINCIPAL.h"
#include "U_Paiement_Facture.h"
#include "U_Parametres.h"
#include "U_Releve.h"
#include "U_Telecharger_Mise_a_Jour.h"
#include "U_Utilisateur.h"
#include "U_tache.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace orva {

// Fills tables of factories and callbacks that the main window calls later. Their lambdas hold
// main and data1 by reference, so both objects must outlive every such call. The strings are
// lookup keys: a caption or command name has to match the main window's own spelling, accents and
// case included.
void wireWindows(TF_PRINCIPAL& main, TData1& data1)
{
    // Registers take their side from the caption of the tab that hosts them when shown.
    for (const QString& caption : {QStringLiteral("FOURNISSEUR"), QStringLiteral("CLIENT")})
        main.setRegisterFactory(caption, [&data1](QWidget* parent) -> QWidget* {
            return new TF_FOURNISSEUR_CLIENT(data1.C1, parent);
        });
    for (const QString& caption : {QStringLiteral("ACHAT"), QStringLiteral("VENTE")})
        main.setRegisterFactory(caption, [&data1](QWidget* parent) -> QWidget* {
            return new TF_Operation(data1.C1, parent);
        });
    for (const QString& caption :
         {QStringLiteral("Paiement Fournisseur"), QStringLiteral("Paiement Client")})
        main.setRegisterFactory(caption, [&data1](QWidget* parent) -> QWidget* {
            return new TF_Paiement_Facture(&data1, QString(), parent);
        });
    main.setRegisterFactory(QStringLiteral("RELEVÉ"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_Releve(&data1, parent);
    });
    main.setRegisterFactory(QStringLiteral("BALANCE ÂGÉE"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_Balance_Agee(&data1, parent);
    });
    // Built at once, unlike the registers and dialogs, which wait for their factory to be called;
    // data1 must therefore be ready for it when this function runs.
    main.setHomeContent(new TF_Accueil(&data1));

    main.setDialogFactory(QStringLiteral("B_Utilisateur"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_Utilisateur(data1, parent);
    });
    main.setDialogFactory(QStringLiteral("B_TAche"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_tache(data1, parent);
    });
    main.setDialogFactory(QStringLiteral("B_IDENTITE"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_IDENTITE(data1, parent);
    });
    // DIR_ORVA_FB is read each time the factory runs, not when it is registered, so a later change
    // of the folder reaches the next window.
    main.setDialogFactory(QStringLiteral("B_Parametres"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_Parametres(data1.DIR_ORVA_FB, parent);
    });
    main.setDialogFactory(QStringLiteral("B_a_propos"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_A_propos(data1, parent);
    });

    // Backups and the archive view.
    ArchiveHost host;
    // These callbacks are how the archive routines act on the main window. The result of
    // closeRegistersForSwitch is handed back to them, so a refusal to close the registers is not
    // lost here.
    host.window = &main;
    host.setArchiveBanner = [&main](bool visible, const QString& caption) {
        main.setArchiveBanner(visible, caption);
    };
    host.login = [&main] { main.appel_user(); };
    host.beforeSwitch = [&main] { return main.closeRegistersForSwitch(); };
    host.afterSwitch = [&main] { main.reopenRegisters(); };
    // Created after the host has all its callbacks. The lambdas below keep this raw pointer, so
    // the object must live as long as the main window can still call them; main is passed to it
    // for that lifetime.
    auto* archive = new ArchiveRoutines(data1, host, &main);
    main.setCommandAction(QStringLiteral("B_Sauvgarger_Base"),
                          [archive] { archive->Sauvgarger_Base_FB(); });
    main.setCommandAction(QStringLiteral("B_Restore_base"),
                          [archive] { archive->Restore_base_FB_Archive(); });
    main.setCommandAction(QStringLiteral("B_Restaurer_Base_Travail"),
                          [archive] { archive->Restaurer_Base_Travail(); });
    main.backupOnExit = [archive] { return archive->Sauvgarger_Base_FB_Force(); };
    // With archive as the receiver, Qt drops this connection by itself when either object is
    // destroyed.
    QObject::connect(main.B_Fermer_Archive, &QPushButton::clicked, archive,
                     &ArchiveRoutines::Fermer_Archive);
}

// Works in a fixed order: the configuration is completed first because the constructor takes it,
// then the hooks and periods are set on the window, and FormCreate comes last.
QWidget* createUpdateWindow(TF_PRINCIPAL& main, TData1& data1, const QString& exePath,
                            SingleInstance* lock, std::function<void()> restart)
{
    const AppSettings settings = AppSettings::load();
    // Settings hold numbers as text. Blank, non-numeric, overflowing, zero and negative values all
    // give the fallback: " 5000 " yields 5000, while "0" or "5s" yields the fallback.
    auto number = [](const QString& text, int fallback) {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        return ok && n > 0 ? n : fallback;
    };
    update::UpdateConfig config;
    config.exePath = exePath;
    // The address may carry the database port ("host/port"); the share is on the host.
    config.serverAddress = data1.SERVEUR_ORVA_FB.section(u'/', 0, 0).trimmed();
    config.site = settings.updateSite;
    config.publisherKey = settings.updatePublisherKey;
    config.caFile = settings.updateCaFile;
    // Installed, the program folder is root's: the Updates copy lives with the firm's data
    // and the root updater installs the verified copy.
    const InstallLayout layout = InstallLayout::forExecutable(exePath);
    // Otherwise dataDir and spoolDir keep the defaults of UpdateConfig; both are set together or
    // not at all.
    if (layout.installed && !layout.dataDir.isEmpty()) {
        config.dataDir = layout.dataDir;
        config.spoolDir = layout.updateSpoolDir();
    }
    // Copied so that openShare does not depend on data1 when it runs later. This is the whole
    // server text, any "/port" part included, unlike the shortened serverAddress above.
    const QString server = data1.SERVEUR_ORVA_FB;
    const QString programDir = data1.DIR_ORVA_FB;
    // Read once here, so changed share settings take effect only when the update window is created
    // again. Port 0 means the settings gave no positive number.
    const ShareCredentials credentials{settings.shareUser, settings.sharePassword,
                                       number(settings.sharePort, 0)};
    config.openShare = [server, programDir, credentials] {
        return ServerShare::forServer(server, programDir, credentials);
    };
    auto* w = new TF_Telecharger_Mise_a_Jour(config, &main);
    // In milliseconds: by default 600000 is ten minutes between checks, and the alert below gets
    // ten seconds on show and 0.6 seconds to slide.
    w->checkPeriodMs = number(settings.updateCheckPeriodMs, 600000);
    w->Alert_Mise_A_Jours->showMs = number(settings.updateAlertShowMs, 10000);
    w->Alert_Mise_A_Jours->slideMs = number(settings.updateAlertSlideMs, 600);
    w->mainVersionLabel = main.Version;
    if (lock)
        w->releaseInstanceLock = [lock] { lock->release(); };
    // Rows typed in the open windows are settled before the program restarts.
    w->resolvePendingEdits = [&main] { return main.resolvePendingEdits(); };
    // An empty function must not replace the window's own restart, so the member is assigned only
    // when the caller gave one.
    if (restart)
        w->restart = std::move(restart);
    // Must stay last: it may already update and restart the program, and by then the lock release,
    // the settling of edits and the restart hook have to be in place.
    w->FormCreate();
    return w;
}

} // namespace orva
