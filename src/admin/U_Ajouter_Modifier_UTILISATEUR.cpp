#include "U_Ajouter_Modifier_UTILISATEUR.h"

#include "DataSet.h"
#include "DbEditors.h"
#include "EnterAsTab.h"
#include "Icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orva {

TF_Ajouter_Modifier_UTILISATEUR::TF_Ajouter_Modifier_UTILISATEUR(data::DataSet& users,
                                                                 QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Ajouter_Modifier_UTILISATEUR"));
    setWindowTitle(QStringLiteral("Ajouter / Modifier Utilisateur"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* edit = new DbLineEdit(this);
    UTILISATEUR = edit;
    UTILISATEUR->setObjectName(QStringLiteral("UTILISATEUR"));
    UTILISATEUR->setAlignment(Qt::AlignCenter);
    UTILISATEUR->setMaxLength(50);
    PASS = new QLineEdit(this);
    PASS->setObjectName(QStringLiteral("PASS"));
    PASS->setEchoMode(QLineEdit::Password);
    PASS->setAlignment(Qt::AlignCenter);

    B_Save_ACHAT = new QPushButton(Icons::orva(Icons::Confirm), QStringLiteral("OK"), this);
    B_Save_ACHAT->setObjectName(QStringLiteral("B_Save_ACHAT"));
    B_Cancel_ACHAT = new QPushButton(Icons::orva(Icons::Cancel), QStringLiteral("Annuler"), this);
    B_Cancel_ACHAT->setObjectName(QStringLiteral("B_Cancel_ACHAT"));
    for (QPushButton* b : {B_Save_ACHAT, B_Cancel_ACHAT})
        b->setAutoDefault(false);
    connect(B_Save_ACHAT, &QPushButton::clicked, this, &QDialog::accept);
    connect(B_Cancel_ACHAT, &QPushButton::clicked, this, &QDialog::reject);

    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Utilisateur :"), this), 0, 0);
    g->addWidget(UTILISATEUR, 0, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Mot de passe :"), this), 1, 0);
    g->addWidget(PASS, 1, 1, 1, 2);
    g->addWidget(B_Save_ACHAT, 2, 1);
    g->addWidget(B_Cancel_ACHAT, 2, 2);
    g->setColumnMinimumWidth(1, 120);

    edit->bind(&users, QStringLiteral("UTILISATEUR"));
    EnterAsTab::install(this);
    UTILISATEUR->setFocus();
}

QString TF_Ajouter_Modifier_UTILISATEUR::passwordEntry() const
{
    return PASS->text();
}

} // namespace orva
