#pragma once

#include "DataGrid.h"

#include <QVariantMap>

namespace orva::data {
struct FieldInfo;
}

namespace orva::printing {

/// A grid's column filter as a condition over the list query's columns. The values the user
/// picked are only ever bound as parameters; the text holds column names and placeholders.
struct PrintFilter {
    QString condition;  ///< empty when nothing is filtered
    QVariantMap params; ///< placeholder name (without ':') -> value
    bool isEmpty() const { return condition.isEmpty(); }
};

/// The sub-select that stands for the partner name of a list row aliased A.
inline constexpr const char* kNomSubSelect =
    "(select NOM from FOURNISSEUR_CLIENT AS B WHERE B.F_C=A.F_C AND B.CODE=A.CODE)";

/// Builds the print filter from the active column filters, given the list's fields. Filters
/// on fields the list does not fetch from the database (calculated fields) are left out;
/// `NOM` becomes its sub-select. Placeholders are named PF<filter>_<value>.
PrintFilter buildPrintFilter(const QList<DataGrid::ColumnFilter>& filters,
                             const QList<data::FieldInfo>& fields);

} // namespace orva::printing
