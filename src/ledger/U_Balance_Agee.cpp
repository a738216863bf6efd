/*
 * Shows what each partner of one side still owes or is owed, one amount column per age bucket,
 * with the documents behind a clicked cell listed below. B_AfficherClick copies the side and date
 * from the widgets into m_side and m_asOf, then opens the balance. The document list and the
 * printout work from those two members rather than from the widgets, so they always match the rows
 * on screen. The constructor only builds and connects; FormShow does the first reading and starts
 * the database events, which then refresh whichever lists are open.
 */
#include "U_Balance_Agee.h"

#include "DataGrid.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "EventAlerter.h"
#include "Format.h"
#include "GridFilterModel.h"
#include "Icons.h"
#include "LedgerRules.h"
#include "LedgerWidgets.h"
#include "RegisterBar.h"
#include "RegisterPrint.h"
#include "TradeTables.h"
#include "U_Data1.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;
using ledger::AgeBucket;

// The order of construction matters: the datasets come before the grids that bind to them, and the
// widgets before connectSignals, which uses their pointers. No query runs here.
TF_Balance_Agee::TF_Balance_Agee(TData1* data1, QWidget* parent) : FirstShow(parent), m_data1(data1)
{
    setObjectName(QStringLiteral("F_Balance_Agee"));
    setWindowTitle(QStringLiteral("BALANCE ÂGÉE"));

    BALANCE = new DataSet(data1->C1, this);
    BALANCE->setObjectName(QStringLiteral("BALANCE"));
    BALANCE->setSql(ledger::agedBalanceSql());
    BALANCE->setKeyFields({QStringLiteral("F_C"), QStringLiteral("CODE")});
    DOCUMENTS = new DataSet(data1->C1, this);
    DOCUMENTS->setObjectName(QStringLiteral("DOCUMENTS"));
    // DOCUMENTS gets a key but no SQL yet: its text depends on the column clicked, so
    // showDocuments sets it before each opening.
    DOCUMENTS->setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});

    Panel3 = new trade::RegisterBar(this);
    Panel3->setCaption(QStringLiteral("BALANCE ÂGÉE"));
    B_Excel = Panel3->addButton(QStringLiteral("B_Excel"), Icons::Export,
                                QStringLiteral("Transfert vers Excel"));
    B_Imprimer =
        Panel3->addButton(QStringLiteral("B_Imprimer"), Icons::Print, QStringLiteral("Imprimer"));
    RECH_BALANCE_AGEE = Panel3->addSearch(QStringLiteral("RECH_BALANCE_AGEE"));

    QWidget* choice = makeChoiceRow();
    makeBalanceGrid();
    QWidget* lower = makeDocumentsPane();
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(G_BALANCE_AGEE);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(Panel3);
    lay->addWidget(choice);
    lay->addWidget(split, 1);

    connectSignals();
}

// The side, the date the ages are counted at, and "Afficher".
QWidget* TF_Balance_Agee::makeChoiceRow()
{
    auto* choice = new QWidget(this);
    auto* row = new QHBoxLayout(choice);
    CB_SIDE = ledger::sideChooser(choice);
    DATE_BALANCE = new DbDateEdit(choice);
    DATE_BALANCE->setObjectName(QStringLiteral("DATE_BALANCE"));
    DATE_BALANCE->setDate(QDate::currentDate());
    B_Afficher = new QPushButton(QStringLiteral("Afficher"), choice);
    B_Afficher->setObjectName(QStringLiteral("B_Afficher"));
    row->addWidget(CB_SIDE);
    row->addWidget(new QLabel(QStringLiteral("Âge au"), choice));
    row->addWidget(DATE_BALANCE);
    row->addWidget(B_Afficher);
    row->addStretch(1);

    return choice;
}

// The amount columns come from ledger::ageBuckets(), which also supplies the printed columns and
// the caption shown above the documents. A bucket changed there changes in all three places, but
// the balance query has to return a field of that name.
void TF_Balance_Agee::makeBalanceGrid()
{
    G_BALANCE_AGEE = new DataGrid(this);
    G_BALANCE_AGEE->setObjectName(QStringLiteral("G_BALANCE_AGEE"));
    QStringList fields{QStringLiteral("CODE"), QStringLiteral("NOM")};
    QStringList captions{QStringLiteral("CODE"), QStringLiteral("NOM")};
    // Fields and captions are matched by position, so both lists must grow together.
    for (const AgeBucket& b : ledger::ageBuckets()) {
        fields << b.field;
        captions << b.caption;
    }
    fields << QStringLiteral("TOTAL");
    captions << QStringLiteral("TOTAL");
    G_BALANCE_AGEE->setDataSet(BALANCE, fields, captions);
    // The column name is the grid's name followed by the field: CODE becomes G_BALANCE_AGEECODE.
    for (const QString& f : fields)
        G_BALANCE_AGEE->setColumnName(f, QStringLiteral("G_BALANCE_AGEE") + f);
    G_BALANCE_AGEE->setColumnKind(QStringLiteral("CODE"), DataGrid::ColumnKind::Centered);
    G_BALANCE_AGEE->setFooter(QStringLiteral("CODE"), DataGrid::FooterKind::Count);
    // Skips CODE and NOM, leaving the buckets and TOTAL. With four buckets, for instance, the list
    // holds 7 fields and this loop covers the last 5.
    for (const QString& f : fields.mid(2)) {
        G_BALANCE_AGEE->setColumnKind(f, DataGrid::ColumnKind::Amount);
        G_BALANCE_AGEE->setFooter(f, DataGrid::FooterKind::Sum);
    }
    G_BALANCE_AGEE->setFooterVisible(true);
    G_BALANCE_AGEE->setColumnWidth(QStringLiteral("CODE"), 60);
    G_BALANCE_AGEE->setColumnWidth(QStringLiteral("NOM"), 240);
    G_BALANCE_AGEE->setRowHeight(28);
    G_BALANCE_AGEE->setHeaderHeight(30);
    G_BALANCE_AGEE->setFitColumns(true);
    G_BALANCE_AGEE->useBlueStyles();
}

// The documents behind the amount clicked.
QWidget* TF_Balance_Agee::makeDocumentsPane()
{
    auto* lower = new QWidget(this);
    auto* ll = new QVBoxLayout(lower);
    ll->setContentsMargins(0, 4, 0, 0);
    L_DOCUMENTS = new QLabel(QStringLiteral("Cliquez un montant pour voir ses documents"), lower);
    L_DOCUMENTS->setObjectName(QStringLiteral("L_DOCUMENTS"));
    G_DOCUMENTS = new DataGrid(lower);
    G_DOCUMENTS->setObjectName(QStringLiteral("G_DOCUMENTS"));
    const QStringList docFields = {"DATEP",     "FACT_BL", "N_FACTURE_BL", "AGE",
                                   "TOTAL_TTC", "REGLER",  "REST"};
    G_DOCUMENTS->setDataSet(
        DOCUMENTS, docFields,
        {"DATE", "FACT/BL", "N° FACT/BL", "ÂGE (J)", "TOTAL TTC", "REGLER", "RESTE"});
    G_DOCUMENTS->setColumnKind(QStringLiteral("DATEP"), DataGrid::ColumnKind::Date);
    for (const char* f : {"FACT_BL", "N_FACTURE_BL", "AGE"})
        G_DOCUMENTS->setColumnKind(QString::fromLatin1(f), DataGrid::ColumnKind::Centered);
    for (const char* f : {"TOTAL_TTC", "REGLER", "REST"})
        G_DOCUMENTS->setColumnKind(QString::fromLatin1(f), DataGrid::ColumnKind::Amount);
    G_DOCUMENTS->setFooter(QStringLiteral("N_FACTURE_BL"), DataGrid::FooterKind::Count);
    G_DOCUMENTS->setFooter(QStringLiteral("REST"), DataGrid::FooterKind::Sum);
    G_DOCUMENTS->setFooterVisible(true);
    G_DOCUMENTS->setFitColumns(true);
    G_DOCUMENTS->useBlueStyles();
    ll->addWidget(L_DOCUMENTS);
    ll->addWidget(G_DOCUMENTS, 1);

    return lower;
}

// Runs last in the constructor. The alerter is created and connected here but stays idle until
// FormShow starts it.
void TF_Balance_Agee::connectSignals()
{
    m_events = new data::EventAlerter(
        m_data1->C1, {QStringLiteral("EV_OPERATION"), QStringLiteral("EV_FOURNISSEUR_CLIENT")},
        this);
    connect(m_events, &data::EventAlerter::eventReceived, this, &TF_Balance_Agee::databaseChanged);
    connect(B_Afficher, &QPushButton::clicked, this, &TF_Balance_Agee::B_AfficherClick);
    // Choosing another side reads the balance at once; a new date alone has no connection here and
    // waits for "Afficher".
    connect(CB_SIDE, &QComboBox::currentIndexChanged, this, &TF_Balance_Agee::B_AfficherClick);
    connect(B_Imprimer, &QToolButton::clicked, this, &TF_Balance_Agee::B_ImprimerClick);
    connect(B_Excel, &QToolButton::clicked, this, &TF_Balance_Agee::B_ExcelClick);
    connect(RECH_BALANCE_AGEE, &QLineEdit::textChanged, G_BALANCE_AGEE, &DataGrid::setFindText);
    G_BALANCE_AGEE->watchFindBox(RECH_BALANCE_AGEE);
    connect(G_BALANCE_AGEE->view(), &QTableView::clicked, this, &TF_Balance_Agee::cellClicked);
}

// The alerter is a child, deleted only by the base class's destructor, when this class's own part
// is already gone. It is therefore stopped here, even if the form was never shown and start()
// never ran.
TF_Balance_Agee::~TF_Balance_Agee()
{
    m_events->stop();
}

// The events are started even when the first reading fails: databaseChanged skips a dataset that
// is not open.
void TF_Balance_Agee::FormShow()
{
    B_AfficherClick();
    m_events->start();
}

// An invalid date returns before anything is touched, so the rows already shown keep the side and
// date they were read with.
void TF_Balance_Agee::B_AfficherClick()
{
    if (!DATE_BALANCE->value().isValid()) {
        Dialogs::instance().message(this, QStringLiteral("Saisie la date"));
        DATE_BALANCE->setFocus();
        return;
    }
    // Both are taken at the same moment as the rows. If the date editor later moves from 31/12 to
    // 31/03 without "Afficher", a click still lists the documents aged at 31/12.
    m_side = ledger::chosenSide(CB_SIDE);
    m_asOf = DATE_BALANCE->value();
    // Both lists close: the documents belong to the previous side and date, and once closed they
    // are no longer refreshed by databaseChanged.
    BALANCE->close();
    DOCUMENTS->close();
    L_DOCUMENTS->setText(QStringLiteral("Cliquez un montant pour voir ses documents"));
    ledger::setParams(*BALANCE, ledger::agedBalanceParams(m_side, m_asOf));
    QString error;
    if (!BALANCE->open().ok(&error))
        Dialogs::instance().error(this, error);
}

// The index belongs to the view, whose rows can be sorted or filtered: its row 0 may be row 7 of
// BALANCE. Row and column are each translated before showDocuments reads the dataset.
void TF_Balance_Agee::cellClicked(const QModelIndex& index)
{
    const QModelIndex source = G_BALANCE_AGEE->viewModel()->mapToSource(index);
    showDocuments(G_BALANCE_AGEE->dataSetRow(index.row()),
                  G_BALANCE_AGEE->sourceModel()->fieldAt(source.column()));
}

// Takes a row of BALANCE, not of the view. A row out of range leaves the current list alone: with
// 12 rows, 0 to 11 are accepted.
void TF_Balance_Agee::showDocuments(int dataSetRow, const QString& field)
{
    if (dataSetRow < 0 || dataSetRow >= BALANCE->rowCount())
        return;
    // Kept when the field is no bucket, as for TOTAL, CODE or NOM.
    QString bucket = QStringLiteral("tous les âges");
    for (const AgeBucket& b : ledger::ageBuckets())
        if (b.field == field)
            bucket = b.caption;
    DOCUMENTS->close();
    // The query is chosen by the field clicked, so the dataset is closed, given its new text and
    // then its parameters, before it opens.
    DOCUMENTS->setSql(ledger::agedDocumentsSql(field));
    ledger::setParams(
        *DOCUMENTS,
        ledger::agedDocumentsParams(
            m_side, BALANCE->value(dataSetRow, tables::FournisseurClient::CODE).toInt(), m_asOf));
    // Both values go through a single arg() call, so a "%2" inside a partner's name is not taken
    // for a placeholder. The label is set before opening and names the chosen cell even if the
    // reading fails.
    L_DOCUMENTS->setText(
        QStringLiteral("Documents de %1 : %2")
            .arg(BALANCE->value(dataSetRow, tables::FournisseurClient::NOM).toString(), bucket));
    QString error;
    if (!DOCUMENTS->open().ok(&error))
        Dialogs::instance().error(this, error);
}

// Each refresh reuses the parameters of the last opening, so m_side and m_asOf still describe the
// rows.
void TF_Balance_Agee::databaseChanged()
{
    // Nothing is reported: a failed refresh keeps the figures shown.
    if (BALANCE->isOpen())
        (void)BALANCE->refresh();
    // These parameters hold the partner's code, not a row position: the list stays with its
    // partner even if the refreshed balance has moved that row.
    if (DOCUMENTS->isOpen())
        (void)DOCUMENTS->refresh();
}

// Does nothing until a balance is open. Title and subtitle come from m_side and m_asOf, whatever
// the widgets show by now.
void TF_Balance_Agee::B_ImprimerClick()
{
    if (!BALANCE->isOpen())
        return;
    using C = printing::ListColumn;
    // Widths are 14 and 56 here, then 26 for each bucket and for TOTAL: four buckets would make
    // 200 in all, and one more adds 26.
    QList<C> cols{{QStringLiteral("CODE"), QStringLiteral("CODE"), 14, C::Centered},
                  {QStringLiteral("NOM"), QStringLiteral("NOM"), 56, C::Text}};
    for (const AgeBucket& b : ledger::ageBuckets())
        cols << C{b.field, b.caption, 26, C::Amount, true};
    cols << C{QStringLiteral("TOTAL"), QStringLiteral("TOTAL"), 26, C::Amount, true};
    printing::printList(this,
                        m_side == u"C" ? QStringLiteral("BALANCE ÂGÉE DES CLIENTS")
                                       : QStringLiteral("BALANCE ÂGÉE DES FOURNISSEURS"),
                        QStringLiteral("Âge au ") + Format::date(m_asOf), BALANCE, G_BALANCE_AGEE,
                        cols, m_data1->IDENTITE);
}

void TF_Balance_Agee::B_ExcelClick()
{
    printing::exportGrid(this, Panel3->caption(), G_BALANCE_AGEE);
}

} // namespace orva
