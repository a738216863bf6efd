/*
 * Asks for confirmation and hands the answer back as the dialog result: accept for yes, reject for
 * no. Callers set the backup, if they have one, before running the dialog, since that call decides
 * whether the third button appears.
 */
#include "U_Confirmer.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace orva {

TF_Confirmer::TF_Confirmer(QWidget* parent)
    : ChildFence(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("F_Confirmer"));
    setWindowTitle(QStringLiteral("Confirmation"));
    setFixedSize(308, 147);
    QFont f(QStringLiteral("Arial"), 10);
    f.setBold(true);
    setFont(f);
    auto* g = new QGridLayout(this);
    Message1 = new QLabel(QStringLiteral("Voullez-vous quitter ?"), this);
    Message1->setObjectName(QStringLiteral("Message1"));
    Message1->setAlignment(Qt::AlignCenter);
    Fermer = new QPushButton(QStringLiteral("Non"), this);
    Fermer->setObjectName(QStringLiteral("Fermer"));
    Valider = new QPushButton(QStringLiteral("Oui"), this);
    Valider->setObjectName(QStringLiteral("Valider"));
    SAVE1 = new QPushButton(QStringLiteral("Archiver et Quiter "), this);
    SAVE1->setObjectName(QStringLiteral("SAVE1"));
    SAVE1->hide();
    for (QPushButton* b : {Fermer, Valider, SAVE1})
        b->setAutoDefault(false);
    g->addWidget(Message1, 0, 0, 1, 2);
    g->addWidget(Fermer, 1, 0);
    g->addWidget(Valider, 1, 1);
    g->addWidget(SAVE1, 2, 0, 1, 2);
    connect(Valider, &QPushButton::clicked, this, &QDialog::accept);
    connect(Fermer, &QPushButton::clicked, this, &QDialog::reject);
    connect(SAVE1, &QPushButton::clicked, this, &TF_Confirmer::SAVE1Click);
    Valider->setFocus();
    // Focus given to the dialog itself also lands on "Oui".
    setFocusProxy(Valider);
}

void TF_Confirmer::setBackup(std::function<bool()> backup)
{
    m_backup = std::move(backup);
    // An empty function hides the button again.
    SAVE1->setVisible(bool(m_backup));
}

void TF_Confirmer::SAVE1Click()
{
    hide();
    // Without a backup the answer is simply yes. The call blocks until the backup has returned, so
    // the caller gets its answer only afterwards.
    if (m_backup && !m_backup()) {
        reject();
        return;
    }
    accept();
}

} // namespace orva
