#pragma once

#include "RegisterKit.h"

#include <QWidget>

class QFrame;
class QGroupBox;
class QLabel;
class QTabWidget;
class QToolButton;

namespace orva {

class DataGrid;
class DbAmountEdit;
class DbDateEdit;
class DbLineEdit;
class DbLookupCombo;
class DbMemo;
class DbSuggestCombo;
class TData1;
class TF_Apercu_Repartition;
class TF_select_fact;
namespace data {
class Connection;
class DataSet;
class EventAlerter;
} // namespace data

/// The payments window of one side: the list of the side's payments and the editor of the
/// current payment with its lines. The side comes from the caption of the tab that hosts
/// it ("Paiement Fournisseur" / "Paiement Client") when it is first shown.
class TF_Paiement_Facture : public FirstShow<QWidget> {
    Q_OBJECT
public:
    /// `caption` stands for the host tab's caption; empty reads it from the tab when shown.
    explicit TF_Paiement_Facture(TData1* data1, const QString& caption = {},
                                 QWidget* parent = nullptr);
    ~TF_Paiement_Facture() override;

    void setHostCaption(const QString& caption) { m_hostCaption = caption; }
    /// The side letter once shown ("F" or "C"), the host caption before.
    QString S1;
    QString panelCaption() const;

    // Datasets on Data1's connection.
    data::DataSet* LISTE_PAIEMENT = nullptr;
    data::DataSet* Q = nullptr; // the list's SQL kept for after printing; never opened
    data::DataSet* FOURNISSEUR_CLIENT = nullptr;
    data::DataSet* LISTE_PAIEMENT_LIG = nullptr;
    data::DataSet* COMPTE = nullptr;
    data::DataSet* OPERATION = nullptr;
    data::EventAlerter* EV_LISTE_PAIEMENT = nullptr;
    data::EventAlerter* EV_LISTE_PAIEMENT_LIG = nullptr;
    data::EventAlerter* EV_FOURNISSEUR_CLIENT = nullptr;

    // Controls.
    QFrame* Panel1 = nullptr;
    QToolButton* Nouveau = nullptr;
    QToolButton* Valider = nullptr;
    QToolButton* B_Apercu = nullptr;
    QToolButton* Supprimer = nullptr;
    QToolButton* B_Excel = nullptr;
    QToolButton* B_Imprimer = nullptr;
    QTabWidget* cxPageControl1 = nullptr;
    QWidget* Liste_Des_Paiement = nullptr;
    QWidget* Paiement = nullptr;
    DataGrid* G_Liste_paiement = nullptr;
    QWidget* Panel2 = nullptr;
    DbDateEdit* A1 = nullptr;
    DbLookupCombo* A2 = nullptr;
    DbSuggestCombo* A3 = nullptr;
    DbLineEdit* A4 = nullptr;
    DbDateEdit* A5 = nullptr;
    DbAmountEdit* A6 = nullptr;
    DbMemo* A07 = nullptr;
    QToolButton* Ajoutter1 = nullptr;
    QToolButton* Supprimer1 = nullptr;
    DataGrid* G1 = nullptr;

    // Commands (public so the shell and tests reach them as the buttons do).
    void NouveauClick();
    void ValiderClick();
    /// Shows what "Valider" would do, without writing (TF_Apercu_Repartition).
    void B_ApercuClick();
    void SupprimerClick();
    void B_ExcelClick();
    void B_ImprimerClick();
    void Ajoutter1Click();
    void Supprimer1Click();
    void RefreshPartnerLock();

signals:
    /// The allocation preview is about to be shown modally.
    void previewOpened(orva::TF_Apercu_Repartition* preview);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeDataSets(data::Connection* c);
    void makeTopBar();
    void makeListPage();
    void makeEditorPage();
    void makeLinesBox();
    void connectSignals();
    void FormShow() override;
    void LISTE_PAIEMENTAfterInsert();
    void G_Liste_paiementCellDblClick();
    void D_LISTE_PAIEMENTDataChange();
    void A3Enter();
    void EV_LISTE_PAIEMENTEvent();
    void EV_LISTE_PAIEMENT_LIGEvent();
    void EV_FOURNISSEUR_CLIENTEvent();

    bool postPayment();
    void dropStaleEdit(const QString& message);
    bool enterMoves(QWidget* from);
    QString hostTabCaption() const;

    TData1* m_data1;
    QString m_hostCaption;
    QLabel* m_panelCaption = nullptr;
    QGroupBox* m_linesBox = nullptr;
};

} // namespace orva
