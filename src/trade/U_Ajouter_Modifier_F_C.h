#pragma once

#include "ChildFence.h"
#include <QDialog>

class QPushButton;

namespace orva::data {
class DataSet;
}

namespace orva {

class DbLineEdit;

/// Partner editor: edits the register's current row (already appended or in edit). "OK"
/// closes it as confirmed, "Annuler", Escape or the close box as cancelled; it checks
/// nothing itself.
class TF_Ajouter_Modifier_F_C : public ChildFence<QDialog> {
    Q_OBJECT
public:
    explicit TF_Ajouter_Modifier_F_C(data::DataSet* row, QWidget* parent = nullptr);

    /// The editor of a column (NOM, N_RC, ...).
    DbLineEdit* field(const QString& column) const;

    QPushButton* Sauvgarder = nullptr;
    QPushButton* Anuller = nullptr;

private:
    QList<DbLineEdit*> m_fields;
};

} // namespace orva
