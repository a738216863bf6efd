/*
 * Keeps the list of tasks in one window. FormShow opens the set and starts the listener, whose
 * events refresh the rows. Adding and modifying first put the current row in append or edit, then
 * runEditor() opens a small editor bound to that same row and decides whether it is stored.
 * Closing the window cancels whatever is still pending.
 */
#include "U_tache.h"

#include "AdminRules.h"
#include "AdminSets.h"
#include "AdminWidgets.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "EnterAsTab.h"
#include "EventAlerter.h"
#include "U_Ajouter_Modifier_TACHE.h"
#include "U_Data1.h"
#include "WindowKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;
using data::EventAlerter;

namespace {
const QString kTask = QStringLiteral("TACHE");
}

TF_tache::TF_tache(TData1& data1, QWidget* parent) : FirstShow(parent)
{
    setUpDialogWindow(this, QStringLiteral("F_tache"), QStringLiteral("LES TACHES"), true);

    TACHE = admin::taskList(*data1.C1, this, true);
    EV_TACHE = new EventAlerter(data1.C1, {QStringLiteral("EV_TACHE")}, this);

    RegisterButtons edit;
    QHBoxLayout* buttons = nullptr;
    QWidget* band =
        admin::titleBand(this, QStringLiteral("TACHES"), QStringLiteral("TACHE"), &edit, &buttons);
    // titleBand also hands back its button layout through the last argument, which lets the search
    // box be placed in the same row.
    edit.assignTo(B_Ajoutter_TACHE, B_Modifier_TACHE, B_Suppriner_TACHE);
    RECH_TACHE = searchBox(band, QStringLiteral("RECH_TACHE"));
    RECH_TACHE->setFrame(false);
    RECH_TACHE->setMinimumWidth(180);
    buttons->addWidget(RECH_TACHE);

    G_TACHE = new DataGrid(this);
    G_TACHE->setObjectName(QStringLiteral("G_TACHE"));
    G_TACHE->setDataSet(TACHE, {kTask}, {QStringLiteral("TACHE")});
    // Tasks are changed only through the editor, where runEditor() turns away blank names; typing
    // in the grid would bypass that check.
    G_TACHE->setReadOnly(true);
    G_TACHE->setFooter(kTask, DataGrid::FooterKind::Count);
    G_TACHE->setFilteringEnabled(false);
    G_TACHE->setFitColumns(true);
    G_TACHE->setRowHeight(28);
    G_TACHE->setHeaderHeight(30);
    G_TACHE->useBlueStyles();

    auto* root = new QVBoxLayout(this);
    root->addWidget(band);
    root->addWidget(G_TACHE, 1);
    resize(520, 560);

    connect(B_Ajoutter_TACHE, &QToolButton::clicked, this, &TF_tache::B_Ajoutter_TACHEClick);
    connect(B_Modifier_TACHE, &QToolButton::clicked, this, &TF_tache::B_Modifier_TACHEClick);
    connect(B_Suppriner_TACHE, &QToolButton::clicked, this, &TF_tache::B_Suppriner_TACHEClick);
    connect(G_TACHE, &DataGrid::rowDoubleClicked, this,
            &TF_tache::B_Modifier_TACHEClick); // G_TACHECellDblClick
    connect(RECH_TACHE, &QLineEdit::textChanged, this, &TF_tache::RECH_TACHEPropertiesChange);
    connect(EV_TACHE, &EventAlerter::eventReceived, this, &TF_tache::EV_TACHEEvent);
    EnterAsTab::install(this);
}

TF_tache::~TF_tache()
{
    // The alerter is a child and is deleted later, by the base destructor, so it is stopped while
    // this class's handler still exists.
    EV_TACHE->stop();
}

void TF_tache::FormShow()
{
    QString error;
    if (!TACHE->open(&error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    // Reached only when the list is open, so events do not ask for a refresh after a failed
    // opening.
    EV_TACHE->start();
}

void TF_tache::EV_TACHEEvent()
{
    // Following other workstations reports nothing: a failed refresh keeps the rows shown.
    (void)TACHE->refresh();
}

void TF_tache::RECH_TACHEPropertiesChange()
{
    // The grid's find: contains, ignoring case, over the task text.
    G_TACHE->setFindText(RECH_TACHE->text());
}

// The row must already be in append or edit, since the editor binds to the current row of TACHE.
void TF_tache::runEditor(const QString& caption)
{
    TF_Ajouter_Modifier_TACHE editor(*TACHE, this);
    editor.setWindowTitle(caption);
    // The task is read from the data set because the entry is bound to it. A blank text discards
    // the row, so an added task left empty is not stored.
    runEditorUntilStored(editor, *TACHE, [this] {
        return admin::isBlank(TACHE->value(kTask).toString()) ? EditorVerdict::Discard
                                                              : EditorVerdict::Store;
    });
}

void TF_tache::B_Ajoutter_TACHEClick()
{
    if (!TACHE->append())
        return;
    runEditor(QStringLiteral("Ajouter TACHE"));
}

void TF_tache::B_Modifier_TACHEClick()
{
    // The empty test comes first, so edit() is not tried without a row. This also covers a
    // double-click in the grid, which arrives here too.
    if (TACHE->isEmpty() || !TACHE->edit())
        return;
    runEditor(QStringLiteral("Modifier TACHE"));
}

void TF_tache::B_Suppriner_TACHEClick()
{
    if (TACHE->isEmpty())
        return;
    deleteAfterConfirmation(this, *TACHE, TACHE->value(kTask).toString());
}

void TF_tache::done(int result)
{
    // Unlike the ticks in the users window, nothing pending is stored on closing; a task is stored
    // only through runEditor().
    TACHE->cancel();
    QDialog::done(result);
}

} // namespace orva
