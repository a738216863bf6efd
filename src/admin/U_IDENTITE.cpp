/*
 * Edits the firm's row of the shared data set through four boxes of entries. Static tables give
 * labels, columns and grid cells; makeBox turns them into editors and m_edits, keyed by column
 * name, lets later steps find them. An editor's object name is its column, so bindEntries can
 * attach them in one loop, once the boxes exist. A change of the row's state sets the save button;
 * saving checks, posts and closes, and every way out passes through done().
 */
#include "U_IDENTITE.h"

#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "EnterAsTab.h"
#include "U_Data1.h"
#include "WindowKit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva {

using data::DataSet;

/// One entry of the form: its label at (row, col) of its box's grid, the entry beside it.
struct IdentityEntry {
    // Held as UTF-8, because the labels contain accents and Arabic; makeBox decodes them with
    // fromUtf8.
    const char* label;
    // Also becomes the editor's object name and its key in m_edits, so a column may appear only
    // once across the four tables.
    const char* column;
    int row;
    // The label's column. The entry goes to col + 1, so a second pair on the same row starts at 2.
    int col;
    int span = 1; ///< columns the entry takes
    bool centred = true;
};

namespace {

const QList<IdentityEntry> kFirm = {{"Dénomination :", "ENTREPRISE", 0, 0},
                                    {" : المؤسسة", "ENTREPRISE_AR", 1, 0},
                                    {"Activité :", "ACTIVITE", 2, 0, 1, false},
                                    {"Adresse :", "ADRESSE", 3, 0, 1, false}};
// Labels use grid columns 0 and 2, entries 1 and 3. SITE_WEB spans 3 from column 1, so it ends at
// column 3, level with the right-hand entries above it.
const QList<IdentityEntry> kContact = {{"Tél 1 :", "TEL1", 0, 0},
                                       {"Tél 2 :", "TEL2", 0, 2},
                                       {"Mobile 1 :", "MOBILE1", 1, 0},
                                       {"Mobile 2 :", "MOBILE2", 1, 2},
                                       {"Fax :", "FAX", 2, 0},
                                       {"E-Mail :", "EMAIL", 2, 2},
                                       {"Site Web :", "SITE_WEB", 3, 0, 3, false}};
const QList<IdentityEntry> kTax = {{"RC :", "N_RC", 0, 0},
                                   {"NIF :", "NIF", 0, 2},
                                   {"NIS :", "NIS", 1, 0},
                                   {"AI :", "ARTICLE_A_IMPOSITION", 1, 2}};
const QList<IdentityEntry> kAccount = {
    {"Compte :", "COMPTE", 0, 0}, {"N° :", "N_COMPTE", 0, 2}, {"Capital :", "CAPITAL", 1, 0, 3}};

} // namespace

TF_IDENTITE::TF_IDENTITE(TData1& data1, QWidget* parent)
    : ChildFence(parent), m_data1(data1), D_IDENTITE(data1.IDENTITE)
{
    setUpDialogWindow(this, QStringLiteral("F_IDENTITE"), QStringLiteral("IDENTITE"), true);
    // Made in the order Enter walks through them.
    QGroupBox* firm = makeFirmBox();
    QGroupBox* contact = makeBox(QStringLiteral(" Contact : "), kContact);
    QGroupBox* tax = makeBox(QStringLiteral(" Info Fiscal : "), kTax);
    // Has to follow the tax box: makeAccountBox also sets widths on four tax entries, and a lookup
    // in m_edits before they exist would give a null pointer.
    QGroupBox* account = makeAccountBox();
    const EditorButtons buttons = addEditorButtons(this, QStringLiteral("B_Save_IDENTITE"),
                                                   QStringLiteral("B_Cancel_IDENTITE"), false);
    m_save = buttons.ok;
    m_cancel = buttons.cancel;
    for (QPushButton* b : {m_save, m_cancel})
        b->setMinimumWidth(110);

    auto* lower = new QHBoxLayout;
    lower->addWidget(tax, 1);
    lower->addWidget(account, 1);
    auto* root = new QVBoxLayout(this);
    root->addWidget(firm);
    root->addWidget(contact);
    root->addLayout(lower);
    root->addLayout(buttons.rightAligned());

    bindEntries();
    connect(D_IDENTITE, &DataSet::stateChanged, this, &TF_IDENTITE::D_IDENTITEStateChange);
    connect(m_save, &QPushButton::clicked, this, &TF_IDENTITE::B_Save_IDENTITEClick);
    connect(m_cancel, &QPushButton::clicked, this, &TF_IDENTITE::B_Cancel_IDENTITEClick);
    // The connection above reports only later changes, so the save button is set once by hand for
    // the row's present state.
    D_IDENTITEStateChange();
    EnterAsTab::install(this);
    m_edits.value(QStringLiteral("ENTREPRISE"))->setFocus();
}

QLineEdit* TF_IDENTITE::makeEdit(const QString& column, bool centred)
{
    // The capital is an amount; every other entry is text.
    QLineEdit* e = nullptr;
    if (column == QLatin1String("CAPITAL")) {
        auto* amount = new DbAmountEdit(this);
        amount->setCaption(QStringLiteral("Capital"));
        e = amount;
    } else {
        e = new DbLineEdit(this);
    }
    e->setObjectName(column);
    if (centred)
        e->setAlignment(Qt::AlignCenter);
    // Registering the editor here is what makes bindEntries attach it to its column.
    m_edits.insert(column, e);
    return e;
}

QGroupBox* TF_IDENTITE::makeBox(const QString& title, const QList<IdentityEntry>& entries,
                                Qt::Alignment labelAlignment)
{
    auto* box = new QGroupBox(title, this);
    auto* g = new QGridLayout(box);
    for (const IdentityEntry& en : entries) {
        auto* l = new QLabel(QString::fromUtf8(en.label), this);
        // The first strongly directional character decides: in the Arabic label the leading space
        // and colon are neutral, so the Arabic letter after them makes it right-to-left.
        if (l->text().isRightToLeft()) {
            l->setLayoutDirection(Qt::RightToLeft);
            l->setTextFormat(Qt::PlainText);
        }
        // With the default empty flags the label keeps its own alignment; only the firm box passes
        // one.
        if (labelAlignment)
            l->setAlignment(labelAlignment);
        g->addWidget(l, en.row, en.col);
        g->addWidget(makeEdit(QString::fromLatin1(en.column), en.centred), en.row, en.col + 1, 1,
                     en.span);
    }
    return box;
}

QGroupBox* TF_IDENTITE::makeFirmBox()
{
    QGroupBox* box =
        makeBox(QStringLiteral(" Entreprise : "), kFirm, Qt::AlignRight | Qt::AlignVCenter);
    // The cast relies on makeBox giving the box a QGridLayout.
    auto* g = static_cast<QGridLayout*>(box->layout());
    m_logo = new DbPictureBox(this);
    m_logo->setObjectName(QStringLiteral("LOGO"));
    m_logo->setFixedSize(180, 180);
    m_logo->setToolTip(QStringLiteral("Double-clic : charger le logo"));
    // The logo covers rows 0 to 4 of column 2. The entries fill rows 0 to 3 and the empty row 4
    // takes the stretch, so spare height collects below them instead of spreading them apart.
    g->addWidget(m_logo, 0, 2, 5, 1, Qt::AlignTop);
    g->setRowStretch(4, 1);
    g->setColumnStretch(1, 1);
    return box;
}

QGroupBox* TF_IDENTITE::makeAccountBox()
{
    QGroupBox* box = makeBox(QStringLiteral(" Compte : "), kAccount);
    static_cast<QGridLayout*>(box->layout())->setColumnStretch(3, 1);
    QLineEdit* compte = m_edits.value(QStringLiteral("COMPTE"));
    compte->setMinimumWidth(80);
    compte->setMaximumWidth(110);
    for (const char* c : {"N_RC", "NIF", "NIS", "ARTICLE_A_IMPOSITION"})
        m_edits.value(QLatin1String(c))->setMinimumWidth(150);
    m_edits.value(QStringLiteral("N_COMPTE"))->setMinimumWidth(190);
    return box;
}

// The first entry on an empty table starts the firm's row.
void TF_IDENTITE::bindEntries()
{
    // A QHash has no fixed order, so the editors are bound in an arbitrary one, unrelated to the
    // form.
    QList<QWidget*> editors(m_edits.cbegin(), m_edits.cend());
    editors << m_logo;
    for (QWidget* w : std::as_const(editors)) {
        // The cast result is used unchecked, so an editor added to this list must derive from
        // DbField as well as QWidget.
        auto* f = dynamic_cast<DbField*>(w);
        f->link().setAppendWhenEmpty(true);
        f->bind(D_IDENTITE, w->objectName());
    }
}

TF_IDENTITE::~TF_IDENTITE() = default;

void TF_IDENTITE::D_IDENTITEStateChange()
{
    m_save->setEnabled(D_IDENTITE->isEditing());
}

void TF_IDENTITE::B_Save_IDENTITEClick()
{
    if (!checkTypedEntries(this))
        return;
    QString error;
    // The post is tried only when the required fields pass, and both steps report through the same
    // error string. After a failure the dialog stays open.
    if (!checkRequiredFields(*D_IDENTITE, &error) || !D_IDENTITE->post(&error)) {
        // The entries stay for correction; nothing typed is lost.
        if (!error.isEmpty())
            Dialogs::instance().error(this, error);
        return;
    }
    accept();
}

void TF_IDENTITE::B_Cancel_IDENTITEClick()
{
    // QDialog::reject() calls done() with Rejected, and the row is cancelled there, so no cancel
    // is needed here.
    reject();
}

// After "OK" the row has already been posted, so there is nothing to cancel. In the other cases
// the cancel matters because the data set is shared: a half-made change would stay pending in it
// after the dialog closes.
void TF_IDENTITE::done(int result)
{
    // Every way out other than a successful "OK" (Annuler, Escape, title bar) discards.
    if (result != QDialog::Accepted)
        D_IDENTITE->cancel();
    QDialog::done(result);
}

} // namespace orva
