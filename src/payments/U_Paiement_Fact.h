#pragma once

#include "ChildFence.h"
#include <QDialog>

namespace orva::data {
class DataSet;
}

namespace orva {

class DataGrid;

/// Read-only list of the payment lines of one operation: shown when the operations register
/// refuses to delete an operation that payments refer to. The caller opens the lines query
/// before and closes it after.
class TF_Paiement_Fact : public ChildFence<QDialog> {
    Q_OBJECT
public:
    explicit TF_Paiement_Fact(data::DataSet* lines, QWidget* parent = nullptr);

    DataGrid* G = nullptr;
};

} // namespace orva
