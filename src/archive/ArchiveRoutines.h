#pragma once

#include "ArchiveEngine.h"

#include <QObject>
#include <functional>

class QWidget;

namespace orva {
class TData1;

/// What the archive routines need of the main window.
struct ArchiveHost {
    /// Owner of the dialogs and of the messages.
    QWidget* window = nullptr;
    /// Shows (with its caption) or hides the archive banner; the window keeps "Sauvegarde"
    /// and "Restauration" disabled while it shows, and applies the rights when it hides.
    std::function<void(bool visible, const QString& caption)> setArchiveBanner;
    /// Asks for the login again (change of user).
    std::function<void()> login;
    /// Before the connection moves to another database: settles the rows typed and not
    /// stored (on the database they were typed on) and closes the registers. False, with
    /// nothing closed, stops the move.
    std::function<bool()> beforeSwitch;
    /// Once it has moved (or stayed): the registers closed before open again on the
    /// database in use.
    std::function<void()> afterSwitch;
};

/// The commands of the backup subsystem: "Sauvegarde", "Restauration", "Restaurer la base
/// de travail", the backup of "Archiver et Quiter " and "Fermer L'Archive". Long work shows
/// the loading splash with its steps and runs as a LongJob; every failure is shown with the
/// step that failed.
class ArchiveRoutines : public QObject {
    Q_OBJECT
public:
    ArchiveRoutines(TData1& data1, ArchiveHost host, QObject* parent = nullptr);

    ArchiveEngine engine;

    /// The backup under "ARCHIVE", no question asked. False when it failed (the message
    /// has been shown), so the program does not end without its backup.
    bool Sauvgarger_Base_FB_Force();
    /// Asks for the prefix, then backs up.
    void Sauvgarger_Base_FB();
    /// Lets the user pick an archive and opens it in archive view.
    void Restore_base_FB_Archive();
    /// Leaves archive view: the configured database again, banner hidden, login.
    void Fermer_Archive();
    /// Lets the user pick an archive and, after two confirmations that show its date,
    /// restores it as the working database of every workstation (on the server only).
    void Restaurer_Base_Travail();
    /// Title of the restore's questions and messages.
    static inline const QString kRestoreTitle = QStringLiteral("Restaurer la base de travail");

    /// Whether an archive is open.
    bool inArchiveView() const { return m_archiveView; }

private:
    bool runBackup(const QString& prefix, bool announce);
    /// The archive the user picks in the archive list; false when none is picked.
    bool pickArchive(ArchiveRow* row);

    TData1& m_data1;
    ArchiveHost m_host;
    bool m_archiveView = false;
};

} // namespace orva
