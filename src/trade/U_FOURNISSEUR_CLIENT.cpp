#include "U_FOURNISSEUR_CLIENT.h"

#include "ConflictMarks.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "EventAlerter.h"
#include "Icons.h"
#include "PageControl.h"
#include "RegisterBar.h"
#include "RegisterKit.h"
#include "RegisterPrint.h"
#include "TradeRules.h"
#include "U_Ajouter_Modifier_F_C.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;

TF_FOURNISSEUR_CLIENT::TF_FOURNISSEUR_CLIENT(data::Connection* c, const QString& caption,
                                             QWidget* parent)
    : TF_FOURNISSEUR_CLIENT(c, parent)
{
    m_caption = caption;
}

TF_FOURNISSEUR_CLIENT::TF_FOURNISSEUR_CLIENT(data::Connection* c, QWidget* parent)
    : FirstShow(parent), m_conn(c)
{
    setObjectName(QStringLiteral("F_FOURNISSEUR_CLIENT"));
    setWindowTitle(QStringLiteral("FOURNISSEUR / CLIENT"));

    FOURNISSEUR_CLIENT = new DataSet(c, this);
    FOURNISSEUR_CLIENT->setObjectName(QStringLiteral("FOURNISSEUR_CLIENT"));
    FOURNISSEUR_CLIENT->setSql(QStringLiteral(
        "select A.*\n"
        ",(select SUM(REST) from OPERATION as B where B.F_C=A.F_C and B.CODE=A.CODE) as Solde\n"
        "from FOURNISSEUR_CLIENT AS A\n"
        "where A.F_C=:F_C1"));
    FOURNISSEUR_CLIENT->setUpdateTable(QStringLiteral("FOURNISSEUR_CLIENT"));
    FOURNISSEUR_CLIENT->setKeyFields({QStringLiteral("F_C"), QStringLiteral("CODE")});
    // Other workstations' changes arrive row by row; SOLDE follows the partner's operations.
    FOURNISSEUR_CLIENT->setLiveRefresh(true);
    FOURNISSEUR_CLIENT->addDependency(QStringLiteral("OPERATION"),
                                      {QStringLiteral("F_C"), QStringLiteral("CODE")}, true);
    // A number taken meanwhile by another station gives way to the next free one.
    FOURNISSEUR_CLIENT->setNumbering(QStringLiteral("CODE"), [this](QString* error) {
        return trade::nextPartnerCode(m_conn, S1, error);
    });
    connect(FOURNISSEUR_CLIENT, &DataSet::renumbered, this,
            [this](const QString&, const QVariant& from, const QVariant& to) {
                Dialogs::instance().message(this, DataSet::renumberedMessage(from, to));
            });

    Panel3 = new trade::RegisterBar(this);
    B_Ajoutter_FOURNISSEUR_CLIENT = Panel3->addButton(
        QStringLiteral("B_Ajoutter_FOURNISSEUR_CLIENT"), Icons::Add, QStringLiteral("Ajouter"));
    B_Modifier_FOURNISSEUR_CLIENT = Panel3->addButton(
        QStringLiteral("B_Modifier_FOURNISSEUR_CLIENT"), Icons::Modify, QStringLiteral("Modifier"));
    B_Suppriner_FOURNISSEUR_CLIENT =
        Panel3->addButton(QStringLiteral("B_Suppriner_FOURNISSEUR_CLIENT"), Icons::Delete,
                          QStringLiteral("Supprimé"));
    B_Excel = Panel3->addButton(QStringLiteral("B_Excel"), Icons::Export,
                                QStringLiteral("Transfert vers Excel"));
    RECH_FOURNISSEUR_CLIENT = Panel3->addSearch(QStringLiteral("RECH_FOURNISSEUR_CLIENT"));

    G_FOURNISSEUR_CLIENT = new DataGrid(this);
    G_FOURNISSEUR_CLIENT->setObjectName(QStringLiteral("G_FOURNISSEUR_CLIENT"));
    const QStringList fields = {"CODE",  "NOM",    "MOBILE",   "TEL",  "ADRESSE",
                                "VILLE", "E_MAIL", "ACTIVITE", "SOLDE"};
    G_FOURNISSEUR_CLIENT->setDataSet(
        FOURNISSEUR_CLIENT, fields,
        {"CODE", "NOM", "MOBILE", "TEL", "ADRESSE", "VILLE", "EMAIL", "ACTIVITE", "SOLDE"});
    for (const QString& f : fields)
        G_FOURNISSEUR_CLIENT->setColumnName(f, QStringLiteral("G_FOURNISSEUR_CLIENT") + f);
    for (const char* f : {"CODE", "MOBILE", "TEL"})
        G_FOURNISSEUR_CLIENT->setColumnKind(QString::fromLatin1(f), DataGrid::ColumnKind::Centered);
    G_FOURNISSEUR_CLIENT->setColumnKind(QStringLiteral("SOLDE"), DataGrid::ColumnKind::Amount);
    G_FOURNISSEUR_CLIENT->setFooter(QStringLiteral("CODE"), DataGrid::FooterKind::Count);
    G_FOURNISSEUR_CLIENT->setFooter(QStringLiteral("SOLDE"), DataGrid::FooterKind::Sum);
    G_FOURNISSEUR_CLIENT->setRowHeight(28);
    G_FOURNISSEUR_CLIENT->setHeaderHeight(30);
    G_FOURNISSEUR_CLIENT->setColumnWidth(QStringLiteral("CODE"), 60);
    G_FOURNISSEUR_CLIENT->setColumnWidth(QStringLiteral("NOM"), 230);
    G_FOURNISSEUR_CLIENT->setColumnWidth(QStringLiteral("ADRESSE"), 200);
    G_FOURNISSEUR_CLIENT->setColumnWidth(QStringLiteral("E_MAIL"), 170);
    G_FOURNISSEUR_CLIENT->setFitColumns(true);
    G_FOURNISSEUR_CLIENT->useBlueStyles();

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(Panel3);
    lay->addWidget(G_FOURNISSEUR_CLIENT, 1);

    EV_FOURNISSEUR_CLIENT =
        new data::EventAlerter(c, {QStringLiteral("EV_FOURNISSEUR_CLIENT")}, this);
    EV_OPERATION = new data::EventAlerter(c, {QStringLiteral("EV_OPERATION")}, this);
    connect(EV_FOURNISSEUR_CLIENT, &data::EventAlerter::eventReceived, this,
            [this] { EV_FOURNISSEUR_CLIENTEvent(); });
    connect(EV_OPERATION, &data::EventAlerter::eventReceived, this,
            [this] { EV_FOURNISSEUR_CLIENTEvent(); });

    connect(B_Ajoutter_FOURNISSEUR_CLIENT, &QToolButton::clicked, this,
            [this] { B_Ajoutter_FOURNISSEUR_CLIENTClick(); });
    connect(B_Modifier_FOURNISSEUR_CLIENT, &QToolButton::clicked, this,
            [this] { B_Modifier_FOURNISSEUR_CLIENTClick(); });
    connect(B_Suppriner_FOURNISSEUR_CLIENT, &QToolButton::clicked, this,
            [this] { B_Suppriner_FOURNISSEUR_CLIENTClick(); });
    connect(G_FOURNISSEUR_CLIENT, &DataGrid::rowDoubleClicked, this,
            [this] { B_Modifier_FOURNISSEUR_CLIENTClick(); });
    connect(RECH_FOURNISSEUR_CLIENT, &QLineEdit::textChanged, G_FOURNISSEUR_CLIENT,
            &DataGrid::setFindText);
    G_FOURNISSEUR_CLIENT->watchFindBox(RECH_FOURNISSEUR_CLIENT);
    connect(B_Excel, &QToolButton::clicked, this, [this] { B_ExcelClick(); });
}

void TF_FOURNISSEUR_CLIENT::B_ExcelClick()
{
    printing::exportGrid(this, Panel3->caption(), G_FOURNISSEUR_CLIENT);
}

void TF_FOURNISSEUR_CLIENT::FormShow()
{
    FOURNISSEUR_CLIENT->close();
    S1 = m_caption.isEmpty() ? PageControl::captionOf(this) : m_caption;
    Panel3->setCaption(S1);
    const QString side = sideFromCaption(S1);
    if (!side.isEmpty())
        FOURNISSEUR_CLIENT->setParam(QStringLiteral("F_C1"), side);
    S1 = FOURNISSEUR_CLIENT->param(QStringLiteral("F_C1")).toString();
    QString error;
    if (!FOURNISSEUR_CLIENT->open(&error))
        Dialogs::instance().error(this, error);
    EV_FOURNISSEUR_CLIENT->start();
    EV_OPERATION->start();
}

void TF_FOURNISSEUR_CLIENT::refreshList()
{
    // The balances are computed by the database: read them again after a change.
    QString error;
    if (!FOURNISSEUR_CLIENT->refresh(&error))
        Dialogs::instance().error(this, error);
}

void TF_FOURNISSEUR_CLIENT::runEditor()
{
    TF_Ajouter_Modifier_F_C editor(FOURNISSEUR_CLIENT, this);
    runEditorUntilStored(editor, *FOURNISSEUR_CLIENT, {}, [&] {
        QHash<QString, QWidget*> controls;
        for (const QString& f : FOURNISSEUR_CLIENT->fieldNames())
            if (QWidget* w = editor.field(f))
                controls.insert(f, w);
        return controls;
    });
}

void TF_FOURNISSEUR_CLIENT::B_Ajoutter_FOURNISSEUR_CLIENTClick()
{
    if (!FOURNISSEUR_CLIENT->isOpen())
        return;
    QString error;
    const int code = trade::nextPartnerCode(m_conn, S1, &error);
    if (!error.isEmpty()) {
        Dialogs::instance().error(this, error);
        return;
    }
    if (!FOURNISSEUR_CLIENT->append())
        return;
    FOURNISSEUR_CLIENT->setValues(trade::newPartnerRow(S1, code));
    runEditor();
    refreshList();
}

void TF_FOURNISSEUR_CLIENT::B_Modifier_FOURNISSEUR_CLIENTClick()
{
    if (!FOURNISSEUR_CLIENT->isOpen() || FOURNISSEUR_CLIENT->currentRow() < 0)
        return;
    FOURNISSEUR_CLIENT->edit();
    runEditor();
    refreshList();
}

void TF_FOURNISSEUR_CLIENT::B_Suppriner_FOURNISSEUR_CLIENTClick()
{
    if (!FOURNISSEUR_CLIENT->isOpen() || FOURNISSEUR_CLIENT->isEmpty())
        return;
    bool has = false;
    QString error;
    if (!trade::partnerHasOperations(m_conn, S1, FOURNISSEUR_CLIENT->value(QStringLiteral("CODE")),
                                     &has, &error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    if (has)
        return; // a partner with operations stays, without a word
    if (!confirmDeletionTwice(this, FOURNISSEUR_CLIENT->value(QStringLiteral("NOM")).toString()))
        return;
    // Checked again with the delete: an operation may have been added meanwhile.
    if (!trade::deletePartner(*FOURNISSEUR_CLIENT, &has, &error) && !error.isEmpty()) {
        if (FOURNISSEUR_CLIENT->lastFailure() == data::Failure::Conflict)
            Dialogs::instance().message(this, error);
        else
            Dialogs::instance().error(this, error);
        (void)FOURNISSEUR_CLIENT->refresh(); // shows what is stored now
    }
}

void TF_FOURNISSEUR_CLIENT::EV_FOURNISSEUR_CLIENTEvent()
{
    // A refresh during an open editor waits in the set until the editor's row is stored or
    // dropped. Nothing is reported: a failed refresh keeps the rows shown.
    if (FOURNISSEUR_CLIENT->isOpen())
        FOURNISSEUR_CLIENT->requestRefresh();
}

} // namespace orva
