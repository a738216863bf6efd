#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

namespace orva {

/// What a DataGrid shows of its DataSetModel: rows kept by the column value filters and
/// the find text, sorted by raw values; check-box columns as check states; alignment by
/// column kind. The find runs on a cache of each row's lower-cased displayed text, built
/// in a background thread (or on first use) and kept in step with the source row by row,
/// so a keystroke never re-formats cells.
class GridFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit GridFilterModel(QObject* parent = nullptr);
    ~GridFilterModel() override;

    void setSourceModel(QAbstractItemModel* model) override;

    /// Text alignment and check-box handling per source column.
    void setColumnAlignment(int sourceColumn, Qt::Alignment a);
    void setCheckColumn(int sourceColumn, bool on);
    bool isCheckColumn(int sourceColumn) const { return m_checkColumns.contains(sourceColumn); }

    /// Source columns whose displayed text the find looks at.
    void setSearchColumns(const QList<int>& sourceColumns);
    void setFindText(const QString& text);
    QString findText() const { return m_findText; }
    /// Builds the find's text cache in a background thread from a copy of the rows, so the
    /// first keystroke does not pay for it; rows changed meanwhile are redone afterwards.
    void prepareFind();
    bool isFindPrepared() const { return m_hayValid; }
    /// Prepares the find again whenever the source is reset (a register opened or re-read).
    void setAutoPrepare(bool on);

    /// Keeps rows whose raw value in the column is one of `values`; empty list clears.
    void setValueFilter(int sourceColumn, const QVariantList& values);
    bool hasValueFilter(int sourceColumn) const { return m_valueFilters.contains(sourceColumn); }
    QVariantList valueFilter(int sourceColumn) const { return m_filterValues.value(sourceColumn); }
    QList<int> valueFilterColumns() const { return m_filterOrder; }

    /// Key under which raw values are compared by the value filters (null distinct from "").
    static QString valueKey(const QVariant& v);
    /// Whether a comes before b when a column is sorted: empty first, then numbers and dates
    /// by value, text regardless of case.
    static bool valueLess(const QVariant& a, const QVariant& b);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    struct Build;
    struct Change {
        enum Kind { Insert, Remove, Update } kind;
        int first;
        int last;
    };
    void ensureHaystack() const;
    void buildHaystack() const;
    void finishBuild() const;
    void sourceChanged(Change::Kind kind, int first, int last);
    QString rowHaystack(int sourceRow) const;
    void dropHaystack();
    /// Every source row's place in the order of `column`, computed once for all the
    /// comparisons of a sort instead of reading and converting two cells for each.
    void ensureRank(int column) const;
    /// Keeps the ranks in step with a few changed rows instead of computing them again.
    void followRanks(Change::Kind kind, int first, int last);
    struct SortKey {
        int kind = 0; // 0 empty, 1 number (dates and times too), 2 text
        double number = 0;
        QString text;
    };
    static SortKey sortKey(const QVariant& v);
    static bool keyLess(const SortKey& a, const SortKey& b);
    /// Whether source row x ranks below y: by key, then, between equal keys, so that they
    /// are shown in the rows' own order whichever way the column is sorted.
    bool rowBefore(int x, int y) const;

    QString m_findText; // lower case
    QList<int> m_searchColumns;
    QHash<int, Qt::Alignment> m_alignment;
    QSet<int> m_checkColumns;
    QHash<int, QSet<QString>> m_valueFilters;
    QHash<int, QVariantList> m_filterValues;
    QList<int> m_filterOrder;
    mutable QVector<QString> m_hay;
    mutable bool m_hayValid = false;
    mutable std::shared_ptr<Build> m_build; ///< the background build running, if any
    mutable QVector<int> m_rank;            ///< by source row; empty when out of date
    // What the find text matched, by source row (1 yes, 0 no, -1 not asked), and what the
    // text before it matched: a text that extends the one before can only match rows that
    // one matched, and a text it extends matches all of those again.
    mutable QVector<qint8> m_match;
    QVector<qint8> m_prevMatch;
    enum class Narrowing { Unknown, Narrower, Wider } m_narrowing = Narrowing::Unknown;
    void forgetMatches();
    mutable int m_rankColumn = -1;
    mutable Qt::SortOrder m_rankOrder = Qt::AscendingOrder;
    mutable QVector<SortKey> m_keys; ///< by source row, for m_rankColumn
    bool m_autoPrepare = false;
    QList<QMetaObject::Connection> m_sourceConnections;
};

} // namespace orva
