#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace orva::test {

/// Acts on the next modal dialog of type D once it is open (from inside its exec()).
/// A dialog that never shows leaves `seen` false; one the action leaves open is rejected,
/// so a test never hangs.
template <class D> class ModalScript {
public:
    explicit ModalScript(std::function<void(D*)> action) : m_action(std::move(action))
    {
        auto* timer = new QTimer;
        m_timer = timer;
        timer->setInterval(10);
        m_clock.start();
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            if (d && !m_done) {
                m_done = true;
                seen = true;
                QPointer<D> guard(d);
                m_action(d);
                if (guard && guard->isVisible())
                    guard->reject();
            }
            if (m_done || m_clock.elapsed() > 10000) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }

    ~ModalScript()
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
        }
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    bool seen = false;

private:
    QPointer<QTimer> m_timer;
    std::function<void(D*)> m_action;
    QElapsedTimer m_clock;
    bool m_done = false;
};

} // namespace orva::test
