/*
 * Runs a print from start to end: it narrows an open list, prepares a report from it, shows the
 * preview and puts the list back. The entry points for operations, lists and payments build a
 * template and hand it to printRegister, which changes the shared data set in place. Once the find
 * text has been lifted, each way out goes through restore, so the window gets its own query again.
 * Where no identity set is given, operations and lists read one for the duration of the print. The
 * grid export is separate and only drives the export form.
 */
#include "RegisterPrint.h"

#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "PreviewWindow.h"
#include "PrintFilter.h"
#include "Report.h"
#include "Templates.h"
#include "U_T_EXEL.h"

#include <memory>

namespace orva::printing {

void printRegister(QWidget* parent, data::DataSet* list, const QString& qText, DataGrid* grid,
                   report::Report& tmpl)
{
    if (!list)
        return;
    // Closing the list would drop a row being typed: it is stored first, as leaving the
    // row in the grid would; a refused store stops the print with its message.
    if (list->isEditing()) {
        QString error;
        if (!list->post().ok(&error)) {
            if (!error.isEmpty())
                Dialogs::instance().error(parent, error);
            return;
        }
    }
    // Copied before the filter's parameters are added, so that restore can bring back exactly the
    // list's own set.
    const QVariantMap ownParams = list->params();
    const PrintFilter filter =
        grid ? buildPrintFilter(grid->columnFilters(), list->fields()) : PrintFilter{};

    const QString findText = grid ? grid->findText() : QString();
    if (!findText.isEmpty())
        grid->setFindText(QString());

    // The query text and parameters go back before the reopen, and clearing first removes the PF
    // parameters of the filter. The find text returns last, after the reopen has been tried, so it
    // acts on the restored list.
    auto restore = [&] {
        list->close();
        list->setSql(qText);
        list->clearParams();
        for (auto it = ownParams.cbegin(); it != ownParams.cend(); ++it)
            list->setParam(it.key(), it.value());
        QString error;
        if (!list->open().ok(&error))
            Dialogs::instance().error(parent, error);
        else
            list->first();
        if (!findText.isEmpty())
            grid->setFindText(findText);
    };

    QString error;
    if (!filter.isEmpty()) {
        list->close();
        // The condition is appended with "and", so qText must end where a WHERE clause can be
        // continued. Text such as "... where F_C=:F" becomes "... where F_C=:F and (CODE IN
        // (:PF1_1))".
        list->setSql(qText + QStringLiteral(" and ") + filter.condition);
        for (auto it = filter.params.cbegin(); it != filter.params.cend(); ++it)
            list->setParam(it.key(), it.value());
        if (!list->open().ok(&error)) {
            Dialogs::instance().error(parent, error);
            restore();
            return;
        }
    }

    report::PreparedReport prepared;
    if (!tmpl.prepare(&prepared, &error)) {
        Dialogs::instance().error(parent, error);
        restore();
        return;
    }
    {
        // The inner block destroys the preview before restore() runs. Until then the list stays
        // filtered, because a new page layout makes the preview read it again.
        report::PreviewWindow preview(prepared, parent);
        preview.setReprepare(
            [&tmpl](const QPageLayout& layout, report::PreparedReport* out, QString* err) {
                // The new layout applies to this preparation only. The template gets its former
                // layout back whether or not prepare succeeds.
                const QPageLayout before = tmpl.layout;
                tmpl.layout = layout;
                const bool ok = tmpl.prepare(out, err);
                tmpl.layout = before;
                return ok;
            });
        preview.exec();
    }
    restore();
}

} // namespace orva::printing

namespace orva::printing {

namespace {
/// The identity set for a print: the one given, else the row read on the list's connection
/// for this print (kept in `own`); null after a refusal, which has been shown.
data::DataSet* identityFor(QWidget* window, data::DataSet* list, data::DataSet* identite,
                           std::unique_ptr<data::DataSet>* own)
{
    // A set supplied by the caller stays the caller's. Otherwise `own` holds the new one, and the
    // returned pointer is valid only while `own` lives.
    if (identite)
        return identite;
    *own = std::make_unique<data::DataSet>(list->connection());
    (*own)->setSql(QStringLiteral("select A.*\nfrom IDENTITE AS A"));
    QString error;
    if (!(*own)->open().ok(&error)) {
        Dialogs::instance().error(window, error);
        return nullptr;
    }
    return own->get();
}
} // namespace

void printOperations(QWidget* window, data::DataSet* OPERATION, const QString& Q,
                     DataGrid* G_OPERATION, data::DataSet* identite)
{
    // Tested before identityFor, which uses the list's connection when no identity set is given.
    if (!OPERATION)
        return;
    // Declared before the template, so it is destroyed after it; the template refers to this data
    // set.
    std::unique_ptr<data::DataSet> own;
    identite = identityFor(window, OPERATION, identite, &own);
    if (!identite)
        return;
    auto tmpl = R_OPERATION(identite, OPERATION);
    printRegister(window, OPERATION, Q, G_OPERATION, *tmpl);
}

void printList(QWidget* window, const QString& title, const QString& subtitle, data::DataSet* list,
               DataGrid* grid, const QList<ListColumn>& columns, data::DataSet* identite)
{
    if (!list || !list->isOpen())
        return;
    std::unique_ptr<data::DataSet> own;
    identite = identityFor(window, list, identite, &own);
    if (!identite)
        return;
    auto tmpl = R_LISTE(title, subtitle, identite, list, columns);
    // The list's present text serves as the pristine query, so it must not already hold a print
    // filter.
    printRegister(window, list, list->sql(), grid, *tmpl);
}

void printPayments(QWidget* window, data::DataSet* LISTE_PAIEMENT, const QString& Q,
                   DataGrid* G_Liste_paiement, data::DataSet* LISTE_PAIEMENT_LIG,
                   data::DataSet* identite)
{
    if (!LISTE_PAIEMENT)
        return;
    // The identity set is passed on as given, with no fallback read as in printOperations.
    auto tmpl = R_LISTE_PAIEMENT(LISTE_PAIEMENT, identite, LISTE_PAIEMENT_LIG);
    printRegister(window, LISTE_PAIEMENT, Q, G_Liste_paiement, *tmpl);
}

void exportGrid(QWidget* window, const QString& heading, DataGrid* grid,
                const QList<SheetHeading>& lines)
{
    TF_T_EXEL form(window);
    form.sam_ExportGridToXLSX(heading, grid, lines);
}

} // namespace orva::printing
