/*
 * Rows pass filterAcceptsRow, which tests the value filters and then looks for the find text in
 * m_hay, one lower-cased text per source row; those that stay are ordered by lessThan, which
 * compares places in m_rank. Both caches are indexed by source row, so sourceChanged has to shift
 * them on inserts and removals before the base class reacts. The texts come from a Build, worked
 * through by a background thread and, when a search cannot wait, by the calling thread too;
 * finishBuild then replays the changes journaled meanwhile. m_match and m_prevMatch remember what
 * two successive find texts matched, so a longer or shorter text can skip lookups.
 */
#include "GridFilterModel.h"

#include "DataSet.h"
#include "DataSetModel.h"

#include "Format.h"

#include <QDate>
#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace orva {

/// A build of the text cache in a thread of its own, from a shared copy of the set's rows;
/// what the source does meanwhile is journaled and redone on those rows once it is back.
struct GridFilterModel::Build {
    std::thread thread;
    // Read between chunks, so a cancelled thread still completes the chunk it holds.
    std::atomic<bool> cancel{false};
    QVector<QString> hay;
    // In the order received: the row numbers of a change count from the state the changes before
    // it left.
    QList<Change> journal;
    // The rows are shared out in chunks, so the user-interface thread can help finish the
    // build when a keystroke needs it before the background thread is done.
    QList<QVariantList> rows;
    // Positions in a row of the set, not model columns; check-box columns are left out.
    QList<int> fields;
    QString* out = nullptr; ///< hay's storage, taken once before the threads start
    std::atomic<int> next{0};
    // Run by both threads at once. Each fetch_add hands out a different chunk, so no row is
    // written twice and no lock is needed: with 1200 rows the chunks start at 0, 512 and 1024, and
    // the last stops at 1199. A thread that draws a start past the end leaves, though the other
    // may still be busy with its last chunk.
    void work()
    {
        const int n = int(rows.size());
        for (int from = next.fetch_add(512); from < n && !cancel; from = next.fetch_add(512)) {
            for (int r = from; r < qMin(n, from + 512); ++r) {
                QString text;
                text.reserve(128);
                for (int f : std::as_const(fields)) {
                    // value() gives an invalid variant for a field the row does not have, where
                    // at() would assert.
                    const QVariant v = rows.at(r).value(f);
                    if (v.typeId() == QMetaType::QString)
                        text += v.toString().toLower();
                    else
                        text += Format::display(v).toLower();
                    text += QChar(0x1f);
                }
                // Through the plain pointer: a non-const access to the vector would check for
                // detaching in both threads.
                out[r] = std::move(text);
            }
        }
    }
};

GridFilterModel::GridFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(data::DataSetModel::RawRole);
    setDynamicSortFilter(true);
}

// The background thread holds a pointer to this model and posts its result to it, so it has to end
// before the members go.
GridFilterModel::~GridFilterModel()
{
    dropHaystack();
}

void GridFilterModel::setSourceModel(QAbstractItemModel* model)
{
    for (const auto& c : m_sourceConnections)
        disconnect(c);
    m_sourceConnections.clear();
    dropHaystack();
    forgetMatches();
    if (model) {
        // Connected before the base class connects, so the cache is current when the proxy
        // re-filters rows in its own handlers of the same signals.
        m_sourceConnections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                                       [this] {
                                           dropHaystack();
                                           forgetMatches();
                                       });
        m_sourceConnections << connect(model, &QAbstractItemModel::layoutChanged, this,
                                       [this] { forgetMatches(); });
        m_sourceConnections << connect(model, &QAbstractItemModel::modelReset, this, [this] {
            if (m_autoPrepare)
                prepareFind();
        });
        m_sourceConnections << connect(model, &QAbstractItemModel::rowsInserted, this,
                                       [this](const QModelIndex&, int first, int last) {
                                           sourceChanged(Change::Insert, first, last);
                                       });
        m_sourceConnections << connect(model, &QAbstractItemModel::rowsRemoved, this,
                                       [this](const QModelIndex&, int first, int last) {
                                           sourceChanged(Change::Remove, first, last);
                                       });
        m_sourceConnections << connect(model, &QAbstractItemModel::dataChanged, this,
                                       [this](const QModelIndex& tl, const QModelIndex& br) {
                                           sourceChanged(Change::Update, tl.row(), br.row());
                                       });
    }
    QSortFilterProxyModel::setSourceModel(model);
    // Only once the base class has the new model, since the build reads sourceModel().
    if (m_autoPrepare)
        prepareFind();
}

void GridFilterModel::setAutoPrepare(bool on)
{
    m_autoPrepare = on;
    if (on)
        prepareFind();
}

void GridFilterModel::dropHaystack()
{
    // What the rows matched was read from the texts being dropped.
    m_match.clear();
    m_prevMatch.clear();
    m_hayValid = false;
    m_hay.clear();
    if (m_build) {
        m_build->cancel = true;
        m_build->thread.join();
        m_build.reset();
    }
}

void GridFilterModel::forgetMatches()
{
    m_rank.clear();
    m_match.clear();
    m_prevMatch.clear();
}

// Matches are dropped whole because an insert or removal shifts the row numbers they are indexed
// by. Ranks are followed even while a build runs, as they come from raw values and not from the
// texts.
void GridFilterModel::sourceChanged(Change::Kind kind, int first, int last)
{
    m_match.clear();
    m_prevMatch.clear();
    followRanks(kind, first, last);
    if (m_build) {
        // The build works on the rows as they were, so its texts cannot be patched yet;
        // finishBuild applies this later.
        m_build->journal << Change{kind, first, last};
        return;
    }
    if (!m_hayValid)
        return;
    // Only the rows concerned are formatted again: a live refresh of one row costs one row.
    switch (kind) {
    case Change::Insert:
        // Opens blank places that the next case fills. Inserting rows 3 to 4 into 10 texts gives
        // 12: the old text 3 moves to 5, and only 3 and 4 are formatted.
        m_hay.insert(first, last - first + 1, QString());
        [[fallthrough]];
    case Change::Update:
        for (int r = first; r <= last && r < m_hay.size(); ++r)
            m_hay[r] = rowHaystack(r);
        break;
    case Change::Remove:
        m_hay.remove(first, qMin(last - first + 1, int(m_hay.size()) - first));
        break;
    }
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
    if (m_autoPrepare)
        prepareFind();
    // Without a find text the search columns have no say in which rows are kept.
    if (!m_findText.isEmpty())
        invalidateRowsFilter();
}

// Compares the new text with the one before to learn which answers carry over. From "ma" to "mar"
// is Narrower: a row without "ma" cannot have "mar". From "mar" back to "ma" is Wider: a row that
// had "mar" still has "ma". Other changes, such as "mar" to "mat", ask each row again.
void GridFilterModel::setFindText(const QString& text)
{
    const QString t = text.toLower();
    if (t == m_findText)
        return;
    const QString before = m_findText;
    m_findText = t;
    m_prevMatch = std::move(m_match);
    m_match.clear();
    m_narrowing = before.isEmpty() || m_prevMatch.isEmpty() ? Narrowing::Unknown
                  : t.contains(before)                      ? Narrowing::Narrower
                  : before.contains(t)                      ? Narrowing::Wider
                                                            : Narrowing::Unknown;
    // -1 marks rows not asked yet. A row turned away by a value filter keeps it, so the next find
    // text does not take it for a row without a match.
    if (!t.isEmpty() && sourceModel())
        m_match.fill(-1, sourceModel()->rowCount());
    // The rows are filtered again from scratch and sorted by rank: telling the view range by
    // range what left or came back costs it far more when a keystroke changes many rows.
    invalidate();
}

QString GridFilterModel::valueKey(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QStringLiteral("\x01");
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits tell any two different doubles apart, and a whole number gets the
        // same key as an integer: 5.0 and 5 both give "5".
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
    // Removed first and appended again, so a column filtered anew moves to the end of the order
    // and is never listed twice.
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
    // The remembered matches stay valid, since they speak of the find text alone.
    invalidateRowsFilter();
}

QString GridFilterModel::rowHaystack(int sourceRow) const
{
    QString hay;
    const QAbstractItemModel* src = sourceModel();
    // Check-box columns show no text, so a find must not match their hidden 0 or 1.
    for (int c : m_searchColumns) {
        if (m_checkColumns.contains(c))
            continue;
        // A separator no one types keeps matches inside one cell.
        hay += src->data(src->index(sourceRow, c), Qt::DisplayRole).toString().toLower();
        hay += QChar(0x1f);
    }
    return hay;
}

// Called when a row's text is needed now. It takes chunks alongside the background thread, and
// finishBuild then waits for the chunk that thread still holds, so on return m_hay is complete.
void GridFilterModel::ensureHaystack() const
{
    if (m_hayValid)
        return;
    if (!m_build)
        buildHaystack();
    m_build->work();
    finishBuild();
}

void GridFilterModel::prepareFind()
{
    // A build under way is left to go on: changes since its start are in its journal.
    if (m_hayValid || m_build)
        return;
    buildHaystack();
}

void GridFilterModel::buildHaystack() const
{
    auto b = std::make_shared<Build>();
    m_build = b;
    auto* self = const_cast<GridFilterModel*>(this);
    // Queued, so it runs in the model's own thread. By then ensureHaystack may have finished this
    // build, or a reset may have replaced it; the comparison makes such a late call do nothing.
    auto finish = [self, b] {
        if (self->m_build == b)
            self->finishBuild();
    };
    const QAbstractItemModel* src = sourceModel();
    const int total = src ? src->rowCount() : 0;
    auto* dsm = qobject_cast<const data::DataSetModel*>(src);
    const data::DataSet* ds = dsm ? dsm->dataSet() : nullptr;
    // The set's row r stands for model row r only while both counts agree; otherwise the model
    // itself is asked, which has to happen in its own thread.
    if (!ds || ds->rowCount() != total) {
        // Not a set's rows: formatted here through the model, at once.
        b->hay.resize(total);
        for (int r = 0; r < total; ++r)
            b->hay[r] = rowHaystack(r);
        // Leaves work() no chunk to take. The result still goes through finishBuild, so changes
        // made before the queued call are journaled like those of a threaded build.
        b->next = total;
        QMetaObject::invokeMethod(self, finish, Qt::QueuedConnection);
        return;
    }
    // Straight from a shared copy of the set's rows, formatted as the grid shows them.
    for (int c : m_searchColumns) {
        if (!m_checkColumns.contains(c))
            b->fields << ds->fieldIndex(dsm->fieldAt(c));
    }
    // A copied QList shares its storage until one side writes. A later edit of the set therefore
    // detaches, and the threads go on reading the rows as they were.
    b->rows = ds->rows();
    // Sized before the thread starts: growing the vector later would move the storage that out
    // points to.
    b->hay.resize(total);
    b->out = b->hay.data();
    b->thread = std::thread([self, b, finish] {
#ifdef __linux__
        // Behind the user-interface thread and the server: the index is wanted soon, not
        // at the cost of the register's first paint.
        setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
#endif
        b->work();
        if (!b->cancel)
            QMetaObject::invokeMethod(self, finish, Qt::QueuedConnection);
    });
}

// Turns a build into m_hay, in the model's thread. It first waits for the background thread, whose
// last texts may still be on their way, then brings the texts up to the source's present rows.
void GridFilterModel::finishBuild() const
{
    // Emptying m_build makes the queued finish call of this build do nothing, while b keeps the
    // data alive until the end.
    const std::shared_ptr<Build> b = std::move(m_build);
    m_build.reset();
    if (!b)
        return;
    if (b->thread.joinable())
        b->thread.join();
    QVector<QString> hay = std::move(b->hay);
    // Rows added, removed or changed since the copy was taken are formatted again now.
    QVector<bool> redo(hay.size(), false);
    // Texts and marks shift together, in journal order. With 4 rows, inserting row 1 and then
    // removing row 0 leaves 4 texts with only row 0 marked.
    for (const Change& c : std::as_const(b->journal)) {
        const int n = c.last - c.first + 1;
        if (c.kind == Change::Insert) {
            hay.insert(c.first, n, QString());
            redo.insert(c.first, n, true);
        } else if (c.kind == Change::Remove) {
            hay.remove(c.first, n);
            redo.remove(c.first, n);
        } else {
            for (int r = c.first; r <= c.last && r < redo.size(); ++r)
                redo[r] = true;
        }
    }
    // Only after the whole journal, when positions agree with the source again: rowHaystack reads
    // the rows as they are now, not as they were at each change.
    for (int r = 0; r < redo.size(); ++r) {
        if (redo.at(r))
            hay[r] = rowHaystack(r);
    }
    m_hay = std::move(hay);
    m_hayValid = true;
}

bool GridFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.isValid())
        return false;
    const QAbstractItemModel* src = sourceModel();
    // A row must pass the filter of every filtered column, and within a column one equal value is
    // enough. These tests come before the find, so a row they turn away costs no text lookup.
    for (auto it = m_valueFilters.cbegin(); it != m_valueFilters.cend(); ++it) {
        const QVariant v = src->data(src->index(sourceRow, it.key()), data::DataSetModel::RawRole);
        if (!it.value().contains(valueKey(v)))
            return false;
    }
    if (m_findText.isEmpty())
        return true;
    // Reads as -1 once a source change has emptied m_prevMatch, so an old Narrower or Wider then
    // has no effect.
    const qint8 before = sourceRow < m_prevMatch.size() ? m_prevMatch.at(sourceRow) : -1;
    bool found = false;
    if (m_narrowing == Narrowing::Narrower && before == 0) {
        found = false;
    } else if (m_narrowing == Narrowing::Wider && before == 1) {
        found = true;
    } else {
        // Reached only when the earlier answer does not settle it, so a search that needs no text
        // does not wait for the build.
        ensureHaystack();
        found = sourceRow < m_hay.size() ? m_hay.at(sourceRow).contains(m_findText)
                                         : rowHaystack(sourceRow).contains(m_findText);
    }
    // Recorded for deduced answers as well, so the next keystroke can build on them.
    if (sourceRow < m_match.size())
        m_match[sourceRow] = found ? 1 : 0;
    return found;
}

GridFilterModel::SortKey GridFilterModel::sortKey(const QVariant& v)
{
    // Empty cells first, then numbers, dates and times as numbers, text by its case-folded
    // form.
    if (v.isNull() || !v.isValid())
        return {};
    // Numbers held as text sort as text: 9 comes before 10 as numbers, but "10" before "9" as
    // strings, and both strings after every number.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return {1, v.toDouble(), {}};
    case QMetaType::QDate:
        return {1, double(v.toDate().toJulianDay()), {}};
    case QMetaType::QDateTime:
        return {1, double(v.toDateTime().toMSecsSinceEpoch()), {}};
    default:
        return {2, 0, v.toString().toCaseFolded()};
    }
}

bool GridFilterModel::keyLess(const SortKey& a, const SortKey& b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    // Two empty keys compare equal here, their texts being empty. Text goes by character code and
    // not by the language's rules, so "é" comes after "z".
    return a.kind == 1 ? a.number < b.number : a.text < b.text;
}

bool GridFilterModel::valueLess(const QVariant& a, const QVariant& b)
{
    return keyLess(sortKey(a), sortKey(b));
}

bool GridFilterModel::rowBefore(int x, int y) const
{
    const SortKey& a = m_keys.at(x);
    const SortKey& b = m_keys.at(y);
    if (keyLess(a, b))
        return true;
    // For a descending sort the base class swaps the arguments of lessThan, which would also
    // reverse equal rows. Ranking them backwards cancels that: of equal rows 2 and 5, row 5 gets
    // the lower rank and row 2 is still shown first.
    return !keyLess(b, a) && (m_rankOrder == Qt::AscendingOrder ? x < y : x > y);
}

void GridFilterModel::ensureRank(int column) const
{
    // Any change of the source rows is followed or empties the ranks, so they are current
    // while kept.
    if (column == m_rankColumn && sortOrder() == m_rankOrder && !m_rank.isEmpty())
        return;
    const QAbstractItemModel* src = sourceModel();
    const int n = src ? src->rowCount() : 0;
    m_keys.resize(n);
    for (int r = 0; r < n; ++r)
        m_keys[r] = sortKey(src->index(r, column).data(data::DataSetModel::RawRole));
    // Set before sorting, because rowBefore reads it to settle ties.
    m_rankOrder = sortOrder();
    QVector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](int x, int y) { return rowBefore(x, y); });
    m_rank.resize(n);
    // Turns the sorted list of rows into a place for each row: order 2, 0, 1 gives row 2 rank 0,
    // row 0 rank 1 and row 1 rank 2.
    for (int i = 0; i < n; ++i)
        m_rank[order.at(i)] = i;
    m_rankColumn = column;
}

// Moves changed rows one at a time, comparing stored keys and not cells, so the rows still to be
// handled keep the keys that their ranks were made from. Whenever it cannot follow a change it
// empties m_rank, and the next comparison ranks everything again.
void GridFilterModel::followRanks(Change::Kind kind, int first, int last)
{
    if (m_rank.isEmpty())
        return;
    const QAbstractItemModel* src = sourceModel();
    const int count = last - first + 1;
    // Each changed row costs one pass over the ranks: many at once are ranked again whole.
    if (!src || count <= 0 || count > 64 || first < 0 ||
        first > (kind == Change::Insert ? m_rank.size() : m_rank.size() - count)) {
        m_rank.clear();
        return;
    }
    // Takes row r out of the order (its rank becomes -1).
    auto unrank = [this](int r) {
        // Closes the gap: taking out rank 1 from 0, 1, 2 leaves 0, -1, 1. Rows already at -1 are
        // not touched.
        const int old = m_rank.at(r);
        for (int& x : m_rank)
            if (x > old)
                --x;
        m_rank[r] = -1;
    };
    // Puts row r (key already set, rank -1) in its place among the ranked rows.
    auto rank = [this](int r) {
        // The place is the number of ranked rows that come before r. Rows at -1 are passed over,
        // as their keys may not be read yet. With ranks 0, 1, 2 and place 1, the others become 0,
        // 2, 3.
        int pos = 0;
        for (int j = 0; j < m_rank.size(); ++j)
            if (m_rank.at(j) >= 0 && rowBefore(j, r))
                ++pos;
        for (int& x : m_rank)
            if (x >= pos)
                ++x;
        m_rank[r] = pos;
    };
    auto keyOf = [&](int r) {
        return sortKey(src->index(r, m_rankColumn).data(data::DataSetModel::RawRole));
    };
    switch (kind) {
    case Change::Insert:
        m_rank.insert(first, count, -1);
        m_keys.insert(first, count, SortKey());
        for (int r = first; r <= last; ++r) {
            m_keys[r] = keyOf(r);
            rank(r);
        }
        break;
    case Change::Remove:
        // Before the vectors shrink, while the row numbers still point at the rows being removed.
        for (int r = first; r <= last; ++r)
            unrank(r);
        m_rank.remove(first, count);
        m_keys.remove(first, count);
        break;
    case Change::Update:
        for (int r = first; r <= last; ++r) {
            SortKey k = keyOf(r);
            const SortKey& old = m_keys.at(r);
            // Equal keys leave the row's place as it was, since ties depend only on row numbers
            // and an update does not change those.
            if (!keyLess(k, old) && !keyLess(old, k))
                continue; // another column changed
            unrank(r);
            // Replaced before rank(), which compares the row by its stored key.
            m_keys[r] = std::move(k);
            rank(r);
        }
        break;
    }
}

// Two array reads per comparison; the first one of a sort pays for the ranking if column or order
// changed.
bool GridFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    ensureRank(left.column());
    return m_rank.at(left.row()) < m_rank.at(right.row());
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
            // Only a raw 1 is ticked: null, 0 and other numbers show an empty box.
            const QVariant v = QSortFilterProxyModel::data(index, data::DataSetModel::RawRole);
            return (!v.isNull() && v.toInt() == 1) ? Qt::Checked : Qt::Unchecked;
        }
        // Blank, so the stored number is not drawn beside the box.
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
        // flags() makes a check box tickable only where the source cell is editable, so a
        // read-only cell refuses the tick here too. Typed values are turned away for the same
        // column.
        if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
            return false;
        // Qt::Checked is 2 while the source stores 1, so the state is converted; a partly checked
        // state is stored as 0.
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
