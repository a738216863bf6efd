/*
 * Holds the rows of one query in memory and lets a single row at a time be edited in m_buffer,
 * while m_rows keeps what was last read or stored. Reading runs through fetch(), used by open(),
 * refresh() and rebaseEdit(); requestRefresh() hands the same query to LiveRefresh instead, and
 * applyRefresh() merges what comes back. Writing runs through post() or remove(), which check
 * mayWrite(), build a statement that names the row by its key and its old values, and run it under
 * underWriteRule(). A refresh asked for during an edit is remembered and run by endEdit(). Signals
 * frame each change of the row list so that a view can follow, and the order of state, rows and
 * signals matters throughout.
 */
#include "DataSet.h"

#include "Connection.h"
#include "LiveRefresh.h"
#include "PreparedQuery.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <algorithm>
#include <optional>

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace orva::data {

namespace {
// An update or delete that matched no row: another workstation changed or removed it since
// it was read.
Result<> touchedItsRow(const Result<int>& affected)
{
    // A count of -1, which Qt gives when it cannot tell, passes as success; zero is what counts as
    // a conflict.
    if (!affected)
        return affected;
    if (*affected == 0)
        return Failed(Failure::Conflict, DataSet::conflictMessage());
    return {};
}

QString quoted(const QString& identifier)
{
    // Doubling an inner quote keeps it part of the name: A"B becomes "A""B". Firebird matches a
    // quoted name case-sensitively, so the identifier must come in the case the database stores.
    QString s = identifier;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

// Incremented before use, so the first ticket is 1 and a m_busyTicket of 0 can mean that no
// refresh is awaited.
QAtomicInteger<quint64> g_ticket;

/// Beyond this many changed rows a view is rebuilt once rather than told row by row.
constexpr int kResetAbove = 2000;

/// The index of a field a caller names. A name the open set does not have is a fault of
/// the caller (a misspelt column would read as null and write nothing), so it is said,
/// with the set it was asked of; a closed set knows no fields yet and stays silent.
int namedField(const DataSet& ds, const QString& field, const char* call)
{
    const int i = ds.fieldIndex(field);
    if (i < 0 && !ds.fields().isEmpty()) {
        const QString sql = ds.sql().simplified();
        qWarning("DataSet::%s: no field \"%s\" in %s (%s%s)", call, qPrintable(field),
                 qPrintable(ds.updateTable().isEmpty() ? QStringLiteral("a read-only set")
                                                       : ds.updateTable()),
                 qPrintable(sql.left(60)), sql.size() > 60 ? "..." : "");
    }
    return i;
}

} // namespace

DataSet::DataSet(Connection* connection, QObject* parent) : QObject(parent), m_conn(connection) {}

DataSet::~DataSet() = default;

void DataSet::setKeyFields(const QStringList& fields)
{
    // Names are kept in upper case because fetch() stores field names that way and contains()
    // compares them with case.
    m_keyFields.clear();
    for (const QString& f : fields)
        m_keyFields << f.toUpper();
}

void DataSet::addDependency(const QString& table, const QStringList& fields, bool byReference)
{
    Dependency d;
    d.table = table.toUpper();
    for (const QString& f : fields)
        d.fields << f.toUpper();
    d.byReference = byReference;
    m_dependencies << d;
}

void DataSet::setCheckedFields(const QStringList& fields)
{
    m_checkedFields.clear();
    for (const QString& f : fields)
        m_checkedFields << f.toUpper();
}

void DataSet::setNumbering(const QString& field, Numbering next)
{
    // insertRenumbering() calls this function when an insert fails on a key already taken, to get
    // another number for the field.
    m_numberField = field.toUpper();
    m_numbering = std::move(next);
}

QString DataSet::conflictMessage()
{
    return QStringLiteral("Cette fiche a été modifiée sur un autre poste.");
}

QString DataSet::renumberedMessage(const QVariant& from, const QVariant& to)
{
    return QStringLiteral("Le N° %1 a été pris sur un autre poste : cette fiche est enregistrée "
                          "sous le N° %2.")
        .arg(from.toString(), to.toString());
}

// Calculated fields must be registered before open(): they join m_fields in fetch(), and
// computeCalculated() finds the first of them from the sizes of both lists, which have to agree.
void DataSet::addCalculatedField(const QString& name, QMetaType::Type type, CalcFn fn)
{
    FieldInfo info;
    info.name = name.toUpper();
    info.type = type;
    info.calculated = true;
    m_calc.append({info, std::move(fn)});
}

void DataSet::setMaster(DataSet* master, const QStringList& masterFields,
                        const QStringList& paramNames)
{
    // Drops every connection from the previous master to this set, so that one master at a time
    // makes it reopen. Fields and parameters are paired by position; a null master leaves the set
    // independent.
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    m_masterFields = masterFields;
    m_masterParams = paramNames;
    if (master)
        connect(master, &DataSet::afterScroll, this, &DataSet::masterScrolled);
}

void DataSet::masterScrolled()
{
    // A detail being edited does not follow its master, because reopening would discard the entry.
    // When it does follow, open() ends with afterScroll(), so details of this detail reopen in
    // turn.
    if (!isOpen() || isEditing())
        return;
    // The detail keeps its old rows when it cannot follow; the reason stays in lastError().
    if (const auto r = open(); !r)
        m_lastError = r.message();
}

QStringList DataSet::fieldNames() const
{
    QStringList names;
    names.reserve(m_fields.size());
    for (const FieldInfo& f : m_fields)
        names << f.name;
    return names;
}

int DataSet::fieldIndex(const QString& name) const
{
    auto it = m_fieldIndex.constFind(name.toUpper());
    return it == m_fieldIndex.cend() ? -1 : *it;
}

// Returns the rows without touching m_rows, so that the caller chooses when to swap them and which
// signals to send. The field list, however, is replaced as soon as the query has run.
Result<QList<QVariantList>> DataSet::fetch()
{
    if (!m_conn || !m_conn->isOpen())
        return Failed(Failure::Other,
                      QStringLiteral("La connexion à la base de données est fermée."));
    if (auto lost = m_conn->refusedWhileUnreachable(); !lost)
        return lost.error();
    if (m_master) {
        // The master's values are taken at each read, so the parameters match its current row.
        // Surplus entries in the longer of the two lists are ignored.
        for (int i = 0; i < m_masterFields.size() && i < m_masterParams.size(); ++i)
            m_params.insert(m_masterParams.at(i), m_master->value(m_masterFields.at(i)));
    }
    // The query is released at the end of this call, which ends its read transaction:
    // a later fetch then sees what other connections committed meanwhile.
    QSqlQuery q(m_conn->db());
    q.setForwardOnly(true);
    if (!q.prepare(m_sql))
        return m_conn->noteFailure(q.lastError());
    bindByName(q, m_params);
    if (!q.exec())
        return m_conn->noteFailure(q.lastError());

    const QSqlRecord rec = q.record();
    QList<FieldInfo> fields;
    fields.reserve(rec.count() + m_calc.size());
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        FieldInfo info;
        info.name = f.name().toUpper();
        info.type = QMetaType::Type(f.metaType().id());
        info.required = f.requiredStatus() == QSqlField::Required;
        // The driver reports byte lengths; UTF8 text takes up to four bytes a character.
        info.length = info.type == QMetaType::QString ? f.length() / 4 : 0;
        fields << info;
    }
    for (const auto& c : m_calc)
        fields << c.first;
    // Database columns come first and calculated fields last; computeCalculated() and the
    // dbColumns of a RefreshJob both rely on that order.
    m_fields = fields;
    // When two fields share a name the later index wins, so a calculated field hides a column of
    // the same name from lookups by name.
    m_fieldIndex.clear();
    for (int i = 0; i < m_fields.size(); ++i)
        m_fieldIndex.insert(m_fields.at(i).name, i);

    const int dbCols = int(rec.count());
    const int allCols = int(m_fields.size());
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        row.reserve(allCols);
        for (int i = 0; i < dbCols; ++i)
            row.append(q.value(i));
        if (!m_calc.isEmpty()) {
            row.resize(allCols);
            computeCalculated(row);
        }
        rows.append(std::move(row));
    }
    // next() returns false at the end and on an error alike. Without this check a read broken off
    // halfway would pass for a complete list.
    if (const QSqlError e = q.lastError(); e.isValid())
        return Failed(Connection::failureOf(e), Connection::errorText(e));
    return rows;
}

void DataSet::computeCalculated(QVariantList& row) const
{
    // With 5 fields of which 2 are calculated, base is 3 and indices 3 and 4 are filled. The row
    // must already have its full size. The functions run in the order they were registered, so a
    // later one can read the result of an earlier one.
    const int base = int(m_fields.size() - m_calc.size());
    for (int i = 0; i < m_calc.size(); ++i)
        row[base + i] = m_calc.at(i).second(RowView(*this, row));
}

Result<> DataSet::open()
{
    // A server known not to answer would hold this thread: the rows shown stay.
    if (m_conn) {
        if (auto lost = m_conn->refusedWhileUnreachable(); !lost)
            return lost;
    }
    // The old rows are closed before the new ones are read, so a failed fetch() leaves the set
    // closed. An edit in progress is discarded here, not posted.
    if (isOpen())
        close();
    // Where the log stands is read before the rows: a change committed in between is then
    // read again, never missed.
    m_logPosition = m_live ? ChangeLog::position(m_conn->db(), QDateTime::currentMSecsSinceEpoch())
                           : LogPosition();
    auto rows = fetch();
    if (!rows)
        return rows.error();
    emit resetAboutToStart();
    // Rows, current index and state are settled before resetDone(), afterOpen() and afterScroll(),
    // so their handlers see a complete set.
    m_rows = std::move(rows).value();
    structureChanged();
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_refreshPending = false;
    m_pendingSync = false;
    m_busyTicket = 0;
    m_refreshAgain = false;
    m_lastError.clear();
    setState(State::Browse);
    emit resetDone();
    emit afterOpen();
    emit afterScroll();
    return {};
}

void DataSet::close()
{
    if (!isOpen())
        return;
    emit beforeClose();
    emit resetAboutToStart();
    m_rows.clear();
    m_buffer.clear();
    m_current = -1;
    m_refreshPending = false;
    m_pendingSync = false;
    // Clearing the ticket makes applyRefresh() drop a background result still on its way, which
    // would otherwise land in a closed or reopened set.
    m_busyTicket = 0;
    m_refreshAgain = false;
    structureChanged();
    setState(State::Inactive);
    emit resetDone();
}

QVariantList DataSet::keyValues(const QVariantList& row) const
{
    // A key field the row lacks yields an invalid value instead of being skipped, so two key lists
    // of the same set have the same length and can be compared by position.
    QVariantList keys;
    for (const QString& k : m_keyFields) {
        const int i = fieldIndex(k);
        keys << (i >= 0 && i < row.size() ? row.at(i) : QVariant());
    }
    return keys;
}

Result<> DataSet::refresh()
{
    if (!isOpen())
        return Failed(Failure::Other, QStringLiteral("Cette liste n'est pas ouverte."));
    // Depending on m_refreshPostsEdits, the edit is stored first or the refresh is put off.
    // Putting it off returns success although nothing was read; m_pendingSync makes endEdit() run
    // this blocking form later rather than the background one.
    if (isEditing()) {
        if (!m_refreshPostsEdits) {
            m_refreshPending = true;
            m_pendingSync = true;
            return {};
        }
        if (auto stored = post(); !stored) {
            m_refreshPending = true;
            m_pendingSync = true;
            return stored;
        }
    }
    // Handlers of the reset signals may ask for a refresh again; the nested call does nothing. The
    // flag is lowered before afterScroll(), whose handlers may therefore refresh.
    if (m_inRefresh)
        return {};
    if (auto lost = m_conn->refusedWhileUnreachable(); !lost)
        return lost;
    // Kept aside until fetch() succeeds: after a failure the old rows stay, and m_logPosition must
    // go on describing those.
    const LogPosition position =
        m_live ? ChangeLog::position(m_conn->db(), QDateTime::currentMSecsSinceEpoch())
               : LogPosition();
    m_inRefresh = true;
    const int oldCurrent = m_current;
    const bool haveKey = !m_keyFields.isEmpty() && m_current >= 0;
    const QVariantList oldKey = haveKey ? keyValues(m_rows.at(m_current)) : QVariantList();
    const QVariantList oldRow = m_current >= 0 ? m_rows.at(m_current) : QVariantList();

    auto rows = fetch();
    if (!rows) {
        m_inRefresh = false;
        return rows.error();
    }
    emit resetAboutToStart();
    m_rows = std::move(rows).value();
    structureChanged();
    m_logPosition = position;
    m_busyTicket = 0; // what a background refresh would bring is older than this
    m_refreshAgain = false;
    m_refreshPending = false;
    m_pendingSync = false;
    // The current row is found again by its key, since its index may have changed.
    int found = -1;
    if (haveKey) {
        for (int r = 0; r < m_rows.size(); ++r) {
            const QVariantList k = keyValues(m_rows.at(r));
            bool same = true;
            for (int i = 0; i < k.size() && same; ++i)
                same = sameValue(k.at(i), oldKey.at(i));
            if (same) {
                found = r;
                break;
            }
        }
    }
    // Without a match the selection stays near its old place: index 7 with 5 rows left becomes 4,
    // and -1 becomes 0. An empty list leaves -1.
    if (found < 0 && !m_rows.isEmpty())
        found = qBound(0, oldCurrent, int(m_rows.size()) - 1);
    m_current = found;
    emit resetDone();
    m_inRefresh = false;
    // Details and listeners follow only when the current row really changed.
    const bool moved = found != oldCurrent || (found >= 0 && m_rows.at(found) != oldRow);
    if (moved)
        emit afterScroll();
    return {};
}

QVariant DataSet::value(int row, int field) const
{
    if (row < 0 || row >= m_rows.size() || field < 0)
        return {};
    // The row being edited is shown from m_buffer, so views and locate() see what has been typed,
    // not what is stored.
    const QVariantList& r = (isEditing() && row == m_current) ? m_buffer : m_rows.at(row);
    return field < r.size() ? r.at(field) : QVariant();
}

QVariant DataSet::value(int row, const QString& field) const
{
    return value(row, namedField(*this, field, "value"));
}

bool DataSet::setCurrentRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    // Choosing the current row again is a success that does not post its edit.
    if (row == m_current)
        return true;
    // Leaving an edited row stores it, as a grid does; a refused store keeps us here.
    if (!storeBeforeLeaving())
        return false;
    m_current = row;
    emit afterScroll();
    return true;
}

bool DataSet::locate(const QStringList& fields, const QVariantList& values)
{
    QList<int> idx;
    for (const QString& f : fields) {
        const int i = namedField(*this, f, "locate");
        if (i < 0)
            return false;
        idx << i;
    }
    for (int r = 0; r < m_rows.size(); ++r) {
        bool match = true;
        // A value missing from the list is compared as an invalid one, and an empty field list
        // matches the first row. The result is that of setCurrentRow(), so false can also mean
        // that the row being left could not be stored.
        for (int i = 0; i < idx.size() && match; ++i)
            match = sameValue(value(r, idx.at(i)), values.value(i));
        if (match)
            return setCurrentRow(r);
    }
    return false;
}

QVariant DataSet::coerce(int field, const QVariant& v) const
{
    const FieldInfo& f = m_fields.at(field);
    if (!v.isValid() || v.isNull())
        return QVariant(QMetaType(f.type));
    if (f.type == QMetaType::UnknownType || v.typeId() == int(f.type))
        return v;
    if (f.type != QMetaType::QString && f.type != QMetaType::QByteArray &&
        v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
        return QVariant(QMetaType(f.type)); // an emptied number or date is null
    // convert() clears its object when it fails, hence the copy. "12" for an integer field becomes
    // 12, while "abc" is returned as typed instead of turning silently into null.
    QVariant c = v;
    if (c.convert(QMetaType(f.type)))
        return c;
    return v;
}

Result<> DataSet::setValue(const QString& field, const QVariant& v)
{
    const int i = namedField(*this, field, "setValue");
    if (i < 0)
        return Failed(Failure::Other, QStringLiteral("Le champ %1 n'existe pas.").arg(field));
    // The first change to a row in Browse state starts the edit by itself. The edit stays open
    // even if the new value turns out equal to the old one.
    if (m_current < 0 || (!isEditing() && !edit()))
        return Failed(Failure::Other, QStringLiteral("Aucun enregistrement n'est sélectionné."));
    const QVariant c = coerce(i, v);
    // The types must match as well: an equal value of another type still replaces the old one, but
    // the same value again raises no signal.
    if (sameValue(m_buffer.at(i), c) && m_buffer.at(i).typeId() == c.typeId())
        return {};
    m_buffer[i] = c;
    emit rowChanged(m_current);
    return {};
}

Result<> DataSet::setValues(const QVariantMap& values)
{
    // Fields are set in the map's key order, not the caller's. A failure does not stop the rest;
    // the first one is returned.
    Result<> first;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        auto r = setValue(it.key(), it.value());
        if (!r && first)
            first = r;
    }
    return first;
}

bool DataSet::isModified(const QString& field) const
{
    const int i = namedField(*this, field, "isModified");
    if (i < 0 || !isEditing())
        return false;
    // A new row has no stored values to compare with, so a field counts as modified once it holds
    // something.
    if (m_state == State::Insert)
        return !m_buffer.at(i).isNull();
    return !sameValue(m_buffer.at(i), m_rows.at(m_current).at(i));
}

void DataSet::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

bool DataSet::append()
{
    if (!isOpen())
        return false;
    if (!storeBeforeLeaving())
        return false;
    const int row = int(m_rows.size());
    QVariantList empty;
    empty.reserve(m_fields.size());
    for (const FieldInfo& f : m_fields)
        empty.append(QVariant(QMetaType(f.type)));
    // The new row takes a place of typed nulls in m_rows while the entry itself lives in m_buffer;
    // cancel() removes that place again. State and current row are set before rowInserted(), so a
    // view already reads the buffer, and afterInsert() comes last, when handlers can call
    // setValue().
    emit rowAboutToBeInserted(row);
    m_rows.append(empty);
    structureChanged();
    m_buffer = empty;
    m_current = row;
    setState(State::Insert);
    emit rowInserted(row);
    emit afterScroll();
    emit afterInsert();
    return true;
}

bool DataSet::storeBeforeLeaving()
{
    if (!isEditing())
        return true;
    const auto stored = post();
    if (stored)
        return true;
    // Empty when a before-post rule abandoned: that rule has said why.
    if (!stored.message().isEmpty()) {
        m_lastError = stored.message();
        emit leaveRefused(stored.message(), stored.kind());
    }
    return false;
}

bool DataSet::edit()
{
    if (!isOpen() || m_current < 0)
        return false;
    if (isEditing())
        return true;
    m_buffer = m_rows.at(m_current);
    setState(State::Edit);
    return true;
}

void DataSet::cancel()
{
    if (!isEditing())
        return;
    // A new row has to leave the list again, whereas an edited row merely loses its buffer. The
    // state returns to Browse before rowChanged(), so that value() answers from m_rows.
    if (m_state == State::Insert) {
        dropRow(m_current);
        emit afterScroll();
    } else {
        m_buffer.clear();
        setState(State::Browse);
        emit rowChanged(m_current);
    }
    emit afterCancel();
    endEdit();
}

void DataSet::dropRow(int row)
{
    emit rowAboutToBeRemoved(row);
    m_rows.removeAt(row);
    structureChanged();
    m_buffer.clear();
    // The next row takes the place of the removed one, or the last row if there is none after it:
    // removing index 4 of 5 rows selects 3, removing index 2 keeps 2. Callers emit afterScroll()
    // themselves.
    m_current = m_rows.isEmpty() ? -1 : qMin(row, int(m_rows.size()) - 1);
    setState(State::Browse);
    emit rowRemoved(row);
}

void DataSet::endEdit()
{
    if (m_refreshPending)
        runPendingRefresh();
}

void DataSet::runPendingRefresh()
{
    m_refreshPending = false;
    // m_pendingSync tells who was put off: refresh() gets its blocking read, requestRefresh() and
    // applyRefresh() a new background job. Both flags are cleared first, so that a refresh put off
    // once more can set them again.
    if (!std::exchange(m_pendingSync, false)) {
        requestRefresh();
        return;
    }
    // A refresh that failed after an edit leaves the rows as they were; lastError() says why.
    if (const auto r = refresh(); !r)
        m_lastError = r.message();
}

void DataSet::requestRefresh()
{
    if (!isOpen() || !m_conn || !m_conn->isOpen())
        return;
    if (isEditing() && (!m_refreshPostsEdits || !post())) {
        m_refreshPending = true;
        return;
    }
    // One job per set runs at a time. Requests arriving meanwhile fold into one flag: three of
    // them lead to a single further job once the result is in.
    if (m_busyTicket != 0) {
        m_refreshAgain = true;
        return;
    }
    // The job does not pass through fetch(), so the master's values have to be copied into the
    // parameters here too.
    if (m_master) {
        for (int i = 0; i < m_masterFields.size() && i < m_masterParams.size(); ++i)
            m_params.insert(m_masterParams.at(i), m_master->value(m_masterFields.at(i)));
    }
    // The job carries its own copies of settings, query, parameters and rows, so later changes to
    // this set do not reach it. Copying the row list is cheap because Qt containers share their
    // data until one side changes.
    RefreshJob job;
    job.ticket = ++g_ticket;
    job.settings = m_conn->settings();
    job.sql = m_sql;
    job.params = m_params;
    if (!m_keyFields.isEmpty()) {
        job.keyFields = m_keyFields;
        for (const QString& k : std::as_const(m_keyFields))
            job.keyIndex << fieldIndex(k);
    }
    // Table, log position and dependencies are handed over for a live set that has an update
    // table; otherwise these job fields keep their defaults.
    if (m_live && !m_updateTable.isEmpty()) {
        job.table = m_updateTable;
        job.position = m_logPosition;
        job.dependencies = m_dependencies;
    }
    job.snapshot = m_rows;
    // The snapshot rows end with the calculated values; this count marks how many leading values
    // came from the database.
    job.dbColumns = int(m_fields.size() - m_calc.size());
    m_busyTicket = job.ticket;
    // applyRefresh() compares this with the version it finds, to decide whether row indices in the
    // result can be used as they are.
    m_busyVersion = m_version;
    LiveRefresh::of(m_conn)->submit(std::move(job), this,
                                    [this](const RefreshResult& r) { applyRefresh(r); });
}

int DataSet::findKey(const QVariantList& key) const
{
    // Compares keys by their text, row by row, and returns the first match or -1.
    const QString wanted = keyText(key);
    for (int r = 0; r < m_rows.size(); ++r) {
        if (keyText(keyValues(m_rows.at(r))) == wanted)
            return r;
    }
    return -1;
}

void DataSet::applyRefresh(const RefreshResult& r)
{
    // Several events void a job by clearing or replacing the ticket; its result then arrives here
    // and is ignored.
    if (r.ticket != m_busyTicket)
        return; // reopened or read again meanwhile: this result is older than the rows
    m_busyTicket = 0;
    const bool again = std::exchange(m_refreshAgain, false);
    if (!isOpen())
        return;
    // The result is dropped and m_logPosition is not advanced, so the refresh that endEdit()
    // starts covers the same changes again. A repeat request needs no separate flag, since that
    // refresh serves it too.
    if (isEditing()) {
        // An edit began while the rows were read: the whole refresh waits for its end.
        m_refreshPending = true;
        return;
    }
    if (!r.ok) {
        m_lastError = r.error; // the rows shown stay; the next change tries again
        if (again)
            requestRefresh();
        return;
    }
    // Indices found by the worker hold while no row was added or removed here meanwhile.
    const bool sameRows = m_version == m_busyVersion;
    const int oldCurrent = m_current;
    const QVariantList oldRow = m_current >= 0 ? m_rows.at(m_current) : QVariantList();
    // Rows in the result hold database columns; the calculated values are added here, before rows
    // are compared with those shown.
    auto complete = [this](QVariantList row) {
        if (!m_calc.isEmpty()) {
            row.resize(m_fields.size());
            computeCalculated(row);
        }
        return row;
    };
    QList<QPair<int, QVariantList>> changed;
    QList<QVariantList> added;
    QList<int> gone;
    // Sorts the result into changed, added and removed rows. A row identical to the one shown is
    // dropped, so it raises no signal. If the list changed meanwhile, the indices from the job are
    // ignored and rows are found by key.
    if (!r.replaceAll) {
        for (int i = 0; i < r.rows.size(); ++i) {
            QVariantList row = complete(r.rows.at(i));
            const int at = sameRows ? r.rowIndex.at(i) : findKey(keyValues(row));
            if (at < 0)
                added << std::move(row);
            else if (row != m_rows.at(at))
                changed << qMakePair(at, std::move(row));
        }
        for (int i = 0; i < r.removedKeys.size(); ++i) {
            const int at = sameRows ? r.removedIndex.at(i) : findKey(r.removedKeys.at(i));
            if (at >= 0)
                gone << at;
        }
        // Removal goes from the highest index down, so earlier removals do not shift later ones:
        // of 2 and 5, removing 2 first would leave the other row at 4. Duplicates are dropped
        // because the second removal would take a neighbour.
        std::sort(gone.begin(), gone.end(), std::greater<int>());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    }
    // The three kinds count together: 2000 changes are still told one by one, 2001 lead to a
    // reset.
    if (r.replaceAll || changed.size() + added.size() + gone.size() > kResetAbove) {
        QList<QVariantList> rows;
        if (r.replaceAll) {
            for (const QVariantList& row : r.rows)
                rows << complete(row);
        } else {
            // The same steps as in the row-by-row branch, in the same order: changes first, while
            // their indices still hold, then removals, then additions.
            rows = m_rows;
            for (const auto& [at, row] : std::as_const(changed))
                rows[at] = row;
            for (int at : std::as_const(gone))
                rows.removeAt(at);
            rows << added;
        }
        const QVariantList oldKey = oldCurrent >= 0 ? keyValues(oldRow) : QVariantList();
        emit resetAboutToStart();
        m_rows = std::move(rows);
        structureChanged();
        // Without key fields the current row cannot be recognised, so the selection falls back to
        // its old index, limited to the new row count.
        m_current = oldCurrent >= 0 && !m_keyFields.isEmpty() ? findKey(oldKey) : -1;
        if (m_current < 0 && !m_rows.isEmpty())
            m_current = qBound(0, oldCurrent, int(m_rows.size()) - 1);
        emit resetDone();
    } else {
        for (const auto& [at, row] : std::as_const(changed)) {
            m_rows[at] = row;
            emit rowChanged(at);
        }
        // With the current row at 4, removing 6 leaves it there and removing 2 moves it to 3. If 4
        // is the last of 5 rows and goes itself, it becomes 3; when the only row goes, it becomes
        // -1.
        for (int at : std::as_const(gone)) {
            emit rowAboutToBeRemoved(at);
            m_rows.removeAt(at);
            structureChanged();
            // Rows before the current one shift it; when it goes itself the next row (else
            // the last) takes its place, as after a delete here.
            if (at < m_current || m_current >= m_rows.size())
                --m_current;
            emit rowRemoved(at);
        }
        for (QVariantList& row : added) {
            // New rows go to the end here, whatever order the query asks for, so the indices of
            // the rows before them stay valid.
            const int at = int(m_rows.size());
            emit rowAboutToBeInserted(at);
            m_rows.append(std::move(row));
            structureChanged();
            emit rowInserted(at);
        }
        if (m_current < 0 && !m_rows.isEmpty())
            m_current = 0;
    }
    // Advanced only now that the rows are in place; the early returns above keep the old position,
    // so that nothing is skipped.
    if (m_live)
        m_logPosition = r.position;
    emit refreshed(r.rowsFetched, r.full);
    // Compares contents, not indices: a current row that merely slid up after a removal does not
    // make the details reload.
    const bool moved =
        (m_current < 0) != (oldCurrent < 0) || (m_current >= 0 && m_rows.at(m_current) != oldRow);
    if (moved)
        emit afterScroll();
    if (again)
        requestRefresh();
}

bool DataSet::isTableColumn(const QString& field)
{
    if (m_updateTable.isEmpty())
        return false;
    // Keeps calculated fields and columns of other tables in the query out of the written
    // statements. The match is by name against the columns the database declares.
    const int i = fieldIndex(field);
    if (i >= 0 && m_fields.at(i).calculated)
        return false;
    return m_conn->tableColumns(m_updateTable).contains(field.toUpper());
}

Result<int> DataSet::exec(const QString& sql, const QVariantList& binds)
{
    if (auto lost = m_conn->refusedWhileUnreachable(); !lost)
        return lost.error();
    QSqlQuery q(m_conn->db());
    if (!q.prepare(sql))
        return m_conn->noteFailure(q.lastError());
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        // A conflict gets the message meant for the user, but the kind survives;
        // insertRenumbering() needs KeyTaken to come through unchanged.
        const Failed why = m_conn->noteFailure(q.lastError());
        if (why.kind() == Failure::Conflict)
            return Failed(Failure::Conflict, conflictMessage());
        return why;
    }
    return q.numRowsAffected();
}

// Appends its values to binds in the order of the placeholders it writes, so it must be called at
// the matching point of the statement. The key fields must be among the selected columns, since
// their indices are used unchecked.
QString DataSet::keyWhere(const QVariantList& row, QVariantList* binds) const
{
    QStringList where;
    for (const QString& k : m_keyFields)
        whereStored(fieldIndex(k), row, &where, binds);
    return where.join(QStringLiteral(" and "));
}

Result<> DataSet::postInsert()
{
    QStringList cols;
    QStringList marks;
    QVariantList binds;
    for (int i = 0; i < m_fields.size(); ++i) {
        const FieldInfo& f = m_fields.at(i);
        // Leaving nulls out lets the database apply its column defaults. Such values are not read
        // back by post(); they appear with the next refresh.
        if (m_buffer.at(i).isNull() || !isTableColumn(f.name))
            continue;
        cols << quoted(f.name);
        marks << QStringLiteral("?");
        binds << m_buffer.at(i);
    }
    if (cols.isEmpty())
        return Failed(Failure::Other, QStringLiteral("Rien à ajouter dans %1.").arg(m_updateTable));
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3)")
                            .arg(quoted(m_updateTable), cols.join(u','), marks.join(u','));
    return exec(sql, binds);
}

void DataSet::whereStored(int field, const QVariantList& row, QStringList* where,
                          QVariantList* binds) const
{
    const QString name = quoted(m_fields.at(field).name);
    const QVariant v = row.value(field);
    // In SQL a comparison "= NULL" is never true, so a null needs its own form and adds no bind.
    if (v.isNull()) {
        *where << name + QStringLiteral(" is null");
    } else {
        *where << name + QStringLiteral(" = ?");
        *binds << v;
    }
}

namespace {
// Blobs cannot be compared, and timestamps may hold more precision than the driver reads
// back: neither can prove that a row is unchanged.
bool comparable(const FieldInfo& f)
{
    return f.type != QMetaType::QByteArray && f.type != QMetaType::QDateTime;
}
} // namespace

Result<> DataSet::postUpdate()
{
    // The row as last read serves twice: to find which columns changed and to prove in the WHERE
    // clause that they are still the same in the database.
    const QVariantList& orig = m_rows.at(m_current);
    QStringList sets;
    QVariantList binds;
    QList<int> checked;
    for (int i = 0; i < m_fields.size(); ++i) {
        const FieldInfo& f = m_fields.at(i);
        if (!isTableColumn(f.name))
            continue;
        const bool changed = !sameValue(m_buffer.at(i), orig.at(i));
        // Changed columns are verified, and those in m_checkedFields even when unchanged. Two
        // stations that change different columns of one row therefore both succeed, unless a
        // checked field is involved. Key fields are left out because keyWhere() already tests
        // them.
        if ((changed || m_checkedFields.contains(f.name)) && !m_keyFields.contains(f.name) &&
            comparable(f))
            checked << i;
        if (!changed)
            continue;
        // A null is written as NULL, not bound: the driver sends a bound null to a NOT
        // NULL column as an empty value, and the database would not refuse it.
        if (m_buffer.at(i).isNull()) {
            sets << quoted(f.name) + QStringLiteral(" = NULL");
            continue;
        }
        sets << quoted(f.name) + QStringLiteral(" = ?");
        binds << m_buffer.at(i);
    }
    if (sets.isEmpty())
        return {};
    // Called after the loop because binds are positional: new values, then key, then old values.
    // Changing NAME from A to B on row 7 gives set "NAME" = ? where "ID" = ? and "NAME" = ?, bound
    // to B, 7, A.
    QStringList where{keyWhere(orig, &binds)};
    // What this row was read with must still be there: otherwise another workstation
    // changed it meanwhile, and writing over it would lose or merge that change.
    for (int i : std::as_const(checked))
        whereStored(i, orig, &where, &binds);
    const QString sql = QStringLiteral("update %1 set %2 where %3")
                            .arg(quoted(m_updateTable), sets.join(QStringLiteral(", ")),
                                 where.join(QStringLiteral(" and ")));
    return touchedItsRow(exec(sql, binds));
}

Result<> DataSet::insertRenumbering(QVariant* renumberedFrom)
{
    // Without a numbering function, or when its field is not in the set, the index is -1 and the
    // first clash is returned as it is.
    const int field = m_numbering ? fieldIndex(m_numberField) : -1;
    // A handful of tries: each one loses only to a station that stored the same number in
    // the instant between reading the highest number and inserting.
    for (int attempt = 0;; ++attempt) {
        auto inserted = postInsert();
        if (inserted || inserted.kind() != Failure::KeyTaken || field < 0 || attempt >= 10)
            return inserted;
        const auto number = m_numbering();
        if (!number)
            return number;
        const QVariant next = coerce(field, number.value());
        // If 120 is taken and the function offers 121, the insert is tried again. If it offers 120
        // again, the clash comes from another unique key and a new number would not help.
        if (next.isNull() || sameValue(next, m_buffer.at(field)))
            return inserted; // the key clash is not about the number: keep the database's word
        // Keeps the number the user started with: after 120, 121 and 122 the message names 120 and
        // 122, not the step between.
        if (!renumberedFrom->isValid())
            *renumberedFrom = m_buffer.at(field);
        m_buffer[field] = next;
    }
}

Result<> DataSet::underWriteRule(const std::function<Result<>()>& write)
{
    if (!m_writeRule.lock && !m_writeRule.check)
        return write();
    // The rule and the write must see and leave the same state: one transaction for both.
    std::optional<Transaction> own;
    // A transaction already open is joined, and its owner decides on commit or rollback. Otherwise
    // one is opened here; each early return below destroys it uncommitted, which rolls back the
    // write.
    if (!m_conn->inTransaction()) {
        own.emplace(*m_conn);
        if (auto begun = own->begin(); !begun)
            return begun;
    }
    const auto judged = [](const Result<>& r) -> Result<> {
        if (r.kind() == Failure::Conflict)
            return Failed(Failure::Conflict, conflictMessage());
        return r;
    };
    // The lock runs before the write and the check after it, so the check sees the data as written
    // and can still refuse it.
    if (m_writeRule.lock) {
        if (auto r = m_writeRule.lock(); !r)
            return judged(r);
    }
    if (auto written = write(); !written)
        return written;
    if (m_writeRule.check) {
        if (auto r = m_writeRule.check(); !r)
            return judged(r);
    }
    if (own)
        return own->commit();
    return {};
}

namespace {
// What a post or a delete checks before it writes: the server answering, the window's own
// rule (which tells the user itself), a table to write through.
Result<> mayWrite(DataSet& ds, const DataSet::Hook& before)
{
    if (Connection* c = ds.connection()) {
        if (auto lost = c->refusedWhileUnreachable(); !lost)
            return lost;
    }
    // The empty message matters: storeBeforeLeaving() takes it as a sign that the rule has already
    // spoken and reports nothing more.
    if (before && !before(ds))
        return Failed(Failure::Abandoned, {});
    if (ds.updateTable().isEmpty() || ds.keyFields().isEmpty())
        return Failed(Failure::Other, QStringLiteral("Cette liste ne peut pas être modifiée."));
    return {};
}
} // namespace

Result<> DataSet::post()
{
    if (!isEditing())
        return {};
    // Refused before anything is looked up: the row stays in edit, as typed.
    if (auto allowed = mayWrite(*this, m_beforePost); !allowed)
        return allowed;
    QVariant renumberedFrom;
    const auto stored = underWriteRule([&] {
        return m_state == State::Insert ? insertRenumbering(&renumberedFrom) : postUpdate();
    });
    // On failure the state and the buffer remain, so the user can correct the entry and post
    // again.
    if (!stored)
        return stored;
    // setValue() does not recompute calculated fields, so they are brought up to date here before
    // the buffer becomes the stored row.
    computeCalculated(m_buffer);
    m_rows[m_current] = m_buffer;
    m_buffer.clear();
    setState(State::Browse);
    emit rowChanged(m_current);
    // Emitted once the state is Browse, so value() returns the number from the stored row.
    // endEdit() comes last because a refresh put off during the edit may replace the rows.
    if (renumberedFrom.isValid())
        emit renumbered(m_numberField, renumberedFrom, value(m_numberField));
    emit afterPost();
    endEdit();
    return {};
}

Result<> DataSet::remove()
{
    if (!isOpen() || m_current < 0)
        return Failed(Failure::Other, QStringLiteral("Il n'y a aucun enregistrement à supprimer."));
    // A row not yet inserted does not exist in the database, so removing it amounts to cancelling
    // the entry.
    if (m_state == State::Insert) {
        cancel();
        return {};
    }
    if (auto allowed = mayWrite(*this, m_beforeDelete); !allowed)
        return allowed;
    // The comparison uses the values as read, even while the row is being edited; the typed ones
    // in m_buffer are dropped with the row. Unlike an update, a delete verifies every comparable
    // table column.
    const QVariantList& orig = m_rows.at(m_current);
    QVariantList binds;
    QStringList where{keyWhere(orig, &binds)};
    // Only the row as it was read is deleted: a row changed meanwhile is somebody's work.
    for (int i = 0; i < m_fields.size(); ++i) {
        const FieldInfo& f = m_fields.at(i);
        if (!m_keyFields.contains(f.name) && comparable(f) && isTableColumn(f.name))
            whereStored(i, orig, &where, &binds);
    }
    const QString sql = QStringLiteral("delete from %1 where %2")
                            .arg(quoted(m_updateTable), where.join(QStringLiteral(" and ")));
    const auto removed =
        underWriteRule([&]() -> Result<> { return touchedItsRow(exec(sql, binds)); });
    if (!removed)
        return removed;
    dropRow(m_current);
    emit afterDelete();
    emit afterScroll();
    endEdit();
    return {};
}

// Three-way merge of an edit after a conflict: the values read before, those stored now and those
// typed. It returns the names of fields changed on both sides to different values; an empty list
// means the merge met no clash. If the read fails, the edit stays as it was.
Result<QStringList> DataSet::rebaseEdit()
{
    if (m_state != State::Edit || m_current < 0)
        return Failed(Failure::Other,
                      QStringLiteral("Aucun enregistrement n'est en cours de modification."));
    const QVariantList before = m_rows.at(m_current);
    const QVariantList key = keyValues(before);
    const auto read = fetch();
    if (!read)
        return read.error();
    const QList<QVariantList>& rows = *read;
    int found = -1;
    for (int r = 0; r < rows.size() && found < 0; ++r) {
        const QVariantList k = keyValues(rows.at(r));
        // An empty key matches nothing, so a set without key fields ends in the not-found branch
        // below. So does a row that no longer meets the query's conditions.
        bool same = !k.isEmpty();
        for (int i = 0; i < k.size() && same; ++i)
            same = sameValue(k.at(i), key.at(i));
        if (same)
            found = r;
    }
    if (found < 0) {
        cancel(); // deleted elsewhere: there is nothing left to write the entry over
        return Failed(Failure::Conflict, conflictMessage());
    }
    QStringList clashes;
    const QVariantList stored = rows.at(found);
    QVariantList merged = stored;
    for (int i = 0; i < merged.size() && i < m_buffer.size() && i < before.size(); ++i) {
        if (sameValue(m_buffer.at(i), before.at(i)))
            continue; // untouched here: what is stored now
        // With 10 read before and 12 stored now, a typed 15 is kept and reported as a clash, a
        // typed 12 is no clash, and an untouched 10 gives way to 12.
        merged[i] = m_buffer.at(i);
        if (!sameValue(stored.at(i), before.at(i)) && !sameValue(stored.at(i), m_buffer.at(i)))
            clashes << m_fields.at(i).name;
    }
    if (!m_calc.isEmpty())
        computeCalculated(merged);
    // The stored values become the new base of the edit, so the next post() checks against them
    // and no longer fails on the change just merged. Other rows from this read are not used.
    m_rows[m_current] = stored;
    m_buffer = merged;
    emit rowChanged(m_current);
    return clashes;
}

QVariant DataSet::storedValue(const QString& field) const
{
    // Ignores the edit buffer: during an edit this is the value last read or posted, and for a new
    // row a null.
    const int i = namedField(*this, field, "storedValue");
    if (m_current < 0 || i < 0)
        return {};
    return m_rows.at(m_current).value(i);
}

} // namespace orva::data
