#include "EnterAsTab.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace orva {

EnterAsTab::EnterAsTab(QWidget* window) : QObject(window), m_window(window) {}

EnterAsTab* EnterAsTab::install(QWidget* window)
{
    auto* f = new EnterAsTab(window);
    // An application-wide filter sees the key before the focused control and before a
    // dialog's default button; it acts only for controls inside this window.
    qApp->installEventFilter(f);
    return f;
}

bool EnterAsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != m_window || !w->hasFocus())
        return false;
    if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        return false;
    if (key->modifiers() & Qt::ControlModifier)
        return false;
    const bool forward = !(key->modifiers() & Qt::ShiftModifier);
    QWidget* next = w;
    do {
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        // A widget's focus proxy children (a spin box's line edit) are skipped as Tab does.
        if (next != w && next->window() == m_window && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy()) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (next != w);
    return true;
}

} // namespace orva
