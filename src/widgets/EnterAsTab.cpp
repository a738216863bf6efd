/*
 * Makes Enter move the focus through a window as Tab does, and Shift+Enter move it back. install()
 * ties a filter to the window, watch() shifts it to the newly focused widget, owns() decides which
 * widgets count, and eventFilter() handles the key.
 */
#include "EnterAsTab.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace orva {

EnterAsTab::EnterAsTab(QWidget* window, Override override)
    : QObject(window), m_window(window), m_override(std::move(override))
{
}

EnterAsTab* EnterAsTab::install(QWidget* window, Override override)
{
    auto* f = new EnterAsTab(window, std::move(override));
    connect(qApp, &QApplication::focusChanged, f, [f](QWidget*, QWidget* now) { f->watch(now); });
    // focusChanged reports only later changes, so the widget focused now is taken up here.
    f->watch(QApplication::focusWidget());
    return f;
}

void EnterAsTab::watch(QWidget* focused)
{
    if (!focused || focused == m_watched || !owns(focused))
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = focused;
    focused->installEventFilter(this);
}

bool EnterAsTab::owns(const QWidget* w) const
{
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        // Tested before the stop conditions below: the window has this filter as a direct child
        // and would otherwise be refused.
        if (p == m_window)
            return true;
        if (p->isWindow() || p->findChild<EnterAsTab*>(QString(), Qt::FindDirectChildrenOnly))
            return false; // another window, or a nearer one with its own Enter moves
    }
    return false;
}

bool EnterAsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->hasFocus() || !owns(w))
        return false;
    // Multi-line editors need Enter for a new line.
    if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        return false;
    if (key->modifiers() & Qt::ControlModifier)
        return false;
    // The override is asked only for forward moves; when it returns false the normal move follows.
    if (m_override && !(key->modifiers() & Qt::ShiftModifier) && m_override(w))
        return true;
    const bool forward = !(key->modifiers() & Qt::ShiftModifier);
    QWidget* next = w;
    do {
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        // A widget's focus proxy children (a spin box's line edit) are skipped as Tab does.
        if (next != w && next->window() == w->window() && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy()) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (next != w);
    // The focus chain is a ring, so the search ends back at w; Enter is consumed even when no
    // other widget can take the focus.
    return true;
}

} // namespace orva
