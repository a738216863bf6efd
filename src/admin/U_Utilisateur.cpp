#include "U_Utilisateur.h"

#include "AdminRules.h"
#include "AdminSets.h"
#include "AdminWidgets.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "EnterAsTab.h"
#include "EventAlerter.h"
#include "Icons.h"
#include "U_Ajouter_Modifier_UTILISATEUR.h"
#include "U_Data1.h"
#include "WindowKit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;
using data::EventAlerter;

namespace {
const QString kUser = QStringLiteral("UTILISATEUR");
const QString kTask = QStringLiteral("TACHE");
const QString kValid = QStringLiteral("VALIDE");
const QString kPass = QStringLiteral("PASS");
// Shown in place of PASS (see admin::userList).
const QString kPassShown = QStringLiteral("PASS_MASQUE");
} // namespace

TF_Utilisateur::TF_Utilisateur(TData1& data1, QWidget* parent) : FirstShow(parent)
{
    setUpDialogWindow(this, QStringLiteral("F_Utilisateur"), QStringLiteral("F_Utilisateur"), true);

    UTILISATEUR = admin::userList(*data1.C1, this);
    UTILISATEUR_TACHE = admin::userRights(*data1.C1, UTILISATEUR, this);
    TACHE = admin::taskList(*data1.C1, this, false);
    EV_UTILISATEUR = new EventAlerter(data1.C1, {QStringLiteral("EV_UTILISATEUR")}, this);
    EV_UTILISATEUR_TACHE =
        new EventAlerter(data1.C1, {QStringLiteral("EV_UTILISATEUR_TACHE")}, this);

    // Heading band.
    RegisterButtons edit;
    QWidget* band = admin::titleBand(this, QStringLiteral("UTILISATEURS"),
                                     QStringLiteral("UTILISATEUR"), &edit);
    edit.assignTo(B_Ajoutter_UTILISATEUR, B_Modifier_UTILISATEUR, B_Suppriner_UTILISATEUR);
    makeGrids();
    auto* right = new QVBoxLayout;
    right->addWidget(G_UTILISATEUR_TACHE, 1);
    right->addWidget(B_Ajouter_les_Taches);
    auto* grids = new QHBoxLayout;
    grids->addWidget(G_UTILISATEUR, 1);
    grids->addLayout(right, 1);
    auto* root = new QVBoxLayout(this);
    root->addWidget(band);
    root->addLayout(grids, 1);
    resize(760, 520);

    connectSignals();
    EnterAsTab::install(this);
}

void TF_Utilisateur::makeGrids()
{
    // Users.
    G_UTILISATEUR = new DataGrid(this);
    G_UTILISATEUR->setObjectName(QStringLiteral("G_UTILISATEUR"));
    G_UTILISATEUR->setDataSet(UTILISATEUR, {kUser, kPassShown},
                              {QStringLiteral("UTILISATEUR"), QStringLiteral("PASS")});
    G_UTILISATEUR->setColumnName(kPassShown, kPass);
    G_UTILISATEUR->setColumnKind(kUser, DataGrid::ColumnKind::Centered);
    G_UTILISATEUR->setReadOnly(true);
    G_UTILISATEUR->setFooter(kUser, DataGrid::FooterKind::Count);
    G_UTILISATEUR->setFilteringEnabled(false);
    G_UTILISATEUR->setFitColumns(true);
    G_UTILISATEUR->useBlueStyles();

    // Rights of the selected user.
    G_UTILISATEUR_TACHE = new DataGrid(this);
    G_UTILISATEUR_TACHE->setObjectName(QStringLiteral("G_UTILISATEUR_TACHE"));
    G_UTILISATEUR_TACHE->setDataSet(UTILISATEUR_TACHE, {kValid, kTask},
                                    {QStringLiteral("Select"), QStringLiteral("Les Droits")});
    G_UTILISATEUR_TACHE->setColumnKind(kValid, DataGrid::ColumnKind::CheckBox);
    G_UTILISATEUR_TACHE->setReadOnly(false);
    G_UTILISATEUR_TACHE->setColumnEditable(kValid, true);
    G_UTILISATEUR_TACHE->setColumnEditable(kTask, false);
    G_UTILISATEUR_TACHE->setFitColumns(true);
    G_UTILISATEUR_TACHE->setColumnWidth(kValid, 60);
    G_UTILISATEUR_TACHE->setFooter(kTask, DataGrid::FooterKind::Count);
    G_UTILISATEUR_TACHE->setFilteringEnabled(false);
    G_UTILISATEUR_TACHE->useBlueStyles();

    B_Ajouter_les_Taches =
        new QPushButton(Icons::orva(Icons::Add), QStringLiteral(" Ajouter les Taches"), this);
    B_Ajouter_les_Taches->setObjectName(QStringLiteral("B_Ajouter_les_Taches"));
    B_Ajouter_les_Taches->setAutoDefault(false);
}

void TF_Utilisateur::connectSignals()
{
    connect(B_Ajoutter_UTILISATEUR, &QToolButton::clicked, this,
            &TF_Utilisateur::B_Ajoutter_UTILISATEURClick);
    connect(B_Modifier_UTILISATEUR, &QToolButton::clicked, this,
            &TF_Utilisateur::B_Modifier_UTILISATEURClick);
    connect(B_Suppriner_UTILISATEUR, &QToolButton::clicked, this,
            &TF_Utilisateur::B_Suppriner_UTILISATEURClick);
    connect(B_Ajouter_les_Taches, &QPushButton::clicked, this,
            &TF_Utilisateur::B_Ajouter_les_TachesClick);
    connect(G_UTILISATEUR, &DataGrid::rowDoubleClicked, this,
            &TF_Utilisateur::B_Modifier_UTILISATEURClick); // G_UTILISATEURCellDblClick
    connect(EV_UTILISATEUR, &EventAlerter::eventReceived, this,
            &TF_Utilisateur::EV_UTILISATEUREvent);
    connect(EV_UTILISATEUR_TACHE, &EventAlerter::eventReceived, this,
            &TF_Utilisateur::EV_UTILISATEUR_TACHEEvent);
    // After the detail's own follow-up: a tick still pending on the old user is stored.
    connect(UTILISATEUR, &DataSet::afterScroll, this, &TF_Utilisateur::UTILISATEURAfterScroll);
    // A tick refused as the clerk moves to another right is said, and taken back.
    connect(UTILISATEUR_TACHE, &DataSet::leaveRefused, this, [this](const QString& message) {
        const data::Failure failure = UTILISATEUR_TACHE->lastFailure();
        UTILISATEUR_TACHE->cancel();
        tellRefusal(failure, message);
    });
}

TF_Utilisateur::~TF_Utilisateur()
{
    EV_UTILISATEUR_TACHE->stop();
    EV_UTILISATEUR->stop();
}

void TF_Utilisateur::FormShow()
{
    QString error;
    if (!UTILISATEUR->open(&error) || !UTILISATEUR_TACHE->open(&error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    EV_UTILISATEUR->start();
    EV_UTILISATEUR_TACHE->start();
}

// Following other workstations reports nothing: a failed refresh keeps the rows shown.

void TF_Utilisateur::EV_UTILISATEUREvent()
{
    (void)UTILISATEUR->refresh();
}

void TF_Utilisateur::EV_UTILISATEUR_TACHEEvent()
{
    (void)UTILISATEUR_TACHE->refresh();
}

void TF_Utilisateur::tellRefusal(data::Failure failure, const QString& message)
{
    // Other failures of a rights row are dropped without a word, as they always were.
    if (failure == data::Failure::Refused || failure == data::Failure::Conflict)
        Dialogs::instance().message(this, message);
}

bool TF_Utilisateur::storeRights()
{
    if (!UTILISATEUR_TACHE->isEditing())
        return true;
    QString error;
    if (UTILISATEUR_TACHE->post(&error))
        return true;
    const data::Failure failure = UTILISATEUR_TACHE->lastFailure();
    UTILISATEUR_TACHE->cancel();
    tellRefusal(failure, error);
    return false;
}

void TF_Utilisateur::UTILISATEURAfterScroll()
{
    // The detail does not follow its master while a tick is pending; store it and follow.
    if (!UTILISATEUR_TACHE->isOpen() || !UTILISATEUR_TACHE->isEditing())
        return;
    storeRights();
    QString error;
    if (!UTILISATEUR_TACHE->open(&error))
        Dialogs::instance().error(this, error); // the grid would show another user's rights
}

void TF_Utilisateur::runEditor(TF_Ajouter_Modifier_UTILISATEUR& editor, bool newUser)
{
    runEditorUntilStored(editor, *UTILISATEUR, [this, &editor, newUser] {
        if (admin::isBlank(UTILISATEUR->value(kUser).toString()))
            return EditorVerdict::Discard;
        if (const auto pass = admin::passToStore(editor.passwordEntry(), newUser))
            UTILISATEUR->setValue(kPass, *pass);
        return EditorVerdict::Store;
    });
}

void TF_Utilisateur::B_Ajoutter_UTILISATEURClick()
{
    storeRights();
    if (!UTILISATEUR->append())
        return;
    TF_Ajouter_Modifier_UTILISATEUR editor(*UTILISATEUR, this);
    editor.setWindowTitle(QStringLiteral("Ajouter UTILISATEUR"));
    runEditor(editor, true);
}

void TF_Utilisateur::B_Modifier_UTILISATEURClick()
{
    if (UTILISATEUR->isEmpty())
        return;
    storeRights();
    if (!UTILISATEUR->edit())
        return;
    TF_Ajouter_Modifier_UTILISATEUR editor(*UTILISATEUR, this);
    if (admin::isAdminUser(UTILISATEUR->value(kUser).toString())) {
        editor.UTILISATEUR->setEnabled(false);
        editor.PASS->setFocus();
    }
    editor.setWindowTitle(QStringLiteral("Modifier UTILISATEUR"));
    runEditor(editor, false);
}

void TF_Utilisateur::B_Suppriner_UTILISATEURClick()
{
    if (UTILISATEUR->isEmpty())
        return;
    if (!confirmDeletionTwice(this, UTILISATEUR->value(kUser).toString()))
        return;
    storeRights();
    QString error;
    data::Failure failure = data::Failure::None;
    if (!admin::deleteUserWithRights(*UTILISATEUR, &error, &failure) && !error.isEmpty()) {
        if (failure == data::Failure::Refused)
            Dialogs::instance().message(this, error);
        else
            Dialogs::instance().error(this, error);
        (void)UTILISATEUR->refresh(); // shows what is stored now
    }
}

void TF_Utilisateur::B_Ajouter_les_TachesClick()
{
    if (UTILISATEUR->isEditing() && !UTILISATEUR->post())
        return;
    if (UTILISATEUR->isEmpty())
        return;
    storeRights();
    const QString user = UTILISATEUR->value(kUser).toString();
    QString error;
    if (!TACHE->open(&error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    QStringList tasks;
    for (int r = 0; r < TACHE->rowCount(); ++r)
        tasks << TACHE->value(r, kTask).toString();
    TACHE->close();

    QList<admin::RightKey> existing;
    for (int r = 0; r < UTILISATEUR_TACHE->rowCount(); ++r)
        existing.append({UTILISATEUR_TACHE->value(r, kUser).toString(),
                         UTILISATEUR_TACHE->value(r, kTask).toString()});
    // A right whose unticked row would leave nobody able to open this window is not added
    // (without a row the command stays open); the others are.
    QString refusal;
    for (const QString& task : admin::missingRights(user, tasks, existing)) {
        if (!UTILISATEUR_TACHE->append())
            break;
        UTILISATEUR_TACHE->setValue(kUser, user);
        UTILISATEUR_TACHE->setValue(kTask, task);
        UTILISATEUR_TACHE->setValue(kValid, 0);
        if (!UTILISATEUR_TACHE->post(&error)) {
            const data::Failure failure = UTILISATEUR_TACHE->lastFailure();
            UTILISATEUR_TACHE->cancel();
            if (failure == data::Failure::Refused) {
                refusal = QStringLiteral("Le droit %1 n'est pas ajouté décoché : ").arg(task) +
                          admin::lockOutReason() + u'.';
                continue;
            }
            Dialogs::instance().error(this, error);
            break;
        }
    }
    UTILISATEUR_TACHE->first();
    if (!refusal.isEmpty())
        Dialogs::instance().message(this, refusal);
}

void TF_Utilisateur::done(int result)
{
    // Closing the window leaves the rights row too: a pending tick is stored.
    storeRights();
    UTILISATEUR->cancel();
    QDialog::done(result);
}

} // namespace orva
