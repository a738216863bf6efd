#include "U_Ajouter_Modifier_TACHE.h"

#include "DataSet.h"
#include "DbEditors.h"
#include "EnterAsTab.h"
#include "Icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orva {

TF_Ajouter_Modifier_TACHE::TF_Ajouter_Modifier_TACHE(data::DataSet& tasks, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Ajouter_Modifier_TACHE"));
    setWindowTitle(QStringLiteral("Ajouter / Modifier Tache"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* edit = new DbLineEdit(this);
    TACHE = edit;
    TACHE->setObjectName(QStringLiteral("TACHE"));
    TACHE->setMaxLength(200);
    TACHE->setMinimumWidth(260);
    B_Save_TACHE = new QPushButton(Icons::orva(Icons::Confirm), QStringLiteral("OK"), this);
    B_Save_TACHE->setObjectName(QStringLiteral("B_Save_TACHE"));
    B_Cancel_TACHE = new QPushButton(Icons::orva(Icons::Cancel), QStringLiteral("Annuler"), this);
    B_Cancel_TACHE->setObjectName(QStringLiteral("B_Cancel_TACHE"));
    for (QPushButton* b : {B_Save_TACHE, B_Cancel_TACHE})
        b->setAutoDefault(false);
    connect(B_Save_TACHE, &QPushButton::clicked, this, &QDialog::accept);
    connect(B_Cancel_TACHE, &QPushButton::clicked, this, &QDialog::reject);

    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Tache : "), this), 0, 0);
    g->addWidget(TACHE, 0, 1, 1, 2);
    g->addWidget(B_Save_TACHE, 1, 1);
    g->addWidget(B_Cancel_TACHE, 1, 2);

    edit->bind(&tasks, QStringLiteral("TACHE"));
    EnterAsTab::install(this);
    TACHE->setFocus();
}

} // namespace orva
