#pragma once

#include "SideRegister.h"

class QLineEdit;

namespace orva {

class TF_Ajouter_Modifier_Operation;

/// Operations register of one side ("ACHAT" purchases or "VENTE" sales, from its tab
/// caption): numbers new operations, refuses a document number the partner already has,
/// keeps REST = TOTAL_TTC - REGLER at every save, refuses to delete or re-assign operations
/// that payments refer to, and refreshes on the operation and partner events.
class TF_Operation : public trade::SideRegister {
    Q_OBJECT
public:
    explicit TF_Operation(data::Connection* c, QWidget* parent = nullptr);
    /// A register whose caption is given instead of read from its host tab.
    TF_Operation(data::Connection* c, const QString& caption, QWidget* parent = nullptr);

    void B_Ajoutter_OPERATIONClick();
    void B_Modifier_OPERATIONClick();
    void B_Suppriner_OPERATIONClick();
    void B_Imprimer_OPERATIONClick();
    void EV_OPERATIONEvent();
    /// The save rules run before every insert or update of the list.
    bool OPERATIONBeforePost(data::DataSet& ds);

    data::DataSet* OPERATION = nullptr;          ///< the list
    QString Q;                                   ///< the list's pristine SQL (printing)
    data::DataSet* LISTE_PAIEMENT_LIG = nullptr; ///< lines of the current operation
    DataGrid* G_OPERATION = nullptr;
    QLineEdit* RECH_OPERATION = nullptr;
    QToolButton* B_Ajoutter_OPERATION = nullptr;
    QToolButton* B_Modifier_OPERATION = nullptr;
    QToolButton* B_Suppriner_OPERATION = nullptr;
    QToolButton* B_Imprimer_OPERATION = nullptr;

private:
    void prepareEditor(TF_Ajouter_Modifier_Operation& editor, bool modifying);
    void runEditor(TF_Ajouter_Modifier_Operation& editor);
    bool checkDuplicate(QWidget* parent);
    bool openLines(QString* error);
};

} // namespace orva
