/*
 * Builds the combo box that picks suppliers or customers: the French label is shown, the letter F
 * or C travels as item data.
 */
#include "LedgerWidgets.h"

#include <QComboBox>

namespace orva::ledger {

QComboBox* sideChooser(QWidget* parent)
{
    auto* b = new QComboBox(parent);
    b->setObjectName(QStringLiteral("CB_SIDE"));
    b->addItem(QStringLiteral("Fournisseur"), QStringLiteral("F"));
    b->addItem(QStringLiteral("Client"), QStringLiteral("C"));
    return b;
}

QString chosenSide(const QComboBox* box)
{
    return box->currentData().toString();
}

} // namespace orva::ledger
