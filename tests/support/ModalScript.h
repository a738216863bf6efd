#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace orva::test {

/// The one way tests act on a modal window: a short timer looks for the active modal
/// widget (or open popup menu) of class D from inside its exec() and runs the action on it
/// once it is visible.
/// A window that never shows is given up after ten seconds, so a test never hangs.
template <class D> class ModalWatch {
public:
    enum class Times { Once, Every };

    /// `rejectLeftOpen`: reject a dialog the action did not close (a modal loop the test cannot
    /// reach otherwise would block it).
    ModalWatch(std::function<void(D*)> action, Times times, bool rejectLeftOpen)
        : m_action(std::move(action)), m_times(times), m_reject(rejectLeftOpen)
    {
        m_timer.setInterval(10);
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        m_timer.start();
    }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    int count = 0;                  ///< how many windows the action ran on
    std::function<void()> finished; ///< called once the watch has stopped

private:
    void poll()
    {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!d)
            d = qobject_cast<D*>(QApplication::activePopupWidget());
        if (d && d->isVisible()) {
            ++count;
            // Keys the action sends go where a user's would: the window must be active.
            d->activateWindow();
            QApplication::setActiveWindow(d);
            QPointer<D> guard(d);
            m_action(d);
            if (m_reject && guard && guard->isVisible()) {
                if constexpr (std::is_base_of_v<QDialog, D>)
                    guard->reject();
                else
                    guard->close();
            }
        }
        const bool done = m_times == Times::Once && count > 0;
        if (done || (m_times == Times::Once && m_clock.elapsed() > 10000)) {
            m_timer.stop();
            if (finished)
                finished();
        }
    }

    QTimer m_timer;
    std::function<void(D*)> m_action;
    Times m_times;
    bool m_reject;
    QElapsedTimer m_clock;
};

/// Acts on the next modal dialog of type D for as long as the object lives; `seen` says
/// whether it came. One the action leaves open is rejected.
template <class D> class ModalScript {
public:
    explicit ModalScript(std::function<void(D*)> action)
        : m_watch(
              [this, action = std::move(action)](D* d) {
                  seen = true;
                  action(d);
              },
              ModalWatch<D>::Times::Once, true)
    {
    }
    bool seen = false;

private:
    ModalWatch<D> m_watch;
};

/// Acts on every modal window of type D shown while the object lives.
template <class D> class EveryModal {
public:
    explicit EveryModal(std::function<void(D*)> action)
        : m_watch(std::move(action), ModalWatch<D>::Times::Every, true)
    {
    }
    int count() const { return m_watch.count; }

private:
    ModalWatch<D> m_watch;
};

/// Acts on the next modal window of type D without an owner in the test's scope (the
/// command that opens it runs after this call returns); sets `*seen` when it ran.
/// A window the action leaves open stays open: the action may mean to leave it.
template <class D> void whenModal(std::function<void(D*)> action, bool* seen = nullptr)
{
    if (seen)
        *seen = false;
    auto* watch = new ModalWatch<D>(
        [action = std::move(action), seen](D* d) {
            if (seen)
                *seen = true;
            action(d);
        },
        ModalWatch<D>::Times::Once, false);
    watch->finished = [watch] { QTimer::singleShot(0, [watch] { delete watch; }); };
}

} // namespace orva::test
