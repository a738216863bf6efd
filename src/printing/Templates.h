#pragma once

#include "Report.h"

#include <memory>

namespace orva::data {
class DataSet;
}

namespace orva::printing {

/// Statement of a side's operations, "SITUATION FACT/BL": the identity header, the column
/// header once, one row per operation of `operations` in its order, the three sums, and
/// "Page N/M" at the foot of every page. Sources: B_IDENTITE, B_OPERATION.
std::unique_ptr<report::Report> R_OPERATION(data::DataSet* identite, data::DataSet* operations);

/// List of payments, "LISTE DES PAIEMENTS": each payment of `payments` followed by its
/// lines (`lines` must follow the payment row as it moves), the sum of the payment amounts.
/// Sources: B_LISTE_PAIEMENT, B_IDENTITE, B_LISTE_PAIEMENT_LIG.
std::unique_ptr<report::Report> R_LISTE_PAIEMENT(data::DataSet* payments, data::DataSet* identite,
                                                 data::DataSet* lines);

/// A column of a list printed by R_LISTE.
struct ListColumn {
    enum Kind { Text, Centered, Date, Amount };
    QString field;
    QString caption;
    double width = 20; ///< mm; the columns together fit 200 mm
    Kind kind = Text;
    bool sum = false; ///< summed under the last row
};

/// A list on A4 portrait: the identity header with `title` and `subtitle` (empty for none),
/// the column header once, one row per row of `list` in its order, the sums of the summed
/// columns, and "Page N/M" at the foot of every page. Sources: B_IDENTITE, B_LISTE.
std::unique_ptr<report::Report> R_LISTE(const QString& title, const QString& subtitle,
                                        data::DataSet* identite, data::DataSet* list,
                                        const QList<ListColumn>& columns);

} // namespace orva::printing
