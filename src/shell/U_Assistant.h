#pragma once

#include "ChildFence.h"
#include "SetupAssistant.h"

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QWidget;

namespace orva {

/// The first start of an installed workstation that nobody has set up yet: is this the
/// server or a client, and for a client how it reaches the server. "Vérifier" checks what
/// can be checked without an administrator; "Terminer" checks again, then runs the set-up
/// through the desktop's administrator authentication and closes once the workstation is
/// configured. Nothing is written by the program itself.
class TF_Assistant : public ChildFence<QDialog> {
    Q_OBJECT
public:
    explicit TF_Assistant(SetupAssistant& rules, QWidget* parent = nullptr);

    QRadioButton* R_Serveur = nullptr;
    QRadioButton* R_Client = nullptr;
    /// The server's proven backup every evening (server only).
    QCheckBox* C_Sauvegardes = nullptr;
    QWidget* Client = nullptr;
    QLineEdit* E_Adresse = nullptr;
    QLineEdit* E_MotDePasseCompte = nullptr;
    QLineEdit* E_UtilisateurPartage = nullptr;
    QLineEdit* E_MotDePassePartage = nullptr;
    QPlainTextEdit* Resultats = nullptr;
    QPushButton* B_Verifier = nullptr;
    QPushButton* B_Terminer = nullptr;
    QPushButton* B_Annuler = nullptr;

    /// The entry as typed.
    AssistantEntry entry() const;

private:
    void makeClientForm();
    QHBoxLayout* makeButtons();
    /// Runs the checks and shows them; true when none that blocks failed.
    bool verify();
    void B_TerminerClick();

    SetupAssistant& m_rules;
};

} // namespace orva
