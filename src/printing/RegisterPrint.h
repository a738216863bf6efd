#pragma once

#include "Templates.h"
#include "U_T_EXEL.h"

#include <QString>

class QWidget;

namespace orva {
class DataGrid;
namespace data {
class DataSet;
}
namespace report {
class Report;
}
} // namespace orva

namespace orva::printing {

/// Prints a register's list through a template: the grid's column filter narrows the list
/// (values bound as parameters), the report is prepared from it and shown in the modal
/// preview, and the list is always put back to `qText` (the pristine query) and reopened,
/// also when the database refused the filtered query. Errors are shown to the user. The
/// grid's find text is lifted while the report reads the list (the search never narrows a
/// print, and the grid would otherwise pull the list back onto the rows it shows).
void printRegister(QWidget* parent, data::DataSet* list, const QString& qText, DataGrid* grid,
                   report::Report& tmpl);

} // namespace orva::printing

namespace orva::printing {

/// "Imprimer" of an operations register: its list, pristine text and grid through
/// R_OPERATION. `identite` is the data module's identity set; when null, the identity row
/// is read on the list's connection for this print.
void printOperations(QWidget* window, data::DataSet* OPERATION, const QString& Q,
                     DataGrid* G_OPERATION, data::DataSet* identite = nullptr);

/// "Imprimer" of the payments window: its list, pristine text, grid and payment lines (a
/// detail of the list) through R_LISTE_PAIEMENT.
void printPayments(QWidget* window, data::DataSet* LISTE_PAIEMENT, const QString& Q,
                   DataGrid* G_Liste_paiement, data::DataSet* LISTE_PAIEMENT_LIG,
                   data::DataSet* identite);

/// "Imprimer" of a list window: the list (its text ending with a WHERE clause) through
/// R_LISTE on A4 portrait, narrowed by the grid's column filter like a register.
void printList(QWidget* window, const QString& title, const QString& subtitle, data::DataSet* list,
               DataGrid* grid, const QList<ListColumn>& columns, data::DataSet* identite = nullptr);

/// "Transfert vers Excel" of any register: the export form owned by the window, the
/// heading text as suggested name, the grid as shown under the `lines` given.
void exportGrid(QWidget* window, const QString& heading, DataGrid* grid,
                const QList<SheetHeading>& lines = {});

} // namespace orva::printing
