#pragma once

#include "RegisterKit.h"

#include <QDate>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QToolButton;

namespace orva {

class DataGrid;
class DbDateEdit;
class TData1;
namespace data {
class DataSet;
class EventAlerter;
} // namespace data
namespace trade {
class RegisterBar;
}

/// Aged balances ("BALANCE ÂGÉE"): for each partner of a side, what remains due split by
/// the documents' age at a chosen date, with the total (the partner's SOLDE) and a total
/// row; a click on a cell lists the documents behind it. Refreshed by the database's
/// events; printed A4 portrait and exported like the registers.
class TF_Balance_Agee : public FirstShow<QWidget> {
    Q_OBJECT
public:
    explicit TF_Balance_Agee(TData1* data1, QWidget* parent = nullptr);
    ~TF_Balance_Agee() override;

    data::DataSet* BALANCE = nullptr;   ///< one row per partner
    data::DataSet* DOCUMENTS = nullptr; ///< the documents of the cell clicked
    trade::RegisterBar* Panel3 = nullptr;
    QToolButton* B_Imprimer = nullptr;
    QToolButton* B_Excel = nullptr;
    QLineEdit* RECH_BALANCE_AGEE = nullptr;
    QComboBox* CB_SIDE = nullptr;
    DbDateEdit* DATE_BALANCE = nullptr;
    QPushButton* B_Afficher = nullptr;
    DataGrid* G_BALANCE_AGEE = nullptr;
    QLabel* L_DOCUMENTS = nullptr;
    DataGrid* G_DOCUMENTS = nullptr;

    void B_AfficherClick();
    void B_ImprimerClick();
    void B_ExcelClick();
    /// Lists the documents behind a cell of G_BALANCE_AGEE (a row and a field).
    void showDocuments(int dataSetRow, const QString& field);

private:
    QWidget* makeChoiceRow();
    void makeBalanceGrid();
    QWidget* makeDocumentsPane();
    void connectSignals();
    void FormShow() override;
    void cellClicked(const QModelIndex& index);
    void databaseChanged();

    TData1* m_data1;
    data::EventAlerter* m_events = nullptr;
    QString m_side;
    QDate m_asOf;
};

} // namespace orva
