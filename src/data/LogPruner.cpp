/*
 * Runs change-log pruning on a worker object living in its own thread. run() hands the settings
 * over by a queued signal, the worker prunes on a connection it keeps between runs, and its
 * outcome comes back queued to be re-emitted as finished(). The two sides share just the atomic
 * stop flag, set on destruction.
 */
#include "LogPruner.h"

namespace orva::data {

namespace {

class PruneWorker : public QObject {
    Q_OBJECT
public:
    explicit PruneWorker(std::shared_ptr<std::atomic<bool>> stop) : m_stop(std::move(stop)) {}

    void run(const orva::data::Connection::Settings& settings, int stepRows)
    {
        QString error;
        // The open connection is reused while the settings stay the same; different settings
        // replace it.
        if (!m_conn || m_settings != settings || !m_conn->isOpen()) {
            m_conn = std::make_unique<Connection>();
            m_settings = settings;
            m_conn->setSettings(settings);
            if (!m_conn->open().ok(&error)) {
                m_conn.reset();
                emit done(ChangeLog::Pruned::Failed, error);
                return;
            }
        }
        // The callback returns true to go on, so raising the flag ends the run early.
        const ChangeLog::Pruned how =
            ChangeLog::prune(m_conn->db(), stepRows, &error, [this] { return !*m_stop; });
        // A connection that failed may be dead: the next run opens a fresh one.
        if (how == ChangeLog::Pruned::Failed)
            m_conn.reset();
        emit done(how, error);
    }

signals:
    void done(orva::data::ChangeLog::Pruned how, const QString& error);

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::unique_ptr<Connection> m_conn;
    Connection::Settings m_settings;
};

} // namespace

LogPruner::LogPruner(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<ChangeLog::Pruned>();
    qRegisterMetaType<Connection::Settings>();
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    auto* worker = new PruneWorker(m_stop);
    worker->moveToThread(&m_thread);
    // The worker's connection is made, used and closed in the worker's thread.
    connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &LogPruner::runRequested, worker, &PruneWorker::run, Qt::QueuedConnection);
    connect(
        worker, &PruneWorker::done, this,
        [this](ChangeLog::Pruned how, const QString& error) {
            // Cleared before the signal, so a slot on finished() can start the next run at once.
            m_running = false;
            emit finished(how, error);
        },
        Qt::QueuedConnection);
    m_thread.setObjectName(QStringLiteral("LogPruner"));
    m_thread.start();
}

LogPruner::~LogPruner()
{
    *m_stop = true;
    // quit() takes effect only once a running slot returns, hence the flag first.
    m_thread.quit();
    m_thread.wait();
}

void LogPruner::run(const Connection::Settings& settings)
{
    if (m_running)
        return;
    m_running = true;
    emit runRequested(settings, stepRows);
}

} // namespace orva::data

#include "LogPruner.moc"
