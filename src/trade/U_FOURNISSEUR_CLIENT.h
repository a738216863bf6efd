#pragma once

#include "SideRegister.h"

class QLineEdit;

namespace orva {

/// Partner register of one side ("FOURNISSEUR" or "CLIENT", from its tab caption): lists
/// the side's partners with their balances, adds, modifies and deletes them through the
/// partner editor, and refreshes on the database's partner and operation events.
class TF_FOURNISSEUR_CLIENT : public trade::SideRegister {
    Q_OBJECT
public:
    explicit TF_FOURNISSEUR_CLIENT(data::Connection* c, QWidget* parent = nullptr);
    /// A register whose caption is given instead of read from its host tab.
    TF_FOURNISSEUR_CLIENT(data::Connection* c, const QString& caption, QWidget* parent = nullptr);

    void B_Ajoutter_FOURNISSEUR_CLIENTClick();
    void B_Modifier_FOURNISSEUR_CLIENTClick();
    void B_Suppriner_FOURNISSEUR_CLIENTClick();
    void EV_FOURNISSEUR_CLIENTEvent();

    data::DataSet* FOURNISSEUR_CLIENT = nullptr;
    DataGrid* G_FOURNISSEUR_CLIENT = nullptr;
    QLineEdit* RECH_FOURNISSEUR_CLIENT = nullptr;
    QToolButton* B_Ajoutter_FOURNISSEUR_CLIENT = nullptr;
    QToolButton* B_Modifier_FOURNISSEUR_CLIENT = nullptr;
    QToolButton* B_Suppriner_FOURNISSEUR_CLIENT = nullptr;

private:
    void runEditor();
    void refreshList();
};

} // namespace orva
