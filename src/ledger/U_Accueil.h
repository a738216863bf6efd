#pragma once

#include "LedgerRules.h"
#include "RegisterKit.h"

#include <QWidget>

class QBarSet;
class QBarCategoryAxis;
class QChartView;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QValueAxis;

namespace orva {

class DataGrid;
class TData1;
namespace data {
class DataSet;
class EventAlerter;
} // namespace data

/// The home tab's dashboard: what is due to suppliers and from customers, the ten oldest
/// unpaid documents of each side, this month's purchases and sales, and a chart of the last
/// twelve months' purchases and sales. Read when first shown, then again on every change
/// of the operations or partners (the database's events).
class TF_Accueil : public FirstShow<QWidget> {
    Q_OBJECT
public:
    explicit TF_Accueil(TData1* data1, QWidget* parent = nullptr);
    ~TF_Accueil() override;

    QLabel* L_DU_FOURNISSEURS = nullptr;
    QLabel* L_DU_CLIENTS = nullptr;
    QLabel* L_ACHATS_MOIS = nullptr;
    QLabel* L_VENTES_MOIS = nullptr;
    data::DataSet* ANCIENS_F = nullptr;
    data::DataSet* ANCIENS_C = nullptr;
    DataGrid* G_ANCIENS_FOURNISSEURS = nullptr;
    DataGrid* G_ANCIENS_CLIENTS = nullptr;
    QChartView* CH_DOUZE_MOIS = nullptr;
    /// The newest proven backup and the newest copy off the server, in red when older
    /// than two days or when the latest one failed.
    QLabel* L_Derniere_Sauvegarde = nullptr;
    QLabel* L_Derniere_Copie = nullptr;

    /// Figures shown now.
    const ledger::Dashboard& figures() const { return m_figures; }
    /// Reads everything again; errors are shown only when `report` is set.
    void reload(bool report = false);
    /// Reads the backup journal again (on its event, and as time makes a backup old).
    void reloadBackups();

signals:
    /// The figures were read again.
    void reloaded();

private:
    QGridLayout* makeTiles();
    QGridLayout* makeOldestLists();
    void makeChart();
    QHBoxLayout* makeBackupLines();
    void listen();
    void FormShow() override;

    TData1* m_data1;
    data::EventAlerter* m_events = nullptr;
    data::EventAlerter* m_backupEvents = nullptr;
    ledger::Dashboard m_figures;
    QBarSet* m_purchases = nullptr;
    QBarSet* m_sales = nullptr;
    QBarCategoryAxis* m_months = nullptr;
    QValueAxis* m_values = nullptr;
};

} // namespace orva
