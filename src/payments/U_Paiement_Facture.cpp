/*
 * Runs the payments window: a list tab and an editor tab over the same payment set, with the lines
 * of the current payment beside the editors. FormShow settles the side in S1, opens the sets and
 * starts the alerters; S1 and the payment number then identify the payment in every command.
 * Commands that work on stored data first store the pending edit through postPayment, call the
 * payments functions on the connection, and reread the sets. VALIDE of the current row decides
 * what is enabled, through D_LISTE_PAIEMENTDataChange.
 */
#include "U_Paiement_Facture.h"

#include "PaymentTables.h"
#include "TradeTables.h"
#include "U_Apercu_Repartition.h"

#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "EnterAsTab.h"
#include "EventAlerter.h"
#include "Icons.h"
#include "PageControl.h"
#include "PaymentAllocation.h"
#include "PaymentLines.h"
#include "PaymentSets.h"
#include "RegisterPrint.h"
#include "U_Data1.h"
#include "U_select_fact.h"

#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;
using data::EventAlerter;

namespace {

// Makes a flat tool button owned by the parent. An empty text selects the icon-only style, so such
// a button needs a tooltip to say what it does, as B_Excel and B_Imprimer have.
QToolButton* button(const QString& name, const QString& text, const QIcon& icon, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setIcon(icon);
    b->setIconSize(QSize(Icons::kSmallSize, Icons::kSmallSize));
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

} // namespace

TF_Paiement_Facture::TF_Paiement_Facture(TData1* data1, const QString& caption, QWidget* parent)
    : FirstShow(parent), m_data1(data1), m_hostCaption(caption)
{
    setObjectName(QStringLiteral("F_Paiement_Facture"));
    // The data sets come first because the pages below bind their grids and editors to them.
    // Signals are connected after the pages for the same reason: they need both the sets and the
    // widgets to exist.
    makeDataSets(data1->C1);
    makeTopBar();
    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    Liste_Des_Paiement = new QWidget;
    Liste_Des_Paiement->setObjectName(QStringLiteral("Liste_Des_Paiement"));
    Paiement = new QWidget;
    Paiement->setObjectName(QStringLiteral("Paiement"));
    cxPageControl1->addTab(Liste_Des_Paiement, QStringLiteral("Liste Des Paiements"));
    cxPageControl1->addTab(Paiement, QStringLiteral("Paiement"));

    makeListPage();
    makeEditorPage();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);
    layout->addWidget(cxPageControl1, 1);

    connectSignals();
    // The filter lets eventFilter see the account box gain focus, which is when its suggestions
    // are reread.
    A3->installEventFilter(this);
    // A1 to A5 have their own Enter moves; the other controls move as Tab does.
    EnterAsTab::install(this, [this](QWidget* from) { return enterMoves(from); });
    // Run once by hand, so that the buttons and the partner box have a consistent state before a
    // set is opened.
    D_LISTE_PAIEMENTDataChange();
}

void TF_Paiement_Facture::makeDataSets(data::Connection* c)
{
    LISTE_PAIEMENT = payments::paymentList(c, this);
    // The lambda reads S1 when it is called, not here: the side is unknown until FormShow has run.
    // It captures this window, which also owns the set.
    numberNewRows(this, *LISTE_PAIEMENT, QStringLiteral("NUM_PAIEMENT"),
                  [this] { return payments::nextPaymentNumber(*m_data1->C1, S1); });
    // This set is not opened in this class; it lends its SQL text to printing.
    Q = payments::paymentListQuery(c, this);
    FOURNISSEUR_CLIENT = payments::partnerChoices(c, this);
    LISTE_PAIEMENT_LIG = payments::paymentLineSet(c, LISTE_PAIEMENT, this);
    COMPTE = payments::accountChoices(c, this);
    OPERATION = payments::sideOperations(c, this);

    // The alerters are only created here. FormShow starts them once the side is known and the sets
    // have been opened, and the destructor stops them.
    EV_LISTE_PAIEMENT = new EventAlerter(c, {QStringLiteral("EV_LISTE_PAIEMENT")}, this);
    EV_LISTE_PAIEMENT_LIG = new EventAlerter(c, {QStringLiteral("EV_LISTE_PAIEMENT_LIG")}, this);
    EV_FOURNISSEUR_CLIENT = new EventAlerter(c, {QStringLiteral("EV_FOURNISSEUR_CLIENT")}, this);
}

void TF_Paiement_Facture::makeTopBar()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Nouveau = button(QStringLiteral("Nouveau"), QStringLiteral("Nouveau"), Icons::orva(Icons::Add),
                     Panel1);
    Valider = button(QStringLiteral("Valider"), QStringLiteral("Valider"),
                     Icons::orva(Icons::Confirm), Panel1);
    B_Apercu = button(QStringLiteral("B_Apercu"), QStringLiteral("Aperçu"),
                      Icons::named(QStringLiteral("search")), Panel1);
    B_Apercu->setToolTip(QStringLiteral("Aperçu de la répartition avant validation"));
    Supprimer = button(QStringLiteral("Supprimer"), QStringLiteral("Supprimer"),
                       Icons::orva(Icons::Delete), Panel1);
    B_Excel = button(QStringLiteral("B_Excel"), {}, Icons::orva(Icons::Export), Panel1);
    B_Excel->setToolTip(QStringLiteral("Transfert vers Excel"));
    B_Imprimer = button(QStringLiteral("B_Imprimer"), {}, Icons::orva(Icons::Print), Panel1);
    B_Imprimer->setToolTip(QStringLiteral("Imprimer"));
    m_panelCaption = new QLabel(Panel1);
    m_panelCaption->setObjectName(QStringLiteral("Panel1Caption"));
    QFont bold = m_panelCaption->font();
    bold.setBold(true);
    // The caption is enlarged relative to the inherited font, so it follows the application's
    // setting: 10 points become 13.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    m_panelCaption->setFont(bold);
    auto* top = new QHBoxLayout(Panel1);
    for (QToolButton* b : {Nouveau, Valider, B_Apercu, Supprimer, B_Excel, B_Imprimer})
        top->addWidget(b);
    top->addStretch();
    top->addWidget(m_panelCaption);
}

void TF_Paiement_Facture::makeListPage()
{
    G_Liste_paiement = new DataGrid(Liste_Des_Paiement);
    G_Liste_paiement->setObjectName(QStringLiteral("G_Liste_paiement"));
    // Each entry holds the field, the caption and the column name, in that order. Keeping the
    // three together means that a column can be added or moved in one place, as the lists passed
    // to the grid are built from here.
    const QList<std::tuple<QString, QString, QString>> listColumns = {
        {QStringLiteral("NUM_PAIEMENT"), QStringLiteral("N°"),
         QStringLiteral("G_Liste_paiementNUM_PAIEMENT")},
        {QStringLiteral("DATEP"), QStringLiteral("DATEP"), QStringLiteral("G_Liste_paiementdatep")},
        {QStringLiteral("VALIDE"), QStringLiteral("Valide"),
         QStringLiteral("G_Liste_paiementvalide")},
        {QStringLiteral("NOM"), QStringLiteral("NOM"),
         QStringLiteral("G_Liste_paiementFournisseur")},
        {QStringLiteral("N_CHEQUE_RECU"), QStringLiteral("N° REF."),
         QStringLiteral("G_Liste_paiementN_cheque_recu")},
        {QStringLiteral("DATE_CHEQUE_RECU"), QStringLiteral("DATE REF."),
         QStringLiteral("G_Liste_paiementdate_cheque_recu")},
        {QStringLiteral("COMPTE"), QStringLiteral("COMPTE"),
         QStringLiteral("G_Liste_paiementCompte1")},
        {QStringLiteral("MONTANT_PAIEMENT"), QStringLiteral("MONTANT"),
         QStringLiteral("G_Liste_paiementMontant_paiement")},
        {QStringLiteral("OBSERVATION"), QStringLiteral("OBSERVATION"),
         QStringLiteral("G_Liste_paiementOBSERVATION")},
        {QStringLiteral("UTILISATEUR"), QStringLiteral("UTILISATEUR"),
         QStringLiteral("G_Liste_paiementUser1")},
        {QStringLiteral("DATE_HEUR"), QStringLiteral("DATE-HEURE"),
         QStringLiteral("G_Liste_paiementDate_heur")}};
    QStringList fields, captions;
    for (const auto& [f, cap, name] : listColumns) {
        fields << f;
        captions << cap;
    }
    G_Liste_paiement->setDataSet(LISTE_PAIEMENT, fields, captions);
    for (const auto& [f, cap, name] : listColumns)
        G_Liste_paiement->setColumnName(f, name);
    G_Liste_paiement->useBlueStyles();
    // The list is for choosing and reading; payments are edited through the boxes on the other
    // page, which are bound to the same set.
    G_Liste_paiement->setReadOnly(true);
    G_Liste_paiement->setColumnKind(QStringLiteral("NUM_PAIEMENT"), DataGrid::ColumnKind::Centered);
    G_Liste_paiement->setColumnKind(QStringLiteral("DATEP"), DataGrid::ColumnKind::Date);
    G_Liste_paiement->setColumnKind(QStringLiteral("VALIDE"), DataGrid::ColumnKind::CheckBox);
    G_Liste_paiement->setColumnKind(QStringLiteral("DATE_CHEQUE_RECU"), DataGrid::ColumnKind::Date);
    G_Liste_paiement->setColumnKind(QStringLiteral("MONTANT_PAIEMENT"),
                                    DataGrid::ColumnKind::Amount);
    G_Liste_paiement->setFooter(QStringLiteral("NUM_PAIEMENT"), DataGrid::FooterKind::Count);
    G_Liste_paiement->setFooter(QStringLiteral("MONTANT_PAIEMENT"), DataGrid::FooterKind::Sum);
    G_Liste_paiement->setFooterVisible(true);
    G_Liste_paiement->setFindPanelVisible(true, 20);
    // The list fills its width; each column's share starts from what its bold header needs,
    // so no header is cut, and names, remarks and times get the room their values take.
    QFont headFont = G_Liste_paiement->view()->horizontalHeader()->font();
    headFont.setBold(true);
    const QFontMetrics headMetrics(headFont);
    for (const auto& [f, cap, name] : listColumns) {
        const bool wide = f == u"NOM" || f == u"OBSERVATION" || f == u"DATE_HEUR";
        // A caption that measures 50 pixels in bold gets 50 + 36 = 86; one that measures 20 would
        // get 56 and is raised to 70. The three wide columns start from at least 160 whatever
        // their caption measures.
        G_Liste_paiement->setColumnWidth(
            f, qMax(wide ? 160 : 70, headMetrics.horizontalAdvance(cap) + 36));
    }
    G_Liste_paiement->setFitColumns(true);
    auto* listLayout = new QVBoxLayout(Liste_Des_Paiement);
    listLayout->addWidget(G_Liste_paiement);
}

// Fields on the left, lines on the right.
void TF_Paiement_Facture::makeEditorPage()
{
    Panel2 = new QWidget(Paiement);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The editors write into the current payment as the user types.
    A1 = new DbDateEdit(Panel2);
    A1->setObjectName(QStringLiteral("A1"));
    A1->bind(LISTE_PAIEMENT, QStringLiteral("DATEP"));
    A2 = new DbLookupCombo(Panel2);
    A2->setObjectName(QStringLiteral("A2"));
    A2->setUpperCase(true);
    // The user sees and types NOM, while the payment stores CODE. The set holds only the partners
    // of the current side, so a partner of the other side cannot be chosen.
    A2->setListSource(FOURNISSEUR_CLIENT, QStringLiteral("CODE"), QStringLiteral("NOM"));
    A2->bind(LISTE_PAIEMENT, QStringLiteral("CODE"));
    A3 = new DbSuggestCombo(Panel2);
    A3->setObjectName(QStringLiteral("A3"));
    A3->setUpperCase(true);
    A3->setListSource(COMPTE, QStringLiteral("COMPTE"));
    A3->bind(LISTE_PAIEMENT, QStringLiteral("COMPTE"));
    A4 = new DbLineEdit(Panel2);
    A4->setObjectName(QStringLiteral("A4"));
    A4->bind(LISTE_PAIEMENT, QStringLiteral("N_CHEQUE_RECU"));
    A5 = new DbDateEdit(Panel2);
    A5->setObjectName(QStringLiteral("A5"));
    A5->bind(LISTE_PAIEMENT, QStringLiteral("DATE_CHEQUE_RECU"));
    A6 = new DbAmountEdit(Panel2);
    A6->setObjectName(QStringLiteral("A6"));
    A6->setAlignment(Qt::AlignCenter);
    // Green while it can be typed in; a validated payment's amount shows as locked.
    A6->setStyleSheet(
        QStringLiteral("QLineEdit:enabled { background-color: rgb(215, 247, 210); }"));
    A6->bind(LISTE_PAIEMENT, QStringLiteral("MONTANT_PAIEMENT"));
    A07 = new DbMemo(Panel2);
    A07->setObjectName(QStringLiteral("A07"));
    A07->setFocusPolicy(Qt::ClickFocus); // skipped by Tab
    A07->bind(LISTE_PAIEMENT, QStringLiteral("OBSERVATION"));
    const QList<std::pair<DbField*, QString>> labels = {
        {A1, QStringLiteral("Date Paiement")},    {A2, QStringLiteral("Nom")},
        {A3, QStringLiteral("Compte")},           {A4, QStringLiteral("N° Chéque/Reçu")},
        {A5, QStringLiteral("Date Chéque/Reçu")}, {A6, QStringLiteral("Montant Paiement")},
        {A07, QStringLiteral("Observation")}};
    for (const auto& [field, caption] : labels)
        field->setCaption(caption);
    auto* form = new QFormLayout(Panel2);
    form->addRow(QStringLiteral("Date Paiement"), A1);
    form->addRow(QStringLiteral("Nom"), A2);
    form->addRow(QStringLiteral("Compte"), A3);
    form->addRow(QStringLiteral("N° Chéque/Reçu"), A4);
    form->addRow(QStringLiteral("Date Chéque/Reçu"), A5);
    form->addRow(QStringLiteral("Montant Paiement"), A6);
    form->addRow(QStringLiteral("Observation"), A07);
    // The chain ends at A6, as the remark box takes focus by click only. It runs in the same order
    // as the moves in enterMoves, so a field added here needs a place there too.
    setTabOrder(A1, A2);
    setTabOrder(A2, A3);
    setTabOrder(A3, A4);
    setTabOrder(A4, A5);
    setTabOrder(A5, A6);

    makeLinesBox();
    auto* editorLayout = new QHBoxLayout(Paiement);
    editorLayout->addWidget(Panel2, 0);
    editorLayout->addWidget(m_linesBox, 1);
}

void TF_Paiement_Facture::makeLinesBox()
{
    m_linesBox = new QGroupBox(QStringLiteral("Listes des Factures"), Paiement);
    Ajoutter1 = button(QStringLiteral("Ajoutter1"), QStringLiteral("Ajouter"),
                       Icons::orva(Icons::Add), m_linesBox);
    Supprimer1 = button(QStringLiteral("Supprimer1"), QStringLiteral("Supprimer"),
                        Icons::orva(Icons::Delete), m_linesBox);
    G1 = new DataGrid(m_linesBox);
    G1->setObjectName(QStringLiteral("G1"));
    // This set has the payments as its master, so the grid shows the lines of whichever payment is
    // current without being told to change.
    G1->setDataSet(LISTE_PAIEMENT_LIG,
                   {QStringLiteral("DATEP"), QStringLiteral("N_FACTURE_BL"),
                    QStringLiteral("NET_A_PAYER_REST"), QStringLiteral("REGLER"),
                    QStringLiteral("REST")},
                   {QStringLiteral("DATE"), QStringLiteral("NUMERO"), QStringLiteral("MONTANT"),
                    QStringLiteral("REGLÉ"), QStringLiteral("RESTE")});
    G1->setColumnName(QStringLiteral("DATEP"), QStringLiteral("G1datep"));
    G1->setColumnName(QStringLiteral("N_FACTURE_BL"), QStringLiteral("G1N_Facture_BL"));
    G1->setColumnName(QStringLiteral("NET_A_PAYER_REST"), QStringLiteral("G1Net_A_Payer"));
    G1->setColumnName(QStringLiteral("REGLER"), QStringLiteral("G1Regler"));
    G1->setColumnName(QStringLiteral("REST"), QStringLiteral("G1Rest"));
    G1->useBlueStyles();
    // Nothing is typed into the lines: they are added and removed by the two buttons above the
    // grid, which work in the database and then reopen the set.
    G1->setReadOnly(true);
    G1->setFilteringEnabled(false);
    G1->setColumnKind(QStringLiteral("DATEP"), DataGrid::ColumnKind::Date);
    for (const QString& f :
         {QStringLiteral("NET_A_PAYER_REST"), QStringLiteral("REGLER"), QStringLiteral("REST")}) {
        G1->setColumnKind(f, DataGrid::ColumnKind::Amount);
        G1->setFooter(f, DataGrid::FooterKind::Sum);
    }
    G1->setFooterVisible(true);
    G1->setFitColumns(true);
    auto* linesBar = new QHBoxLayout;
    linesBar->addWidget(Ajoutter1);
    linesBar->addWidget(Supprimer1);
    linesBar->addStretch();
    auto* linesLayout = new QVBoxLayout(m_linesBox);
    linesLayout->addLayout(linesBar);
    linesLayout->addWidget(G1, 1);
}

// Ties the buttons, data sets and alerters to their handlers. Everything that may change the
// current payment or its stored state leads to D_LISTE_PAIEMENTDataChange, and everything that may
// change the number of lines leads to RefreshPartnerLock, so the commands need not track these
// states themselves.
void TF_Paiement_Facture::connectSignals()
{
    connect(Nouveau, &QToolButton::clicked, this, &TF_Paiement_Facture::NouveauClick);
    connect(Valider, &QToolButton::clicked, this, &TF_Paiement_Facture::ValiderClick);
    connect(B_Apercu, &QToolButton::clicked, this, &TF_Paiement_Facture::B_ApercuClick);
    connect(Supprimer, &QToolButton::clicked, this, &TF_Paiement_Facture::SupprimerClick);
    connect(B_Excel, &QToolButton::clicked, this, &TF_Paiement_Facture::B_ExcelClick);
    connect(B_Imprimer, &QToolButton::clicked, this, &TF_Paiement_Facture::B_ImprimerClick);
    connect(Ajoutter1, &QToolButton::clicked, this, &TF_Paiement_Facture::Ajoutter1Click);
    connect(Supprimer1, &QToolButton::clicked, this, &TF_Paiement_Facture::Supprimer1Click);
    connect(G_Liste_paiement, &DataGrid::rowDoubleClicked, this,
            &TF_Paiement_Facture::G_Liste_paiementCellDblClick);
    // Leaving a new payment stores it; when the database refuses (its number was taken on
    // another station) the payment stays current and the user is told why.
    connect(LISTE_PAIEMENT, &DataSet::leaveRefused, this,
            [this](const QString& message) { Dialogs::instance().error(this, message); });

    // This handler can cancel the row that append has just made, which is why NouveauClick tests
    // the state again afterwards.
    connect(LISTE_PAIEMENT, &DataSet::afterInsert, this,
            &TF_Paiement_Facture::LISTE_PAIEMENTAfterInsert);
    for (auto sig : {&DataSet::afterScroll, &DataSet::afterPost, &DataSet::afterCancel,
                     &DataSet::resetDone, &DataSet::afterDelete})
        connect(LISTE_PAIEMENT, sig, this, &TF_Paiement_Facture::D_LISTE_PAIEMENTDataChange);
    // A change to another row of the list says nothing about the payment in the editor, so it is
    // ignored here.
    connect(LISTE_PAIEMENT, &DataSet::rowChanged, this, [this](int row) {
        if (row == LISTE_PAIEMENT->currentRow())
            D_LISTE_PAIEMENTDataChange();
    });
    connect(COMPTE, &DataSet::resetDone, this, &TF_Paiement_Facture::D_LISTE_PAIEMENTDataChange);
    // The partner box depends on whether the payment has lines, so a reload, a deletion and an
    // insertion each have to check it again.
    for (auto sig : {&DataSet::resetDone, &DataSet::afterDelete})
        connect(LISTE_PAIEMENT_LIG, sig, this, &TF_Paiement_Facture::RefreshPartnerLock);
    connect(LISTE_PAIEMENT_LIG, &DataSet::rowInserted, this,
            &TF_Paiement_Facture::RefreshPartnerLock);

    connect(EV_LISTE_PAIEMENT, &EventAlerter::eventReceived, this,
            &TF_Paiement_Facture::EV_LISTE_PAIEMENTEvent);
    connect(EV_LISTE_PAIEMENT_LIG, &EventAlerter::eventReceived, this,
            &TF_Paiement_Facture::EV_LISTE_PAIEMENT_LIGEvent);
    connect(EV_FOURNISSEUR_CLIENT, &EventAlerter::eventReceived, this,
            &TF_Paiement_Facture::EV_FOURNISSEUR_CLIENTEvent);
}

// Stops the alerters while this object is still whole. Its child objects are destroyed later, by
// the QObject base, and an event handled in between would reach a window already partly destroyed.
TF_Paiement_Facture::~TF_Paiement_Facture()
{
    for (EventAlerter* e : {EV_LISTE_PAIEMENT, EV_LISTE_PAIEMENT_LIG, EV_FOURNISSEUR_CLIENT})
        e->stop();
}

QString TF_Paiement_Facture::panelCaption() const
{
    return m_panelCaption->text();
}

QString TF_Paiement_Facture::hostTabCaption() const
{
    return PageControl::captionOf(this);
}

// Settles the side and loads the window. The sets read by side must be given their parameter
// before they are opened, and the alerters start last, when there are rows for their handlers to
// reread.
void TF_Paiement_Facture::FormShow()
{
    cxPageControl1->setCurrentWidget(Liste_Des_Paiement);
    LISTE_PAIEMENT->close();
    FOURNISSEUR_CLIENT->close();
    // S1 holds the caption for a moment here, and the side's code from the second assignment on. A
    // caption given to the constructor wins over the one of the host tab.
    S1 = m_hostCaption.isEmpty() ? hostTabCaption() : m_hostCaption;
    m_panelCaption->setText(S1 + QStringLiteral("   "));
    const QString side = sideFromCaption(S1);
    // An unrecognised caption gives an empty side, and the parameter then keeps its value, which
    // is "F" from the set's creation until another side is put there.
    if (!side.isEmpty())
        LISTE_PAIEMENT->setParam(QStringLiteral("F_C1"), side);
    // The side is read back from the list's own parameter, so S1, the partners and the operations
    // cannot differ from what the list is filtered by.
    S1 = LISTE_PAIEMENT->param(QStringLiteral("F_C1")).toString();
    FOURNISSEUR_CLIENT->setParam(QStringLiteral("F_C1"), S1);
    OPERATION->setParam(QStringLiteral("F_C1"), S1);

    // The payments open before their lines, which take their key from the current payment. The
    // loop stops at the first failure, so the user gets one message rather than one per set.
    // OPERATION gets its side above but is not opened.
    for (DataSet* ds : {LISTE_PAIEMENT, LISTE_PAIEMENT_LIG, FOURNISSEUR_CLIENT, COMPTE}) {
        if (const auto opened = ds->open(); !opened) {
            Dialogs::instance().error(this, opened.message());
            break;
        }
    }
    for (EventAlerter* e : {EV_LISTE_PAIEMENT, EV_LISTE_PAIEMENT_LIG, EV_FOURNISSEUR_CLIENT})
        e->start();
    D_LISTE_PAIEMENTDataChange();
}

// --- display ----------------------------------------------------------------------------

void TF_Paiement_Facture::D_LISTE_PAIEMENTDataChange()
{
    RefreshPartnerLock();
    // VALIDE equal to 1 locks the payment: the fields, the line buttons, deletion and preview are
    // disabled. Valider stays enabled, as it is the way back, and its text and icon change to say
    // so.
    const bool validated = LISTE_PAIEMENT->value(tables::ListePaiement::VALIDE).toInt() == 1;
    Valider->setText(validated ? QStringLiteral("Modifier") : QStringLiteral("Valider"));
    Valider->setIcon(Icons::orva(validated ? Icons::Modify : Icons::Confirm));
    Panel2->setEnabled(!validated);
    Ajoutter1->setEnabled(Panel2->isEnabled());
    Supprimer1->setEnabled(Panel2->isEnabled());
    Supprimer->setEnabled(Panel2->isEnabled());
    B_Apercu->setEnabled(Panel2->isEnabled());
}

// Locks the partner once the payment has lines, because lines are picked from the operations of
// that partner and would no longer match another one. A closed or empty line set leaves the box
// free. The lock is set on A2 itself, and Qt keeps it when Panel2 is disabled and enabled again.
void TF_Paiement_Facture::RefreshPartnerLock()
{
    A2->setEnabled(!(LISTE_PAIEMENT_LIG->isOpen() && LISTE_PAIEMENT_LIG->rowCount() > 0));
}

// --- keyboard ---------------------------------------------------------------------------

bool TF_Paiement_Facture::enterMoves(QWidget* from)
{
    // Each entry says where Enter leads and whether the field must be filled first. On a blank A1
    // the focus stays put, while a blank A4 still leads to A5. Both cases return true, so that the
    // default move does not run as well; false leaves widgets outside the table to that default.
    const struct {
        QWidget* from;
        QWidget* to;
        bool needsText;
    } moves[] = {{A1, A2, true}, {A2, A3, true}, {A3, A4, true}, {A4, A5, false}, {A5, A6, false}};
    for (const auto& m : moves) {
        // The focus may be on a child of the field, such as the line edit inside a combo box, so
        // the ancestors count too.
        if (m.from != from && !m.from->isAncestorOf(from))
            continue;
        bool empty = false;
        if (m.from == A1)
            empty = A1->isBlank();
        else if (m.from == A2) {
            A2->commitTyped(); // Enter comes here before the box takes the typed name
            // No current entry means that the typed name matched no partner; the focus then stays
            // in A2 as if it were empty.
            empty = A2->currentIndex() < 0;
        } else if (m.from == A3)
            empty = A3->currentText().trimmed().isEmpty();
        if (!(m.needsText && empty))
            m.to->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

bool TF_Paiement_Facture::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == A3 && event->type() == QEvent::FocusIn)
        A3Enter();
    // The event is passed on after the reread, so the box still gets its focus in the normal way.
    return QWidget::eventFilter(watched, event);
}

void TF_Paiement_Facture::A3Enter()
{
    // Only suggestions: when they cannot be read again the accounts already read stay.
    if (COMPTE->isOpen())
        (void)COMPTE->refresh(); // the account box rereads its suggestions
}

// --- commands ---------------------------------------------------------------------------

void TF_Paiement_Facture::dropStaleEdit(const QString& message)
{
    // Validated or changed on another station: this station's changes are dropped and
    // what is stored is shown.
    Dialogs::instance().message(this, message);
    // The cancel must come before the refresh: this set stores a pending edit when it is
    // refreshed, so the stale change would be sent to the database again.
    LISTE_PAIEMENT->cancel();
    (void)LISTE_PAIEMENT->refresh(); // a failed read keeps the rows shown
}

// Stores the pending edit, if there is one, before a command works on the stored payment. True
// means that nothing was pending or that the row was stored; false means that the command must
// stop, the user having been told wherever the set gave a message. The typed texts are checked
// before the editing state, so a bad entry stops the command in either case.
bool TF_Paiement_Facture::postPayment()
{
    // An entry that is not an amount or a date is never stored in place of what was typed.
    if (!checkTypedEntries(Panel2))
        return false;
    if (!LISTE_PAIEMENT->isEditing())
        return true;
    // Read before the post, since a stored row is no longer in the Insert state.
    const bool inserting = LISTE_PAIEMENT->state() == DataSet::State::Insert;
    if (const auto stored = LISTE_PAIEMENT->post(); !stored) {
        if (stored.kind() == Failure::Conflict) {
            dropStaleEdit(stored.message());
            return false;
        }
        // Any other refusal keeps the row in the editor.
        if (!stored.message().isEmpty())
            Dialogs::instance().error(this, stored.message());
        return false;
    }
    // The lines follow the number the row now has.
    if (inserting) {
        // A failure to read the lines is reported but does not change the result, because the
        // payment itself has been stored.
        if (const auto lines = LISTE_PAIEMENT_LIG->open(); !lines)
            Dialogs::instance().error(this, lines.message());
    }
    return true;
}

// Starts a payment in three steps: store the one being edited, append a row, which
// LISTE_PAIEMENTAfterInsert fills during the call, then set its side. If the first step fails, the
// user stays on the payment that could not be stored.
void TF_Paiement_Facture::NouveauClick()
{
    cxPageControl1->setCurrentWidget(Paiement);
    if (LISTE_PAIEMENT->isEditing() && !postPayment())
        return;
    if (!LISTE_PAIEMENT->append()) {
        if (!LISTE_PAIEMENT->lastError().isEmpty())
            Dialogs::instance().error(this, LISTE_PAIEMENT->lastError());
        return;
    }
    if (LISTE_PAIEMENT->state() != DataSet::State::Insert)
        return; // the new row was dropped (its number could not be read)
    if (const auto side = LISTE_PAIEMENT->setValue(tables::ListePaiement::F_C, S1); !side) {
        LISTE_PAIEMENT->cancel(); // a payment of no side would be nobody's
        Dialogs::instance().error(this, side.message());
        return;
    }
    A1->setFocus();
}

void TF_Paiement_Facture::LISTE_PAIEMENTAfterInsert()
{
    const auto number = payments::nextPaymentNumber(*m_data1->C1, S1);
    // Starts as the error of the number query and is replaced only when there is a number. A
    // failed query and a failed fill thus share the single exit below, which drops the row.
    Result<> filled = number.error();
    if (number)
        filled = LISTE_PAIEMENT->setValues(
            payments::newPaymentRow(*number, QDate::currentDate(), m_data1->currentUser()));
    if (!filled) {
        // Without the numbers in use any number could be taken already: no new payment.
        LISTE_PAIEMENT->cancel();
        Dialogs::instance().error(this, filled.message());
    }
}

void TF_Paiement_Facture::G_Liste_paiementCellDblClick()
{
    // The editors are bound to the list's current row, so changing the page is all that is needed
    // to open it.
    cxPageControl1->setCurrentWidget(Paiement);
}

// Deletes the current payment after one confirmation. A row still being inserted is just
// cancelled. A stored one loses its pending changes first, and is then deleted with its lines by
// side and number.
void TF_Paiement_Facture::SupprimerClick()
{
    if (LISTE_PAIEMENT->currentRow() < 0)
        return;
    if (!confirmDeletionOnce(this))
        return;
    if (LISTE_PAIEMENT->state() == DataSet::State::Insert) {
        LISTE_PAIEMENT->cancel(); // never stored: nothing to delete in the database
        return;
    }
    // Dropping the edit first means that the number read below is the stored one, and that the
    // refresh at the end has no pending change to store for a payment just deleted.
    LISTE_PAIEMENT->cancel();
    // Lines and payment go together, and only while the payment is not validated.
    QString message;
    const int number = LISTE_PAIEMENT->value(tables::ListePaiement::NUM_PAIEMENT).toInt();
    const auto deleted = payments::deletePayment(*m_data1->C1, S1, number, &message);
    if (deleted == payments::LinesResult::Refused)
        Dialogs::instance().message(this, message);
    else if (deleted == payments::LinesResult::Failed)
        Dialogs::instance().error(this, message);
    // Both lists show what is stored now; a failed read keeps the rows shown.
    (void)LISTE_PAIEMENT->refresh();
    (void)LISTE_PAIEMENT_LIG->open();
}

// Switches the current payment between open and validated: with payment 12 current, VALIDE at 0
// calls validate for number 12, and VALIDE at 1 calls revert. The pending edit is stored first, as
// both work from the database and would not see what is still in the editors.
void TF_Paiement_Facture::ValiderClick()
{
    if (!postPayment())
        return;
    cxPageControl1->setCurrentWidget(Paiement);
    Dialogs& dialogs = Dialogs::instance();
    // With no current row there is no number to validate, so the user is sent to the first field.
    if (LISTE_PAIEMENT->currentRow() < 0) {
        dialogs.message(this, QStringLiteral("Saisie la date"));
        A1->setFocus();
        return;
    }
    // The number and VALIDE are read after the post, so they are those of the stored row.
    const int number = LISTE_PAIEMENT->value(tables::ListePaiement::NUM_PAIEMENT).toInt();
    payments::PaymentAllocation allocation(*m_data1->C1);
    const bool validated = LISTE_PAIEMENT->value(tables::ListePaiement::VALIDE).toInt() != 0;
    const auto result = validated ? allocation.revert(S1, number) : allocation.validate(S1, number);
    using Outcome = payments::PaymentAllocation::Outcome;
    // Show what is stored now before any message, so the user sees what is talked about.
    Result<> shown = LISTE_PAIEMENT->refresh();
    // The lines are reopened only if the payments could be read, so a lost connection gives one
    // message here and not two.
    if (shown)
        shown = LISTE_PAIEMENT_LIG->open();
    if (!shown)
        dialogs.error(this, shown.message());
    D_LISTE_PAIEMENTDataChange();
    if (result.outcome == Outcome::Refused) {
        dialogs.message(this, result.message);
        // The result names the widget to correct by its object name, looked up among all
        // descendants. Renaming an editor therefore breaks this link without a compile error; an
        // unknown name leaves the focus where it is.
        if (!result.focus.isEmpty())
            if (auto* w = findChild<QWidget*>(result.focus))
                w->setFocus();
    } else if (result.outcome == Outcome::Failed) {
        dialogs.error(this, result.message);
    }
}

void TF_Paiement_Facture::B_ApercuClick()
{
    // The preview reads the payment as stored, as validation does.
    if (!postPayment() || LISTE_PAIEMENT->currentRow() < 0)
        return;
    // The page changes before the result is known, so that the field a refusal points to is
    // visible when it takes the focus.
    cxPageControl1->setCurrentWidget(Paiement);
    const int number = LISTE_PAIEMENT->value(tables::ListePaiement::NUM_PAIEMENT).toInt();
    payments::PaymentAllocation::Preview preview;
    const auto result = payments::PaymentAllocation(*m_data1->C1).preview(S1, number, &preview);
    using Outcome = payments::PaymentAllocation::Outcome;
    if (result.outcome == Outcome::Refused) {
        // What "Valider" would answer, said now.
        Dialogs::instance().message(this, result.message);
        if (!result.focus.isEmpty())
            if (auto* w = findChild<QWidget*>(result.focus))
                w->setFocus();
        return;
    }
    if (result.outcome == Outcome::Failed) {
        // The detailed text is preferred when there is one, with the general message as the
        // fallback.
        Dialogs::instance().error(this, result.detail.isEmpty() ? result.message : result.detail);
        return;
    }
    TF_Apercu_Repartition dialog(preview, this);
    // Emitted before exec, which does not return until the dialog is closed. The dialog lives on
    // the stack, so a receiver must not keep the pointer after this method ends.
    emit previewOpened(&dialog);
    dialog.exec();
}

// Lets the user tick operations of the payment's partner and adds them as lines. The payment is
// stored first, since the lines refer to its number. Ticks are kept in the database, so each way
// out that adds nothing also has to clear them.
void TF_Paiement_Facture::Ajoutter1Click()
{
    if (!postPayment() || LISTE_PAIEMENT->currentRow() < 0)
        return;
    const QVariant code = LISTE_PAIEMENT->value(tables::ListePaiement::CODE);
    const int number = LISTE_PAIEMENT->value(tables::ListePaiement::NUM_PAIEMENT).toInt();
    TF_select_fact picker(m_data1->C1, this);
    picker.OPERATION->close();
    picker.OPERATION->setParam(QStringLiteral("F_C1"), S1);
    // A payment with partner 7 passes 7; one without a partner passes 0, so the parameter is not
    // left null.
    picker.OPERATION->setParam(QStringLiteral("f1"), code.isNull() ? 0 : code.toInt());
    if (const auto opened = picker.OPERATION->open(); !opened) {
        Dialogs::instance().error(this, opened.message());
        return;
    }
    // The answer is only noted here. The ticks are collected after a Cancel as well, because they
    // must then be removed.
    const bool ok = picker.exec() == QDialog::Accepted;

    DataSet* ops = picker.OPERATION;
    QList<payments::PickedOperation> picked;
    QList<int> ticked;
    for (int r = 0; r < ops->rowCount(); ++r) {
        if (ops->value(r, tables::Operation::SELECT1).toInt() != 1)
            continue;
        const int num = ops->value(r, tables::Operation::NUM).toInt();
        ticked << num;
        // The date and the remainder are taken from the picker's row, so they are the values the
        // user saw when choosing.
        picked << payments::PickedOperation{num, ops->value(r, tables::Operation::DATEP),
                                            ops->value(r, tables::Operation::REST)};
    }
    // Stays a success unless a clearing below fails, so the single test after the branches covers
    // them all.
    Result<> ticksCleared;
    if (ok && !picked.isEmpty()) {
        QString error;
        const auto added = payments::addPaymentLines(*m_data1->C1, S1, number, picked, &error);
        // A refusal and a failure differ only in the kind of message; in both cases the ticks are
        // cleared. After a successful add, this method clears none itself.
        if (added != payments::LinesResult::Done) {
            if (added == payments::LinesResult::Refused)
                Dialogs::instance().message(this, error);
            else
                Dialogs::instance().error(this, error);
            // Nothing was added: leave no tick behind either, as a Cancel does.
            ticksCleared = payments::clearTicks(*m_data1->C1, S1, ticked);
        }
    } else if (!ticked.isEmpty()) {
        ticksCleared = payments::clearTicks(*m_data1->C1, S1, ticked);
    }
    // A tick left behind would pick the operation again next time: the user must know.
    if (!ticksCleared)
        Dialogs::instance().error(this, ticksCleared.message());
    ops->close();
    // Reopened after a Cancel too, so the grid shows the stored lines whichever way the picker
    // ended.
    if (const auto lines = LISTE_PAIEMENT_LIG->open(); !lines)
        Dialogs::instance().error(this, lines.message());
    RefreshPartnerLock();
}

void TF_Paiement_Facture::Supprimer1Click()
{
    if (!postPayment())
        return;
    // The count is tested before the question, so an empty payment does not ask the user to
    // confirm a deletion of nothing.
    if (LISTE_PAIEMENT_LIG->rowCount() > 0 && confirmDeletionOnce(this)) {
        QString message;
        const int number = LISTE_PAIEMENT->value(tables::ListePaiement::NUM_PAIEMENT).toInt();
        const int num = LISTE_PAIEMENT_LIG->value(tables::ListePaiementLig::NUM).toInt();
        const auto removed = payments::removePaymentLine(*m_data1->C1, S1, number, num, &message);
        if (removed == payments::LinesResult::Refused)
            Dialogs::instance().message(this, message);
        else if (removed == payments::LinesResult::Failed)
            Dialogs::instance().error(this, message);
        // Both lists show what is stored now; a failed read keeps the rows shown.
        (void)LISTE_PAIEMENT->refresh();
        (void)LISTE_PAIEMENT_LIG->open();
    }
    RefreshPartnerLock();
}

// --- change events ----------------------------------------------------------------------

void TF_Paiement_Facture::EV_LISTE_PAIEMENTEvent()
{
    // Noted before the refresh, which first stores the row being typed and so may end the editing.
    const bool wasEditing = LISTE_PAIEMENT->isEditing();
    const auto refreshed = LISTE_PAIEMENT->refresh();
    // Silent when the refresh worked, when nothing was being typed, when the edit has ended
    // anyway, or when there is no text to show. What remains is a row that could not be stored: a
    // conflict drops it, and another failure is reported with the row left in the editor.
    if (refreshed || !wasEditing || !LISTE_PAIEMENT->isEditing() || refreshed.message().isEmpty())
        return;
    if (refreshed.kind() == Failure::Conflict)
        dropStaleEdit(refreshed.message());
    else
        Dialogs::instance().error(this, refreshed.message()); // the new payment stays in the editor
}

void TF_Paiement_Facture::EV_LISTE_PAIEMENT_LIGEvent()
{
    // Following other workstations reports nothing: a failed refresh keeps the rows shown.
    if (LISTE_PAIEMENT_LIG->isOpen())
        (void)LISTE_PAIEMENT_LIG->refresh();
}

void TF_Paiement_Facture::EV_FOURNISSEUR_CLIENTEvent()
{
    if (FOURNISSEUR_CLIENT->isOpen())
        (void)FOURNISSEUR_CLIENT->refresh(); // the partner box rereads its names
    // The payment list shows the partner's name through its own query, so it must be reread too.
    // Using the same handler gives a payment being typed the same treatment as when another
    // station changes the payments.
    EV_LISTE_PAIEMENTEvent();
}

void TF_Paiement_Facture::B_ExcelClick()
{
    printing::exportGrid(this, panelCaption(), G_Liste_paiement);
}

void TF_Paiement_Facture::B_ImprimerClick()
{
    // Printing gets the list's SQL text from Q and not its rows, along with the list set, the
    // grid, the lines and the identity data.
    printing::printPayments(this, LISTE_PAIEMENT, Q->sql(), G_Liste_paiement, LISTE_PAIEMENT_LIG,
                            m_data1->IDENTITE);
}

} // namespace orva
