#pragma once

#include "ChildFence.h"
#include "DataSet.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QLineEdit;
class QTableView;
class QTimer;

namespace orva::data {
class DataSetModel;
} // namespace orva::data

namespace orva {

class GridFilterModel;
class GridFooter;
class GridHeader;

/// A register grid over a DataSet: whole-row selection, read-only or per-column editable
/// cells, footer items (row count, sums) kept under their columns, a find box over the
/// displayed text of the visible columns, sorting and value filters from the headers,
/// check-box / amount / date / centred columns. The DataSet's current row and the grid's
/// selected row follow each other.
///
/// Rows "as shown" are the DataSet's rows that pass the column filters and the find text,
/// in the current sort order; footers, shownRowCount(), displayText() and rawValue() all
/// speak of those rows (exports and printing read them).
class DataGrid : public ChildFence<QWidget> {
    Q_OBJECT
public:
    enum class ColumnKind {
        Text,     ///< left aligned text
        Centered, ///< centred text (codes, numbers, kinds)
        Amount,   ///< amount format, right aligned
        Date,     ///< dd/MM/yyyy, centred
        CheckBox  ///< 1 ticked, anything else clear; centred
    };
    enum class FooterKind { None, Count, Sum };

    /// One visible column as shown, left to right.
    struct Column {
        QString field;   ///< upper-case field name of the DataSet
        QString caption; ///< header text
        ColumnKind kind = ColumnKind::Text;
        FooterKind footer = FooterKind::None;
        int width = 0; ///< current width in pixels
    };

    /// An active value filter of one column: only rows whose raw value is one of `values`
    /// are shown (a null QVariant in the list stands for empty cells).
    struct ColumnFilter {
        QString field;
        QVariantList values;
    };

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // --- binding ------------------------------------------------------------------------
    /// Shows `fields` of the set, in this order, with their captions (same length, or
    /// empty captions to show field names). Replaces any earlier binding.
    void setDataSet(data::DataSet* ds, const QStringList& fields = {},
                    const QStringList& captions = {});
    data::DataSet* dataSet() const;
    data::DataSetModel* sourceModel() const { return m_model; }
    /// The model the view shows (filtered, searched, sorted), over sourceModel().
    GridFilterModel* viewModel() const { return m_proxy; }
    QTableView* view() const { return m_view; }

    // --- columns ------------------------------------------------------------------------
    void setColumnKind(const QString& field, ColumnKind kind);
    ColumnKind columnKind(const QString& field) const;
    void setColumnCaption(const QString& field, const QString& caption);
    void setColumnVisible(const QString& field, bool visible);
    bool isColumnVisible(const QString& field) const;
    void setColumnWidth(const QString& field, int width);
    /// Object name of a column (for tests and rights); defaults to the field name.
    void setColumnName(const QString& field, const QString& objectName);
    QString columnName(const QString& field) const;
    /// Columns share the width of the grid in proportion to their widths (set them with
    /// setColumnWidth); users may still resize them.
    void setFitColumns(bool on);
    /// Visible columns in display order, with captions, kinds, footer items and widths.
    QList<Column> visibleColumns() const;

    // --- editing ------------------------------------------------------------------------
    /// Read-only grids (the default) let no cell be edited; otherwise only the columns made
    /// editable with setColumnEditable may be.
    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }
    void setColumnEditable(const QString& field, bool on);

    // --- look ---------------------------------------------------------------------------
    void setRowHeight(int pixels);
    int rowHeight() const;
    void setHeaderHeight(int pixels);
    int headerHeight() const;
    /// Applies Head_Blue, Row_Blue (alternate rows) and Footer_Blue.
    void useBlueStyles();
    void setBold(bool on);

    // --- footer -------------------------------------------------------------------------
    void setFooter(const QString& field, FooterKind kind);
    void setFooterVisible(bool on);
    bool isFooterVisible() const;
    /// Value of a footer item over the rows as shown: the row count, or the sum of the
    /// non-empty values (0 when every value is empty). Invalid when the column has none.
    QVariant footerValue(const QString& field) const;
    /// Footer text as painted ("12", "1 150.00").
    QString footerText(const QString& field) const;
    /// Where a column's footer item is painted, in grid coordinates (empty when hidden).
    QRect footerRect(const QString& field) const;
    /// Where a column's header section is, in grid coordinates (empty when hidden).
    QRect headerRect(const QString& field) const;

    // --- find ---------------------------------------------------------------------------
    /// Shows only rows where a visible cell's displayed text contains `text`, ignoring
    /// case; matches are highlighted; empty shows every row. Runs on loaded rows only.
    void setFindText(const QString& text);
    QString findText() const;
    /// Prepares the find while the event loop is idle (call when a search box takes the
    /// focus), so the first keystroke over a large list is as quick as the next ones.
    void prepareFind();
    /// Calls prepareFind() whenever `box` (a search box outside the grid) takes the focus.
    void watchFindBox(QWidget* box);
    /// A find box above the grid (hidden by default); typing applies after `delayMs`.
    void setFindPanelVisible(bool on, int delayMs = 0);
    QLineEdit* findPanel() const { return m_findEdit; }

    // --- sorting and filters ------------------------------------------------------------
    /// Sorts by a column's raw values; an invalid field restores the DataSet's order.
    void sortBy(const QString& field, Qt::SortOrder order = Qt::AscendingOrder);
    QString sortField() const;
    Qt::SortOrder sortOrder() const;
    void setSortingEnabled(bool on);
    void setFilteringEnabled(bool on);
    /// Keeps only rows whose raw value of `field` is one of `values`.
    void setColumnFilter(const QString& field, const QVariantList& values);
    void clearColumnFilter(const QString& field);
    void clearColumnFilters();
    /// The active column filters, in the order they were set.
    QList<ColumnFilter> columnFilters() const;
    /// Distinct raw values of a column over the loaded rows, sorted (for the filter list).
    QVariantList distinctValues(const QString& field) const;

    // --- rows as shown ------------------------------------------------------------------
    int shownRowCount() const;
    /// DataSet row of a shown row (-1 when out of range).
    int dataSetRow(int shownRow) const;
    /// Shown row of a DataSet row (-1 when filtered out).
    int shownRow(int dataSetRow) const;
    /// Displayed text of a cell of a shown row and a visible column's field.
    QString displayText(int shownRow, const QString& field) const;
    QVariant rawValue(int shownRow, const QString& field) const;
    /// Shown row selected in the view (-1 when none).
    int selectedShownRow() const;

signals:
    /// A row was double-clicked (the DataSet's current row is already that row).
    void rowDoubleClicked(int dataSetRow);
    void findTextChanged(const QString& text);
    void filtersChanged();
    /// The set of rows as shown changed (filter, find, sort or new data).
    void shownRowsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class GridFooter;
    friend class GridHeader;
    friend class GridDelegate;
    int sourceColumn(const QString& field) const;
    void applyColumnKinds();
    /// Selects the set's current row; when the shown rows changed (moveHidden) and that row
    /// is no longer shown, the first row shown becomes current.
    void syncSelectionFromDataSet(bool moveHidden = true);
    void scheduleSync();
    void fitColumns();
    void restoreSort();
    void syncDataSetFromSelection();
    void invalidateFooters();
    void updateEditTriggers();
    void openFilterPopup(int logicalColumn, const QPoint& globalPos);

    QPointer<data::DataSet> m_ds;
    data::DataSetModel* m_model = nullptr;
    GridFilterModel* m_proxy = nullptr;
    QTableView* m_view = nullptr;
    GridHeader* m_header = nullptr;
    GridFooter* m_footer = nullptr;
    QLineEdit* m_findEdit = nullptr;
    QTimer* m_findTimer = nullptr;
    QHash<QString, ColumnKind> m_kinds;
    QHash<QString, FooterKind> m_footers;
    QHash<QString, QString> m_columnNames;
    bool m_readOnly = true;
    QSet<QString> m_editableColumns;
    bool m_sortingEnabled = true;
    bool m_filteringEnabled = true;
    bool m_syncing = false;
    bool m_syncQueued = false;
    int m_structural = 0;
    bool m_fit = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_restoringSort = false;
    bool m_fitting = false;
    mutable bool m_footersDirty = true;
    mutable QHash<QString, QVariant> m_footerValues;
    // The summed fields' stored amounts by data set row, kept in step with the rows' changes.
    mutable QHash<int, QVector<double>> m_rowAmounts;
    enum class AmountChange { Inserted, Removed, Changed, All };
    const QVector<double>& rowAmounts(int fieldIndex) const;
    void readAmounts(int fieldIndex, int first, int last) const;
    void followAmounts(AmountChange change, int first, int last);
};

} // namespace orva
