/*
 * Turns posted database events into a Qt signal: start subscribes to each name and listens to the
 * connection's notifications, passing on only its own names, and stop undoes both.
 */
#include "EventAlerter.h"

#include "Connection.h"

namespace orva::data {

EventAlerter::EventAlerter(Connection* connection, const QStringList& events, QObject* parent)
    : QObject(parent), m_conn(connection), m_events(events)
{
}

EventAlerter::~EventAlerter()
{
    stop();
}

bool EventAlerter::start(QString* error)
{
    if (m_active)
        return true;
    if (!m_conn)
        return false;
    QStringList done;
    for (const QString& e : m_events) {
        if (!m_conn->subscribe(e).ok(error)) {
            // All or nothing: if the third name is refused, the first two are given back.
            for (const QString& d : done)
                m_conn->unsubscribe(d);
            return false;
        }
        done << e;
    }
    connect(m_conn, &Connection::notification, this, [this](const QString& name) {
        if (m_active && m_events.contains(name))
            emit eventReceived(name);
    });
    m_active = true;
    return true;
}

void EventAlerter::stop()
{
    if (!m_active)
        return;
    // Cleared before the connection is tested, so stopping also works once it is destroyed.
    m_active = false;
    if (!m_conn)
        return;
    disconnect(m_conn, &Connection::notification, this, nullptr);
    for (const QString& e : m_events)
        m_conn->unsubscribe(e);
}

} // namespace orva::data
