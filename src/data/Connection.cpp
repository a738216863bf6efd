#include "Connection.h"

#include "FbClient.h"
#include "PreparedQuery.h"

#include <QAtomicInt>
#include <QRegularExpression>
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

Result<> Connection::open()
{
    QSqlDatabase d = db();
    if (d.isOpen())
        d.close();
    if (!d.isValid())
        return Failed(Failure::Other,
                      QStringLiteral("Le pilote de base de données QIBASE n'est pas disponible."));
    // "host/port" is passed through: the client library understands it.
    d.setHostName(m_server);
    d.setDatabaseName(m_database);
    d.setUserName(m_user);
    d.setPassword(m_password);
    d.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!d.open())
        return Failed(failureOf(d.lastError()), errorText(d.lastError()));
    m_columns.clear();
    m_inTransaction = false;
    // An event the server refuses now is only missed until the next open: the connection
    // itself is usable.
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it)
        (void)driverSubscribe(it.key());
    emit afterConnect();
    return {};
}

Failed Connection::noteFailure(const QSqlError& e)
{
    const Failure f = failureOf(e);
    const QString text = errorText(e);
    if (f == Failure::ConnectionLost)
        emit connectionFailed(text);
    return {f, text};
}

Result<> Connection::refusedWhileUnreachable() const
{
    if (m_unreachable.isEmpty())
        return {};
    return Failed(Failure::ConnectionLost, m_unreachable);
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

Result<int> Connection::exec(const QString& sql, const QVariantMap& params)
{
    if (auto lost = refusedWhileUnreachable(); !lost)
        return lost.error();
    // The query lives only inside this call: the driver commits its statement transaction
    // when the query is released.
    QSqlQuery q(db());
    // Without parameters the text goes to the server untouched (PSQL's ":var" stays intact).
    const bool ok = params.isEmpty() ? q.exec(sql) : (q.prepare(sql) && bindAndExec(q, params));
    if (!ok)
        return noteFailure(q.lastError());
    // The driver counts rows of data statements only (it warns on any other kind): a
    // definition or an executed block changes no row it could count.
    static const QRegularExpression dataStatement(
        QStringLiteral("^\\s*(insert|update|delete|merge)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return dataStatement.match(sql).hasMatch() ? q.numRowsAffected() : 0;
}

Result<QVariant> Connection::scalar(const QString& sql, const QVariantMap& params)
{
    if (auto lost = refusedWhileUnreachable(); !lost)
        return lost.error();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql) || !bindAndExec(q, params))
        return noteFailure(q.lastError());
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

Result<> Connection::driverSubscribe(const QString& event)
{
    QSqlDriver* drv = db().driver();
    if (drv->subscribedToNotifications().contains(event))
        return {};
    if (!drv->subscribeToNotification(event))
        return Failed(failureOf(drv->lastError()), errorText(drv->lastError()));
    return {};
}

Result<> Connection::subscribe(const QString& event)
{
    int& n = m_subscriptions[event];
    ++n;
    if (!isOpen() || !m_unreachable.isEmpty())
        return {}; // registered at the next open()
    auto r = driverSubscribe(event);
    if (!r && --n == 0)
        m_subscriptions.remove(event);
    return r;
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

Result<> Transaction::begin()
{
    if (m_active || m_c.m_inTransaction)
        return Failed(Failure::Other,
                      QStringLiteral("Une transaction est déjà ouverte sur cette connexion."));
    if (auto lost = m_c.refusedWhileUnreachable(); !lost)
        return lost;
    QSqlDatabase d = m_c.db();
    if (!d.transaction())
        return m_c.noteFailure(d.lastError());
    m_active = true;
    m_c.m_inTransaction = true;
    return {};
}

Result<> Transaction::commit()
{
    if (!m_active)
        return Failed(Failure::Other, QStringLiteral("Aucune transaction n'est ouverte."));
    QSqlDatabase d = m_c.db();
    if (!d.commit()) {
        Failed why = m_c.noteFailure(d.lastError());
        rollback();
        return why;
    }
    m_active = false;
    m_c.m_inTransaction = false;
    return {};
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
