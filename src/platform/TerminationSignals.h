#pragma once

#include <QObject>

class QSocketNotifier;

namespace orva {

/// Turns SIGTERM and SIGINT (logout, shutdown, Ctrl+C) into a Qt signal delivered on the
/// thread that installed it, so the program can close cleanly instead of dying, or
/// living on, with an open connection.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers, replacing any earlier ones: call it after the database client
    /// library has set its own (after the first connection), or they would not be ours.
    /// One instance per process; a second call returns the first instance, handlers
    /// installed again.
    static TerminationSignals* install(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    /// A termination signal arrived (its number).
    void requested(int signal);

private:
    explicit TerminationSignals(QObject* parent);
    void readPending();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orva
