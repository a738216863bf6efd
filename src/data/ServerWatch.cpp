#include "ServerWatch.h"

#include "FbClient.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace orva::data {

namespace detail {

/// One thread and its attachment. The watch and the thread share it; the thread is never
/// joined: a call blocked on a dead link ends when the link returns or the call is aborted,
/// and the thread then ends by itself.
struct Prober {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    ServerWatch* owner = nullptr; ///< null once the watch let go; guarded by `mutex`
    bool stop = false;
    bool finished = false;
    quint64 asked = 0; ///< the question waiting, 0 when none
    Connection::Settings settings;
    int connectTimeoutS = 3;
    FbClient::Attachment attachment; ///< used by the thread only (abort() from anywhere)

    void run(const std::function<void(quint64, bool, const QString&)>& deliver)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || asked != 0; });
            if (stop)
                break;
            const quint64 question = std::exchange(asked, 0);
            const Connection::Settings s = settings;
            const int timeout = connectTimeoutS;
            lock.unlock();
            QString why;
            const bool ok = (attachment.isAttached() || attachment.attach(s, timeout, &why)) &&
                            attachment.ping(&why);
            lock.lock();
            if (owner && !stop)
                deliver(question, ok, why);
        }
        lock.unlock();
        attachment.detach();
        lock.lock();
        finished = true;
        ended.notify_all();
    }
};

} // namespace detail

ServerWatch::ServerWatch(QObject* parent) : QObject(parent)
{
    connect(&m_tick, &QTimer::timeout, this, &ServerWatch::ask);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &ServerWatch::noAnswer);
}

ServerWatch::~ServerWatch()
{
    stop();
}

void ServerWatch::start(const Connection::Settings& settings, int intervalMs, int timeoutMs)
{
    stop();
    m_settings = settings;
    m_timeoutMs = qMax(100, timeoutMs);
    m_tick.start(qMax(100, intervalMs));
    ask();
}

void ServerWatch::stop()
{
    m_tick.stop();
    m_deadline.stop();
    m_waiting = false;
    if (!m_prober)
        return;
    // An idle thread ends at once (its goodbye to the server included); one blocked on the
    // network is aborted and given a moment, then left to end by itself.
    std::shared_ptr<detail::Prober> p = std::move(m_prober);
    std::unique_lock lock(p->mutex);
    p->owner = nullptr;
    p->stop = true;
    p->wake.notify_all();
    if (!p->ended.wait_for(lock, std::chrono::milliseconds(200), [&] { return p->finished; })) {
        lock.unlock();
        p->attachment.abort();
        lock.lock();
        p->ended.wait_for(lock, std::chrono::milliseconds(500), [&] { return p->finished; });
    }
}

void ServerWatch::letGo()
{
    if (!m_prober)
        return;
    std::shared_ptr<detail::Prober> p = std::move(m_prober);
    {
        std::lock_guard lock(p->mutex);
        p->owner = nullptr;
        p->stop = true;
    }
    p->wake.notify_all();
    p->attachment.abort();
}

void ServerWatch::ask()
{
    if (m_waiting)
        return; // the deadline decides about the question out
    if (!m_prober) {
        auto p = std::make_shared<detail::Prober>();
        p->owner = this;
        // The question's number travels back with the answer; the watch keeps only the last.
        std::thread([p] {
            p->run([p](quint64 question, bool ok, const QString& why) {
                ServerWatch* owner = p->owner;
                QMetaObject::invokeMethod(
                    owner, [owner, question, ok, why] { owner->result(question, ok, why); },
                    Qt::QueuedConnection);
            });
        }).detach();
        m_prober = std::move(p);
    }
    {
        std::lock_guard lock(m_prober->mutex);
        m_prober->settings = m_settings;
        // Longer than the deadline, which decides: a connect that hangs is told by it.
        m_prober->connectTimeoutS = (m_timeoutMs + 999) / 1000 + 2;
        m_prober->asked = ++m_question;
    }
    m_prober->wake.notify_all();
    m_waiting = true;
    m_deadline.start(m_timeoutMs);
}

void ServerWatch::result(quint64 question, bool ok, const QString& why)
{
    if (!m_waiting || question != m_question)
        return;
    m_waiting = false;
    m_deadline.stop();
    if (ok) {
        emit answered();
        return;
    }
    // The attachment was dropped: the next question attaches afresh on the same thread.
    emit silent(why);
}

void ServerWatch::noAnswer()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    // The thread may stay blocked until the link returns: it is given up, and the next
    // question goes out on a fresh one.
    letGo();
    emit silent(
        QStringLiteral("Le serveur n'a pas répondu en %1 s.").arg((m_timeoutMs + 999) / 1000));
}

} // namespace orva::data
