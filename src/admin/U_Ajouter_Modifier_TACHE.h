#pragma once

#include "ChildFence.h"
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace orva {
namespace data {
class DataSet;
}

/// Small editor of one task, bound to the caller's current row (appended or in edit).
class TF_Ajouter_Modifier_TACHE : public ChildFence<QDialog> {
    Q_OBJECT
public:
    TF_Ajouter_Modifier_TACHE(data::DataSet& tasks, QWidget* parent);

    QLineEdit* TACHE = nullptr;
    QPushButton* B_Save_TACHE = nullptr;
    QPushButton* B_Cancel_TACHE = nullptr;
};

} // namespace orva
