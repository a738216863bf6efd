/*
 * Shows one partner's account between two dates: the balance carried in, the rows with their
 * running balance, and the closing balance. The side chosen fills the partner list; "Afficher"
 * checks the choices, copies them into members and calls load, which reads the totals first
 * because the rows' query needs the opening balance. Database events run the same load again with
 * those members. Printing and export use them too, so a choice being changed in the widgets does
 * not affect the statement on screen.
 */
#include "U_Releve.h"

#include "DataGrid.h"
#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "EventAlerter.h"
#include "Format.h"
#include "Icons.h"
#include "LedgerWidgets.h"
#include "RegisterBar.h"
#include "RegisterPrint.h"
#include "U_Data1.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;

namespace {
// QWidget::font() gives read-only access, so the font is copied, made bold and set back on the
// label.
QLabel* boldLabel(const QString& name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}
} // namespace

// Each dataset exists before the widget that binds to it, and both balance labels before
// showTotals writes to them. Neither query is opened here.
TF_Releve::TF_Releve(TData1* data1, QWidget* parent) : FirstShow(parent), m_data1(data1)
{
    setObjectName(QStringLiteral("F_Releve"));
    setWindowTitle(QStringLiteral("RELEVÉ"));

    FOURNISSEUR_CLIENT = new DataSet(data1->C1, this);
    FOURNISSEUR_CLIENT->setObjectName(QStringLiteral("FOURNISSEUR_CLIENT"));
    // F_C1 has no value yet: sideChanged sets it before every opening of this list.
    FOURNISSEUR_CLIENT->setSql(QStringLiteral("select A.F_C,A.CODE,A.NOM\n"
                                              "from FOURNISSEUR_CLIENT AS A\n"
                                              "where F_C=:F_C1"));
    RELEVE = new DataSet(data1->C1, this);
    RELEVE->setObjectName(QStringLiteral("RELEVE"));
    RELEVE->setSql(ledger::statementSql());
    // A statement mixes documents and payments, so NUM is keyed together with KIND: number 5 of
    // one kind and number 5 of another are two rows.
    RELEVE->setKeyFields({QStringLiteral("KIND"), QStringLiteral("NUM")});

    Panel3 = new trade::RegisterBar(this);
    Panel3->setCaption(QStringLiteral("RELEVÉ"));
    B_Excel = Panel3->addButton(QStringLiteral("B_Excel"), Icons::Export,
                                QStringLiteral("Transfert vers Excel"));
    B_Imprimer =
        Panel3->addButton(QStringLiteral("B_Imprimer"), Icons::Print, QStringLiteral("Imprimer"));

    QWidget* choice = makeChoiceRow();
    makeStatementGrid();
    auto* balances = new QWidget(this);
    auto* bl = new QHBoxLayout(balances);
    L_SOLDE_INITIAL = boldLabel(QStringLiteral("L_SOLDE_INITIAL"), balances);
    L_SOLDE_FINAL = boldLabel(QStringLiteral("L_SOLDE_FINAL"), balances);
    bl->addWidget(L_SOLDE_INITIAL);
    bl->addStretch(1);
    bl->addWidget(L_SOLDE_FINAL);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(Panel3);
    lay->addWidget(choice);
    lay->addWidget(balances);
    lay->addWidget(G_RELEVE, 1);
    // Shows zero balances until a first statement is read.
    showTotals();

    connectSignals();
}

// The side, the partner, the period and "Afficher".
QWidget* TF_Releve::makeChoiceRow()
{
    auto* choice = new QWidget(this);
    auto* row = new QHBoxLayout(choice);
    CB_SIDE = ledger::sideChooser(choice);
    L_PARTENAIRE = new DbLookupCombo(choice);
    L_PARTENAIRE->setObjectName(QStringLiteral("L_PARTENAIRE"));
    // CODE is the key and NOM the text displayed: B_AfficherClick takes the partner's number from
    // currentKey() and the name from currentText().
    L_PARTENAIRE->setListSource(FOURNISSEUR_CLIENT, QStringLiteral("CODE"), QStringLiteral("NOM"));
    L_PARTENAIRE->setUpperCase(true);
    L_PARTENAIRE->setMinimumWidth(260);
    DATE_DU = new DbDateEdit(choice);
    DATE_DU->setObjectName(QStringLiteral("DATE_DU"));
    DATE_AU = new DbDateEdit(choice);
    DATE_AU->setObjectName(QStringLiteral("DATE_AU"));
    // Read once so that both ends of the period agree. Opened on 15 March, the form proposes 1
    // January to 15 March of the same year.
    const QDate today = QDate::currentDate();
    DATE_DU->setDate(QDate(today.year(), 1, 1));
    DATE_AU->setDate(today);
    B_Afficher = new QPushButton(QStringLiteral("Afficher"), choice);
    B_Afficher->setObjectName(QStringLiteral("B_Afficher"));
    row->addWidget(CB_SIDE);
    row->addWidget(L_PARTENAIRE, 1);
    row->addWidget(new QLabel(QStringLiteral("Du"), choice));
    row->addWidget(DATE_DU);
    row->addWidget(new QLabel(QStringLiteral("Au"), choice));
    row->addWidget(DATE_AU);
    row->addWidget(B_Afficher);

    return choice;
}

void TF_Releve::makeStatementGrid()
{
    G_RELEVE = new DataGrid(this);
    G_RELEVE->setObjectName(QStringLiteral("G_RELEVE"));
    // Names and captions pair up by position: DEBIT appears as DOCUMENT and CREDIT as RÈGLEMENT.
    const QStringList fields = {"DATEP", "PIECE", "REFERENCE", "DEBIT", "CREDIT", "SOLDE"};
    G_RELEVE->setDataSet(RELEVE, fields,
                         {"DATE", "PIÈCE", "RÉFÉRENCE", "DOCUMENT", "RÈGLEMENT", "SOLDE"});
    for (const QString& f : fields)
        G_RELEVE->setColumnName(f, QStringLiteral("G_RELEVE") + f);
    G_RELEVE->setColumnKind(QStringLiteral("DATEP"), DataGrid::ColumnKind::Date);
    for (const char* f : {"DEBIT", "CREDIT", "SOLDE"})
        G_RELEVE->setColumnKind(QString::fromLatin1(f), DataGrid::ColumnKind::Amount);
    G_RELEVE->setFooter(QStringLiteral("PIECE"), DataGrid::FooterKind::Count);
    // SOLDE gets no sum, being a running balance: rows at 100, 150 and 120 would add up to a
    // meaningless 370. The closing figure stands in L_SOLDE_FINAL.
    G_RELEVE->setFooter(QStringLiteral("DEBIT"), DataGrid::FooterKind::Sum);
    G_RELEVE->setFooter(QStringLiteral("CREDIT"), DataGrid::FooterKind::Sum);
    G_RELEVE->setFooterVisible(true);
    // The running balance reads in date order only: the rows keep the statement's order.
    G_RELEVE->setSortingEnabled(false);
    G_RELEVE->setRowHeight(28);
    G_RELEVE->setHeaderHeight(30);
    G_RELEVE->setFitColumns(true);
    G_RELEVE->useBlueStyles();
}

// Payments have their own events here since they are rows of the statement, and the partner event
// also concerns the list of names. The slot receives the event's name to tell them apart.
void TF_Releve::connectSignals()
{
    m_events = new data::EventAlerter(
        m_data1->C1,
        {QStringLiteral("EV_OPERATION"), QStringLiteral("EV_LISTE_PAIEMENT"),
         QStringLiteral("EV_LISTE_PAIEMENT_LIG"), QStringLiteral("EV_FOURNISSEUR_CLIENT")},
        this);
    connect(m_events, &data::EventAlerter::eventReceived, this, &TF_Releve::databaseChanged);
    // Changing the side only renews the partner list; the statement on screen waits for
    // "Afficher".
    connect(CB_SIDE, &QComboBox::currentIndexChanged, this, &TF_Releve::sideChanged);
    connect(B_Afficher, &QPushButton::clicked, this, &TF_Releve::B_AfficherClick);
    connect(B_Imprimer, &QToolButton::clicked, this, &TF_Releve::B_ImprimerClick);
    connect(B_Excel, &QToolButton::clicked, this, &TF_Releve::B_ExcelClick);
}

// Stops the events while the form is still whole; the alerter itself is deleted later, as a child,
// by the base class.
TF_Releve::~TF_Releve()
{
    m_events->stop();
}

// Fills the partner list for the initial side. No statement is read, since no partner is chosen
// yet.
void TF_Releve::FormShow()
{
    sideChanged();
    m_events->start();
}

// Leaves RELEVE and the members describing it untouched, so the statement shown can still be
// refreshed, printed and exported under its own side.
void TF_Releve::sideChanged()
{
    FOURNISSEUR_CLIENT->close();
    FOURNISSEUR_CLIENT->setParam(QStringLiteral("F_C1"), ledger::chosenSide(CB_SIDE));
    QString error;
    if (!FOURNISSEUR_CLIENT->open(&error))
        Dialogs::instance().error(this, error);
    // The partner chosen belongs to the other side: none is chosen now.
    L_PARTENAIRE->setCurrentIndex(-1);
    // The text is emptied along with the index, and this happens even when the list failed to
    // open, so no name from the previous side lingers.
    L_PARTENAIRE->setEditText(QString());
    L_PARTENAIRE->commitTyped();
}

// Every check comes before the first assignment, so a refusal leaves the statement on screen and
// its members as they were.
void TF_Releve::B_AfficherClick()
{
    if (!L_PARTENAIRE->currentKey().isValid()) {
        Dialogs::instance().message(this, ledger::chosenSide(CB_SIDE) == u"C"
                                              ? QStringLiteral("Saisie le Client")
                                              : QStringLiteral("Saisie le Fournisseur"));
        L_PARTENAIRE->setFocus();
        return;
    }
    // Checked in reading order: with both dates missing, the focus goes to the first one.
    for (DbDateEdit* d : {DATE_DU, DATE_AU}) {
        if (!d->value().isValid()) {
            Dialogs::instance().message(this, QStringLiteral("Saisie la date"));
            d->setFocus();
            return;
        }
    }
    m_side = ledger::chosenSide(CB_SIDE);
    m_code = L_PARTENAIRE->currentKey().toInt();
    m_name = L_PARTENAIRE->currentText();
    m_from = DATE_DU->value();
    m_to = DATE_AU->value();
    // Closing first makes load open the rows instead of refreshing them. It also means that if the
    // totals cannot be read, the former partner's rows do not remain under the new choice, and
    // B_ImprimerClick finds nothing open.
    RELEVE->close();
    QString error;
    if (!load(&error))
        Dialogs::instance().error(this, error);
}

// Used by "Afficher" on a closed dataset and by databaseChanged on an open one. The totals come
// first because the opening balance is a parameter of the rows: with 200 carried in, the running
// balance counts on from 200, not from 0. If they fail, neither the labels nor the rows are
// touched. databaseChanged passes a null `error`.
bool TF_Releve::load(QString* error)
{
    if (!ledger::statementTotals(*m_data1->C1, m_side, m_code, m_from, m_to, &m_totals, error))
        return false;
    showTotals();
    ledger::setParams(*RELEVE,
                      ledger::statementParams(m_side, m_code, m_from, m_to, m_totals.opening));
    return RELEVE->isOpen() ? RELEVE->refresh(error) : RELEVE->open(error);
}

void TF_Releve::showTotals()
{
    L_SOLDE_INITIAL->setText(QStringLiteral("Solde antérieur : ") +
                             Format::amount(m_totals.opening));
    L_SOLDE_FINAL->setText(QStringLiteral("Solde final : ") + Format::amount(m_totals.closing));
}

void TF_Releve::databaseChanged(const QString& event)
{
    // Nothing is reported: a failed refresh keeps the figures shown.
    if (event == u"EV_FOURNISSEUR_CLIENT" && FOURNISSEUR_CLIENT->isOpen())
        (void)FOURNISSEUR_CLIENT->refresh();
    // Any of the events rereads the totals as well as the rows: a document dated before m_from
    // changes the opening balance, and with it every SOLDE below.
    if (RELEVE->isOpen())
        (void)load(nullptr);
}

void TF_Releve::B_ImprimerClick()
{
    if (!RELEVE->isOpen())
        return;
    // All five values are filled in by one arg() call, so a "%" followed by a digit in the
    // partner's name stays as it is.
    const QString subtitle =
        QStringLiteral("%1 — du %2 au %3 — Solde antérieur : %4 — Solde final : %5")
            .arg(m_name, Format::date(m_from), Format::date(m_to), Format::amount(m_totals.opening),
                 Format::amount(m_totals.closing));
    using C = printing::ListColumn;
    // The widths add up to 200 (22 + 40 + 44 + 31 + 31 + 32); widening one column means narrowing
    // another to keep that total. DEBIT and CREDIT, the columns summed in the grid, carry the
    // extra flag, and SOLDE does not.
    printing::printList(
        this, QStringLiteral("RELEVÉ DE COMPTE"), subtitle, RELEVE, G_RELEVE,
        {{QStringLiteral("DATEP"), QStringLiteral("DATE"), 22, C::Date},
         {QStringLiteral("PIECE"), QStringLiteral("PIÈCE"), 40, C::Text},
         {QStringLiteral("REFERENCE"), QStringLiteral("RÉFÉRENCE"), 44, C::Text},
         {QStringLiteral("DEBIT"), QStringLiteral("DOCUMENT"), 31, C::Amount, true},
         {QStringLiteral("CREDIT"), QStringLiteral("RÈGLEMENT"), 31, C::Amount, true},
         {QStringLiteral("SOLDE"), QStringLiteral("SOLDE"), 32, C::Amount}},
        m_data1->IDENTITE);
    // The print reopened the list with its own parameters; the figures still hold.
}

void TF_Releve::B_ExcelClick()
{
    // The sheet carries what the window shows above the grid: without the partner and the
    // balance carried in, its running balance reads as nobody's.
    QList<printing::SheetHeading> heading;
    // With no statement open the heading stays empty. Dates and balances are handed over as
    // values, not as the formatted text used for printing.
    if (RELEVE->isOpen())
        heading = {
            {m_side == u"C" ? QStringLiteral("Client") : QStringLiteral("Fournisseur"), m_name},
            {QStringLiteral("Du"), m_from},
            {QStringLiteral("Au"), m_to},
            {QStringLiteral("Solde antérieur"), m_totals.opening},
            {QStringLiteral("Solde final"), m_totals.closing}};
    // The title joins the bar's caption and the partner shown: "RELEVÉ ALPHA" for a partner named
    // ALPHA.
    printing::exportGrid(this, Panel3->caption() + u' ' + m_name, G_RELEVE, heading);
}

} // namespace orva
