/*
 * Runs the partner list of one side: it builds the set, the button bar and the grid, joins them
 * through the shared register helpers, and handles adding, modifying and deleting. Adding and
 * modifying first put the current row into append or edit state, then run the editor on it and
 * read the list again. Deleting looks for operations of the partner before asking for confirmation
 * and once more with the delete itself. Database events on partners or operations end in a refresh
 * request on the same set.
 */
#include "U_FOURNISSEUR_CLIENT.h"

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
#include "U_Ajouter_Modifier_F_C.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;

TF_FOURNISSEUR_CLIENT::TF_FOURNISSEUR_CLIENT(data::Connection* c, QWidget* parent)
    : TF_FOURNISSEUR_CLIENT(c, QString(), parent)
{
}

TF_FOURNISSEUR_CLIENT::TF_FOURNISSEUR_CLIENT(data::Connection* c, const QString& caption,
                                             QWidget* parent)
    : SideRegister(c, caption, parent)
{
    setObjectName(QStringLiteral("F_FOURNISSEUR_CLIENT"));
    setWindowTitle(QStringLiteral("FOURNISSEUR / CLIENT"));

    FOURNISSEUR_CLIENT = trade::partnerList(c, this);
    // A number taken meanwhile by another station gives way to the next free one.
    numberNewRows(this, *FOURNISSEUR_CLIENT, QStringLiteral("CODE"),
                  [this] { return trade::nextPartnerCode(m_conn, S1); });

    Panel3 = new trade::RegisterBar(this);
    const trade::RegisterBar::EditButtons edit =
        Panel3->addEditButtons(QStringLiteral("FOURNISSEUR_CLIENT"));
    edit.assignTo(B_Ajoutter_FOURNISSEUR_CLIENT, B_Modifier_FOURNISSEUR_CLIENT,
                  B_Suppriner_FOURNISSEUR_CLIENT);
    B_Excel = Panel3->addButton(QStringLiteral("B_Excel"), Icons::Export,
                                QStringLiteral("Transfert vers Excel"));
    RECH_FOURNISSEUR_CLIENT = Panel3->addSearch(QStringLiteral("RECH_FOURNISSEUR_CLIENT"));

    // The first two lists pair columns with captions by position, so they must stay the same
    // length: E_MAIL, the seventh column, is headed EMAIL.
    G_FOURNISSEUR_CLIENT = trade::registerGrid(
        this, QStringLiteral("G_FOURNISSEUR_CLIENT"), FOURNISSEUR_CLIENT,
        {{"CODE", "NOM", "MOBILE", "TEL", "ADRESSE", "VILLE", "E_MAIL", "ACTIVITE", "SOLDE"},
         {"CODE", "NOM", "MOBILE", "TEL", "ADRESSE", "VILLE", "EMAIL", "ACTIVITE", "SOLDE"},
         {"CODE", "MOBILE", "TEL"},
         {{"CODE", 60}, {"NOM", 230}, {"ADRESSE", 200}, {"E_MAIL", 170}}});
    G_FOURNISSEUR_CLIENT->setColumnKind(QStringLiteral("SOLDE"), DataGrid::ColumnKind::Amount);
    G_FOURNISSEUR_CLIENT->setFooter(QStringLiteral("CODE"), DataGrid::FooterKind::Count);
    G_FOURNISSEUR_CLIENT->setFooter(QStringLiteral("SOLDE"), DataGrid::FooterKind::Sum);

    setList(FOURNISSEUR_CLIENT, G_FOURNISSEUR_CLIENT);
    // The handlers are taken by position: add, modify, delete, export.
    trade::setUpRegister(this, Panel3, edit, B_Excel, G_FOURNISSEUR_CLIENT, RECH_FOURNISSEUR_CLIENT,
                         {[this] { B_Ajoutter_FOURNISSEUR_CLIENTClick(); },
                          [this] { B_Modifier_FOURNISSEUR_CLIENTClick(); },
                          [this] { B_Suppriner_FOURNISSEUR_CLIENTClick(); },
                          [this] { B_ExcelClick(); }});
    // Both tables are watched because a balance changes with an operation even when the partner's
    // own row does not.
    trade::watchTradeTables(this, c, &EV_FOURNISSEUR_CLIENT, &EV_OPERATION,
                            [this] { EV_FOURNISSEUR_CLIENTEvent(); });
}

void TF_FOURNISSEUR_CLIENT::refreshList()
{
    // The balances are computed by the database: read them again after a change.
    QString error;
    // Here a failure is reported, unlike after a database event, because the user has just acted
    // and expects to see the result.
    if (!FOURNISSEUR_CLIENT->refresh().ok(&error))
        Dialogs::instance().error(this, error);
}

// The caller must already have appended a row or put the current one in edit, since the editors
// are bound to that row.
void TF_FOURNISSEUR_CLIENT::runEditor()
{
    TF_Ajouter_Modifier_F_C editor(FOURNISSEUR_CLIENT, this);
    runEditorUntilStored(editor, *FOURNISSEUR_CLIENT, {}, [&] {
        QHash<QString, QWidget*> controls;
        // Going through the set's own fields keeps the map in step with the query. Columns without
        // an editor, such as CODE and SOLDE, give null and are skipped.
        for (const QString& f : FOURNISSEUR_CLIENT->fieldNames())
            if (QWidget* w = editor.field(f))
                controls.insert(f, w);
        return controls;
    });
}

void TF_FOURNISSEUR_CLIENT::B_Ajoutter_FOURNISSEUR_CLIENTClick()
{
    // When no row could be appended, the editor is not opened and the list is not read again.
    if (!FOURNISSEUR_CLIENT->isOpen() ||
        !trade::appendNumbered(
            this, FOURNISSEUR_CLIENT, [this] { return trade::nextPartnerCode(m_conn, S1); },
            [this](int code) { return trade::newPartnerRow(S1, code); }))
        return;
    runEditor();
    refreshList();
}

void TF_FOURNISSEUR_CLIENT::B_Modifier_FOURNISSEUR_CLIENTClick()
{
    if (!FOURNISSEUR_CLIENT->isOpen() || FOURNISSEUR_CLIENT->currentRow() < 0)
        return;
    // The row has to be in edit before the editor runs, as its fields write to it.
    FOURNISSEUR_CLIENT->edit();
    runEditor();
    refreshList();
}

void TF_FOURNISSEUR_CLIENT::B_Suppriner_FOURNISSEUR_CLIENTClick()
{
    if (!FOURNISSEUR_CLIENT->isOpen() || FOURNISSEUR_CLIENT->isEmpty())
        return;
    bool has = false;
    QString error;
    // The name is read now because the current row may be another one after the delete. The
    // refusal text is also built early, since both the first check and the check made with the
    // delete use it.
    const QString name = FOURNISSEUR_CLIENT->value(tables::FournisseurClient::NOM).toString();
    // A partner with documents stays; the clerk is told why nothing happened.
    const QString kept =
        (S1 == u"C" ? QStringLiteral("Le client « %1 » ne peut pas être supprimé : il a des "
                                     "documents de vente enregistrés.")
                    : QStringLiteral("Le fournisseur « %1 » ne peut pas être supprimé : il a des "
                                     "documents d'achat enregistrés."))
            .arg(name);
    // The return value says only whether the query ran; the answer is in has, which counts only on
    // success.
    if (!trade::partnerHasOperations(
            m_conn, S1, FOURNISSEUR_CLIENT->value(tables::FournisseurClient::CODE), &has, &error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    if (has) {
        Dialogs::instance().message(this, kept);
        return;
    }
    if (!confirmDeletionTwice(this, name))
        return;
    // Checked again with the delete: an operation may have been added meanwhile.
    const auto deleted = trade::deletePartner(*FOURNISSEUR_CLIENT);
    // There are four outcomes. A failure with a text is shown, as a plain message for a conflict
    // and as an error otherwise, and the list is read again. A failure without a text stays
    // silent. A success holding true means operations were found and the partner was kept; a
    // success holding false means it is gone.
    if (!deleted && !deleted.message().isEmpty()) {
        if (deleted.kind() == Failure::Conflict)
            Dialogs::instance().message(this, deleted.message());
        else
            Dialogs::instance().error(this, deleted.message());
        (void)FOURNISSEUR_CLIENT->refresh(); // shows what is stored now; a failed read keeps rows
    } else if (deleted && *deleted) {
        Dialogs::instance().message(this, kept);
    }
}

void TF_FOURNISSEUR_CLIENT::EV_FOURNISSEUR_CLIENTEvent()
{
    // A refresh during an open editor waits in the set until the editor's row is stored or
    // dropped. Nothing is reported: a failed refresh keeps the rows shown.
    if (FOURNISSEUR_CLIENT->isOpen())
        FOURNISSEUR_CLIENT->requestRefresh();
}

} // namespace orva
