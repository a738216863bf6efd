/*
 * Shows the payment lines of an operation in a modal dialog that holds a single grid. The
 * constructor connects the grid to the caller's data set and turns off whatever would let the user
 * edit, sort or filter. The set is neither opened nor closed here, and it stays the caller's, so
 * it must remain valid while the dialog is in use.
 */
#include "U_Paiement_Fact.h"

#include "DataGrid.h"
#include "DataSet.h"
#include "EnterAsTab.h"

#include <QVBoxLayout>

namespace orva {

TF_Paiement_Fact::TF_Paiement_Fact(data::DataSet* lines, QWidget* parent) : ChildFence(parent)
{
    setObjectName(QStringLiteral("F_Paiement_Fact"));
    setWindowTitle(QStringLiteral("F_Paiement_Fact"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    G = new DataGrid(this);
    G->setObjectName(QStringLiteral("G"));
    G->setDataSet(lines,
                  {QStringLiteral("NUM_PAIEMENT"), QStringLiteral("N_FACTURE_BL"),
                   QStringLiteral("DATEP"), QStringLiteral("REGLER"), QStringLiteral("REST")},
                  {QStringLiteral("N°"), QStringLiteral("N° FACTURE/BL"), QStringLiteral("DATE"),
                   QStringLiteral("REGLER"), QStringLiteral("RESTE")});
    // These names pair with the fields below by position: entry 2 of both lists, for instance, is
    // GDATEP and DATEP. A column added or moved in one list must be added or moved in the other
    // too, or the names shift to the wrong columns.
    const QStringList names = {QStringLiteral("GNUM_PAIEMENT"), QStringLiteral("GN_FACTURE_BL"),
                               QStringLiteral("GDATEP"), QStringLiteral("GREGLER"),
                               QStringLiteral("GREST")};
    const QStringList fields = {QStringLiteral("NUM_PAIEMENT"), QStringLiteral("N_FACTURE_BL"),
                                QStringLiteral("DATEP"), QStringLiteral("REGLER"),
                                QStringLiteral("REST")};
    for (int i = 0; i < fields.size(); ++i)
        G->setColumnName(fields.at(i), names.at(i));
    G->setReadOnly(true);
    G->setSortingEnabled(false);
    G->setFilteringEnabled(false);
    G->setFooterVisible(false);
    G->setColumnKind(QStringLiteral("NUM_PAIEMENT"), DataGrid::ColumnKind::Centered);
    G->setColumnKind(QStringLiteral("N_FACTURE_BL"), DataGrid::ColumnKind::Centered);
    G->setColumnKind(QStringLiteral("DATEP"), DataGrid::ColumnKind::Date);
    G->setColumnKind(QStringLiteral("REGLER"), DataGrid::ColumnKind::Amount);
    G->setColumnKind(QStringLiteral("REST"), DataGrid::ColumnKind::Amount);
    G->setFitColumns(true);
    G->useBlueStyles();

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addWidget(G);
    // The size is fixed, so the columns have a constant width to share: 560 less the two margins
    // of 4 leaves 552 for the grid.
    setFixedSize(560, 260);
}

} // namespace orva
