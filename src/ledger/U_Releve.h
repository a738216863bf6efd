#pragma once

#include "LedgerRules.h"
#include "RegisterKit.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace orva {

class DataGrid;
class DbDateEdit;
class DbLookupCombo;
class TData1;
namespace data {
class DataSet;
class EventAlerter;
} // namespace data
namespace trade {
class RegisterBar;
}

/// Partner statement ("RELEVÉ"): for one supplier or customer and a date range, its
/// documents and validated payments in date order with the running balance, the balance
/// carried from before the range and the closing balance. Refreshed by the database's
/// events; printed A4 portrait and exported like the registers.
class TF_Releve : public FirstShow<QWidget> {
    Q_OBJECT
public:
    explicit TF_Releve(TData1* data1, QWidget* parent = nullptr);
    ~TF_Releve() override;

    data::DataSet* FOURNISSEUR_CLIENT = nullptr; ///< partners of the chosen side
    data::DataSet* RELEVE = nullptr;             ///< the statement's rows
    trade::RegisterBar* Panel3 = nullptr;
    QToolButton* B_Imprimer = nullptr;
    QToolButton* B_Excel = nullptr;
    QComboBox* CB_SIDE = nullptr;
    DbLookupCombo* L_PARTENAIRE = nullptr;
    DbDateEdit* DATE_DU = nullptr;
    DbDateEdit* DATE_AU = nullptr;
    QPushButton* B_Afficher = nullptr;
    QLabel* L_SOLDE_INITIAL = nullptr;
    QLabel* L_SOLDE_FINAL = nullptr;
    DataGrid* G_RELEVE = nullptr;

    /// Figures of the statement shown (zero before the first one).
    ledger::StatementTotals totals() const { return m_totals; }

    void B_AfficherClick();
    void B_ImprimerClick();
    void B_ExcelClick();

private:
    QWidget* makeChoiceRow();
    void makeStatementGrid();
    void connectSignals();
    void FormShow() override;
    void sideChanged();
    /// Reads the figures and the rows again for the partner and range shown.
    bool load(QString* error);
    void showTotals();
    void databaseChanged(const QString& event);

    TData1* m_data1;
    data::EventAlerter* m_events = nullptr;
    ledger::StatementTotals m_totals;
    QString m_side, m_name;
    int m_code = 0;
    QDate m_from, m_to;
};

} // namespace orva
