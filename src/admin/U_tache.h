#pragma once

#include "RegisterKit.h"

#include <QDialog>

class QLineEdit;
class QToolButton;

namespace orva {
class DataGrid;
class TData1;
namespace data {
class DataSet;
class EventAlerter;
} // namespace data

/// The task list that rights refer to, with its search box.
class TF_tache : public FirstShow<QDialog> {
    Q_OBJECT
public:
    TF_tache(TData1& data1, QWidget* parent);
    ~TF_tache() override;

    data::DataSet* TACHE = nullptr;
    data::EventAlerter* EV_TACHE = nullptr;
    DataGrid* G_TACHE = nullptr;
    QToolButton* B_Ajoutter_TACHE = nullptr;
    QToolButton* B_Modifier_TACHE = nullptr;
    QToolButton* B_Suppriner_TACHE = nullptr;
    QLineEdit* RECH_TACHE = nullptr;

    /// Opens the list and starts listening; runs when the window is first shown.
    void FormShow() override;

    void B_Ajoutter_TACHEClick();
    void B_Modifier_TACHEClick();
    void B_Suppriner_TACHEClick();

    void done(int result) override;

private:
    void EV_TACHEEvent();
    void RECH_TACHEPropertiesChange();
    void runEditor(const QString& caption);
};

} // namespace orva
