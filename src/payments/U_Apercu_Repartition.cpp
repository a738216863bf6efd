/*
 * Shows an already computed preview of a payment's allocation in a small dialog. The constructor
 * does all the work in one pass: it formats the amount, fills one table row per line of the
 * preview, and puts the unallocated remainder below. Texts are copied into the widgets and the
 * preview is not kept, so it has to live only as long as the constructor runs.
 */
#include "U_Apercu_Repartition.h"

#include "Format.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orva {

TF_Apercu_Repartition::TF_Apercu_Repartition(const payments::PaymentAllocation::Preview& preview,
                                             QWidget* parent)
    : ChildFence(parent)
{
    setObjectName(QStringLiteral("F_Apercu_Repartition"));
    setWindowTitle(QStringLiteral("Aperçu de la répartition"));
    resize(620, 360);

    auto* amount =
        new QLabel(QStringLiteral("Montant Paiement : ") + Format::amount(preview.amount), this);
    // The row count is fixed here from the preview, so the loop below can fill every cell by index
    // without inserting rows.
    G_APERCU = new QTableWidget(int(preview.lines.size()), 4, this);
    G_APERCU->setObjectName(QStringLiteral("G_APERCU"));
    G_APERCU->setHorizontalHeaderLabels({QStringLiteral("NUMERO"), QStringLiteral("MONTANT"),
                                         QStringLiteral("REÇOIT"), QStringLiteral("RESTE")});
    // Table cells are editable by default; a value typed here would change nothing but the
    // display.
    G_APERCU->setEditTriggers(QAbstractItemView::NoEditTriggers);
    G_APERCU->setSelectionBehavior(QAbstractItemView::SelectRows);
    G_APERCU->verticalHeader()->hide();
    G_APERCU->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int r = 0; r < preview.lines.size(); ++r) {
        const auto& l = preview.lines.at(r);
        const bool removed = l.purged || l.dropped;
        // A purged line is named by its number instead of its document: number 57 reads "N° 57
        // (déjà réglé ou introuvable)". A dropped line keeps its document text, and both kinds are
        // greyed and shown as receiving nothing.
        const QString document =
            l.purged ? QStringLiteral("N° %1 (déjà réglé ou introuvable)").arg(l.num) : l.document;
        const QStringList cells = {document, Format::amount(l.net),
                                   removed ? QStringLiteral("rien : ligne retirée")
                                           : Format::amount(l.regler),
                                   Format::amount(l.rest)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            item->setTextAlignment(c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
            if (removed)
                item->setForeground(Qt::gray);
            // The table takes ownership of the item.
            G_APERCU->setItem(r, c, item);
        }
    }
    L_NON_AFFECTE =
        new QLabel(QStringLiteral("Non affecté : ") + Format::amount(preview.unallocated), this);
    L_NON_AFFECTE->setObjectName(QStringLiteral("L_NON_AFFECTE"));
    QFont bold = L_NON_AFFECTE->font();
    bold.setBold(true);
    L_NON_AFFECTE->setFont(bold);
    // The remainder turns red for a value on either side of zero, not just for a positive one.
    if (preview.unallocated != 0)
        L_NON_AFFECTE->setStyleSheet(QStringLiteral("color: rgb(180, 40, 40);"));
    B_Fermer = new QPushButton(QStringLiteral("Fermer"), this);
    B_Fermer->setObjectName(QStringLiteral("B_Fermer"));
    connect(B_Fermer, &QPushButton::clicked, this, &QDialog::accept);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(amount);
    lay->addWidget(G_APERCU, 1);
    lay->addWidget(L_NON_AFFECTE);
    lay->addWidget(B_Fermer, 0, Qt::AlignRight);
}

} // namespace orva
