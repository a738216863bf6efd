/*
 * Shows a list of archives in a two-column table and lets the user pick one. The constructor only
 * builds the empty window; when the program shows it, showEvent calls FormShow, which asks the
 * source function for the rows, keeps them in m_rows and copies them into the table. Table row r
 * stands for m_rows[r], and chosenName uses this to turn the current row into an archive name.
 */
#include "U_Liste_Archive.h"

#include "EnterAsTab.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orva {

TF_Liste_Archive::TF_Liste_Archive(Source source, QWidget* parent)
    : ChildFence(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint),
      m_source(std::move(source))
{
    setObjectName(QStringLiteral("F_Liste_Archive"));
    setWindowTitle(QStringLiteral("Listes Archive"));
    resize(420, 420);
    auto* v = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Liste Archives"), this);
    title->setObjectName(QStringLiteral("Titre"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("background: #1d4f91; color: white; padding: 6px;"));
    v->addWidget(title);

    DIRECTORY1 = new QLineEdit(this);
    DIRECTORY1->setObjectName(QStringLiteral("DIRECTORY1"));
    DIRECTORY1->hide();

    G_Archives = new QTableWidget(0, 2, this);
    G_Archives->setObjectName(QStringLiteral("G_Archives"));
    G_Archives->setHorizontalHeaderLabels(
        {QStringLiteral("Date Heur"), QStringLiteral("Archives")});
    G_Archives->setEditTriggers(QAbstractItemView::NoEditTriggers);
    G_Archives->setSelectionBehavior(QAbstractItemView::SelectRows);
    G_Archives->setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting would move the table rows without moving m_rows, and chosenName would then return
    // the name of another archive.
    G_Archives->setSortingEnabled(false);
    G_Archives->verticalHeader()->hide();
    G_Archives->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    G_Archives->horizontalHeader()->setSectionsClickable(false);
    v->addWidget(G_Archives, 1);

    Footer = new QLabel(this);
    Footer->setObjectName(QStringLiteral("Footer"));
    v->addWidget(Footer);

    auto* buttons = new QHBoxLayout;
    B_Ouvrir = new QPushButton(QStringLiteral("Ouvrir"), this);
    B_Ouvrir->setObjectName(QStringLiteral("B_Ouvrir"));
    B_Annuler = new QPushButton(QStringLiteral("Annuler"), this);
    B_Annuler->setObjectName(QStringLiteral("B_Annuler"));
    for (QPushButton* b : {B_Ouvrir, B_Annuler}) {
        // In a QDialog, push buttons are auto-default unless told otherwise, and Enter would click
        // one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    connect(B_Ouvrir, &QPushButton::clicked, this, &QDialog::accept);
    connect(B_Annuler, &QPushButton::clicked, this, &QDialog::reject);
    connect(G_Archives, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    EnterAsTab::install(this);
}

// The row is checked against m_rows because currentRow is -1 when nothing is current: an empty
// list gives an empty name.
QString TF_Liste_Archive::chosenName() const
{
    const int row = G_Archives->currentRow();
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).Name : QString();
}

void TF_Liste_Archive::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A spontaneous event comes from the window system, for example after the window was
    // minimised; reading the folder again then would throw away the user's selection.
    if (!e->spontaneous())
        FormShow();
}

void TF_Liste_Archive::FormShow()
{
    m_rows.clear();
    m_error.clear();
    // A failed read may have left some rows behind; they are dropped so that the list is empty
    // whenever the source reports failure.
    if (m_source && !m_source(&m_rows, &m_error))
        m_rows.clear();
    G_Archives->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const ArchiveRow& row = m_rows.at(r);
        const QString date = row.Date_Heur.isValid()
                                 ? row.Date_Heur.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                 : QString();
        const QStringList cells{date, row.shownName()};
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            item->setTextAlignment(Qt::AlignCenter);
            G_Archives->setItem(r, c, item);
        }
    }
    Footer->setText(QString::number(m_rows.size()));
    // The first row is made current, so accepting at once chooses it.
    if (!m_rows.isEmpty())
        G_Archives->setCurrentCell(0, 0);
    G_Archives->setFocus(Qt::OtherFocusReason);
}

} // namespace orva
