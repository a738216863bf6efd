/*
 * Runs the operation list of one side, with adding, modifying, deleting and printing. Adding and
 * modifying prepare an editor with the side's label, partner list and confirmation check, then run
 * it on the set's current row until that row is stored or given up. Each store passes through
 * OPERATIONBeforePost(), which repeats the duplicate check and computes REST. Modifying and
 * deleting first read the operation's payment lines through openLines(), because payments lock
 * some of its fields and stop its deletion.
 */
#include "U_Operation.h"

#include "ConflictMarks.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "EventAlerter.h"
#include "Icons.h"
#include "PageControl.h"
#include "RegisterBar.h"
#include "RegisterKit.h"
#include "RegisterPrint.h"
#include "TradeRules.h"
#include "TradeSets.h"
#include "TradeTables.h"
#include "U_Ajouter_Modifier_Operation.h"
#include "U_Paiement_Fact.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;

TF_Operation::TF_Operation(data::Connection* c, QWidget* parent)
    : TF_Operation(c, QString(), parent)
{
}

TF_Operation::TF_Operation(data::Connection* c, const QString& caption, QWidget* parent)
    : SideRegister(c, caption, parent)
{
    setObjectName(QStringLiteral("F_Operation"));
    setWindowTitle(QStringLiteral("Operation"));

    Q = trade::operationListSql();
    OPERATION = trade::operationList(c, this);
    // The hook sits on the set and not in the editor, so a post started from elsewhere goes
    // through the same check and gets the same REST.
    OPERATION->setBeforePost([this](DataSet& ds) { return OPERATIONBeforePost(ds); });
    numberNewRows(this, *OPERATION, QStringLiteral("NUM"),
                  [this] { return trade::nextOperationNum(m_conn, S1); });

    LISTE_PAIEMENT_LIG = trade::operationPaymentLines(c, this);

    Panel3 = new trade::RegisterBar(this);
    const trade::RegisterBar::EditButtons edit =
        Panel3->addEditButtons(QStringLiteral("OPERATION"));
    edit.assignTo(B_Ajoutter_OPERATION, B_Modifier_OPERATION, B_Suppriner_OPERATION);
    B_Excel = Panel3->addButton(QStringLiteral("B_Excel"), Icons::Export,
                                QStringLiteral("Transfert vers Excel"));
    B_Imprimer_OPERATION = Panel3->addButton(QStringLiteral("B_Imprimer_OPERATION"), Icons::Print,
                                             QStringLiteral("Imprimer"));
    RECH_OPERATION = Panel3->addSearch(QStringLiteral("RECH_OPERATION"));

    // Columns and captions pair by position, twelve of each: N_FACTURE_BL, the third column, is
    // headed NUMERO, and REST, the last, RESTE. A column added to one list needs its caption at
    // the same place in the other.
    G_OPERATION =
        trade::registerGrid(this, QStringLiteral("G_OPERATION"), OPERATION,
                            {{"NOM", "FACT_BL", "N_FACTURE_BL", "DATEP", "MOD_REG", "TOTAL_HT",
                              "TOTAL_TVA", "TIMBRE", "REMISE", "TOTAL_TTC", "REGLER", "REST"},
                             {"NOM", "FACT/BL", "NUMERO", "DATE", "MOD. REG.", "TOTAL HT",
                              "TOTAL TVA", "TIMBRE", "REMISE", "TOTAL TTC", "REGLÉ", "RESTE"},
                             {"FACT_BL", "N_FACTURE_BL", "MOD_REG"},
                             {{"NOM", 220}, {"FACT_BL", 80}, {"TIMBRE", 80}, {"REMISE", 80}}});
    G_OPERATION->setColumnKind(QStringLiteral("DATEP"), DataGrid::ColumnKind::Date);
    G_OPERATION->setFooter(QStringLiteral("NOM"), DataGrid::FooterKind::Count);
    for (const char* f :
         {"TOTAL_HT", "TOTAL_TVA", "TIMBRE", "REMISE", "TOTAL_TTC", "REGLER", "REST"}) {
        G_OPERATION->setColumnKind(QString::fromLatin1(f), DataGrid::ColumnKind::Amount);
        G_OPERATION->setFooter(QString::fromLatin1(f), DataGrid::FooterKind::Sum);
    }
    G_OPERATION->setBold(true);

    setList(OPERATION, G_OPERATION);
    trade::setUpRegister(this, Panel3, edit, B_Excel, G_OPERATION, RECH_OPERATION,
                         {[this] { B_Ajoutter_OPERATIONClick(); },
                          [this] { B_Modifier_OPERATIONClick(); },
                          [this] { B_Suppriner_OPERATIONClick(); }, [this] { B_ExcelClick(); }});
    // Partner changes matter here too, because NOM is read from the partner's row.
    trade::watchTradeTables(this, c, &EV_FOURNISSEUR_CLIENT, &EV_OPERATION,
                            [this] { EV_OPERATIONEvent(); });
    connect(B_Imprimer_OPERATION, &QToolButton::clicked, this,
            [this] { B_Imprimer_OPERATIONClick(); });
}

void TF_Operation::B_Imprimer_OPERATIONClick()
{
    printing::printOperations(this, OPERATION, Q, G_OPERATION);
}

// Returns true only when the query ran and found no duplicate. A failed query counts as a refusal,
// so a number that could not be checked is not accepted. The messages open over the given parent:
// the editor on "OK", the register right before a post.
bool TF_Operation::checkDuplicate(QWidget* parent)
{
    bool dup = false;
    QString error;
    if (!trade::isDuplicateDocument(m_conn, OPERATION->value(tables::Operation::F_C).toString(),
                                    OPERATION->value(tables::Operation::CODE),
                                    OPERATION->value(tables::Operation::N_FACTURE_BL).toString(),
                                    OPERATION->value(tables::Operation::NUM), &dup, &error)) {
        Dialogs::instance().error(parent, error);
        return false;
    }
    if (dup) {
        Dialogs::instance().message(parent, QStringLiteral("N° Facture Existe"));
        return false;
    }
    return true;
}

bool TF_Operation::OPERATIONBeforePost(DataSet& ds)
{
    // Checked again here, right before writing: the number may have been taken since "OK".
    if (!checkDuplicate(this))
        return false;
    // REST is worked out again at each post from the total and the settled amount in the row, so a
    // changed total is not stored with its old remainder. A null amount counts as 0: a total of
    // 1000 with no REGLER is computed as 1000 against 0.
    const auto rest = ds.setValue(
        tables::Operation::REST, trade::remaining(ds.value(tables::Operation::TOTAL_TTC).toDouble(),
                                                  ds.value(tables::Operation::REGLER).toDouble()));
    // A wrong remainder must never be stored: the rule abandons, and says why.
    if (!rest)
        Dialogs::instance().error(this, rest.message());
    return rest.ok();
}

// Must run before the editor is shown, because showing it opens the partner list with the F_C1 set
// here.
void TF_Operation::prepareEditor(TF_Ajouter_Modifier_Operation& editor, bool modifying)
{
    editor.FF->setText(trade::partnerLabel(S1));
    editor.FOURNISSEUR_CLIENT->setParam(QStringLiteral("F_C1"), S1);
    // The check holds the editor by reference. That works because the editor itself keeps the
    // check, so the check does not outlive it.
    editor.setConfirmCheck([this, &editor, modifying] {
        if (!checkDuplicate(&editor)) {
            editor.N_FACTURE->setFocus();
            return false;
        }
        // The new total is compared with what is already settled only when modifying; for an added
        // operation the refusal stays empty and the step passes. The focus goes to HT because the
        // total cannot be typed in.
        const QString refusal = modifying
                                    ? trade::totalBelowSettled(
                                          OPERATION->value(tables::Operation::TOTAL_TTC).toDouble(),
                                          OPERATION->value(tables::Operation::REGLER).toDouble())
                                    : QString();
        if (!refusal.isEmpty()) {
            Dialogs::instance().message(&editor, refusal);
            editor.HT->setFocus();
            return false;
        }
        return true;
    });
}

void TF_Operation::runEditor(TF_Ajouter_Modifier_Operation& editor)
{
    runEditorUntilStored(editor, *OPERATION, {}, [&] { return editor.controlsByField(); });
}

void TF_Operation::B_Ajoutter_OPERATIONClick()
{
    if (!OPERATION->isOpen())
        return;
    // The editor is made before the row exists, so it relies on its bindings following the set to
    // the appended row. If the append fails, the editor is dropped without having been shown.
    TF_Ajouter_Modifier_Operation editor(OPERATION, this);
    if (!trade::appendNumbered(
            this, OPERATION, [this] { return trade::nextOperationNum(m_conn, S1); },
            [this](int num) { return trade::newOperationRow(S1, num); }))
        return;
    prepareEditor(editor, false);
    runEditor(editor);
}

// Reads the payment lines of the current operation, which must therefore exist. The set is closed
// first so that the next open runs with the new F_C and NUM rather than keeping the lines of the
// operation looked at before. Callers close it again when they are done.
bool TF_Operation::openLines(QString* error)
{
    LISTE_PAIEMENT_LIG->close();
    LISTE_PAIEMENT_LIG->setParam(QStringLiteral("F_C"), OPERATION->value(tables::Operation::F_C));
    LISTE_PAIEMENT_LIG->setParam(QStringLiteral("NUM"), OPERATION->value(tables::Operation::NUM));
    return LISTE_PAIEMENT_LIG->open().ok(error);
}

void TF_Operation::B_Modifier_OPERATIONClick()
{
    if (!OPERATION->isOpen() || OPERATION->currentRow() < 0)
        return;
    TF_Ajouter_Modifier_Operation editor(OPERATION, this);
    QString error;
    if (!openLines(&error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    if (LISTE_PAIEMENT_LIG->rowCount() > 0) {
        // An operation attached to payments keeps its partner, its number and its date:
        // the payment lines find it by all three.
        editor.L_FOURNISSEUR_CLIENT->setEnabled(false);
        editor.N_FACTURE->setEnabled(false);
        editor.DATE1->setEnabled(false);
    }
    // Only the number of lines was needed, so the set is closed before the editor opens.
    LISTE_PAIEMENT_LIG->close();
    // The row goes into edit only after the lines were read, so a failed read returns with the row
    // untouched.
    OPERATION->edit();
    prepareEditor(editor, true);
    runEditor(editor);
}

void TF_Operation::B_Suppriner_OPERATIONClick()
{
    if (!OPERATION->isOpen() || OPERATION->isEmpty())
        return;
    QString error;
    if (!openLines(&error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    // An operation with payments is not deleted; its lines are shown instead, so the user sees
    // what holds it. The dialog works on this same set, which is why it is closed only after
    // exec() has returned.
    if (LISTE_PAIEMENT_LIG->rowCount() > 0) {
        TF_Paiement_Fact lines(LISTE_PAIEMENT_LIG, this);
        lines.exec();
        LISTE_PAIEMENT_LIG->close();
        return;
    }
    LISTE_PAIEMENT_LIG->close();
    // Reached only when no payment line was found. The document number is passed along for the
    // confirmation.
    deleteAfterConfirmation(this, *OPERATION,
                            OPERATION->value(tables::Operation::N_FACTURE_BL).toString());
}

void TF_Operation::EV_OPERATIONEvent()
{
    // While the editor holds a row the set keeps the refresh until that row is stored or
    // dropped, so nothing typed is saved early or lost.
    // Nothing is reported: a failed refresh keeps the rows shown.
    if (OPERATION->isOpen())
        OPERATION->requestRefresh();
}

} // namespace orva
