#pragma once

#include <QString>

class QComboBox;
class QWidget;

namespace orva::ledger {

/// The side chooser of the ledger windows (objectName CB_SIDE): "Fournisseur" for side "F",
/// "Client" for side "C".
QComboBox* sideChooser(QWidget* parent);
/// The side letter chosen in a sideChooser().
QString chosenSide(const QComboBox* box);

} // namespace orva::ledger
