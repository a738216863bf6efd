/*
 * Connects the archive engine and the working restore to the windows: it asks the user, shows the
 * splash during the work and reports the result. The routines that change database share one
 * order: beforeSwitch may refuse, the work runs inside a LongJob, afterSwitch runs if C1 is open,
 * then errors are shown or the user logs in again. m_archiveView records that C1 is on an archive
 * copy and blocks the restore of the working database meanwhile.
 */
#include "ArchiveRoutines.h"

#include "Connection.h"
#include "Dialogs.h"
#include "LoadingSplash.h"
#include "LongJob.h"
#include "ServerShare.h"
#include "U_Data1.h"
#include "U_Liste_Archive.h"
#include "U_Sauvgarder_Archive.h"
#include "WorkingRestore.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

namespace orva {

ArchiveRoutines::ArchiveRoutines(TData1& data1, ArchiveHost host, QObject* parent)
    : QObject(parent), engine(data1), m_data1(data1), m_host(std::move(host))
{
    // The engine has no windows of its own; these three hooks give it the splash and the dialogs.
    // Two of them capture this, so they must not be called after this object is gone.
    engine.feedback.progress = &ShowLoadingStep;
    engine.feedback.gbakMissing = [this] {
        Dialogs::instance().message(m_host.window, QStringLiteral("Install FireBird"));
    };
    engine.feedback.askArchivePassword = [this](const QString& zipName,
                                                bool retry) -> std::optional<QString> {
        // The splash stays on top of everything: out of the way while the user types.
        const QPointer<TfrmLoading> splash = currentLoadingSplash();
        // The pointer becomes null if the splash is destroyed while the dialog waits, which is why
        // it is tested here and again in the guard.
        if (splash)
            splash->hide();
        const auto back = qScopeGuard([splash] {
            if (splash)
                splash->show();
        });
        const QString text =
            (retry ? QStringLiteral("Ce mot de passe n'ouvre pas l'archive « %1 ».\n\n")
                   : QStringLiteral("Aucun des mots de passe d'archive de ce poste n'ouvre "
                                    "l'archive « %1 ».\n\n"))
                .arg(zipName) +
            QStringLiteral("Mot de passe de l'archive :");
        // The guard above runs once this call has returned, so the splash comes back after an
        // answer and after a refusal alike.
        return Dialogs::instance().password(m_host.window, text,
                                            QStringLiteral("Mot de passe de l'archive"));
    };
}

// Shared by the forced and the interactive backup. announce controls the success message alone:
// errors, and a failed extra copy, are shown in both cases.
bool ArchiveRoutines::runBackup(const QString& prefix, bool announce)
{
    QString error, zip;
    BackupJob::Outcome outcome;
    bool ok;
    {
        // The inner block ends the splash first and then the job, so the dialogs below do not open
        // underneath the splash.
        const LongJob job(QStringLiteral("Sauvegarde"));
        ShowLoading(true, QStringLiteral("Sauvegarde...."));
        const auto splash = qScopeGuard([] { ShowLoading(false); });
        ok = engine.backup(prefix, &error, &zip, &outcome);
    }
    if (!ok) {
        // An empty message means that the connection was closed and nothing was tried, so there is
        // nothing to show.
        if (!error.isEmpty())
            Dialogs::instance().error(m_host.window, error);
        return false;
    }
    if (announce)
        Dialogs::instance().message(m_host.window,
                                    QStringLiteral("Sauvegarde terminée : %1").arg(zip));
    // The backup itself is good: a copy that failed is said, and fails nothing.
    if (outcome.copyTried && !outcome.copied)
        Dialogs::instance().error(m_host.window, outcome.copyMessage);
    return true;
}

bool ArchiveRoutines::Sauvgarger_Base_FB_Force()
{
    // Pending events are handled first, so the connection test sees any change they make.
    QCoreApplication::processEvents();
    // Tested here as well as in the engine, whose closed-connection case carries no message: the
    // caller of a forced backup would get false with no explanation on screen.
    if (!m_data1.C1->isOpen()) {
        Dialogs::instance().error(
            m_host.window, QStringLiteral("Sauvegarde impossible : la base n'est pas connectée."));
        return false;
    }
    return runBackup(QStringLiteral("ARCHIVE"), false);
}

void ArchiveRoutines::Sauvgarger_Base_FB()
{
    QCoreApplication::processEvents();
    if (!m_data1.C1->isOpen())
        return;
    QString prefix;
    {
        // The block destroys the dialog before the backup starts; its prefix is copied out first.
        TF_Sauvgarder_Archive dialog(m_host.window);
        if (dialog.exec() != QDialog::Accepted)
            return;
        prefix = dialog.prefix();
    }
    runBackup(prefix, true);
}

// Returns true with a copy of the chosen row, which stays valid after the list window is gone.
// False covers a cancel, an unreadable folder and no choice; the last two have already been
// explained to the user, so callers simply return.
bool ArchiveRoutines::pickArchive(ArchiveRow* row)
{
    // The window reads its rows through this callback and needs no knowledge of the engine.
    TF_Liste_Archive list([this](QList<ArchiveRow>* rows,
                                 QString* error) { return engine.listArchives(rows, error); },
                          m_host.window);
    list.DIRECTORY1->setText(engine.share()->root() + ArchiveEngine::kFolder + u'/');
    if (list.exec() != QDialog::Accepted)
        return false;
    // A read error matters here only when there are no rows to choose from.
    if (list.rows().isEmpty() && !list.readError().isEmpty()) {
        Dialogs::instance().error(m_host.window, list.readError());
        return false;
    }
    const QString name = list.chosenName();
    for (const ArchiveRow& r : list.rows()) {
        // The rows are matched on Name, which keeps the sequence number, rather than on the
        // displayed prefix that several rows can share. An empty choice matches nothing.
        if (!name.isEmpty() && r.Name == name) {
            *row = r;
            return true;
        }
    }
    Dialogs::instance().message(m_host.window, QStringLiteral("Aucune archive choisie."));
    return false;
}

void ArchiveRoutines::Restore_base_FB_Archive()
{
    if (!m_data1.C1->isOpen())
        return;
    // Kept for the banner, which is set after the connection has moved.
    const QString folder = engine.share()->root() + ArchiveEngine::kFolder + u'/';
    ArchiveRow row;
    if (!pickArchive(&row))
        return;
    const QString name = row.Name;
    // What was typed is stored on the database it was typed on, before the connection moves.
    if (m_host.beforeSwitch && !m_host.beforeSwitch())
        return;
    QString error;
    bool ok;
    {
        // The job covers both the opening and afterSwitch, while the splash covers the opening
        // alone.
        const LongJob job(QStringLiteral("Ouverture de l'archive"));
        {
            ShowLoading(true, QStringLiteral("Restauration...."));
            const auto splash = qScopeGuard([] { ShowLoading(false); });
            ok = engine.openArchive(name, &error);
        }
        // On the copy, or on the working database again when the opening failed.
        if (m_host.afterSwitch && m_data1.C1->isOpen())
            m_host.afterSwitch();
    }
    // openArchive has already tried to return to the working database, so the view flag and the
    // banner are left as they were.
    if (!ok) {
        Dialogs::instance().error(m_host.window, error);
        return;
    }
    // Set only after success: Restaurer_Base_Travail refuses to start while it is true, and
    // Fermer_Archive clears it.
    m_archiveView = true;
    if (m_host.setArchiveBanner)
        m_host.setArchiveBanner(true, QStringLiteral(" Archive ---> ") + folder + name);
    // C1 now reads the users of the restored copy, so the login is done again against them.
    if (m_host.login)
        m_host.login();
}

void ArchiveRoutines::Fermer_Archive()
{
    // Rows typed in archive view belong to the copy: settled there before it closes.
    if (m_host.beforeSwitch && !m_host.beforeSwitch())
        return;
    QString error;
    bool ok;
    {
        const LongJob job(QStringLiteral("Fermeture de l'archive"));
        {
            ShowLoading(true, QStringLiteral("Chargement...."));
            const auto splash = qScopeGuard([] { ShowLoading(false); });
            // Reconnects C1 first and then deletes the side file, so a failed reconnection leaves
            // the copy in place for another try.
            ok = engine.closeArchive(&error);
        }
        if (m_host.afterSwitch && m_data1.C1->isOpen())
            m_host.afterSwitch();
    }
    if (!ok) {
        // The banner stays: the program is not on the working database.
        Dialogs::instance().error(m_host.window, error);
        return;
    }
    // Reached only with C1 back on the configured database, which makes the working restore
    // available again.
    m_archiveView = false;
    if (m_host.setArchiveBanner)
        m_host.setArchiveBanner(false, {});
    if (m_host.login)
        m_host.login();
}

namespace {

// Twice, each time with the archive's date: what was entered since is taken out of the
// working database of every workstation.
bool confirmedTwice(QWidget* window, const QString& archive, const QString& when)
{
    Dialogs& dialogs = Dialogs::instance();
    // The && skips the second question when the first is refused. No is the default button in
    // both, so pressing Enter by reflex does not start the restore.
    return dialogs.question(window,
                            QStringLiteral("Remplacer la base de travail par l'archive « %1 » du "
                                           "%2 ?\n\nTous les postes seront déconnectés pendant la "
                                           "restauration. Une sauvegarde de sécurité de la base "
                                           "actuelle est faite d'abord et l'ancienne base est "
                                           "gardée à côté.")
                                .arg(archive, when),
                            ArchiveRoutines::kRestoreTitle, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) == QMessageBox::Yes &&
           dialogs.question(window,
                            QStringLiteral("Confirmez une seconde fois : la base de travail de "
                                           "tous les postes redevient celle du %1. Ce qui a été "
                                           "saisi depuis n'y sera plus.")
                                .arg(when),
                            ArchiveRoutines::kRestoreTitle, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

void ArchiveRoutines::Restaurer_Base_Travail()
{
    Dialogs& dialogs = Dialogs::instance();
    // Checked before the connection and the archive list, so that a workstation that cannot do
    // this is told at once why.
    if (!WorkingRestore::onServer(m_data1)) {
        dialogs.message(m_host.window, WorkingRestore::notOnServer(m_data1), kRestoreTitle);
        return;
    }
    // In archive view C1 is on a copy and not on the working database, so the restore does not
    // start from there.
    if (m_archiveView || !m_data1.C1->isOpen())
        return;
    ArchiveRow row;
    if (!pickArchive(&row))
        return;
    // The list can hold folders whose names end in ".zip"; they are refused before the
    // confirmations.
    if (row.isFolder) {
        dialogs.message(m_host.window,
                        QStringLiteral("« %1 » est un dossier, pas une archive.").arg(row.Name),
                        kRestoreTitle);
        return;
    }
    // The empty base has no date, so its label "BASE VIDE" takes the date's place in the questions
    // and in the final message.
    const QString when = row.Date_Heur.isValid()
                             ? row.Date_Heur.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                             : row.Archive;
    // Asked before beforeSwitch, so a refusal leaves the user's pending entries untouched.
    if (!confirmedTwice(m_host.window, row.Archive, when))
        return;
    // What was typed is settled on the database it was typed on, before it is replaced.
    if (m_host.beforeSwitch && !m_host.beforeSwitch())
        return;
    QString error;
    WorkingRestore::Outcome outcome;
    bool ok;
    {
        const LongJob job(kRestoreTitle);
        {
            ShowLoading(true, QStringLiteral("Restoration...."));
            const auto splash = qScopeGuard([] { ShowLoading(false); });
            WorkingRestore restore(m_data1);
            // Translates each step into its displayed name, since the splash takes text and not
            // the enum.
            restore.progress = [](WorkingRestore::Step step, const QString& detail) {
                ShowLoadingStep(WorkingRestore::stepName(step), detail);
            };
            // Reuses the engine's hooks, so a missing gbak or an unknown archive password brings
            // up the same dialogs as in archive view.
            restore.gbakMissing = engine.feedback.gbakMissing;
            restore.askArchivePassword = engine.feedback.askArchivePassword;
            restore.user = m_data1.loggedInUser();
            // Blocks until the restore has ended. row.Name goes in without ".zip", and outcome
            // brings back the names quoted in the final message.
            ok = restore.run(row.Name, &error, &outcome);
        }
        // On the restored database, or on the previous one when the restore failed.
        if (m_host.afterSwitch && m_data1.C1->isOpen())
            m_host.afterSwitch();
    }
    // Nothing is announced and no new login is asked for after a failure; afterSwitch has already
    // run if C1 is open.
    if (!ok) {
        dialogs.error(m_host.window, error, kRestoreTitle);
        return;
    }
    // What this workstation shows outside the registers (the home tab) follows the events
    // of the database it read: it reads the restored one now.
    m_data1.C1->announceAll();
    QString done = QStringLiteral("La base de travail est restaurée depuis l'archive « %1 » du %2.")
                       .arg(row.Archive, when);
    // The safety zip and the kept database are mentioned only when the outcome names them, so the
    // message promises no file that was not reported.
    if (!outcome.safetyZip.isEmpty())
        done += QStringLiteral("\nSauvegarde de sécurité : %1").arg(outcome.safetyZip);
    if (!outcome.keptAs.isEmpty())
        done += QStringLiteral("\nAncienne base gardée, fermée : %1").arg(outcome.keptAs);
    dialogs.message(m_host.window, done, kRestoreTitle);
    // The users and rights are now the archive's.
    if (m_host.login)
        m_host.login();
}

} // namespace orva
