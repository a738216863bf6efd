/*
 * Presents a DataSet's rows to Qt views as a table and holds no row data itself. The set's signals
 * are turned into the model's begin/end calls, so views follow its structural changes, while reads
 * go straight to the set's values. Edits travel back through setData(), which makes the row
 * current and then sets the field. Without a chosen column list, the set's own fields are the
 * columns, in their order.
 */
#include "DataSetModel.h"

#include "DataSet.h"
#include "Format.h"

namespace orva::data {

DataSetModel::DataSetModel(DataSet* ds, QObject* parent) : QAbstractTableModel(parent), m_ds(ds)
{
    connect(ds, &DataSet::resetAboutToStart, this, [this] { beginResetModel(); });
    connect(ds, &DataSet::resetDone, this, [this] { endResetModel(); });
    connect(ds, &DataSet::rowAboutToBeInserted, this,
            [this](int row) { beginInsertRows({}, row, row); });
    connect(ds, &DataSet::rowInserted, this, [this](int) { endInsertRows(); });
    connect(ds, &DataSet::rowAboutToBeRemoved, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(ds, &DataSet::rowRemoved, this, [this](int) { endRemoveRows(); });
    // The row may lie outside the table and the set may have no fields, so both are checked before
    // the two corner indexes are built; the whole row is announced, from column 0 to the last.
    connect(ds, &DataSet::rowChanged, this, [this](int row) {
        if (row >= 0 && row < rowCount() && columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

void DataSetModel::setColumns(const QStringList& fields)
{
    // A new list can change both the number and the meaning of columns, hence a full reset rather
    // than column signals.
    beginResetModel();
    m_columns.clear();
    for (const QString& f : fields)
        m_columns << f.toUpper();
    endResetModel();
}

QStringList DataSetModel::columns() const
{
    return m_columns.isEmpty() && m_ds ? m_ds->fieldNames() : m_columns;
}

void DataSetModel::setCaption(const QString& field, const QString& caption)
{
    m_captions.insert(field.toUpper(), caption);
    const int c = columnOf(field);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

QString DataSetModel::fieldAt(int column) const
{
    return columns().value(column);
}

int DataSetModel::columnOf(const QString& field) const
{
    return int(columns().indexOf(field.toUpper()));
}

void DataSetModel::setEditable(const QString& field, bool on)
{
    m_editable.insert(field.toUpper(), on);
}

int DataSetModel::fieldOf(int column) const
{
    if (!m_ds)
        return -1;
    // Without a chosen list, column and field numbers coincide; with columns B, A over fields A,
    // B, column 0 is field 1.
    if (m_columns.isEmpty())
        return column;
    return m_ds->fieldIndex(m_columns.value(column));
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_ds ? 0 : m_ds->rowCount();
}

QModelIndex DataSetModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || !m_ds || row < 0 || column < 0 || row >= m_ds->rowCount() ||
        column >= shownColumns())
        return {};
    return createIndex(row, column);
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_ds ? 0 : shownColumns();
}

// Reads the set without a null check, so callers must test m_ds first, as index() and
// columnCount() do.
int DataSetModel::shownColumns() const
{
    return m_columns.isEmpty() ? int(m_ds->fields().size()) : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before a removal can point past the last row, so the row is checked again
    // here.
    if (!index.isValid() || !m_ds || index.row() >= m_ds->rowCount())
        return {};
    const QVariant v = m_ds->value(index.row(), fieldOf(index.column()));
    switch (role) {
    case Qt::DisplayRole:
        return Format::display(v);
    case Qt::EditRole:
    case RawRole:
        return v;
    default:
        return {};
    }
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // The set edits only its current row, so the move comes first; if it is refused, nothing is
    // written to the wrong row.
    if (!m_ds->setCurrentRow(index.row()))
        return false;
    return m_ds->setValue(fieldAt(index.column()), value).ok();
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, o, role);
    const QString f = fieldAt(section);
    return m_captions.value(f, f);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Columns are read-only until setEditable() allows them, and setData() relies on this same
    // flag.
    if (m_editable.value(fieldAt(index.column()), false))
        fl |= Qt::ItemIsEditable;
    return fl;
}

} // namespace orva::data
