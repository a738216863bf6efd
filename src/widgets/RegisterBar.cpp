/*
 * Builds the heading bar of a trade register and the helpers that assemble a register window
 * around it. registerGrid() and the bar's add methods make the parts, and setUpRegister() lays
 * them out and connects them to the commands. watchTradeTables() creates the event alerters but
 * leaves them idle; openRegister() sets the side, opens the data set and then starts them.
 */
#include "RegisterBar.h"

#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "EventAlerter.h"
#include "PageControl.h"
#include "RegisterKit.h"
#include "WindowKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva::trade {

RegisterBar::RegisterBar(QWidget* parent) : ChildFence(parent)
{
    setObjectName(QStringLiteral("Panel3"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(4, 2, 4, 2);
    // The buttons have a layout of their own, so one added late still lands left of the caption,
    // in the order of the calls.
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(2);
    m_layout->addLayout(m_buttons);
    m_caption = new QLabel(this);
    m_caption->setAlignment(Qt::AlignCenter);
    QFont f = m_caption->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    m_caption->setFont(f);
    // The stretch gives the caption all the spare width, which keeps the buttons at the left edge
    // and pushes the search box, added after it, to the right.
    m_layout->addWidget(m_caption, 1);
}

QToolButton* RegisterBar::addButton(const QString& objectName, int iconIndex, const QString& hint)
{
    QToolButton* b = flatButton(this, objectName, iconIndex, hint);
    m_buttons->addWidget(b);
    return b;
}

RegisterBar::EditButtons RegisterBar::addEditButtons(const QString& table)
{
    return addRegisterButtons(this, m_buttons, table);
}

QLineEdit* RegisterBar::addSearch(const QString& objectName)
{
    QLineEdit* e = searchBox(this, objectName);
    e->setClearButtonEnabled(true);
    e->setMinimumWidth(260);
    m_layout->addWidget(e);
    return e;
}

void RegisterBar::setCaption(const QString& text)
{
    m_caption->setText(text);
}

QString RegisterBar::caption() const
{
    return m_caption->text();
}

DataGrid* registerGrid(QWidget* parent, const QString& name, data::DataSet* ds,
                       const GridColumns& columns)
{
    auto* g = new DataGrid(parent);
    g->setObjectName(name);
    g->setDataSet(ds, columns.fields, columns.captions);
    // The grid's name in front keeps the column names of two grids apart even when they show the
    // same field: "Grid1" and "NOM" give "Grid1NOM".
    for (const QString& f : columns.fields)
        g->setColumnName(f, name + f);
    for (const QString& f : columns.centered)
        g->setColumnKind(f, DataGrid::ColumnKind::Centered);
    g->setRowHeight(28);
    g->setHeaderHeight(30);
    for (const auto& w : columns.widths)
        g->setColumnWidth(w.first, w.second);
    return g;
}

bool appendNumbered(QWidget* window, data::DataSet* ds, const std::function<Result<int>()>& next,
                    const std::function<QVariantMap(int)>& row)
{
    // The number is read before the row is appended, so a failed read leaves the data set
    // untouched.
    const auto number = next();
    if (!number) {
        Dialogs::instance().error(window, number.message());
        return false;
    }
    if (!ds->append())
        return false;
    // If the number read is 42, the new row gets the values of row(42). Nothing is posted here:
    // true means the row is filled and still open, and the caller has to store or cancel it.
    if (const auto filled = ds->setValues(row(*number)); !filled) {
        // A field the new row lacks is a fault of the window's query: no half-filled row.
        ds->cancel();
        Dialogs::instance().error(window, filled.message());
        return false;
    }
    return true;
}

void setUpRegister(QWidget* window, RegisterBar* bar, const RegisterBar::EditButtons& buttons,
                   QToolButton* excel, DataGrid* grid, QLineEdit* search,
                   const RegisterCommands& commands)
{
    grid->setFitColumns(true);
    grid->useBlueStyles();
    auto* lay = new QVBoxLayout(window);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(bar);
    lay->addWidget(grid, 1);

    // Each connection holds its own copy of the command, so `commands` may go away after this
    // call. The functions must all be set, since calling an empty std::function throws. With
    // `window` as context, the connections end with it.
    QObject::connect(buttons.add, &QToolButton::clicked, window, [add = commands.add] { add(); });
    QObject::connect(buttons.modify, &QToolButton::clicked, window,
                     [modify = commands.modify] { modify(); });
    QObject::connect(buttons.remove, &QToolButton::clicked, window,
                     [remove = commands.remove] { remove(); });
    QObject::connect(excel, &QToolButton::clicked, window, [run = commands.excel] { run(); });
    QObject::connect(grid, &DataGrid::rowDoubleClicked, window,
                     [modify = commands.modify] { modify(); });
    QObject::connect(search, &QLineEdit::textChanged, grid, &DataGrid::setFindText);
    grid->watchFindBox(search);
}

void watchTradeTables(QWidget* window, data::Connection* c, data::EventAlerter** partners,
                      data::EventAlerter** operations, const std::function<void()>& changed)
{
    *partners = new data::EventAlerter(c, {QStringLiteral("EV_FOURNISSEUR_CLIENT")}, window);
    *operations = new data::EventAlerter(c, {QStringLiteral("EV_OPERATION")}, window);
    // Both pointers are filled in before this loop reads them. The alerters are children of
    // `window`, which deletes them, so the caller must not.
    for (data::EventAlerter* a : {*partners, *operations})
        QObject::connect(a, &data::EventAlerter::eventReceived, window, [changed] { changed(); });
}

void openRegister(QWidget* window, const QString& caption, RegisterBar* bar, data::DataSet* ds,
                  const QList<data::EventAlerter*>& alerters, QString* side)
{
    ds->close();
    const QString shown = caption.isEmpty() ? PageControl::captionOf(window) : caption;
    bar->setCaption(shown);
    // "ACHAT" sets F_C1 to "F" and "VENTE" sets it to "C". An unrecognised caption leaves the
    // parameter as the caller set it, and `*side` is read back from the data set so that it
    // matches the query in both cases.
    const QString fromCaption = sideFromCaption(shown);
    if (!fromCaption.isEmpty())
        ds->setParam(QStringLiteral("F_C1"), fromCaption);
    *side = ds->param(QStringLiteral("F_C1")).toString();
    QString error;
    if (!ds->open().ok(&error))
        Dialogs::instance().error(window, error);
    // Starting comes after the open, so the first event finds the register already loaded. The
    // alerters start even when the open failed.
    for (data::EventAlerter* a : alerters)
        a->start();
}

} // namespace orva::trade
