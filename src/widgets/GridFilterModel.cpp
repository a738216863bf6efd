#include "GridFilterModel.h"

#include "DataSet.h"
#include "DataSetModel.h"

#include "Format.h"

#include <QDate>
#include <QDateTime>
#include <QTimer>
#include <climits>
#include <thread>
#include <vector>

namespace orva {

GridFilterModel::GridFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(data::DataSetModel::RawRole);
    setDynamicSortFilter(true);
}

void GridFilterModel::setSourceModel(QAbstractItemModel* model)
{
    for (const auto& c : m_sourceConnections)
        disconnect(c);
    m_sourceConnections.clear();
    dropHaystack();
    if (model) {
        // Connected before the base class connects, so the cache is current when the proxy
        // re-filters rows in its own handlers of the same signals.
        m_sourceConnections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                                       [this] { dropHaystack(); });
        m_sourceConnections << connect(model, &QAbstractItemModel::rowsInserted, this,
                                       [this] { dropHaystack(); });
        m_sourceConnections << connect(model, &QAbstractItemModel::rowsRemoved, this,
                                       [this] { dropHaystack(); });
        m_sourceConnections << connect(model, &QAbstractItemModel::dataChanged, this,
                                       [this](const QModelIndex& tl, const QModelIndex& br) {
                                           for (int r = tl.row(); r <= br.row() && r < m_hayBuilt;
                                                ++r)
                                               m_hay[r] = rowHaystack(r);
                                       });
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void GridFilterModel::setColumnAlignment(int sourceColumn, Qt::Alignment a)
{
    m_alignment.insert(sourceColumn, a);
}

void GridFilterModel::setCheckColumn(int sourceColumn, bool on)
{
    if (on)
        m_checkColumns.insert(sourceColumn);
    else
        m_checkColumns.remove(sourceColumn);
}

void GridFilterModel::setSearchColumns(const QList<int>& sourceColumns)
{
    if (sourceColumns == m_searchColumns)
        return;
    m_searchColumns = sourceColumns;
    dropHaystack();
    if (!m_findText.isEmpty())
        invalidateRowsFilter();
}

void GridFilterModel::setFindText(const QString& text)
{
    const QString t = text.toLower();
    if (t == m_findText)
        return;
    m_findText = t;
    invalidateRowsFilter();
}

QString GridFilterModel::valueKey(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QStringLiteral("\x01");
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODateWithMs);
    default:
        return v.toString();
    }
}

void GridFilterModel::setValueFilter(int sourceColumn, const QVariantList& values)
{
    m_filterOrder.removeAll(sourceColumn);
    if (values.isEmpty()) {
        m_valueFilters.remove(sourceColumn);
        m_filterValues.remove(sourceColumn);
    } else {
        QSet<QString> keys;
        for (const QVariant& v : values)
            keys.insert(valueKey(v));
        m_valueFilters.insert(sourceColumn, keys);
        m_filterValues.insert(sourceColumn, values);
        m_filterOrder << sourceColumn;
    }
    invalidateRowsFilter();
}

QString GridFilterModel::rowHaystack(int sourceRow) const
{
    QString hay;
    const QAbstractItemModel* src = sourceModel();
    for (int c : m_searchColumns) {
        if (m_checkColumns.contains(c))
            continue;
        // A separator no one types keeps matches inside one cell.
        hay += src->data(src->index(sourceRow, c), Qt::DisplayRole).toString().toLower();
        hay += QChar(0x1f);
    }
    return hay;
}

void GridFilterModel::ensureHaystack() const
{
    buildHaystack(INT_MAX);
}

void GridFilterModel::prepareFind()
{
    if (m_hayValid || m_preparing)
        return;
    m_preparing = true;
    QTimer::singleShot(0, this, [this] { prepareStep(); });
}

void GridFilterModel::prepareStep()
{
    if (!m_preparing)
        return; // the source changed: the next find builds what it needs
    buildHaystack(10000);
    if (m_hayValid)
        m_preparing = false;
    else
        QTimer::singleShot(0, this, [this] { prepareStep(); });
}

void GridFilterModel::buildHaystack(int maxRows) const
{
    if (m_hayValid)
        return;
    const int total = sourceModel() ? sourceModel()->rowCount() : 0;
    if (m_hayBuilt == 0 || m_hay.size() != total)
        m_hay.resize(total);
    const int start = m_hayBuilt;
    const int n = int(qMin<qint64>(total, qint64(start) + maxRows));
    auto* dsm = qobject_cast<const data::DataSetModel*>(sourceModel());
    const data::DataSet* ds = dsm ? dsm->dataSet() : nullptr;
    if (!ds) {
        for (int r = start; r < n; ++r)
            m_hay[r] = rowHaystack(r);
        m_hayBuilt = n;
        m_hayValid = n >= total;
        return;
    }
    // Straight from the set's rows, formatted as the grid shows them, on every core: the
    // rows are only read here.
    QList<int> fields;
    for (int c : m_searchColumns) {
        if (!m_checkColumns.contains(c))
            fields << ds->fieldIndex(dsm->fieldAt(c));
    }
    auto build = [this, ds, &fields](int from, int to) {
        for (int r = from; r < to; ++r) {
            QString hay;
            hay.reserve(128);
            for (int f : fields) {
                const QVariant v = ds->value(r, f);
                if (v.typeId() == QMetaType::QString)
                    hay += v.toString().toLower();
                else
                    hay += Format::display(v).toLower();
                hay += QChar(0x1f);
            }
            m_hay[r] = std::move(hay);
        }
    };
    const int count = n - start;
    const int workers = count < 5000 ? 1 : int(qBound(1u, std::thread::hardware_concurrency(), 8u));
    std::vector<std::thread> threads;
    const int step = (count + workers - 1) / workers;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(build, qMin(n, start + w * step), qMin(n, start + (w + 1) * step));
    build(start, qMin(n, start + step));
    for (auto& t : threads)
        t.join();
    m_hayBuilt = n;
    m_hayValid = n >= total;
}

bool GridFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.isValid())
        return false;
    const QAbstractItemModel* src = sourceModel();
    for (auto it = m_valueFilters.cbegin(); it != m_valueFilters.cend(); ++it) {
        const QVariant v = src->data(src->index(sourceRow, it.key()), data::DataSetModel::RawRole);
        if (!it.value().contains(valueKey(v)))
            return false;
    }
    if (m_findText.isEmpty())
        return true;
    ensureHaystack();
    if (sourceRow >= m_hay.size())
        return rowHaystack(sourceRow).contains(m_findText);
    return m_hay.at(sourceRow).contains(m_findText);
}

bool GridFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data(data::DataSetModel::RawRole);
    const QVariant b = right.data(data::DataSetModel::RawRole);
    const bool an = a.isNull() || !a.isValid();
    const bool bn = b.isNull() || !b.isValid();
    if (an || bn)
        return an && !bn; // empty cells first
    switch (a.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return a.toDouble() < b.toDouble();
    case QMetaType::QDate:
        return a.toDate() < b.toDate();
    case QMetaType::QDateTime:
        return a.toDateTime() < b.toDateTime();
    default:
        return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
    }
}

QVariant GridFilterModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int sc = mapToSource(index).column();
    if (role == Qt::TextAlignmentRole) {
        const auto it = m_alignment.constFind(sc);
        if (it != m_alignment.cend())
            return QVariant::fromValue(it.value());
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    if (m_checkColumns.contains(sc)) {
        if (role == Qt::CheckStateRole) {
            const QVariant v = QSortFilterProxyModel::data(index, data::DataSetModel::RawRole);
            return (!v.isNull() && v.toInt() == 1) ? Qt::Checked : Qt::Unchecked;
        }
        if (role == Qt::DisplayRole)
            return QString();
    }
    return QSortFilterProxyModel::data(index, role);
}

bool GridFilterModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    const int sc = mapToSource(index).column();
    if (m_checkColumns.contains(sc)) {
        if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
            return false;
        const bool on = value.toInt() == Qt::Checked;
        return QSortFilterProxyModel::setData(index, on ? 1 : 0, Qt::EditRole);
    }
    return QSortFilterProxyModel::setData(index, value, role);
}

Qt::ItemFlags GridFilterModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    if (index.isValid() && m_checkColumns.contains(mapToSource(index).column())) {
        // A tick is toggled in place, never typed.
        if (f & Qt::ItemIsEditable)
            f |= Qt::ItemIsUserCheckable;
        f &= ~Qt::ItemIsEditable;
    }
    return f;
}

} // namespace orva
