/*
 * Builds a one-field dialog whose entry writes straight into the current row of the caller's data
 * set. It neither posts nor cancels that row, so the caller has to settle it afterwards.
 */
#include "U_Ajouter_Modifier_TACHE.h"

#include "DataSet.h"
#include "DbEditors.h"
#include "EnterAsTab.h"
#include "WindowKit.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orva {

TF_Ajouter_Modifier_TACHE::TF_Ajouter_Modifier_TACHE(data::DataSet& tasks, QWidget* parent)
    : ChildFence(parent)
{
    setUpDialogWindow(this, QStringLiteral("F_Ajouter_Modifier_TACHE"),
                      QStringLiteral("Ajouter / Modifier Tache"), false);

    TACHE = boundEditor<DbLineEdit>(this, QStringLiteral("TACHE"), &tasks, QStringLiteral("TACHE"),
                                    [](DbLineEdit* e) {
                                        // QLineEdit cuts longer text at this limit, whether typed
                                        // or set by code, so it must not be smaller than the
                                        // longest task stored.
                                        e->setMaxLength(200);
                                        e->setMinimumWidth(260);
                                    });
    const EditorButtons buttons =
        addEditorButtons(this, QStringLiteral("B_Save_TACHE"), QStringLiteral("B_Cancel_TACHE"));
    B_Save_TACHE = buttons.ok;
    B_Cancel_TACHE = buttons.cancel;

    buttons.form(this, {{QStringLiteral("Tache : "), TACHE}});

    EnterAsTab::install(this);
    TACHE->setFocus();
}

} // namespace orva
