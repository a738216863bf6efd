/*
 * Builds a dialog that lists one partner's unsettled operations and lets the user tick some of
 * them, with footers totalling what is open and what is ticked. A tick goes into the row's
 * SELECT1, OPERATION reports the change, and the handler posts it straight away or reverts it.
 * Closing the window by either route runs the same handler again for a tick still being edited.
 * The constructor neither binds the query's two parameters nor opens the dataset; both are left to
 * whoever creates the dialog.
 */
#include "U_select_fact.h"

#include "DataGrid.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "WindowKit.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;

TF_select_fact::TF_select_fact(data::Connection* connection, QWidget* parent) : ChildFence(parent)
{
    setObjectName(QStringLiteral("F_select_fact"));
    setWindowTitle(QStringLiteral("Select Facture"));
    // CustomizeWindowHint drops the default title bar buttons, so the close button has to be asked
    // for by name.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    resize(820, 460);

    // The abs() in the query keeps negative remainders as well: a REST of -12 is listed like one
    // of 12, while 0.00004 is left out.
    OPERATION = new DataSet(connection, this);
    OPERATION->setObjectName(QStringLiteral("OPERATION"));
    // A remainder below half a ten-thousandth is a settled invoice, not an open one.
    OPERATION->setSql(QStringLiteral("select *\nfrom\nOPERATION\nwhere\nF_C=:F_C1\nand CODE=:f1\n"
                                     "and abs(REST)>=0.00005"));
    OPERATION->setUpdateTable(QStringLiteral("OPERATION"));
    OPERATION->setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
    // OPERATIONCalcFields: the ticked rows' remaining amount, empty for the others.
    OPERATION->addCalculatedField(QStringLiteral("SOMME_SELECT"), QMetaType::Double,
                                  [](const DataSet::RowView& r) {
                                      // A ticked row with REST 100 gives 100 and an unticked one
                                      // with REST 40 gives a null, so the footers read 140 under
                                      // REST and 100 under SOMME_SELECT. A null SELECT1 converts
                                      // to 0 and counts as unticked.
                                      return r[QStringLiteral("SELECT1")].toInt() == 1
                                                 ? QVariant(r[QStringLiteral("REST")].toDouble())
                                                 : QVariant(QMetaType(QMetaType::Double));
                                  });
    // A tick is stored at once, so the calculated total and the footers follow it.
    connect(OPERATION, &DataSet::rowChanged, this, &TF_select_fact::G_ACHATselect1PropertiesChange);

    G_OPERATION = new DataGrid(this);
    G_OPERATION->setObjectName(QStringLiteral("G_OPERATION"));
    G_OPERATION->setDataSet(
        OPERATION,
        {QStringLiteral("FACT_BL"), QStringLiteral("DATEP"), QStringLiteral("N_FACTURE_BL"),
         QStringLiteral("REST"), QStringLiteral("SELECT1"), QStringLiteral("SOMME_SELECT")},
        {QStringLiteral("FACT / BL"), QStringLiteral("DATE"), QStringLiteral("NUMERO"),
         QStringLiteral("MONTANT"), QStringLiteral("SELECT"), QStringLiteral("SOMME SELECT")});
    // Column names do not simply repeat the field names: REST goes under G_OPERATIONNet_A_Payer,
    // so a lookup by column name must use this table's spelling.
    const QList<QPair<QString, QString>> names = {
        {QStringLiteral("FACT_BL"), QStringLiteral("G_OPERATIONFact_BL")},
        {QStringLiteral("DATEP"), QStringLiteral("G_OPERATIONdatep")},
        {QStringLiteral("N_FACTURE_BL"), QStringLiteral("G_OPERATIONN_Facture_BL")},
        {QStringLiteral("REST"), QStringLiteral("G_OPERATIONNet_A_Payer")},
        {QStringLiteral("SELECT1"), QStringLiteral("G_OPERATIONselect1")},
        {QStringLiteral("SOMME_SELECT"), QStringLiteral("G_OPERATIONSomme_select")}};
    for (const auto& n : names)
        G_OPERATION->setColumnName(n.first, n.second);
    G_OPERATION->useBlueStyles();
    G_OPERATION->setColumnKind(QStringLiteral("DATEP"), DataGrid::ColumnKind::Date);
    G_OPERATION->setColumnKind(QStringLiteral("REST"), DataGrid::ColumnKind::Amount);
    G_OPERATION->setColumnKind(QStringLiteral("SOMME_SELECT"), DataGrid::ColumnKind::Amount);
    G_OPERATION->setColumnKind(QStringLiteral("SELECT1"), DataGrid::ColumnKind::CheckBox);
    G_OPERATION->setReadOnly(false);
    G_OPERATION->setColumnEditable(QStringLiteral("SELECT1"), true);
    G_OPERATION->setFooter(QStringLiteral("REST"), DataGrid::FooterKind::Sum);
    G_OPERATION->setFooter(QStringLiteral("SOMME_SELECT"), DataGrid::FooterKind::Sum);
    G_OPERATION->setFooterVisible(true);
    G_OPERATION->setFitColumns(true);

    const EditorButtons buttons =
        addEditorButtons(this, QStringLiteral("Sauvgarder"), QStringLiteral("Anuller"));
    Sauvgarder = buttons.ok;
    Anuller = buttons.cancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(G_OPERATION, 1);
    layout->addLayout(buttons.rightAligned());
}

// The row counts in the grid's source model and the column is found by field name, so the display
// order of the columns does not matter. It writes 1 or 0 because the calculated total tests
// SELECT1 against 1.
bool TF_select_fact::setTicked(int row, bool on)
{
    data::DataSetModel* m = G_OPERATION->sourceModel();
    const int col = m->columnOf(QStringLiteral("SELECT1"));
    return m->setData(m->index(row, col), on ? 1 : 0, Qt::EditRole);
}

// The isEditing() test comes first so that a call with no edit pending, from the signal or from
// closing, posts nothing.
void TF_select_fact::G_ACHATselect1PropertiesChange()
{
    // The picker shows no message; a tick the database refused goes back to what is stored.
    if (OPERATION->isEditing() && !OPERATION->post())
        OPERATION->cancel();
}

void TF_select_fact::FormClose()
{
    G_ACHATselect1PropertiesChange(); // the last tick is stored as the others
}

void TF_select_fact::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

// The result is not looked at: a pending tick is stored on rejection as on acceptance, in line
// with the earlier ticks, which were posted as they were made.
void TF_select_fact::done(int result)
{
    FormClose();
    QDialog::done(result);
}

} // namespace orva
