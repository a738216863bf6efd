/*
 * Shows the stored settings in a modal form and writes them back when OK is pressed. The
 * constructor loads the settings once and fills the fields. B_OKClick gathers the fields into one
 * ParametresEntry, has it checked, then either stores it directly or hands it to an administrator
 * command, depending on whether a machine-wide settings file is reported. The window is accepted
 * only after a store has succeeded; a refused check or a failed store shows a message and leaves
 * the typed values in place.
 */
#include "U_Parametres.h"

#include "AppSettings.h"
#include "Dialogs.h"
#include "EnterAsTab.h"
#include "Parametres.h"
#include "SetupAssistant.h"
#include "ToolRunner.h"
#include "WindowKit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva {

namespace {

// `isSet` chooses the placeholder only. The stored secret is not passed in, so it cannot reach the
// widget, and an untouched field reads back as an empty string.
QLineEdit* secretEdit(QWidget* parent, const QString& name, bool isSet)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    // Says whether one is stored, never what it is.
    e->setPlaceholderText(isSet ? QStringLiteral("(inchangé)") : QStringLiteral("(aucun)"));
    return e;
}

} // namespace

TF_Parametres::TF_Parametres(const QString& programDir, QWidget* parent)
    : ChildFence(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("F_Parametres"));
    setWindowTitle(QStringLiteral("Parametres"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    // One loaded copy serves both the plain fields and the test for a stored share password, so
    // they describe the same state.
    const AppSettings s = AppSettings::load();
    // Installed, every field here is the machine's, kept where root alone writes: shown, not
    // changed, whoever holds the right to open the window.
    const QString machineFile = AppSettings::machineFile();
    // A non-empty path means machine-wide settings. m_programDir must then be redirected before
    // currentParametres reads from it; for instance "/a/b/c.ini" gives "/a/b/", the slash being
    // added because absolutePath returns none.
    const bool machineOwned = !machineFile.isEmpty();
    if (machineOwned)
        m_programDir = QFileInfo(machineFile).absolutePath() + u'/';
    const ParametresEntry current = currentParametres(s, m_programDir);
    auto plain = [this](const QString& name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        e->setMinimumWidth(360);
        return e;
    };
    IP = plain(QStringLiteral("IP"), current.server);
    ShareUser = plain(QStringLiteral("ShareUser"), current.shareUser);
    ShareUser->setPlaceholderText(QStringLiteral("(nom de connexion)"));
    SharePassword = secretEdit(this, QStringLiteral("SharePassword"), !s.sharePassword.isEmpty());
    // Both archive fields are given true outright, so they show "(inchangé)" whatever the settings
    // hold; only the share password's hint depends on a stored value.
    ArchivePassword = secretEdit(this, QStringLiteral("ArchivePassword"), true);
    ArchivePassword2 = secretEdit(this, QStringLiteral("ArchivePassword2"), true);
    UpdateSite = plain(QStringLiteral("UpdateSite"), current.updateSite);
    UpdatePublisherKey = plain(QStringLiteral("UpdatePublisherKey"), current.publisherKey);
    UpdatePublisherKey->setPlaceholderText(QStringLiteral("(aucune : pas de mise à jour)"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Serveur (prochain démarrage) :"), IP);
    form->addRow(QStringLiteral("Utilisateur du partage :"), ShareUser);
    form->addRow(QStringLiteral("Mot de passe du partage :"), SharePassword);
    form->addRow(QStringLiteral("Mot de passe des archives :"), ArchivePassword);
    form->addRow(QStringLiteral("Confirmer le mot de passe :"), ArchivePassword2);
    form->addRow(QStringLiteral("Site des mises à jour :"), UpdateSite);
    form->addRow(QStringLiteral("Clé de l'éditeur :"), UpdatePublisherKey);

    Avertissement = new QLabel(this);
    Avertissement->setObjectName(QStringLiteral("Avertissement"));
    Avertissement->setWordWrap(true);
    Avertissement->setText(QStringLiteral("Les archives déjà faites gardent le mot de passe "
                                          "avec lequel elles ont été faites."));

    if (machineOwned) {
        Avertissement->setText(QStringLiteral(
            "Ces paramètres sont ceux du poste : les enregistrer demande le mot de passe d'un "
            "administrateur. Les archives déjà faites gardent le mot de passe avec lequel "
            "elles ont été faites."));
    }

    // OK gets B_OKClick as its action instead of a plain accept, which is what allows the window
    // to stay open after a failure.
    const EditorButtons pair = addOkCancelButtons(this, [this] { B_OKClick(); });
    B_OK = pair.ok;
    B_Annuler = pair.cancel;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Annuler);

    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(Avertissement);
    v->addLayout(buttons);

    EnterAsTab::install(this);
}

void TF_Parametres::B_OKClick()
{
    // The values are matched to the members by position. All seven are strings, so swapping two
    // lines would still compile and store them under the wrong settings.
    const ParametresEntry e{IP->text(),
                            ShareUser->text(),
                            SharePassword->text(),
                            ArchivePassword->text(),
                            ArchivePassword2->text(),
                            UpdateSite->text(),
                            UpdatePublisherKey->text()};
    // The check answers with the text to show, and an empty answer means the entry may be stored.
    // It comes before both ways of storing, so neither receives an entry that was refused.
    const QString wrong = checkParametres(e);
    if (!wrong.isEmpty()) {
        Dialogs::instance().message(this, wrong);
        return;
    }
    // The machine file is asked for again at this moment, not remembered from the constructor.
    if (!AppSettings::machineFile().isEmpty()) {
        storeThroughAdministrator(e);
        return;
    }
    QString error;
    if (!storeParametres(e, m_programDir, &error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    accept();
}

// Stores the entry by running an external command, and sorts the result into three cases: success
// closes the window, a refused administrator request gets its own message, and anything else is
// reported as an error.
void TF_Parametres::storeThroughAdministrator(const ParametresEntry& e)
{
    const ToolResult r = ToolRunner::instance().run(
        machineSettingsCommand(e, QCoreApplication::applicationDirPath()));
    if (r.succeeded()) {
        accept();
        return;
    }
    // The exit code is looked at only when the tool has started, since without a run there is no
    // code to interpret.
    if (r.started && SetupAssistant::administratorRefused(r.exitCode)) {
        Dialogs::instance().message(this, SetupAssistant::administratorRefusedText());
        return;
    }
    // A tool that ran and failed is explained by the last three lines it gave; one that never
    // started, by its start error.
    Dialogs::instance().error(this, QStringLiteral("Les paramètres du poste ne peuvent être "
                                                   "enregistrés : %1")
                                        .arg(r.started ? r.lastLines(3) : r.startError));
}

} // namespace orva
