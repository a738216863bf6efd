#pragma once

#include "ChildFence.h"
#include "PaymentAllocation.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace orva {

/// Read-only preview of what "Valider" would do to a payment: each line's share and what
/// would remain on its document, the lines that would be removed, and the part of the
/// amount no line would receive.
class TF_Apercu_Repartition : public ChildFence<QDialog> {
    Q_OBJECT
public:
    TF_Apercu_Repartition(const payments::PaymentAllocation::Preview& preview,
                          QWidget* parent = nullptr);

    QTableWidget* G_APERCU = nullptr;
    QLabel* L_NON_AFFECTE = nullptr;
    QPushButton* B_Fermer = nullptr;
};

} // namespace orva
