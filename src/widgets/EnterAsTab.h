#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace orva {

/// Makes Enter (and keypad Enter) move the focus to the next control, as Tab does, in one
/// window and all its children. Enter never confirms a dialog. Multi-line editors keep
/// their Enter; Shift+Enter moves backwards.
///
/// It watches the control that has the focus in its window, so it sees the key before that
/// control and before a dialog's default button. A window embedded in another (a register in
/// a tab of the main window) may install its own: the nearest one handles its controls.
class EnterAsTab : public QObject {
    Q_OBJECT
public:
    /// A window's own Enter moves: called with the focused control first; true when the
    /// window has handled the key (the generic move is then skipped).
    using Override = std::function<bool(QWidget* from)>;

    /// Installs the behaviour on the window; it is owned by the window.
    static EnterAsTab* install(QWidget* window, Override override = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EnterAsTab(QWidget* window, Override override);
    void watch(QWidget* focused);
    bool owns(const QWidget* w) const;

    QWidget* m_window;
    Override m_override;
    QPointer<QWidget> m_watched;
};

} // namespace orva
