/*
 * Asks at first start whether the workstation is the server or a client, checks the answer and
 * runs the set-up. The fields are gathered by entry(), judged by SetupAssistant in verify(), and
 * turned into a command that ToolRunner executes, its output appearing line by line in Resultats.
 * B_Verifier runs the checks alone; B_Terminer repeats them, so the set-up never relies on an
 * earlier check of values edited since. The dialog is accepted only after the set-up has
 * succeeded; after a failure it stays open with its fields intact for another try.
 */
#include "U_Assistant.h"

#include "Dialogs.h"
#include "EnterAsTab.h"
#include "LongJob.h"
#include "ToolRunner.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orva {

TF_Assistant::TF_Assistant(SetupAssistant& rules, QWidget* parent)
    : ChildFence(parent), m_rules(rules)
{
    setObjectName(QStringLiteral("F_Assistant"));
    setWindowTitle(QStringLiteral("ORVA INVOICE - Premier démarrage de ce poste"));
    setModal(true);

    auto* intro =
        new QLabel(QStringLiteral("Ce poste n'est pas encore configuré. Choisissez son rôle ; un "
                                  "administrateur de l'ordinateur confirmera la configuration."),
                   this);
    intro->setWordWrap(true);
    R_Serveur = new QRadioButton(QStringLiteral("Ce poste est le serveur"), this);
    R_Serveur->setObjectName(QStringLiteral("R_Serveur"));
    R_Client = new QRadioButton(QStringLiteral("Ce poste est un poste client"), this);
    R_Client->setObjectName(QStringLiteral("R_Client"));
    R_Serveur->setChecked(true);
    C_Sauvegardes = new QCheckBox(
        QStringLiteral("Sauvegarde vérifiée de la base chaque soir à 21:30 sur ce serveur"), this);
    C_Sauvegardes->setObjectName(QStringLiteral("C_Sauvegardes"));
    // Off unless asked for, as after installing the package.
    C_Sauvegardes->setChecked(false);

    makeClientForm();
    Resultats = new QPlainTextEdit(this);
    Resultats->setObjectName(QStringLiteral("Resultats"));
    Resultats->setReadOnly(true);
    Resultats->setMinimumHeight(140);

    QHBoxLayout* buttons = makeButtons();

    auto* v = new QVBoxLayout(this);
    v->addWidget(intro);
    v->addWidget(R_Serveur);
    v->addWidget(C_Sauvegardes);
    v->addWidget(R_Client);
    v->addWidget(Client);
    v->addWidget(Resultats);
    v->addLayout(buttons);

    // The two radio buttons share a parent, so Qt keeps them exclusive and this one signal covers
    // both directions. R_Serveur is checked before the connection exists, so the server state is
    // also set by hand: Client is disabled in makeClientForm and B_Verifier just below.
    connect(R_Client, &QRadioButton::toggled, this, [this](bool client) {
        Client->setEnabled(client);
        C_Sauvegardes->setEnabled(!client);
        B_Verifier->setEnabled(client);
        // The focus moves after Client is enabled, because a disabled widget cannot take it.
        if (client)
            E_Adresse->setFocus();
    });
    B_Verifier->setEnabled(false);
    connect(B_Verifier, &QPushButton::clicked, this, [this] { verify(); });
    connect(B_Terminer, &QPushButton::clicked, this, &TF_Assistant::B_TerminerClick);
    connect(B_Annuler, &QPushButton::clicked, this, &QDialog::reject);
    EnterAsTab::install(this);
}

// What a client station needs to reach the server.
void TF_Assistant::makeClientForm()
{
    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    // The fields belong to Client rather than to the dialog, so enabling or disabling that one
    // widget switches the whole form.
    auto edit = [this](const QString& name, bool secret) {
        auto* e = new QLineEdit(Client);
        e->setObjectName(name);
        e->setMinimumWidth(320);
        if (secret)
            e->setEchoMode(QLineEdit::Password);
        return e;
    };
    E_Adresse = edit(QStringLiteral("E_Adresse"), false);
    E_Adresse->setPlaceholderText(QStringLiteral("par exemple 192.168.1.10"));
    E_MotDePasseCompte = edit(QStringLiteral("E_MotDePasseCompte"), true);
    E_UtilisateurPartage = edit(QStringLiteral("E_UtilisateurPartage"), false);
    E_MotDePassePartage = edit(QStringLiteral("E_MotDePassePartage"), true);
    auto* form = new QFormLayout(Client);
    form->addRow(QStringLiteral("Adresse du serveur :"), E_Adresse);
    form->addRow(QStringLiteral("Mot de passe du compte %1 :").arg(SetupAssistant::kAccount),
                 E_MotDePasseCompte);
    form->addRow(QStringLiteral("Utilisateur du partage :"), E_UtilisateurPartage);
    form->addRow(QStringLiteral("Mot de passe du partage :"), E_MotDePassePartage);
    Client->setEnabled(false);
}

QHBoxLayout* TF_Assistant::makeButtons()
{
    B_Verifier = new QPushButton(QStringLiteral("Vérifier"), this);
    B_Verifier->setObjectName(QStringLiteral("B_Verifier"));
    B_Terminer = new QPushButton(QStringLiteral("Terminer"), this);
    B_Terminer->setObjectName(QStringLiteral("B_Terminer"));
    B_Annuler = new QPushButton(QStringLiteral("Annuler"), this);
    B_Annuler->setObjectName(QStringLiteral("B_Annuler"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would
    // then press one of them.
    for (QPushButton* b : {B_Verifier, B_Terminer, B_Annuler})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(B_Verifier);
    buttons->addStretch();
    buttons->addWidget(B_Terminer);
    buttons->addWidget(B_Annuler);

    return buttons;
}

// The values are positional and must keep the order of the fields of AssistantEntry. Four of them
// are texts, so exchanging two may well compile unnoticed. The texts are taken as typed, without
// trimming.
AssistantEntry TF_Assistant::entry() const
{
    return {R_Serveur->isChecked(),       E_Adresse->text(),           E_MotDePasseCompte->text(),
            E_UtilisateurPartage->text(), E_MotDePassePartage->text(), C_Sauvegardes->isChecked()};
}

bool TF_Assistant::verify()
{
    const AssistantEntry e = entry();
    Resultats->clear();
    // An entry that checkEntry rejects is reported at once and never reaches checkClient.
    if (const QString wrong = SetupAssistant::checkEntry(e); !wrong.isEmpty()) {
        Resultats->setPlainText(wrong);
        Dialogs::instance().message(this, wrong);
        return false;
    }
    if (e.server)
        return true; // the set-up checks the server itself, step by step
    const LongJob job(QStringLiteral("Vérification"));
    bool blocked = false;
    for (const AssistantCheck& c : m_rules.checkClient(e)) {
        Resultats->appendPlainText((c.passed() ? QStringLiteral("✔ ") : QStringLiteral("✘ ")) +
                                   c.what);
        if (!c.passed())
            Resultats->appendPlainText(QStringLiteral("   ") + c.failure);
        // The loop goes on after a failure so that the user sees each result. A failed check that
        // does not block still gets its ✘ line but leaves the answer true; a single blocking
        // failure makes it false, whatever follows.
        blocked = blocked || (!c.passed() && c.blocking);
    }
    return !blocked;
}

void TF_Assistant::B_TerminerClick()
{
    if (!verify()) {
        // For a server, verify() can fail only through checkEntry, whose message has already been
        // shown, so no second one follows.
        if (!entry().server)
            Dialogs::instance().message(
                this, QStringLiteral("Corrigez ce que la vérification signale, puis Terminer."));
        return;
    }
    Resultats->appendPlainText(
        QStringLiteral("Configuration du poste (mot de passe d'un administrateur) ..."));
    ToolResult r;
    {
        // The block ends the job as soon as the tool returns, before an error dialog opens or the
        // window closes. r is declared outside it to outlive the job.
        const LongJob job(QStringLiteral("Configuration du poste"));
        r = ToolRunner::instance().run(m_rules.setupCommand(entry()), [this](const QString& line) {
            Resultats->appendPlainText(line);
        });
    }
    if (!r.succeeded()) {
        // The exit code and last lines are used only if the tool started; otherwise startError
        // gives the reason.
        const QString why =
            r.started ? SetupAssistant::setupFailure(r.exitCode, r.lastLines(6))
                      : QStringLiteral("La configuration ne peut être lancée : ") + r.startError;
        Dialogs::instance().error(this, why);
        return;
    }
    accept();
}

} // namespace orva
