#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QStringList>

namespace orva::data {

class DataSet;

/// Table model over a DataSet for grids: one column per chosen field, one row per row of
/// the set (the row being edited shows its edit buffer). DisplayRole gives the text under
/// the program's conventions (amounts, dd/MM/yyyy dates), EditRole and RawRole the value.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles { RawRole = Qt::UserRole + 1 };

    explicit DataSetModel(DataSet* ds, QObject* parent = nullptr);

    DataSet* dataSet() const { return m_ds; }
    /// Fields shown, in order; empty shows every field of the set.
    void setColumns(const QStringList& fields);
    QStringList columns() const;
    void setCaption(const QString& field, const QString& caption);
    /// Field of a column, upper case.
    QString fieldAt(int column) const;
    int columnOf(const QString& field) const;
    /// Columns whose cells may be changed through setData (others are read-only).
    void setEditable(const QString& field, bool on);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Without the two virtual calls of the base: a sort or a find over many rows makes an
    // index for every comparison.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int fieldOf(int column) const;
    int shownColumns() const; ///< with a data set

    QPointer<DataSet> m_ds;
    QStringList m_columns;
    QHash<QString, QString> m_captions;
    QHash<QString, bool> m_editable;
};

} // namespace orva::data
