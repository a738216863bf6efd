#pragma once

#include "ChangeLog.h"
#include "Connection.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace orva::data {

struct RefreshResult;

/// Description of one field of a DataSet.
struct FieldInfo {
    QString name;
    QMetaType::Type type = QMetaType::UnknownType;
    bool required = false;
    int length = 0;          ///< characters for text fields, 0 when unknown
    bool calculated = false; ///< computed by the program, never written
};

/// A query's rows held in memory with a current row and an edit buffer, the way the
/// windows work on data: SQL quoted as given, named parameters bound as values, states
/// Browse / Edit / Insert, and the INSERT / UPDATE / DELETE generated from an update table
/// and its key fields. Only the update table's own columns are written (sub-selects and
/// calculated fields never are) and an UPDATE writes only the fields that changed.
///
/// Writes are optimistic: an UPDATE also requires the columns it writes, and those named by
/// setCheckedFields(), to still hold the values read, and a DELETE requires the whole row
/// read; no row matched means another workstation changed it first (Failure::Conflict).
/// What can fail answers a Result: the kind of failure and the sentence the user is shown.
///
/// refresh() re-runs the query and keeps the current row by key (else the nearest row).
/// A refresh that arrives while a row is edited or inserted waits until post() or cancel()
/// ends the edit, so an editor's row is neither stored early nor lost.
///
/// requestRefresh() is the same rule computed in the background: with setLiveRefresh() the
/// set follows the database's change log and reads again, on a connection of its own, only
/// the rows whose key was changed (or that show a changed row of a dependency), then
/// changes, adds and removes those rows in place, so views keep their sort, filters and
/// current row. Without the log it reads everything in the background and applies the
/// difference the same way.
class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    Q_ENUM(State)

    /// A row's values by field name, as calculated fields see them.
    class RowView {
    public:
        RowView(const DataSet& ds, const QVariantList& values) : m_ds(ds), m_values(values) {}
        QVariant operator[](const QString& field) const
        {
            return m_values.value(m_ds.fieldIndex(field));
        }

    private:
        const DataSet& m_ds;
        const QVariantList& m_values;
    };
    using CalcFn = std::function<QVariant(const RowView&)>;
    using Hook = std::function<bool(DataSet&)>;

    explicit DataSet(Connection* connection, QObject* parent = nullptr);
    ~DataSet() override;

    Connection* connection() const { return m_conn; }

    // --- definition -------------------------------------------------------------------
    void setSql(const QString& sql) { m_sql = sql; }
    QString sql() const { return m_sql; }
    void setParam(const QString& name, const QVariant& value) { m_params.insert(name, value); }
    QVariant param(const QString& name) const { return m_params.value(name); }
    QVariantMap params() const { return m_params; }
    void clearParams() { m_params.clear(); }
    /// Table written by post() and remove(); empty makes the set read-only.
    void setUpdateTable(const QString& table) { m_updateTable = table.toUpper(); }
    QString updateTable() const { return m_updateTable; }
    /// Fields that identify a row of the update table (its primary key).
    void setKeyFields(const QStringList& fields);
    QStringList keyFields() const { return m_keyFields; }
    /// Adds a field computed from the other fields of its row after every fetch and post.
    void addCalculatedField(const QString& name, QMetaType::Type type, CalcFn fn);
    /// Makes this set a detail: its parameters follow the master's current row
    /// (paramNames[i] takes masterFields[i]) and it reopens when the master scrolls.
    void setMaster(DataSet* master, const QStringList& masterFields, const QStringList& paramNames);
    /// Fields an UPDATE requires unchanged although it does not write them: those that a
    /// save rule computes written values from.
    void setCheckedFields(const QStringList& fields);
    /// Numbers new rows in `field`: when an insert finds its key taken (another workstation
    /// stored the same number first), `next` gives the next free number, the row takes it
    /// and is stored; renumbered() follows. A failure of `next` is the failure of post().
    using Numbering = std::function<Result<int>()>;
    void setNumbering(const QString& field, Numbering next);
    /// When set, a refresh that arrives during an edit posts the edit first instead of waiting.
    void setRefreshPostsEdits(bool on) { m_refreshPostsEdits = on; }
    /// Follows the change log from each open on (see requestRefresh()); needs the update
    /// table and key fields. Takes effect at the next open.
    void setLiveRefresh(bool on) { m_live = on; }
    bool liveRefresh() const { return m_live; }
    /// Rows of this set also show rows of `table`: a change there re-reads the rows whose
    /// `fields` equal the changed row's key, or with byReference the reference the changed
    /// row holds (as the change log records it for that table).
    void addDependency(const QString& table, const QStringList& fields, bool byReference = false);

    // --- hooks that may abandon (return false: the action stops silently) ---------------
    void setBeforePost(Hook h) { m_beforePost = std::move(h); }
    void setBeforeDelete(Hook h) { m_beforeDelete = std::move(h); }

    /// A condition that every write of post() and remove() must leave true, judged in the
    /// write's own transaction: `lock` runs before the statement, so that two stations
    /// judge one after the other, and `check` after it. Each answers success to let the
    /// write go on, or a failure; the write is then undone and post() or remove() fail with
    /// it (a conflict in conflictMessage()'s words). The set opens the transaction itself;
    /// inside a transaction of the caller, undoing a refused write is the caller's rollback.
    struct WriteRule {
        std::function<Result<>()> lock;
        std::function<Result<>()> check;
    };
    void setWriteRule(WriteRule rule) { m_writeRule = std::move(rule); }

    // --- opening ------------------------------------------------------------------------
    Result<> open();
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    /// Re-runs the query with the same parameters (see class comment).
    /// During an edit it waits (success) unless setRefreshPostsEdits(): then a refused post
    /// is its failure, and the refresh waits for the edit's end.
    Result<> refresh();
    bool refreshPending() const { return m_refreshPending; }
    /// Refreshes in the background (see the class comment); refreshed() follows. Requests
    /// made while one runs are served by one more run afterwards; during an edit it waits
    /// like refresh().
    void requestRefresh();
    /// A background refresh is running.
    bool refreshBusy() const { return m_busyTicket != 0; }
    /// Why the last failure that no caller was there to hear of happened: a background or
    /// deferred refresh, a detail following its master, an edited row that moving off
    /// could not store. Cleared by a successful open().
    QString lastError() const { return m_lastError; }
    /// What the user is told when another workstation changed or deleted the row first.
    static QString conflictMessage();
    /// What the user is told when a new row took the next free number instead of its own.
    static QString renumberedMessage(const QVariant& from, const QVariant& to);

    // --- fields and rows ----------------------------------------------------------------
    const QList<FieldInfo>& fields() const { return m_fields; }
    QStringList fieldNames() const;
    int fieldIndex(const QString& name) const;
    int rowCount() const { return int(m_rows.size()); }
    /// The rows as stored (not the edit buffer), shared: cheap to take, safe to read from
    /// another thread while this set changes its own copy.
    QList<QVariantList> rows() const { return m_rows; }
    bool isEmpty() const { return m_rows.isEmpty(); }
    /// Value of a field of any row (the edit buffer for the row being edited).
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString& field) const;

    // --- current row --------------------------------------------------------------------
    int currentRow() const { return m_current; }
    bool setCurrentRow(int row);
    bool first() { return setCurrentRow(0); }
    bool last() { return setCurrentRow(rowCount() - 1); }
    bool next() { return setCurrentRow(m_current + 1); }
    bool prior() { return setCurrentRow(m_current - 1); }
    /// Moves to the first row whose fields equal the values; false (no move) when none.
    bool locate(const QStringList& fields, const QVariantList& values);
    bool locate(const QString& field, const QVariant& v)
    {
        return locate(QStringList{field}, QVariantList{v});
    }
    /// Value of a field of the current row (null when there is none).
    QVariant value(const QString& field) const { return value(m_current, field); }
    /// Sets a field of the current row; in Browse this starts an edit first. Fails on a
    /// field the set does not have, or when there is no row to edit.
    Result<> setValue(const QString& field, const QVariant& v);
    /// Sets several fields of the current row; the others are set even when one fails.
    Result<> setValues(const QVariantMap& values);
    bool isModified(const QString& field) const;

    // --- editing ------------------------------------------------------------------------
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    /// Adds a new empty row at the end and makes it current (state Insert).
    bool append();
    bool edit();
    /// Stores the edited row. Failure::Abandoned (no message) when a before-post hook
    /// abandoned; the database's refusal otherwise (the edit stays open).
    Result<> post();
    void cancel();
    /// Deletes the current row. Failure::Abandoned when a before-delete hook abandoned.
    Result<> remove();
    /// After a conflict: re-reads the edited row as stored now and keeps the user's own
    /// changes over it, so the next post() writes them against what is stored. Gives the
    /// fields that the user and the other workstation both changed, to different values.
    /// A conflict (and the edit is dropped) when the row no longer exists.
    Result<QStringList> rebaseEdit();
    /// The current row's value of a field as read from the database (before this edit).
    QVariant storedValue(const QString& field) const;

signals:
    void afterOpen();
    void beforeClose();
    void afterScroll();
    void afterInsert();
    void afterPost();
    void afterCancel();
    void afterDelete();
    /// Moving off an edited row (to another row or a new one) tried to store it and the
    /// database refused; the row stays current and in edit.
    void leaveRefused(const QString& message, orva::Failure kind);
    void stateChanged(orva::data::DataSet::State state);
    // For models: structural changes of the row list.
    void resetAboutToStart();
    void resetDone();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    /// A new row took another number because its own was taken meanwhile.
    void renumbered(const QString& field, const QVariant& from, const QVariant& to);
    /// A background refresh was applied: the rows the server sent for it, and whether it
    /// had to read the whole query.
    void refreshed(int rowsFetched, bool fullRead);

private:
    Result<QList<QVariantList>> fetch();
    void computeCalculated(QVariantList& row) const;
    QVariant coerce(int field, const QVariant& v) const;
    /// Rows affected.
    Result<int> exec(const QString& sql, const QVariantList& binds);
    Result<> insertRenumbering(QVariant* renumberedFrom);
    void whereStored(int field, const QVariantList& row, QStringList* where,
                     QVariantList* binds) const;
    Result<> postInsert();
    Result<> postUpdate();
    Result<> underWriteRule(const std::function<Result<>()>& write);
    void setState(State s);
    void endEdit();
    void runPendingRefresh();
    void masterScrolled();
    QVariantList keyValues(const QVariantList& row) const;
    /// The WHERE condition that finds `row` by its key; appends the values to bind.
    QString keyWhere(const QVariantList& row, QVariantList* binds) const;
    bool isTableColumn(const QString& field);
    bool storeBeforeLeaving();
    /// Takes the row at `row` out (an insert cancelled, a row deleted) and moves to the next.
    void dropRow(int row);
    void applyRefresh(const RefreshResult& r);
    int findKey(const QVariantList& key) const;
    void structureChanged() { ++m_version; }

    Connection* m_conn;
    QString m_sql;
    QVariantMap m_params;
    QString m_updateTable;
    QStringList m_keyFields;
    QList<FieldInfo> m_fields;
    QHash<QString, int> m_fieldIndex;
    QList<QPair<FieldInfo, CalcFn>> m_calc;
    QList<QVariantList> m_rows;
    QVariantList m_buffer;
    int m_current = -1;
    State m_state = State::Inactive;
    bool m_refreshPending = false;
    bool m_refreshPostsEdits = false;
    bool m_inRefresh = false;
    QString m_lastError;
    QStringList m_checkedFields;
    QString m_numberField;
    Numbering m_numbering;
    Hook m_beforePost;
    Hook m_beforeDelete;
    WriteRule m_writeRule;
    QPointer<DataSet> m_master;
    QStringList m_masterFields;
    QStringList m_masterParams;
    bool m_live = false;
    LogPosition m_logPosition;
    QList<Dependency> m_dependencies;
    quint64 m_busyTicket = 0;
    bool m_refreshAgain = false;
    bool m_pendingSync = false; ///< the deferred refresh is refresh(), not requestRefresh()
    quint64 m_busyVersion = 0;
    quint64 m_version = 0; ///< bumped whenever rows are added, removed or replaced
};

} // namespace orva::data
