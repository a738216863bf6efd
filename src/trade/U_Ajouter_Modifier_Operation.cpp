/*
 * Edits one operation through widgets bound to the current row of D and keeps its total in step
 * with the four amounts it is made of. The partner list is made closed and is opened only when the
 * dialog shows, so its side parameter has to be set between construction and showing. Leaving an
 * amount recomputes the total in HTExit(). Confirming goes through accept(), which closes the
 * dialog only after its own checks and then the owner's check have passed.
 */
#include "U_Ajouter_Modifier_Operation.h"

#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "EnterAsTab.h"
#include "TradeRules.h"
#include "TradeSets.h"
#include "TradeTables.h"
#include "WindowKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva {

namespace {
QLabel* label(QWidget* parent, const QString& text)
{
    return new QLabel(text, parent);
}
} // namespace

QStringList TF_Ajouter_Modifier_Operation::factBlItems()
{
    return {QStringLiteral("Facture"), QStringLiteral("BL")};
}

QStringList TF_Ajouter_Modifier_Operation::modeReglementItems()
{
    return {QStringLiteral("Espece"), QStringLiteral("Cheque"), QStringLiteral("Virement"),
            QStringLiteral("A Terme"), QStringLiteral("Versement Bancaire")};
}

TF_Ajouter_Modifier_Operation::TF_Ajouter_Modifier_Operation(data::DataSet* d, QWidget* parent)
    : FirstShow(parent), D(d)
{
    setObjectName(QStringLiteral("F_Ajouter_Modifier_Operation"));
    setWindowTitle(QStringLiteral("Ajouter / Modifier Operation"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    // The list has to exist before makeEditors(), which hands it to the partner combo as its
    // source.
    FOURNISSEUR_CLIENT = trade::partnerChoices(d->connection(), this);
    makeEditors(d);
    // The buttons come before setTabOrders(), which ends its chain on them.
    const EditorButtons buttons =
        addEditorButtons(this, QStringLiteral("Sauvgarder"), QStringLiteral("Anuller"));
    Sauvgarder = buttons.ok;
    Anuller = buttons.cancel;

    QGridLayout* g = layOutEditors();
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(g);
    lay->addLayout(buttons.rightAligned());

    setTabOrders();
    EnterAsTab::install(this);
    // The size hint is read after the layout is filled, and each dimension takes the larger value:
    // a hint of 480 by 400 becomes 560 by 400, while 600 by 400 stays as it is.
    setFixedSize(sizeHint().expandedTo(QSize(560, 0)));
}

void TF_Ajouter_Modifier_Operation::makeEditors(data::DataSet* d)
{
    // This text is only a starting value; the register replaces it with the label for its side
    // before the dialog is shown.
    FF = new QLabel(QStringLiteral("Fournisseur"), this);
    FF->setObjectName(QStringLiteral("FF"));
    L_FOURNISSEUR_CLIENT = boundEditor<DbLookupCombo>(
        this, QStringLiteral("L_FOURNISSEUR_CLIENT"), d, QStringLiteral("CODE"),
        [this](DbLookupCombo* e) {
            e->setListSource(FOURNISSEUR_CLIENT, QStringLiteral("CODE"), QStringLiteral("NOM"));
        });
    FACT_BL1 =
        boundEditor<DbChoiceCombo>(this, QStringLiteral("FACT_BL1"), d, QStringLiteral("FACT_BL"),
                                   [](DbChoiceCombo* e) { e->setChoices(factBlItems()); });
    N_FACTURE = boundEditor<DbLineEdit>(this, QStringLiteral("N_FACTURE"), d,
                                        QStringLiteral("N_FACTURE_BL"));
    DATE1 = boundEditor<DbDateEdit>(this, QStringLiteral("DATE1"), d, QStringLiteral("DATEP"));
    mode_reglement1 = boundEditor<DbChoiceCombo>(
        this, QStringLiteral("mode_reglement1"), d, QStringLiteral("MOD_REG"),
        [](DbChoiceCombo* e) { e->setChoices(modeReglementItems()); });
    DATE1->setCaption(QStringLiteral("DATE"));
    // Makes one amount editor from its object name, its column and its caption. The object name
    // may differ from the column: HT edits TOTAL_HT.
    auto amount = [this, d](const char* name, const char* field, const char* caption) {
        auto* e = new DbAmountEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setCaption(QString::fromLatin1(caption));
        e->bind(d, QString::fromLatin1(field));
        return e;
    };
    HT = amount("HT", "TOTAL_HT", "TOTAL HT");
    TVA = amount("TVA", "TOTAL_TVA", "TOTAL TVA");
    TIMBRE = amount("TIMBRE", "TIMBRE", "TIMBRE");
    REMISE = amount("REMISE", "REMISE", "REMISE");
    TTC = amount("TTC", "TOTAL_TTC", "TOTAL TTC");
    // Only the totals write it; read-only but not greyed, so the total stays readable.
    TTC->setReadOnly(true);
    // Keeps the keyboard from stopping in a field where nothing can be typed. For the same reason
    // TTC is missing from the tab order.
    TTC->setFocusPolicy(Qt::NoFocus);
    QFont bold = TTC->font();
    bold.setBold(true);
    TTC->setFont(bold);
    TTC->setStyleSheet(QStringLiteral("QLineEdit { background: #eef3fb; color: black; }"));
    // A change in any of these four alters the total, so they share one handler. TTC is left out
    // because that handler writes it.
    for (DbAmountEdit* e : {HT, TVA, TIMBRE, REMISE})
        connect(e, &DbAmountEdit::left, this, &TF_Ajouter_Modifier_Operation::HTExit);
    cxDBTextEdit5 = new DbLineEdit(this);
    cxDBTextEdit5->setObjectName(QStringLiteral("cxDBTextEdit5"));
    cxDBTextEdit5->bind(d, QStringLiteral("OBSERVATION"));
}

QGridLayout* TF_Ajouter_Modifier_Operation::layOutEditors()
{
    auto* g = new QGridLayout;
    g->addWidget(FF, 0, 0);
    g->addWidget(L_FOURNISSEUR_CLIENT, 0, 1, 1, 3);
    g->addWidget(label(this, QStringLiteral("FACT/BL")), 1, 0);
    g->addWidget(FACT_BL1, 1, 1);
    g->addWidget(label(this, QStringLiteral("N° FACTURE/BL")), 1, 2);
    g->addWidget(N_FACTURE, 1, 3);
    g->addWidget(label(this, QStringLiteral("DATE")), 2, 0);
    g->addWidget(DATE1, 2, 1);
    g->addWidget(label(this, QStringLiteral("MOD REG")), 2, 2);
    g->addWidget(mode_reglement1, 2, 3);
    // Rows 0 to 2 are taken by the fixed entries above. The five amounts then fill rows 3 to 7,
    // from TOTAL HT to TOTAL TTC, and the observation lands in row 8; a further amount in the list
    // moves it down by itself.
    int row = 3;
    const QList<QPair<QString, DbAmountEdit*>> amounts = {{QStringLiteral("TOTAL HT"), HT},
                                                          {QStringLiteral("TOTAL TVA"), TVA},
                                                          {QStringLiteral("TIMBRE"), TIMBRE},
                                                          {QStringLiteral("REMISE"), REMISE},
                                                          {QStringLiteral("TOTAL TTC"), TTC}};
    for (const auto& a : amounts) {
        g->addWidget(label(this, a.first), row, 2);
        g->addWidget(a.second, row++, 3);
    }
    g->addWidget(label(this, QStringLiteral("OBSERVATION")), row, 0);
    g->addWidget(cxDBTextEdit5, row++, 1, 1, 3);
    return g;
}

// Each call places the second widget right after the first, so the calls form one chain and must
// run in this order. A new editor has to be inserted between its two neighbours.
void TF_Ajouter_Modifier_Operation::setTabOrders()
{
    setTabOrder(L_FOURNISSEUR_CLIENT, FACT_BL1);
    setTabOrder(FACT_BL1, N_FACTURE);
    setTabOrder(N_FACTURE, DATE1);
    setTabOrder(DATE1, mode_reglement1);
    setTabOrder(mode_reglement1, HT);
    setTabOrder(HT, TVA);
    setTabOrder(TVA, TIMBRE);
    setTabOrder(TIMBRE, REMISE);
    setTabOrder(REMISE, cxDBTextEdit5);
    setTabOrder(cxDBTextEdit5, Sauvgarder);
    setTabOrder(Sauvgarder, Anuller);
}

// F_C1 must be set on the partner list by now, since opening it runs the query. If that fails the
// error is shown, but the dialog still opens.
void TF_Ajouter_Modifier_Operation::FormShow()
{
    QString error;
    if (!FOURNISSEUR_CLIENT->open().ok(&error))
        Dialogs::instance().error(this, error);
    L_FOURNISSEUR_CLIENT->setFocus();
}

void TF_Ajouter_Modifier_Operation::HTExit()
{
    // Blank amounts become 0 first, so the row holds a number for each part of the total and the
    // user sees which value was counted.
    for (DbAmountEdit* e : {HT, TVA, TIMBRE, REMISE}) {
        if (e->isBlank())
            e->setAmount(0);
    }
    // The parts are read from the row, not from the widgets, so this relies on an editor having
    // stored its entry by the time it reports being left.
    auto v = [this](const char* f) { return D->value(QString::fromLatin1(f)).toDouble(); };
    TTC->setAmount(trade::totalTtc(v("TOTAL_HT"), v("TOTAL_TVA"), v("TIMBRE"), v("REMISE")));
}

// The keys are column names, which often differ from the widget names: N_FACTURE_BL belongs to
// N_FACTURE and OBSERVATION to cxDBTextEdit5. The register passes this map on while it stores the
// row, so a new bound editor needs an entry here too.
QHash<QString, QWidget*> TF_Ajouter_Modifier_Operation::controlsByField() const
{
    return {{QStringLiteral("CODE"), L_FOURNISSEUR_CLIENT},
            {QStringLiteral("FACT_BL"), FACT_BL1},
            {QStringLiteral("N_FACTURE_BL"), N_FACTURE},
            {QStringLiteral("DATEP"), DATE1},
            {QStringLiteral("MOD_REG"), mode_reglement1},
            {QStringLiteral("TOTAL_HT"), HT},
            {QStringLiteral("TOTAL_TVA"), TVA},
            {QStringLiteral("TIMBRE"), TIMBRE},
            {QStringLiteral("REMISE"), REMISE},
            {QStringLiteral("TOTAL_TTC"), TTC},
            {QStringLiteral("OBSERVATION"), cxDBTextEdit5}};
}

void TF_Ajouter_Modifier_Operation::accept()
{
    // Text typed into an amount or the date that is not one was never stored: say so first.
    if (!checkTypedEntries(this))
        return;
    int field = -1;
    // The entries go in as partner, document number, date and mode. The index that comes back
    // follows that order, and so must the focus list below: 1 puts the cursor in N_FACTURE.
    const QString missing =
        trade::missingOperationEntry({L_FOURNISSEUR_CLIENT->currentText(), N_FACTURE->text(),
                                      DATE1->isBlank(), mode_reglement1->currentText()},
                                     &field);
    if (!missing.isEmpty()) {
        Dialogs::instance().message(this, missing);
        QWidget* focus[] = {L_FOURNISSEUR_CLIENT, N_FACTURE, DATE1, mode_reglement1};
        focus[field]->setFocus();
        return;
    }
    // Each amount typed is within the cap; their sum may not be.
    const QString beyondCap =
        trade::totalTtcBeyondCap(D->value(tables::Operation::TOTAL_TTC).toDouble());
    if (!beyondCap.isEmpty()) {
        Dialogs::instance().message(this, beyondCap);
        // The total itself cannot take the focus, so the user is sent to the first amount that
        // feeds it.
        HT->setFocus();
        return;
    }
    // Confirming need not follow a visit to the amounts, so HTExit() may not have run for this
    // row. A null or blank column is stored as 0 here, while a column that already holds 0 reads
    // as "0" and is left alone.
    for (DbAmountEdit* e : {HT, TVA, TIMBRE}) {
        if (D->value(e == HT    ? tables::Operation::TOTAL_HT
                     : e == TVA ? tables::Operation::TOTAL_TVA
                                : tables::Operation::TIMBRE)
                .toString()
                .trimmed()
                .isEmpty())
            e->setAmount(0);
    }
    // The owner's check comes last because it reads the row, which by now has its required entries
    // and its zeros. Without a check set, this step passes.
    if (m_confirmCheck && !m_confirmCheck())
        return;
    QDialog::accept();
}

} // namespace orva
