#include "DataSet.h"

#include "Connection.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace orva::data {

namespace {

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

bool sameValue(const QVariant& a, const QVariant& b, Qt::CaseSensitivity cs)
{
    if (cs == Qt::CaseInsensitive && !a.isNull() && !b.isNull() &&
        (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString))
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
    return sameValue(a, b);
}

QString quoted(const QString& identifier)
{
    QString s = identifier;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

} // namespace

DataSet::DataSet(Connection* connection, QObject* parent) : QObject(parent), m_conn(connection) {}

DataSet::~DataSet() = default;

void DataSet::setKeyFields(const QStringList& fields)
{
    m_keyFields.clear();
    for (const QString& f : fields)
        m_keyFields << f.toUpper();
}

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
    if (!isOpen() || isEditing())
        return;
    QString error;
    open(&error);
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

bool DataSet::fail(QString* error, const QString& text)
{
    m_lastError = text;
    if (error)
        *error = text;
    return false;
}

bool DataSet::fetch(QList<QVariantList>* rows, QString* error)
{
    if (!m_conn || !m_conn->isOpen())
        return fail(error, QStringLiteral("La connexion à la base de données est fermée."));
    if (m_master) {
        for (int i = 0; i < m_masterFields.size() && i < m_masterParams.size(); ++i)
            m_params.insert(m_masterParams.at(i), m_master->value(m_masterFields.at(i)));
    }
    // The query is released at the end of this call, which ends its read transaction:
    // a later fetch then sees what other connections committed meanwhile.
    QSqlQuery q(m_conn->db());
    q.setForwardOnly(true);
    if (!q.prepare(m_sql))
        return fail(error, Connection::errorText(q.lastError()));
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        q.bindValue(u':' + it.key(), it.value());
    if (!q.exec())
        return fail(error, Connection::errorText(q.lastError()));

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
    m_fields = fields;
    m_fieldIndex.clear();
    for (int i = 0; i < m_fields.size(); ++i)
        m_fieldIndex.insert(m_fields.at(i).name, i);

    const int dbCols = int(rec.count());
    const int allCols = int(m_fields.size());
    rows->clear();
    while (q.next()) {
        QVariantList row;
        row.reserve(allCols);
        for (int i = 0; i < dbCols; ++i)
            row.append(q.value(i));
        if (!m_calc.isEmpty()) {
            row.resize(allCols);
            computeCalculated(row);
        }
        rows->append(std::move(row));
    }
    if (q.lastError().isValid())
        return fail(error, Connection::errorText(q.lastError()));
    return true;
}

void DataSet::computeCalculated(QVariantList& row) const
{
    const int base = int(m_fields.size() - m_calc.size());
    for (int i = 0; i < m_calc.size(); ++i)
        row[base + i] = m_calc.at(i).second(RowView(*this, row));
}

bool DataSet::open(QString* error)
{
    if (isOpen())
        close();
    QList<QVariantList> rows;
    if (!fetch(&rows, error))
        return false;
    emit resetAboutToStart();
    m_rows = std::move(rows);
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_refreshPending = false;
    m_lastError.clear();
    setState(State::Browse);
    emit resetDone();
    emit afterOpen();
    emit afterScroll();
    return true;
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
    setState(State::Inactive);
    emit resetDone();
}

QVariantList DataSet::keyValues(const QVariantList& row) const
{
    QVariantList keys;
    for (const QString& k : m_keyFields) {
        const int i = fieldIndex(k);
        keys << (i >= 0 && i < row.size() ? row.at(i) : QVariant());
    }
    return keys;
}

bool DataSet::refresh(QString* error)
{
    if (!isOpen())
        return fail(error, QStringLiteral("Cette liste n'est pas ouverte."));
    if (isEditing()) {
        if (!m_refreshPostsEdits) {
            m_refreshPending = true;
            return true;
        }
        if (!post(error)) {
            m_refreshPending = true;
            return false;
        }
    }
    if (m_inRefresh)
        return true;
    m_inRefresh = true;
    const int oldCurrent = m_current;
    const bool haveKey = !m_keyFields.isEmpty() && m_current >= 0;
    const QVariantList oldKey = haveKey ? keyValues(m_rows.at(m_current)) : QVariantList();
    const QVariantList oldRow = m_current >= 0 ? m_rows.at(m_current) : QVariantList();

    QList<QVariantList> rows;
    if (!fetch(&rows, error)) {
        m_inRefresh = false;
        return false;
    }
    emit resetAboutToStart();
    m_rows = std::move(rows);
    m_refreshPending = false;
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
    if (found < 0 && !m_rows.isEmpty())
        found = qBound(0, oldCurrent, int(m_rows.size()) - 1);
    m_current = found;
    emit resetDone();
    m_inRefresh = false;
    // Details and listeners follow only when the current row really changed.
    const bool moved = found != oldCurrent || (found >= 0 && m_rows.at(found) != oldRow);
    if (moved)
        emit afterScroll();
    return true;
}

QVariant DataSet::value(int row, int field) const
{
    if (row < 0 || row >= m_rows.size() || field < 0)
        return {};
    const QVariantList& r = (isEditing() && row == m_current) ? m_buffer : m_rows.at(row);
    return field < r.size() ? r.at(field) : QVariant();
}

QVariant DataSet::value(int row, const QString& field) const
{
    return value(row, fieldIndex(field));
}

bool DataSet::setCurrentRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    if (row == m_current)
        return true;
    if (isEditing()) {
        // Leaving an edited row stores it, as a grid does; a refused store keeps us here.
        if (!post())
            return false;
    }
    m_current = row;
    emit afterScroll();
    return true;
}

bool DataSet::locate(const QStringList& fields, const QVariantList& values, Qt::CaseSensitivity cs)
{
    QList<int> idx;
    for (const QString& f : fields) {
        const int i = fieldIndex(f);
        if (i < 0)
            return false;
        idx << i;
    }
    for (int r = 0; r < m_rows.size(); ++r) {
        bool match = true;
        for (int i = 0; i < idx.size() && match; ++i)
            match = sameValue(value(r, idx.at(i)), values.value(i), cs);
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
    QVariant c = v;
    if (c.convert(QMetaType(f.type)))
        return c;
    return v;
}

bool DataSet::setValue(const QString& field, const QVariant& v)
{
    const int i = fieldIndex(field);
    if (i < 0 || m_current < 0)
        return false;
    if (!isEditing() && !edit())
        return false;
    const QVariant c = coerce(i, v);
    if (sameValue(m_buffer.at(i), c) && m_buffer.at(i).typeId() == c.typeId())
        return true;
    m_buffer[i] = c;
    emit rowChanged(m_current);
    return true;
}

bool DataSet::isModified(const QString& field) const
{
    const int i = fieldIndex(field);
    if (i < 0 || !isEditing())
        return false;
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
    if (isEditing() && !post())
        return false;
    const int row = int(m_rows.size());
    QVariantList empty;
    empty.reserve(m_fields.size());
    for (const FieldInfo& f : m_fields)
        empty.append(QVariant(QMetaType(f.type)));
    emit rowAboutToBeInserted(row);
    m_rows.append(empty);
    m_buffer = empty;
    m_current = row;
    setState(State::Insert);
    emit rowInserted(row);
    emit afterScroll();
    emit afterInsert();
    return true;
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
    if (m_state == State::Insert) {
        const int row = m_current;
        emit rowAboutToBeRemoved(row);
        m_rows.removeAt(row);
        m_buffer.clear();
        m_current = m_rows.isEmpty() ? -1 : qMin(row, int(m_rows.size()) - 1);
        setState(State::Browse);
        emit rowRemoved(row);
        emit afterScroll();
    } else {
        m_buffer.clear();
        setState(State::Browse);
        emit rowChanged(m_current);
    }
    emit afterCancel();
    endEdit();
}

void DataSet::endEdit()
{
    if (m_refreshPending)
        runPendingRefresh();
}

void DataSet::runPendingRefresh()
{
    m_refreshPending = false;
    QString error;
    refresh(&error);
}

bool DataSet::isTableColumn(const QString& field)
{
    if (m_updateTable.isEmpty())
        return false;
    const int i = fieldIndex(field);
    if (i >= 0 && m_fields.at(i).calculated)
        return false;
    return m_conn->tableColumns(m_updateTable).contains(field.toUpper());
}

bool DataSet::exec(const QString& sql, const QVariantList& binds, int* affected, QString* error)
{
    QSqlQuery q(m_conn->db());
    if (!q.prepare(sql))
        return fail(error, Connection::errorText(q.lastError()));
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec())
        return fail(error, Connection::errorText(q.lastError()));
    if (affected)
        *affected = q.numRowsAffected();
    return true;
}

bool DataSet::postInsert(QString* error)
{
    QStringList cols;
    QStringList marks;
    QVariantList binds;
    for (int i = 0; i < m_fields.size(); ++i) {
        const FieldInfo& f = m_fields.at(i);
        if (m_buffer.at(i).isNull() || !isTableColumn(f.name))
            continue;
        cols << quoted(f.name);
        marks << QStringLiteral("?");
        binds << m_buffer.at(i);
    }
    if (cols.isEmpty())
        return fail(error, QStringLiteral("Rien à ajouter dans %1.").arg(m_updateTable));
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3)")
                            .arg(quoted(m_updateTable), cols.join(u','), marks.join(u','));
    return exec(sql, binds, nullptr, error);
}

bool DataSet::postUpdate(QString* error)
{
    const QVariantList& orig = m_rows.at(m_current);
    QStringList sets;
    QVariantList binds;
    for (int i = 0; i < m_fields.size(); ++i) {
        const FieldInfo& f = m_fields.at(i);
        if (sameValue(m_buffer.at(i), orig.at(i)) || !isTableColumn(f.name))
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
        return true;
    QStringList where;
    for (const QString& k : m_keyFields) {
        const QVariant kv = orig.value(fieldIndex(k));
        if (kv.isNull()) {
            where << quoted(k) + QStringLiteral(" is null");
        } else {
            where << quoted(k) + QStringLiteral(" = ?");
            binds << kv;
        }
    }
    const QString sql = QStringLiteral("update %1 set %2 where %3")
                            .arg(quoted(m_updateTable), sets.join(QStringLiteral(", ")),
                                 where.join(QStringLiteral(" and ")));
    int affected = -1;
    if (!exec(sql, binds, &affected, error))
        return false;
    if (affected == 0)
        return fail(error, QStringLiteral("Cet enregistrement a été modifié ou supprimé par un autre utilisateur."));
    return true;
}

bool DataSet::post(QString* error)
{
    if (!isEditing())
        return true;
    m_lastError.clear();
    if (m_beforePost && !m_beforePost(*this)) {
        if (error)
            error->clear();
        return false;
    }
    if (m_updateTable.isEmpty() || m_keyFields.isEmpty())
        return fail(error, QStringLiteral("Cette liste ne peut pas être modifiée."));
    const bool ok = m_state == State::Insert ? postInsert(error) : postUpdate(error);
    if (!ok)
        return false;
    computeCalculated(m_buffer);
    m_rows[m_current] = m_buffer;
    m_buffer.clear();
    setState(State::Browse);
    emit rowChanged(m_current);
    emit afterPost();
    endEdit();
    return true;
}

bool DataSet::remove(QString* error)
{
    if (!isOpen() || m_current < 0)
        return fail(error, QStringLiteral("Il n'y a aucun enregistrement à supprimer."));
    if (m_state == State::Insert) {
        cancel();
        return true;
    }
    if (m_beforeDelete && !m_beforeDelete(*this)) {
        if (error)
            error->clear();
        return false;
    }
    if (m_updateTable.isEmpty() || m_keyFields.isEmpty())
        return fail(error, QStringLiteral("Cette liste ne peut pas être modifiée."));
    const QVariantList& orig = m_rows.at(m_current);
    QStringList where;
    QVariantList binds;
    for (const QString& k : m_keyFields) {
        const QVariant kv = orig.value(fieldIndex(k));
        if (kv.isNull()) {
            where << quoted(k) + QStringLiteral(" is null");
        } else {
            where << quoted(k) + QStringLiteral(" = ?");
            binds << kv;
        }
    }
    const QString sql = QStringLiteral("delete from %1 where %2")
                            .arg(quoted(m_updateTable), where.join(QStringLiteral(" and ")));
    if (!exec(sql, binds, nullptr, error))
        return false;
    const int row = m_current;
    emit rowAboutToBeRemoved(row);
    m_rows.removeAt(row);
    m_buffer.clear();
    m_current = m_rows.isEmpty() ? -1 : qMin(row, int(m_rows.size()) - 1);
    setState(State::Browse);
    emit rowRemoved(row);
    emit afterDelete();
    emit afterScroll();
    endEdit();
    return true;
}

} // namespace orva::data
