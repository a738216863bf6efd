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

namespace {

struct Entry {
    const char* label;
    const char* column;
    bool centred;
};

} // namespace

TF_IDENTITE::TF_IDENTITE(TData1& data1, QWidget* parent)
    : ChildFence(parent), m_data1(data1), D_IDENTITE(data1.IDENTITE)
{
    setUpDialogWindow(this, QStringLiteral("F_IDENTITE"), QStringLiteral("IDENTITE"), true);

    // The capital is an amount; every other entry is text.
    auto makeEdit = [this](const char* column, bool centred) {
        const QString name = QString::fromLatin1(column);
        QLineEdit* e = nullptr;
        if (name == QLatin1String("CAPITAL")) {
            auto* amount = new DbAmountEdit(this);
            amount->setCaption(QStringLiteral("Capital"));
            e = amount;
        } else {
            e = new DbLineEdit(this);
        }
        e->setObjectName(name);
        if (centred)
            e->setAlignment(Qt::AlignCenter);
        m_edits.insert(e->objectName(), e);
        return e;
    };
    auto addRows = [&](QGridLayout* g, int row, const QList<Entry>& entries) {
        for (const Entry& en : entries) {
            auto* l = new QLabel(QString::fromUtf8(en.label), this);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->addWidget(l, row, 0);
            g->addWidget(makeEdit(en.column, en.centred), row, 1);
            ++row;
        }
        return row;
    };

    // " Entreprise : "
    auto* gEnt = new QGroupBox(QStringLiteral(" Entreprise : "), this);
    auto* ge = new QGridLayout(gEnt);
    addRows(ge, 0, {{"Dénomination :", "ENTREPRISE", true}});
    {
        auto* arLabel = new QLabel(QStringLiteral(" : المؤسسة"), this);
        arLabel->setLayoutDirection(Qt::RightToLeft);
        arLabel->setTextFormat(Qt::PlainText);
        arLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ge->addWidget(arLabel, 1, 0);
        ge->addWidget(makeEdit("ENTREPRISE_AR", true), 1, 1);
    }
    addRows(ge, 2, {{"Activité :", "ACTIVITE", false}, {"Adresse :", "ADRESSE", false}});
    m_logo = new DbPictureBox(this);
    m_logo->setObjectName(QStringLiteral("LOGO"));
    m_logo->setFixedSize(180, 180);
    m_logo->setToolTip(QStringLiteral("Double-clic : charger le logo"));
    ge->addWidget(m_logo, 0, 2, 5, 1, Qt::AlignTop);
    ge->setRowStretch(4, 1);
    ge->setColumnStretch(1, 1);

    // " Contact : "
    auto* gCon = new QGroupBox(QStringLiteral(" Contact : "), this);
    auto* gc = new QGridLayout(gCon);
    gc->addWidget(new QLabel(QStringLiteral("Tél 1 :"), this), 0, 0);
    gc->addWidget(makeEdit("TEL1", true), 0, 1);
    gc->addWidget(new QLabel(QStringLiteral("Tél 2 :"), this), 0, 2);
    gc->addWidget(makeEdit("TEL2", true), 0, 3);
    gc->addWidget(new QLabel(QStringLiteral("Mobile 1 :"), this), 1, 0);
    gc->addWidget(makeEdit("MOBILE1", true), 1, 1);
    gc->addWidget(new QLabel(QStringLiteral("Mobile 2 :"), this), 1, 2);
    gc->addWidget(makeEdit("MOBILE2", true), 1, 3);
    gc->addWidget(new QLabel(QStringLiteral("Fax :"), this), 2, 0);
    gc->addWidget(makeEdit("FAX", true), 2, 1);
    gc->addWidget(new QLabel(QStringLiteral("E-Mail :"), this), 2, 2);
    gc->addWidget(makeEdit("EMAIL", true), 2, 3);
    gc->addWidget(new QLabel(QStringLiteral("Site Web :"), this), 3, 0);
    gc->addWidget(makeEdit("SITE_WEB", false), 3, 1, 1, 3);

    // " Info Fiscal : "
    auto* gFis = new QGroupBox(QStringLiteral(" Info Fiscal : "), this);
    auto* gf = new QGridLayout(gFis);
    gf->addWidget(new QLabel(QStringLiteral("RC :"), this), 0, 0);
    gf->addWidget(makeEdit("N_RC", true), 0, 1);
    gf->addWidget(new QLabel(QStringLiteral("NIF :"), this), 0, 2);
    gf->addWidget(makeEdit("NIF", true), 0, 3);
    gf->addWidget(new QLabel(QStringLiteral("NIS :"), this), 1, 0);
    gf->addWidget(makeEdit("NIS", true), 1, 1);
    gf->addWidget(new QLabel(QStringLiteral("AI :"), this), 1, 2);
    gf->addWidget(makeEdit("ARTICLE_A_IMPOSITION", true), 1, 3);

    // " Compte : "
    auto* gCpt = new QGroupBox(QStringLiteral(" Compte : "), this);
    auto* gk = new QGridLayout(gCpt);
    gk->addWidget(new QLabel(QStringLiteral("Compte :"), this), 0, 0);
    QLineEdit* compte = makeEdit("COMPTE", true);
    compte->setMinimumWidth(80);
    compte->setMaximumWidth(110);
    gk->addWidget(compte, 0, 1);
    gk->addWidget(new QLabel(QStringLiteral("N° :"), this), 0, 2);
    gk->addWidget(makeEdit("N_COMPTE", true), 0, 3);
    gk->addWidget(new QLabel(QStringLiteral("Capital :"), this), 1, 0);
    gk->addWidget(makeEdit("CAPITAL", true), 1, 1, 1, 3);
    gk->setColumnStretch(3, 1);
    for (const char* c : {"N_RC", "NIF", "NIS", "ARTICLE_A_IMPOSITION"})
        m_edits.value(QLatin1String(c))->setMinimumWidth(150);
    m_edits.value(QStringLiteral("N_COMPTE"))->setMinimumWidth(190);

    const EditorButtons buttons = addEditorButtons(this, QStringLiteral("B_Save_IDENTITE"),
                                                   QStringLiteral("B_Cancel_IDENTITE"), false);
    m_save = buttons.ok;
    m_cancel = buttons.cancel;
    for (QPushButton* b : {m_save, m_cancel})
        b->setMinimumWidth(110);

    auto* lower = new QHBoxLayout;
    lower->addWidget(gFis, 1);
    lower->addWidget(gCpt, 1);
    auto* root = new QVBoxLayout(this);
    root->addWidget(gEnt);
    root->addWidget(gCon);
    root->addLayout(lower);
    root->addLayout(buttons.rightAligned());

    // The first entry on an empty table starts the firm's row.
    QList<QWidget*> editors(m_edits.cbegin(), m_edits.cend());
    editors << m_logo;
    for (QWidget* w : std::as_const(editors)) {
        auto* f = dynamic_cast<DbField*>(w);
        f->link().setAppendWhenEmpty(true);
        f->bind(D_IDENTITE, w->objectName());
    }

    connect(D_IDENTITE, &DataSet::stateChanged, this, &TF_IDENTITE::D_IDENTITEStateChange);
    connect(m_save, &QPushButton::clicked, this, &TF_IDENTITE::B_Save_IDENTITEClick);
    connect(m_cancel, &QPushButton::clicked, this, &TF_IDENTITE::B_Cancel_IDENTITEClick);
    D_IDENTITEStateChange();
    EnterAsTab::install(this);
    m_edits.value(QStringLiteral("ENTREPRISE"))->setFocus();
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
    if (!checkRequiredFields(*D_IDENTITE, &error) || !D_IDENTITE->post().ok(&error)) {
        // The entries stay for correction; nothing typed is lost.
        if (!error.isEmpty())
            Dialogs::instance().error(this, error);
        return;
    }
    accept();
}

void TF_IDENTITE::B_Cancel_IDENTITEClick()
{
    reject();
}

void TF_IDENTITE::done(int result)
{
    // Every way out other than a successful "OK" (Annuler, Escape, title bar) discards.
    if (result != QDialog::Accepted)
        D_IDENTITE->cancel();
    QDialog::done(result);
}

} // namespace orva
