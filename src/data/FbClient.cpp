/*
 * Calls the Firebird client library directly, for work that must not wait or must not share the
 * program's connection. execNoWait and abort borrow the handle of an open Qt connection, while
 * Attachment, dropDatabase and RowLock make their own through attachTo. A handle of 0 means none
 * throughout. Client calls fill a status vector, from which statusText takes the message and
 * isConflict tells a conflict from another failure.
 */
#include "FbClient.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <ibase.h>
#include <type_traits>

namespace orva::data::FbClient {

// The header stores handles as unsigned int without ibase.h; the build stops here if the client's
// type differs, before a handle could be cut short.
static_assert(std::is_same_v<isc_db_handle, unsigned int>,
              "the attachment handle is kept as the client's 64-bit handle type");

namespace {

// A writing transaction that sees committed rows and never waits for a lock: its caller
// decides what a conflict means.
const char kWriteNoWait[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                             isc_tpb_rec_version, isc_tpb_nowait};

// The client's words for a failed call; empty when it did not fail.
QString statusText(const ISC_STATUS* status)
{
    // A failure has 1 in the first slot and a nonzero code in the second; otherwise there is no
    // message to read.
    if (status[0] != 1 || status[1] == 0)
        return {};
    QString text;
    char buf[512];
    const ISC_STATUS* p = status;
    // fb_interpret writes one message, moves p past it and returns 0 at the end, so a chain of two
    // comes out as "first - second".
    while (fb_interpret(buf, sizeof buf, &p)) {
        if (!text.isEmpty())
            text += QStringLiteral(" - ");
        text += QString::fromUtf8(buf);
    }
    return text;
}

// Whether the status vector names a lock or update conflict anywhere in its chain.
bool isConflict(const ISC_STATUS* status)
{
    // The vector is a run of tagged arguments: a tag and one value, except that a counted string
    // takes two, its length and its pointer. Stepping by the wrong width would take a value for a
    // tag.
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds) {
            const ISC_STATUS code = *p++;
            if (code == isc_lock_conflict || code == isc_update_conflict || code == isc_deadlock)
                return true;
        } else if (kind == isc_arg_cstring) {
            p += 2;
        } else {
            ++p;
        }
    }
    return false;
}

void appendString(QByteArray& pb, char tag, const QByteArray& value)
{
    pb.append(tag);
    // The length goes in one byte, so a value of 300 bytes is written as length 255 and its first
    // 255 bytes.
    pb.append(char(qMin<qsizetype>(value.size(), 255)));
    pb.append(value.left(255));
}

} // namespace

bool execNoWait(const QSqlDatabase& db, const QString& sql, QString* error, Failure* failure)
{
    auto fail = [&](Failure kind, const QString& text) {
        if (failure)
            *failure = kind;
        if (error)
            *error = text;
        return false;
    };
    if (failure)
        *failure = Failure::None;
    const QVariant h = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!h.canConvert<isc_db_handle>() || h.value<isc_db_handle>() == 0)
        return fail(Failure::Other, QStringLiteral("La connexion à la base de données est "
                                                   "fermée."));
    isc_db_handle dbh = h.value<isc_db_handle>();
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, &dbh, short(sizeof kWriteNoWait), kWriteNoWait))
        return fail(Failure::Other, statusText(status));
    const QByteArray text = sql.toUtf8();
    if (isc_dsql_execute_immediate(status, &dbh, &tr, 0, text.constData(), SQL_DIALECT_V6,
                                   nullptr)) {
        // Message and kind are taken before the rollback, which gets a vector of its own, so the
        // first error is the one reported.
        const QString why = statusText(status);
        const Failure kind = isConflict(status) ? Failure::Conflict : Failure::Other;
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, &tr);
        return fail(kind, why);
    }
    // A failed commit leaves the transaction open, so it still has to be rolled back here.
    if (isc_commit_transaction(status, &tr)) {
        const QString why = statusText(status);
        const Failure kind = isConflict(status) ? Failure::Conflict : Failure::Other;
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, &tr);
        return fail(kind, why);
    }
    return true;
}

void abort(const QSqlDatabase& db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.canConvert<isc_db_handle>())
        return;
    isc_db_handle dbh = h.value<isc_db_handle>();
    if (!dbh)
        return;
    ISC_STATUS_ARRAY ignored;
    fb_cancel_operation(ignored, &dbh, fb_cancel_abort);
}

Attachment::~Attachment()
{
    detach();
}

namespace {

// A new attachment to the database of `s`, giving up after `connectTimeoutS` seconds when
// the server cannot be reached.
bool attachTo(const Connection::Settings& s, int connectTimeoutS, isc_db_handle* handle,
              QString* error)
{
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    appendString(dpb, isc_dpb_user_name, s.user.toUtf8());
    appendString(dpb, isc_dpb_password, s.password.toUtf8());
    appendString(dpb, isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
    // At least 1 second, sent as four bytes, lowest first: 300 becomes 2C 01 00 00.
    const quint32 timeout = quint32(qMax(1, connectTimeoutS));
    dpb.append(char(isc_dpb_connect_timeout));
    dpb.append(char(4));
    for (int i = 0; i < 4; ++i)
        dpb.append(char((timeout >> (8 * i)) & 0xFF));
    // "host/port:path", as the driver builds it.
    const QByteArray name =
        (s.server.isEmpty() ? s.database : s.server + u':' + s.database).toUtf8();
    ISC_STATUS_ARRAY status;
    *handle = 0;
    if (isc_attach_database(status, short(name.size()), name.constData(), handle, short(dpb.size()),
                            dpb.constData())) {
        if (error)
            *error = statusText(status);
        *handle = 0;
        return false;
    }
    return true;
}

void detachHandle(isc_db_handle* h)
{
    if (!*h)
        return;
    ISC_STATUS_ARRAY status;
    if (isc_detach_database(status, h)) {
        // The link is gone: the client's end is closed and the handle let go.
        fb_cancel_operation(status, h, fb_cancel_abort);
        isc_detach_database(status, h);
    }
    *h = 0;
}

} // namespace

bool Attachment::attach(const Connection::Settings& s, int connectTimeoutS, QString* error)
{
    detach();
    // m_handle stays 0 until the new attachment is complete, so isAttached and abort in another
    // thread do not see it half made.
    isc_db_handle h = 0;
    if (!attachTo(s, connectTimeoutS, &h, error))
        return false;
    m_handle.store(h);
    return true;
}

bool Attachment::ping(QString* error)
{
    isc_db_handle h = m_handle.load();
    if (!h) {
        if (error)
            *error = QStringLiteral("pas de connexion");
        return false;
    }
    ISC_STATUS_ARRAY status;
    if (fb_ping(status, &h)) {
        if (error)
            *error = statusText(status);
        detach();
        return false;
    }
    return true;
}

void Attachment::detach()
{
    // The exchange hands the value to one caller only, so two threads detaching together do not
    // both detach the same handle.
    isc_db_handle h = m_handle.exchange(0);
    detachHandle(&h);
}

void Attachment::abort()
{
    // Reads the handle without clearing it: the thread whose call is cut off still detaches, as
    // ping does on failure.
    isc_db_handle h = m_handle.load();
    if (!h)
        return;
    ISC_STATUS_ARRAY ignored;
    fb_cancel_operation(ignored, &h, fb_cancel_abort);
}

bool dropDatabase(const Connection::Settings& s, QString* error)
{
    isc_db_handle h = 0;
    if (!attachTo(s, 10, &h, error))
        return false;
    ISC_STATUS_ARRAY status;
    if (isc_drop_database(status, &h)) {
        if (error)
            *error = statusText(status);
        // A refused drop leaves the attachment open, so it is closed here; a successful drop ends
        // it.
        detachHandle(&h);
        return false;
    }
    return true;
}

RowLock::~RowLock()
{
    release();
}

bool RowLock::take(const Connection::Settings& s, const QString& sql, QString* error,
                   Failure* failure)
{
    release();
    auto fail = [&](Failure kind, const QString& text) {
        if (failure)
            *failure = kind;
        if (error)
            *error = text;
        // Undoes whatever take had reached, which is why m_db and m_transaction are set as soon as
        // each handle exists.
        release();
        return false;
    };
    if (failure)
        *failure = Failure::None;
    isc_db_handle db = 0;
    QString why;
    if (!attachTo(s, 10, &db, &why))
        return fail(Failure::ConnectionLost, why);
    m_db = db;
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, &db, short(sizeof kWriteNoWait), kWriteNoWait))
        return fail(Failure::Other, statusText(status));
    m_transaction = tr;
    const QByteArray text = sql.toUtf8();
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, text.constData(), SQL_DIALECT_V6, nullptr))
        return fail(isConflict(status) ? Failure::Conflict : Failure::Other, statusText(status));
    // No commit: the open transaction is what holds the row.
    return true;
}

void RowLock::release()
{
    // Rollback comes before detach, which the server refuses while a transaction is open. The
    // fields are cleared first, so a second release does nothing.
    isc_tr_handle tr = m_transaction;
    m_transaction = 0;
    if (tr) {
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, &tr);
    }
    isc_db_handle db = m_db;
    m_db = 0;
    detachHandle(&db);
}

} // namespace orva::data::FbClient
