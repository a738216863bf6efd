#pragma once

#include "ChildFence.h"
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace orva {
namespace data {
class DataSet;
}

/// Small editor of one user: the name is bound to the caller's current row (appended or
/// in edit), the password entry starts empty and never shows the stored value.
class TF_Ajouter_Modifier_UTILISATEUR : public ChildFence<QDialog> {
    Q_OBJECT
public:
    TF_Ajouter_Modifier_UTILISATEUR(data::DataSet& users, QWidget* parent);

    QLineEdit* UTILISATEUR = nullptr;
    QLineEdit* PASS = nullptr;
    QPushButton* B_Save_ACHAT = nullptr;
    QPushButton* B_Cancel_ACHAT = nullptr;

    /// What was typed as password (empty when nothing was).
    QString passwordEntry() const;
};

} // namespace orva
