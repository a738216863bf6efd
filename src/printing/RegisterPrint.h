#pragma once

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
void printRegister(QWidget* parent, data::DataSet* list, const QString& qText,
                   DataGrid* grid, report::Report& tmpl);

} // namespace orva::printing
