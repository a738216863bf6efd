#include "Connection.h"

#include "FbClient.h"
#include "PreparedQuery.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <utility>

namespace orva::data {

namespace {

QAtomicInt g_counter;

bool bindAndExec(QSqlQuery& q, const QVariantMap& params)
{
    bindByName(q, params);
    return q.exec();
}

} // namespace

Connection::Connection(QObject* parent)
    : QObject(parent), m_name(QStringLiteral("orva_conn_%1").arg(g_counter.fetchAndAddRelaxed(1)))
{
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
    // The driver object lives as long as this connection, across open() and close().
    if (d.driver())
        connect(d.driver(), &QSqlDriver::notification, this,
                [this](const QString& name, QSqlDriver::NotificationSource, const QVariant&) {
                    emit notification(name);
                });
}

Connection::~Connection()
{
    {
        QSqlDatabase d = db();
        if (d.isOpen())
            d.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QString Connection::errorText(const QSqlError& e)
{
    // The engine's own words; the driver's wrapper text says little to a user.
    QString server = e.databaseText().trimmed();
    if (server.isEmpty())
        server = e.text().trimmed();
    // What a clerk needs to read first, by the engine's SQL code where it says more.
    static const QHash<QString, QString> bySqlCode = {
        {QStringLiteral("-803"), QStringLiteral("Cet enregistrement existe déjà (même numéro ou "
                                                "même code).")},
        {QStringLiteral("-530"), QStringLiteral("Cet enregistrement est lié à d'autres données.")},
        {QStringLiteral("-625"), QStringLiteral("Une valeur obligatoire n'est pas saisie.")},
        {QStringLiteral("-913"), QStringLiteral("Cet enregistrement est en cours de modification "
                                                "sur un autre poste.")},
    };
    QString sentence = bySqlCode.value(e.nativeErrorCode());
    if (sentence.isEmpty())
        sentence = e.type() == QSqlError::ConnectionError
                       ? QStringLiteral("La connexion à la base de données a échoué.")
                       : QStringLiteral("La base de données a refusé l'opération.");
    return server.isEmpty() ? sentence : sentence + u'\n' + server;
}

Failure Connection::failureOf(const QSqlError& e)
{
    if (!e.isValid() || e.type() == QSqlError::NoError)
        return Failure::None;
    // The driver reports the engine's SQLCODE: -803 duplicate key; -913 update conflict or
    // deadlock; -901 covers lock conflicts among other run-time errors, so its text decides.
    const int code = e.nativeErrorCode().toInt();
    if (code == -803)
        return Failure::KeyTaken;
    if (code == -913)
        return Failure::Conflict;
    const QString text = e.databaseText();
    // -902 also covers damaged or missing files: only the network and shutdown texts
    // mean the connection itself is gone.
    if (code == -902 || e.type() == QSqlError::ConnectionError) {
        for (const char* lost :
             {"network", "connection", "shutdown", "Error reading data", "Error writing data"}) {
            if (text.contains(QLatin1String(lost), Qt::CaseInsensitive))
                return Failure::ConnectionLost;
        }
    }
    if (text.contains(QLatin1String("lock conflict"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("update conflicts"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("deadlock"), Qt::CaseInsensitive))
        return Failure::Conflict;
    return Failure::Other;
}

bool Connection::open(QString* error)
{
    QSqlDatabase d = db();
    if (d.isOpen())
        d.close();
    if (!d.isValid()) {
        if (error)
            *error = QStringLiteral("Le pilote de base de données QIBASE n'est pas disponible.");
        return false;
    }
    // "host/port" is passed through: the client library understands it.
    d.setHostName(m_server);
    d.setDatabaseName(m_database);
    d.setUserName(m_user);
    d.setPassword(m_password);
    d.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!d.open()) {
        if (error)
            *error = errorText(d.lastError());
        return false;
    }
    m_columns.clear();
    m_inTransaction = false;
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it)
        driverSubscribe(it.key(), nullptr);
    emit afterConnect();
    return true;
}

Failure Connection::noteFailure(const QSqlError& e)
{
    const Failure f = failureOf(e);
    if (f == Failure::ConnectionLost)
        emit connectionFailed(errorText(e));
    return f;
}

bool Connection::refusedWhileUnreachable(QString* error)
{
    if (m_unreachable.isEmpty())
        return false;
    m_lastFailure = Failure::ConnectionLost;
    if (error)
        *error = m_unreachable;
    return true;
}

void Connection::close()
{
    QSqlDatabase d = db();
    if (!d.isOpen())
        return;
    // A server that does not answer would hold every goodbye below for as long as the
    // network is down: the client's end is closed at once instead.
    if (!m_unreachable.isEmpty())
        FbClient::abort(d);
    emit beforeDisconnect();
    if (m_inTransaction) {
        d.rollback();
        m_inTransaction = false;
    }
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it)
        d.driver()->unsubscribeFromNotification(it.key());
    d.close();
}

void Connection::announceAll()
{
    const QStringList events = m_subscriptions.keys();
    const bool outer = !std::exchange(m_replaying, true);
    for (const QString& e : events)
        emit notification(e);
    if (outer)
        m_replaying = false;
}

bool Connection::isOpen() const
{
    return db().isOpen();
}

bool Connection::exec(const QString& sql, const QVariantMap& params, QString* error,
                      int* rowsAffected)
{
    if (refusedWhileUnreachable(error))
        return false;
    // The query lives only inside this call: the driver commits its statement transaction
    // when the query is released.
    QSqlQuery q(db());
    // Without parameters the text goes to the server untouched (PSQL's ":var" stays intact).
    const bool ok = params.isEmpty() ? q.exec(sql) : (q.prepare(sql) && bindAndExec(q, params));
    m_lastFailure = ok ? Failure::None : noteFailure(q.lastError());
    if (!ok) {
        if (error)
            *error = errorText(q.lastError());
        return false;
    }
    if (rowsAffected)
        *rowsAffected = q.numRowsAffected();
    return true;
}

QVariant Connection::scalar(const QString& sql, const QVariantMap& params, QString* error)
{
    if (refusedWhileUnreachable(error))
        return {};
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        m_lastFailure = noteFailure(q.lastError());
        if (error)
            *error = errorText(q.lastError());
        return {};
    }
    if (!bindAndExec(q, params)) {
        m_lastFailure = noteFailure(q.lastError());
        if (error)
            *error = errorText(q.lastError());
        return {};
    }
    m_lastFailure = Failure::None;
    if (!q.next())
        return QVariant(QMetaType(QMetaType::QString)); // valid but null: no row
    return q.value(0);
}

QStringList Connection::tableColumns(const QString& table)
{
    const QString key = table.toUpper();
    auto it = m_columns.constFind(key);
    if (it != m_columns.cend())
        return *it;
    if (!m_unreachable.isEmpty())
        return {};
    QStringList cols;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS "
                             "where RDB$RELATION_NAME = :T order by RDB$FIELD_POSITION"));
    q.bindValue(QStringLiteral(":T"), key);
    if (q.exec()) {
        while (q.next())
            cols << q.value(0).toString();
    }
    if (!cols.isEmpty())
        m_columns.insert(key, cols);
    return cols;
}

bool Connection::driverSubscribe(const QString& event, QString* error)
{
    QSqlDriver* drv = db().driver();
    if (drv->subscribedToNotifications().contains(event))
        return true;
    if (!drv->subscribeToNotification(event)) {
        if (error)
            *error = errorText(drv->lastError());
        return false;
    }
    return true;
}

bool Connection::subscribe(const QString& event, QString* error)
{
    int& n = m_subscriptions[event];
    ++n;
    if (!isOpen() || !m_unreachable.isEmpty())
        return true; // registered at the next open()
    if (!driverSubscribe(event, error)) {
        if (--n == 0)
            m_subscriptions.remove(event);
        return false;
    }
    return true;
}

void Connection::unsubscribe(const QString& event)
{
    auto it = m_subscriptions.find(event);
    if (it == m_subscriptions.end())
        return;
    if (--*it > 0)
        return;
    m_subscriptions.erase(it);
    if (isOpen() && m_unreachable.isEmpty())
        db().driver()->unsubscribeFromNotification(event);
}

Transaction::Transaction(Connection& c) : m_c(c) {}

Transaction::~Transaction()
{
    if (m_active)
        rollback();
}

bool Transaction::begin(QString* error)
{
    if (m_active || m_c.m_inTransaction) {
        if (error)
            *error = QStringLiteral("Une transaction est déjà ouverte sur cette connexion.");
        return false;
    }
    if (m_c.refusedWhileUnreachable(error))
        return false;
    QSqlDatabase d = m_c.db();
    if (!d.transaction()) {
        m_c.noteFailure(d.lastError());
        if (error)
            *error = Connection::errorText(d.lastError());
        return false;
    }
    m_active = true;
    m_c.m_inTransaction = true;
    return true;
}

bool Transaction::commit(QString* error)
{
    if (!m_active)
        return false;
    QSqlDatabase d = m_c.db();
    if (!d.commit()) {
        m_c.noteFailure(d.lastError());
        if (error)
            *error = Connection::errorText(d.lastError());
        rollback();
        return false;
    }
    m_active = false;
    m_c.m_inTransaction = false;
    return true;
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    m_c.db().rollback();
    m_active = false;
    m_c.m_inTransaction = false;
}

} // namespace orva::data
