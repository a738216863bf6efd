#pragma once

#include "Connection.h"
#include "RegisterKit.h"

#include <QDialog>

class QPushButton;
class QToolButton;

namespace orva {
class DataGrid;
class TF_Ajouter_Modifier_UTILISATEUR;
class TData1;
namespace data {
class DataSet;
class EventAlerter;
} // namespace data

/// The users and their rights: users on the left, the selected user's rights rows on the
/// right (ticked here, written when the row is left).
class TF_Utilisateur : public FirstShow<QDialog> {
    Q_OBJECT
public:
    TF_Utilisateur(TData1& data1, QWidget* parent);
    ~TF_Utilisateur() override;

    data::DataSet* UTILISATEUR = nullptr;
    data::DataSet* UTILISATEUR_TACHE = nullptr;
    data::DataSet* TACHE = nullptr;
    data::EventAlerter* EV_UTILISATEUR = nullptr;
    data::EventAlerter* EV_UTILISATEUR_TACHE = nullptr;
    DataGrid* G_UTILISATEUR = nullptr;
    DataGrid* G_UTILISATEUR_TACHE = nullptr;
    QToolButton* B_Ajoutter_UTILISATEUR = nullptr;
    QToolButton* B_Modifier_UTILISATEUR = nullptr;
    QToolButton* B_Suppriner_UTILISATEUR = nullptr;
    QPushButton* B_Ajouter_les_Taches = nullptr;

    /// Opens the lists and starts listening; runs when the window is first shown.
    void FormShow() override;

    void B_Ajoutter_UTILISATEURClick();
    void B_Modifier_UTILISATEURClick();
    void B_Suppriner_UTILISATEURClick();
    void B_Ajouter_les_TachesClick();

    void done(int result) override;

private:
    void makeGrids();
    void connectSignals();
    void EV_UTILISATEUREvent();
    void EV_UTILISATEUR_TACHEEvent();
    void UTILISATEURAfterScroll();
    bool storeRights();
    void tellRefusal(data::Failure failure, const QString& message);
    void runEditor(TF_Ajouter_Modifier_UTILISATEUR& editor, bool newUser);
};

} // namespace orva
