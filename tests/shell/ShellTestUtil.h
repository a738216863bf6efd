#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace orva::test {

/// Runs `act` on the next modal window of class T as soon as it is up (a modal exec()
/// then returns when `act` closes it). Gives up after about five seconds.
template <class T> void whenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace orva::test
