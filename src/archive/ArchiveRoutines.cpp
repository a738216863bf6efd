#include "ArchiveRoutines.h"

#include "Connection.h"
#include "Dialogs.h"
#include "LoadingSplash.h"
#include "LongJob.h"
#include "ServerShare.h"
#include "U_Data1.h"
#include "U_Liste_Archive.h"
#include "U_Sauvgarder_Archive.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

namespace orva {

ArchiveRoutines::ArchiveRoutines(TData1& data1, ArchiveHost host, QObject* parent)
    : QObject(parent), engine(data1), m_data1(data1), m_host(std::move(host))
{
    engine.askArchivePassword = [this](const QString& zipName,
                                       bool retry) -> std::optional<QString> {
        // The splash stays on top of everything: out of the way while the user types.
        const QPointer<TfrmLoading> splash = currentLoadingSplash();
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
        return Dialogs::instance().password(m_host.window, text,
                                            QStringLiteral("Mot de passe de l'archive"));
    };
}

bool ArchiveRoutines::runBackup(const QString& prefix, bool announce)
{
    QString error, zip;
    BackupJob::Outcome outcome;
    bool ok;
    {
        const LongJob job(QStringLiteral("Sauvegarde"));
        ShowLoading(true, QStringLiteral("Sauvegarde...."));
        const auto splash = qScopeGuard([] { ShowLoading(false); });
        ok = engine.backup(prefix, &error, &zip, &outcome);
    }
    if (!ok) {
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
    QCoreApplication::processEvents();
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
        TF_Sauvgarder_Archive dialog(m_host.window);
        if (dialog.exec() != QDialog::Accepted)
            return;
        prefix = dialog.prefix();
    }
    runBackup(prefix, true);
}

void ArchiveRoutines::Restore_base_FB_Archive()
{
    if (!m_data1.C1->isOpen())
        return;
    QString name;
    QString folder;
    {
        TF_Liste_Archive list([this](QList<ArchiveRow>* rows,
                                     QString* error) { return engine.listArchives(rows, error); },
                              m_host.window);
        folder = engine.share()->root() + ArchiveEngine::kFolder + u'/';
        list.DIRECTORY1->setText(folder);
        if (list.exec() != QDialog::Accepted)
            return;
        if (list.rows().isEmpty() && !list.readError().isEmpty()) {
            Dialogs::instance().error(m_host.window, list.readError());
            return;
        }
        name = list.chosenName();
    }
    if (name.isEmpty()) {
        Dialogs::instance().message(m_host.window, QStringLiteral("Aucune archive choisie."));
        return;
    }
    // What was typed is stored on the database it was typed on, before the connection moves.
    if (m_host.beforeSwitch && !m_host.beforeSwitch())
        return;
    QString error;
    bool ok;
    {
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
    if (!ok) {
        Dialogs::instance().error(m_host.window, error);
        return;
    }
    m_archiveView = true;
    if (m_host.setArchiveBanner)
        m_host.setArchiveBanner(true, QStringLiteral(" Archive ---> ") + folder + name);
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
    m_archiveView = false;
    if (m_host.setArchiveBanner)
        m_host.setArchiveBanner(false, {});
    if (m_host.login)
        m_host.login();
}

} // namespace orva
