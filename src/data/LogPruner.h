#pragma once

#include "ChangeLog.h"
#include "Connection.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

namespace orva::data {

/// Prunes the change log of a database in bounded steps (ChangeLog::prune) on a connection
/// and a thread of its own: neither a start-up nor the user-interface thread waits for it,
/// and a workstation pruning at the same time makes it stop and leave the work to that one.
class LogPruner : public QObject {
    Q_OBJECT
public:
    explicit LogPruner(QObject* parent = nullptr);
    /// Stops between two steps and waits for the step under way.
    ~LogPruner() override;

    /// Starts a run on the database of `settings`; nothing when one is under way.
    void run(const Connection::Settings& settings);
    bool isRunning() const { return m_running; }
    /// Entries removed by one step.
    int stepRows = ChangeLog::pruneStepRows;

signals:
    /// A run ended: Done, Busy or Failed (with the reason); More when stopped early.
    void finished(orva::data::ChangeLog::Pruned how, const QString& error);
    /// What the worker is asked to do (internal).
    void runRequested(const orva::data::Connection::Settings& settings, int stepRows);

private:
    QThread m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    bool m_running = false;
};

} // namespace orva::data

Q_DECLARE_METATYPE(orva::data::ChangeLog::Pruned)
Q_DECLARE_METATYPE(orva::data::Connection::Settings)
