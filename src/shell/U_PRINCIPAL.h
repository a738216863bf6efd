#pragma once

#include "ChildFence.h"
#include "U_Data1.h"

#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace orva {
class PageControl;
class Ribbon;

/// The main window: ribbon of commands, archive banner, tabbed work area and status
/// strip. Register windows open as tabs of cxPageControl2 (at most one per caption);
/// administrative windows open as modal dialogs. Which window a command opens is told to
/// the window by factories (see AppWiring), so this window knows no subsystem.
class TF_PRINCIPAL : public ChildFence<QWidget>, public StatusView {
    Q_OBJECT
public:
    /// Creates a window inside `parent` (the tab page, or the main window for dialogs).
    using WindowFactory = std::function<QWidget*(QWidget* parent)>;

    /// The caption of the home tab.
    static inline const QString kHomeCaption = QStringLiteral("  ACCUEIL  ");

    explicit TF_PRINCIPAL(const QString& executablePath, QWidget* parent = nullptr);
    ~TF_PRINCIPAL() override;

    void setData1(TData1* data1);
    TData1* data1() const { return m_data1; }

    /// The register window of a tab caption ("FOURNISSEUR", "CLIENT", "ACHAT", "VENTE",
    /// "Paiement Fournisseur", "Paiement Client"). Without one the command opens nothing.
    void setRegisterFactory(const QString& caption, WindowFactory factory);
    /// The modal window of a command (its objectName, e.g. "B_Utilisateur"): created owned
    /// by this window, shown modally when it is a QDialog, destroyed when closed.
    void setDialogFactory(const QString& command, WindowFactory factory);
    /// What the home tab shows over its picture once a user has logged in (the window takes
    /// it over).
    void setHomeContent(QWidget* content);
    QWidget* homeContent() const { return m_homeContent; }
    /// A command's action (e.g. the backup of "B_Sauvgarger_Base").
    void setCommandAction(const QString& command, std::function<void()> action);
    /// The update window that "Mise a Jour" shows (not modal).
    void setUpdateWindow(QWidget* window) { m_updateWindow = window; }
    QWidget* updateWindow() const { return m_updateWindow; }
    /// The forced backup of "Archiver et Quiter "; the button shows only when set. When
    /// it returns false (failed, message shown) the window stays open.
    std::function<bool()> backupOnExit;
    /// Shares the program folder (Partager_Dossier); platform share by default.
    std::function<void()> shareFolder;
    /// Ends the application without asking (B_Quitter, a cancelled first login).
    std::function<void()> terminate;

    // StatusView
    void setServerText(const QString& text) override;
    void setDatabaseText(const QString& text) override;
    void setUserText(const QString& text) override;

    /// Opens a register as a tab of `pc`, or brings its tab forward.
    void Form_To_cxpagecontrol(PageControl* pc, const WindowFactory& windowClass,
                               const QString& caption);
    /// Applies the current user's rights rows to the ribbon's commands.
    void Tache_Open();
    /// The first login; the program ends when it is cancelled.
    void FormShow_Entree();
    /// A change of user.
    void appel_user();
    /// Places the desktop entry; failures are silent.
    void Createshortcut();
    /// Shares the program folder; failures are silent.
    void Partager_DossierClick();

    /// Shows or hides the archive banner with its caption. While it shows, "Sauvegarde"
    /// and "Restauration" stay disabled whatever the rights; hiding it applies the rights.
    void setArchiveBanner(bool visible, const QString& caption = {});
    /// Closes the window without the exit question (termination signal, session end).
    void closeOnRequest();
    /// Closes every register tab without asking (before the data module goes away).
    void closeRegisterTabs();
    /// Before the connection moves to another database: settles the rows typed and not
    /// stored (resolvePendingEdits), then closes the register tabs, kept in mind for
    /// reopenRegisters. False, with every tab still open, when the clerk cancelled.
    bool closeRegistersForSwitch();
    /// Opens again, on the database now in use, the registers closeRegistersForSwitch
    /// closed, in their order, the current one current again.
    void reopenRegisters();
    /// Settles rows typed and not yet stored in any open window, tab by tab: one question
    /// each ("Oui" stores, "Non" drops, "Annuler" stops). False when the user cancelled or
    /// the database refused a store (its message shown): whatever was closing must not.
    /// Everything that ends the program or replaces the user goes through here first.
    bool resolvePendingEdits();

    /// A ribbon command by its objectName, null when none.
    QToolButton* command(const QString& name) const;
    /// Commands enabled before any rights apply.
    static bool enabledAtStart(const QString& command);

    int demarage1 = 0;
    Ribbon* dxRibbon1 = nullptr;
    QWidget* Panel_ARCHIVE = nullptr;
    QLabel* ArchiveCaption = nullptr;
    QPushButton* B_Fermer_Archive = nullptr;
    PageControl* cxPageControl2 = nullptr;
    QWidget* cxTabSheet1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLineEdit* Utilisateur = nullptr;
    QLineEdit* Serveur = nullptr;
    QLineEdit* Database = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Version = nullptr;
    QPushButton* Partager_Dossier = nullptr;

signals:
    /// The window has closed (confirmed, or without asking).
    void closed();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeArchiveBanner();
    void makePages();
    QWidget* makeStatusBar();
    void setUpServices();
    void buildRibbon();
    void openRegister(const QString& caption);
    void openDialog(const QString& command);
    void runCommand(const QString& command);
    void B_QuitterClick();
    void B_Changer_UtulisateurClick();
    void B_Telecharger_Mise_a_JourClick();
    void finishLogin(class TF_User* login);
    void keepArchiveCommandsOff();

    QString m_exePath;
    TData1* m_data1 = nullptr;
    QHash<QString, WindowFactory> m_registers;
    QHash<QString, WindowFactory> m_dialogs;
    QHash<QString, std::function<void()>> m_actions;
    QWidget* m_updateWindow = nullptr;
    QWidget* m_homeContent = nullptr;
    QSet<int> m_keysDown;
    bool m_quitting = false;
    QStringList m_switchedRegisters;
    QString m_switchedCurrent;
};

} // namespace orva
