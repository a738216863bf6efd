#pragma once

#include "RegisterKit.h"

#include <QDialog>
#include <QHash>
#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;

namespace orva::data {
class DataSet;
}

namespace orva {

class DbAmountEdit;
class DbChoiceCombo;
class DbDateEdit;
class DbLineEdit;
class DbLookupCombo;

/// Operation editor: edits the register's current row (appended or in edit), computes the
/// total with tax when an amount field is left, and closes as confirmed only when partner,
/// document number, date and mode of settlement are there and the register's own check
/// (setConfirmCheck) passes; otherwise it stays open with its entries.
class TF_Ajouter_Modifier_Operation : public FirstShow<QDialog> {
    Q_OBJECT
public:
    explicit TF_Ajouter_Modifier_Operation(data::DataSet* D, QWidget* parent = nullptr);

    /// The register's check on "OK": returns false (after telling the user why) to keep
    /// the editor open.
    void setConfirmCheck(std::function<bool()> check) { m_confirmCheck = std::move(check); }

    void FormShow() override;
    void HTExit();

    /// The editor bound to each column of the row.
    QHash<QString, QWidget*> controlsByField() const;

    data::DataSet* D = nullptr;
    data::DataSet* FOURNISSEUR_CLIENT = nullptr; ///< the side's partners; parameter F_C1

    QLabel* FF = nullptr;
    DbLookupCombo* L_FOURNISSEUR_CLIENT = nullptr;
    DbChoiceCombo* FACT_BL1 = nullptr;
    DbLineEdit* N_FACTURE = nullptr;
    DbDateEdit* DATE1 = nullptr;
    DbChoiceCombo* mode_reglement1 = nullptr;
    DbAmountEdit* HT = nullptr;
    DbAmountEdit* TVA = nullptr;
    DbAmountEdit* TIMBRE = nullptr;
    DbAmountEdit* REMISE = nullptr;
    DbAmountEdit* TTC = nullptr;
    DbLineEdit* cxDBTextEdit5 = nullptr;
    QPushButton* Sauvgarder = nullptr;
    QPushButton* Anuller = nullptr;

    /// The fixed lists of the two choice fields.
    static QStringList factBlItems();
    static QStringList modeReglementItems();

public slots:
    void accept() override;

private:
    void makeEditors(data::DataSet* d);
    QGridLayout* layOutEditors();
    void setTabOrders();
    std::function<bool()> m_confirmCheck;
};

} // namespace orva
