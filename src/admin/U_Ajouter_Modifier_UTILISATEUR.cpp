/*
 * Builds the dialog for a user's name and password, which take different paths. The name entry is
 * bound to the caller's current row and changes it directly, while the password stays in a plain
 * line edit until the caller fetches it and decides what to write. Nothing here posts or cancels
 * the row.
 */
#include "U_Ajouter_Modifier_UTILISATEUR.h"

#include "DataSet.h"
#include "DbEditors.h"
#include "EnterAsTab.h"
#include "WindowKit.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orva {

TF_Ajouter_Modifier_UTILISATEUR::TF_Ajouter_Modifier_UTILISATEUR(data::DataSet& users,
                                                                 QWidget* parent)
    : ChildFence(parent)
{
    setUpDialogWindow(this, QStringLiteral("F_Ajouter_Modifier_UTILISATEUR"),
                      QStringLiteral("Ajouter / Modifier Utilisateur"), false);

    UTILISATEUR = boundEditor<DbLineEdit>(this, QStringLiteral("UTILISATEUR"), &users,
                                          QStringLiteral("UTILISATEUR"), [](DbLineEdit* e) {
                                              e->setAlignment(Qt::AlignCenter);
                                              e->setMaxLength(50);
                                          });
    // Has no data set or column, so typing here leaves the row untouched.
    PASS = new QLineEdit(this);
    PASS->setObjectName(QStringLiteral("PASS"));
    PASS->setEchoMode(QLineEdit::Password);
    PASS->setAlignment(Qt::AlignCenter);

    const EditorButtons buttons =
        addEditorButtons(this, QStringLiteral("B_Save_ACHAT"), QStringLiteral("B_Cancel_ACHAT"));
    B_Save_ACHAT = buttons.ok;
    B_Cancel_ACHAT = buttons.cancel;

    QGridLayout* g = buttons.form(this, {{QStringLiteral("Utilisateur :"), UTILISATEUR},
                                         {QStringLiteral("Mot de passe :"), PASS}});
    g->setColumnMinimumWidth(1, 120);

    EnterAsTab::install(this);
    UTILISATEUR->setFocus();
}

// The text is returned as typed, not trimmed, so a single space is not an empty entry.
QString TF_Ajouter_Modifier_UTILISATEUR::passwordEntry() const
{
    return PASS->text();
}

} // namespace orva
