/*
 * Shows the rows of a DataSet in a table with sorting, value filters, a find box and a footer of
 * counts and sums. Rows pass from the set through a DataSetModel and a GridFilterModel to the
 * view, so a row has one number in the set and another as shown, and the two must not be mixed.
 * Two sync methods keep the current row equal on both sides and share one guard flag. Column
 * settings are stored by upper-case field name. Footer figures are worked out on demand and
 * dropped when the shown rows or their values change.
 */
#include "DataGrid.h"

#include "DataSet.h"
#include "DataSetModel.h"
#include "Format.h"
#include "GridFilterModel.h"
#include "GridStyles.h"
#include "Icons.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

namespace orva {

// ---------------------------------------------------------------------------------------
// Header: sorts on a click, opens the value filter from the glyph at a section's right.

class GridHeader : public QHeaderView {
public:
    GridHeader(DataGrid* grid) : QHeaderView(Qt::Horizontal), m_grid(grid)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignCenter);
    }

    // The clickable square, in viewport coordinates, so it follows horizontal scrolling. A section
    // that starts at 100 and is 80 wide puts it at x = 100 + 80 - 10 - 2 = 168; in a header 24
    // high its top is at 7.
    QRect glyphRect(int logical) const
    {
        const int x = sectionViewportPosition(logical) + sectionSize(logical) - kGlyph - 2;
        return QRect(x, (height() - kGlyph) / 2, kGlyph, kGlyph);
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override
    {
        // The base call is bracketed so that a pen, font or clip it leaves on the painter does not
        // carry over to the glyph.
        p->save();
        QHeaderView::paintSection(p, rect, logical);
        p->restore();
        // A section under 30 pixels wide gets no glyph, which leaves its little room to the
        // caption.
        if (!m_grid->m_filteringEnabled || rect.width() < 3 * kGlyph)
            return;
        const bool active = m_grid->m_proxy->hasValueFilter(logical);
        const QRect g(rect.right() - kGlyph - 2, rect.top() + (rect.height() - kGlyph) / 2, kGlyph,
                      kGlyph);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(active ? QColor(0, 70, 200) : QColor(110, 110, 110, 140));
        QPolygon tri;
        tri << QPoint(g.left() + 1, g.top() + 3) << QPoint(g.right() - 1, g.top() + 3)
            << QPoint(g.center().x(), g.bottom() - 2);
        p->drawPolygon(tri);
        p->restore();
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        const int logical = logicalIndexAt(e->position().toPoint());
        if (m_grid->m_filteringEnabled && logical >= 0 && e->button() == Qt::LeftButton &&
            glyphRect(logical).contains(e->position().toPoint())) {
            // The base class never sees this press, so it does not count as a click on the section
            // and the column is not sorted. The popup is modal: the call returns once it has
            // closed.
            m_grid->openFilterPopup(logical, e->globalPosition().toPoint());
            e->accept();
            return;
        }
        QHeaderView::mousePressEvent(e);
    }

private:
    static constexpr int kGlyph = 10;
    DataGrid* m_grid;
};

// ---------------------------------------------------------------------------------------
// Cells: find matches highlighted, check boxes centred and toggled by a click.

class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        const bool check = opt.features & QStyleOptionViewItem::HasCheckIndicator;
        const QString needle = m_grid->m_proxy->findText();
        // Cells without a check box and without a match take the standard path with the untouched
        // option. The needle is compared with lower-cased text, so the proxy has to hold it in
        // lower case.
        if (!check && (needle.isEmpty() || !opt.text.toLower().contains(needle))) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        const QString text = opt.text;
        // With the text and the check indicator taken out, the style still draws the background,
        // the selection and the focus. The box or the text is then painted on top by the code
        // below.
        opt.text.clear();
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
        if (check) {
            QStyleOptionViewItem c = opt;
            const int s = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, w);
            // A square of side s around the cell's centre: with the centre at x = 50 and s = 16
            // its left edge is at 42.
            c.rect = QRect(opt.rect.center().x() - s / 2, opt.rect.center().y() - s / 2, s, s);
            // Both state bits are cleared first, as the copied state could otherwise carry On and
            // Off together. Anything but Checked, a partial check included, is drawn as Off.
            c.state &= ~(QStyle::State_On | QStyle::State_Off);
            c.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
            style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &c, p, w);
            return;
        }
        // This is the inset Qt's common style gives item text, so a text keeps its place when it
        // turns into a match.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
        const QRect r = opt.rect.adjusted(margin, 0, -margin, 0);
        const QFontMetrics fm(opt.font);
        const QString shown = fm.elidedText(text, Qt::ElideRight, r.width());
        int x = r.left();
        const int tw = fm.horizontalAdvance(shown);
        if (opt.displayAlignment & Qt::AlignRight)
            x = r.right() - tw;
        else if (opt.displayAlignment & Qt::AlignHCenter)
            x = r.left() + (r.width() - tw) / 2;
        p->save();
        p->setFont(opt.font);
        // The search is repeated on the elided text, because the match may lie in the part that
        // was cut off; `at` is then -1 and nothing is tinted. Only the first occurrence is
        // highlighted.
        const qsizetype at = shown.toLower().indexOf(needle);
        if (at >= 0) {
            // The patch is placed by measuring the text before the match. For "Dupont" and the
            // needle "pon", `at` is 2: the width of "Du" gives the offset and the width of "pon"
            // the size.
            const int hx = x + fm.horizontalAdvance(shown.left(at));
            const int hw = fm.horizontalAdvance(shown.mid(at, needle.size()));
            p->fillRect(QRect(hx, r.top() + 3, hw, r.height() - 6), QColor(255, 230, 90));
        }
        // A selected cell with a visible match is written in the normal text colour, because the
        // usually light highlighted-text colour would be hard to read on the yellow patch.
        const bool selected = opt.state & QStyle::State_Selected;
        p->setPen(
            opt.palette.color(selected && at < 0 ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(QRect(x, r.top(), tw + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        p->restore();
    }

    // Handles the toggle itself because paint() centres the box, while the base class expects the
    // click where the style would place its own indicator. Here a left release anywhere in the
    // cell counts, as do Space and Select.
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (!(index.flags() & Qt::ItemIsUserCheckable))
            return QStyledItemDelegate::editorEvent(e, model, option, index);
        if (e->type() == QEvent::MouseButtonRelease) {
            const auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() != Qt::LeftButton || !option.rect.contains(me->position().toPoint()))
                return false;
        } else if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            if (k != Qt::Key_Space && k != Qt::Key_Select)
                return false;
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            return true; // a double click does not toggle twice
        } else {
            return false;
        }
        // Any state other than Checked becomes Checked. The result of setData is passed on, so a
        // change the model refuses is reported as an event not handled.
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

private:
    DataGrid* m_grid;
};

// ---------------------------------------------------------------------------------------
// Footer: one item per column that has one, drawn exactly under its header section.

class GridFooter : public QWidget {
public:
    GridFooter(DataGrid* grid) : QWidget(grid), m_grid(grid)
    {
        const GridStyle s = GridStyles::Footer_Blue();
        m_background = s.background;
        setFont(s.font);
        setFixedHeight(QFontMetrics(font()).height() + 10);
    }
    void setStyle(const GridStyle& s)
    {
        m_background = s.background;
        setFont(s.font);
        // The height follows the font, with 10 pixels added: a font 16 high gives a footer of 26.
        setFixedHeight(QFontMetrics(font()).height() + 10);
        update();
    }

    // Goes from header coordinates to the grid's and from there to the footer's, as header and
    // footer have only the grid as common ancestor. The scroll offset is included: a section that
    // starts at 200 in a view scrolled by 150 is at 50. A hidden section gives a null rectangle,
    // which footerRect() tests for.
    QRect itemRect(int logical) const
    {
        QHeaderView* h = m_grid->m_header;
        if (h->isSectionHidden(logical))
            return {};
        const QPoint inGrid = h->mapTo(m_grid, QPoint(h->sectionViewportPosition(logical), 0));
        const QPoint here = mapFrom(m_grid, inGrid);
        return QRect(here.x(), 0, h->sectionSize(logical), height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_background);
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(rect().topLeft(), rect().topRight());
        // Items never spill over the view's visible area.
        QHeaderView* h = m_grid->m_header;
        const QPoint vpLeft = mapFrom(m_grid, h->mapTo(m_grid, QPoint(0, 0)));
        p.setClipRect(QRect(vpLeft.x(), 0, h->viewport()->width(), height()));
        p.setPen(palette().color(QPalette::WindowText));
        const QList<DataGrid::Column> cols = m_grid->visibleColumns();
        for (const DataGrid::Column& c : cols) {
            if (c.footer == DataGrid::FooterKind::None)
                continue;
            // Four pixels are taken off each side, so a column 8 pixels wide or less leaves an
            // empty rectangle and is skipped.
            const QRect r = itemRect(m_grid->sourceColumn(c.field)).adjusted(4, 1, -4, 0);
            if (r.isEmpty())
                continue;
            Qt::Alignment a = Qt::AlignVCenter;
            // A count is centred whatever the column holds; a sum follows the alignment of its
            // column, so it lines up with the figures above it.
            if (c.footer == DataGrid::FooterKind::Count ||
                c.kind == DataGrid::ColumnKind::Centered || c.kind == DataGrid::ColumnKind::Date)
                a |= Qt::AlignHCenter;
            else if (c.kind == DataGrid::ColumnKind::Amount)
                a |= Qt::AlignRight;
            else
                a |= Qt::AlignLeft;
            // A figure too wide for its column loses its left part, and the ellipsis there shows
            // that digits are missing.
            p.drawText(
                r, int(a),
                fontMetrics().elidedText(m_grid->footerText(c.field), Qt::ElideLeft, r.width()));
        }
    }

private:
    DataGrid* m_grid;
    QColor m_background;
};

// ---------------------------------------------------------------------------------------

DataGrid::DataGrid(QWidget* parent) : ChildFence(parent)
{
    // The order of creation matters: the proxy comes before the header, which reads it when
    // painting, and the header before the footer, which takes its positions from it.
    m_proxy = new GridFilterModel(this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("view"));
    m_header = new GridHeader(this);
    m_view->setHorizontalHeader(m_header);
    // Connected before the view's selection model: while the proxy moves rows, the selection
    // model may shift its current row on its own, and that must not move (and post) the set.
    auto begin = [this] { ++m_structural; };
    // Held at zero or above. If an end without its begin took the count to -1, the next begin
    // would only bring it to 0, and that row move would pass for one made by the user.
    auto end = [this] { m_structural = qMax(0, m_structural - 1); };
    connect(m_proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, end);
    connect(m_proxy, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, end);
    connect(m_proxy, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, end);
    connect(m_proxy, &QAbstractItemModel::modelAboutToBeReset, this, begin);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, end);
    m_view->setModel(m_proxy);
    m_view->setItemDelegate(new GridDelegate(this));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
    m_header->setSortIndicatorShown(true);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setStretchLastSection(false);

    m_findEdit = new QLineEdit(this);
    m_findEdit->setObjectName(QStringLiteral("FindPanel"));
    Icons::addMagnifier(m_findEdit);
    m_findEdit->setPlaceholderText(QStringLiteral(" Recherche"));
    m_findEdit->setClearButtonEnabled(true);
    m_findEdit->hide();
    m_findTimer = new QTimer(this);
    // Each keystroke restarts the timer, so a quickly typed word is searched once, after the last
    // key. The delay comes from setFindPanelVisible().
    m_findTimer->setSingleShot(true);
    connect(m_findTimer, &QTimer::timeout, this, [this] { setFindText(m_findEdit->text()); });
    connect(m_findEdit, &QLineEdit::textChanged, this, [this] { m_findTimer->start(); });
    m_findEdit->installEventFilter(this);
    // Both filters arrive in eventFilter(), which tells the viewport from a find box by the
    // watched object.
    m_view->viewport()->installEventFilter(this);

    m_footer = new GridFooter(this);
    m_footer->setObjectName(QStringLiteral("Footer"));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_findEdit);
    lay->addWidget(m_view, 1);
    lay->addWidget(m_footer);

    // The footer keeps no positions of its own, so a repaint is enough whenever a section is
    // resized or moved or the view is scrolled sideways.
    auto refreshFooter = [this] { m_footer->update(); };
    connect(m_header, &QHeaderView::sectionResized, this, refreshFooter);
    connect(m_header, &QHeaderView::sectionMoved, this, refreshFooter);
    connect(m_header, &QHeaderView::geometriesChanged, this, refreshFooter);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, refreshFooter);
    connect(m_header, &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) {
                // Only an indicator changed by a click is taken over as the user's sort. sortBy()
                // and restoreSort() raise the flag while they set the indicator, since they see to
                // the proxy themselves.
                if (m_sortingEnabled && !m_restoringSort) {
                    m_sortColumn = section;
                    m_sortOrder = order;
                    m_proxy->sort(section, order);
                }
            });

    auto shownChanged = [this] {
        invalidateFooters();
        syncSelectionFromDataSet();
    };
    // A re-read resets the header; the user's sort stays.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] { restoreSort(); });
    // Connected after restoreSort(), and slots run in the order of their connection: on a reset
    // the rows are sorted again before the selection is looked up and scrolled to.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, shownChanged);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, shownChanged);
    // Row moves arrive in several steps while the proxy re-filters; the selection is put
    // right once it has finished (at once by the grid's own calls, else on the next turn).
    auto rowsMoved = [this] {
        invalidateFooters();
        scheduleSync();
    };
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    // A change of values moves no row by itself, so only the footers are dropped. If the proxy
    // filters or sorts again because of it, the row and layout signals above take care of the
    // selection.
    connect(m_proxy, &QAbstractItemModel::dataChanged, this, [this] { invalidateFooters(); });
    // This has to follow setModel(), which gives the view a new selection model; a connection made
    // to an earlier one would hear nothing.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { syncDataSetFromSelection(); });
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& idx) {
        if (!idx.isValid() || !m_ds)
            return;
        // The signal carries the row number in the data set, not the shown one, so a receiver can
        // use it on the set directly.
        const int src = m_proxy->mapToSource(idx).row();
        m_ds->setCurrentRow(src);
        emit rowDoubleClicked(src);
    });
    setRowHeight(24);
}

DataGrid::~DataGrid() = default;

// Observes only: events go on to the base class whether or not they were used here.
bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::Resize)
            fitColumns();
        return QWidget::eventFilter(watched, event);
    }
    // Whatever is watched besides the viewport is a find box, the grid's own or one given to
    // watchFindBox(). Its text index is prepared on focus, before the first key is typed.
    if (event->type() == QEvent::FocusIn)
        prepareFind();
    return QWidget::eventFilter(watched, event);
}

void DataGrid::watchFindBox(QWidget* box)
{
    box->installEventFilter(this);
    // A grid with a find box has its text index built as soon as its rows are there.
    m_proxy->setAutoPrepare(true);
}

// Swaps the set in a fixed order: cut the old set, build and connect the new model, forget the
// sort, hand the model to the proxy, then delete the old one. Kinds, footers and editable columns
// are kept by field name, so they survive the swap and are applied to the new model at the end. A
// null set leaves an empty grid.
void DataGrid::setDataSet(data::DataSet* ds, const QStringList& fields, const QStringList& captions)
{
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    data::DataSetModel* old = m_model;
    m_ds = ds;
    m_model = ds ? new data::DataSetModel(ds, this) : nullptr;
    // The arrays are keyed by field index, and the same index can mean another field in the new
    // set.
    m_rowAmounts.clear();
    if (m_model) {
        // Any change of the rows themselves (not of what the filters show) is followed, row
        // by row, by the amounts kept for them.
        connect(m_model, &QAbstractItemModel::modelReset, this,
                [this] { followAmounts(AmountChange::All, 0, -1); });
        connect(m_model, &QAbstractItemModel::layoutChanged, this,
                [this] { followAmounts(AmountChange::All, 0, -1); });
        connect(m_model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    followAmounts(AmountChange::Inserted, first, last);
                });
        connect(m_model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    followAmounts(AmountChange::Removed, first, last);
                });
        connect(m_model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& tl, const QModelIndex& br) {
                    followAmounts(AmountChange::Changed, tl.row(), br.row());
                });
        m_model->setColumns(fields);
        // The shorter list decides, so fields beyond the last caption keep the caption the model
        // gives them.
        for (int i = 0; i < fields.size() && i < captions.size(); ++i)
            m_model->setCaption(fields.at(i), captions.at(i));
    }
    // The sort is forgotten before the proxy changes its source: the reset that follows runs
    // restoreSort(), which would otherwise apply the old set's column number to the new columns.
    m_sortColumn = -1;
    m_sortOrder = Qt::AscendingOrder;
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
    m_proxy->setSourceModel(m_model);
    m_proxy->sort(-1);
    // Deleted only now, because until setSourceModel() the proxy was still reading from it.
    delete old;
    // Code outside the grid may move the set to a row the filters hide. Passing false leaves the
    // set there with nothing selected; true would pull it to the first row shown.
    if (ds)
        connect(ds, &data::DataSet::afterScroll, this, [this] { syncSelectionFromDataSet(false); });
    applyColumnKinds();
    updateEditTriggers();
    invalidateFooters();
    syncSelectionFromDataSet();
}

data::DataSet* DataGrid::dataSet() const
{
    return m_ds;
}

// Gives the column number shared by the model, the proxy and the header's logical sections, or -1
// without a model.
int DataGrid::sourceColumn(const QString& field) const
{
    return m_model ? m_model->columnOf(field) : -1;
}

void DataGrid::setColumnKind(const QString& field, ColumnKind kind)
{
    m_kinds.insert(field.toUpper(), kind);
    applyColumnKinds();
}

DataGrid::ColumnKind DataGrid::columnKind(const QString& field) const
{
    return m_kinds.value(field.toUpper(), ColumnKind::Text);
}

// Brings alignment, check boxes and searched columns in line with the stored kinds. It runs again
// after each change of a kind, of a column's visibility or of the set, since the proxy keeps these
// by column number.
void DataGrid::applyColumnKinds()
{
    if (!m_model)
        return;
    QList<int> search;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const ColumnKind k = m_kinds.value(m_model->fieldAt(c), ColumnKind::Text);
        Qt::Alignment a = Qt::AlignVCenter;
        switch (k) {
        case ColumnKind::Text:
            a |= Qt::AlignLeft;
            break;
        case ColumnKind::Amount:
            a |= Qt::AlignRight;
            break;
        default:
            a |= Qt::AlignHCenter;
        }
        m_proxy->setColumnAlignment(c, a);
        m_proxy->setCheckColumn(c, k == ColumnKind::CheckBox);
        // Hidden columns are left out of the search, so a row is not found through a text the user
        // cannot see.
        if (!m_view->isColumnHidden(c))
            search << c;
    }
    m_proxy->setSearchColumns(search);
    m_view->viewport()->update();
}

void DataGrid::setColumnCaption(const QString& field, const QString& caption)
{
    if (m_model)
        m_model->setCaption(field, caption);
}

// An unknown field is ignored. The kinds are applied again because the searched columns depend on
// visibility, and the remaining columns then share the freed or lost width.
void DataGrid::setColumnVisible(const QString& field, bool visible)
{
    const int c = sourceColumn(field);
    if (c < 0)
        return;
    m_view->setColumnHidden(c, !visible);
    applyColumnKinds();
    fitColumns();
    m_footer->update();
}

bool DataGrid::isColumnVisible(const QString& field) const
{
    const int c = sourceColumn(field);
    return c >= 0 && !m_view->isColumnHidden(c);
}

void DataGrid::setColumnWidth(const QString& field, int width)
{
    const int c = sourceColumn(field);
    if (c >= 0)
        m_header->resizeSection(c, width);
}

void DataGrid::setColumnName(const QString& field, const QString& objectName)
{
    m_columnNames.insert(field.toUpper(), objectName);
}

// Falls back to the field's own name in upper case when none was set.
QString DataGrid::columnName(const QString& field) const
{
    return m_columnNames.value(field.toUpper(), field.toUpper());
}

void DataGrid::setFitColumns(bool on)
{
    m_fit = on;
    fitColumns();
}

void DataGrid::fitColumns()
{
    // The columns keep their proportions (their widths act as weights, so a column the user
    // widened stays wider) and together fill the view.
    if (!m_fit || m_fitting || !m_view->isVisible())
        return; // before the first showing the viewport has no real width yet
    const int avail = m_view->viewport()->width();
    QList<int> shown;
    int total = 0;
    for (int c = 0; c < m_header->count(); ++c) {
        if (!m_header->isSectionHidden(c)) {
            shown << c;
            total += m_header->sectionSize(c);
        }
    }
    if (shown.isEmpty() || total <= 0 || avail <= 0 || total == avail)
        return;
    // Resizing a section can bring a scroll bar in or out and so resize the viewport, which calls
    // fitColumns() again through eventFilter(); the flag stops that inner call.
    m_fitting = true;
    int used = 0;
    for (int i = 0; i < shown.size(); ++i) {
        const int c = shown.at(i);
        // The last column takes what is left, so rounding leaves no gap: three columns of 100 in a
        // view of 500 become 166, 166 and 168. The product is computed in 64 bits so that it
        // cannot overflow an int.
        const int w = i + 1 == shown.size() ? avail - used
                                            : int(qint64(m_header->sectionSize(c)) * avail / total);
        // No column goes below 20 pixels, so with many columns in a narrow view their sum may
        // exceed the width available.
        m_header->resizeSection(c, qMax(20, w));
        used += qMax(20, w);
    }
    m_fitting = false;
}

QList<DataGrid::Column> DataGrid::visibleColumns() const
{
    QList<Column> out;
    if (!m_model)
        return out;
    for (int v = 0; v < m_header->count(); ++v) {
        // Walks by visual position, so the list follows the order on screen after the user has
        // dragged columns, not the order of the model.
        const int logical = m_header->logicalIndex(v);
        if (logical < 0 || m_header->isSectionHidden(logical))
            continue;
        Column c;
        c.field = m_model->fieldAt(logical);
        c.caption = m_model->headerData(logical, Qt::Horizontal).toString();
        c.kind = m_kinds.value(c.field, ColumnKind::Text);
        c.footer = m_footers.value(c.field, FooterKind::None);
        c.width = m_header->sectionSize(logical);
        out << c;
    }
    return out;
}

// The list of editable columns is left alone, so switching read-only off again makes the same
// columns editable as before.
void DataGrid::setReadOnly(bool on)
{
    m_readOnly = on;
    updateEditTriggers();
}

void DataGrid::setColumnEditable(const QString& field, bool on)
{
    if (on)
        m_editableColumns.insert(field.toUpper());
    else
        m_editableColumns.remove(field.toUpper());
    updateEditTriggers();
}

// Two levels work together: the model says which columns accept an edit, and the view says which
// gestures start one. Read-only closes both.
void DataGrid::updateEditTriggers()
{
    if (m_model) {
        for (const QString& f : m_model->columns())
            m_model->setEditable(f, !m_readOnly && m_editableColumns.contains(f));
    }
    m_view->setEditTriggers(m_readOnly ? QAbstractItemView::NoEditTriggers
                                       : QAbstractItemView::DoubleClicked |
                                             QAbstractItemView::EditKeyPressed |
                                             QAbstractItemView::AnyKeyPressed);
}

void DataGrid::setRowHeight(int pixels)
{
    QHeaderView* vh = m_view->verticalHeader();
    // The minimum is lowered first so that it cannot hold a small row height back. It is never
    // raised: with a minimum of 30, a height of 24 brings it to 24 and a height of 40 leaves it.
    vh->setMinimumSectionSize(qMin(pixels, vh->minimumSectionSize()));
    vh->setDefaultSectionSize(pixels);
}

int DataGrid::rowHeight() const
{
    return m_view->verticalHeader()->defaultSectionSize();
}

void DataGrid::setHeaderHeight(int pixels)
{
    m_header->setFixedHeight(pixels);
}

int DataGrid::headerHeight() const
{
    return m_header->height();
}

void DataGrid::useBlueStyles()
{
    const GridStyle head = GridStyles::Head_Blue();
    const GridStyle row = GridStyles::Row_Blue();
    m_header->setFont(head.font);
    m_header->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: %1; "
                                           "border: 0px; border-right: 1px solid #8fa7d9; "
                                           "border-bottom: 1px solid #8fa7d9; padding: 2px; }")
                                .arg(head.background.name()));
    // The palette is copied, changed and set again, which keeps its other colours as they were.
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::AlternateBase, row.background);
    m_view->setPalette(pal);
    m_view->setAlternatingRowColors(true);
    m_footer->setStyle(GridStyles::Footer_Blue());
    QPalette fp = m_findEdit->palette();
    fp.setColor(QPalette::Window, GridStyles::FindPanel_Blue().background);
    m_findEdit->setPalette(fp);
}

void DataGrid::setBold(bool on)
{
    QFont f = m_view->font();
    f.setBold(on);
    m_view->setFont(f);
}

void DataGrid::setFooter(const QString& field, FooterKind kind)
{
    m_footers.insert(field.toUpper(), kind);
    // The cached figure is stored under the field alone, so after a change from Count to Sum the
    // old count would still be returned if it were not dropped.
    invalidateFooters();
}

void DataGrid::setFooterVisible(bool on)
{
    m_footer->setVisible(on);
}

bool DataGrid::isFooterVisible() const
{
    // Tests the footer's own hidden flag rather than isVisible(), which would be false as long as
    // the grid itself is not on screen.
    return !m_footer->isHidden();
}

// Nothing is summed here. Several changes in a row only set the flag again, and the cost is paid
// once, when a figure is next read.
void DataGrid::invalidateFooters()
{
    m_footersDirty = true;
    m_footer->update();
    emit shownRowsChanged();
}

// Returns an invalid value for a column without a footer. Otherwise the first read after a change
// computes it and later reads, such as repaints, come from the cache. With a filter that shows two
// rows holding 10 and 2.5, the sum is 12.5.
QVariant DataGrid::footerValue(const QString& field) const
{
    const QString f = field.toUpper();
    const FooterKind kind = m_footers.value(f, FooterKind::None);
    if (kind == FooterKind::None || !m_model || !m_ds)
        return {};
    if (m_footersDirty) {
        m_footerValues.clear();
        m_footersDirty = false;
    }
    const auto it = m_footerValues.constFind(f);
    if (it != m_footerValues.cend())
        return it.value();
    const int n = m_proxy->rowCount();
    if (kind == FooterKind::Count) {
        m_footerValues.insert(f, n);
        return n;
    }
    // Every sum in one pass over the rows shown: one row mapping each, not one per footer.
    QList<QString> names;
    QList<int> fields;
    for (auto it = m_footers.cbegin(); it != m_footers.cend(); ++it) {
        // Sums already in the cache are left out; the others are all computed now, so the next
        // footer painted finds its figure ready.
        if (it.value() == FooterKind::Sum && !m_footerValues.contains(it.key())) {
            names << it.key();
            fields << m_ds->fieldIndex(it.key());
        }
    }
    QList<double> sums(fields.size(), 0.0);
    // When no row is filtered out, the rows can be read in the set's own order, since order does
    // not matter to a sum, and the mapping through the proxy is saved.
    const bool all = n == m_ds->rowCount();
    // Read from the amounts kept side by side, one array a field: a register of many rows
    // sums in a fraction of a millisecond after each change. The row being edited shows its
    // edit buffer.
    QList<const QVector<double>*> amounts;
    for (int fi : std::as_const(fields))
        amounts << &rowAmounts(fi);
    // Outside an edit this is -1, which matches no row.
    const int edited = m_ds->isEditing() ? m_ds->currentRow() : -1;
    for (int r = 0; r < n; ++r) {
        const int src = all ? r : m_proxy->mapToSource(m_proxy->index(r, 0)).row();
        for (int i = 0; i < fields.size(); ++i) {
            if (src == edited)
                sums[i] += m_ds->value(src, fields.at(i)).toDouble(); // empty counts as 0
            else if (src < amounts.at(i)->size())
                sums[i] += amounts.at(i)->at(src);
        }
    }
    for (int i = 0; i < names.size(); ++i)
        m_footerValues.insert(names.at(i), sums.at(i));
    return m_footerValues.value(f);
}

const QVector<double>& DataGrid::rowAmounts(int fieldIndex) const
{
    // Creates an empty array the first time a field is asked for. A length that differs from the
    // row count is the only sign that an array must be read again, so code that cannot update one
    // has to clear it.
    QVector<double>& a = m_rowAmounts[fieldIndex];
    const int n = m_ds->rowCount();
    if (a.size() != n) {
        a.resize(n);
        readAmounts(fieldIndex, 0, n - 1);
    }
    return a;
}

// Fills an existing array and never changes its length. The bounds are checked against the array
// as well as the rows, so a call for a cleared array does nothing. A field index of -1 gives
// zeros.
void DataGrid::readAmounts(int fieldIndex, int first, int last) const
{
    QVector<double>& a = m_rowAmounts[fieldIndex];
    const QList<QVariantList> rows = m_ds->rows();
    for (int r = first; r <= last && r < a.size() && r < rows.size(); ++r) {
        const QVariantList& row = rows.at(r);
        double v = 0; // an empty amount counts as 0
        if (fieldIndex >= 0 && fieldIndex < row.size()) {
            const QVariant& x = row.at(fieldIndex);
            v = x.typeId() == QMetaType::Double ? *static_cast<const double*>(x.constData())
                                                : x.toDouble();
        }
        a[r] = v;
    }
}

// Applies a change of rows to each array already built, so that one new row costs one read and not
// a full pass over the set.
void DataGrid::followAmounts(AmountChange change, int first, int last)
{
    for (auto it = m_rowAmounts.begin(); it != m_rowAmounts.end(); ++it) {
        QVector<double>& a = it.value();
        switch (change) {
        case AmountChange::Inserted:
            if (first > a.size()) {
                a.clear(); // out of step: read again when next summed
                continue;
            }
            // Makes room first, then reads the new rows. Inserting rows 3 to 4 shifts the amount
            // at 3 to 5 and puts two zeros before it, which readAmounts() then replaces.
            a.insert(first, last - first + 1, 0.0);
            readAmounts(it.key(), first, last);
            break;
        case AmountChange::Removed:
            // The array does not reach the removed rows, so it was cleared earlier or is out of
            // step. Emptying it makes rowAmounts() read it whole. The `continue` goes on to the
            // next field's array.
            if (last >= a.size()) {
                a.clear();
                continue;
            }
            // The amounts behind the gap move up as the rows did: after removing rows 2 to 3, the
            // amount of row 4 is at 2.
            a.remove(first, last - first + 1);
            break;
        case AmountChange::Changed:
            readAmounts(it.key(), first, last);
            break;
        case AmountChange::All:
            // After a reset or a new order the length may be the same while the contents differ,
            // which rowAmounts() could not notice, so the array is emptied.
            a.clear();
            break;
        }
    }
}

QString DataGrid::footerText(const QString& field) const
{
    const QVariant v = footerValue(field);
    if (!v.isValid())
        return {};
    if (m_footers.value(field.toUpper()) == FooterKind::Count)
        return QString::number(v.toInt());
    return Format::amount(v.toDouble());
}

// In the grid's coordinates, like headerRect(). Empty when the field is unknown, or when its
// column or the whole footer is hidden.
QRect DataGrid::footerRect(const QString& field) const
{
    const int c = sourceColumn(field);
    if (c < 0 || m_footer->isHidden())
        return {};
    const QRect r = m_footer->itemRect(c);
    if (r.isNull())
        return {};
    return QRect(m_footer->mapTo(this, r.topLeft()), r.size());
}

QRect DataGrid::headerRect(const QString& field) const
{
    const int c = sourceColumn(field);
    if (c < 0 || m_header->isSectionHidden(c))
        return {};
    const QPoint p = m_header->mapTo(this, QPoint(m_header->sectionViewportPosition(c), 0));
    return QRect(p, QSize(m_header->sectionSize(c), m_header->height()));
}

void DataGrid::setFindText(const QString& text)
{
    // Going from "dup" to "DUP" is no change, as the search ignores case. This also ends the loop
    // when a receiver of findTextChanged writes the text back.
    if (text.toLower() == m_proxy->findText())
        return;
    m_proxy->setFindText(text);
    // The current row may no longer match the search, in which case the first match becomes
    // current.
    syncSelectionFromDataSet();
    m_view->viewport()->update();
    emit findTextChanged(text);
}

void DataGrid::prepareFind()
{
    m_proxy->prepareFind();
}

QString DataGrid::findText() const
{
    return m_proxy->findText();
}

void DataGrid::setFindPanelVisible(bool on, int delayMs)
{
    m_findEdit->setVisible(on);
    // Stays on when the panel is hidden again, as a box given to watchFindBox() may depend on it
    // too.
    if (on)
        m_proxy->setAutoPrepare(true);
    m_findTimer->setInterval(delayMs);
}

void DataGrid::sortBy(const QString& field, Qt::SortOrder order)
{
    const int c = sourceColumn(field);
    // Stored first so that restoreSort() finds this sort after the next reset. An unknown field
    // gives -1, which takes the sort away.
    m_sortColumn = c;
    m_sortOrder = order;
    m_restoringSort = true;
    m_header->setSortIndicator(c, order);
    m_restoringSort = false;
    // Called directly and not through the header's signal, so sorting from code works even while
    // sorting by clicks is off.
    m_proxy->sort(c, order);
}

void DataGrid::restoreSort()
{
    m_restoringSort = true;
    m_header->setSortIndicator(m_sortColumn, m_sortOrder);
    m_restoringSort = false;
    // The proxy usually still has the right sort after a reset, and then the rows need not be
    // sorted a second time.
    if (m_proxy->sortColumn() != m_sortColumn || m_proxy->sortOrder() != m_sortOrder)
        m_proxy->sort(m_sortColumn, m_sortOrder);
}

QString DataGrid::sortField() const
{
    return m_model && m_proxy->sortColumn() >= 0 ? m_model->fieldAt(m_proxy->sortColumn())
                                                 : QString();
}

Qt::SortOrder DataGrid::sortOrder() const
{
    return m_proxy->sortOrder();
}

void DataGrid::setSortingEnabled(bool on)
{
    m_sortingEnabled = on;
    m_header->setSortIndicatorShown(on);
    m_header->setSectionsClickable(on || m_filteringEnabled);
}

void DataGrid::setFilteringEnabled(bool on)
{
    m_filteringEnabled = on;
    m_header->viewport()->update();
}

void DataGrid::setColumnFilter(const QString& field, const QVariantList& values)
{
    const int c = sourceColumn(field);
    if (c < 0)
        return;
    // An empty list takes the column's filter away, which is how clearColumnFilter() works.
    m_proxy->setValueFilter(c, values);
    syncSelectionFromDataSet();
    m_header->viewport()->update();
    emit filtersChanged();
}

void DataGrid::clearColumnFilter(const QString& field)
{
    setColumnFilter(field, {});
}

void DataGrid::clearColumnFilters()
{
    // Goes to the proxy directly instead of through clearColumnFilter(), so the selection is
    // synced and filtersChanged sent once and not for each column.
    for (int c : m_proxy->valueFilterColumns())
        m_proxy->setValueFilter(c, {});
    syncSelectionFromDataSet();
    m_header->viewport()->update();
    emit filtersChanged();
}

QList<DataGrid::ColumnFilter> DataGrid::columnFilters() const
{
    QList<ColumnFilter> out;
    if (!m_model)
        return out;
    for (int c : m_proxy->valueFilterColumns())
        out << ColumnFilter{m_model->fieldAt(c), m_proxy->valueFilter(c)};
    return out;
}

// Reads every row of the set, not only those shown, so the popup also offers values that a filter
// hides at the moment. Values with the same key count as one, and the first met stands for them.
QVariantList DataGrid::distinctValues(const QString& field) const
{
    QVariantList out;
    if (!m_ds)
        return out;
    const int fi = m_ds->fieldIndex(field);
    if (fi < 0)
        return out;
    QSet<QString> seen;
    for (int r = 0; r < m_ds->rowCount(); ++r) {
        const QVariant v = m_ds->value(r, fi);
        if (!seen.contains(GridFilterModel::valueKey(v))) {
            seen.insert(GridFilterModel::valueKey(v));
            out << v;
        }
    }
    // Listed in the order a sort of the column shows them.
    std::sort(out.begin(), out.end(), &GridFilterModel::valueLess);
    return out;
}

void DataGrid::openFilterPopup(int logical, const QPoint& globalPos)
{
    if (!m_model)
        return;
    const QString field = m_model->fieldAt(logical);
    const QVariantList values = distinctValues(field);
    const QVariantList current = m_proxy->valueFilter(logical);
    QSet<QString> active;
    for (const QVariant& v : current)
        active.insert(GridFilterModel::valueKey(v));

    // The menu lives on the stack and the widgets below belong to it, so they go when the method
    // returns. The handler may capture `accepted` by reference because exec() does not return
    // until the menu has closed.
    QMenu menu(this);
    auto* box = new QWidget(&menu);
    auto* lay = new QVBoxLayout(box);
    auto* list = new QListWidget(box);
    list->setObjectName(QStringLiteral("FilterList"));
    for (const QVariant& v : values) {
        const QString text = v.isNull() ? QStringLiteral("(Vides)") : Format::display(v);
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // No active key means no filter on this column, so every value starts ticked.
        item->setCheckState(active.isEmpty() || active.contains(GridFilterModel::valueKey(v))
                                ? Qt::Checked
                                : Qt::Unchecked);
    }
    // Grows with the list up to a limit: 5 values ask for 118 pixels, 20 values would need 448 and
    // get 300.
    list->setMinimumHeight(qMin(300, 22 * int(values.size()) + 8));
    auto* all = new QPushButton(QStringLiteral("Tous"), box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, box);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    lay->addWidget(list);
    auto* row = new QHBoxLayout;
    row->addWidget(all);
    row->addWidget(buttons);
    lay->addLayout(row);
    auto* act = new QWidgetAction(&menu);
    act->setDefaultWidget(box);
    menu.addAction(act);
    bool accepted = false;
    connect(all, &QPushButton::clicked, &menu, [list] {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Checked);
    });
    connect(buttons, &QDialogButtonBox::accepted, &menu, [&] {
        accepted = true;
        menu.close();
    });
    connect(buttons, &QDialogButtonBox::rejected, &menu, &QMenu::close);
    menu.exec(globalPos);
    // Cancel, Escape and a click outside the menu end here, with the filter left as it was.
    if (!accepted)
        return;
    QVariantList chosen;
    for (int i = 0; i < list->count(); ++i) {
        // Item i stands for values.at(i), because the items were added in that order; sorting the
        // list widget would break this link.
        if (list->item(i)->checkState() == Qt::Checked)
            chosen << values.at(i);
    }
    // Every value ticked is no filter at all.
    setColumnFilter(field, chosen.size() == values.size() ? QVariantList() : chosen);
}

int DataGrid::shownRowCount() const
{
    return m_proxy->rowCount();
}

// From a shown row to a row of the set; -1 when out of range. shownRow() goes the other way.
int DataGrid::dataSetRow(int shownRow) const
{
    if (shownRow < 0 || shownRow >= m_proxy->rowCount())
        return -1;
    return m_proxy->mapToSource(m_proxy->index(shownRow, 0)).row();
}

int DataGrid::shownRow(int dataSetRow) const
{
    if (!m_model || dataSetRow < 0 || dataSetRow >= m_model->rowCount())
        return -1;
    // A row hidden by the filters maps to an invalid index, whose row is -1, so it gives the same
    // answer as a row that does not exist.
    return m_proxy->mapFromSource(m_model->index(dataSetRow, 0)).row();
}

QString DataGrid::displayText(int shownRow, const QString& field) const
{
    const int c = sourceColumn(field);
    const int r = dataSetRow(shownRow);
    if (c < 0 || r < 0)
        return {};
    // Only the value 1 counts as ticked; 0, 2 or an empty field give "0".
    if (m_kinds.value(field.toUpper()) == ColumnKind::CheckBox)
        return rawValue(shownRow, field).toInt() == 1 ? QStringLiteral("1") : QStringLiteral("0");
    return m_model->data(m_model->index(r, c), Qt::DisplayRole).toString();
}

QVariant DataGrid::rawValue(int shownRow, const QString& field) const
{
    const int r = dataSetRow(shownRow);
    if (r < 0 || !m_ds)
        return {};
    return m_ds->value(r, field);
}

int DataGrid::selectedShownRow() const
{
    const QModelIndex i = m_view->selectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// A burst of row signals leads to one sync: the first queues it and the rest see the flag. The
// flag is lowered before the sync runs, so a row move caused by the sync can queue a new one.
void DataGrid::scheduleSync()
{
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_syncQueued = false;
            syncSelectionFromDataSet();
        },
        Qt::QueuedConnection);
}

// Selects the set's current row in the view. With `moveHidden`, a current row that the filters
// hide is replaced by the first one shown, but not during an edit, as moving would leave the row
// being edited.
void DataGrid::syncSelectionFromDataSet(bool moveHidden)
{
    if (m_syncing || !m_ds || !m_model)
        return;
    // Moving the set below brings its scroll signal back here, and moving the selection calls
    // syncDataSetFromSelection(); both return at once while this is raised.
    m_syncing = true;
    const int cur = m_ds->currentRow();
    QModelIndex target;
    if (cur >= 0 && cur < m_model->rowCount())
        target = m_proxy->mapFromSource(m_model->index(cur, 0));
    if (!target.isValid() && moveHidden && m_proxy->rowCount() > 0 && !m_ds->isEditing()) {
        // The current row is filtered out: the first row shown becomes current, so commands
        // never act on a row the user cannot see.
        const int first = m_proxy->mapToSource(m_proxy->index(0, 0)).row();
        // The set may refuse to move; `target` then stays invalid and the selection is cleared
        // below, so no row looks current that is not.
        if (m_ds->setCurrentRow(first))
            target = m_proxy->index(0, 0);
    }
    QItemSelectionModel* sm = m_view->selectionModel();
    if (target.isValid()) {
        // Keeps the column the user was in, so that a sync does not throw keyboard navigation back
        // to the first column.
        const int col = qMax(0, sm->currentIndex().column());
        const QModelIndex t = m_proxy->index(target.row(), col);
        sm->setCurrentIndex(t, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(t);
    } else {
        sm->clear();
    }
    m_syncing = false;
}

void DataGrid::syncDataSetFromSelection()
{
    // Passes on only moves made in the view: not those from the other sync, nor those the
    // selection model makes while the proxy is changing its rows.
    if (m_syncing || m_structural > 0 || !m_ds)
        return;
    const QModelIndex i = m_view->selectionModel()->currentIndex();
    if (!i.isValid())
        return;
    const int src = m_proxy->mapToSource(i).row();
    // Already there, for instance after a double click; asking the set to move again could set off
    // its scroll signal for nothing.
    if (src == m_ds->currentRow())
        return;
    m_syncing = true;
    const bool moved = m_ds->setCurrentRow(src);
    // Lowered before the sync that follows, which would otherwise return at once and leave the
    // view on the row the set refused.
    m_syncing = false;
    if (!moved)
        syncSelectionFromDataSet(false); // the set refused to leave its row (a refused post)
}

} // namespace orva
