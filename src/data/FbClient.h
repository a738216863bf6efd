#pragma once

#include "Connection.h"

#include <QString>
#include <atomic>

class QSqlDatabase;

namespace orva::data {

/// What the driver does not offer, straight through the Firebird client library.
namespace FbClient {

/// Runs `sql` (no parameters, no result) on the attachment of `db` in a short transaction
/// of its own (read committed) that never waits for a lock: a row another transaction holds
/// makes it fail at once with Failure::Conflict. Committed on success, rolled back otherwise.
bool execNoWait(const QSqlDatabase& db, const QString& sql, QString* error = nullptr,
                Failure* failure = nullptr);

/// Closes the client's end of the attachment of `db` at once, without a word to the server
/// (which then drops the attachment and rolls its work back): for a server that no longer
/// answers, whose goodbye would wait for the network. The handle stays for close().
void abort(const QSqlDatabase& db);

/// An attachment of its own, made with a connect time-out, for a thread that only asks
/// whether the server answers. Not copyable; detached on destruction. Every call may block
/// the calling thread on the network (a cut link blocks a call until the link returns), so
/// it belongs to a thread that can be given up.
class Attachment {
public:
    Attachment() = default;
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    /// Attaches to the database of `s`, giving up after `connectTimeoutS` seconds when the
    /// server cannot be reached. False with the client's message.
    bool attach(const Connection::Settings& s, int connectTimeoutS, QString* error);
    bool isAttached() const { return m_handle != 0; }
    /// One round trip to the server on this attachment. False with the client's message
    /// (the attachment is then dropped).
    bool ping(QString* error);
    void detach();
    /// Closes the client's end of the attachment: a call blocked on it in another thread
    /// returns with an error. Callable from any thread.
    void abort();

private:
    std::atomic<unsigned int> m_handle{0};
};

/// Drops the database of `s`: attaches, then has the server delete the file. False with the
/// client's message (the server refuses while another attachment uses it).
bool dropDatabase(const Connection::Settings& s, QString* error = nullptr);

/// A row lock held for as long as this object lives: an attachment and a transaction of its
/// own that ran `sql` (an update of the row) without waiting. Whoever runs the same update
/// meanwhile fails at once with Failure::Conflict. The server lets the lock go when the
/// holder's process ends, however it ends, so a crash leaves nothing behind.
class RowLock {
public:
    RowLock() = default;
    ~RowLock();
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;

    /// False with the client's message; `failure` tells a lock held elsewhere (Conflict).
    bool take(const Connection::Settings& s, const QString& sql, QString* error = nullptr,
              Failure* failure = nullptr);
    bool isHeld() const { return m_transaction != 0; }
    /// Rolls the transaction back and detaches.
    void release();

private:
    unsigned int m_db = 0;
    unsigned int m_transaction = 0;
};

} // namespace FbClient

} // namespace orva::data
