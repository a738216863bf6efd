#pragma once

#include "Connection.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

namespace orva::data {

namespace detail {
struct Prober;
}

/// Asks the server of a connection whether it answers, every interval, from a thread of its
/// own on an attachment of its own: the thread the watch lives in never waits for the
/// network. An answer that does not come within the time-out counts as none; the thread
/// that waits for it is given up (its call aborted) and the next question goes out on a
/// fresh attachment.
class ServerWatch : public QObject {
    Q_OBJECT
public:
    explicit ServerWatch(QObject* parent = nullptr);
    ~ServerWatch() override;

    /// Asks at once, then every `intervalMs`; an answer may take `timeoutMs`. Starting again
    /// replaces the settings (a reconnection, another database).
    void start(const Connection::Settings& settings, int intervalMs, int timeoutMs);
    void stop();
    bool isRunning() const { return m_tick.isActive(); }

signals:
    /// The server answered the last question.
    void answered();
    /// The server did not answer: the client's words, or the time-out.
    void silent(const QString& why);

private:
    void ask();
    void result(quint64 question, bool ok, const QString& why);
    void noAnswer();
    void letGo();

    Connection::Settings m_settings;
    int m_timeoutMs = 3000;
    QTimer m_tick;
    QTimer m_deadline;
    std::shared_ptr<detail::Prober> m_prober;
    quint64 m_question = 0;
    bool m_waiting = false;
};

} // namespace orva::data
