/*
 * Shows the users beside the rights of the selected one. UTILISATEUR is the master set and
 * UTILISATEUR_TACHE its detail; FormShow opens both, and database events then refresh them. A
 * ticked right stays pending in its row, so the handlers that add, modify or delete a user, add
 * rights or close the window call storeRights() before going on. Users are changed in a separate
 * editor bound to the current row, and runEditor decides whether that row is stored or dropped.
 */
#include "U_Utilisateur.h"

#include "AdminRules.h"
#include "AdminSets.h"
#include "AdminWidgets.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DataTables.h"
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

using admin::kPassShown;
using tables::Tache;
using tables::Utilisateur;
using tables::UtilisateurTache;

TF_Utilisateur::TF_Utilisateur(TData1& data1, QWidget* parent) : FirstShow(parent)
{
    setUpDialogWindow(this, QStringLiteral("F_Utilisateur"), QStringLiteral("F_Utilisateur"), true);

    UTILISATEUR = admin::userList(*data1.C1, this);
    // The rights set is built on the users set, so UTILISATEUR has to be created first.
    UTILISATEUR_TACHE = admin::userRights(*data1.C1, UTILISATEUR, this);
    // Not shown in a grid and not opened with the window: B_Ajouter_les_TachesClick opens it,
    // reads the names and closes it again.
    TACHE = admin::taskList(*data1.C1, this, false);
    EV_UTILISATEUR = new EventAlerter(data1.C1, {QStringLiteral("EV_UTILISATEUR")}, this);
    EV_UTILISATEUR_TACHE =
        new EventAlerter(data1.C1, {QStringLiteral("EV_UTILISATEUR_TACHE")}, this);

    // Heading band.
    RegisterButtons edit;
    QWidget* band = admin::titleBand(this, QStringLiteral("UTILISATEURS"),
                                     QStringLiteral("UTILISATEUR"), &edit);
    // Fills the three button members that connectSignals() uses, so it has to come before that
    // call, as makeGrids() does for the grids.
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
    // The second column reads kPassShown, not the PASS column that runEditor writes; the call
    // below only names it PASS.
    G_UTILISATEUR->setDataSet(UTILISATEUR, {Utilisateur::UTILISATEUR, kPassShown},
                              {QStringLiteral("UTILISATEUR"), QStringLiteral("PASS")});
    G_UTILISATEUR->setColumnName(kPassShown, Utilisateur::PASS);
    G_UTILISATEUR->setColumnKind(Utilisateur::UTILISATEUR, DataGrid::ColumnKind::Centered);
    G_UTILISATEUR->setReadOnly(true);
    G_UTILISATEUR->setFooter(Utilisateur::UTILISATEUR, DataGrid::FooterKind::Count);
    G_UTILISATEUR->setFilteringEnabled(false);
    G_UTILISATEUR->setFitColumns(true);
    G_UTILISATEUR->useBlueStyles();

    // Rights of the selected user.
    G_UTILISATEUR_TACHE = new DataGrid(this);
    G_UTILISATEUR_TACHE->setObjectName(QStringLiteral("G_UTILISATEUR_TACHE"));
    G_UTILISATEUR_TACHE->setDataSet(UTILISATEUR_TACHE,
                                    {UtilisateurTache::VALIDE, UtilisateurTache::TACHE},
                                    {QStringLiteral("Select"), QStringLiteral("Les Droits")});
    G_UTILISATEUR_TACHE->setColumnKind(UtilisateurTache::VALIDE, DataGrid::ColumnKind::CheckBox);
    // The grid accepts edits for the tick alone. The task name stays locked, so a rights row
    // cannot be turned into a right for another task.
    G_UTILISATEUR_TACHE->setReadOnly(false);
    G_UTILISATEUR_TACHE->setColumnEditable(UtilisateurTache::VALIDE, true);
    G_UTILISATEUR_TACHE->setColumnEditable(UtilisateurTache::TACHE, false);
    G_UTILISATEUR_TACHE->setFitColumns(true);
    G_UTILISATEUR_TACHE->setColumnWidth(UtilisateurTache::VALIDE, 60);
    G_UTILISATEUR_TACHE->setFooter(UtilisateurTache::TACHE, DataGrid::FooterKind::Count);
    G_UTILISATEUR_TACHE->setFilteringEnabled(false);
    G_UTILISATEUR_TACHE->useBlueStyles();

    B_Ajouter_les_Taches =
        new QPushButton(Icons::orva(Icons::Add), QStringLiteral(" Ajouter les Taches"), this);
    B_Ajouter_les_Taches->setObjectName(QStringLiteral("B_Ajouter_les_Taches"));
    // A push button in a QDialog is auto-default unless told otherwise, and Enter could then set
    // off the adding of rights.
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
    connect(UTILISATEUR_TACHE, &DataSet::leaveRefused, this,
            [this](const QString& message, Failure failure) {
                // The edit is dropped before anything is shown, the same order as in
                // storeRights().
                UTILISATEUR_TACHE->cancel();
                tellRefusal(failure, message);
            });
}

// The alerters are children of the window and are deleted only in the QObject base destructor,
// after this class's part is gone. Stopping them here ends the listening while the handlers still
// have a whole object.
TF_Utilisateur::~TF_Utilisateur()
{
    EV_UTILISATEUR_TACHE->stop();
    EV_UTILISATEUR->stop();
}

void TF_Utilisateur::FormShow()
{
    // The master opens first and the detail only if that worked, so the one result carries
    // whichever failure came first.
    Result<> opened = UTILISATEUR->open();
    if (opened)
        opened = UTILISATEUR_TACHE->open();
    if (!opened) {
        Dialogs::instance().error(this, opened.message());
        return;
    }
    // Listening starts only once both sets are open; after a failed open no event triggers a
    // refresh.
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

// Stores a pending tick; with none pending it returns true at once. A failed post is cancelled, so
// the rights row is not left stuck in edit. The callers here ignore the result on purpose of going
// on: a refused tick is lost, but it does not block their own action.
bool TF_Utilisateur::storeRights()
{
    if (!UTILISATEUR_TACHE->isEditing())
        return true;
    const auto stored = UTILISATEUR_TACHE->post();
    if (stored)
        return true;
    UTILISATEUR_TACHE->cancel();
    tellRefusal(stored.kind(), stored.message());
    return false;
}

void TF_Utilisateur::UTILISATEURAfterScroll()
{
    // The detail does not follow its master while a tick is pending; store it and follow.
    if (!UTILISATEUR_TACHE->isOpen() || !UTILISATEUR_TACHE->isEditing())
        return;
    // Suppose a right of user A is ticked and user B is then clicked. The master already stands on
    // B while the pending row is still A's, so it is stored first, and the reopening below then
    // reads B's rights. The result is not needed, since a failed post is cancelled and the detail
    // has to follow either way.
    storeRights();
    if (const auto opened = UTILISATEUR_TACHE->open(); !opened)
        Dialogs::instance().error(this, opened.message()); // else another user's rights show
}

// Expects the current user row to be in append or edit already. The callback gives the verdict on
// the row: the name is read from the data set, because its entry is bound there, while the
// password is read from the editor, because that entry is not.
void TF_Utilisateur::runEditor(TF_Ajouter_Modifier_UTILISATEUR& editor, bool newUser)
{
    runEditorUntilStored(editor, *UTILISATEUR, [this, &editor, newUser] {
        if (admin::isBlank(UTILISATEUR->value(Utilisateur::UTILISATEUR).toString()))
            return EditorVerdict::Discard;
        // When passToStore gives no value, the PASS column is left as the row has it. The newUser
        // flag lets it treat a new user differently from an existing one.
        if (const auto pass = admin::passToStore(editor.passwordEntry(), newUser)) {
            if (const auto set = UTILISATEUR->setValue(Utilisateur::PASS, *pass); !set) {
                Dialogs::instance().error(this, set.message());
                return EditorVerdict::Discard; // never stored without the password typed
            }
        }
        return EditorVerdict::Store;
    });
}

void TF_Utilisateur::B_Ajoutter_UTILISATEURClick()
{
    storeRights();
    if (!UTILISATEUR->append())
        return;
    // Built only after append() has succeeded, because its name entry binds to the row that is
    // current.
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
    // The administrator's name cannot be changed here, only the password. The editor's constructor
    // put the focus on the name entry, so it is moved off the disabled field.
    if (admin::isAdminUser(UTILISATEUR->value(Utilisateur::UTILISATEUR).toString())) {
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
    if (!confirmDeletionTwice(this, UTILISATEUR->value(Utilisateur::UTILISATEUR).toString()))
        return;
    // Done after the confirmation, so answering no leaves a pending tick as it was.
    storeRights();
    const auto deleted = admin::deleteUserWithRights(*UTILISATEUR);
    // A failure without a message passes silently and skips the refresh below. A refusal is shown
    // as a plain message, other kinds as an error.
    if (!deleted && !deleted.message().isEmpty()) {
        if (deleted.kind() == Failure::Refused)
            Dialogs::instance().message(this, deleted.message());
        else
            Dialogs::instance().error(this, deleted.message());
        (void)UTILISATEUR->refresh(); // shows what is stored now; a failed read keeps the rows
    }
}

// Gathers the task names and the rights rows already shown, asks missingRights which names to add,
// and appends one unticked row (VALIDE 0) for each. Rows are posted one by one, so those stored
// before a failure remain.
void TF_Utilisateur::B_Ajouter_les_TachesClick()
{
    // The new rights carry the user's name, so a pending user row is posted first; if that fails,
    // no right is added.
    if (UTILISATEUR->isEditing() && !UTILISATEUR->post())
        return;
    if (UTILISATEUR->isEmpty())
        return;
    storeRights();
    const QString user = UTILISATEUR->value(Utilisateur::UTILISATEUR).toString();
    if (const auto opened = TACHE->open(); !opened) {
        Dialogs::instance().error(this, opened.message());
        return;
    }
    QStringList tasks;
    for (int r = 0; r < TACHE->rowCount(); ++r)
        tasks << TACHE->value(r, Tache::TACHE).toString();
    // The names are now copied into the list, so the set can be closed. Opening it on each click
    // means the names are read anew every time.
    TACHE->close();

    QList<admin::RightKey> existing;
    for (int r = 0; r < UTILISATEUR_TACHE->rowCount(); ++r)
        existing.append({UTILISATEUR_TACHE->value(r, UtilisateurTache::UTILISATEUR).toString(),
                         UTILISATEUR_TACHE->value(r, UtilisateurTache::TACHE).toString()});
    // A right whose unticked row would leave nobody able to open this window is not added
    // (without a row the command stays open); the others are.
    QString refusal;
    for (const QString& task : admin::missingRights(user, tasks, existing)) {
        if (!UTILISATEUR_TACHE->append())
            break;
        // Setting the values and posting share one result, so a failure of either is handled
        // below. The cancel there drops the half-made row before the next append.
        Result<> stored = UTILISATEUR_TACHE->setValues({{UtilisateurTache::UTILISATEUR, user},
                                                        {UtilisateurTache::TACHE, task},
                                                        {UtilisateurTache::VALIDE, 0}});
        if (stored)
            stored = UTILISATEUR_TACHE->post();
        if (!stored) {
            UTILISATEUR_TACHE->cancel();
            if (stored.kind() == Failure::Refused) {
                // Assigned, not added to: one message follows the loop and names the last right
                // refused. A refusal moves on to the next task, while another failure ends the
                // loop.
                refusal = QStringLiteral("Le droit %1 n'est pas ajouté décoché : ").arg(task) +
                          admin::lockOutReason() + u'.';
                continue;
            }
            Dialogs::instance().error(this, stored.message());
            break;
        }
    }
    // Each append moved the current row, so the grid is brought back to the top.
    UTILISATEUR_TACHE->first();
    if (!refusal.isEmpty())
        Dialogs::instance().message(this, refusal);
}

void TF_Utilisateur::done(int result)
{
    // Closing the window leaves the rights row too: a pending tick is stored.
    storeRights();
    // A user row still in append or edit is dropped on closing, unlike the tick above.
    UTILISATEUR->cancel();
    QDialog::done(result);
}

} // namespace orva
