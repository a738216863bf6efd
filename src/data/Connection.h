#pragma once

#include "Result.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantMap>

namespace orva::data {

// The data layer speaks the platform's vocabulary of failures.
using orva::Failed;
using orva::Failure;
using orva::Result;

/// One Firebird connection through Qt's QIBASE driver, UTF8 on the wire, in auto-commit
/// mode: every statement or posted row commits by itself unless a Transaction is open.
/// Also the one place that subscribes to the server's change events, so that several
/// listeners of the same event share one subscription.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    /// Server address as the client takes it; "host/port" selects a port.
    void setServer(const QString& server) { m_server = server; }
    QString server() const { return m_server; }
    /// Database path as the server sees it.
    void setDatabase(const QString& path) { m_database = path; }
    QString database() const { return m_database; }
    void setUser(const QString& user) { m_user = user; }
    QString user() const { return m_user; }
    void setPassword(const QString& password) { m_password = password; }

    /// What another connection to the same database needs (a background thread's own).
    struct Settings {
        QString server;
        QString database;
        QString user;
        QString password;
        bool operator==(const Settings&) const = default;
    };
    Settings settings() const { return {m_server, m_database, m_user, m_password}; }
    void setSettings(const Settings& s)
    {
        m_server = s.server;
        m_database = s.database;
        m_user = s.user;
        m_password = s.password;
    }

    /// Connects; on success emits afterConnect() (handlers may run statements).
    Result<> open();
    /// Emits beforeDisconnect(), then closes; subscriptions are kept for the next open().
    void close();
    bool isOpen() const;

    /// The underlying database handle (for QSqlQuery in the layers above).
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    /// Runs one statement with named parameters bound as values; the value is the number of
    /// rows it inserted, updated or deleted.
    Result<int> exec(const QString& sql, const QVariantMap& params = {});
    /// First column of the first row (a valid null when there is no row).
    Result<QVariant> scalar(const QString& sql, const QVariantMap& params = {});

    /// Columns of a table as declared in the database (cached per connection).
    QStringList tableColumns(const QString& table);

    bool inTransaction() const { return m_inTransaction; }

    /// Marks the server as not answering (a watch found it so): statements, transactions
    /// and subscriptions fail at once with `why` (Failure::ConnectionLost) instead of
    /// waiting for the network on the calling thread, and close() drops the attachment
    /// without a word to the server. An empty text lifts it.
    void setUnreachable(const QString& why) { m_unreachable = why; }
    /// Why the server is taken for unreachable; empty when it is not.
    QString unreachable() const { return m_unreachable; }
    /// Failure::ConnectionLost with the reason while the server is taken for unreachable;
    /// success otherwise.
    Result<> refusedWhileUnreachable() const;

    /// Emits notification() once for each subscribed event: after a reconnection the
    /// listeners catch up on changes announced while the connection was down.
    void announceAll();
    /// Whether the notification being delivered is announceAll()'s catch-up rather than an
    /// event the database posted: a listener that tells people something must not tell
    /// it again on every reconnection.
    bool isReplaying() const { return m_replaying; }

    /// Reference-counted event subscription; notification(name) follows each event.
    Result<> subscribe(const QString& event);
    void unsubscribe(const QString& event);

    /// The one form in which a database error reaches a user: a French sentence saying
    /// what happened, then the server's own text on the next line.
    static QString errorText(const class QSqlError& e);
    /// Kind of a database error (update conflict, key violation, anything else).
    static Failure failureOf(const class QSqlError& e);
    /// A failure of a statement run on this connection: its kind (failureOf()) and
    /// errorText(); when the connection itself is gone, also tells connectionFailed().
    Failed noteFailure(const class QSqlError& e);

signals:
    void afterConnect();
    void beforeDisconnect();
    /// A change event posted by the database, delivered on this object's thread.
    void notification(const QString& event);
    /// A statement failed because the connection itself is gone (the network, a server
    /// shut down, an attachment the server dropped): the client's words.
    void connectionFailed(const QString& error);

private:
    friend class Transaction;
    Result<> driverSubscribe(const QString& event);

    QString m_name;
    QString m_server;
    QString m_database;
    QString m_user = QStringLiteral("SYSDBA");
    QString m_password;
    bool m_inTransaction = false;
    bool m_replaying = false;
    QString m_unreachable;
    QHash<QString, int> m_subscriptions;
    QHash<QString, QStringList> m_columns;
};

/// Groups statements of one Connection into one database transaction. Rolls back on
/// destruction unless commit() succeeded. Not nestable.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Result<> begin();
    /// Rolls back when the commit fails.
    Result<> commit();
    void rollback();
    bool isActive() const { return m_active; }

private:
    Connection& m_c;
    bool m_active = false;
};

} // namespace orva::data
