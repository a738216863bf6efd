/*
 * Asks for one line of text, the prefix of an archive name, and hands it back through prefix().
 * The constructor lays out the form and decides whether the password warning is visible; showEvent
 * resets the field when the program shows the dialog.
 */
#include "U_Sauvgarder_Archive.h"

#include "AppSettings.h"
#include "EnterAsTab.h"
#include "WindowKit.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace orva {

TF_Sauvgarder_Archive::TF_Sauvgarder_Archive(QWidget* parent)
    : ChildFence(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("F_Sauvgarder_Archive"));
    setWindowTitle(QStringLiteral(" Sauvgarder Archive"));
    auto* g = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("Nom Archive"), this);
    label->setObjectName(QStringLiteral("Label1"));
    A1 = new QLineEdit(this);
    A1->setObjectName(QStringLiteral("A1"));
    A1->setMinimumWidth(260);
    const EditorButtons buttons = addOkCancelButtons(this);
    B_OK = buttons.ok;
    B_Annuler = buttons.cancel;
    g->addWidget(label, 0, 0);
    g->addWidget(A1, 0, 1, 1, 2);
    // Anyone holding the program knows the shipped password, so such a backup protects little.
    Avertissement = new QLabel(
        QStringLiteral("Mot de passe des archives d'origine : changez-le dans Parametres."), this);
    Avertissement->setObjectName(QStringLiteral("Avertissement"));
    Avertissement->setStyleSheet(QStringLiteral("color: #b00000;"));
    // Read once, when the dialog is built: a password changed later shows only in a new dialog.
    Avertissement->setVisible(AppSettings::load().archivePasswordIsShipped());
    g->addWidget(Avertissement, 1, 0, 1, 3);
    g->addWidget(B_OK, 2, 1);
    g->addWidget(B_Annuler, 2, 2);
    EnterAsTab::install(this);
}

QString TF_Sauvgarder_Archive::prefix() const
{
    return A1->text();
}

void TF_Sauvgarder_Archive::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Events from the window system, such as a return from minimised, must not wipe what was
    // typed.
    if (e->spontaneous())
        return;
    // Showing the dialog again loses the earlier text, so prefix() must be read before that.
    A1->setText(QStringLiteral("ARCHIVE"));
    A1->selectAll();
    A1->setFocus(Qt::OtherFocusReason);
}

} // namespace orva
