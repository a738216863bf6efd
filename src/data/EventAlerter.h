#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace orva::data {

class Connection;

/// Listens for named database events on a connection. While started, each event the
/// database posts (when the changing transaction commits) is delivered as one signal on
/// the thread of the connection, the user-interface thread.
class EventAlerter : public QObject {
    Q_OBJECT
public:
    EventAlerter(Connection* connection, const QStringList& events, QObject* parent = nullptr);
    ~EventAlerter() override;

    bool start(QString* error = nullptr);
    void stop();
    bool isActive() const { return m_active; }
    QStringList events() const { return m_events; }

signals:
    void eventReceived(const QString& event);

private:
    QPointer<Connection> m_conn;
    QStringList m_events;
    bool m_active = false;
};

} // namespace orva::data
